/*
 * Arranges panes in a row or a stack with a draggable bar between neighbours. fChildren keeps each
 * pane's view and original bounds; PackEverything turns that list into child views and bars, and
 * UnpackEverything takes them apart again, which is how removal and a change of posture work. Once
 * packed, a bar finds its panes as its previous and next siblings, so the order of the child views
 * matters. Dragging, double clicks and HideChild end in KSplit::SplitTo, which moves the bar and
 * resizes or shuts its neighbours, or makes the whole pane grow.
 */
#include "layout/SplitPane.h"

#include "layout/Cursors.h"

#include <app/Application.h>
#include <app/Message.h>
#include <interface/Cursor.h>
#include <interface/Menu.h>
#include <interface/MenuItem.h>
#include <interface/Screen.h>
#include <interface/Window.h>

#include <algorithm>

namespace {

// The thickness of a bar as a width or height measure (5 pixels).
const float kBarMeasure = 4;
// A pane dragged down to this size snaps shut.
const float kSnapSize = 10;

// One helper per axis question, so that either orientation goes through the same code: "along"
// is the layout direction (y for stacked panes, B_HORIZONTAL; x for side by side, B_VERTICAL).
float
along(BPoint p, orientation o)
{
	return o == B_HORIZONTAL ? p.y : p.x;
}

BPoint
point(float alongValue, float acrossValue, orientation o)
{
	return o == B_HORIZONTAL ? BPoint(acrossValue, alongValue) : BPoint(alongValue, acrossValue);
}

float
start(BRect r, orientation o)
{
	return o == B_HORIZONTAL ? r.top : r.left;
}

float
end(BRect r, orientation o)
{
	return o == B_HORIZONTAL ? r.bottom : r.right;
}

float
length(BRect r, orientation o)
{
	return end(r, o) - start(r, o);
}

float
breadth(BRect r, orientation o)
{
	return o == B_HORIZONTAL ? r.Width() : r.Height();
}

// Resizes view to the given measures along and across the layout direction.
void
resize(BView* view, float alongSize, float acrossSize, orientation o)
{
	alongSize = std::max(alongSize, 0.0f);
	if (o == B_HORIZONTAL)
		view->ResizeTo(acrossSize, alongSize);
	else
		view->ResizeTo(alongSize, acrossSize);
}

// The point one pixel past view along the layout direction (its bottom-left or top-right + 1).
BPoint
after_view(BView* view, orientation o)
{
	BRect frame = view->Frame();
	return o == B_HORIZONTAL ? BPoint(frame.left, frame.bottom + 1)
	                         : BPoint(frame.right + 1, frame.top);
}

uint32
leading_mode(orientation o)
{
	return o == B_HORIZONTAL ? (B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP)
	                         : (B_FOLLOW_LEFT | B_FOLLOW_TOP_BOTTOM);
}

uint32
trailing_mode(orientation o)
{
	return o == B_HORIZONTAL ? (B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM)
	                         : (B_FOLLOW_RIGHT | B_FOLLOW_TOP_BOTTOM);
}

// Hidden by its own Hide(), whatever its parents are.
bool
shut(const BView* view)
{
	return view->IsHidden(view->Parent());
}

} // namespace

void
draw_separator(BView* view, orientation posture)
{
	rgb_color base = view->LowColor();
	// Five lines match a bar's thickness measure of 4. The shades are worked out first, since the
	// loop overwrites the low colour.
	const rgb_color lines[5] = {tint_color(base, B_DARKEN_3_TINT), base,
	    tint_color(base, B_DARKEN_1_TINT), tint_color(base, B_DARKEN_2_TINT),
	    tint_color(base, B_DARKEN_3_TINT)};
	BRect bounds = view->Bounds();
	for (int i = 0; i < 5; i++) {
		view->SetLowColor(lines[i]);
		if (posture == B_HORIZONTAL) {
			view->StrokeLine(BPoint(bounds.left, bounds.top + i),
			    BPoint(bounds.right, bounds.top + i), B_SOLID_LOW);
		} else {
			view->StrokeLine(BPoint(bounds.left + i, bounds.bottom),
			    BPoint(bounds.left + i, bounds.top), B_SOLID_LOW);
		}
	}
	view->SetLowColor(base);
}

// #pragma mark - KSeparator

