// The browser window's commands: navigation, opening entries (here, in a new window or in
// another program), new folders, the Trash, Tracker add-ons, the slide show and the settings.
#include "corvale/MyApplication.h"
#include "corvale/MyWindow.h"

#include "corvale/BrowserPanes.h"
#include "corvale/CorvalePrefs.h"
#include "corvale_lib/AbstractEntry.h"
#include "corvale_lib/DirectoryMenu.h"
#include "corvale_lib/EntryInfoView.h"
#include "corvale_lib/EntryListPane.h"
#include "corvale_lib/Feeder.h"
#include "corvale_lib/OutlineEntryListView.h"
#include "corvale_lib/PathControl.h"
#include "corvale_lib/Pooler.h"
#include "corvale_lib/TrackerAddOn.h"
#include "corvale_lib/TrackerLaunch.h"
#include "layout/SplitPane.h"
#include "slide_show/SlideShow.h"
#include "widgets_extra/XWindow.h"

#include <app/Application.h>
#include <app/MessageRunner.h>
#include <app/Messenger.h>
#include <app/Roster.h>
#include <interface/Alert.h>
#include <interface/InterfaceDefs.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/Path.h>

#include <cerrno>
#include <set>
#include <tuple>
#include <string>
#include <sys/stat.h>

namespace {

// Hands a message to Tracker off the window's thread: the stand-in serves it in the sender's
// thread, and emptying the Trash may take long on a slow volume.
class KSendToTracker : public KFeeder
{
public:
	// The message is copied because the caller's one is a local that may be gone before the pool
	// runs Main.
	explicit KSendToTracker(const BMessage& message) : KFeeder(nullptr, 10), fMessage(message) {}
	int32 Main() override
	{
		// The messenger is valid only while Tracker runs; otherwise nothing is sent. Delivery
		// waits at most five seconds (5000000 microseconds), and no reply is expected.
		BMessenger tracker(kTrackerSignature);
		if (tracker.IsValid())
			tracker.SendMessage(&fMessage, static_cast<BHandler*>(nullptr), 5000000);
		GameOver();
		return 0;
	}

private:
	BMessage fMessage;
};

// Finds out, off the window's thread, whether an entry is a folder (or another entry with
// contents): on a stalled volume the stat may take as long as the volume does.
class KClassifyEntry : public KFeeder
{
public:
	// The generation is the window's open counter at the time of the request; it travels with the
	// answer so that the window can recognise an outdated one.
	KClassifyEntry(BHandler* owner, const entry_ref& ref, uint32 generation)
	    : KFeeder(owner, 10), fRef(ref), fGeneration(generation)
	{
	}
	int32 Main() override
	{
		KAbstractEntry entry(&fRef);
		BMessage result(kEntryClassified);
		result.AddRef("refs", &fRef);
		// An entry that cannot be examined counts as having no contents, which sends it down the
		// same path as a plain file.
		result.AddBool("contents", entry.InitCheck() == B_OK && entry.HasContents());
		result.AddInt32("generation", int32(fGeneration));
		PostToOwner(&result);
		GameOver();
		return 0;
	}

private:
	entry_ref fRef;
	uint32 fGeneration;
};

} // namespace

