// corvale-addon-host PROGRAM FOLDER [ENTRY...]: runs a program image as a Tracker add-on.
//
// The host is an application of its own (as Tracker is): it loads the image with load_add_on,
// finds its text symbol process_refs and calls it on a thread of the host (not the
// application's), with the folder's ref, a B_REFS_RECEIVED message whose "refs" are the
// entries (none: no "refs" field), and a null reserved pointer. The program opens its windows
// in this process; when process_refs returns, the image is unloaded and the host quits.
// Exit status: 0 after process_refs returned, 1 when the image cannot be loaded, 2 when it has
// no process_refs, 3 for a folder or entry that does not exist, 4 for wrong arguments.
#include <app/Application.h>
#include <app/Message.h>
#include <kernel/image.h>
#include <storage/Entry.h>
#include <support/Errors.h>

#include <cstdio>
#include <cstring>

namespace {

typedef void (*process_refs_func)(entry_ref directory, BMessage* refs, void* reserved);

struct Call
{
	const char* program;
	entry_ref folder;
	BMessage refs{B_REFS_RECEIVED};
	int result = 0;
};

status_t
run_add_on(void* data)
{
	Call* call = static_cast<Call*>(data);
	image_id image = load_add_on(call->program);
	if (image < 0) {
		fprintf(stderr, "corvale-addon-host: cannot load %s: %s\n", call->program,
		    strerror_status(image));
		call->result = 1;
	} else {
		void* symbol = nullptr;
		if (get_image_symbol(image, "process_refs", B_SYMBOL_TYPE_TEXT, &symbol) != B_OK) {
			fprintf(stderr, "corvale-addon-host: %s has no process_refs\n", call->program);
			call->result = 2;
		} else {
			reinterpret_cast<process_refs_func>(symbol)(call->folder, &call->refs, nullptr);
		}
		unload_add_on(image);
	}
	be_app_messenger.SendMessage(B_QUIT_REQUESTED);
	return B_OK;
}

class HostApp : public BApplication
{
public:
	explicit HostApp(Call* call) :
	    BApplication("application/x-vnd.Zorbin-AddOnHost"), fCall(call), fThread(-1)
	{
	}

	void ReadyToRun() override
	{
		fThread = spawn_thread(run_add_on, "add-on host", B_NORMAL_PRIORITY, fCall);
		if (fThread < 0 || resume_thread(fThread) != B_OK) {
			fCall->result = 1;
			PostMessage(B_QUIT_REQUESTED);
		}
	}

	bool QuitRequested() override
	{
		// Only the add-on's end quits the host; the windows are the add-on's business.
		return true;
	}

	thread_id AddOnThread() const { return fThread; }

private:
	Call* fCall;
	thread_id fThread;
};

} // namespace

int
main(int argc, char** argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: corvale-addon-host PROGRAM FOLDER [ENTRY...]\n");
		return 4;
	}
	Call call;
	call.program = argv[1];
	BEntry folder(argv[2]);
	if (folder.InitCheck() != B_OK || !folder.Exists() || folder.GetRef(&call.folder) != B_OK) {
		fprintf(stderr, "corvale-addon-host: no folder %s\n", argv[2]);
		return 3;
	}
	for (int i = 3; i < argc; i++) {
		BEntry entry(argv[i]);
		entry_ref ref;
		if (entry.InitCheck() != B_OK || !entry.Exists() || entry.GetRef(&ref) != B_OK) {
			fprintf(stderr, "corvale-addon-host: no entry %s\n", argv[i]);
			return 3;
		}
		call.refs.AddRef("refs", &ref);
	}
	HostApp* app = new HostApp(&call);
	app->Run();
	thread_id thread = app->AddOnThread();
	if (thread >= 0) {
		status_t ignored;
		wait_for_thread(thread, &ignored);
	}
	delete app;
	return call.result;
}