KSeparator::KSeparator(int, orientation posture, const char* name)
    : BView(BRect(0, 0, 4, 4), name, B_FOLLOW_NONE, B_WILL_DRAW), fPosture(posture)
{
	SetViewColor(tint_color(LowColor(), B_DARKEN_1_TINT));
}

void
KSeparator::Draw(BRect)
{
	draw_separator(this, fPosture);
}

// #pragma mark - KSplit

KSplit::KSplit(int unused, orientation posture, const char* name)
    : KSeparator(unused, posture, name)
{
}

void
KSplit::SetLimits(float min_before, float min_after)
{
	fMinBefore = min_before;
	fRestoreSize = min_before;
	fMinAfter = min_after;
}

KSplitPane*
KSplit::Pane() const
{
	return dynamic_cast<KSplitPane*>(Parent());
}

void
KSplit::Draw(BRect)
{
	draw_separator(this, fPosture);
}

void
KSplit::AllAttached()
{
}

// Takes the bar's wanted corner in the split pane's coordinates and uses only its part along the
// layout. Only when the initiator is this bar itself does the minimum before it hold and can a
// shut pane be reopened.
void
KSplit::SplitTo(BPoint where, BView* initiator)
{
	KSplitPane* pane = Pane();
	if (pane == nullptr)
		return;
	const orientation o = fPosture;
	BView* prev = PreviousSibling();
	BView* next = NextSibling();
	where = point(along(where, o), 0, o);
	// Both are size measures. For a bar at 100 between a pane starting at 0 and one ending at 299,
	// before is 99 and after is 299 - 104 - 1 = 194.
	float before = prev != nullptr ? along(where, o) - start(prev->Frame(), o) - 1 : 0;
	float after = next != nullptr ? end(next->Frame(), o) - (kBarMeasure + along(where, o)) - 1 : 0;

	// Squeezing the next pane below its minimum grows the pane instead.
	bool neighboursShown = (prev == nullptr || !shut(prev)) && (next == nullptr || !shut(next));
	if (after < fMinAfter && neighboursShown) {
		BView* grower = initiator != nullptr ? initiator->PreviousSibling() : nullptr;
		if (grower == nullptr)
			return;
		if (shut(grower))
			grower->Show();
		// The pane before the bar is the one that stretches, and the views behind it shift with
		// the far edge. With after at 50 and a minimum of 80, the growth is 30.
		pane->SetFollowAllView(grower);
		float growth = fMinAfter - after;
		if (o == B_HORIZONTAL)
			pane->resize_by(0, growth);
		else
			pane->resize_by(growth, 0);
		pane->ResetFollowAll();
		return;
	}

	// With a minimum of 80, the bar follows its own drag down to 80, stays put from 79 to 11, and
	// shuts the pane at 10 or less.
	bool snap = before <= kSnapSize && prev != nullptr && !shut(prev);
	if (!snap && before < fMinBefore && initiator == this) {
		// Side by side, a drag past a collapsed pane moves the bar before it instead.
		if (o == B_VERTICAL && prev != nullptr && shut(prev) && before < 0) {
			auto* barBefore = dynamic_cast<KSplit*>(prev->PreviousSibling());
			if (barBefore != nullptr)
				barBefore->SplitTo(where, barBefore);
		}
		return;
	}

	// The early returns come before updates are switched off; one added between here and
	// EnableUpdates would leave the window without redraws.
	BWindow* window = Window();
	if (window != nullptr)
		window->DisableUpdates();
	// A pane snapping shut gives its room to the next one, so the bar goes to the pane's start and
	// after is worked out again.
	if (snap) {
		where = point(start(prev->Frame(), o), 0, o);
		after = next != nullptr ? end(next->Frame(), o) - (kBarMeasure + along(where, o)) - 1 : 0;
	}
	MoveTo(where);

	float across = prev != nullptr ? breadth(prev->Frame(), o) : breadth(pane->Bounds(), o);
	if (next != nullptr) {
		if (!shut(next)) {
			resize(next, after, across, o);
			next->MoveTo(after_view(this, o));
		} else {
			// A shut next pane takes no room, so the bar behind it is drawn up against this one.
			BView* sibling = next->NextSibling();
			while (sibling != nullptr && shut(sibling))
				sibling = sibling->NextSibling();
			if (dynamic_cast<KSplit*>(sibling) != nullptr && sibling != initiator)
				sibling->MoveTo(after_view(this, o));
		}
	}

	if (prev != nullptr) {
		// The reopened pane is placed and sized while still hidden, so that it appears in its
		// final position.
		if (shut(prev) && initiator == this) {
			BView* barBefore = prev->PreviousSibling();
			prev->MoveTo(barBefore != nullptr ? after_view(barBefore, o) : BPoint(0, 0));
			// The reopened pane ends one pixel before the bar, so the two never overlap.
			resize(prev, along(where, o) - start(prev->Frame(), o) - 1,
			    breadth(Frame(), o), o);
			prev->Show();
		} else if (snap) {
			fRestoreSize = length(prev->Frame(), o);
			resize(prev, 0, across, o);
			prev->Hide();
		} else if (!shut(prev)) {
			resize(prev, before, across, o);
		}
	}
	if (window != nullptr)
		window->EnableUpdates();
}

