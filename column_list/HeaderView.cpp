/*
 * Draws the strip of column heads and turns mouse input on it into changes of the column list.
 * MouseDown picks a gesture from the state, the button and the column under the pointer;
 * HandleMove carries it on according to fState, and MouseUp finishes it and clears the column
 * pointers through EndGesture. Changes of width or visibility are followed by fList->Update before
 * heads and list are redrawn. While auto-scrolling is on, a thread calls AutoScrolling under the
 * window's lock, which scrolls the list and feeds the pointer back into HandleMove.
 */
#include "column_list/HeaderView.h"

#include "column_list/Column.h"
#include "column_list/ColumnListView.h"
#include "layout/Cursors.h"

#include <app/Application.h>
#include <app/Message.h>
#include <interface/Cursor.h>
#include <interface/InterfaceDefs.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/Region.h>
#include <interface/Window.h>
#include <support/Debug.h>

#include <algorithm>
#include <atomic>
#include <cmath>

// Splits a 16-bit row into two bytes, the high one first: ROW(0x4108) gives 0x41, 0x08. Four
// leading bytes and 32 rows of two bytes make up the 68 of the table.
#define ROW(w) (unsigned char)((w) >> 8), (unsigned char)((w)&0xff)

// {size, depth, hot spot row, hot spot column}, then 16 rows of image and 16 of mask.
const unsigned char K_VERTICAL_FIT_CURSOR[68] = {16, 1, 8, 8, ROW(0x0000), ROW(0x0100), ROW(0x0100),
    ROW(0x0100), ROW(0x4108), ROW(0x6118), ROW(0x7138), ROW(0x7978), ROW(0x7138), ROW(0x6118),
    ROW(0x4108), ROW(0x0100), ROW(0x0100), ROW(0x0100), ROW(0x0000), ROW(0x0000), ROW(0x0380),
    ROW(0x0380), ROW(0x0380), ROW(0xC38C), ROW(0xE39C), ROW(0xF3BC), ROW(0xFBFC), ROW(0xFFFC),
    ROW(0xFBFC), ROW(0xF3BC), ROW(0xE39C), ROW(0xC38C), ROW(0x0380), ROW(0x0380), ROW(0x0380),
    ROW(0x0000)};

namespace {

const float kHandleSlack = 5;

} // namespace

// One auto-scroll run: its own stop flag, so that a run switched off and one switched on after
// it never both scroll. The thread holds a reference.
struct KHeaderView::scroll_run
{
	// Atomic because the thread tests it at the head of its loop, before it holds the window's
	// lock.
	std::atomic<bool> stop{false};
	// Not owned. It stays valid for the thread because the view waits for its stopped threads
	// before it is destroyed.
	KHeaderView* view = nullptr;
	BLooper* looper = nullptr;
};

KHeaderView::KHeaderView(
    BRect frame, const char* name, KColumnList* list, uint32 resizingMode, uint32 flags) :
    BView(frame, name, resizingMode, flags | B_WILL_DRAW | B_PULSE_NEEDED),
    fList(list)
{
	if (list == nullptr)
		debugger("KHeaderView::KHeaderView needs a concrete KColumnList");
	fHeadColor = ViewColor();
	list->TargetedByHeaderView(this);
}

KHeaderView::~KHeaderView()
{
	StopTracking();
	// Stopping the run puts its thread on fStoppedThreads, so this must come before the wait.
	ActiveAutoScrolling(false);
	WaitForStoppedThreads();
	// Unlinks only if the list still points here; fList is null when ListGone has been called.
	if (fList != nullptr && fList->HeaderView() == this)
		fList->TargetedByHeaderView(nullptr);
}

void
KHeaderView::WaitForStoppedThreads()
{
	// A stopped thread may be waiting for the window's lock: let go of it while waiting.
	for (const stopped_thread& stopped : fStoppedThreads) {
		BLooper* looper = stopped.looper;
		int32 held = 0;
		// Only the thread that holds the lock may release it. The lock nests, so it is released as
		// often as it was taken and then taken again the same number of times: a count of 2 means
		// two Unlock calls before the wait and two Lock calls after it.
		if (looper->LockingThread() == find_thread(nullptr)) {
			held = looper->CountLocks();
			for (int32 i = 0; i < held; i++)
				looper->Unlock();
		}
		wait_for_thread(stopped.thread, nullptr);
		for (int32 i = 0; i < held; i++)
			looper->Lock();
	}
	fStoppedThreads.clear();
}

