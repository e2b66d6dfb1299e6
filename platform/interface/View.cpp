// BView: the tree, geometry, coordinate conversions, hooks and input state.
// Drawing calls are in view_drawing.cpp.
#include <interface/View.h>

#include <app/Message.h>
#include <display/Display.h>
#include <interface/Bitmap.h>
#include <interface/Window.h>
#include <interface/painter/Painter.h>
#include <support/Debug.h>

#include "interface/ViewState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace BPrivate {

// Null until set_scroll_bar_follow_hook() is called; until then ScrollTo() moves the view without
// telling its bars.
static scroll_bar_follow_hook sScrollBarHook = nullptr;

void
set_scroll_bar_follow_hook(scroll_bar_follow_hook hook)
{
	sScrollBarHook = hook;
}

// Only stores the pointer: the view never deletes a bar, and a null bar clears the slot. Whatever
// sets a bar here must clear it before the bar dies, since ScrollTo() and the destructor use the
// pointer.
void
set_view_scroll_bar(BView* view, orientation direction, BScrollBar* bar)
{
	if (view == nullptr)
		return;
	if (direction == B_HORIZONTAL)
		view->fHorizontalScrollBar = bar;
	else
		view->fVerticalScrollBar = bar;
}

} // namespace BPrivate

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags) :
    BHandler(name), fParent(nullptr), fOwner(nullptr), fFrame(frame), fScrollOrigin(0, 0),
    fResizingMode(resizingMode), fFlags(flags), fShowLevel(0),
    fViewColor(ui_color(B_PANEL_BACKGROUND_COLOR)), fViewBitmapFollow(0), fViewBitmapOptions(0),
    fState(std::make_unique<BPrivate::ViewState>()), fEventMask(0), fEventOptions(0),
    fHorizontalScrollBar(nullptr), fVerticalScrollBar(nullptr), fAttached(false),
    fPendingGeometry(0)
{
	// Frames live on the pixel grid.
	fFrame.left = roundf(fFrame.left);
	// Each edge is rounded by itself, so the size may change a little: left 10.4 and right 20.6
	// (width 10.2) become 10 and 21 (width 11).
	fFrame.top = roundf(fFrame.top);
	fFrame.right = roundf(fFrame.right);
	fFrame.bottom = roundf(fFrame.bottom);
}

// Leaves the bars, then the tree, then deletes the children. The derived part of the object is
// already gone here, so a subclass's own DetachedFromWindow() or AllDetached() does not run for a
// view deleted while attached; the hooks of its children still do.
BView::~BView()
{
	if (fHorizontalScrollBar != nullptr)
		BPrivate::scroll_bar_target_gone(fHorizontalScrollBar, this);
	if (fVerticalScrollBar != nullptr)
		BPrivate::scroll_bar_target_gone(fVerticalScrollBar, this);
	if (fOwner != nullptr || fParent != nullptr) {
		// RemoveChild() runs the detach hooks and unlinks from the parent's list. A top view has
		// no parent, so it is only taken out of the window, without hooks.
		if (fParent != nullptr)
			fParent->RemoveChild(this);
		else if (fOwner != nullptr)
			_Detach();
	}
	// Children go with their parent, one at a time: a child's destructor may remove (and
	// delete) a sibling, which must then still be found among the children.
	while (!fChildren.empty()) {
		// The child is taken off the list and loses its parent before the delete, so that its own
		// destructor does not call RemoveChild() on this half-destroyed view. Its fOwner is null
		// by now too, cleared by _Detach().
		BView* child = fChildren.front();
		fChildren.erase(fChildren.begin());
		child->fParent = nullptr;
		delete child;
	}
}

// #pragma mark - hooks

