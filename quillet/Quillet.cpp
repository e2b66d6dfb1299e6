// Quillet, the entry-information program (and Tracker add-on): one small window per file,
// folder, link or volume it is handed, each an entry information view under a menu bar. Single
// launch: files handed to a later launch open their windows in the running program. Given
// nothing it shows its about box and ends. Its one setting, the view's options, is saved only by
// "Remenber settings".
#include "app_frame/StandardApp.h"
#include "app_frame/StandardPrefs.h"
#include "corvale_lib/EntryInfoView.h"
#include "layout/Packer.h"

#include <app/Message.h>
#include <app/Messenger.h>
#include <app/Roster.h>
#include <interface/Alert.h>
#include <interface/Menu.h>
#include <interface/MenuItem.h>
#include <kernel/OS.h>
#include <storage/Entry.h>
#include <storage/MimeType.h>

#include <atomic>
#include <string>

namespace {

const char* const kSignature = "application/x-vnd.Zorbin-Quillet";
const char* const kMailSignature = "application/x-vnd.Be-MAIL";
const char* const kBrowserSignature = "application/x-vnd.Be-NPOS";
const char* const kAuthorMail = "quillet@corvale.org";
const char* const kAuthorSite = "https://corvale.org/quillet";
const uint32 kSavePrefsMessage = 'kSPf';
// Posted after the about box of a launch without files: ends the program unless a window
// opened meanwhile.
const uint32 kAboutClosedMessage = 'kAbC';

class MyPrefs : public StandardPrefs
{
public:
	MyPrefs() : StandardPrefs("quillet_settings") {}

	void DefaultPrefs() override {}
	status_t AfterLoading() override
	{
		BMessage settings;
		if (FindMessage("quillet_setting", &settings) == B_OK)
			fSettings = settings;
		return B_OK;
	}
	status_t BeforeSaving() override
	{
		RemoveName("quillet_setting");
		return AddMessage("quillet_setting", &fSettings);
	}

	void StoreQuilletSettings(KEntryInfoView* view)
	{
		fSettings.MakeEmpty();
		view->StoreInArchive(&fSettings, true);
	}
	void RestoreQuilletSettings(KEntryInfoView* view) { view->RestoreFromArchive(&fSettings); }

private:
	BMessage fSettings;
};

MyPrefs*
make_prefs()
{
	MyPrefs* prefs = new MyPrefs;
	prefs->Load();
	return prefs;
}

MyPrefs* main_prefs = make_prefs();
BRect main_frame(100, 100, 350, 300);
bool is_tracker_addon = false;

void
about_requested()
{
	BAlert* alert = new BAlert("About Quillet",
	    "Quillet 1.0 (December 2026)\n"
	    "Everything about a file, in one small window.\n\n"
	    "By the Corvale developers\n"
	    "quillet@corvale.org\n"
	    "https://corvale.org/quillet",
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
			BMessenger(kBrowserSignature)
			    .SendMessage(&open, static_cast<BHandler*>(nullptr), 1000000);
		} else {
			const char* args[] = {"NetPositive", kAuthorSite};
			be_roster->Launch(kBrowserSignature, 2, args);
		}
	}
}

class MyWindow : public MainWindow
{
public:
	MyWindow(const char* name, BEntry* entry, icon_size) : MainWindow(main_frame, name)
	{
		main_frame.OffsetBy(20, 20);
		SetType(B_TITLED_WINDOW);
		fInfoView = new KEntryInfoView(BRect(0, 0, 250, 50), "info", 3, B_FOLLOW_ALL_SIDES, 0);
		main_prefs->Lock();
		main_prefs->RestoreQuilletSettings(fInfoView);
		main_prefs->Unlock();
		PackChild(fInfoView, PACK_TOP, PACK_LEFT, PACK_FILL_H | PACK_FILL_V, true);

		BMenu* file = new BMenu("File", B_ITEMS_IN_COLUMN);
		file->AddItem(new BMenuItem("About Quillet…", new BMessage(B_ABOUT_REQUESTED)));
		AddMenu(file);
		BMenu* options = fInfoView->MakeOptionMenu();
		options->AddSeparatorItem();
		options->AddItem(new BMenuItem("Remenber settings", new BMessage(kSavePrefsMessage), 'S'));
		AddMenu(options);
		if (entry != nullptr)
			SetEntry(entry);
	}

	status_t SetEntry(BEntry* entry)
	{
		entry->GetRef(&fRef);
		std::string title = std::string(fRef.name != nullptr ? fRef.name : "") + " info";
		SetTitle(title.c_str());
		fInfoView->SetEntry(entry, true);
		float width, height;
		fInfoView->GetPreferredSize(&width, &height);
		ResizeTo(width, height + 20);
		return B_OK;
	}