void
MyWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
	case B_ABOUT_REQUESTED:
		AboutRequested();
		break;
	case kBrowserAction: {
		int32 opcode;
		if (message->FindInt32("opcode", &opcode) == B_OK)
			Action(opcode);
		break;
	}
	case kInvokeAddOnMessage:
		InvokeAddOn(message);
		break;
	case kMailMeMessage:
		XWindow::OpenMailer();
		break;
	case kWebPageMessage:
		XWindow::OpenWebPage();
		break;
	case kOpenMessage:
		Open(message);
		break;
	case kSwitchPaneMessage:
		SwitchPane(message);
		break;
	case kSaveWindowSettings:
		SaveSettings();
		break;
	case kRetrySelectionMessage:
		RetryPendingSelection();
		break;
	case kEntryClassified:
		EntryClassified(message);
		break;
	// Sent to the window, this message names the folder now shown. The same code sent to
	// fInfoView, as in the next case, names the entry to describe.
	case kSetEntryMessage: {
		entry_ref ref;
		if (message->FindRef("refs", &ref) == B_OK)
			FolderChanged(ref);
		break;
	}
	// The window remembers the selected entry and passes it on to the information view under the
	// other message code.
	case kSelectEntryMessage: {
		entry_ref ref;
		if (message->FindRef("refs", &ref) == B_OK) {
			fSelectedEntry = ref;
			BMessage set(kSetEntryMessage);
			set.AddRef("refs", &ref);
			PostMessage(&set, fInfoView);
		}
		break;
	}
	default:
		MainWindow::MessageReceived(message);
	}
}

void
MyWindow::DispatchMessage(BMessage* message, BHandler* target)
{
	// The base class goes first so that the new rows are in the list before the selection is tried
	// again.
	MainWindow::DispatchMessage(message, target);
	// Rows arrive in batches from the listings and with node monitor notices.
	if (fPendingTries > 0 && (message->what == kFeederAdd || message->what == B_NODE_MONITOR))
		RetryPendingSelection();
}

// Remembers a selection to be made once its rows exist, replacing one still waiting. A selection
// without refs leaves the tries at zero, which cancels the waiting one and starts no timer.
void
MyWindow::SelectWhenListed(const BMessage& selection)
{
	fPendingSelection = selection;
	fPendingTries = 0;
	entry_ref ref;
	// The count is only an upper bound on attempts, which come from the timer and from each batch
	// of rows.
	if (selection.FindRef("refs", &ref) == B_OK)
		fPendingTries = 10000;
	RetryPendingSelection();
	// The first attempt may already have succeeded, in which case the tries are zero and no new
	// timer is made.
	delete fSelectRunner;
	fSelectRunner = nullptr;
	if (fPendingTries > 0) {
		BMessage retry(kRetrySelectionMessage);
		// One reminder every 50 milliseconds, 100 times, so the timer gives up after about five
		// seconds. Rows that arrive later still trigger attempts through DispatchMessage while
		// tries remain.
		fSelectRunner = new BMessageRunner(BMessenger(this), &retry, 50000, 100);
	}
}

void
MyWindow::RetryPendingSelection()
{
	KEntryListPane* pane = CurrentPane();
	if (pane == nullptr || fPendingTries <= 0)
		return;
	fPendingTries--;
	// Entries are compared as sets of device, directory and name, so neither their order nor a
	// repeated entry matters.
	auto refs_of = [](const BMessage& message) {
		std::set<std::tuple<dev_t, ino_t, std::string>> refs;
		entry_ref ref;
		for (int32 i = 0; message.FindRef("refs", i, &ref) == B_OK; i++)
			refs.insert({ref.device, ref.directory, ref.name != nullptr ? ref.name : ""});
		return refs;
	};
	auto wanted = refs_of(fPendingSelection);
	BMessage selection;
	pane->GetSelection(nullptr, &selection);
	auto have = refs_of(selection);
	// A selection that is already right is not set again, which spares the pane a needless change.
	if (have != wanted) {
		pane->SetSelection(&fPendingSelection);
		// The result is read back because the pane may not have all the rows yet. With three
		// entries wanted and two listed, the sets differ and the selection stays pending.
		selection.MakeEmpty();
		pane->GetSelection(nullptr, &selection);
		have = refs_of(selection);
	}
	if (have == wanted) {
		// Zero tries is the mark for "nothing pending", tested by both DispatchMessage and the
		// retry itself.
		fPendingTries = 0;
		fPendingSelection.MakeEmpty();
		delete fSelectRunner;
		fSelectRunner = nullptr;
	}
}