void
BView::AttachedToWindow()
{
}
void
BView::AllAttached()
{
}
void
BView::DetachedFromWindow()
{
}
void
BView::AllDetached()
{
}
void
BView::Draw(BRect)
{
}
void
BView::DrawAfterChildren(BRect)
{
}
void
BView::MouseDown(BPoint)
{
}
void
BView::MouseUp(BPoint)
{
}
void
BView::MouseMoved(BPoint, uint32, const BMessage*)
{
}
void
BView::Pulse()
{
}
void
BView::FrameMoved(BPoint)
{
}
void
BView::FrameResized(float, float)
{
}
void
BView::WindowActivated(bool)
{
}

void
BView::KeyDown(const char* bytes, int32 numBytes)
{
	if (fOwner == nullptr)
		return;
	// Tab (Shift+Tab back) moves the focus among the navigable views; a view that types tabs
	// takes the key before it gets here.
	BMessage* message = fOwner->CurrentMessage();
	int32 modifiers = 0;
	if (message != nullptr)
		message->FindInt32("modifiers", &modifiers);
	// Command+Tab and Control+Tab are not navigation: they fall through and go up the chain.
	// Without a current message modifiers stays 0, so a bare tab still navigates.
	if (numBytes == 1 && bytes[0] == B_TAB && !(modifiers & (B_COMMAND_KEY | B_CONTROL_KEY))) {
		fOwner->_Navigate(modifiers & B_SHIFT_KEY);
		return;
	}
	// Other unhandled keys go up the chain like other messages.
	if (fOwner->CurrentMessage() != nullptr && NextHandler() != nullptr)
		NextHandler()->MessageReceived(fOwner->CurrentMessage());
}

void
BView::KeyUp(const char* bytes, int32 numBytes)
{
	if (fOwner != nullptr && fOwner->CurrentMessage() != nullptr && NextHandler() != nullptr)
		NextHandler()->MessageReceived(fOwner->CurrentMessage());
}

// A wheel message ends here only if this view or one above it has scroll bars; otherwise it is
// passed on like any other message.
void
BView::MessageReceived(BMessage* message)
{
	if (message->what == B_MOUSE_WHEEL_CHANGED) {
		float dx = 0, dy = 0;
		message->FindFloat("be:wheel_delta_x", &dx);
		message->FindFloat("be:wheel_delta_y", &dy);
		if (BPrivate::scroll_by_wheel(this, dx, dy))
			return;
	}
	BHandler::MessageReceived(message);
}

void
BView::GetPreferredSize(float* width, float* height)
{
	if (width != nullptr)
		*width = fFrame.Width();
	if (height != nullptr)
		*height = fFrame.Height();
}

void
BView::ResizeToPreferred()
{
	// Neither float has a starting value, so an override of GetPreferredSize() must fill in both.
	float width, height;
	GetPreferredSize(&width, &height);
	ResizeTo(width, height);
}

// MakeFocus(false) acts only on the view that holds the focus, so calling it on another view
// cannot take the focus away from its holder.
void
BView::MakeFocus(bool focus)
{
	if (fOwner == nullptr)
		return;
	if (focus) {
		if (fOwner->fFocus != this)
			fOwner->_SetFocus(this);
	} else if (fOwner->fFocus == this) {
		fOwner->_SetFocus(nullptr);
	}
}

bool
BView::IsFocus() const
{
	return fOwner != nullptr && fOwner->fFocus == this;
}

void
BView::SetFlags(uint32 flags)
{
	uint32 old = fFlags;
	fFlags = flags;
	// Only switching the flag on is reported to the window. Switching it off shows in the result
	// of the next _DeliverPulse().
	if ((flags & B_PULSE_NEEDED) && !(old & B_PULSE_NEEDED) && fOwner != nullptr)
		fOwner->_PulseNeeded();
	// Views that begin or stop drawing need their area drawn again.
	if (((old ^ flags) & (B_WILL_DRAW | B_DRAW_ON_CHILDREN)) != 0)
		Invalidate();
}

void
BView::TargetedByScrollView(BScrollView*)
{
}

void
BView::SetResizingMode(uint32 mode)
{
	fResizingMode = mode;
}