BView*
KHeaderView::ListView() const
{
	// A cast across to the view side of the list object. It gives null for a null fList and for a
	// list that is not a view, so callers test the result.
	return dynamic_cast<BView*>(fList);
}

BRect
KHeaderView::ColumnFrame(KColumn* column) const
{
	BRect frame = Bounds();
	frame.left = column->LeftBorder();
	if (!column->IsExtend())
		frame.right = column->RightBorder();
	return frame;
}

namespace {

// The colour the heads are drawn from: the parent's. The heads' faces are the view's erase, so
// the view is never transparent: a parent without a colour of its own (a pane that only holds
// other views, as far up as the window) hands down the nearest colour above it, or the panel's.
rgb_color
head_color_for(const BView* view)
{
	if (view->Parent() == nullptr && view->ViewColor() != B_TRANSPARENT_COLOR)
		return view->ViewColor();
	for (const BView* above = view->Parent(); above != nullptr; above = above->Parent()) {
		if (above->ViewColor() != B_TRANSPARENT_COLOR)
			return above->ViewColor();
	}
	return ui_color(B_PANEL_BACKGROUND_COLOR);
}

} // namespace

void
KHeaderView::AttachedToWindow()
{
	ResizeTo(Bounds().Width(), HeightForFont());
	fHeadColor = head_color_for(this);
	// The view is erased in this colour before Draw, which is why Draw can leave plain faces
	// unfilled.
	SetViewColor(fHeadColor);
	BView::AttachedToWindow();
}

float
KHeaderView::HeightForFont() const
{
	font_height height;
	GetFontHeight(&height);
	// Rounded up before the margin is added: an ascent of 9.3 and a descent of 2.4 give 12 + 7 =
	// 19.
	return std::ceil(height.ascent + height.descent) + 7;
}

void
KHeaderView::DetachedFromWindow()
{
	StopTracking();
	ActiveAutoScrolling(false);
	WaitForStoppedThreads();
	BView::DetachedFromWindow();
}

void
KHeaderView::StopTracking()
{
	if (fTracking) {
		EndRectTracking();
		fTracking = false;
	}
}

// Drawing.

void
KHeaderView::Draw(BRect update)
{
	InternalDraw(this, update, false);
}

// Walks the shown columns with x as the left edge of the next head. x must advance past heads
// outside the update too, since the later heads and the empty one at the end start from it.
void
KHeaderView::InternalDraw(BView*, BRect update, bool complete)
{
	BRect bounds = Bounds();
	float x = 0;
	if (fList != nullptr) {
		for (int32 i = 0; i < fList->CountColumns(); i++) {
			KColumn* column = fList->ColumnAt(i);
			if (!column->IsVisible() || column->NoHeader())
				continue;
			if (x <= update.right && (column->IsExtend() || column->RightBorder() >= update.left)) {
				// The frame reaches one past the column's border, onto the first pixel of the next
				// head: with a border at 100 this head ends at 101 and the next starts at 101.
				BRect head(x, bounds.top, column->RightBorder() + 1, bounds.bottom);
				PushState();
				SetLowColor(fHeadColor);
				BRegion clip(head);
				ConstrainClippingRegion(&clip);
				DrawHead(this, column, head, column == fColumn && fPushed, complete);
				PopState();
			}
			x = column->RightBorder() + 1;
		}
	}
	ConstrainClippingRegion(nullptr);
	if (x < update.right) {
		SetLowColor(fHeadColor);
		DrawHead(this, nullptr, BRect(x, bounds.top, update.right + 5, bounds.bottom), false, true);
	}
}

void
KHeaderView::DrawHead(BView* into, KColumn* column, BRect frame, bool pushed, bool complete)
{
	// The caller hands over the face colour as the low colour. It is kept because the fill and
	// DrawBorder change the low colour, and the border tints must come from the unpressed face.
	rgb_color base = into->LowColor();
	if (complete || pushed) {
		if (pushed)
			into->SetLowColor(tint_color(base, B_DARKEN_1_TINT));
		into->FillRect(frame.InsetByCopy(2, 2), B_SOLID_LOW);
	}
	if (column != nullptr)
		DrawLabel(into, column, frame, pushed);
	DrawBorder(into, column, frame, base, pushed);
	into->SetLowColor(base);
}

