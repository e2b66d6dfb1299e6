// A Tracker add-on for the add-on tests, built as the suite's programs are. process_refs writes
// what it was given to the file named by the message's "report" field: the folder, each ref, the
// third argument and the thread it ran on. With "started" it releases that semaphore first, and
// with "hold" it waits on that one before reporting, so a test can keep it running.
#include <app/Message.h>
#include <kernel/OS.h>
#include <storage/Entry.h>
#include <storage/Path.h>

#include <cstdio>

extern "C" void
process_refs(entry_ref directory, BMessage* message, void* reserved)
{
	int32 sem;
	if (message->FindInt32("started", &sem) == B_OK)
		release_sem(sem);
	if (message->FindInt32("hold", &sem) == B_OK)
		acquire_sem(sem);
	const char* report;
	if (message->FindString("report", &report) != B_OK)
		return;
	FILE* file = fopen(report, "w");
	if (file == nullptr)
		return;
	BPath folder(&directory);
	fprintf(file, "folder %s\n", folder.InitCheck() == B_OK ? folder.Path() : "?");
	fprintf(file, "what %08x\n", unsigned(message->what));
	entry_ref ref;
	for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++) {
		BPath path(&ref);
		fprintf(file, "ref %s\n", path.InitCheck() == B_OK ? path.Path() : "?");
	}
	fprintf(file, "reserved %p\n", reserved);
	thread_info info;
	get_thread_info(find_thread(nullptr), &info);
	fprintf(file, "thread %d %s\n", int(info.thread), info.name);
	fclose(file);
}

int
main()
{
	return 0;
}