// #pragma mark - tree

void
BView::AddChild(BView* child, BView* before)
{
	if (child == nullptr)
		return;
	// A view with an owner but no parent is a window's top view, so both fields are checked.
	if (child->fParent != nullptr || child->fOwner != nullptr)
		debugger("BView::AddChild: the view already has a parent");
	if (child == this)
		debugger("BView::AddChild: a view cannot be its own child");
	auto at = fChildren.end();
	if (before != nullptr) {
		at = std::find(fChildren.begin(), fChildren.end(), before);
		if (at == fChildren.end())
			debugger("BView::AddChild: 'before' is not a child of this view");
	}
	// The child is linked before it is attached, because _Attach() takes the next handler from
	// fParent. Under a parent without a window it stays unattached until that parent's own
	// _Attach() reaches it.
	fChildren.insert(at, child);
	child->fParent = this;
	if (fOwner != nullptr) {
		// This counter goes up with each change to the tree, a frame, the scroll position or the
		// visibility of an attached view. New code that changes one of these must raise it too.
		fOwner->fGeometryGeneration++;
		child->_Attach(fOwner);
		// Added from a hook of an attachment still going on: its AllAttached() comes with the
		// others'.
		if (!fAllAttachedPending)
			child->_CallAllAttached();
		child->Invalidate();
	}
}

// Takes out a direct child only; null or a deeper descendant gives false. The child is not deleted
// and belongs to the caller afterwards.
bool
BView::RemoveChild(BView* child)
{
	if (child == nullptr || child->fParent != this)
		return false;
	if (fOwner != nullptr) {
		// Must come first: once _Detach() has run the child has no window to invalidate.
		child->Invalidate();
		// Mirror of attaching: DetachedFromWindow() parent first while the whole branch is still
		// in the window, then AllDetached() children first, then the branch leaves.
		child->_CallDetached();
		child->_CallAllDetached();
		child->_Detach();
		fOwner->fGeometryGeneration++;
	}
	fChildren.erase(std::find(fChildren.begin(), fChildren.end(), child));
	child->fParent = nullptr;
	// Otherwise the removed view would keep passing messages to its former parent, which may be
	// deleted before it.
	child->SetNextHandler(nullptr);
	return true;
}

bool
BView::RemoveSelf()
{
	if (fParent != nullptr)
		return fParent->RemoveChild(this);
	return false;
}

int32
BView::CountChildren() const
{
	return (int32)fChildren.size();
}

BView*
BView::ChildAt(int32 index) const
{
	if (index < 0 || index >= (int32)fChildren.size())
		return nullptr;
	return fChildren[index];
}

// Searches the parent's list from the start, so stepping through all siblings this way costs
// quadratic time; ChildAt() with an index does not. The next sibling lies above this view, and the
// last one gets null.
BView*
BView::NextSibling() const
{
	if (fParent == nullptr)
		return nullptr;
	auto& list = fParent->fChildren;
	auto it = std::find(list.begin(), list.end(), this);
	if (it == list.end() || it + 1 == list.end())
		return nullptr;
	return *(it + 1);
}

BView*
BView::PreviousSibling() const
{
	if (fParent == nullptr)
		return nullptr;
	auto& list = fParent->fChildren;
	auto it = std::find(list.begin(), list.end(), this);
	if (it == list.end() || it == list.begin())
		return nullptr;
	return *(it - 1);
}

// Tests this view first, then each child's whole branch in order. With duplicate names the first
// one met wins; views without a name are passed over.
BView*
BView::FindView(const char* name) const
{
	if (name == nullptr)
		return nullptr;
	if (Name() != nullptr && strcmp(Name(), name) == 0)
		return const_cast<BView*>(this);
	for (BView* child : fChildren) {
		if (BView* found = child->FindView(name))
			return found;
	}
	return nullptr;
}