void
KHeaderView::DrawLabel(BView* into, KColumn* column, BRect frame, bool)
{
	BFont saved;
	into->GetFont(&saved);
	if (column->IsSelected()) {
		BFont italic(saved);
		italic.SetFace(B_ITALIC_FACE);
		into->SetFont(&italic, B_FONT_FACE);
	}
	column->DrawAdjustedString(into, frame.InsetByCopy(5, 5), column->Name());
	if (column->IsSelected())
		into->SetFont(&saved, B_FONT_FACE);
}

void
KHeaderView::DrawBorder(BView* into, KColumn*, BRect frame, rgb_color base, bool pushed)
{
	// The outer line covers bottom, left and top. The right side is left open, because the next
	// head's left line falls on that same pixel column.
	into->SetLowColor(tint_color(base, B_DARKEN_4_TINT));
	into->StrokeLine(
	    BPoint(frame.right, frame.bottom), BPoint(frame.left, frame.bottom), B_SOLID_LOW);
	into->StrokeLine(BPoint(frame.left, frame.top), B_SOLID_LOW);
	into->StrokeLine(BPoint(frame.right, frame.top), B_SOLID_LOW);
	frame.InsetBy(1, 1);
	into->SetLowColor(tint_color(base, pushed ? B_DARKEN_3_TINT : B_LIGHTEN_2_TINT));
	into->StrokeLine(BPoint(frame.left, frame.bottom), BPoint(frame.left, frame.top), B_SOLID_LOW);
	into->StrokeLine(BPoint(frame.right, frame.top), B_SOLID_LOW);
	into->SetLowColor(tint_color(base, pushed ? B_LIGHTEN_2_TINT : B_DARKEN_2_TINT));
	into->StrokeLine(
	    BPoint(frame.right, frame.bottom), BPoint(frame.left, frame.bottom), B_SOLID_LOW);
}

void
KHeaderView::DrawAll(BRect rect)
{
	// No erase comes before this drawing, so the heads are asked for with complete set and the
	// list's band is filled by hand below.
	InternalDraw(this, rect, true);
	BView* list = ListView();
	if (list == nullptr || list->Window() == nullptr)
		return;
	BRect listBounds = list->Bounds();
	BRect band(rect.left, listBounds.top, rect.right, listBounds.bottom);
	BRegion clip(band);
	list->ConstrainClippingRegion(&clip);
	// What an update would do: erase, then draw.
	list->PushState();
	list->SetLowColor(list->ViewColor());
	list->FillRect(band, B_SOLID_LOW);
	list->PopState();
	list->Draw(band);
	list->ConstrainClippingRegion(nullptr);
}

void
KHeaderView::InvalidateAll()
{
	Invalidate();
	if (BView* list = ListView())
		list->Invalidate();
}

void
KHeaderView::InvalidateAll(BRect rect)
{
	Invalidate(rect);
	if (BView* list = ListView()) {
		BRect listBounds = list->Bounds();
		list->Invalidate(BRect(rect.left, listBounds.top, rect.right, listBounds.bottom));
	}
}

// The pop-up menu.

void
KHeaderView::BuildPopupMenu(BPopUpMenu* menu, KColumn*)
{
	for (int32 i = 0; fList != nullptr && i < fList->CountColumns(); i++) {
		KColumn* column = fList->ColumnAt(i);
		if (!column->IsHiddable())
			continue;
		BMessage* message = new BMessage(K_HEADER_TOGGLE_COLUMN);
		// The position in the list, not in the menu: if only columns 0 and 2 can be hidden, the
		// second item carries 2.
		message->AddInt32("index", i);
		BMenuItem* item = new BMenuItem(column->Name(), message);
		item->SetMarked(column->IsVisible());
		menu->AddItem(item);
	}
}