// Reaches only an application that is already running; it does not launch one.
status_t
MyWindow::SendToApplication(const char* signature, BMessage* message)
{
	BMessenger messenger(signature);
	if (!messenger.IsValid())
		return B_BAD_VALUE;
	return messenger.SendMessage(message, static_cast<BHandler*>(nullptr), kWindowSendTimeout);
}

// Chooses where an entry opens: in this window when there is no target, otherwise in the named
// application. An explicit "target" wins over the keys, and Control wins over Shift.
void
MyWindow::Open(BMessage* message)
{
	entry_ref ref;
	if (message->FindRef("refs", &ref) != B_OK) {
		// A request without an entry means the one in the information view. It is added to the
		// message so that the copy forwarded to the application below carries it too.
		fInfoView->GetRef(&ref);
		if (ref.name == nullptr)
			return;
		message->AddRef("refs", &ref);
	}
	const char* target = nullptr;
	if (message->FindString("target", &target) != B_OK) {
		target = nullptr;
		int32 keys = 0;
		// The keys stored in the message are preferred, since the user may have let go of them by
		// the time it is handled.
		if (message->FindInt32("modifiers", &keys) != B_OK)
			keys = int32(modifiers());
		if ((keys & B_CONTROL_KEY) != 0)
			target = kTrackerSignature;
		else if ((keys & B_SHIFT_KEY) != 0)
			target = kCorvaleSignature;
	}
	BMessage refs(B_REFS_RECEIVED);
	refs.AddRef("refs", &ref);

	if (target == nullptr) {
		// Whether it is a folder is found out on the pool; the window shows it as loading
		// and goes on answering meanwhile.
		fOpening++;
		// Without a pool the same result message is built here and handled by a direct call, so
		// both ways share EntryClassified.
		if (main_pooler == nullptr) {
			KAbstractEntry entry(&ref);
			BMessage result(kEntryClassified);
			result.AddRef("refs", &ref);
			result.AddBool("contents", entry.InitCheck() == B_OK && entry.HasContents());
			result.AddInt32("generation", int32(fOpening));
			EntryClassified(&result);
			return;
		}
		BPath path(&ref);
		if (path.InitCheck() == B_OK)
			SetTitle((std::string(path.Path()) + " (loading\xe2\x80\xa6)").c_str());
		main_pooler->AddFeeder(new KClassifyEntry(this, ref, fOpening));
		return;
	}
	bool self = strcmp(target, kCorvaleSignature) == 0;
	// As an add-on the window lives in another application: its own windows are made directly, and
	// other entries go to the host through be_app_messenger instead of a launch.
	if (is_tracker_addon.load()) {
		if (self) {
			BEntry entry(&ref, false);
			new AddOnWindow("", &entry, B_MINI_ICON, Session());
		} else {
			be_app_messenger.SendMessage(&refs, static_cast<BHandler*>(nullptr), kWindowSendTimeout);
		}
		return;
	}
	if (self) {
		// The whole message is copied, not just the entry, so that additional fields reach the
		// application.
		BMessage open(*message);
		open.what = kOpenMessage;
		be_app_messenger.SendMessage(&open, static_cast<BHandler*>(nullptr), kWindowSendTimeout);
		return;
	}
	// A target already running has been handed the message by the launch itself.
	status_t status = be_roster->Launch(target, &refs);
	// Both codes mean the entry has been delivered; sending again after B_ALREADY_RUNNING would
	// open it twice.
	if (status != B_OK && status != B_ALREADY_RUNNING)
		SendToApplication(target, &refs);
}

