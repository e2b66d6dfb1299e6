/*
 * Turns mouse, drop and window events into changes of a grid's selection, order and layout. Layout
 * is lazy: a change marks the grid dirty and invalidates, and the next Draw runs the pass at the
 * latest, so _InvalidateItem and MakeSelectionEmpty ask NeedsUpdate before using a frame.
 * MouseDown picks a tracking mode (1 rubber band, 3 a pressed item that may become a drag, 0
 * idle), and MouseMoved and MouseUp act on it. An item's selected mark and its membership in the
 * selection are separate: a drop target borrows the mark only.
 */
#include "thumbnails/ThumbnailView.h"

#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/InterfaceDefs.h>
#include <interface/Region.h>
#include <interface/ScrollBar.h>
#include <interface/Window.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// B_FRAME_EVENTS is what makes the system call FrameResized, on which the wrap width depends. That
// width starts 10 below the frame's, so a frame 400 wide wraps at 390.
KThumbnailView::KThumbnailView(
    BRect frame, const char* name, list_view_type type, uint32 resizingMode, uint32 flags) :
    BView(frame, name, resizingMode, flags | B_FRAME_EVENTS | B_NAVIGABLE),
    fListType(type), fLastBounds(Bounds()), fLayoutWidth(frame.Width() - 10), fClickPoint(0, 0),
    fDropTarget(-1), fTrackingMode(0)
{
	// With a transparent view colour nothing erases the background before Draw, so Draw has to
	// clear exposed areas itself.
	SetViewColor(B_TRANSPARENT_32_BIT);
}

KThumbnailView::~KThumbnailView() = default;

// ---- Messages ----

void
KThumbnailView::SetSelectionMessage(BMessage* message)
{
	// The previous model is deleted here, so a pointer obtained earlier from SelectionMessage()
	// must not be kept across this call.
	fSelectionMessage.reset(message);
}

void
KThumbnailView::SetInvocationMessage(BMessage* message)
{
	fInvocationMessage.reset(message);
}

status_t
KThumbnailView::GetSelectionMessage(BMessage* out)
{
	if (fSelectionMessage == nullptr)
		return B_NO_INIT;
	*out = *fSelectionMessage;
	// The fields go into the copy, never the model: BMessage appends values under an existing
	// name, so the model would gain another set with each call.
	AddInfoToMessage(out);
	return B_OK;
}

status_t
KThumbnailView::GetInvocationMessage(BMessage* out)
{
	if (fInvocationMessage == nullptr)
		return B_NO_INIT;
	*out = *fInvocationMessage;
	AddInfoToMessage(out);
	return B_OK;
}

void
KThumbnailView::AddInfoToMessage(BMessage* message)
{
	message->AddInt32("modifiers", (int32)_Modifiers());
	// The cast fixes which base's address is sent, since the bases of this class sit at different
	// addresses. MessageReceived compares with the same cast to recognise its own drags.
	message->AddPointer("source", static_cast<BView*>(this));
}

status_t
KThumbnailView::Invoke(BMessage* message)
{
	// Only an invalid messenger is replaced, and the window then stays the target for later calls.
	// Without a window the base class decides the result.
	if (!Messenger().IsValid() && Window() != nullptr)
		SetTarget(Window());
	return BInvoker::Invoke(message);
}

// Prefers the modifiers recorded in the message being handled, which belong to the moment of the
// event. modifiers() reads the present state, which may differ when the message waited in the
// queue.
uint32
KThumbnailView::_Modifiers() const
{
	int32 held = 0;
	BMessage* current = Window() != nullptr ? Window()->CurrentMessage() : nullptr;
	if (current != nullptr && current->FindInt32("modifiers", &held) == B_OK)
		return (uint32)held;
	return modifiers();
}

// ---- Items ----

bool
KThumbnailView::RemoveItem(KThumbnailItem* item)
{
	int32 index = IndexOf(item);
	if (index < 0)
		return false;
	// The qualified call reaches this class's index version directly, which also takes the item
	// out of the selection.
	return KThumbnailView::RemoveItem((long)index) != nullptr;
}

KThumbnailItem*
KThumbnailView::RemoveItem(long index)
{
	// A bad index returns null before the selection is touched.
	KThumbnailItem* item = KThumbnail::RemoveItem(index);
	if (item == nullptr)
		return nullptr;
	auto slot = fSelectionSlot.find(item);
	if (slot != fSelectionSlot.end()) {
		// A hole instead of an erase, because the map stores positions: taking B from [A, B, C]
		// leaves [A, null, C], and C's slot 2 stays right.
		fSelection[slot->second] = nullptr;
		fSelectionSlot.erase(slot);
	}
	// The drop target is an index: with 5 items and target 4, one removal leaves 4 items and the
	// target would point past the end.
	if (fDropTarget >= CountItems())
		fDropTarget = -1;
	return item;
}