bool
KHeaderView::PopupMenuAction(BMenuItem*, BMessage* message, KColumn*)
{
	if (fList == nullptr || message == nullptr || message->what != K_HEADER_TOGGLE_COLUMN)
		return false;
	KColumn* column = fList->ColumnAt(message->GetInt32("index", -1));
	// An index that finds no column still counts as handled, so the column's own handler is not
	// tried on this message.
	if (column != nullptr) {
		column->ToggleVisibility();
		fList->Update();
		InvalidateAll();
	}
	return true;
}

void
KHeaderView::InvokePopupMenu(BPoint where)
{
	if (fList == nullptr)
		return;
	KColumn* column = fList->ColumnAt(where, 0);
	BPopUpMenu menu("", false, false);
	BuildPopupMenu(&menu, column);
	if (column != nullptr)
		column->BuildPopupMenu(&menu);
	if (menu.CountItems() == 0)
		return;
	// With these flags the call returns only when the menu has closed, and the chosen item comes
	// back instead of its message being sent.
	BMenuItem* item = menu.Go(ConvertToScreen(where), false, false, false);
	if (item == nullptr || fList == nullptr)
		return;
	if (!PopupMenuAction(item, item->Message(), column) && column != nullptr &&
	    column->PopupMenuAction(item, item->Message()))
		InvalidateAll();
}

// The mouse protocol.

void
KHeaderView::SetHandCursor()
{
	if (be_app != nullptr)
		be_app->SetCursor(B_HAND_CURSOR);
}

void
KHeaderView::SetWaitForMode(uint32 mode)
{
	// Pulse and MouseMoved repeat this call; leaving when the mode is already set avoids setting
	// the cursor again each time.
	if ((mode != HEADER_WAIT_RESIZE && mode != HEADER_WAIT_REFIT) || fState == mode)
		return;
	fState = mode;
	if (be_app != nullptr)
		be_app->SetCursor(
		    mode == HEADER_WAIT_RESIZE ? K_VERTICAL_SPLIT_CURSOR : K_VERTICAL_FIT_CURSOR);
}

void
KHeaderView::SelectWaitForMode()
{
	SetWaitForMode((modifiers() & B_SHIFT_KEY) != 0 ? HEADER_WAIT_REFIT : HEADER_WAIT_RESIZE);
}

KColumn*
KHeaderView::ResizeHandleAt(BPoint where) const
{
	if (fList == nullptr)
		return nullptr;
	KColumn* column = fList->ColumnAt(where, kHandleSlack);
	if (column == nullptr || !column->IsResizable() || column->IsExtend())
		return nullptr;
	// The column may have been hit anywhere in its width, so the pointer must also be near its
	// right border: with a border at 100, x from 95 to 105 passes.
	if (where.x < column->RightBorder() - kHandleSlack ||
	    where.x > column->RightBorder() + kHandleSlack)
		return nullptr;
	return column;
}

int32
KHeaderView::StartWaitingForResizing(BPoint where)
{
	if (ResizeHandleAt(where) == nullptr)
		return -1;
	SelectWaitForMode();
	return 0;
}

int32
KHeaderView::StartResizingColumn(KColumn* column)
{
	if (fState != HEADER_WAIT_RESIZE)
		return -1;
	MakeFocus(true);
	fState = HEADER_RESIZING;
	fColumn = column;
	fPushed = false;
	SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS | B_NO_POINTER_HISTORY);
	return 0;
}

int32
KHeaderView::StartRefittingColumn(KColumn* column)
{
	if (fState != HEADER_WAIT_REFIT)
		return -1;
	fState = HEADER_REFITTING;
	fColumn = column;
	// The border moved is the one with the next column shown.
	fNeighbour = fList->NextColumn(column);
	// With no shown column left, fNeighbour ends as null and HandleMove ignores the moves of this
	// gesture.
	while (fNeighbour != nullptr && !fNeighbour->IsVisible())
		fNeighbour = fList->NextColumn(fNeighbour);
	fPushed = false;
	SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS | B_NO_POINTER_HISTORY);
	return 0;
}

int32
KHeaderView::StartSelectingColumn(KColumn* column)
{
	if (fState != HEADER_IDLE)
		return -1;
	fState = HEADER_PRESSED;
	fColumn = column;
	fPushed = true;
	Invalidate(ColumnFrame(column));
	SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS | B_NO_POINTER_HISTORY);
	return 0;
}

