// A program built exactly as the suite's programs are (kits_add_program), for the add-on
// tests. It is built twice, as "TestProgramA" and "TestProgramB", from this one source: the
// two images define the same global names (and the test host defines them too), and each
// carries resources of its own under its own signature.
#include <app/Application.h>
#include <app/Message.h>
#include <kernel/image.h>
#include <storage/AppFileInfo.h>
#include <storage/Entry.h>
#include <storage/File.h>
#include <storage/Path.h>
#include <storage/Resources.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

int32 my_app_calls = 0;
BResources* main_resources = nullptr;
entry_ref main_resources_file_ref;

namespace {

// Whether main_resources is ours to delete (not the application's set).
bool sOwnResources = false;

// The image's set goes with the image.
struct ResourcesCleanup
{
	~ResourcesCleanup()
	{
		if (sOwnResources)
			delete main_resources;
	}
} sResourcesCleanup;

// Static initialisation runs while the image loads: the walk works there too.
int32
count_images()
{
	int32 cookie = 0, count = 0;
	image_info info;
	while (get_next_image_info(0, &cookie, &info) == B_OK)
		count++;
	return count;
}

const int32 sImagesAtLoad = count_images();

} // namespace

class MyWindow
{
public:
	virtual ~MyWindow() {}
	virtual const char* Which() const { return TEST_PROGRAM_NAME; }
};

// How the programs find their resources: the application's own when the application is this
// program, else the loaded image that carries the program's signature.
status_t
k_init_resources(const char* signature)
{
	if (sOwnResources)
		delete main_resources;
	main_resources = nullptr;
	sOwnResources = false;
	app_info info;
	if (be_app != nullptr && be_app->GetAppInfo(&info) == B_OK &&
	    strcmp(info.signature, signature) == 0) {
		main_resources = BApplication::AppResources();
		main_resources_file_ref = info.ref;
		return 0;
	}
	int32 cookie = 0;
	image_info image;
	while (get_next_image_info(0, &cookie, &image) == B_OK) {
		BFile file(image.name, B_READ_ONLY);
		if (file.InitCheck() != B_OK)
			continue;
		BAppFileInfo appInfo(&file);
		char found[B_MIME_TYPE_LENGTH];
		if (appInfo.GetSignature(found) == B_OK && strcmp(found, signature) == 0) {
			main_resources = new BResources(&file, false);
			sOwnResources = true;
			get_ref_for_path(image.name, &main_resources_file_ref);
			return 0;
		}
	}
	main_resources = new BResources();
	sOwnResources = true;
	return -1;
}

namespace {

const char*
resource_text(const char* name)
{
	size_t size = 0;
	const void* data = main_resources->LoadResource('CSTR', name, &size);
	return data != nullptr && size > 0 ? static_cast<const char*>(data) : "";
}

} // namespace

extern "C" void
process_refs(entry_ref directory, BMessage* message, void* reserved)
{
	my_app_calls++;
	message->AddInt32("init", k_init_resources(TEST_PROGRAM_SIGNATURE));
	message->AddInt32("calls", my_app_calls);
	message->AddInt32("images at load", sImagesAtLoad);
	message->AddString("text", resource_text("test:text"));
	BPath image(&main_resources_file_ref);
	message->AddString("image", image.InitCheck() == B_OK ? image.Path() : "");
	MyWindow window;
	message->AddString("window", window.Which());
	BPath folder(&directory);
	message->AddString("folder", folder.InitCheck() == B_OK ? folder.Path() : "");
	type_code type;
	int32 count = 0;
	message->GetInfo("refs", &type, &count);
	message->AddInt32("refs seen", count);
	// For the tests that run this image in another process (the add-on host).
	if (const char* report = getenv("TEST_PROGRAM_REPORT")) {
		if (FILE* file = fopen(report, "w")) {
			fprintf(file, "text %s\nrefs %d\nfolder %s\n", resource_text("test:text"), (int)count,
			    folder.InitCheck() == B_OK ? folder.Path() : "");
			fclose(file);
		}
	}
}

// Application mode: prints what the program finds of itself.
int
main(int argc, char** argv)
{
	BApplication app(TEST_PROGRAM_SIGNATURE);
	status_t status = k_init_resources(TEST_PROGRAM_SIGNATURE);
	app_info info;
	app.GetAppInfo(&info);
	printf("init %d\ntext %s\nflags %u\nsame %d\n", (int)status, resource_text("test:text"),
	    (unsigned)(info.flags & B_LAUNCH_MASK),
	    main_resources == BApplication::AppResources() ? 1 : 0);
	return 0;
}
