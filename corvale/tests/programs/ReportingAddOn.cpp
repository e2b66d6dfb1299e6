// A Tracker add-on for the browser's tests: process_refs writes the folder and each ref it was
// given to the file named by CORVALE_ADDON_REPORT (through a temporary file renamed into place,
// so a reader never sees half of it).
#include <app/Message.h>
#include <storage/Entry.h>
#include <storage/Path.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" void
process_refs(entry_ref directory, BMessage* message, void*)
{
	const char* report = getenv("CORVALE_ADDON_REPORT");
	if (report == nullptr)
		return;
	std::string temporary = std::string(report) + ".tmp";
	FILE* file = fopen(temporary.c_str(), "w");
	if (file == nullptr)
		return;
	BPath folder(&directory);
	fprintf(file, "folder %s\n", folder.InitCheck() == B_OK ? folder.Path() : "?");
	entry_ref ref;
	for (int32 i = 0; message != nullptr && message->FindRef("refs", i, &ref) == B_OK; i++) {
		BPath path(&ref);
		fprintf(file, "ref %s\n", path.InitCheck() == B_OK ? path.Path() : "?");
	}
	fclose(file);
	rename(temporary.c_str(), report);
}

int
main()
{
	return 0;
}