void
KThumbnailView::MakeEmpty(bool deleteItems)
{
	// The selection holds plain pointers, so it is emptied before the grid may delete the items.
	// Items that survive keep their selected mark.
	fSelection.clear();
	fSelectionSlot.clear();
	fDropTarget = -1;
	KThumbnail::MakeEmpty(deleteItems);
	UpdateThumbnail();
	Invalidate();
}

// ---- Selection ----

void
KThumbnailView::_InvalidateItem(KThumbnailItem* item)
{
	// While a layout is pending, ItemFrame still answers with the old place, so the whole view is
	// redrawn.
	if (NeedsUpdate()) {
		Invalidate();
		return;
	}
	int32 index = IndexOf(item);
	if (index >= 0)
		Invalidate(ItemFrame(index));
}

// Sets the mark and notifies the item, but leaves fSelection alone; callers keep the two in step,
// except for a drop target.
void
KThumbnailView::_Mark(KThumbnailItem* item, bool selected)
{
	item->fSelected = selected;
	item->SelectionChanged(selected);
}

// Selecting a member again makes it the newest: adding A to [A, B] gives [null, B, A], and
// CurrentSelection(0) is then A.
void
KThumbnailView::AddItemToSelection(KThumbnailItem* item)
{
	if (item == nullptr)
		return;
	auto slot = fSelectionSlot.find(item);
	if (slot != fSelectionSlot.end())
		fSelection[slot->second] = nullptr;
	_Mark(item, true);
	// The size before the push is the position the push fills, so these two lines must stay in
	// this order.
	fSelectionSlot[item] = fSelection.size();
	fSelection.push_back(item);
	_InvalidateItem(item);
}

void
KThumbnailView::RemoveItemFromSelection(KThumbnailItem* item)
{
	if (item == nullptr)
		return;
	auto slot = fSelectionSlot.find(item);
	if (slot != fSelectionSlot.end()) {
		fSelection[slot->second] = nullptr;
		fSelectionSlot.erase(slot);
	}
	// Runs for non-members too, so a mark left on an item without membership is cleared as well.
	_Mark(item, false);
	_InvalidateItem(item);
}

void
KThumbnailView::MakeSelectionEmpty()
{
	// One invalidation for the lot: thousands of separate rectangles would make the update
	// region itself cost quadratic time.
	BRect dirty;
	bool any = false;
	for (KThumbnailItem* item : fSelection) {
		if (item == nullptr)
			continue;
		_Mark(item, false);
		int32 index = IndexOf(item);
		if (index >= 0 && !NeedsUpdate()) {
			BRect frame = ItemFrame(index);
			// The first frame is assigned rather than united: a default BRect starts at the origin
			// and would stretch the area to 0,0.
			dirty = any ? dirty | frame : frame;
			any = true;
		}
	}
	// Read before the clear below, which would make it true every time.
	bool wasEmpty = fSelectionSlot.empty();
	fSelection.clear();
	fSelectionSlot.clear();
	if (NeedsUpdate() && !wasEmpty)
		Invalidate();
	else if (any)
		Invalidate(dirty);
}

void
KThumbnailView::InvalidateSelection()
{
	for (KThumbnailItem* item : fSelection) {
		if (item != nullptr)
			_InvalidateItem(item);
	}
}

// Closes the holes in place. The write position never passes the read position, so no unread entry
// is overwritten: [null, B, null, A] becomes [B, A] with slots 0 and 1.
void
KThumbnailView::_CompactSelection() const
{
	// Each map entry has exactly one non-null slot, so equal sizes mean there are no holes.
	if (fSelection.size() == fSelectionSlot.size())
		return;
	size_t kept = 0;
	for (KThumbnailItem* item : fSelection) {
		if (item == nullptr)
			continue;
		fSelectionSlot[item] = kept;
		fSelection[kept++] = item;
	}
	fSelection.resize(kept);
}

KThumbnailItem*
KThumbnailView::CurrentSelection(long index) const
{
	_CompactSelection();
	if (index < 0 || (size_t)index >= fSelection.size())
		return nullptr;
	// Counts from the end: with three members, index 0 reads slot 2 and index 2 reads slot 0. The
	// null past the last one ends the callers' loops.
	return fSelection[fSelection.size() - 1 - (size_t)index];
}

