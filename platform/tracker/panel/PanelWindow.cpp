/*
 * Runs the open and save window: it shows a folder's entries, keeps them current and sends the
 * user's choice to the panel's target. SetDirectory leads to Reload, which starts a FolderReader;
 * its notices return through MessageReceived to _TakeRows, and the end of the reading to
 * _FinishLoading. Node monitor messages change the same rows meanwhile. fList holds the items and
 * fByName finds them by name, so both must change together, and the window deletes the items
 * itself. fGeneration ties the reader's notices to the folder now shown.
 */
#include "tracker/panel/PanelWindow.h"

#include "tracker/panel/FolderReader.h"
#include "tracker/panel/PanelList.h"

#include <app/AppDefs.h>
#include <app/Application.h>
#include <app/Invoker.h>
#include <app/Message.h>
#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <interface/ScrollBar.h>
#include <interface/ScrollView.h>
#include <interface/StringView.h>
#include <interface/TextControl.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/Node.h>
#include <storage/NodeInfo.h>
#include <storage/NodeMonitor.h>
#include <support/Errors.h>
#include <support/List.h>

#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

namespace BPrivate {

// In microseconds, as system_time counts, so one second.
bigtime_t PanelWindow::sTypeAheadTimeout = 1000000;

namespace {

enum
{
	kRowsArrived = 'fpRw',
	kGoTo = 'fpGo',
	kGoUp = 'fpUp',
	kOpenSelection = 'fpOS',
	kInvoked = 'fpIv',
	kSelected = 'fpSl',
	kDefaultButton = 'fpDf',
	kCancelButton = 'fpCn',
	kNameChanged = 'fpNm',
	kReplaceAnswer = 'fpRp',
};

// Sorting runs on the window's thread; the comparison reads the order from there.
thread_local int32 tSortColumn = 0;
// A list comparison receives nothing but the two items, so both values must be set from the
// window's own fields before each sort or search.
thread_local bool tSortAscending = true;

// Case is ignored at first; when that finds no difference the exact bytes decide, so "a" and "A"
// still have a fixed order.
int
compare_names(const PanelItem* a, const PanelItem* b)
{
	int result = strcasecmp(a->Name(), b->Name());
	return result != 0 ? result : strcmp(a->Name(), b->Name());
}

// Below zero means that a comes first. Equal sizes or dates fall back to the name. Descending
// order negates the result: for 10 and 20 bytes by size, -1 becomes 1 and the larger file leads.
// The folder test returns before that, so it is not turned round.
int
compare_items(const PanelItem* a, const PanelItem* b)
{
	// Folders come first whatever the order.
	if (a->IsDirectory() != b->IsDirectory())
		return a->IsDirectory() ? -1 : 1;
	int result = 0;
	if (tSortColumn == 1 && a->Size() != b->Size())
		result = a->Size() < b->Size() ? -1 : 1;
	else if (tSortColumn == 2 && a->Modified() != b->Modified())
		result = a->Modified() < b->Modified() ? -1 : 1;
	if (result == 0)
		result = compare_names(a, b);
	return tSortAscending ? result : -result;
}

// The list passes pointers to its slots, so each argument points to a PanelItem pointer.
int
compare_list_items(const void* a, const void* b)
{
	return compare_items(*static_cast<PanelItem* const*>(a), *static_cast<PanelItem* const*>(b));
}

// "/a/b" has its last slash at 2 and gives "/a". "/a" has it at 0, where the cut would leave an
// empty string, so the root is returned. The root is its own parent: a loop that climbs has to
// stop there by itself.
std::string
parent_of(const std::string& path)
{
	if (path.size() <= 1)
		return "/";
	size_t slash = path.rfind('/', path.size() - 1);
	if (slash == 0 || slash == std::string::npos)
		return "/";
	return path.substr(0, slash);
}

std::string
leaf_of(const std::string& path)
{
	if (path == "/")
		return "/";
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The root already ends in a slash; joined like other folders it would give "//name".
std::string
join(const std::string& folder, const char* name)
{
	if (folder == "/")
		return "/" + std::string(name);
	return folder + "/" + name;
}

} // namespace

// #pragma mark - text helpers

std::string
panel_display_name(const char* name)
{
	// U+FFFD in UTF-8. It takes the place of control characters and of each byte that is not part
	// of a valid sequence, so a name made of any bytes can be shown. The result is for display;
	// file access needs the raw name.
	static const char kReplacement[] = "\xef\xbf\xbd";
	std::string shown;
	const uint8* p = reinterpret_cast<const uint8*>(name);
	while (*p != 0) {
		uint8 c = *p;
		if (c < 0x20 || c == 0x7f) {
			shown += kReplacement;
			p++;
			continue;
		}
		if (c < 0x80) {
			shown += char(c);
			p++;
			continue;
		}
		int32 length = 0;
		uint32 lowest = 0;
		if ((c & 0xe0) == 0xc0) {
			length = 2;
			lowest = 0x80;
		} else if ((c & 0xf0) == 0xe0) {
			length = 3;
			lowest = 0x800;
		} else if ((c & 0xf8) == 0xf0) {
			length = 4;
			lowest = 0x10000;
		}
		// The mask keeps the lead byte's own bits: for length 2, 0x7f >> 2 is 0x1f. The bytes c3
		// a9 give 3, then 3 << 6 | 0x29 = 0xe9. The closing zero is no continuation byte, so a
		// sequence cut short stops the loop before it reads past the name.
		uint32 code = length == 0 ? 0 : c & (0x7f >> length);
		bool valid = length > 0;
		for (int32 i = 1; valid && i < length; i++) {
			if ((p[i] & 0xc0) != 0x80)
				valid = false;
			else
				code = (code << 6) | (p[i] & 0x3f);
		}
		// Also refused are sequences longer than needed (c0 af would give 0x2f, below 0x80),
		// values beyond Unicode's range, surrogates and the control characters 0x80 to 0x9f.
		valid = valid && code >= lowest && code <= 0x10ffff &&
		        !(code >= 0xd800 && code <= 0xdfff) && !(code >= 0x80 && code < 0xa0);
		if (!valid) {
			shown += kReplacement;
			// One byte is skipped, not the whole sequence, so a valid character right after a
			// broken lead byte is still shown.
			p++;
			continue;
		}
		shown.append(reinterpret_cast<const char*>(p), length);
		p += length;
	}
	return shown;
}

// Below 1024 the exact count is given. From there the value is divided by 1024 until it is smaller
// than that or the units run out: 1536 gives "1.5 KiB" and 5242880 gives "5.0 MiB". The 4 is the
// last index of kUnits.
std::string
panel_size_text(off_t size)
{
	char text[64];
	if (size < 1024) {
		snprintf(text, sizeof(text), "%lld byte%s", (long long)size, size == 1 ? "" : "s");
		return text;
	}
	static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
	double value = double(size) / 1024;
	int32 unit = 0;
	while (value >= 1024 && unit < 4) {
		value /= 1024;
		unit++;
	}
	snprintf(text, sizeof(text), "%.1f %s", value, kUnits[unit]);
	return text;
}

// #pragma mark - PanelWindow

PanelWindow::PanelWindow(
    BFilePanel* panel, file_panel_mode mode, uint32 flavors, bool multiple, bool modal) :
    BWindow(BRect(100, 80, 640, 480), mode == B_SAVE_PANEL ? "Save" : "Open", B_TITLED_WINDOW_LOOK,
        modal ? B_MODAL_APP_WINDOW_FEEL : B_NORMAL_WINDOW_FEEL,
        B_NOT_ZOOMABLE | B_CLOSE_ON_ESCAPE | B_ASYNCHRONOUS_CONTROLS),
    fPanel(panel), fMode(mode), fFlavors(flavors), fTarget(be_app_messenger)
{
	SetSizeLimits(360, 4000, 240, 4000);
	BRect bounds = Bounds();
	BView* back = new BView(bounds, "back", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
	back->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	AddChild(back);

	fBar = new BMenuBar(BRect(0, 0, bounds.Width(), 20), "folders");
	back->AddChild(fBar);
	float top = fBar->Frame().bottom + 6;

	float bottomRow = bounds.bottom - 34;
	float statusTop = bottomRow - 22;
	fHeader = new PanelHeader(BRect(8, top, bounds.right - 8, top + 18), this);
	back->AddChild(fHeader);
	BRect listFrame(9, top + 20, bounds.right - 9 - B_V_SCROLL_BAR_WIDTH, statusTop - 5);
	// A save panel answers with one name, so it gets single selection whatever `multiple` says.
	fList = new PanelList(listFrame, this,
	    multiple && mode == B_OPEN_PANEL ? B_MULTIPLE_SELECTION_LIST : B_SINGLE_SELECTION_LIST);
	fList->SetSelectionMessage(new BMessage(kSelected));
	fList->SetInvocationMessage(new BMessage(kInvoked));
	fList->SetTarget(this);
	BScrollView* scroll =
	    new BScrollView("scroll", fList, B_FOLLOW_ALL_SIDES, 0, false, true, B_FANCY_BORDER);
	back->AddChild(scroll);

	fStatus = new BStringView(BRect(10, statusTop, bounds.right - 10, statusTop + 16), "status", "",
	    B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM);
	back->AddChild(fStatus);

	float buttonWidth = 84;
	fDefault = new BButton(
	    BRect(bounds.right - 10 - buttonWidth, bottomRow, bounds.right - 10, bottomRow + 24),
	    "default",
	    mode == B_SAVE_PANEL ? "Save" : (flavors == B_DIRECTORY_NODE ? "Select" : "Open"),
	    new BMessage(kDefaultButton), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
	fCancel = new BButton(BRect(fDefault->Frame().left - 10 - buttonWidth, bottomRow,
	                          fDefault->Frame().left - 10, bottomRow + 24),
	    "cancel", "Cancel", new BMessage(kCancelButton), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
	back->AddChild(fCancel);
	back->AddChild(fDefault);
	fDefault->MakeDefault(true);

	if (mode == B_SAVE_PANEL) {
		fNameField =
		    new BTextControl(BRect(10, bottomRow + 2, fCancel->Frame().left - 16, bottomRow + 22),
		        "name", "Name:", "", nullptr, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM);
		// No message of its own: the field would send it when it loses the focus after a
		// change; Enter reaches the default button.
		fNameField->SetDivider(fNameField->StringWidth("Name:") + 8);
		// This one is sent as the text changes, so the default button follows the typing.
		fNameField->SetModificationMessage(new BMessage(kNameChanged));
		back->AddChild(fNameField);
		fNameField->MakeFocus(true);
	} else
		fList->MakeFocus(true);

	AddShortcut(B_UP_ARROW, B_COMMAND_KEY, new BMessage(kGoUp));
	AddShortcut(B_DOWN_ARROW, B_COMMAND_KEY, new BMessage(kOpenSelection));
	_UpdateButtons();
}

PanelWindow::~PanelWindow()
{
	// The reader's threads send to this window, so they are joined before anything else is taken
	// down.
	fReader.reset();
	if (fWatching || !fStatWatched.empty())
		stop_watching(BMessenger(this));
	delete fMessage;
	// With no selection message set, taking out selected rows posts nothing to the window being
	// destroyed.
	fList->SetSelectionMessage(nullptr);
	for (int32 i = fList->CountItems() - 1; i >= 0; i--)
		delete fList->RemoveItem(i);
}

bool
PanelWindow::QuitRequested()
{
	// The close box and Escape cancel; the panel's owner deletes the window.
	_Cancel();
	return false;
}

// The window keeps its own copy, so the caller still owns the message. Null brings back the
// default codes chosen in _Open and _Save.
void
PanelWindow::SetPanelMessage(BMessage* message)
{
	delete fMessage;
	fMessage = message != nullptr ? new BMessage(*message) : nullptr;
}

// The filter is asked while rows are made, so a new one means reading the folder again. The
// pointer is kept and used for later folders and new entries: the filter has to live as long as it
// is set.
void
PanelWindow::SetRefFilter(BRefFilter* filter)
{
	fFilter = filter;
	Reload();
}

// Flavors hide nothing, they decide which rows are enabled, so the rows can be changed in place
// without reading again. Folders stay enabled because they can be entered.
void
PanelWindow::SetFlavors(uint32 flavors)
{
	fFlavors = flavors;
	for (int32 i = 0; i < fList->CountItems(); i++) {
		PanelItem* item = fList->PanelItemAt(i);
		item->SetEnabled(_Selectable(item) || item->IsDirectory());
	}
	fList->Invalidate();
	_UpdateButtons();
}

void
PanelWindow::SetSaveText(const char* text)
{
	if (fNameField == nullptr)
		return;
	fNameField->SetText(text != nullptr ? text : "");
	_UpdateButtons();
}

void
PanelWindow::SetButtonLabel(file_panel_button button, const char* label)
{
	BButton* which = button == B_CANCEL_BUTTON ? fCancel : fDefault;
	which->SetLabel(label);
}

status_t
PanelWindow::GetDirectory(entry_ref* ref) const
{
	BEntry entry(fPath.c_str());
	return entry.GetRef(ref);
}

const entry_ref*
PanelWindow::RefAt(int32 index) const
{
	PanelItem* item = fList->PanelItemAt(index);
	return item != nullptr ? &item->Ref() : nullptr;
}

const char*
PanelWindow::StatusText() const
{
	return fStatus->Text();
}

// The name to select is just remembered here, since its row does not exist yet; _TakeRows selects
// it when it arrives. An empty path means the root.
void
PanelWindow::SetDirectory(const std::string& path, const char* selectName)
{
	fPendingSelect = selectName != nullptr ? selectName : "";
	fPath = path.empty() ? "/" : path;
	Reload();
}

// Drops all that belongs to the old folder and starts reading fPath. Old watches are stopped while
// fDirNode still describes the old folder, because the stat watches are found through its device.
// Before a folder is set there is nothing to load, as when a filter is given early.
void
PanelWindow::Reload()
{
	if (fPath.empty())
		return;
	fReader.reset();
	if (fWatching) {
		watch_node(&fDirNode, B_STOP_WATCHING, BMessenger(this));
		fWatching = false;
	}
	for (ino_t node : fStatWatched) {
		node_ref watched(fDirNode.device, node);
		watch_node(&watched, B_STOP_WATCHING, BMessenger(this));
	}
	fStatWatched.clear();
	fList->DeselectAll();
	for (int32 i = fList->CountItems() - 1; i >= 0; i--)
		delete fList->RemoveItem(i);
	fByName.clear();
	fGone.clear();
	fList->SetEmptyText(nullptr);
	fBatches = 0;
	fLoadStatus = B_OK;
	// Notices of the old reader may still be queued. MessageReceived drops them because their
	// number no longer matches.
	fGeneration++;

	BDirectory dir(fPath.c_str());
	if (dir.InitCheck() == B_OK && dir.GetNodeRef(&fDirNode) == B_OK)
		fWatching = true; // by the reader: watching a folder lists it, too slow here
	else
		fDirNode = node_ref();
	_UpdateFolderMenu();
	fReading = true;
	fWatchReady = false;
	// A folder that could not be opened above gets a reader too: its status is what the user is
	// told.
	fReader.reset(new FolderReader(fPath, fDirNode, BMessenger(this), kRowsArrived, fGeneration));
	_UpdateStatus();
	_UpdateButtons();
}

// Tells whether a row can be the answer, not whether it can be entered. Flavors of 0 mean files. A
// link that leads to a folder is judged as a folder; other links pass either as links or as files.
bool
PanelWindow::_Selectable(const PanelItem* item) const
{
	if (fMode == B_SAVE_PANEL)
		return true;
	uint32 flavors = fFlavors != 0 ? fFlavors : B_FILE_NODE;
	if (item->IsDirectory())
		return (flavors & B_DIRECTORY_NODE) != 0;
	if (item->IsLink() && (flavors & B_SYMLINK_NODE))
		return true;
	return (flavors & B_FILE_NODE) != 0;
}

// Returns null when the filter refuses the entry. The type stays empty if none can be read, and
// the filter gets a copy of the stat, so what it writes there does not reach the row. The caller
// takes the item and has to enter it in both fByName and fList.
PanelItem*
PanelWindow::_MakeItem(const entry_ref& ref, const struct stat& st, bool isDir)
{
	if (fFilter != nullptr) {
		BNode node(&ref);
		char type[B_MIME_TYPE_LENGTH] = "";
		BNodeInfo info(&node);
		info.GetType(type);
		struct stat copy = st;
		if (!fFilter->Filter(&ref, &node, &copy, type))
			return nullptr;
	}
	PanelItem* item = new PanelItem(ref, st, isDir);
	item->SetEnabled(_Selectable(item) || item->IsDirectory());
	return item;
}

// Takes all rows waiting in the reader, which may be several of its batches, sorts them by
// themselves and adds them below the rows already shown. Rows the filter refuses are left out of
// the count as well.
void
PanelWindow::_TakeRows()
{
	if (!fReader || !fReading)
		return;
	bool done = false;
	status_t status = B_OK;
	std::vector<FolderRow> rows = fReader->Take(&done, &status);
	BList items((int32)rows.size());
	for (FolderRow& row : rows) {
		if (fByName.count(row.name) != 0 || fGone.count(row.st.st_ino) != 0)
			continue; // the node monitor was first
		entry_ref ref(fDirNode.device, fDirNode.node, row.name.c_str());
		PanelItem* item = _MakeItem(ref, row.st, row.isDir);
		if (item == nullptr)
			continue;
		fByName[row.name] = item;
		items.AddItem(item);
	}
	if (!items.IsEmpty()) {
		tSortColumn = fSortColumn;
		tSortAscending = fSortAscending;
		items.SortItems(compare_list_items);
		// A folder read in one go is sorted already; batches are merged once at the end.
		fList->AddList(&items);
		fBatches++;
		if (!fPendingSelect.empty()) {
			auto found = fByName.find(fPendingSelect);
			if (found != fByName.end())
				_SelectPending(found->second);
		}
	}
	if (done)
		_FinishLoading(status);
	else
		_UpdateStatus();
}

// The name is forgotten first, so this happens once per folder and later batches leave the user's
// own selection alone. In a save panel a file's name also goes into the name field.
void
PanelWindow::_SelectPending(PanelItem* item)
{
	fPendingSelect.clear();
	int32 index = fList->IndexOf(item);
	if (index < 0)
		return;
	fList->Select(index);
	fList->ScrollToSelection();
	if (fNameField != nullptr && !item->IsDirectory())
		SetSaveText(item->Name());
}

void
PanelWindow::_FinishLoading(status_t status)
{
	// The reader stays until the next folder: its watch may still be starting.
	fReading = false;
	fLoadStatus = status;
	// Each lot of rows was sorted by itself, so two or more do not make one sorted list. Sorting
	// moves the selected row, hence the scrolling.
	if (fBatches > 1) {
		tSortColumn = fSortColumn;
		tSortAscending = fSortAscending;
		fList->SortItems(compare_list_items);
		fList->ScrollToSelection();
	}
	if (status != B_OK) {
		std::string text = "This folder cannot be read: ";
		text += strerror(status);
		fList->SetEmptyText(text.c_str());
	} else if (fList->IsEmpty())
		fList->SetEmptyText("This folder is empty.");
	// A name that did not turn up is dropped here, so an entry created later under that name is
	// not selected by surprise.
	fPendingSelect.clear();
	fGone.clear();
	_UpdateStatus();
	_UpdateButtons();
}

// An error comes before the reading state, and that before the plain count.
void
PanelWindow::_UpdateStatus()
{
	std::string text;
	int32 count = fList->CountItems();
	char number[32];
	snprintf(number, sizeof(number), "%d", (int)count);
	if (fLoadStatus != B_OK) {
		text = "Cannot read \xe2\x80\x9c" + panel_display_name(leaf_of(fPath).c_str()) +
		       "\xe2\x80\x9d: " + strerror(fLoadStatus);
	} else if (fReading)
		text = std::string("Reading\xe2\x80\xa6 ") + number + (count == 1 ? " entry" : " entries");
	else
		text = std::string(number) + (count == 1 ? " entry" : " entries");
	fStatus->SetText(text.c_str());
}

// Lists the folder and those above it: for /a/b the entries are b, a and /. Each message carries
// the full path, because the label may have been altered for display. Deleting the bar's old item
// deletes its menu too.
void
PanelWindow::_UpdateFolderMenu()
{
	// A new menu each time, for the bar to measure its new title.
	if (fFolderMenu != nullptr)
		delete fBar->RemoveItem(int32(0));
	fFolderMenu = new BMenu(panel_display_name(leaf_of(fPath).c_str()).c_str());
	std::string path = fPath;
	while (true) {
		BMessage* message = new BMessage(kGoTo);
		message->AddString("path", path.c_str());
		BMenuItem* item = new BMenuItem(panel_display_name(leaf_of(path).c_str()).c_str(), message);
		item->SetTarget(this);
		fFolderMenu->AddItem(item);
		if (path == "/")
			break;
		path = parent_of(path);
	}
	fBar->AddItem(fFolderMenu);
}

// Saving needs a name. An open panel for files needs a selected row that can be returned or
// entered. One that accepts folders can answer with the folder shown, so it needs no selection,
// just a folder without a read error.
void
PanelWindow::_UpdateButtons()
{
	bool enabled = true;
	if (fMode == B_SAVE_PANEL)
		enabled = fNameField != nullptr && fNameField->Text()[0] != '\0';
	else {
		uint32 flavors = fFlavors != 0 ? fFlavors : B_FILE_NODE;
		if (!(flavors & B_DIRECTORY_NODE)) {
			enabled = false;
			for (int32 i = 0; fList->CurrentSelection(i) >= 0; i++) {
				PanelItem* item = fList->PanelItemAt(fList->CurrentSelection(i));
				if (item->IsDirectory() || _Selectable(item)) {
					enabled = true;
					break;
				}
			}
		} else
			enabled = fLoadStatus == B_OK;
	}
	// An unchanged state is not set again, as this runs at each keystroke in the name field and
	// after node monitor messages.
	if (fDefault->IsEnabled() != enabled)
		fDefault->SetEnabled(enabled);
}

void
PanelWindow::_SelectionChanged()
{
	if (fMode == B_SAVE_PANEL) {
		int32 index = fList->CurrentSelection();
		PanelItem* item = fList->PanelItemAt(index);
		// The list has to have the focus, so a selection made by the program while the user is in
		// the name field does not replace the typed name here.
		if (item != nullptr && !item->IsDirectory() && fList->IsFocus())
			SetSaveText(item->Name());
	}
	_UpdateButtons();
	fPanel->SelectionChanged();
}

// Finds the place after the last row that is not greater: for c among a, b, d, e it looks at index
// 2 (d), then 1 (b), and ends at 2. This needs a list in the current order, which cannot be
// counted on while batches arrive, so then the item goes to the end.
void
PanelWindow::_InsertSorted(PanelItem* item)
{
	tSortColumn = fSortColumn;
	tSortAscending = fSortAscending;
	int32 low = 0;
	int32 high = fList->CountItems();
	if (fReading)
		low = high; // still arriving: sorted with the rest at the end
	while (low < high) {
		int32 middle = (low + high) / 2;
		if (compare_items(fList->PanelItemAt(middle), item) <= 0)
			low = middle + 1;
		else
			high = middle;
	}
	fList->AddItem(item, low);
	fList->SetEmptyText(nullptr);
}

// The watch is stopped before the item is deleted, because the item holds the node number.
void
PanelWindow::_RemoveNamed(const char* name)
{
	auto found = fByName.find(name);
	if (found == fByName.end())
		return;
	PanelItem* item = found->second;
	fByName.erase(found);
	_StopStatWatch(item->Node());
	fList->RemoveItem(item);
	delete item;
}

// A node without a stat watch is left alone, so callers need not check. Rows that came from the
// reader have none; _EntryCreated sets them.
void
PanelWindow::_StopStatWatch(ino_t node)
{
	if (fStatWatched.erase(node) == 0)
		return;
	node_ref watched(fDirNode.device, node);
	watch_node(&watched, B_STOP_WATCHING, BMessenger(this));
}

// Rows are indexed by name, so the node is searched for among them. Size and date come from a new
// lstat, and the node number is compared because another file may have taken the name since the
// message was sent.
void
PanelWindow::_StatChanged(ino_t node)
{
	PanelItem* item = nullptr;
	for (const auto& [name, candidate] : fByName) {
		if (candidate->Node() == node) {
			item = candidate;
			break;
		}
	}
	if (item == nullptr)
		return;
	struct stat st;
	if (lstat(join(fPath, item->Name()).c_str(), &st) != 0 || st.st_ino != node)
		return; // gone or replaced: the directory watch tells
	if (st.st_size == item->Size() && st.st_mtime == item->Modified())
		return;
	bool selected = item->IsSelected();
	item->SetStat(st);
	// The row leaves the list before its new place is searched: with its new size it could stand
	// out of order and mislead the search. Its selection is then set again, extending so that
	// other selected rows stay selected.
	fList->RemoveItem(item);
	_InsertSorted(item);
	if (selected)
		fList->Select(fList->IndexOf(item), true);
}

// Finds the row by walking through them all, for when the name does not lead to it. It has to
// return right after the erase, which makes the iterator invalid.
void
PanelWindow::_RemoveNode(ino_t node)
{
	for (auto it = fByName.begin(); it != fByName.end(); ++it) {
		if (it->second->Node() == node) {
			PanelItem* item = it->second;
			fByName.erase(it);
			_StopStatWatch(node);
			fList->RemoveItem(item);
			delete item;
			return;
		}
	}
}

// The name may have a row already, from the reader or from an entry that was replaced; that row
// goes and the entry is read anew. If it has vanished again by now, nothing is added.
void
PanelWindow::_EntryCreated(const char* name)
{
	if (fByName.count(name) != 0)
		_RemoveNamed(name);
	std::string path = join(fPath, name);
	struct stat st;
	if (lstat(path.c_str(), &st) != 0)
		return;
	bool isDir = S_ISDIR(st.st_mode);
	if (S_ISLNK(st.st_mode)) {
		struct stat target;
		isDir = stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
	}
	// A file just created may still grow, so it gets a stat watch of its own. fStatWatched
	// remembers the node, so it is not watched twice and can be released later.
	if (S_ISREG(st.st_mode) && fStatWatched.count(st.st_ino) == 0) {
		node_ref created(fDirNode.device, st.st_ino);
		if (watch_node(&created, B_WATCH_STAT, BMessenger(this)) == B_OK) {
			fStatWatched.insert(st.st_ino);
			// Written between the first look and the watch: seen now.
			struct stat again;
			if (lstat(path.c_str(), &again) == 0 && again.st_ino == st.st_ino)
				st = again;
		}
	}
	entry_ref ref(fDirNode.device, fDirNode.node, name);
	PanelItem* item = _MakeItem(ref, st, isDir);
	if (item == nullptr) {
		// The filter refused the entry, and without a row its watch has no use.
		_StopStatWatch(st.st_ino);
		return;
	}
	fByName[name] = item;
	_InsertSorted(item);
}

// Applies one change to the rows. Messages about an earlier folder may still be queued after a
// switch, so each case compares the device, and also the directory or the set of watched nodes,
// before it touches a row.
void
PanelWindow::_NodeMonitor(BMessage* message)
{
	int32 opcode = 0;
	message->FindInt32("opcode", &opcode);
	int64 directory = -1;
	int64 node = -1;
	const char* name = nullptr;
	message->FindInt64("node", &node);
	message->FindString("name", &name);
	// A row still on its way from the reader for an entry gone meanwhile must not be added.
	if (fReading && (opcode == B_ENTRY_REMOVED || opcode == B_ENTRY_MOVED))
		fGone.insert((ino_t)node);
	switch (opcode) {
	case B_STAT_CHANGED:
		if (message->GetInt32("device", -1) == (int32)fDirNode.device &&
		    fStatWatched.count((ino_t)node) != 0)
			_StatChanged((ino_t)node);
		break;
	case B_ENTRY_CREATED:
		if (message->GetInt32("device", -1) != (int32)fDirNode.device)
			break;
		message->FindInt64("directory", &directory);
		if ((ino_t)directory == fDirNode.node && name != nullptr)
			_EntryCreated(name);
		break;
	case B_ENTRY_REMOVED:
		message->FindInt64("directory", &directory);
		if ((ino_t)directory != fDirNode.node ||
		    message->GetInt32("device", -1) != (int32)fDirNode.device)
			break;
		// The node must match as well as the name: a file may have been deleted and another made
		// under its name, and the new one's row has to stay. In that case the row is looked for by
		// node.
		if (name != nullptr && fByName.count(name) != 0 && fByName[name]->Node() == (ino_t)node)
			_RemoveNamed(name);
		else
			_RemoveNode((ino_t)node);
		break;
	case B_ENTRY_MOVED: {
		int64 from = -1;
		int64 to = -1;
		message->FindInt64("from directory", &from);
		message->FindInt64("to directory", &to);
		if (message->GetInt32("device", -1) != (int32)fDirNode.device)
			break;
		// A rename inside the folder passes both tests: the old row goes, then the new name comes
		// in. An entry moved out passes the first, one moved in the second.
		if ((ino_t)from == fDirNode.node)
			_RemoveNode((ino_t)node);
		if ((ino_t)to == fDirNode.node && name != nullptr)
			_EntryCreated(name);
		break;
	}
	default:
		return;
	}
	_UpdateStatus();
	_UpdateButtons();
}

// The same column again turns the order round; another column starts ascending.
void
PanelWindow::SortBy(int32 column)
{
	if (column == fSortColumn)
		fSortAscending = !fSortAscending;
	else {
		fSortColumn = column;
		fSortAscending = true;
	}
	tSortColumn = fSortColumn;
	tSortAscending = fSortAscending;
	if (!fReading)
		fList->SortItems(compare_list_items);
	fList->ScrollToSelection();
	fHeader->Invalidate();
}

void
PanelWindow::GoUp()
{
	if (fPath == "/")
		return;
	// Copied before SetDirectory replaces fPath. From /a/b this opens /a with b selected, and at
	// the root nothing happens.
	std::string child = leaf_of(fPath);
	SetDirectory(parent_of(fPath), child.c_str());
}

// Acts on this one row, where _Default gathers the whole selection. Folders are entered in either
// mode. In a save panel a file's name is filled in and saved under, with the question about
// replacing it still asked.
void
PanelWindow::InvokeRow(int32 index)
{
	PanelItem* item = fList->PanelItemAt(index);
	if (item == nullptr)
		return;
	if (item->IsDirectory()) {
		SetDirectory(join(fPath, item->Name()));
		return;
	}
	if (fMode == B_SAVE_PANEL) {
		SetSaveText(item->Name());
		_Save(item->Name(), false);
		return;
	}
	if (!_Selectable(item))
		return;
	BMessage refs;
	refs.AddRef("refs", &item->Ref());
	_Open(refs);
}

// In an open panel the selected rows that may be returned are sent. If there are none, the first
// selected folder is entered; without one, the folder shown is the answer if folders are wanted.
// So with files wanted, a file and a folder selected together send the file and the folder is
// passed over.
void
PanelWindow::_Default()
{
	if (fMode == B_SAVE_PANEL) {
		// A folder chosen in the list is entered rather than saved into.
		PanelItem* item = fList->PanelItemAt(fList->CurrentSelection());
		if (item != nullptr && item->IsDirectory() && fList->IsFocus()) {
			SetDirectory(join(fPath, item->Name()));
			return;
		}
		if (fNameField->Text()[0] != '\0')
			_Save(fNameField->Text(), false);
		return;
	}
	uint32 flavors = fFlavors != 0 ? fFlavors : B_FILE_NODE;
	BMessage refs;
	PanelItem* firstFolder = nullptr;
	for (int32 i = 0; fList->CurrentSelection(i) >= 0; i++) {
		PanelItem* item = fList->PanelItemAt(fList->CurrentSelection(i));
		if (item->IsDirectory() && firstFolder == nullptr)
			firstFolder = item;
		if (_Selectable(item))
			refs.AddRef("refs", &item->Ref());
	}
	if (refs.IsEmpty()) {
		if (firstFolder != nullptr) {
			SetDirectory(join(fPath, firstFolder->Name()));
			return;
		}
		if (!(flavors & B_DIRECTORY_NODE) || fLoadStatus != B_OK)
			return;
		entry_ref folder;
		if (GetDirectory(&folder) != B_OK)
			return;
		refs.AddRef("refs", &folder);
	}
	_Open(refs);
}

// The reply is a copy of the panel's message, so the fields the application put there travel with
// the refs and the original can be used again.
void
PanelWindow::_Open(const BMessage& refs)
{
	BMessage reply(fMessage != nullptr ? *fMessage : BMessage(B_REFS_RECEIVED));
	entry_ref ref;
	for (int32 i = 0; refs.FindRef("refs", i, &ref) == B_OK; i++)
		reply.AddRef("refs", &ref);
	fPanel->SendMessage(&fTarget, &reply);
	_Done();
}

// Sends the folder and the name to the target and writes no file itself. When the file exists this
// runs twice: at first it asks and returns, then the answer Replace calls it again with
// `confirmed` set, which skips the check.
void
PanelWindow::_Save(const char* name, bool confirmed)
{
	if (strchr(name, '/') != nullptr || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
		fStatus->SetText("A name cannot be \xe2\x80\x9c.\xe2\x80\x9d or "
		                 "\xe2\x80\x9c..\xe2\x80\x9d nor hold \xe2\x80\x9c/\xe2\x80\x9d.");
		return;
	}
	std::string path = join(fPath, name);
	struct stat st;
	if (!confirmed && stat(path.c_str(), &st) == 0) {
		// The name of an existing folder opens that folder, with the field cleared for a new name.
		if (S_ISDIR(st.st_mode)) {
			SetSaveText("");
			SetDirectory(path);
			return;
		}
		std::string text = "\xe2\x80\x9c" + panel_display_name(name) +
		                   "\xe2\x80\x9d already exists. Do you want to replace it?";
		BAlert* alert = new BAlert("replace", text.c_str(), "Cancel", "Replace", nullptr,
		    B_WIDTH_AS_USUAL, B_WARNING_ALERT);
		alert->SetShortcut(0, B_ESCAPE);
		BMessage* answer = new BMessage(kReplaceAnswer);
		// Go returns at once when given an invoker, so the window goes on working. The name
		// travels in the answer because the field may have changed by then.
		answer->AddString("name", name);
		alert->Go(new BInvoker(answer, this));
		return;
	}
	entry_ref folder;
	if (GetDirectory(&folder) != B_OK) {
		fStatus->SetText("The folder is gone.");
		return;
	}
	BMessage reply(fMessage != nullptr ? *fMessage : BMessage(B_SAVE_REQUESTED));
	reply.AddRef("directory", &folder);
	reply.AddString("name", name);
	fPanel->SendMessage(&fTarget, &reply);
	_Done();
}

// Calls to Hide are counted by BWindow, so a window already hidden is not hidden again: it would
// need one more Show to come back.
void
PanelWindow::_Done()
{
	if (fPanel->HidesWhenDone() && !IsHidden()) {
		Hide();
		fPanel->WasHidden();
	}
}

// The target gets B_CANCEL even if the window is hidden already, while WasHidden is called after a
// real hide. "old_what" is the code the answer would have had: that of the panel's message, or the
// default for the mode.
void
PanelWindow::_Cancel()
{
	BMessage cancel(B_CANCEL);
	cancel.AddInt32("old_what", fMessage != nullptr     ? (int32)fMessage->what
	                            : fMode == B_SAVE_PANEL ? (int32)B_SAVE_REQUESTED
	                                                    : (int32)B_REFS_RECEIVED);
	cancel.AddPointer("source", fPanel);
	fPanel->SendMessage(&fTarget, &cancel);
	if (!IsHidden()) {
		Hide();
		fPanel->WasHidden();
	}
}

void
PanelWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
	case kRowsArrived: {
		int32 generation = -1;
		message->FindInt32("generation", &generation);
		// The notice comes from a reader that has since been replaced; its rows are gone.
		if ((uint32)generation != fGeneration)
			break;
		if (message->GetBool("watching", false))
			fWatchReady = true;
		else
			_TakeRows();
		break;
	}
	case B_NODE_MONITOR:
		_NodeMonitor(message);
		break;
	case kGoTo: {
		const char* path = nullptr;
		if (message->FindString("path", &path) == B_OK) {
			std::string child;
			size_t length = strlen(path);
			// The chosen path must end at a slash within fPath, or /a would count as a parent of
			// /ab. The root is itself that slash, hence the test for length 1.
			if (fPath.size() > length && fPath.compare(0, length, path) == 0 &&
			    (length == 1 || fPath[length] == '/')) {
				// Going up: the folder we came from is selected.
				size_t start = strcmp(path, "/") == 0 ? 1 : strlen(path) + 1;
				// From /a/b/c to /a, start is 3 and the next slash is at 4, which gives "b". From
				// /a/b there is no further slash; the count is then huge and substr stops at the
				// end.
				child = fPath.substr(start, fPath.find('/', start) - start);
			}
			SetDirectory(path, child.empty() ? nullptr : child.c_str());
		}
		break;
	}
	case kGoUp:
		GoUp();
		break;
	case kOpenSelection:
	case kDefaultButton:
		_Default();
		break;
	case kInvoked: {
		int32 index = -1;
		// Without an index in the message, the first selected row is meant.
		if (message->FindInt32("index", &index) != B_OK)
			index = fList->CurrentSelection();
		InvokeRow(index);
		break;
	}
	case kSelected:
		_SelectionChanged();
		break;
	case kCancelButton:
		_Cancel();
		break;
	case kNameChanged:
		_UpdateButtons();
		break;
	case kReplaceAnswer: {
		int32 which = -1;
		const char* name = nullptr;
		message->FindInt32("which", &which);
		// Buttons count from 0, so 1 is Replace. With any other answer the panel stays as it was.
		if (which == 1 && message->FindString("name", &name) == B_OK)
			_Save(name, true);
		break;
	}
	default:
		BWindow::MessageReceived(message);
	}
}

} // namespace BPrivate