// Parent first: the view joins the window's handlers, then its children follow.
void
BView::_Attach(BWindow* window)
{
	fOwner = window;
	window->AddHandler(this);
	SetNextHandler(fParent != nullptr ? (BHandler*)fParent : (BHandler*)window);
	fAttached = true;
	// Set before the hook below, so that AddChild() called from AttachedToWindow() leaves the new
	// child's AllAttached() to _CallAllAttached().
	fAllAttachedPending = true;
	// A mask set with SetEventMask() before there was a window is registered now.
	if (fEventMask != 0)
		window->fEventMaskViews.push_back(this);
	if (fFlags & B_PULSE_NEEDED)
		window->_PulseNeeded();
	AttachedToWindow();
	// Children that AttachedToWindow() added are attached already.
	for (size_t i = 0; i < fChildren.size(); i++) {
		// Indexing with the size read anew each round is needed here: a hook may add children,
		// which can move the vector's storage and break iterators.
		if (fChildren[i]->fOwner != window)
			fChildren[i]->_Attach(window);
	}
}

void
BView::_CallAllAttached()
{
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_CallAllAttached();
	// Cleared after the children but before the own hook. A child that a descendant's hook appends
	// here is still reached by the loop, while one added in this view's AllAttached() gets its
	// call straight from AddChild().
	fAllAttachedPending = false;
	AllAttached();
}

void
BView::_CallAllDetached()
{
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_CallAllDetached();
	AllDetached();
}

void
BView::_CallDetached()
{
	DetachedFromWindow();
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_CallDetached();
}

// Calls no hooks; RemoveChild() has done so beforehand. Children leave first, and fParent and
// fChildren are left alone, so the branch stays whole and can be added to another window.
void
BView::_Detach()
{
	if (fOwner == nullptr)
		return;
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_Detach();
	BWindow* window = fOwner;
	// The window forgets the view while fOwner and the handler entry are still in place.
	window->_ViewRemoved(this);
	window->RemoveHandler(this);
	fOwner = nullptr;
	fAttached = false;
	fAllAttachedPending = false;
}

// #pragma mark - geometry

BRect
BView::Bounds() const
{
	// A frame of (10, 10, 109, 59) scrolled to (0, 40) gives bounds of (0, 40, 99, 89).
	return BRect(fScrollOrigin.x, fScrollOrigin.y, fScrollOrigin.x + fFrame.Width(),
	    fScrollOrigin.y + fFrame.Height());
}

BRect
BView::Frame() const
{
	return fFrame;
}

bool
BView::IsHidden(const BView* looking) const
{
	// The walk stops before 'looking', whose own level is not counted; null walks up to the root.
	for (const BView* v = this; v != nullptr && v != looking; v = v->fParent) {
		if (v->fShowLevel > 0)
			return true;
	}
	return false;
}

bool
BView::IsHidden() const
{
	if (IsHidden(nullptr))
		return true;
	// A hidden window hides its views too, except an offscreen one, whose hidden state is ignored.
	return fOwner != nullptr && fOwner->IsHidden() && !fOwner->fOffscreen;
}

void
BView::Show()
{
	// Hide() and Show() nest: after two Hide() calls only the second Show() brings the level back
	// to 0 and the view into sight.
	if (--fShowLevel == 0) {
		if (fOwner != nullptr)
			fOwner->fGeometryGeneration++;
		Invalidate();
	}
}

void
BView::Hide()
{
	// The increment stands first in the condition so that the level is counted without a window
	// too.
	if (fShowLevel++ == 0 && fOwner != nullptr) {
		if (fParent != nullptr)
			fParent->_InvalidateInParent(fFrame);
		fOwner->fGeometryGeneration++;
		// Runs after the level has changed, so it catches the focus on this view or on any
		// descendant that has just become hidden.
		if (fOwner->fFocus != nullptr && fOwner->fFocus->IsHidden(nullptr))
			fOwner->fFocus->MakeFocus(false);
	}
}

