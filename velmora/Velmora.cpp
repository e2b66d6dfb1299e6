// Velmora, the full-screen slide show: the files and folders it is given (on the command line, as
// documents, or from a host as an add-on) shown one after another, folders walked into their
// subfolders and links followed, with a controller that has an about button. Given nothing, it
// shows its about box and ends.
#include "app_frame/AppResources.h"
#include "app_frame/StandardApp.h"
#include "slide_show/SlideShow.h"

#include <app/Message.h>
#include <app/Messenger.h>
#include <app/Roster.h>
#include <interface/Alert.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <storage/Entry.h>

namespace {

const char* const kSignature = "application/x-vnd.Zorbin-SlideShow";
const char* const kMailSignature = "application/x-vnd.Be-MAIL";
const char* const kBrowserSignature = "application/x-vnd.Be-NPOS";
const char* const kAuthorMail = "velmora@corvale.org";
const char* const kAuthorSite = "https://corvale.org/velmora";
const bigtime_t kInterval = 3000000;

void
about_requested()
{
	BAlert* alert = new BAlert("About Velmora",
	    "Velmora 1.0 (December 2026)\n"
	    "Your pictures, one after another, the whole screen for each.\n\n"
	    "By the Corvale developers\n"
	    "velmora@corvale.org\n"
	    "https://corvale.org/velmora",
	    "Mail me", "Come to my place", "Thanks !", B_WIDTH_FROM_LABEL, B_INFO_ALERT);
	int32 choice = alert->Go();
	if (choice == 0) {
		std::string address = std::string("mailto:") + kAuthorMail;
		const char* args[] = {"BeMail", address.c_str()};
		be_roster->Launch(kMailSignature, 2, args);
	} else if (choice == 1) {
		if (be_roster->IsRunning(kBrowserSignature)) {
			BMessage open('NPOP');
			open.AddString("be:url", kAuthorSite);
			BMessenger(kBrowserSignature).SendMessage(&open, static_cast<BHandler*>(nullptr), 1000000);
		} else {
			const char* args[] = {"NetPositive", kAuthorSite};
			be_roster->Launch(kBrowserSignature, 2, args);
		}
	}
}

// What a host waiting on the show learns as the show goes.
struct HostedShow {
	sem_id gone = -1;
	thread_id thread = -1;
};

class MySlideShow : public KSlideShow
{
public:
	explicit MySlideShow(HostedShow* hosted = nullptr)
	    : KSlideShow(kSlideShowFollowLinks | kSlideShowWalkFolders, kSlideShowAboutButton | 1),
	      fHosted(hosted)
	{
	}

	~MySlideShow() override
	{
		if (fHosted != nullptr)
			release_sem(fHosted->gone);
	}

	// The window takes its views off before it deletes them, so its thread is noted here.
	void DetachedFromWindow() override
	{
		if (fHosted != nullptr && Window() != nullptr)
			fHosted->thread = Window()->Thread();
		KSlideShow::DetachedFromWindow();
	}

	// As an application the whole program ends; inside a host only the show does.
	void Stop() override
	{
		if (my_app != nullptr) {
			BMessage quit(B_QUIT_REQUESTED);
			my_app->PostMessage(&quit, my_app);
			return;
		}
		KSlideShow::Stop();
	}

	void AboutRequested() override { about_requested(); }

private:
	HostedShow* fHosted;
};

class MyApplication : public StandardApp
{
public:
	MyApplication() : StandardApp(kSignature, true), fRefs(B_REFS_RECEIVED) {}

	void ArgvReceived(int32 argc, char** argv) override
	{
		for (int32 i = 1; i < argc; i++) {
			BEntry entry(argv[i], false);
			entry_ref ref;
			if (entry.InitCheck() == B_OK && entry.Exists() && entry.GetRef(&ref) == B_OK)
				fRefs.AddRef("refs", &ref);
		}
	}

	void RefsReceived(BMessage* message) override { fRefs = *message; }

	void ReadyToRun() override
	{
		entry_ref ref;
		if (fRefs.FindRef("refs", &ref) == B_OK) {
			(new MySlideShow)->Go(&fFolderRef, &fRefs, kInterval);
			return;
		}
		about_requested();
		PostMessage(B_QUIT_REQUESTED);
	}

	void AboutRequested() override { about_requested(); }

private:
	entry_ref fFolderRef;
	BMessage fRefs;
};

} // namespace

int
main(int, char**)
{
	MyApplication app;
	app.Run();
	return 0;
}

// Inside a host: the show runs on its own window until it is stopped; the call returns then.
extern "C" void
process_refs(entry_ref folder, BMessage* message, void*)
{
	k_init_resources(kSignature);
	HostedShow hosted;
	hosted.gone = create_sem(0, "slide show gone");
	if (hosted.gone < 0)
		return;
	auto* show = new MySlideShow(&hosted);
	if (show->Go(&folder, message, kInterval) == nullptr) {
		delete show;
		delete_sem(hosted.gone);
		return;
	}
	// The window may be gone by the time Go() returns (a stop can come at once), so its thread is
	// learnt from the show as it goes, and waited for so that no code of this image still runs.
	while (acquire_sem(hosted.gone) == B_INTERRUPTED) {
	}
	delete_sem(hosted.gone);
	if (hosted.thread >= 0 && hosted.thread != find_thread(nullptr)) {
		status_t ignored;
		wait_for_thread(hosted.thread, &ignored);
	}
}
