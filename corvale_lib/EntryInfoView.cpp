/*
 * Shows one entry as an icon tile beside its attribute list and keeps both in step with the file
 * system. A new entry comes in through SetEntry, which stores the ref, restarts the node monitor
 * and then hands the entry to tile and list. Monitor messages return through MessageReceived to
 * NodeMonitoring, which either forces SetEntry again or only swaps the ref. The option bits live
 * in the list alone, so menu, archive and messages read them there. In the tile, the mouse
 * handlers and Draw share fState: 0 at rest, 5 under the pointer, 4 pressed.
 */
#include "corvale_lib/EntryInfoView.h"

#include "corvale_lib/AttrListView.h"
#include "corvale_lib/IconCache.h"
#include "layout/SplitPane.h"

#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/Bitmap.h>
#include <interface/Menu.h>
#include <interface/MenuItem.h>
#include <interface/Window.h>
#include <storage/Entry.h>
#include <storage/NodeMonitor.h>

namespace {

// Left and top take the first colour, right and bottom the second, so swapping the two arguments
// turns a raised edge into a sunken one.
void
draw_bevel(BView* view, BRect frame, rgb_color topLeft, rgb_color bottomRight)
{
	// This count is the most lines the array accepts; it has to grow with any further AddLine.
	view->BeginLineArray(4);
	view->AddLine(frame.LeftBottom(), frame.LeftTop(), topLeft);
	view->AddLine(frame.LeftTop(), frame.RightTop(), topLeft);
	view->AddLine(frame.RightTop(), frame.RightBottom(), bottomRight);
	view->AddLine(frame.RightBottom(), frame.LeftBottom(), bottomRight);
	view->EndLineArray();
}

const char* const kTrackerSignature = "application/x-vnd.Be-TRAK";
const char* const kModeKey = "quillet::mode";

} // namespace

KTileView::KTileView(BRect frame, const char* name, unsigned long unused,
    unsigned long resizingMode, unsigned long flags) :
    BView(frame, name, uint32(resizingMode), uint32(flags) | B_WILL_DRAW),
    fUnused(uint32(unused)), fIconCache(new KIconCache)
{
}

KTileView::~KTileView()
{
	delete fIconCache;
}

void
KTileView::AttachedToWindow()
{
	if (Parent() != nullptr)
		SetViewColor(Parent()->ViewColor());
}

status_t
KTileView::SetEntry(BEntry* entry)
{
	// A failed lookup empties the ref, so the tile does not go on opening or dragging the entry it
	// showed before.
	if (entry->GetRef(&fRef) != B_OK)
		fRef = entry_ref();
	// The result is the icon's status only: the ref has changed even when this fails.
	status_t status = fIconCache->CacheTrackerIcon(&fRef, B_LARGE_ICON, true);
	Invalidate();
	return status;
}

void
KTileView::Draw(BRect)
{
	rgb_color dark = tint_color(ViewColor(), B_DARKEN_1_TINT);
	rgb_color light = tint_color(ViewColor(), B_LIGHTEN_2_TINT);
	BRect bounds = Bounds();
	BPoint iconAt(4, 4);
	// Pressed, the tile has a single bevel and its icon moves from (4, 4) to (5, 5), which makes
	// it look pushed in. The hovered and resting states differ only in the order of their two
	// bevels.
	if (fState == 4) {
		draw_bevel(this, bounds, dark, light);
		iconAt = BPoint(5, 5);
	} else if (fState == 5) {
		draw_bevel(this, bounds, light, dark);
		draw_bevel(this, bounds.InsetByCopy(1, 1), dark, light);
	} else {
		draw_bevel(this, bounds, dark, light);
		draw_bevel(this, bounds.InsetByCopy(1, 1), light, dark);
	}
	SetDrawingMode(B_OP_OVER);
	fIconCache->DrawIcon(this, iconAt);
	SetDrawingMode(B_OP_COPY);
}

void
KTileView::MouseDown(BPoint)
{
	fState = 4;
	fDragged = false;
	// Pointer events keep coming until the button is released, even outside the tile, so MouseUp
	// can reset the state wherever the release happens.
	SetMouseEventMask(B_POINTER_EVENTS, B_NO_POINTER_HISTORY);
	Invalidate();
}

void
KTileView::MouseUp(BPoint)
{
	// The state is still 4 only when the pointer neither left the tile nor began a drag. Press,
	// slide out and release therefore opens nothing.
	if (fState == 4 && !fDragged && Window() != nullptr) {
		BMessage open(kOpenMessage);
		open.AddRef("refs", &fRef);
		open.AddString("target", kTrackerSignature);
		Window()->PostMessage(&open);
	}
	fState = 0;
	fDragged = false;
	Invalidate();
}

