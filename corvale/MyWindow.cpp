// The browser window: its views, menus and navigation. Its commands are in Dispatcher.cpp.
#include "corvale/MyWindow.h"

#include "corvale/BrowserPanes.h"
#include "corvale/CorvalePrefs.h"
#include "corvale_lib/AbstractEntry.h"
#include "corvale_lib/ContentsFeeder.h"
#include "corvale_lib/DirectoryMenu.h"
#include "corvale_lib/EntryInfoView.h"
#include "corvale_lib/EntryListPane.h"
#include "corvale_lib/PathControl.h"
#include "corvale_lib/TrackerAddOn.h"
#include "layout/MenuItems.h"
#include "layout/SplitPane.h"
#include "widgets_extra/XWindow.h"

#include <app/Message.h>
#include <app/MessageRunner.h>
#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <storage/Entry.h>
#include <storage/Path.h>

#include <mutex>
#include <sys/stat.h>

const char* const kCorvaleSignature = "application/x-vnd.Zorbin-Corvale";
const char* const kTrackerSignature = "application/x-vnd.Be-TRAK";
std::atomic<bool> is_tracker_addon{false};

namespace {

std::mutex window_rect_lock;
// Right is less than left, so IsValid fails and the next window reads the settings afresh;
// reset_next_window_frame restores this state.
BRect window_rect(0, 0, -10, -10);

// The platform's folder of application-menu entries.
const char* const kApplicationMenuFolder = "/boot/home/config/be";

} // namespace

// Hands out the current frame and moves the stored one on by 25 pixels each way. With the
// fallback, the first window gets (100, 100, 600, 400) and the second (125, 125, 625, 425).
// Reading and moving happen under one lock, so two windows built on different threads do not get
// the same step.
BRect
take_next_window_frame()
{
	std::lock_guard<std::mutex> guard(window_rect_lock);
	if (!window_rect.IsValid()) {
		// A default BRect is invalid too, so missing settings and an unusable saved frame both
		// lead to the fallback below.
		window_rect = main_prefs != nullptr ? main_prefs->WindowFrame() : BRect();
		if (!window_rect.IsValid())
			window_rect = BRect(100, 100, 600, 400);
	}
	BRect frame = window_rect;
	window_rect.OffsetBy(25, 25);
	return frame;
}

void
reset_next_window_frame()
{
	std::lock_guard<std::mutex> guard(window_rect_lock);
	window_rect = BRect(0, 0, -10, -10);
}

// Builds the views, then the menus, which read their marks from the views, and only then shows a
// folder, which needs the path panel, the current pane and the Parents menu. The icon size is not
// used.
MyWindow::MyWindow(const char* name, BEntry* entry, icon_size)
    : MainWindow(BRect(100, 100, 500, 500), name)
{
	BRect frame = take_next_window_frame();
	SetFlags(Flags() | B_WILL_ACCEPT_FIRST_CLICK | B_NO_WORKSPACE_ACTIVATION |
	    B_NOT_ANCHORED_ON_ACTIVATE);

	int32 viewMode = 0, orientation = 0;
	BMessage infoSettings;
	if (main_prefs != nullptr) {
		viewMode = main_prefs->ViewMode();
		orientation = main_prefs->InfoOrientation();
		infoSettings = main_prefs->InformationSettings();
	}

	fPathPanel = new KPathPanel(BRect(0, 0, 200, 25), "path_pane", false, B_FOLLOW_ALL_SIDES, 0);
	fInfoView = new KEntryInfoView(BRect(0, 0, 250, 50), "info", 2, B_FOLLOW_ALL_SIDES, 0);
	fInfoView->RestoreFromArchive(&infoSettings);

	fMultiPane = make_multi_pane();
	fSplitViewPane = make_split_pane();
	fPaneContainer = new KPaneContainer(BRect(0, 0, 200, 200), "pane", B_FOLLOW_ALL_SIDES, 0);
	KEntryListPane* single = make_single_pane();
	// The order of these three calls fixes each pane's index, which must match the saved view mode
	// and the labels in BuildMenus: 0 single, 1 split, 2 multi.
	fPaneContainer->AddPane(single);
	fPaneContainer->AddPane(fSplitViewPane);
	fPaneContainer->AddPane(fMultiPane);
	// A saved mode that the container refuses falls back to the first pane.
	if (!fPaneContainer->SelectPane(viewMode))
		fPaneContainer->SelectPane(0);

	PackChild(fPathPanel, PACK_TOP, PACK_LEFT, PACK_FILL_H, false);
	PackChild(new KSeparator(10, B_HORIZONTAL, "spilt"), PACK_TOP, PACK_LEFT, PACK_FILL_H, false);
	fInfoSplit = new KSplitPane(BRect(0, 0, 200, 300), "__",
	    orientation == 1 ? B_VERTICAL : B_HORIZONTAL, B_FOLLOW_ALL_SIDES, 0);
	PackChild(fInfoSplit, PACK_TOP, PACK_LEFT, PACK_FILL_H | PACK_FILL_V, true);
	fInfoSplit->AddChild(fInfoView);
	fInfoSplit->AddChild(fPaneContainer);

	BuildMenus();

	KEntryListPane* pane = CurrentPane();
	if (pane != nullptr && (fPaneOptionMenu = pane->MakeOptionMenu()) != nullptr)
		MainMenuBar()->AddItem(fPaneOptionMenu);

	// Placed once its views are packed (packing grows the window).
	MoveTo(frame.LeftTop());
	ResizeTo(frame.Width(), frame.Height());

	if (entry != nullptr)
		SetDirectory(entry, true);
}