void
KSplit::MouseDown(BPoint where)
{
	int32 clicks = 1;
	if (Window() != nullptr && Window()->CurrentMessage() != nullptr)
		Window()->CurrentMessage()->FindInt32("clicks", &clicks);
	// A single click starts a drag; a double click ends the drag its first click began and toggles
	// the pane before the bar.
	if (clicks < 2) {
		SetMouseEventMask(B_POINTER_EVENTS,
		    B_LOCK_WINDOW_FOCUS | B_SUSPEND_VIEW_FOCUS | B_NO_POINTER_HISTORY);
		fTracking = true;
		fGrab = where;
		return;
	}
	fTracking = false;
	BView* prev = PreviousSibling();
	if (prev == nullptr)
		return;
	if (!shut(prev)) {
		// The pane's own corner makes before -1 in SplitTo, which is within the snap size.
		SplitTo(prev->Frame().LeftTop(), this);
	} else {
		BPoint corner = Frame().LeftTop();
		// The extra 1 makes up for the pixel SplitTo subtracts: with the shut pane and the bar
		// both at 0 and 80 to restore, the bar goes to 81 and before is 80.
		SplitTo(point(along(corner, fPosture) + fRestoreSize + 1, 0, fPosture), this);
	}
	if (be_app != nullptr)
		be_app->SetCursor(B_HAND_CURSOR);
}

void
KSplit::MouseMoved(BPoint where, uint32 transit, const BMessage*)
{
	if (fTracking) {
		// Both points are relative to the bar, which moves with the drag, so their difference is
		// the step still to make: grabbed at 2 with the pointer now at 7, a bar at 100 goes to
		// 105.
		SplitTo(Frame().LeftTop() + (where - fGrab), this);
		return;
	}
	uint32 buttons = 0;
	if (Window() != nullptr && Window()->CurrentMessage() != nullptr)
		Window()->CurrentMessage()->FindInt32("buttons", reinterpret_cast<int32*>(&buttons));
	if (buttons != 0 || be_app == nullptr)
		return;
	if (transit == B_ENTERED_VIEW) {
		be_app->SetCursor(fPosture == B_VERTICAL ? K_VERTICAL_SPLIT_CURSOR
		                                         : K_HORIZONTAL_SPLIT_CURSOR);
	} else if (transit == B_EXITED_VIEW) {
		be_app->SetCursor(B_HAND_CURSOR);
	}
}

void
KSplit::MouseUp(BPoint where)
{
	fTracking = false;
	if (!Bounds().Contains(where) && be_app != nullptr)
		be_app->SetCursor(B_HAND_CURSOR);
}

// #pragma mark - KSplitPane

KSplitPane::KSplitPane(
    BRect frame, const char* name, orientation posture, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags | B_FRAME_EVENTS), fPosture(posture), fChildren(20)
{
}

KSplitPane::~KSplitPane()
{
	for (int32 i = 0; i < fChildren.CountItems(); i++)
		delete static_cast<simple_pack_info*>(fChildren.ItemAt(i));
}

void
KSplitPane::AddChild(BView* view)
{
	if (view == nullptr)
		return;
	// The bounds at this moment are kept as the pane's wanted size and later become the minimum
	// its bars allow.
	auto* info = new simple_pack_info{view, view->Bounds()};
	auto* previous = static_cast<simple_pack_info*>(fChildren.LastItem());
	fChildren.AddItem(info);
	if (Window() != nullptr)
		ReallyAddChild(info, previous);
}