void
BView::MoveTo(BPoint where)
{
	BRect frame = fFrame;
	frame.OffsetTo(roundf(where.x), roundf(where.y));
	_SetFrame(frame, true);
}

void
BView::MoveBy(float dx, float dy)
{
	// The target is rounded, so steps below half a pixel are lost: from 10, a step of 0.4 rounds
	// back to 10 however often it is repeated.
	MoveTo(BPoint(fFrame.left + dx, fFrame.top + dy));
}

void
BView::ResizeTo(float width, float height)
{
	BRect frame = fFrame;
	frame.right = frame.left + roundf(width);
	frame.bottom = frame.top + roundf(height);
	_SetFrame(frame, true);
}

void
BView::ResizeBy(float dx, float dy)
{
	ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy);
}

void
BView::_InvalidateInParent(BRect frameInParent)
{
	// The parent's area of the old or new frame, in the parent's own coordinates.
	BRect r = frameInParent.OffsetByCopy(fScrollOrigin.x, fScrollOrigin.y);
	Invalidate(r);
}

// Invalidates the old place, sets the frame, lets the children follow, invalidates the new place
// and only then notifies. An unchanged frame returns early, with no redraw and no hooks.
void
BView::_SetFrame(BRect frame, bool notify)
{
	BRect old = fFrame;
	if (old == frame)
		return;
	bool moved = old.LeftTop() != frame.LeftTop();
	bool resized = old.Width() != frame.Width() || old.Height() != frame.Height();
	if (fOwner != nullptr) {
		if (fParent != nullptr)
			fParent->_InvalidateInParent(old);
		else
			Invalidate();
	}
	fFrame = frame;
	if (fOwner != nullptr)
		fOwner->fGeometryGeneration++;
	if (resized) {
		float dx = frame.Width() - old.Width(), dy = frame.Height() - old.Height();
		for (BView* child : fChildren)
			child->_ParentResized(dx, dy);
	}
	if (fOwner != nullptr) {
		if (fParent != nullptr)
			fParent->_InvalidateInParent(frame);
		else
			Invalidate();
	}
	// The whole branch has its new geometry before anyone hears of it; then parents first.
	fPendingGeometry = (moved ? kMoved : 0) | (resized ? kResized : 0);
	// Without notification the marks are dropped in the whole branch, or a later change would
	// report them.
	if (notify)
		_NotifyGeometry();
	else
		_ClearPendingGeometry();
}

// Each edge keeps its distance to the parent edge it follows (or to the parent's centre).
void
BView::_ParentResized(float dx, float dy)
{
	// Returns how far an edge moves for its rule. The same digit differs by direction: 2 is the
	// left edge horizontally but the centre vertically, hence the flag. Rules for the left or top
	// edge, and 0, give no movement.
	auto shift = [](uint32 rule, float d, bool horizontal) -> float {
		if (horizontal) {
			switch (rule) {
			case 4:
				return d;
			case 8:
				return roundf(d / 2);
			}
		} else {
			switch (rule) {
			case 3:
				return d;
			case 2:
				return roundf(d / 2);
			}
		}
		return 0;
	};
	uint32 mode = fResizingMode;
	BRect frame = fFrame;
	// The mode holds four digits: top, left, bottom, right. With 0x1234 and a parent 20 wider and
	// 10 taller, top and left stay, bottom moves by 10 and right by 20, so the view grows. With
	// 0x0404 left and right both move by 20, so it only shifts.
	frame.top += shift((mode >> 12) & 0xf, dy, false);
	frame.left += shift((mode >> 8) & 0xf, dx, true);
	frame.bottom += shift((mode >> 4) & 0xf, dy, false);
	frame.right += shift(mode & 0xf, dx, true);
	if (frame == fFrame)
		return;
	BRect old = fFrame;
	fFrame = frame;
	bool resized = old.Width() != frame.Width() || old.Height() != frame.Height();
	if (resized) {
		float cdx = frame.Width() - old.Width(), cdy = frame.Height() - old.Height();
		for (BView* child : fChildren)
			child->_ParentResized(cdx, cdy);
	}
	// Only marks the change; _SetFrame(), where the resize began, handles redrawing and
	// notification for the whole branch.
	fPendingGeometry = (old.LeftTop() != frame.LeftTop() ? kMoved : 0) | (resized ? kResized : 0);
}

