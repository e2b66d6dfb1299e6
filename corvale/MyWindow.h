// MyWindow: the browser's document window. A path bar on top; below it a split between the
// information pane (the selected entry) and a pane container showing the folder's contents in
// one of three view modes ("All in one", "Splitted", "Multi"), chosen from the "View" menu.
// MessageReceived is the window's command dispatcher (navigation, opening entries, new folders,
// the Trash, add-ons, the slide show, saving the settings), in Dispatcher.cpp.
//
// AddOnWindow: a browser window inside a host process (add-on mode). Each belongs to one
// add-on session, one call of process_refs, which returns once the last of its windows is gone
// and that window's thread has ended.
//
// Everything a window does runs on its own thread. The few process-wide values (the next
// window's frame, the add-on flag) are guarded or atomic.
#pragma once

#include "app_frame/StandardApp.h"

#include <app/Message.h>
#include <interface/Rect.h>
#include <kernel/OS.h>
#include <storage/EntryRef.h>
#include <storage/MimeType.h>

#include <atomic>

class BEntry;
class BMenu;
class BMenuItem;
class BMessageRunner;
class KAncestorMenu;
class KEntryInfoView;
class KEntryListPane;
class KPaneContainer;
class KPathPanel;
class KSplitPane;

enum {
	kBrowserAction = 'kAct',
	kNewFolderOpcode = 'kNwF',
	kEmptyTrashOpcode = 'kTRH',
	kSlideShowOpcode = 'kBSS',
	kInvokeAddOnMessage = 'kITA',
	kMailMeMessage = 'kMeL',
	kWebPageMessage = 'kWeB',
	kSwitchPaneMessage = 'kSCP',
	kSaveWindowSettings = 'kSPf',
	kSelectEntryMessage = 'kSlc',
	kHorizontalInfoMessage = 'kSHZ',
	kVerticalInfoMessage = 'kSVT',
	kRetrySelectionMessage = 'kRSl',
	kEntryClassified = 'kCls',
};

// Signatures of the browser and of Tracker.
extern const char* const kCorvaleSignature;
extern const char* const kTrackerSignature;

// True while the program runs inside a host (process_refs).
extern std::atomic<bool> is_tracker_addon;

// The frame of the next browser window: read and moved on by each new window, under a lock.
// Invalid until the first window has read it from the settings.
BRect take_next_window_frame();
void reset_next_window_frame();

// How long a window thread waits at most to hand a message to another looper.
const bigtime_t kWindowSendTimeout = 500000;

struct addon_session;

class MyWindow : public MainWindow
{
public:
	MyWindow(const char* name, BEntry* entry, icon_size size);
	~MyWindow() override;

	void MessageReceived(BMessage* message) override;
	void DispatchMessage(BMessage* message, BHandler* target) override;
	void Quit() override;

	// Shows the folder (or, when replace is true, a non-folder's parent folder); returns the
	// current pane's status, B_NOT_A_DIRECTORY for a non-folder that may not be replaced.
	status_t SetDirectory(BEntry* entry, bool replace);
	void EntrySelected(BEntry* entry);
	void AboutRequested();

	const entry_ref& CurrentFolder() const { return fCurrentFolder; }
	const entry_ref& SelectedEntry() const { return fSelectedEntry; }
	KEntryInfoView* InfoView() const { return fInfoView; }
	KPathPanel* PathPanel() const { return fPathPanel; }
	KPaneContainer* PaneContainer() const { return fPaneContainer; }
	KSplitPane* InfoSplit() const { return fInfoSplit; }
	KAncestorMenu* ParentsMenu() const { return fParentsMenu; }
	BMenu* ViewMenu() const { return fViewMenu; }
	KEntryListPane* CurrentPane() const;

	// The session of an add-on window, null in application mode.
	virtual addon_session* Session() const { return nullptr; }

protected:
	// The open command: shows, opens or hands over the entry of a 'kOpn' message.
	void Open(BMessage* message);
	void SwitchPane(BMessage* message);
	void SaveSettings();
	void Action(int32 opcode);
	void NewFolder();
	void EmptyTrash();
	void StartSlideShow();
	void InvokeAddOn(BMessage* message);
	void FolderChanged(const entry_ref& folder);
	void SelectWhenListed(const BMessage& selection);
	void EntryClassified(BMessage* message);
	void RetryPendingSelection();
	// Hands a message to another application (or the host); never waits for long.
	status_t SendToApplication(const char* signature, BMessage* message);

private:
	void BuildMenus();

	entry_ref fCurrentFolder;
	entry_ref fSelectedEntry;
	KEntryListPane* fMultiPane = nullptr;
	KEntryInfoView* fInfoView = nullptr;
	KEntryListPane* fSplitViewPane = nullptr;
	KAncestorMenu* fParentsMenu = nullptr;
	KPathPanel* fPathPanel = nullptr;
	KPaneContainer* fPaneContainer = nullptr;
	BMenu* fPaneOptionMenu = nullptr;
	KSplitPane* fInfoSplit = nullptr;
	BMenu* fViewMenu = nullptr;
	// Entries to select once the pane lists them (a folder just made, the selection carried
	// into another view mode), and how many more messages to try it on.
	BMessage fPendingSelection;
	int32 fPendingTries = 0;
	// Retries now and then for rows that come with node monitor notices (which the lists take
	// before the window sees them).
	BMessageRunner* fSelectRunner = nullptr;
	// Counts the opens sent off to find out what they open; only the last one's answer counts.
	uint32 fOpening = 0;
	// The template of the add-on menu's items (the menu does not own it).
	BMessage fAddOnMessage{kInvokeAddOnMessage};
};

// One call of process_refs: its own semaphore, window count and last thread, so that two calls
// inside one host never disturb each other.
struct addon_session
{
	sem_id lock = -1;
	// The call itself holds one count until all its first windows are up.
	std::atomic<int32> windows{1};
	std::atomic<thread_id> last_thread{-1};

	// Drops one count; the one that reaches zero records its thread and releases the lock.
	void Release(thread_id thread);
};

class AddOnWindow : public MyWindow
{
public:
	AddOnWindow(const char* name, BEntry* entry, icon_size size, addon_session* session);
	~AddOnWindow() override;
	void Quit() override;
	addon_session* Session() const override { return fSession; }

private:
	addon_session* fSession;
};