int32
KSplitPane::IndexOf(BView* view) const
{
	for (int32 i = 0; i < fChildren.CountItems(); i++) {
		if (static_cast<simple_pack_info*>(fChildren.ItemAt(i))->view == view)
			return i;
	}
	return -1;
}

status_t
KSplitPane::RemoveChild(BView* view)
{
	int32 index = IndexOf(view);
	if (index < 0)
		return -1;
	// Taking everything apart and packing again keeps the bars matched to the remaining panes. The
	// view itself is not deleted and is left to the caller.
	bool attached = Window() != nullptr;
	if (attached)
		UnpackEverything();
	delete static_cast<simple_pack_info*>(fChildren.RemoveItem(index));
	if (attached)
		PackEverything();
	return 0;
}

status_t
KSplitPane::HideChild(BView* view)
{
	if (IndexOf(view) < 0 || view->Parent() != this || shut(view))
		return -1;
	auto* bar = dynamic_cast<KSplit*>(view->NextSibling());
	if (bar == nullptr)
		return -1;
	bar->SplitTo(view->Frame().LeftTop(), bar);
	return 0;
}

void
KSplitPane::SetPosture(orientation posture)
{
	if (posture == fPosture)
		return;
	fPosture = posture;
	if (Window() != nullptr) {
		// New bars are made for the new posture. Packing starts again from the recorded sizes, so
		// sizes set by dragging are lost and shut panes reopen.
		UnpackEverything();
		PackEverything();
	}
}

void
KSplitPane::SetFollowAllView(BView* view)
{
	bool seen = false;
	// Views before the given one hold to the near edge and those after it to the far edge, so that
	// growth lands in the given view.
	for (int32 i = 0; i < CountChildren(); i++) {
		BView* child = ChildAt(i);
		if (child == view) {
			child->SetResizingMode(B_FOLLOW_ALL);
			seen = true;
		} else {
			child->SetResizingMode(seen ? trailing_mode(fPosture) : leading_mode(fPosture));
		}
	}
}

void
KSplitPane::ResetFollowAll()
{
	int32 count = CountChildren();
	for (int32 i = 0; i < count; i++)
		ChildAt(i)->SetResizingMode(i == count - 1 ? uint32(B_FOLLOW_ALL) : leading_mode(fPosture));
}

void
KSplitPane::resize_by(float dx, float dy)
{
	for (BView* view = this; view != nullptr && (dx != 0 || dy != 0); view = view->Parent()) {
		// A view with a follow mode grows along with its parent, so the search goes up to the
		// first one with none, which takes the growth. When there is none, the window is resized
		// instead.
		if ((view->ResizingMode() & B_FOLLOW_ALL) != 0)
			continue;
		if (dx != 0) {
			view->ResizeBy(dx, 0);
			dx = 0;
		}
		if (dy != 0) {
			view->ResizeBy(0, dy);
			dy = 0;
		}
	}
	BWindow* window = Window();
	if ((dx == 0 && dy == 0) || window == nullptr)
		return;
	BRect frame = window->Frame();
	BRect screen = BScreen(window).Frame();
	// Growth that would push the window's corner off the screen is dropped: on a screen ending at
	// 1023, a window ending at 1000 does not grow by 50.
	if (screen.Contains(frame.RightBottom() + BPoint(dx, dy)))
		window->ResizeBy(dx, dy);
}

void
KSplitPane::AttachedToWindow()
{
	// After the first attachment the children are already in the tree; packing again would add a
	// second set of bars.
	if (!fFirstAttach)
		return;
	fFirstAttach = false;
	if (Parent() != nullptr) {
		SetViewColor(Parent()->ViewColor());
		SetLowColor(Parent()->LowColor());
		SetHighColor(Parent()->HighColor());
	}
	if (Window() != nullptr)
		PackEverything();
}

void
KSplitPane::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kSplitHorizontal:
		case kSplitVertical:
			SetPosture(message->what == kSplitHorizontal ? B_HORIZONTAL : B_VERTICAL);
			MarkSourceItem(message);
			break;
		default:
			BView::MessageReceived(message);
			break;
	}
}