void
BView::_NotifyGeometry()
{
	uint32 pending = fPendingGeometry;
	// Cleared before the hooks, because a hook may resize this view again: that nested change sets
	// and reports its own marks. The walk goes on into the children even when this view has no
	// B_FRAME_EVENTS.
	fPendingGeometry = 0;
	if (fFlags & B_FRAME_EVENTS) {
		if (pending & kMoved)
			FrameMoved(fFrame.LeftTop());
		if (pending & kResized)
			FrameResized(fFrame.Width(), fFrame.Height());
	}
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_NotifyGeometry();
}

void
BView::_ClearPendingGeometry()
{
	fPendingGeometry = 0;
	for (BView* child : fChildren)
		child->_ClearPendingGeometry();
}

void
BView::ScrollBy(float dx, float dy)
{
	ScrollTo(BPoint(fScrollOrigin.x + dx, fScrollOrigin.y + dy));
}

void
BView::ScrollTo(BPoint where)
{
	where.x = roundf(where.x);
	where.y = roundf(where.y);
	// Compared after rounding, so a scroll of less than half a pixel does nothing.
	if (where == fScrollOrigin)
		return;
	float dx = where.x - fScrollOrigin.x, dy = where.y - fScrollOrigin.y;
	fScrollOrigin = where;
	if (fOwner != nullptr) {
		fOwner->fGeometryGeneration++;
		// The content moves by (-dx, -dy) on screen. Children stay put, so only a view without
		// children can move its pixels (and only when no update is pending over it); the others
		// draw again.
		BRect visible = _VisibleInWindow();
		// The part of the old picture that stays visible. In a view 100 pixels high (0 to 99),
		// scrolling down by 30 keeps rows 30 to 99, which move to 0 to 69; rows 70 to 99 are
		// exposed. A scroll beyond the view's size leaves nothing valid to keep.
		BRect kept = visible & visible.OffsetByCopy(dx, dy);
		if (fChildren.empty() && kept.IsValid() && !fOwner->fOffscreen &&
		    !fOwner->fPendingUpdate.Intersects(visible) && _IsVisibleInWindow()) {
			BPoint origin = _OriginInWindow();
			BRect dst = kept.OffsetByCopy(-dx, -dy);
			// CopyBits() draws through the view's drawing origin too.
			BPoint drawing = origin + fState->current.draw.origin;
			// The origin was read after fScrollOrigin changed, so source and destination are both
			// given in the new coordinates.
			CopyBits(kept.OffsetByCopy(-drawing.x, -drawing.y),
			    dst.OffsetByCopy(-drawing.x, -drawing.y));
			BRegion exposed(visible);
			exposed.Exclude(dst);
			exposed.OffsetBy(-origin.x, -origin.y);
			Invalidate(&exposed);
		} else {
			Invalidate();
		}
	}
	// Told even without a window, and only for an axis that moved. A bar that answers by scrolling
	// the view to the same point is stopped by the comparison at the top.
	if (BPrivate::sScrollBarHook != nullptr) {
		if (fHorizontalScrollBar != nullptr && dx != 0)
			BPrivate::sScrollBarHook(fHorizontalScrollBar, where.x);
		if (fVerticalScrollBar != nullptr && dy != 0)
			BPrivate::sScrollBarHook(fVerticalScrollBar, where.y);
	}
}

BScrollBar*
BView::ScrollBar(orientation direction) const
{
	return direction == B_HORIZONTAL ? fHorizontalScrollBar : fVerticalScrollBar;
}

// #pragma mark - coordinates

