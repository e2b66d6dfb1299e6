/*
 * Shows a folder as a grid of thumbnails and keeps the grid in step with it. SetDirectory and the
 * entry changes start feeders, which read and decode on their own threads and post the results;
 * MessageReceived passes these to the Receive methods, which alone put new items in the grid. Each
 * posted job carries fMomentum, and a result with an outdated number is discarded. Pointers inside
 * messages are recorded in fInFlight until they are taken out, and fByNode finds a shown item by
 * its node. The pane also keeps the folder's background image, saves snapshots and writes an HTML
 * index.
 */
#include "thumbnails/ThumbnailPaneView.h"

#include "corvale_lib/Pooler.h"
#include "layout/SplitPane.h"
#include "thumbnails/ThumbnailView.h"

#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/Alert.h>
#include <interface/Bitmap.h>
#include <interface/Button.h>
#include <interface/InterfaceDefs.h>
#include <interface/Menu.h>
#include <interface/MenuItem.h>
#include <interface/ScrollBar.h>
#include <interface/ScrollView.h>
#include <interface/StatusBar.h>
#include <interface/Window.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/File.h>
#include <storage/Node.h>
#include <storage/NodeMonitor.h>
#include <storage/fs_index.h>
#include <tracker/FilePanel.h>
#include <support/DataIO.h>
#include <translation/BitmapStream.h>
#include <translation/TranslationUtils.h>
#include <translation/TranslatorRoster.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

// The attribute sits on the folder itself and holds a flattened BMessage; the image's path is one
// string field inside that message.
const char* const kBgndImgInfoAttr = "be:bgndimginfo";
const char* const kBgndImgInfoPathField = "be:bgndimginfopath";