void
KTileView::MouseMoved(BPoint where, uint32 transit, const BMessage*)
{
	// Coming back in with the button held sets state 5, not 4, so a press that left the tile can
	// no longer start a drag.
	if (fState == 4 && transit == B_INSIDE_VIEW) {
		if (fDragged)
			return;
		// One drag per press: later moves of the same press start nothing.
		fDragged = true;
		BMessage drag(B_SIMPLE_DATA);
		drag.AddRef("refs", &fRef);
		BBitmap* image = nullptr;
		// The rectangle 0 to 31 is 32 pixels each way, the size of a large icon.
		BView* offscreen = make_offscreen_view(BRect(0, 0, 31, 31), &image);
		if (image != nullptr && image->Lock()) {
			offscreen->SetDrawingMode(B_OP_OVER);
			fIconCache->DrawIcon(offscreen, BPoint(0, 0));
			// The drawing must have reached the bitmap before it is handed to DragMessage, which
			// takes the bitmap over.
			offscreen->Sync();
			image->Unlock();
			DragMessage(&drag, image, B_OP_BLEND, where);
		} else
			DragMessage(&drag, Bounds());
		// The drag has used up the press; with the state at 0, the coming MouseUp does not open
		// the entry as well.
		fState = 0;
		Invalidate();
		return;
	}
	if (transit == B_ENTERED_VIEW) {
		fState = 5;
		Invalidate();
	} else if (transit == B_EXITED_VIEW) {
		fState = 0;
		Invalidate();
	}
}