void
KHeaderView::MouseDown(BPoint where)
{
	if (fList == nullptr)
		return;
	// The slack finds resize handles only; a press elsewhere acts on the head under it.
	KColumn* handle = fList->ColumnAt(where, kHandleSlack);
	KColumn* head = fList->ColumnAt(where, 0);
	int32 buttons = 0;
	if (Window() != nullptr && Window()->CurrentMessage() != nullptr)
		buttons = Window()->CurrentMessage()->GetInt32("buttons", 0);
	// The step from the pointer to the head's top left corner. A head starting at 100 and pressed
	// at (130, 8) gives (-30, -8), so where + fGrab later yields the corner again.
	if (head != nullptr)
		fGrab = BPoint(head->LeftBorder() - where.x, -where.y);

	if (buttons == B_SECONDARY_MOUSE_BUTTON) {
		if (fState == HEADER_WAIT_RESIZE && handle != nullptr) {
			// The secondary button refits without Shift. The state is moved on first because
			// StartRefittingColumn accepts only HEADER_WAIT_REFIT.
			SetWaitForMode(HEADER_WAIT_REFIT);
			StartRefittingColumn(handle);
		} else if (fState == HEADER_WAIT_REFIT && handle != nullptr) {
			StartRefittingColumn(handle);
		} else {
			InvokePopupMenu(where);
		}
		return;
	}
	if (fState == HEADER_WAIT_RESIZE && handle != nullptr) {
		StartResizingColumn(handle);
	} else if (fState == HEADER_WAIT_REFIT && handle != nullptr) {
		StartRefittingColumn(handle);
	} else if ((modifiers() & B_CONTROL_KEY) != 0) {
		// Kept on the screen: the strip itself moves as the list scrolls.
		fGrab = ConvertToScreen(where);
		fState = HEADER_SCROLLING;
		SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS | B_NO_POINTER_HISTORY);
	} else if (head != nullptr) {
		StartSelectingColumn(head);
	}
}

void
KHeaderView::MouseMoved(BPoint where, uint32 transit, const BMessage*)
{
	HandleMove(where, transit);
}

void
KHeaderView::HandleMove(BPoint where, uint32 transit)
{
	if (fList == nullptr)
		return;
	bool inside = transit == B_INSIDE_VIEW || transit == B_ENTERED_VIEW;
	BRect bounds = Bounds();
	switch (fState) {
	case HEADER_IDLE:
		if (inside)
			StartWaitingForResizing(where);
		break;
	case HEADER_WAIT_RESIZE:
	case HEADER_WAIT_REFIT:
		if ((inside && StartWaitingForResizing(where) != 0) || transit == B_EXITED_VIEW) {
			fState = HEADER_IDLE;
			SetHandCursor();
		}
		break;
	case HEADER_RESIZING:
		ResizeColumn(fColumn, where);
		break;
	case HEADER_REFITTING:
		if (fNeighbour != nullptr)
			RefitColumn(fColumn, fNeighbour, where);
		break;
	case HEADER_PRESSED:
		// The first move turns the press on a movable column into a drag, after which MouseUp no
		// longer selects. Other columns stay pressed.
		if (!fColumn->IsMovable())
			break;
		fState = HEADER_DRAGGING;
		[[fallthrough]];
	case HEADER_DRAGGING:
		if (transit == B_EXITED_VIEW || transit == B_OUTSIDE_VIEW) {
			// Leaving above or below tears a hideable head off; leaving sideways starts
			// auto-scrolling and the drag goes on.
			if (fColumn->IsHiddable() && (where.y < bounds.top || where.y > bounds.bottom)) {
				fState = HEADER_TORN_OFF;
				fColumn->Hide();
				BRect outline(0, 0, fColumn->Width(), bounds.Height());
				outline.OffsetTo(where + fGrab);
				BeginRectTracking(outline, B_TRACK_WHOLE_RECT);
				fTracking = true;
				fList->Update();
				InvalidateAll();
				break;
			}
			if (where.y >= bounds.top && where.y <= bounds.bottom)
				ActiveAutoScrolling(true);
		} else if (transit != B_INSIDE_VIEW) {
			break;
		}
		fLastPoint = where;
		DragColumn(fColumn, where, fGrab);
		break;
	case HEADER_TORN_OFF:
		if (transit == B_ENTERED_VIEW)
			DropTornOff(where);
		else if (where.x > bounds.right || where.x < bounds.left)
			ActiveAutoScrolling(true);
		break;
	// In this state fGrab holds the last screen position, not the grab offset: a pointer moved
	// from 200 to 212 scrolls the list by 12.
	case HEADER_SCROLLING: {
		BPoint screen = ConvertToScreen(where);
		if (BView* list = ListView())
			list->ScrollBy(screen.x - fGrab.x, 0);
		fGrab = screen;
		break;
	}
	default:
		fState = HEADER_IDLE;
		break;
	}
}