void
KThumbnailView::ArchiveSelection(BMessage* into)
{
	for (long i = 0; KThumbnailItem* item = CurrentSelection(i); i++) {
		item->Archive(into);
		into->AddInt32("indexes", IndexOf(item));
	}
}

// ---- Layout, scrolling, drawing ----

void
KThumbnailView::UpdateThumbnail()
{
	KThumbnail::UpdateThumbnail(this, fLayoutWidth);
	UpdateScrollBars();
}

void
KThumbnailView::InvalidateIfNeeded()
{
	if (!NeedsUpdate())
		return;
	// An item just appended has no line yet; ItemFrame then answers with the last line's frame,
	// the place where it may land.
	int32 dirty = FirstDirty();
	// The frame the change had in the layout still in place: anything but a change wholly
	// below the visible area (inside, partly inside or above it, moving what is seen) is
	// redrawn, with the pass run by Draw.
	if (dirty < 0 || ItemFrame(dirty).top <= Bounds().bottom) {
		Invalidate();
		return;
	}
	// Must be read before the pass, which can widen the grid. A wider grid changes the gaps on
	// justified lines, so items already in view may move.
	float oldWidth = GridBounds().Width();
	UpdateThumbnail();
	if (GridBounds().Width() > oldWidth)
		Invalidate();
}

void
KThumbnailView::UpdateScrollBars()
{
	BRect bounds = Bounds();
	BRect grid = GridBounds();
	// An empty grid (extent 0) shows the whole of nothing: proportion 1.
	if (BScrollBar* bar = ScrollBar(B_VERTICAL)) {
		// A grid 1000 high in a view 400 high scrolls from 0 to 600 with proportion 0.4; a grid
		// smaller than the view gets the range 0 to 0.
		bar->SetRange(0, std::max(0.0f, grid.bottom - bounds.Height()));
		bar->SetProportion(grid.bottom > 0 ? bounds.Height() / grid.bottom : 1.0f);
	}
	if (BScrollBar* bar = ScrollBar(B_HORIZONTAL)) {
		bar->SetRange(0, std::max(0.0f, grid.right - bounds.Width()));
		bar->SetProportion(grid.right > 0 ? bounds.Width() / grid.right : 1.0f);
	}
}

void
KThumbnailView::ScrollToItem(long index)
{
	if (ItemAt(index) == nullptr)
		return;
	BRect frame = ItemFrame(index);
	BRect bounds = Bounds();
	if (bounds.Contains(frame))
		return;
	// Puts the item's top left corner in the middle of the view: a top of 900 in a view 400 high
	// scrolls to 700. Near the origin the result is held at 0.
	ScrollTo(std::max(0.0f, frame.left - bounds.Width() / 2),
	    std::max(0.0f, frame.top - bounds.Height() / 2));
}

void
KThumbnailView::ScrollToSelection(long index)
{
	if (KThumbnailItem* item = CurrentSelection(index))
		ScrollToItem(IndexOf(item));
}

void
KThumbnailView::SetViewBitmap(BBitmap* bitmap)
{
	// The view lets go of the old bitmap before reset deletes it.
	ClearViewBitmap();
	fViewBitmap.reset(bitmap);
	if (fViewBitmap != nullptr) {
		BView::SetViewBitmap(fViewBitmap.get(), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_TILE_BITMAP);
		SetItemSpacing(40);
	} else
		SetItemSpacing(0);
	// Spacing counts in every item's width, so all lines may break elsewhere and the layout
	// restarts from the first item.
	InvalidateItem(0);
	UpdateThumbnail();
	Invalidate();
}

void
KThumbnailView::AttachedToWindow()
{
	BView::AttachedToWindow();
	// Applies the bitmap again for a view that was given it before it had a window.
	if (fViewBitmap != nullptr)
		BView::SetViewBitmap(fViewBitmap.get(), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_TILE_BITMAP);
}