MyWindow::~MyWindow()
{
	delete fSelectRunner;
}

void
MyWindow::BuildMenus()
{
	// The marks come from the container and the split rather than from the settings, so a refused
	// saved mode still leaves the pane really shown marked.
	int32 viewMode = fPaneContainer->CurrentPaneIndex();
	int32 orientation = fInfoSplit->Posture() == B_VERTICAL ? 1 : 0;

	BMenu* application;
	struct stat st;
	if (stat(kApplicationMenuFolder, &st) == 0 && S_ISDIR(st.st_mode)) {
		entry_ref folder;
		get_ref_for_path(kApplicationMenuFolder, &folder);
		application = new KDirectoryMenu(&folder, new BMessage(kOpenMessage), 4, B_ITEMS_IN_COLUMN);
	} else {
		application = new BMenu("Corvale", B_ITEMS_IN_COLUMN);
	}
	// Indexes 0 and 1 put About and its separator ahead of whatever the folder menu already holds.
	application->AddItem(new BMenuItem("About Corvale", new BMessage(B_ABOUT_REQUESTED)), 0);
	application->AddItem(new BSeparatorItem, 1);
	AddApplicationMenu(application);

	BMenu* file = new BMenu("File", B_ITEMS_IN_COLUMN);
	// Builds a new message on each call, because a menu item owns and deletes its message.
	auto action = [](int32 opcode) {
		auto* message = new BMessage(kBrowserAction);
		message->AddInt32("opcode", opcode);
		return message;
	};
	file->AddItem(new BMenuItem("New folder", action(kNewFolderOpcode), 'N'));
	file->AddSeparatorItem();
	file->AddItem(new BMenuItem("Open \xe2\x80\xa6", new BMessage(kOpenMessage), 'O'));
	auto* inNewWindow = new BMessage(kOpenMessage);
	// The three open items share one message code; only the "target" string, absent from the plain
	// Open, tells them apart.
	inNewWindow->AddString("target", kCorvaleSignature);
	file->AddItem(new BMenuItem("Open in new window\xe2\x80\xa6", inNewWindow, 'O', B_SHIFT_KEY));
	auto* inTracker = new BMessage(kOpenMessage);
	inTracker->AddString("target", kTrackerSignature);
	file->AddItem(new BMenuItem("Open in Tracker\xe2\x80\xa6", inTracker, 'O', B_CONTROL_KEY));
	file->AddSeparatorItem();
	file->AddItem(new BMenuItem("Empty Trash", action(kEmptyTrashOpcode)));
	file->AddSeparatorItem();
	file->AddItem(new KTrackerAddOnMenu("Add-Ons", &fAddOnMessage));
	AddFileMenu(file);

	fParentsMenu = new KAncestorMenu("Parents", new BMessage(kOpenMessage), B_ITEMS_IN_COLUMN);
	AddMenu(fParentsMenu);

	fViewMenu = new BMenu("View", B_ITEMS_IN_COLUMN);
	static const char* const labels[kViewModeCount] = {"All in one", "Splitted", "Multi"};
	for (int32 i = 0; i < kViewModeCount; i++) {
		auto* message = new BMessage(kSwitchPaneMessage);
		message->AddInt32("index", i);
		// The shortcut is the index counted from one: '1' for index 0, up to '3' for index 2.
		auto* item = new KGroupMenuItem('view', labels[i], message, char('1' + i));
		fViewMenu->AddItem(item);
		item->SetMarked(i == viewMode);
	}
	fViewMenu->AddSeparatorItem();
	fViewMenu->AddItem(new BMenuItem("Slideshow", action(kSlideShowOpcode)));
	fViewMenu->AddSeparatorItem();
	BMenu* infoOptions = fInfoView->MakeOptionMenu();
	if (infoOptions != nullptr) {
		infoOptions->SetName("Info options");
		fViewMenu->AddItem(infoOptions);
		// The item that holds a submenu exists only once the submenu has been added, so its label
		// is set afterwards.
		if (BMenuItem* item = infoOptions->Superitem())
			item->SetLabel("Info options");
	}
	struct { const char* label; uint32 what; } orientations[] = {
	    {"Horizontal info", kHorizontalInfoMessage}, {"Vertical info", kVerticalInfoMessage}};
	for (int32 i = 0; i < 2; i++) {
		auto* item = new KGroupMenuItem('iOri', orientations[i].label, new BMessage(orientations[i].what));
		// These two commands go to the split itself, which changes its own posture, and not to the
		// window like the others.
		item->SetTarget(fInfoSplit);
		fViewMenu->AddItem(item);
		item->SetMarked(i == orientation);
	}
	fViewMenu->AddSeparatorItem();
	fViewMenu->AddItem(new BMenuItem("Save window settings", new BMessage(kSaveWindowSettings), 'S'));
	AddMenu(fViewMenu);
}