void
KHeaderView::DropTornOff(BPoint where)
{
	fState = HEADER_DRAGGING;
	ActiveAutoScrolling(false);
	StopTracking();
	KColumn* column = fColumn;
	if (column->IsMovable()) {
		KColumn* target = fList->ColumnAt(where, 0);
		if (target != nullptr) {
			// Taken out before the target's index is read, so that the index counts in the
			// shortened list. With A, B, C and A dropped on C, C is then at 1, not 2.
			fList->RemoveColumn(column);
			int32 index = fList->IndexOfColumn(target);
			while (target != nullptr && target->IsStickLeft()) {
				index++;
				target = fList->ColumnAt(index);
			}
			// The right half of the target means behind it. For a target from 100 to 200, a drop
			// at 160 compares 40 with 60 and goes behind; one at 120 compares 80 with 20 and goes
			// in front.
			if (target == nullptr ||
			    target->RightBorder() - where.x <= where.x - target->LeftBorder())
				index++;
			// If the loop ran off the end of the list, index is one past the count here, and the
			// minimum brings it back.
			fList->AddColumn(column, std::min(index, fList->CountColumns()));
		}
	}
	column->Show();
	fList->Update();
	InvalidateAll();
}

void
KHeaderView::DragColumn(KColumn* column, BPoint where, BPoint grab)
{
	int32 index = fList->IndexOfColumn(column);
	float x = where.x + grab.x;
	KColumn* next = fList->ColumnAt(index + 1);
	// x is the left edge the dragged head would have. With the head at 100 and a next column 50
	// wide, they change places from x = 145 on, when the head is nearly where the move will put
	// it.
	if (next != nullptr && x + 5 >= column->LeftBorder() + next->Width()) {
		fList->MoveColumn(column, index + 1);
		InvalidateAll();
		return;
	}
	KColumn* previous = index > 0 ? fList->ColumnAt(index - 1) : nullptr;
	if (previous != nullptr && !previous->IsStickLeft() && x - 5 <= previous->LeftBorder()) {
		fList->MoveColumn(column, index - 1);
		InvalidateAll();
		return;
	}
	BRect bounds = Bounds();
	// The column keeps its place: redrawing all the heads wipes the outline of the last pass
	// before the new one is stroked.
	InternalDraw(this, bounds, true);
	rgb_color low = LowColor();
	SetLowColor(0, 0, 200);
	StrokeRect(BRect(x, 0, x + column->Width(), bounds.Height()), B_SOLID_LOW);
	SetLowColor(low);
}

void
KHeaderView::ResizeColumn(KColumn* column, BPoint where)
{
	float left = column->LeftBorder();
	float width = where.x - left;
	if (width <= column->MinWidth())
		return;
	column->SetWidth(width);
	fList->Update();
	BRect bounds = Bounds();
	DrawAll(BRect(left, bounds.top, bounds.right, bounds.bottom));
}

void
KHeaderView::RefitColumn(KColumn* column, KColumn* next, BPoint where)
{
	// What one column gains the other loses: with a border at 100 and the pointer at 110, widths
	// of 100 and 50 become 110 and 40, and their sum stays the same.
	float delta = where.x - column->RightBorder();
	float width = column->Width() + delta;
	float nextWidth = next->Width() - delta;
	if (width <= column->MinWidth() || nextWidth <= next->MinWidth())
		return;
	// Read before the widths change. The redraw starts at the smaller of the old and new borders,
	// so that both are covered.
	float oldRight = column->RightBorder();
	column->SetWidth(width);
	next->SetWidth(nextWidth);
	fList->Update();
	BRect bounds = Bounds();
	float right = next->IsExtend() ? bounds.right : next->RightBorder();
	DrawAll(BRect(std::min(oldRight, column->RightBorder()), bounds.top, right, bounds.bottom));
}