BPoint
BView::ConvertToParent(BPoint point) const
{
	// With the frame at (10, 20), this view scrolled to (0, 100) and the parent to (0, 50), the
	// point (5, 105) becomes (15, 75).
	BPoint parentOrigin = fParent != nullptr ? fParent->fScrollOrigin : BPoint(0, 0);
	return point - fScrollOrigin + fFrame.LeftTop() + parentOrigin;
}

BRect
BView::ConvertToParent(BRect rect) const
{
	// The conversion is a pure shift, so the image of (0, 0) is the offset for the whole
	// rectangle.
	BPoint d = ConvertToParent(BPoint(0, 0));
	return rect.OffsetByCopy(d.x, d.y);
}

BPoint
BView::ConvertFromParent(BPoint point) const
{
	BPoint parentOrigin = fParent != nullptr ? fParent->fScrollOrigin : BPoint(0, 0);
	return point - parentOrigin - fFrame.LeftTop() + fScrollOrigin;
}

BRect
BView::ConvertFromParent(BRect rect) const
{
	BPoint d = ConvertFromParent(BPoint(0, 0));
	return rect.OffsetByCopy(d.x, d.y);
}

// Adds up frames only: a frame is relative to the parent's visible corner, so the scroll positions
// of ancestors must not be counted.
BPoint
BView::_VisibleLeftTopInWindow() const
{
	BPoint at(0, 0);
	for (const BView* v = this; v != nullptr; v = v->fParent)
		at += v->fFrame.LeftTop();
	return at;
}

BPoint
BView::_OriginInWindow() const
{
	return _VisibleLeftTopInWindow() - fScrollOrigin;
}

// Cut to each ancestor in turn, but not by siblings lying on top. A view wholly outside an
// ancestor yields an invalid rectangle, which callers test with IsValid().
BRect
BView::_VisibleInWindow() const
{
	BPoint at = _VisibleLeftTopInWindow();
	BRect visible(at.x, at.y, at.x + fFrame.Width(), at.y + fFrame.Height());
	if (fParent != nullptr)
		visible = visible & fParent->_VisibleInWindow();
	return visible;
}

bool
BView::_IsVisibleInWindow() const
{
	return fOwner != nullptr && !IsHidden(nullptr) && _VisibleInWindow().IsValid();
}

BPoint
BView::ConvertToScreen(BPoint point) const
{
	BPoint p = point + _OriginInWindow();
	return fOwner != nullptr ? fOwner->ConvertToScreen(p) : p;
}

BRect
BView::ConvertToScreen(BRect rect) const
{
	BPoint d = ConvertToScreen(BPoint(0, 0));
	return rect.OffsetByCopy(d.x, d.y);
}

BPoint
BView::ConvertFromScreen(BPoint point) const
{
	BPoint p = fOwner != nullptr ? fOwner->ConvertFromScreen(point) : point;
	return p - _OriginInWindow();
}

BRect
BView::ConvertFromScreen(BRect rect) const
{
	BPoint d = ConvertFromScreen(BPoint(0, 0));
	return rect.OffsetByCopy(d.x, d.y);
}

// The deepest shown view containing a window point; later children lie on top.
BView*
BView::_ViewAt(BPoint windowPoint)
{
	// The visible area is already cut to the ancestors, so a part of a child that sticks out of
	// its parent cannot be hit.
	if (fShowLevel > 0 || !_VisibleInWindow().Contains(windowPoint))
		return nullptr;
	for (auto it = fChildren.rbegin(); it != fChildren.rend(); ++it) {
		if (BView* hit = (*it)->_ViewAt(windowPoint))
			return hit;
	}
	return this;
}

// #pragma mark - input

void
BView::GetMouse(BPoint* location, uint32* buttons, bool checkMessageQueue)
{
	int32 x = 0, y = 0;
	uint32 b = 0;
	display::Display::Default()->GetPointer(&x, &y, &b);
	if (location != nullptr)
		*location = ConvertFromScreen(BPoint(x, y));
	if (buttons != nullptr)
		*buttons = b;
}