	void MessageReceived(BMessage* message) override
	{
		switch (message->what) {
		case B_ABOUT_REQUESTED:
			about_requested();
			break;
		case kSavePrefsMessage:
			// Stored and written under one hold of the lock: another window's store
			// never slips in between.
			if (main_prefs->Lock()) {
				main_prefs->StoreQuilletSettings(fInfoView);
				main_prefs->Save();
				main_prefs->Unlock();
			}
			break;
		default:
			MainWindow::MessageReceived(message);
		}
	}

	KEntryInfoView* InfoView() const { return fInfoView; }

private:
	entry_ref fRef;
	KEntryInfoView* fInfoView;
};

// One call of process_refs: its own semaphore and count, so that a second call inside the same
// host never disturbs the first one's windows.
struct addon_session
{
	sem_id lock;
	std::atomic<int32> windows{1}; // the call itself holds one until all its windows are up
	std::atomic<thread_id> last_thread{-1};

	void Release(thread_id thread)
	{
		if (windows.fetch_sub(1) == 1) {
			last_thread.store(thread);
			release_sem(lock);
		}
	}
};

class AddOnWindow : public MyWindow
{
public:
	AddOnWindow(const char* name, BEntry* entry, icon_size size, addon_session* session) :
	    MyWindow(name, entry, size), fSession(session)
	{
		fSession->windows.fetch_add(1);
		Show();
	}

	void Quit() override
	{
		addon_session* session = fSession;
		fSession = nullptr;
		if (session != nullptr)
			session->Release(Thread());
		MyWindow::Quit();
	}

private:
	addon_session* fSession;
};

class MyApplication : public StandardApp
{
public:
	MyApplication() : StandardApp(kSignature, false) {}

	void ArgvReceived(int32 argc, char** argv) override
	{
		for (int32 i = 1; i < argc; i++) {
			BEntry entry(argv[i], false);
			if (entry.InitCheck() == B_OK && entry.Exists())
				OpenWindow(&entry);
		}
	}

	void RefsReceived(BMessage* message) override
	{
		type_code type;
		int32 count = 0;
		if (message->GetInfo("refs", &type, &count) != B_OK || type != B_REF_TYPE)
			return;
		for (int32 i = 0; i < count; i++) {
			entry_ref ref;
			if (message->FindRef("refs", i, &ref) != B_OK)
				continue;
			BEntry entry(&ref, false);
			if (entry.InitCheck() == B_OK && entry.Exists())
				OpenWindow(&entry);
		}
	}

	void MessageReceived(BMessage* message) override
	{
		switch (message->what) {
		case kOpenMessage:
			RefsReceived(message);
			break;
		case kAboutClosedMessage:
			if (my_app_count_windows.load() == 0)
				PostMessage(B_QUIT_REQUESTED);
			break;
		default:
			StandardApp::MessageReceived(message);
		}
	}

	void ReadyToRun() override
	{
		if (my_app_count_windows.load() != 0)
			return;
		about_requested();
		// Refs that came in while the box was up are handled before this.
		PostMessage(kAboutClosedMessage);
	}

	void AboutRequested() override { about_requested(); }

	void Quit() override { BApplication::Quit(); }

private:
	void OpenWindow(BEntry* entry)
	{
		AddMainWindow(new MyWindow("quillet_window", entry, B_MINI_ICON));
	}
};

} // namespace

int
main(int, char**)
{
	{
		MyApplication app;
		app.Run();
	}
	delete main_prefs;
	main_prefs = nullptr;
	return 0;
}

// Inside a host: one window per selected entry (or one on the folder); returns once the last of
// them has closed and its thread has ended.
extern "C" void
process_refs(entry_ref folder, BMessage* message, void*)
{
	is_tracker_addon = true;
	addon_session session;
	session.lock = create_sem(0, "CorvaleAddOnLock");
	type_code type;
	int32 count = 0;
	if (message == nullptr || message->GetInfo("refs", &type, &count) != B_OK ||
	    type != B_REF_TYPE || count == 0) {
		BEntry entry(&folder, false);
		new AddOnWindow("Quillet", &entry, B_MINI_ICON, &session);
	} else {
		for (int32 i = count - 1; i >= 0; i--) {
			entry_ref ref;
			if (message->FindRef("refs", i, &ref) != B_OK)
				continue;
			BEntry entry(&ref, false);
			new AddOnWindow("Quillet", &entry, B_MINI_ICON, &session);
		}
	}
	session.Release(-1);
	while (acquire_sem(session.lock) == B_INTERRUPTED) {
	}
	thread_id last = session.last_thread.load();
	if (last >= 0 && last != find_thread(nullptr)) {
		status_t ignored;
		wait_for_thread(last, &ignored);
	}
	delete_sem(session.lock);
}