namespace {

constexpr float kItemMargin = 10;

// A button that turns a drop on it into 'kTHH' and, without a target, aims at its parent view.
class KmyButton : public BButton
{
public:
	KmyButton(BRect frame, const char* name, const char* label, BMessage* message) :
	    BButton(frame, name, label, message, B_FOLLOW_LEFT | B_FOLLOW_TOP,
	        B_WILL_DRAW | B_NAVIGABLE)
	{
	}
	// The base call comes first because it makes the window the target when none was given. The
	// test then swaps that default for the parent view, while any other target set beforehand is
	// kept.
	void AttachedToWindow() override
	{
		BButton::AttachedToWindow();
		if (Target() == nullptr || Target() == Window())
			SetTarget(Parent() != nullptr ? Parent() : nullptr);
	}
	// Only the message's code changes; the dropped refs stay in it for the
	// kThumbnailCmdUseBackground case to read. This holds for each button of this class, so a drop
	// on Snapshot also chooses a background.
	void MessageReceived(BMessage* message) override
	{
		if (message->what == B_SIMPLE_DATA && message->WasDropped())
			message->what = kThumbnailCmdUseBackground;
		BButton::MessageReceived(message);
	}
};

// Decodes one image file on a feeder thread, only when it is a regular file, and posts the
// bitmap to its owner.
class KBackgroundLoader : public KFeeder
{
public:
	KBackgroundLoader(BHandler* owner, const BMessage& templateMessage, const char* path,
	    std::shared_ptr<KThumbnailInFlight> inFlight) :
	    KFeeder(owner, B_NORMAL_PRIORITY),
	    fTemplate(templateMessage),
	    fPath(path),
	    fInFlight(std::move(inFlight))
	{
	}
	int32 Main() override
	{
		BBitmap* bitmap = nullptr;
		struct stat st;
		// lstat does not follow links, so a symbolic link, a folder or a device is not decoded and
		// bitmap stays null.
		if (lstat(fPath.String(), &st) == 0 && S_ISREG(st.st_mode))
			bitmap = BTranslationUtils::GetBitmapFile(fPath.String());
		// Checked after the decode, the slow step, during which the feeder may have been stopped.
		// The bitmap has not been handed over yet, so it is deleted here.
		if (State() != kFeederRunning) {
			delete bitmap;
			return 0;
		}
		auto* message = new BMessage(fTemplate);
		// A null bitmap is posted too: ReceiveBackground needs the message to count the work down
		// and to learn that the decode failed.
		message->AddPointer("bitmap", bitmap);
		// Recorded before posting, because the owner's thread may handle the message, and look the
		// pointer up, before the post call returns.
		fInFlight->Add(bitmap);
		// When the post fails, the pane may already have reclaimed the bitmap through DeleteAll.
		// Whoever gets true from Take is the one to delete it, so it is freed once.
		if (PostToOwnerDetached(message) != B_OK && fInFlight->Take(bitmap))
			delete bitmap;
		return 0;
	}

private:
	BMessage fTemplate;
	BString fPath;
	std::shared_ptr<KThumbnailInFlight> fInFlight;
};

// A null path and a missing file both give false. The link itself is examined, so a link to an
// image does not count as a regular file.
bool
is_regular_file(const char* path)
{
	struct stat st;
	return path != nullptr && lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Writes data to a new temporary file in directory and renames it over name, so that a link
// planted at name is replaced, never followed, and a failure leaves the old file whole.
status_t
write_file_replacing(BDirectory* directory, const char* name, const void* data, size_t size)
{
	BString tempName;
	BFile file;
	status_t status = B_ERROR;
	for (int attempt = 0; attempt < 100; attempt++) {
		tempName.SetToFormat(".%s.%d.tmp", name, attempt);
		// The pattern adds seven bytes to the name while attempt has one digit. With a
		// B_FILE_NAME_LENGTH of 256, a 249-byte name gives 256, too long once the closing zero is
		// counted, so a short name built from the thread id is used instead.
		if (tempName.Length() >= B_FILE_NAME_LENGTH)
			tempName.SetToFormat(".thumbpane.%d.%d.tmp", int(find_thread(nullptr)), attempt);
		// B_FAIL_IF_EXISTS makes the creation exclusive: a file or link already at the temporary
		// name is not opened, and the next number is tried. Any other result, good or bad, ends
		// the loop; after 100 taken names B_FILE_EXISTS is returned.
		status = file.SetTo(directory, tempName.String(),
		    B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
		if (status != B_FILE_EXISTS)
			break;
	}
	if (status != B_OK)
		return status;
	// With size 0 the data pointer may be null, so nothing is written; 0 then equals size and the
	// empty file goes on to the rename.
	ssize_t written = size > 0 ? file.Write(data, size) : 0;
	file.Unset();
	BEntry temp(directory, tempName.String());
	// A short write, such as on a full disk, counts as failure even without an error code. The
	// target has not been touched at this point, so removing the temporary file restores the
	// folder.
	if (written != ssize_t(size)) {
		temp.Remove();
		return written < 0 ? status_t(written) : B_IO_ERROR;
	}
	status = temp.Rename(name, true);
	if (status != B_OK)
		temp.Remove();
	return status;
}

} // namespace

// Builds the proposed file name so that name and suffix fit in B_FILE_NAME_LENGTH with the closing
// zero. With 256 the limit is 256 - 1 - 14 = 241 bytes for the folder's name. A null name gives
// just the suffix.
BString
thumbnail_snapshot_name(const char* folderName)
{
	static const char kSuffix[] = "_thumbnail.jpg";
	std::string name = folderName != nullptr ? folderName : "";
	size_t limit = B_FILE_NAME_LENGTH - 1 - (sizeof(kSuffix) - 1);
	if (name.size() > limit) {
		// name[cut] is the first byte dropped; if it is a continuation byte, the cut would split a
		// character. For a three-byte character at bytes 240 to 242, name[241] is a continuation
		// byte, cut steps back to 240, finds the lead byte there and 240 bytes are kept.
		size_t cut = limit;
		// Back off to the start of a UTF-8 character (at most three bytes: further back the
		// name is no UTF-8, and is cut where it must).
		while (cut > limit - 3 && (uint8(name[cut]) & 0xC0) == 0x80)
			cut--;
		if ((uint8(name[cut]) & 0xC0) == 0x80)
			cut = limit;
		name.resize(cut);
	}
	BString result(name.c_str());
	result << kSuffix;
	return result;
}

// Makes text fit for element content and for attribute values in either kind of quotes. Each
// source character is looked at once, so the ampersands it adds are not escaped again. Null gives
// an empty string.
std::string
html_escape(const char* text)
{
	std::string out;
	for (const char* p = text; p != nullptr && *p != '\0'; p++) {
		switch (*p) {
			case '&': out += "&amp;"; break;
			case '<': out += "&lt;"; break;
			case '>': out += "&gt;"; break;
			case '"': out += "&quot;"; break;
			case '\'': out += "&#39;"; break;
			default: out += *p;
		}
	}
	return out;
}

// Percent-encodes byte by byte whatever is not a letter, digit or one of - . _ ~, so a multi-byte
// character becomes several groups: "a é" in UTF-8 gives "a%20%C3%A9". A slash is encoded too, so
// the argument must be a single name, not a path.
std::string
url_escape(const char* text)
{
	static const char kHex[] = "0123456789ABCDEF";
	std::string out;
	for (const char* p = text; p != nullptr && *p != '\0'; p++) {
		// The unsigned type matters: where char is signed, a byte from 0x80 up would be negative
		// and the shift below would index outside kHex.
		uint8 c = uint8(*p);
		if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
		    || c == '.' || c == '_' || c == '~')
			out += char(c);
		else {
			out += '%';
			out += kHex[c >> 4];
			out += kHex[c & 15];
		}
	}
	return out;
}

// #pragma mark - construction

KThumbnailPaneView::KThumbnailPaneView(
    BRect frame, const char* name, uint32 resizingMode, uint32 flags) :
    wSimplePacker(frame, name, false, resizingMode, flags, B_NO_BORDER),
    KEntryListPane(name),
    fPreviewInfo(96, true, kPreviewWriteAtOnce),
    fInFlight(std::make_shared<KThumbnailInFlight>())
{
	AddFilter(new KNodeMonitorFilter());

	fView = new KThumbnailView(
	    frame, name, B_MULTIPLE_SELECTION_LIST, B_FOLLOW_ALL, flags | B_WILL_DRAW);
	fView->SetInvocationMessage(new BMessage(kThumbnailOpen));
	fView->SetSelectionMessage(new BMessage(kThumbnailSelect));
	fScrollView = new BScrollView("xxx", fView, resizingMode, B_WILL_DRAW, true, true, B_NO_BORDER);

	BMenu* menu = MakeOptionMenu();
	fInfoView = new KPaneInfoView(BRect(0, 0, 50, 25), "essai", menu);
	delete menu;

	auto* header = new wSimplePacker(
	    BRect(0, 0, 300, 20), "header", false, B_FOLLOW_ALL, 0, B_NO_BORDER);
	fStatusBar = new BStatusBar(BRect(0, 0, 150, 15), "Thumbnails", "Progress:", "");
	header->PackChild(fStatusBar, PACK_LEFT, PACK_TOP, 0, false, BPoint(0, 0));
	header->PackChild(new KmyButton(BRect(0, 0, 70, 10), "bgnBtn", "Background",
	                      new BMessage(kThumbnailCmdSelectBackground)),
	    PACK_LEFT, PACK_TOP, PACK_FILL_V, false, BPoint(0, 0));
	header->PackChild(new KmyButton(BRect(0, 0, 70, 10), "snapBtn", "Snapshot",
	                      new BMessage(kThumbnailCmdSnapshot)),
	    PACK_LEFT, PACK_TOP, PACK_FILL_V, false, BPoint(0, 0));

	PackChild(header, PACK_TOP, PACK_LEFT, PACK_FILL_H, false, BPoint(0, 0));
	PackChild(new KSeparator(4, B_HORIZONTAL, "separator"), PACK_TOP, PACK_LEFT, PACK_FILL_H,
	    false, BPoint(0, 0));
	PackChild(fScrollView, PACK_TOP, PACK_LEFT, PACK_FILL_H | PACK_FILL_V, true, BPoint(0, 0));
}

KThumbnailPaneView::~KThumbnailPaneView()
{
	// The feeders are stopped before the in-flight set is emptied; one still running could add
	// another item afterwards, and no receiver would be left to delete it.
	StopWork();
	// The items are the pane's, also those still queued; the grid, a child view, still exists.
	fInFlight->DeleteAll();
	fView->MakeEmpty(true);
	fByNode.clear();
	// The shortcuts never outlive the pane.
	if (fShortcutWindow != nullptr) {
		if (fAddedNext)
			fShortcutWindow->RemoveShortcut('N', 0);
		if (fAddedPrevious)
			fShortcutWindow->RemoveShortcut('P', 0);
	}
}

// Ends the watch and this pane's feeders and forgets what they still owed. Messages already queued
// are not removed, so Reset and SetDirectory also raise fMomentum; otherwise an old batch would be
// accepted into the next folder's grid.
void
KThumbnailPaneView::StopWork()
{
	if (Looper() != nullptr)
		stop_watching(this, Looper());
	fWatching = false;
	if (main_pooler != nullptr)
		main_pooler->StopAll(this);
	fPendingWork = 0;
	fPendingNodes.clear();
}

void
KThumbnailPaneView::AttachedToWindow(bool first)
{
	// The scroll bar is moved and narrowed relative to its present frame, so doing this at a later
	// attachment would shift it a second time.
	if (first) {
		fView->SetLowColor(LowColor());
		BScrollBar* bar = fScrollView->ScrollBar(B_HORIZONTAL);
		if (bar != nullptr) {
			// Frames include both edges: a Bounds width of 50 covers 51 pixels, so the bar starts
			// 51 further right and loses 51 of its width, leaving exactly the info view's room.
			float width = fInfoView->Bounds().Width() + 1;
			BPoint corner = bar->Frame().LeftTop();
			bar->MoveBy(width, 0);
			bar->ResizeBy(-width, 0);
			fInfoView->MoveTo(corner);
			fInfoView->ResizeTo(fInfoView->Bounds().Width(), bar->Bounds().Height());
			if (Parent() != nullptr)
				fInfoView->SetViewColor(Parent()->ViewColor());
			fScrollView->AddChild(fInfoView);
		}
	}
	BWindow* window = Window();
	if (window != nullptr && window != fShortcutWindow) {
		// A shortcut already in the window (another pane's, the window's own) is left alone;
		// a menu item with the same key (the File menu's "New folder") keeps it, menus come
		// first.
		fShortcutWindow = window;
		// What was added is remembered for each key, so that detaching removes just those and
		// leaves a shortcut that another pane or the window had put there.
		fAddedNext = !window->HasShortcut('N', 0);
		if (fAddedNext)
			window->AddShortcut('N', 0, new BMessage(kThumbnailCmdNext), this);
		fAddedPrevious = !window->HasShortcut('P', 0);
		if (fAddedPrevious)
			window->AddShortcut('P', 0, new BMessage(kThumbnailCmdPrevious), this);
	}
}

void
KThumbnailPaneView::DetachedFromWindow()
{
	if (fShortcutWindow != nullptr) {
		if (fAddedNext)
			fShortcutWindow->RemoveShortcut('N', 0);
		if (fAddedPrevious)
			fShortcutWindow->RemoveShortcut('P', 0);
	}
	// Cleared so that the destructor does not use a window the pane has left, and so that a later
	// attachment, even to the same window, adds the shortcuts again.
	fShortcutWindow = nullptr;
	fAddedNext = fAddedPrevious = false;
	if (Looper() != nullptr)
		stop_watching(this, Looper());
	fWatching = false;
	wSimplePacker::DetachedFromWindow();
}

void
KThumbnailPaneView::AllAttached()
{
	wSimplePacker::AllAttached();
	if (fPaneTarget != nullptr)
		fView->SetTarget(fPaneTarget);
}

// #pragma mark - pane interface

BMenu*
KThumbnailPaneView::MakeOptionMenu()
{
	auto* menu = new BMenu("Thumbnail options");
	// Returns the message now held by the item, not a copy, so fields added to it after the call
	// are part of what the item sends.
	auto add = [&](const char* label, uint32 what, char shortcut = 0) {
		auto* message = new BMessage(what);
		auto* item = new BMenuItem(label, message, shortcut);
		item->SetTarget(this);
		menu->AddItem(item);
		return message;
	};
	add("Next item", kThumbnailCmdNext, 'N');
	add("Previous item", kThumbnailCmdPrevious, 'P');
	menu->AddSeparatorItem();
	add("Make a snapshot…", kThumbnailCmdSnapshot);
	add("Make a .thumbnails directory…", kThumbnailCmdIndex);
	menu->AddSeparatorItem();
	add("Use selection for background", kThumbnailCmdSelectionBackground);
	add("Select a background…", kThumbnailCmdSelectBackground);
	add("Clear background", kThumbnailCmdClearBackground);
	menu->AddSeparatorItem();
	// The three preview entries send the same command and differ in their fields. The standard one
	// stores new thumbnails as they are made; the two forced ones ignore stored thumbnails and do
	// not write at once, which leaves storing to "Update attributs".
	BMessage* m = add("Standard preview", kThumbnailCmdSetPreview);
	m->AddBool("dither", true);
	m->AddInt32("options", kPreviewWriteAtOnce);
	m = add("Force non-dithering preview", kThumbnailCmdSetPreview);
	m->AddBool("dither", false);
	m->AddInt32("options", kPreviewIgnoreStored);
	m = add("Force dithering preview", kThumbnailCmdSetPreview);
	m->AddBool("dither", true);
	m->AddInt32("options", kPreviewIgnoreStored);
	add("Update attributs", kThumbnailCmdUpdateAttrs);
	menu->AddSeparatorItem();
	add("Create keywords index", kThumbnailCmdKeywordsIndex);
	return menu;
}

// fByNode holds plain pointers to the grid's items, so the two are emptied together; a leftover
// entry would make ItemForNode return an item the grid no longer has.
void
KThumbnailPaneView::EmptyGrid()
{
	fView->MakeEmpty(true);
	fByNode.clear();
	fView->ScrollTo(0, 0);
}

void
KThumbnailPaneView::Reset()
{
	StopWork();
	// Raised after the feeders are stopped, so whatever they had already queued carries an older
	// number and is dropped on arrival.
	fMomentum++;
	fStatusBar->Reset("thumbnails");
	fStatusBar->SetMaxValue(0);
	EmptyGrid();
	fView->SetViewBitmap(nullptr);
	fBackgroundPath.Unset();
	fInfoView->SetContents(0);
}

void
KThumbnailPaneView::SetDirectory(entry_ref* folder, bool force)
{
	if (folder == nullptr)
		return;
	// The folder already shown keeps being watched.
	if (fHasDir && *folder == fDirRef && !force)
		return;
	// Must run before fDirNode is overwritten below, since that is the node whose watch has to
	// end.
	if (fWatching && Looper() != nullptr)
		watch_node(&fDirNode, B_STOP_WATCHING, this, Looper());
	fWatching = false;

	fDirRef = *folder;
	fHasDir = true;
	BEntry dirEntry(&fDirRef);
	// Reset first, so that a failed lookup leaves an empty node rather than the previous folder's.
	fDirNode = node_ref();
	dirEntry.GetNodeRef(&fDirNode);
	StopWork();

	BDirectory directory(&fDirRef);
	// This count only scales the progress bar; ReceiveBatch raises it when more items arrive. It
	// is 0 when the ref cannot be opened as a directory.
	fExpectedCount = directory.InitCheck() == B_OK ? directory.CountEntries() : 0;
	if (fExpectedCount < 0)
		fExpectedCount = 0;
	fReceivedCount = 0;

	fStatusBar->Reset("thumbnails", "");
	fStatusBar->SetMaxValue(fExpectedCount);
	fStatusBar->SetBarColor(tint_color(ui_color(B_KEYBOARD_NAVIGATION_COLOR), B_LIGHTEN_2_TINT));

	EmptyGrid();
	fInfoView->SetContents(0);
	// The new number has to be set before the background load and the batch template below,
	// because both copy it into their messages.
	fMomentum++;

	// Background: the record's path, else a file of the same leaf name in the folder itself.
	fBackgroundPath.Unset();
	fView->SetViewBitmap(nullptr);
	BNode node(&fDirRef);
	// recordPath points into this message, so record has to live as long as the path is read.
	BMessage record;
	const char* recordPath = nullptr;
	if (node.InitCheck() == B_OK && GetBgndImgInfo(&node, &record, &recordPath) == B_OK) {
		BPath path(recordPath);
		BEntry there(recordPath);
		if (!there.Exists()) {
			BPath folderPath(&fDirRef);
			if (folderPath.InitCheck() == B_OK && path.Leaf() != nullptr)
				path.SetTo(folderPath.Path(), path.Leaf());
		}
		fBackgroundPath = path;
		// The false says that the path came from the folder's own record and is not to be written
		// back, even when the image was found beside the other entries instead.
		if (path.InitCheck() == B_OK)
			LoadBackgroundAsync(path, false);
	}

	fDirEntry.SetTo(&fDirRef);
	BMessage batch(kThumbnailBatch);
	batch.AddInt32("momentum", fMomentum);
	if (main_pooler != nullptr) {
		// fPendingWork counts one per feeder started. ReceiveEnd, ReceiveChangedItems and
		// ReceiveBackground count it down, and StopWork sets it to 0.
		fPendingWork++;
		auto* feeder = new KThumbnailFeeder(this, &batch, &fDirEntry, fPreviewInfo, 5);
		feeder->SetInFlight(fInFlight);
		main_pooler->AddFeeder(feeder);
	}
}

// Either output may be null. The refs are added to what the message already holds, in the order of
// the grid's selection list.
status_t
KThumbnailPaneView::GetSelection(entry_ref* folder, BMessage* selection)
{
	if (folder != nullptr)
		*folder = fDirRef;
	if (selection != nullptr) {
		for (int32 i = 0; i < fView->CountSelected(); i++) {
			auto* item = dynamic_cast<KThumbnailEntryItem*>(fView->CurrentSelection(i));
			if (item != nullptr)
				selection->AddRef("refs", item->Ref());
		}
	}
	return B_OK;
}

void
KThumbnailPaneView::Select(entry_ref* ref, bool extend)
{
	if (!extend)
		fView->MakeSelectionEmpty();
	KThumbnailEntryItem* item = nullptr;
	if (ref != nullptr && IndexOf(ref, &item) >= 0)
		fView->AddItemToSelection(item);
}

void
KThumbnailPaneView::SetPaneSelectionMessage(BMessage* message)
{
	fView->SetSelectionMessage(message);
}

void
KThumbnailPaneView::SetPaneInvocationMessage(BMessage* message)
{
	fView->SetInvocationMessage(message);
}

void
KThumbnailPaneView::SetPaneTarget(BHandler* target)
{
	fPaneTarget = target;
	// A handler without a looper cannot be aimed at yet; the pointer is kept and AllAttached sets
	// the target once the pane is in a window.
	if (target != nullptr && target->Looper() != nullptr)
		fView->SetTarget(target);
}

// Compares refs, that is folder and name, by walking the grid. A miss returns -1 and sets *_item
// to null; a null ref is a miss. ItemForNode is the quicker lookup when the node is known.
int32
KThumbnailPaneView::IndexOf(const entry_ref* ref, KThumbnailEntryItem** _item) const
{
	for (int32 i = 0; ref != nullptr && i < fView->CountItems(); i++) {
		auto* item = dynamic_cast<KThumbnailEntryItem*>(fView->ItemAt(i));
		if (item != nullptr && *item->Ref() == *ref) {
			if (_item != nullptr)
				*_item = item;
			return i;
		}
	}
	if (_item != nullptr)
		*_item = nullptr;
	return -1;
}

// #pragma mark - items

void
KThumbnailPaneView::AddItemIndexed(KThumbnailEntryItem* item, int32 index)
{
	// An index can be out of date, as items may have been removed while a feeder was making this
	// one. Anything outside 0 to the item count becomes -1, the value passed by callers that ask
	// for no particular place.
	if (index < 0 || index > fView->CountItems())
		index = -1;
	fView->AddItem(item, index);
	fByNode[item->Node()] = item;
}

// Call this before deleting the item, whose node it reads. The map entry is erased only if it
// still points at this very item, so another item registered under the same node keeps its entry.
void
KThumbnailPaneView::ForgetItem(KThumbnailEntryItem* item)
{
	auto found = fByNode.find(item->Node());
	if (found != fByNode.end() && found->second == item)
		fByNode.erase(found);
}

KThumbnailEntryItem*
KThumbnailPaneView::ItemForNode(int64 node) const
{
	auto found = fByNode.find(node);
	return found != fByNode.end() ? found->second : nullptr;
}

// Take compares the pointer's value without following it, so an item already reclaimed is skipped
// untouched. Those returned belong to the caller, which must put each one in the grid or delete
// it.
std::vector<KThumbnailEntryItem*>
KThumbnailPaneView::TakeItems(BMessage* message)
{
	std::vector<KThumbnailEntryItem*> items;
	void* pointer;
	for (int32 i = 0; message->FindPointer("items", i, &pointer) == B_OK; i++) {
		auto* item = static_cast<KThumbnailEntryItem*>(pointer);
		if (fInFlight->Take(item))
			items.push_back(item);
	}
	return items;
}

void
KThumbnailPaneView::ReceiveBatch(BMessage* message)
{
	int32 momentum = -1;
	message->FindInt32("momentum", &momentum);
	std::vector<KThumbnailEntryItem*> items = TakeItems(message);
	// The batch belongs to an earlier reading. Its items have left the in-flight set, so nothing
	// else would free them.
	if (momentum != fMomentum) {
		for (KThumbnailEntryItem* item : items)
			delete item;
		return;
	}
	int32 added = 0;
	for (KThumbnailEntryItem* item : items) {
		// An entry a change already added (created or moved in during the reading) is not
		// shown twice.
		if (ItemForNode(item->Node()) != nullptr) {
			delete item;
			continue;
		}
		AddItemIndexed(item, -1);
		added++;
	}
	// The bars once per batch.
	fReceivedCount += added;
	// The folder may have grown since it was counted: with 3 expected and 5 received, the expected
	// count becomes 5 and the text reads "5 / 5".
	if (fReceivedCount > fExpectedCount) {
		fExpectedCount = fReceivedCount;
		fStatusBar->SetMaxValue(fExpectedCount);
	}
	BString text;
	text.SetToFormat("%d / %d", int(fReceivedCount), int(fExpectedCount));
	// BStatusBar::Update takes an increment, so it gets the number added by this batch and not the
	// running total.
	fStatusBar->Update(added, nullptr, text.String());
	fInfoView->SetContents(fReceivedCount);
	fView->InvalidateIfNeeded();
}

void
KThumbnailPaneView::ReceiveEnd(BMessage* message)
{
	// An end of an earlier reading (queued before that reading was abandoned) is ignored.
	int32 momentum = -1;
	if (message->FindInt32("momentum", &momentum) != B_OK || momentum != fMomentum)
		return;
	if (fPendingWork > 0)
		fPendingWork--;
	// The watch is placed at the end of a reading, and fWatching is set only if that succeeds, so
	// SetDirectory cancels a watch only where one was placed.
	if (Looper() != nullptr
	    && watch_node(&fDirNode, B_WATCH_DIRECTORY, this, Looper()) == B_OK)
		fWatching = true;
	// The bar goes from the highlight colour set in SetDirectory to a tint of the background,
	// which shows that the reading is over.
	rgb_color base = Parent() != nullptr ? Parent()->ViewColor() : ViewColor();
	fStatusBar->SetBarColor(tint_color(base, B_DARKEN_1_TINT));
	fStatusBar->Invalidate();
}

void
KThumbnailPaneView::MakeItemsFor(std::vector<entry_ref> refs, int32 index, int32 replaceNode)
{
	if (refs.empty() || main_pooler == nullptr)
		return;
	BMessage message(kThumbnailChangedItems);
	message.AddInt32("momentum", fMomentum);
	message.AddInt32("index", index);
	if (replaceNode >= 0)
		message.AddInt64("replace", replaceNode);
	// The nodes are noted before the feeder starts. When the node monitor then reports an entry
	// that a drop has just moved in, EntryMoved finds it pending and does not have it made twice.
	// This also has to precede the std::move of refs below.
	for (const entry_ref& ref : refs) {
		BEntry entry(&ref);
		node_ref node;
		if (entry.GetNodeRef(&node) == B_OK)
			fPendingNodes.insert(node.node);
	}
	fPendingWork++;
	auto* feeder = new KThumbnailRefsFeeder(this, message, std::move(refs), fPreviewInfo);
	feeder->SetInFlight(fInFlight);
	main_pooler->AddFeeder(feeder);
}

void
KThumbnailPaneView::ReceiveChangedItems(BMessage* message)
{
	int32 momentum = -1;
	message->FindInt32("momentum", &momentum);
	std::vector<KThumbnailEntryItem*> items = TakeItems(message);
	// A message from before the last StopWork returns here, ahead of the countdown: that call
	// already cleared the pending count and nodes, and what they hold now belongs to newer work.
	if (momentum != fMomentum) {
		for (KThumbnailEntryItem* item : items)
			delete item;
		return;
	}
	if (fPendingWork > 0)
		fPendingWork--;
	int32 index = -1;
	message->FindInt32("index", &index);
	int64 replace = -1;
	bool replacing = message->FindInt64("replace", &replace) == B_OK;
	for (KThumbnailEntryItem* item : items) {
		fPendingNodes.erase(item->Node());
		if (replacing) {
			// A rename: the new item takes the old one's place, if it is still there.
			KThumbnailEntryItem* old = ItemForNode(replace);
			// The old item vanished while its replacement was being made, so there is no place to
			// take over.
			if (old == nullptr) {
				delete item;
				continue;
			}
			// Place and selection are read while the old item is still in the grid. It then leaves
			// the map, then the grid, and is deleted last, so neither holds a dangling pointer.
			int32 at = fView->KThumbnail::IndexOf(old);
			bool selected = old->IsSelected();
			ForgetItem(old);
			fView->RemoveItem(old);
			delete old;
			AddItemIndexed(item, at);
			if (selected)
				fView->AddItemToSelection(item);
			fView->InvalidateItem(at);
			continue;
		}
		// The entry may have disappeared before the feeder reached it, or its node may have come
		// into the grid by another route meanwhile.
		if (item->InitCheck() != B_OK || ItemForNode(item->Node()) != nullptr) {
			delete item;
			continue;
		}
		AddItemIndexed(item, index);
		// Keeps dropped entries in order: three items dropped at index 4 land at 4, 5 and 6. With
		// -1 the index stays as it is, and a rejected item does not use up a place.
		if (index >= 0)
			index++;
	}
	fInfoView->SetContents(fView->CountItems());
	// One layout for the whole burst, at the next draw.
	fView->Invalidate();
}

void
KThumbnailPaneView::EntryCreated(entry_ref ref)
{
	BEntry entry(&ref);
	node_ref node;
	// The entry can be gone again by the time its creation is handled; then there is nothing to
	// show.
	if (entry.GetNodeRef(&node) != B_OK)
		return;
	if (ItemForNode(node.node) != nullptr || fPendingNodes.count(node.node) > 0)
		return;
	MakeItemsFor({ref}, -1);
}

void
KThumbnailPaneView::EntryRemoved(int64 node, node_ref)
{
	KThumbnailEntryItem* item = ItemForNode(node);
	if (item == nullptr)
		return;
	ForgetItem(item);
	fView->RemoveItem(item);
	delete item;
	fInfoView->SetContents(fView->CountItems());
	fView->Invalidate();
}

void
KThumbnailPaneView::EntryMoved(int64 node, entry_ref ref, node_ref to, node_ref from)
{
	// For a move between two folders, the side that is this folder decides: an entry that left is
	// removed, and one that arrived is made unless it is shown or already pending. A move touching
	// this folder on neither side is ignored.
	bool fromHere = from == fDirNode;
	bool toHere = to == fDirNode;
	if (fromHere && toHere) {
		if (ItemForNode(node) != nullptr)
			MakeItemsFor({ref}, -1, int32(node));
	} else if (fromHere) {
		EntryRemoved(node, from);
	} else if (toHere) {
		if (ItemForNode(node) == nullptr && fPendingNodes.count(node) == 0)
			MakeItemsFor({ref}, -1);
	}
}

// #pragma mark - background

status_t
KThumbnailPaneView::GetBgndImgInfo(BNode* folder, BMessage* record, const char** path)
{
	if (folder == nullptr || record == nullptr)
		return B_ERROR;
	attr_info info;
	// The size comes from the disk, so it is bounded, above 0 and at most 64 KiB, before it sets
	// the size of the buffer.
	if (folder->GetAttrInfo(kBgndImgInfoAttr, &info) != B_OK || info.size <= 0
	    || info.size > 64 * 1024)
		return B_ERROR;
	std::vector<char> buffer(size_t(info.size));
	if (folder->ReadAttr(kBgndImgInfoAttr, B_MESSAGE_TYPE, 0, buffer.data(), buffer.size())
	    != ssize_t(buffer.size()))
		return B_ERROR;
	if (record->Unflatten(buffer.data(), ssize_t(buffer.size())) != B_OK)
		return B_ERROR;
	const char* found = nullptr;
	if (record->FindString(kBgndImgInfoPathField, &found) != B_OK || found == nullptr)
		return B_ERROR;
	// The returned path points into record; it is valid only while the caller keeps that message
	// unchanged.
	if (path != nullptr)
		*path = found;
	return B_OK;
}

status_t
KThumbnailPaneView::SetBgndImgInfoPath(BNode* folder, const char* path)
{
	if (folder == nullptr || path == nullptr)
		return B_BAD_VALUE;
	BMessage record;
	const char* old = nullptr;
	// An existing record keeps its other fields, such as mode and offset; only the path is
	// replaced. The defaults below are for a folder without a usable record.
	if (GetBgndImgInfo(folder, &record, &old) == B_OK)
		record.ReplaceString(kBgndImgInfoPathField, path);
	else {
		// GetBgndImgInfo can fail after it has unflattened a message that lacks the path, so stray
		// fields are dropped first.
		record.MakeEmpty();
		record.AddString(kBgndImgInfoPathField, path);
		record.AddInt32("be:bgndimginfomode", 3);
		record.AddBool("be:bgndimginfooffset", true);
	}
	ssize_t size = record.FlattenedSize();
	std::vector<char> buffer(size_t(size > 0 ? size : 0));
	status_t status = record.Flatten(buffer.data(), size);
	if (status != B_OK)
		return status;
	ssize_t written =
	    folder->WriteAttr(kBgndImgInfoAttr, B_MESSAGE_TYPE, 0, buffer.data(), buffer.size());
	return written == size ? B_OK : B_ERROR;
}

// The flag travels with the message and tells ReceiveBackground whether to store the path in the
// folder's attribute. A newly chosen image is thus recorded only once it has been decoded.
void
KThumbnailPaneView::LoadBackgroundAsync(const BPath& path, bool record)
{
	if (main_pooler == nullptr || path.InitCheck() != B_OK)
		return;
	BMessage message(kThumbnailBackgroundLoaded);
	message.AddInt32("momentum", fMomentum);
	message.AddString("path", path.Path());
	message.AddBool("record", record);
	fPendingWork++;
	main_pooler->AddFeeder(new KBackgroundLoader(this, message, path.Path(), fInFlight));
}

// B_OK means that loading has begun, not that the image could be decoded. The ref is not resolved
// through a link, so a link to an image is refused.
status_t
KThumbnailPaneView::LoadBgnImg(entry_ref* image)
{
	if (image == nullptr)
		return B_ERROR;
	BEntry entry(image, false);
	BPath path;
	if (entry.GetPath(&path) != B_OK || !is_regular_file(path.Path()))
		return B_ERROR;
	LoadBackgroundAsync(path, true);
	return B_OK;
}

void
KThumbnailPaneView::ReceiveBackground(BMessage* message)
{
	void* pointer = nullptr;
	message->FindPointer("bitmap", &pointer);
	if (pointer != nullptr && !fInFlight->Take(static_cast<BBitmap*>(pointer)))
		pointer = nullptr;
	// Owned from here on, so the early return for an outdated message frees the bitmap.
	std::unique_ptr<BBitmap> bitmap(static_cast<BBitmap*>(pointer));
	int32 momentum = -1;
	message->FindInt32("momentum", &momentum);
	if (momentum != fMomentum)
		return;
	if (fPendingWork > 0)
		fPendingWork--;
	bool record = message->GetBool("record", false);
	const char* path = message->GetString("path", nullptr);
	if (bitmap == nullptr) {
		// Not decoded: for a chosen image nothing changes; for the folder's own record no
		// background is shown.
		if (!record)
			fView->SetViewBitmap(nullptr);
		return;
	}
	// release() gives the bitmap up to the grid; nothing in this method may delete it afterwards.
	fView->SetViewBitmap(bitmap.release());
	if (path != nullptr)
		fBackgroundPath.SetTo(path);
	if (record && path != nullptr) {
		// fDirRef is still the folder the load was started for, because the momentum matched and
		// SetDirectory raises it for each reading.
		BNode folder(&fDirRef);
		if (folder.InitCheck() == B_OK)
			SetBgndImgInfoPath(&folder, path);
	}
}

// The attribute goes as well as the picture; otherwise the next SetDirectory on this folder would
// read the record and bring the background back.
void
KThumbnailPaneView::ClearBackground()
{
	fView->SetViewBitmap(nullptr);
	BNode folder(&fDirRef);
	if (folder.InitCheck() == B_OK)
		folder.RemoveAttr(kBgndImgInfoAttr);
	fBackgroundPath.Unset();
}

// #pragma mark - commands

void
KThumbnailPaneView::StepSelection(int32 delta)
{
	KThumbnailItem* current = fView->CurrentSelection(0);
	int32 index = current != nullptr ? fView->KThumbnail::IndexOf(current) : -1;
	// With nothing selected index is -1, so "next" gives -1 + 1 = 0, the first item, while
	// "previous" returns below. Stepping past either end finds no item and leaves the selection as
	// it was.
	int32 target = index + delta;
	if (index < 0 && delta < 0)
		return;
	auto* item = dynamic_cast<KThumbnailEntryItem*>(fView->ItemAt(target));
	if (target < 0 || item == nullptr)
		return;
	fView->MakeSelectionEmpty();
	fView->AddItemToSelection(item);
	BMessage selection;
	if (fView->GetSelectionMessage(&selection) == B_OK) {
		selection.AddRef("refs", item->Ref());
		fView->Invoke(&selection);
	}
	fView->ScrollToItem(target);
}

void
KThumbnailPaneView::SetPreviewMode(BMessage* message)
{
	bool dither;
	int32 options;
	if (message->FindBool("dither", &dither) == B_OK)
		fPreviewInfo.dither = dither;
	if (message->FindInt32("options", &options) == B_OK)
		fPreviewInfo.flags = options;
	// Items take the preview settings when they are made, so the folder is read again; force is
	// needed because it is the one already shown. A field absent from the message leaves that
	// setting unchanged.
	SetDirectory(&fDirRef, true);
}

void
KThumbnailPaneView::UpdateAttributes()
{
	// Pending redraws are done first, since the loop below keeps the window's thread busy writing
	// files' attributes.
	if (Window() != nullptr)
		Window()->UpdateIfNeeded();
	for (int32 i = 0; i < fView->CountItems(); i++) {
		auto* item = dynamic_cast<KThumbnailEntryItem*>(fView->ItemAt(i));
		if (item != nullptr && !item->AttrUpToDate() && item->HasNewThumbnail())
			item->WriteAttributes();
	}
}

status_t
KThumbnailPaneView::SaveSnapshot(const entry_ref* directoryRef, const char* name)
{
	// A slash is refused so that name stays a plain entry of the directory and cannot lead
	// elsewhere.
	if (directoryRef == nullptr || name == nullptr || name[0] == '\0' || strchr(name, '/'))
		return B_BAD_VALUE;
	BDirectory directory(directoryRef);
	if (directory.InitCheck() != B_OK)
		return directory.InitCheck();
	if (Window() != nullptr)
		Window()->UpdateIfNeeded();
	// Rendered into a temporary file of the same folder, then renamed over the target: a
	// failure leaves the target as it was, and a link planted at the name is replaced.
	BString tempName;
	BFile file;
	status_t status = B_ERROR;
	for (int attempt = 0; attempt < 100; attempt++) {
		tempName.SetToFormat(".snapshot.%d.%d.tmp", int(find_thread(nullptr)), attempt);
		status = file.SetTo(&directory, tempName.String(),
		    B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
		if (status != B_FILE_EXISTS)
			break;
	}
	if (status != B_OK)
		return status;
	status = fView->SaveToFile(&file, fView->ViewBitmap());
	file.Unset();
	BEntry temp(&directory, tempName.String());
	if (status == B_OK)
		status = temp.Rename(name, true);
	// Reached by a failed rendering as well as a failed rename; in both cases the temporary file
	// still has its own name and is removed.
	if (status != B_OK)
		temp.Remove();
	return status;
}

bool
KThumbnailPaneView::ConfirmReplaceIndex(const char* path)
{
	BString text;
	text.SetToFormat("\"%s\" exists already. Replace it?", path);
	auto* alert = new BAlert("thumbnails", text.String(), "Cancel", "Replace", nullptr,
	    B_WIDTH_AS_USUAL, B_WARNING_ALERT);
	// Go() without an invoker waits for the answer and returns the button's index from the left: 0
	// for Cancel, 1 for Replace. The alert deletes itself afterwards.
	return alert->Go() == 1;
}

void
KThumbnailPaneView::ShowMoveError()
{
	auto* alert = new BAlert(
	    "error", "error while moving items", "ok", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
	alert->Go();
}

// The three panels are made on first use, target the pane, and hide when done.
static std::unique_ptr<BFilePanel>
make_panel(BHandler* target, file_panel_mode mode, uint32 flavors, const entry_ref* start,
    uint32 what, const char* title)
{
	BMessenger messenger(target);
	BMessage message(what);
	auto panel = std::make_unique<BFilePanel>(
	    mode, &messenger, start, flavors, false, &message, nullptr, false, true);
	// The panel's window runs in a thread of its own, so it has to be locked while the title is
	// set.
	if (panel->Window() != nullptr && panel->Window()->Lock()) {
		panel->Window()->SetTitle(title);
		panel->Window()->Unlock();
	}
	return panel;
}

void
KThumbnailPaneView::ShowSnapshotPanel(const char* proposedName)
{
	// The panel is kept between uses, so an existing one is moved to the folder shown now, which
	// may differ from the one it was made for.
	if (fSnapshotPanel == nullptr) {
		fSnapshotPanel = make_panel(this, B_SAVE_PANEL, B_FILE_NODE, &fDirRef,
		    kThumbnailCmdSaveSnapshot, "Save a snapshot as\xe2\x80\xa6");
	} else
		fSnapshotPanel->SetPanelDirectory(&fDirRef);
	fSnapshotPanel->SetSaveText(proposedName);
	fSnapshotPanel->Show();
}

void
KThumbnailPaneView::ShowBackgroundPanel()
{
	if (fBackgroundPanel == nullptr) {
		fBackgroundPanel = make_panel(this, B_OPEN_PANEL, B_FILE_NODE, &fDirRef,
		    kThumbnailCmdUseBackground, "Select a background image");
	}
	// At the current image (its folder, the image selected), else the shown folder.
	if (fBackgroundPath.InitCheck() == B_OK && is_regular_file(fBackgroundPath.Path()))
		fBackgroundPanel->SetPanelDirectory(fBackgroundPath.Path());
	else
		fBackgroundPanel->SetPanelDirectory(&fDirRef);
	fBackgroundPanel->Show();
}

void
KThumbnailPaneView::ShowIndexPanel(const entry_ref* startFolder)
{
	if (fIndexPanel == nullptr) {
		fIndexPanel = make_panel(this, B_OPEN_PANEL, B_DIRECTORY_NODE, startFolder,
		    kThumbnailCmdWriteIndex, "Make a .thumbnails directory in\xe2\x80\xa6");
	} else
		fIndexPanel->SetPanelDirectory(startFolder);
	fIndexPanel->Show();
}

status_t
KThumbnailPaneView::WriteHtmlIndex(const entry_ref* destinationRef)
{
	if (Window() != nullptr)
		Window()->UpdateIfNeeded();
	entry_ref destination = destinationRef != nullptr ? *destinationRef : fDirRef;
	// In another folder the page's links, which are bare entry names, would lead nowhere; there a
	// symbolic link to each entry is created beside the page.
	bool isShown = destination == fDirRef;
	BDirectory dir(&destination);
	if (dir.InitCheck() != B_OK)
		return dir.InitCheck();
	BPath dirPath(&destination);
	if (dirPath.InitCheck() != B_OK)
		return B_ERROR;

	// Never through a link planted at either name.
	BPath thumbsPath(dirPath.Path(), ".thumbnails");
	struct stat st;
	if (lstat(thumbsPath.Path(), &st) == 0) {
		if (!S_ISDIR(st.st_mode))
			return B_NOT_A_DIRECTORY;
	} else if (dir.CreateDirectory(".thumbnails", nullptr) != B_OK)
		return B_ERROR;
	BDirectory thumbs(thumbsPath.Path());
	if (thumbs.InitCheck() != B_OK)
		return B_ERROR;
	BPath htmlPath(dirPath.Path(), "thumbnails.html");
	if (lstat(htmlPath.Path(), &st) == 0) {
		if (S_ISDIR(st.st_mode))
			return B_IS_A_DIRECTORY;
		if (!ConfirmReplaceIndex(htmlPath.Path()))
			return B_CANCELED;
	}

	std::string text = "<HTML>\n<BODY";
	if (fView->ViewBitmap() != nullptr && fBackgroundPath.InitCheck() == B_OK) {
		const char* leaf = fBackgroundPath.Leaf();
		text += " background=\".thumbnails/";
		// Two layers in this order: the name is first made valid as an address, then as an
		// attribute value.
		text += html_escape(url_escape(leaf).c_str());
		text += "\"";
		thumbs.CreateSymLink(leaf, fBackgroundPath.Path(), nullptr);
	}
	text += ">\n<TABLE>\n";

	int32 cells = 0;
	for (int32 i = 0; i < fView->CountItems(); i++) {
		auto* item = dynamic_cast<KThumbnailEntryItem*>(fView->ItemAt(i));
		if (item == nullptr)
			continue;
		// Items without a picture, such as those showing just an icon, get no cell in the table.
		BBitmap* copy = item->GetPreview();
		if (copy == nullptr)
			continue;
		BBitmapStream stream(copy); // releases the copy
		BMallocIO jpeg;
		BTranslatorRoster::Default()->Translate(&stream, nullptr, nullptr, &jpeg, 'JPEG');
		// The thumbnail takes the entry's full name, so one escaped name serves both the link and
		// the image address. Its content is JPEG whatever the extension says. If it cannot be
		// written, the entry is left out of the page.
		if (write_file_replacing(&thumbs, item->Name(), jpeg.Buffer(), size_t(jpeg.BufferLength()))
		    != B_OK)
			continue;
		if (!isShown) {
			BPath entryPath(item->Ref());
			if (entryPath.InitCheck() == B_OK)
				dir.CreateSymLink(item->Name(), entryPath.Path(), nullptr);
		}
		std::string link = html_escape(url_escape(item->Name()).c_str());
		// Rows hold six cells. With 8 pictures, rows open at cells 0 and 6 and the first closes
		// when the count reaches 6; the check after the loop closes the second, as 8 % 6 is 2.
		// With 12 the loop has closed both.
		if (cells % 6 == 0)
			text += "<TR>\n";
		text += "<TD>\n<CENTER>\n<A HREF=\"" + link + "\"><IMG SRC=\".thumbnails/" + link
		    + "\" border=0 align=center valign=center></A>\n</CENTER>\n</TD>\n";
		cells++;
		if (cells % 6 == 0)
			text += "</TR>\n";
	}
	if (cells % 6 != 0)
		text += "</TR>\n";
	text += "</TABLE>\n</BODY>\n</HTML>\n";
	return write_file_replacing(&dir, "thumbnails.html", text.data(), text.size());
}

void
KThumbnailPaneView::ReceivedSimpleData(BMessage* message, BPoint where)
{
	type_code type;
	int32 count = 0;
	if (message->GetInfo("refs", &type, &count) != B_OK || type != B_REF_TYPE || count == 0)
		return;
	int32 index = fView->KThumbnail::IndexOf(where);
	auto* target = dynamic_cast<KThumbnailEntryItem*>(fView->ItemAt(index));
	entry_ref destinationRef = fDirRef;
	bool intoShown = true;
	// A drop on a folder's item moves the entries into that folder; a drop on another item or on
	// empty space moves them into the folder shown.
	if (target != nullptr && target->IsDirectory()) {
		destinationRef = *target->Ref();
		intoShown = false;
	}
	if (target == nullptr)
		index = -1;
	BDirectory destination(&destinationRef);
	node_ref destinationNode;
	if (destination.InitCheck() != B_OK || destination.GetNodeRef(&destinationNode) != B_OK)
		return;
	std::vector<entry_ref> moved;
	entry_ref ref;
	for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++) {
		// Links are not followed, so a dropped link is moved itself and not the file it points to.
		BEntry entry(&ref, false);
		if (entry.InitCheck() != B_OK || !entry.Exists())
			continue;
		// Already there: nothing to move (and nothing to fail).
		if (ref.device == destinationNode.device && ref.directory == destinationNode.node)
			continue;
		// The false forbids replacing: an entry of the same name at the destination makes the move
		// fail. The alert is shown for that entry, and the rest are still tried.
		if (entry.MoveTo(&destination, nullptr, false) != B_OK) {
			ShowMoveError();
			continue;
		}
		// After a successful move the BEntry stands for the new place, so its ref is read again;
		// the one in the message names the old folder.
		entry_ref newRef;
		if (intoShown && entry.GetRef(&newRef) == B_OK)
			moved.push_back(newRef);
	}
	// The list is empty when the entries went into a subfolder, and MakeItemsFor then does
	// nothing. Items that leave the shown folder this way are taken out by EntryMoved.
	MakeItemsFor(std::move(moved), index);
	fView->InvalidateIfNeeded();
}

void
KThumbnailPaneView::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kThumbnailBatch:
			ReceiveBatch(message);
			break;
		case kContentsEnd:
			ReceiveEnd(message);
			break;
		case kThumbnailChangedItems:
			ReceiveChangedItems(message);
			break;
		case kThumbnailBackgroundLoaded:
			ReceiveBackground(message);
			break;
		case kThumbnailCmdNext:
			StepSelection(1);
			break;
		case kThumbnailCmdPrevious:
			StepSelection(-1);
			break;
		case kThumbnailCmdSetPreview:
			SetPreviewMode(message);
			break;
		case kThumbnailCmdUpdateAttrs:
			UpdateAttributes();
			break;
		case kThumbnailCmdSnapshot: {
			BEntry folder(&fDirRef);
			char name[B_FILE_NAME_LENGTH];
			// An empty name still gives a usable proposal, the suffix alone.
			if (folder.GetName(name) != B_OK)
				name[0] = '\0';
			ShowSnapshotPanel(thumbnail_snapshot_name(name).String());
			break;
		}
		case kThumbnailCmdSaveSnapshot: {
			entry_ref directory;
			const char* name;
			if (message->FindRef("directory", &directory) == B_OK
			    && message->FindString("name", &name) == B_OK)
				SaveSnapshot(&directory, name);
			break;
		}
		case kThumbnailCmdIndex: {
			entry_ref start = fDirRef;
			BEntry shown(&fDirRef);
			// What is shown need not be a folder, for example a query file; the panel then starts
			// in the folder that contains it.
			if (!shown.IsDirectory()) {
				BEntry parent;
				if (shown.GetParent(&parent) == B_OK)
					parent.GetRef(&start);
			}
			ShowIndexPanel(&start);
			break;
		}
		case kThumbnailCmdWriteIndex: {
			entry_ref destination;
			// Without a ref in the message, null makes WriteHtmlIndex use the folder shown.
			WriteHtmlIndex(message->FindRef("refs", &destination) == B_OK ? &destination : nullptr);
			break;
		}
		case kThumbnailCmdSelectBackground:
			ShowBackgroundPanel();
			break;
		// Comes from the file panel and from drops on the header's buttons. Only the first ref is
		// used.
		case kThumbnailCmdUseBackground: {
			entry_ref image;
			if (message->FindRef("refs", &image) == B_OK) {
				if (Window() != nullptr)
					Window()->UpdateIfNeeded();
				LoadBgnImg(&image);
			}
			break;
		}
		case kThumbnailCmdSelectionBackground: {
			auto* item = dynamic_cast<KThumbnailEntryItem*>(fView->CurrentSelection(0));
			if (item != nullptr)
				LoadBgnImg(item->Ref());
			break;
		}
		case kThumbnailCmdClearBackground:
			ClearBackground();
			break;
		case kThumbnailCmdKeywordsIndex:
			// Indexes belong to a volume, so this creates one on the volume of the shown folder,
			// for all its files.
			fs_create_index(fDirRef.device, "meta:keywords", B_STRING_TYPE, 0);
			break;
		case B_SIMPLE_DATA:
			if (message->WasDropped()) {
				// DropPoint is in screen coordinates; IndexOf needs the grid's own, which also
				// take its scrolling into account.
				BPoint where = fView->ConvertFromScreen(message->DropPoint());
				ReceivedSimpleData(message, where);
				break;
			}
			wSimplePacker::MessageReceived(message);
			break;
		default:
			wSimplePacker::MessageReceived(message);
	}
}