status_t
BView::SetMouseEventMask(uint32 mask, uint32 options)
{
	if (fOwner == nullptr)
		return B_ERROR;
	// Only while a button is down: the capture ends with the release.
	uint32 buttons = 0;
	display::Display::Default()->GetPointer(nullptr, nullptr, &buttons);
	BMessage* current = fOwner->CurrentMessage();
	// The buttons in the mouse-down message count too: after a quick click the live state may
	// already show them released while the press is still being handled.
	int32 messageButtons = 0;
	if (current != nullptr && current->what == B_MOUSE_DOWN)
		current->FindInt32("buttons", &messageButtons);
	if (buttons == 0 && messageButtons == 0)
		return B_ERROR;
	fOwner->_StartCapture(this, mask, options);
	return B_OK;
}

status_t
BView::SetEventMask(uint32 mask, uint32 options)
{
	fEventMask = mask;
	fEventOptions = options;
	if (fOwner == nullptr)
		return B_OK;
	auto& list = fOwner->fEventMaskViews;
	// Removing first keeps the view in the list at most once, however often the mask is set.
	list.erase(std::remove(list.begin(), list.end(), this), list.end());
	if (mask != 0)
		list.push_back(this);
	// Clearing the mask also ends a capture this view holds.
	if (mask == 0 && fOwner->fCaptureView == this)
		fOwner->_EndCapture();
	return B_OK;
}

uint32
BView::EventMask()
{
	if (fOwner != nullptr && fOwner->fCaptureView == this)
		return fOwner->fCaptureMask | fEventMask;
	return fEventMask;
}

void
BView::BeginRectTracking(BRect rect, uint32 how)
{
	if (fOwner == nullptr)
		return;
	fOwner->_BeginTracking(this, ConvertToScreen(rect), how);
}

void
BView::EndRectTracking()
{
	if (fOwner != nullptr)
		fOwner->_EndTracking();
}

bool
BView::_DeliverPulse()
{
	// The views to pulse are found first: a Pulse() may remove or delete views (itself too),
	// so each is looked for among the window's handlers before it is called.
	std::vector<BView*> due;
	// The lambda receives itself as an argument, since it cannot otherwise call itself.
	auto collect = [&due](BView* view, auto& self) -> bool {
		// Hidden views want their pulses back once shown: they count as wanting them.
		bool wanted = view->fFlags & B_PULSE_NEEDED;
		// Nothing in a hidden branch is pulsed, but its wishes still count in the result.
		if (view->fShowLevel > 0)
			return wanted || view->_AnyChildWantsPulse();
		if (wanted)
			due.push_back(view);
		// The |= visits every child; a short-circuiting || would stop collecting after the first
		// one that wants pulses.
		for (BView* child : view->fChildren)
			wanted |= self(child, self);
		return wanted;
	};
	bool wanted = collect(this, collect);
	// Kept in a local, because a Pulse() may delete or detach this very view. From here on no
	// member may be read.
	BWindow* window = fOwner;
	for (BView* view : due) {
		// The handler lookup uses only the pointer's value and must come before the tests that
		// read the view, which may have been deleted by an earlier Pulse().
		if (window == nullptr || window->IndexOf(view) < 0 || view->IsHidden(nullptr) ||
		    !(view->fFlags & B_PULSE_NEEDED))
			continue;
		view->Pulse();
	}
	return wanted;
}

bool
BView::_AnyChildWantsPulse() const
{
	for (BView* child : fChildren) {
		if ((child->fFlags & B_PULSE_NEEDED) || child->_AnyChildWantsPulse())
			return true;
	}
	return false;
}

void
BView::_WindowActivated(bool active)
{
	// The parent hears first, then the children, by index since a hook may change the list.
	WindowActivated(active);
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_WindowActivated(active);
}

void
BView::_SetOwner(BWindow* window)
{
	fOwner = window;
}