// Finishes what Open began. If entry A was opened as generation 1 and B as 2, a late answer for A
// carries 1 while fOpening is 2, and it is ignored.
void
MyWindow::EntryClassified(BMessage* message)
{
	entry_ref ref;
	int32 generation = 0;
	if (message->FindRef("refs", &ref) != B_OK || message->FindInt32("generation", &generation) != B_OK)
		return;
	// Only the last open counts; an earlier one that took longer is dropped.
	if (uint32(generation) != fOpening)
		return;
	BEntry entry(&ref, false);
	// A folder that the pane refuses does not return here; it falls through to the same handling
	// as a file.
	if (message->GetBool("contents", false) && SetDirectory(&entry, false) == B_OK)
		return;
	// The title goes back to the folder shown.
	BEntry shown(&fCurrentFolder, false);
	BPath path;
	if (shown.GetPath(&path) == B_OK)
		SetTitle(path.Path());
	// Not a folder (or the pane refused it): Tracker opens it.
	BMessage refs(B_REFS_RECEIVED);
	refs.AddRef("refs", &ref);
	if (is_tracker_addon.load())
		be_app_messenger.SendMessage(&refs, static_cast<BHandler*>(nullptr), kWindowSendTimeout);
	else
		be_roster->Launch(kTrackerSignature, &refs);
}

// Moves the window to another pane while keeping the folder and selection. Both must be read
// before SelectPane, because afterwards CurrentPane is the new one.
void
MyWindow::SwitchPane(BMessage* message)
{
	int32 index;
	if (message->FindInt32("index", &index) != B_OK)
		return;
	entry_ref folder = fCurrentFolder;
	BMessage selection;
	KEntryListPane* pane = CurrentPane();
	// A failed call may have written to the local, so it is set back to the window's own folder.
	if (pane != nullptr && pane->GetSelection(&folder, &selection) != B_OK)
		folder = fCurrentFolder;
	// The option menu was made by the old pane, so it leaves the menu bar and is deleted before
	// the new pane supplies its own, which may be none.
	if (fPaneOptionMenu != nullptr) {
		if (BMenuItem* item = fPaneOptionMenu->Superitem())
			MainMenuBar()->RemoveItem(item);
		else
			MainMenuBar()->RemoveItem(fPaneOptionMenu);
		delete fPaneOptionMenu;
		fPaneOptionMenu = nullptr;
	}
	fPaneContainer->SelectPane(index);
	pane = CurrentPane();
	if (pane != nullptr && (fPaneOptionMenu = pane->MakeOptionMenu()) != nullptr)
		MainMenuBar()->AddItem(fPaneOptionMenu);
	BEntry entry(&folder, false);
	SetDirectory(&entry, true);
	// The rows of the new pane may still be on their way: the selection follows them.
	if (pane != nullptr)
		SelectWhenListed(selection);
	// The menu item that sent the message is marked if it is named. Otherwise the item is found by
	// the index of the pane really shown, which requires the view menu to list its modes in pane
	// order.
	void* source = nullptr;
	if (message->FindPointer("source", &source) == B_OK && source != nullptr)
		static_cast<BMenuItem*>(source)->SetMarked(true);
	else if (BMenuItem* item = fViewMenu->ItemAt(fPaneContainer->CurrentPaneIndex()))
		item->SetMarked(true);
}

void
MyWindow::SaveSettings()
{
	if (main_prefs == nullptr)
		return;
	// Starts as an error so that a failed Lock is reported like a failed save.
	status_t status = B_ERROR;
	// The lock is held over the whole group so that another window cannot mix its values into the
	// same save. The setters take it again, which the owning thread may do.
	if (main_prefs->Lock()) {
		main_prefs->SetWindowFrame(Frame());
		main_prefs->SetViewMode(fPaneContainer->CurrentPaneIndex());
		main_prefs->SetInfoOrientation(fInfoSplit->Posture() == B_VERTICAL ? 1 : 0);
		BMessage archive;
		fInfoView->StoreInArchive(&archive, true);
		main_prefs->SetInformationSettings(archive);
		status = main_prefs->Save();
		main_prefs->Unlock();
	}
	if (status != B_OK) {
		auto* alert = new BAlert("error", "Cannot save prefs. Dunno why ?", "OK", nullptr, nullptr,
		    B_WIDTH_AS_USUAL, B_INFO_ALERT);
		// Go with a null invoker returns at once, so the window keeps running; the settings are
		// already unlocked here.
		alert->Go(nullptr);
	}
}