void
KHeaderView::MouseUp(BPoint where)
{
	if (fList == nullptr)
		return;
	switch (fState) {
	case HEADER_RESIZING:
	case HEADER_REFITTING:
		if (!Bounds().Contains(where) || ResizeHandleAt(where) == nullptr) {
			fState = HEADER_IDLE;
			SetHandCursor();
		} else {
			SelectWaitForMode();
		}
		break;
	case HEADER_PRESSED:
		fPushed = false;
		if (fList->ColumnAt(where, 0) == fColumn && fColumn->IsSelectable()) {
			fList->Select(fColumn);
			// The whole strip, since the head that was current before loses its italic label.
			Invalidate();
		} else {
			Invalidate(ColumnFrame(fColumn));
		}
		fState = HEADER_IDLE;
		break;
	case HEADER_DRAGGING:
		fState = HEADER_IDLE;
		Invalidate();
		break;
	case HEADER_TORN_OFF:
		StopTracking();
		fState = HEADER_IDLE;
		break;
	default:
		fState = HEADER_IDLE;
		break;
	}
	EndGesture();
}

void
KHeaderView::EndGesture()
{
	fColumn = nullptr;
	fNeighbour = nullptr;
	fPushed = false;
	ActiveAutoScrolling(false);
}

void
KHeaderView::Pulse()
{
	// Catches Shift being pressed or released while the pointer rests, when no MouseMoved arrives.
	if (fState == HEADER_WAIT_RESIZE || fState == HEADER_WAIT_REFIT)
		SelectWaitForMode();
}

// Auto-scroll.

void
KHeaderView::ActiveAutoScrolling(bool on)
{
	if (on && !fScrolling) {
		if (Window() == nullptr)
			return;
		auto run = std::make_shared<scroll_run>();
		run->view = this;
		run->looper = Window();
		// The thread takes a plain pointer, so its shared reference travels in a heap object that
		// the thread deletes. If the spawn fails, no thread will do so and it is deleted here.
		auto* reference = new std::shared_ptr<scroll_run>(run);
		thread_id thread =
		    spawn_thread(auto_scroll_thread, "header_auto_scrolling", B_LOW_PRIORITY, reference);
		if (thread < 0) {
			delete reference;
			return;
		}
		fRun = run;
		fScrollThread = thread;
		fScrolling = true;
		resume_thread(thread);
	} else if (!on && fScrolling) {
		// A request the thread sees at its next pass; it is waited for when the view leaves its
		// window, where the window's lock can be let go.
		fRun->stop = true;
		fStoppedThreads.push_back({fScrollThread, fRun->looper});
		fRun.reset();
		fScrollThread = 0;
		fScrolling = false;
	}
}

status_t
KHeaderView::auto_scroll_thread(void* data)
{
	std::shared_ptr<scroll_run> run = *static_cast<std::shared_ptr<scroll_run>*>(data);
	delete static_cast<std::shared_ptr<scroll_run>*>(data);
	while (!run->stop) {
		if (!run->looper->Lock())
			break;
		// Tested again under the lock, as the flag may have been set while the thread was waiting
		// for it.
		if (!run->stop)
			run->view->AutoScrolling();
		run->looper->Unlock();
		// 10 ms without the lock, so that the window's own messages get their turn; at 2 a pass,
		// scrolling stays at or below 200 a second.
		snooze(10000);
	}
	return B_OK;
}

void
KHeaderView::AutoScrolling()
{
	BView* list = ListView();
	if (list == nullptr)
		return;
	BPoint where;
	uint32 buttons;
	GetMouse(&where, &buttons, true);
	BRect bounds = Bounds();
	if (where.x > bounds.right)
		list->ScrollBy(2, 0);
	else if (where.x < bounds.left && bounds.left > 0)
		list->ScrollBy(-2, 0);
	else
		return;
	GetMouse(&where, &buttons, true);
	// B_INSIDE_VIEW lets a drag go on to DragColumn; with an outside transit the same position
	// could tear the column off.
	HandleMove(where, B_INSIDE_VIEW);
}