void
KThumbnailView::Draw(BRect update)
{
	// A tiled background fills new areas by itself. Without one, growth from a right edge of 300
	// to 400 leaves the strip from 301 on to be cleared here.
	if (fViewBitmap == nullptr) {
		// The view has grown since the last draw: what it never drew is cleared.
		BRect right(fLastBounds.right + 1, update.top, update.right, update.bottom);
		BRect below(update.left, fLastBounds.bottom + 1, update.right, update.bottom);
		if ((right & update).IsValid())
			FillRect(right & update, B_SOLID_LOW);
		if ((below & update).IsValid())
			FillRect(below & update, B_SOLID_LOW);
	}
	// Any number of changes between two draws costs one layout pass.
	if (NeedsUpdate()) {
		KThumbnail::UpdateThumbnail(this, fLayoutWidth);
		UpdateScrollBars();
	}
	bool active = Window() != nullptr && Window()->IsActive();
	KThumbnail::Draw(update, this, active, fViewBitmap == nullptr);
	// Stored last, since the strips above are measured from the bounds of the previous draw.
	fLastBounds = Bounds();
}

void
KThumbnailView::FrameResized(float width, float)
{
	// Small changes do not lay out again. With a wrap width of 390, a view 400 wide keeps it and
	// one 411 wide takes 411. Shrinking applies only above 500: from 700, a view 650 wide gives
	// 640 and one 505 wide gives 500.
	if (width > fLayoutWidth + 20)
		fLayoutWidth = width;
	else if (width < fLayoutWidth && fLayoutWidth > 500)
		fLayoutWidth = width - 10 > 500 ? width - 10 : 500;
	else {
		UpdateScrollBars();
		return;
	}
	InvalidateItem(0);
	Invalidate();
}

void
KThumbnailView::WindowActivated(bool active)
{
	BView::WindowActivated(active);
	// The grid is drawn with the window's active state, so selected items are redrawn when it
	// changes.
	InvalidateSelection();
}

void
KThumbnailView::MakeFocus(bool focus)
{
	BView::MakeFocus(focus);
}

// ---- Mouse ----

void
KThumbnailView::MouseDown(BPoint where)
{
	MakeFocus(true);
	BRect frame;
	int32 index = IndexOf(where, &frame);
	fClickPoint = where;
	_SetDropTarget(-1);

	uint32 held = _Modifiers();
	bool multiple = fListType == B_MULTIPLE_SELECTION_LIST;
	bool extend = multiple && (held & B_SHIFT_KEY) != 0;
	KThumbnailItem* item = ItemAt(index);
	// A press with Control held, or on a blank part of the frame, counts as a press on the
	// background and can start a rubber band.
	if (item != nullptr && (held & B_CONTROL_KEY) == 0 && item->Contains(frame, where)) {
		int32 clicks = 1;
		if (BMessage* current = Window() != nullptr ? Window()->CurrentMessage() : nullptr)
			current->FindInt32("clicks", &clicks);
		// A double click on an item that is not selected falls through and is handled as a plain
		// press.
		if (clicks > 1 && item->IsSelected()) {
			BMessage invocation;
			if (GetInvocationMessage(&invocation) == B_OK) {
				item->Archive(&invocation);
				invocation.AddInt32("indexes", index);
				Invoke(&invocation);
			}
			return;
		}
		// A plain press on a selected item keeps the whole selection, so that it can be dragged
		// together. Shift removes the item and leaves the mode at 0, so its release sends nothing.
		if (item->IsSelected()) {
			if (extend)
				RemoveItemFromSelection(item);
			else
				fTrackingMode = 3;
			return;
		}
		fTrackingMode = 3;
		if (!extend)
			MakeSelectionEmpty();
		AddItemToSelection(item);
		return;
	}

	if (Window() != nullptr && !Window()->IsActive())
		Window()->Activate();
	if (!multiple)
		return;
	fTrackingMode = 1;
	if (!extend)
		MakeSelectionEmpty();
	BeginRectTracking(BRect(where, where), B_TRACK_RECT_CORNER);
	// Pointer events must keep coming once the pointer leaves the view: the auto-scroll in
	// _TrackRubberBand depends on them.
	SetMouseEventMask(
	    B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS | B_SUSPEND_VIEW_FOCUS | B_NO_POINTER_HISTORY);
}

void
KThumbnailView::MouseUp(BPoint where)
{
	if (fTrackingMode == 1)
		EndRectTracking();
	else if (fTrackingMode == 3) {
		// The item reported is the one under the release point. After a drag the mode is already
		// 0, so no selection message follows.
		int32 index = IndexOf(where);
		BMessage selection;
		if (index >= 0 && GetSelectionMessage(&selection) == B_OK) {
			ItemAt(index)->Archive(&selection);
			selection.AddInt32("indexes", index);
			Invoke(&selection);
			if (Window() != nullptr && !Window()->IsActive())
				Window()->Activate();
		}
	}
	fTrackingMode = 0;
}