void
MyWindow::Action(int32 opcode)
{
	switch (opcode) {
	case kSlideShowOpcode:
		StartSlideShow();
		break;
	case kNewFolderOpcode:
		NewFolder();
		break;
	case kEmptyTrashOpcode:
		EmptyTrash();
		break;
	default:
		break;
	}
}

void
MyWindow::StartSlideShow()
{
	KEntryListPane* pane = CurrentPane();
	entry_ref folder;
	BMessage selection(B_REFS_RECEIVED);
	// One call supplies both the folder and the selected entries that the show starts with.
	if (pane == nullptr || pane->GetSelection(&folder, &selection) != B_OK)
		return;
	// The show runs on its own window's thread; Go hands it everything before that runs.
	auto* show = new KSlideShow(kSlideShowFollowLinks | kSlideShowWalkFolders, 1);
	show->Go(&folder, &selection, 3000000);
}

// Makes a folder under the first free name: with "New Folder" and "New Folder 2" present, it
// creates "New Folder 3".
void
MyWindow::NewFolder()
{
	KEntryListPane* pane = CurrentPane();
	entry_ref folder;
	if (pane == nullptr || pane->GetSelection(&folder, nullptr) != B_OK)
		return;
	BPath base(&folder);
	if (base.InitCheck() != B_OK)
		return;
	for (int32 number = 1; number <= 1000; number++) {
		std::string name = "New Folder";
		if (number > 1)
			name += " " + std::to_string(number);
		std::string path = std::string(base.Path()) + "/" + name;
		// mkdir itself tests whether the name is free, which leaves no gap between a check and the
		// creation. Only EEXIST moves on to the next number; another error, such as missing
		// permission, would repeat for each name.
		if (mkdir(path.c_str(), 0777) != 0) {
			if (errno == EEXIST)
				continue;
			return;
		}
		entry_ref made;
		if (get_ref_for_path(path.c_str(), &made) != B_OK)
			return;
		BMessage selection;
		selection.AddRef("refs", &made);
		// The row does not exist until the pane learns of the new folder, so the selection has to
		// wait for it.
		SelectWhenListed(selection);
		return;
	}
}

void
MyWindow::EmptyTrash()
{
	BMessage empty(B_DELETE_PROPERTY);
	// Written as a scripting request: delete the property called "Trash".
	empty.AddSpecifier("Trash");
	if (main_pooler != nullptr)
		main_pooler->AddFeeder(new KSendToTracker(empty));
}

// The "refs" of the message name the add-on, while the entries it works on come from the current
// pane. The call goes to the pool so that the add-on's work does not hold up the window.
void
MyWindow::InvokeAddOn(BMessage* message)
{
	entry_ref addOn;
	if (message->FindRef("refs", &addOn) != B_OK)
		return;
	BMessage refs(B_REFS_RECEIVED);
	entry_ref folder;
	KEntryListPane* pane = CurrentPane();
	if (pane == nullptr || pane->GetSelection(&folder, &refs) != B_OK || main_pooler == nullptr)
		return;
	main_pooler->AddFeeder(new KInvokeTrackerAddOn(nullptr, &addOn, &folder, &refs, 10));
}

void
MyWindow::FolderChanged(const entry_ref& folder)
{
	BEntry entry(&folder, false);
	BPath path;
	if (entry.GetPath(&path) == B_OK)
		SetTitle(path.Path());
	// Stored before the next line, which hands the path panel the address of this member.
	// EntryClassified also takes the title from it when an open fails.
	fCurrentFolder = folder;
	fPathPanel->SetTo(&fCurrentFolder);
	fParentsMenu->SetEntry(&entry);
}