void
KSplitPane::PackEverything()
{
	for (int32 i = 0; i < fChildren.CountItems(); i++) {
		ReallyAddChild(static_cast<simple_pack_info*>(fChildren.ItemAt(i)),
		    i > 0 ? static_cast<simple_pack_info*>(fChildren.ItemAt(i - 1)) : nullptr);
	}
}

void
KSplitPane::UnpackEverything()
{
	while (CountChildren() > 0) {
		BView* child = ChildAt(CountChildren() - 1);
		// The base version is called, since this class's RemoveChild drops the record, which is
		// needed to pack again.
		BView::RemoveChild(child);
		if (dynamic_cast<KSplit*>(child) != nullptr)
			delete child;
	}
}

void
KSplitPane::ReallyAddChild(simple_pack_info* info, simple_pack_info* previous)
{
	const orientation o = fPosture;
	BView* view = info->view;
	if (shut(view))
		view->Show();
	BRect bounds = Bounds();
	if (previous == nullptr) {
		BView::AddChild(view);
		view->MoveTo(0, 0);
		view->ResizeTo(bounds.right, bounds.bottom);
		view->SetResizingMode(B_FOLLOW_ALL);
		return;
	}
	BView* p = previous->view;
	// Until now the previous pane filled the rest; it is cut back to its recorded size. In a split
	// pane ending at 299, a recorded 99 puts the bar at 100 to 104 and the new view at 105, with a
	// measure of 194.
	resize(p, length(previous->frame, o), breadth(p->Frame(), o), o);
	p->SetResizingMode(leading_mode(o));

	auto* bar = new KSplit(0, o, "__");
	BView::AddChild(bar);
	bar->MoveTo(after_view(p, o));
	resize(bar, kBarMeasure, breadth(bounds, o), o);
	bar->SetResizingMode(leading_mode(o));
	bar->SetLimits(length(previous->frame, o), length(info->frame, o));

	view->SetResizingMode(B_FOLLOW_ALL);
	BView::AddChild(view);
	view->MoveTo(after_view(bar, o));
	resize(view, end(bounds, o) - along(view->Frame().LeftTop(), o), breadth(bounds, o), o);

	// Falling short of the recorded size makes the whole pane grow, and the view stretches with it
	// through its follow mode: 199 wanted and 194 given asks for 5 more.
	float d = info->frame.Height() - view->Frame().Height();
	if (d > 0)
		resize_by(0, d);
	d = info->frame.Width() - view->Frame().Width();
	if (d > 0)
		resize_by(d, 0);
}

namespace {

// Whether item is one of the items of menu or of its submenus.
bool
menu_holds(BMenu* menu, const void* item, int depth = 0)
{
	// Items without a submenu and views that are not menus arrive here as null and simply hold
	// nothing.
	if (menu == nullptr || depth > 16)
		return false;
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* candidate = menu->ItemAt(i);
		if (candidate == item)
			return true;
		if (menu_holds(candidate->Submenu(), item, depth + 1))
			return true;
	}
	return false;
}

// Whether item belongs to one of the menu bars in the tree under view.
bool
tree_holds(BView* view, const void* item)
{
	for (int32 i = 0; view != nullptr && i < view->CountChildren(); i++) {
		BView* child = view->ChildAt(i);
		if (menu_holds(dynamic_cast<BMenu*>(child), item) || tree_holds(child, item))
			return true;
	}
	return false;
}

} // namespace

// The "source" of a posture message is a pointer as the menu item put it; it is used only when
// it is an item of this window's menus, so a stale or foreign pointer is never touched.
void
KSplitPane::MarkSourceItem(BMessage* message)
{
	void* source = nullptr;
	BWindow* window = Window();
	if (window == nullptr || message->FindPointer("source", &source) != B_OK || source == nullptr)
		return;
	bool found = false;
	for (int32 i = 0; !found && i < window->CountChildren(); i++) {
		// A menu bar directly in the window has to be tested here, since tree_holds looks only at
		// what lies under the view it gets.
		BView* top = window->ChildAt(i);
		found = menu_holds(dynamic_cast<BMenu*>(top), source) || tree_holds(top, source);
	}
	if (found)
		static_cast<BMenuItem*>(source)->SetMarked(true);
}