void
KThumbnailView::_SetDropTarget(int32 index)
{
	if (index == fDropTarget)
		return;
	// The old target loses the look it borrowed, unless it is really selected.
	KThumbnailItem* old = ItemAt(fDropTarget);
	if (old != nullptr && fSelectionSlot.find(old) == fSelectionSlot.end()) {
		_Mark(old, false);
		_InvalidateItem(old);
	}
	// Only the mark is lent to the new target; it never enters fSelection. That is how the check
	// above tells a borrowed mark from a real one.
	fDropTarget = index;
	if (KThumbnailItem* target = ItemAt(index)) {
		_Mark(target, true);
		_InvalidateItem(target);
	}
}

void
KThumbnailView::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
	if (transit == B_ENTERED_VIEW || transit == B_EXITED_VIEW)
		_SetDropTarget(-1);
	if (dragMessage != nullptr) {
		if (transit == B_INSIDE_VIEW || transit == B_ENTERED_VIEW) {
			BRect frame;
			int32 index = IndexOf(where, &frame);
			KThumbnailItem* item = ItemAt(index);
			// The current target carries the mark and so looks selected; the comparison with
			// fDropTarget keeps it from being dropped at the next move.
			if (item != nullptr && item->Contains(frame, where) &&
			    ((!item->IsSelected() && item->AcceptMessage(dragMessage)) || index == fDropTarget))
				_SetDropTarget(index);
			else
				_SetDropTarget(-1);
		}
		return;
	}
	if (fTrackingMode == 3) {
		if (IndexOf(where) < 0)
			return;
		int32 dx = (int32)(where.x - fClickPoint.x);
		int32 dy = (int32)(where.y - fClickPoint.y);
		// Up to 3 pixels either way still count as a click; the fourth starts a drag.
		if (std::abs(dx) > 3 || std::abs(dy) > 3)
			_StartDrag(where);
	} else if (fTrackingMode == 1)
		_TrackRubberBand(where);
}

void
KThumbnailView::_StartDrag(BPoint where)
{
	BMessage drag(B_SIMPLE_DATA);
	AddInfoToMessage(&drag);
	BRegion region;
	for (long i = 0; KThumbnailItem* item = CurrentSelection(i); i++) {
		int32 index = IndexOf(item);
		drag.AddInt32("indexes", index);
		item->Archive(&drag);
		region.Include(ItemFrame(index));
	}
	// Cleared before the drag starts, so later moves cannot start another and the release sends no
	// selection message.
	fTrackingMode = 0;
	BRect area = region.Frame();
	// An empty selection leaves an empty region, whose frame is not valid.
	if (!area.IsValid())
		return;
	if (area.Width() < 300 && area.Height() < 300) {
		auto* image =
		    new BBitmap(BRect(0, 0, area.Width(), area.Height()), B_BITMAP_ACCEPTS_VIEWS, B_RGB32);
		auto* view = new BView(image->Bounds(), "_offscreen_", B_FOLLOW_NONE, B_WILL_DRAW);
		image->AddChild(view);
		if (image->Lock()) {
			// Filled transparent first, so gaps between the dragged items show what lies beneath.
			view->SetHighColor(B_TRANSPARENT_32_BIT);
			view->FillRect(image->Bounds());
			view->SetDrawingMode(B_OP_COPY);
			view->SetLowColor(200, 200, 210, 128);
			for (long i = 0; KThumbnailItem* item = CurrentSelection(i); i++) {
				BRect frame = ItemFrame(IndexOf(item));
				frame.OffsetBy(-area.left, -area.top);
				item->Draw(view, frame, false, false, true);
			}
			// Drawing commands are buffered; they must reach the bitmap before it is used as the
			// drag image.
			view->Sync();
			image->Unlock();
		}
		DragMessage(&drag, image, B_OP_BLEND, where - area.LeftTop());
	} else
		DragMessage(&drag, Bounds() & area);
}