KEntryListPane*
MyWindow::CurrentPane() const
{
	return fPaneContainer != nullptr ? fPaneContainer->CurrentPane() : nullptr;
}

void
MyWindow::Quit()
{
	BWindow::Quit();
}

// Works out the folder to show, updates title, path bar and current folder, then has the current
// pane list it. The information view and the Parents menu follow only when the pane reports
// success. For a file with replace true, its parent is shown; with replace false, the call returns
// before anything in the window changes.
status_t
MyWindow::SetDirectory(BEntry* entry, bool replace)
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	// A copy, because it may be replaced by the parent while the caller's entry must stay as it
	// was.
	BEntry shown(*entry);
	KAbstractEntry abstract(&shown);
	if (!abstract.HasContents()) {
		if (!replace)
			return B_NOT_A_DIRECTORY;
		BEntry parent;
		if (shown.GetParent(&parent) == B_OK)
			shown = parent;
	}
	BPath path;
	if (shown.GetPath(&path) == B_OK)
		SetTitle(path.Path());
	entry_ref ref;
	shown.GetRef(&ref);
	// Entries waiting to be selected belong to the folder they were asked for, so going elsewhere
	// drops them. Showing the same folder again keeps them, and they can still be selected once
	// listed.
	if (!(ref == fCurrentFolder)) {
		fPendingTries = 0;
		fPendingSelection.MakeEmpty();
	}
	fCurrentFolder = ref;
	fPathPanel->SetTo(&fCurrentFolder);
	// A folder the window is told to show is read at once: the pause that lets a double-click
	// go by is for folders selected in a pane.
	status_t status;
	{
		// Lives only to the end of this block, so later listings get their usual pause back.
		KListAtOnce atOnce;
		status = show_folder_in_pane(CurrentPane(), &ref);
	}
	if (status == B_OK) {
		EntrySelected(&shown);
		fParentsMenu->SetEntry(&shown);
	}
	return status;
}

// Remembers the entry and posts its ref to the information view, which handles it in a later
// message. An entry without a ref leaves the previous selection in place.
void
MyWindow::EntrySelected(BEntry* entry)
{
	entry_ref ref;
	if (entry == nullptr || entry->GetRef(&ref) != B_OK)
		return;
	fSelectedEntry = ref;
	BMessage set(kSetEntryMessage);
	set.AddRef("refs", &ref);
	PostMessage(&set, fInfoView);
}

void
MyWindow::AboutRequested()
{
	UpdateIfNeeded();
	// A negative inset grows the frame by one pixel on each side: (100, 100, 600, 400) becomes
	// (99, 99, 601, 401).
	BRect frame = Frame().InsetByCopy(-1, -1);
	auto* about = new XWindow(frame, "about_corvale", BMessenger(this));
	about->Show();
}