KEntryInfoView::KEntryInfoView(BRect frame, const char* name, unsigned long mode,
    unsigned long resizingMode, unsigned long flags) :
    BView(frame, name, uint32(resizingMode), uint32(flags) | B_WILL_DRAW)
{
	fTile = new KTileView(BRect(5, 5, 45, 45), "tile", 0, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0);
	AddChild(fTile);
	BRect bounds = Bounds();
	fList = new KAttrListView(BRect(55, 5, bounds.right - 10, bounds.bottom - 5), "list", mode,
	    B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
	AddChild(fList);
}

KEntryInfoView::~KEntryInfoView()
{
	if (fWatching)
		stop_watching(BMessenger(this));
}

status_t
KEntryInfoView::StoreInArchive(BMessage* archive, bool) const
{
	return archive->AddInt32(kModeKey, int32(fList->Mode()));
}

status_t
KEntryInfoView::RestoreFromArchive(const BMessage* archive)
{
	int32 mode = 0;
	// A missing archive or key is no error: the mode falls back to 0, with all options off.
	if (archive == nullptr || archive->FindInt32(kModeKey, &mode) != B_OK)
		mode = 0;
	fList->SetMode(uint32(mode));
	return B_OK;
}

BMenu*
KEntryInfoView::MakeOptionMenu()
{
	static const struct
	{
		const char* label;
		uint32 bit;
	} kOptions[] = {
	    {"Compute folder size", kAttrListFolderSize},
	    {"Display public name", kAttrListPublicName},
	    {"Display private attributs", kAttrListPrivate},
	};
	BMenu* menu = new BMenu("Options", B_ITEMS_IN_COLUMN);
	for (const auto& option : kOptions) {
		BMessage* message = new BMessage(kPrefsMessage);
		message->AddInt32("opcode", int32(option.bit));
		BMenuItem* item = new BMenuItem(option.label, message);
		// The mark reflects the mode at the moment the menu is built; later toggles are marked by
		// MessageReceived.
		item->SetMarked((fList->Mode() & option.bit) != 0);
		item->SetTarget(this);
		menu->AddItem(item);
	}
	return menu;
}

status_t
KEntryInfoView::GetSelection(entry_ref* ref, BMessage*)
{
	*ref = fRef;
	return B_OK;
}

void
KEntryInfoView::Watch()
{
	BMessenger self(this);
	// The old subscription goes first, or changes to the former node would be applied to the
	// present ref.
	if (fWatching)
		stop_watching(self);
	fWatching = false;
	// Links are not traversed, so for a symbolic link the link itself is watched.
	BEntry entry(&fRef, false);
	node_ref node;
	if (Window() != nullptr && entry.GetNodeRef(&node) == B_OK)
		fWatching =
		    watch_node(&node, B_WATCH_NAME | B_WATCH_STAT | B_WATCH_ATTR | B_WATCH_DIRECTORY,
		        self) == B_OK;
}

status_t
KEntryInfoView::SetEntry(BEntry* entry, bool force)
{
	entry_ref ref;
	if (entry->GetRef(&ref) != B_OK)
		ref = entry_ref();
	// The same ref is normally skipped. An attribute change leaves the ref equal, which is why
	// NodeMonitoring passes force.
	if (!force && ref == fRef)
		return B_OK;
	fRef = ref;
	// Watch reads fRef, so it has to follow the assignment.
	Watch();
	fTile->SetEntry(entry);
	fList->SetEntry(entry);
	return B_OK;
}

void
KEntryInfoView::NodeMonitoring(long opcode, BMessage* message)
{
	if (opcode == B_ATTR_CHANGED) {
		BEntry entry(&fRef, false);
		SetEntry(&entry, true);
		return;
	}
	if (opcode != B_ENTRY_MOVED)
		return;
	// Follow the entry to its new name or folder; a move out of sight leaves the ref as it was.
	int32 device;
	int64 directory;
	const char* name;
	if (message->FindInt32("device", &device) != B_OK ||
	    message->FindInt64("to directory", &directory) != B_OK || directory < 0 ||
	    message->FindString("name", &name) != B_OK)
		return;
	entry_ref moved(dev_t(device), ino_t(directory), name);
	// No new Watch is needed: the monitor is tied to the node, not to its name or folder.
	fRef = moved;
	fTile->SetRef(moved);
	fList->EntryMoved(moved);
}

void
KEntryInfoView::MessageReceived(BMessage* message)
{
	switch (message->what) {
	case B_NODE_MONITOR: {
		int32 opcode = 0;
		message->FindInt32("opcode", &opcode);
		NodeMonitoring(opcode, message);
		break;
	}
	case kPrefsMessage: {
		int32 bits = 0;
		message->FindInt32("opcode", &bits);
		// Exclusive or flips just the bits carried: mode 5 with bit 4 becomes 1, and the same
		// message again gives 5.
		fList->SetMode(fList->Mode() ^ uint32(bits));
		void* source = nullptr;
		if (message->FindPointer("source", &source) == B_OK && source != nullptr)
			static_cast<BMenuItem*>(source)->SetMarked((fList->Mode() & uint32(bits)) != 0);
		break;
	}
	case kSetEntryMessage: {
		entry_ref ref;
		if (message->FindRef("refs", &ref) == B_OK) {
			BEntry entry(&ref, false);
			SetEntry(&entry, false);
		}
		break;
	}
	default:
		BView::MessageReceived(message);
	}
}

void
KEntryInfoView::AttachedToWindow()
{
	if (Parent() != nullptr)
		SetViewColor(Parent()->ViewColor());
	else if (Window() != nullptr)
		SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	BView::AttachedToWindow();
	// An entry set before the view had a window could not be watched then; this catches up.
	if (fRef.name != nullptr && !fWatching)
		Watch();
}

void
KEntryInfoView::DetachedFromWindow()
{
	if (fWatching)
		stop_watching(BMessenger(this));
	// Cleared so that attaching the view again subscribes afresh.
	fWatching = false;
	BView::DetachedFromWindow();
}

void
KEntryInfoView::Draw(BRect)
{
}

void
KEntryInfoView::GetPreferredSize(float* width, float* height)
{
	fList->GetPreferredSize(width, height);
	*width += 10;
	*height += 20;
}

void
KEntryInfoView::MouseDown(BPoint where)
{
	// Only a press in the top left corner arms the posture change; MouseUp disarms it.
	if (BRect(0, 0, 20, 20).Contains(where)) {
		fCornerDrag = true;
		SetMouseEventMask(B_POINTER_EVENTS | B_KEYBOARD_EVENTS, B_NO_POINTER_HISTORY);
	}
	BView::MouseDown(where);
}

void
KEntryInfoView::MouseMoved(BPoint where, uint32 transit, const BMessage* message)
{
	KSplitPane* split = fCornerDrag ? dynamic_cast<KSplitPane*>(Parent()) : nullptr;
	if (split != nullptr) {
		BRect bounds = Bounds();
		bool changed = false;
		// The pointer must pass the far edge by more than 10 while staying within 20 of the near
		// one. With a right edge of 200, (211, 15) flips a vertical split and (211, 25) does not.
		if (split->Posture() == B_VERTICAL && where.x > bounds.right + 10 && where.y < 20) {
			split->SetPosture(B_HORIZONTAL);
			changed = true;
		} else if (split->Posture() == B_HORIZONTAL && where.y > bounds.bottom + 10 &&
		           where.x < 20) {
			split->SetPosture(B_VERTICAL);
			changed = true;
		}
		if (changed)
			SetMouseEventMask(B_POINTER_EVENTS, B_NO_POINTER_HISTORY);
	}
	BView::MouseMoved(where, transit, message);
}

void
KEntryInfoView::MouseUp(BPoint where)
{
	fCornerDrag = false;
	BView::MouseUp(where);
	SetEventMask(0, 0);
}