void
KThumbnailView::_TrackRubberBand(BPoint where)
{
	BRect band(std::min(fClickPoint.x, where.x), std::min(fClickPoint.y, where.y),
	    std::max(fClickPoint.x, where.x), std::max(fClickPoint.y, where.y));

	// The walk starts at the first line reaching below the band's top: the lines above it
	// would only be passed over.
	BRect dirty;
	bool any = false;
	auto touched = [&](BRect frame) {
		dirty = any ? dirty | frame : frame;
		any = true;
	};
	// With endOfLine set, the walk steps to the next line first, hence the 1 subtracted. A
	// negative answer from _LineBelow lands below -1, and starting on the last line then ends the
	// walk at once.
	long index = -1, lineIndex = _LineBelow(band.top) - 1;
	if (lineIndex < -1)
		lineIndex = CountLines() - 1;
	bool endOfLine = true;
	BRect frame, lineFrame;
	KThumbnailItem* item = nullptr;
	while (GetNextItemLocation(&index, &frame, &lineIndex, &lineFrame, &endOfLine, &item) == B_OK) {
		if (lineFrame.bottom <= band.top) {
			endOfLine = true;
			continue;
		}
		if (!item->IsSelected() && frame.Intersects(band) && item->Intersects(frame, band)) {
			_Mark(item, true);
			fSelectionSlot[item] = fSelection.size();
			fSelection.push_back(item);
			touched(frame);
			continue;
		}
		if (band.bottom < lineFrame.top)
			break;
		// The rest of this line lies right of the band. If the band ends within this line the walk
		// is over, otherwise it skips to the next.
		if (frame.left > band.right) {
			if (band.bottom <= lineFrame.bottom)
				break;
			endOfLine = true;
		}
	}

	std::vector<KThumbnailItem*> leaving;
	for (KThumbnailItem* selected : fSelection) {
		if (selected == nullptr)
			continue;
		BRect itemFrame = ItemFrame(IndexOf(selected));
		// Members selected before the band began leave too if it misses them. Leaving needs the
		// whole frame outside, while joining also needs item->Intersects.
		if (!itemFrame.Intersects(band))
			leaving.push_back(selected);
	}
	for (KThumbnailItem* gone : leaving) {
		auto slot = fSelectionSlot.find(gone);
		fSelection[slot->second] = nullptr;
		fSelectionSlot.erase(slot);
		_Mark(gone, false);
		touched(ItemFrame(IndexOf(gone)));
	}
	if (any)
		Invalidate(dirty);

	BRect visible = Bounds();
	float dx = 0, dy = 0;
	// The scroll step is the overshoot: a pointer at 315 with the right edge at 300 scrolls by 15,
	// so pulling further scrolls faster.
	if (where.x > visible.right)
		dx = where.x - visible.right;
	else if (where.x < visible.left)
		dx = where.x - visible.left;
	if (where.y > visible.bottom)
		dy = where.y - visible.bottom;
	else if (where.y < visible.top)
		dy = where.y - visible.top;
	if (dx != 0 || dy != 0) {
		ScrollBy(dx, dy);
		BeginRectTracking(band, B_TRACK_RECT_CORNER);
	}
}

// ---- Reordering by drop ----

void
KThumbnailView::MessageReceived(BMessage* message)
{
	void* source = nullptr;
	// The pointer means something only within this application, so remote messages are ruled out
	// before it is compared.
	if (message->WasDropped() && !message->IsSourceRemote() &&
	    message->FindPointer("source", &source) == B_OK && source == static_cast<BView*>(this)) {
		_MoveDropped(message);
		return;
	}
	BView::MessageReceived(message);
}

void
KThumbnailView::_MoveDropped(BMessage* message)
{
	BPoint drop = ConvertFromScreen(message->DropPoint());
	int32 target = IndexOf(drop);
	KThumbnailItem* targetItem = ItemAt(target);
	if (targetItem != nullptr && targetItem->AcceptMessage(message))
		BView::MessageReceived(message);

	// Found by the indexes they had when the drag began, before anything moves.
	std::vector<KThumbnailItem*> dragged;
	int32 value;
	for (int32 i = 0; message->FindInt32("indexes", i, &value) == B_OK; i++) {
		if (KThumbnailItem* item = ItemAt(value))
			dragged.push_back(item);
	}
	// Done before any move, because fDropTarget is an index and would soon name another item.
	_SetDropTarget(-1);
	// Moved through the grid's own remove and add, so that a selected item stays in the
	// selection as well as marked.
	for (KThumbnailItem* item : dragged) {
		int32 from = IndexOf(item);
		if (from < 0)
			continue;
		KThumbnail::RemoveItem((long)from);
		// Taking out an earlier item shifts the target down: in A B C D, dropping A on D (3)
		// inserts at 2 and gives B C A D. A drop outside all items appends.
		long to = target < 0 ? -1 : (from < target ? target - 1 : target);
		KThumbnail::AddItem(item, to);
		// Looked up again after each move, so every dragged item lands just before the target and
		// they keep their order in the message.
		target = targetItem != nullptr ? IndexOf(targetItem) : -1;
	}
	Invalidate();
}
