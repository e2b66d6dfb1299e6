/*
 * Wraps a target view in a border with optional scroll bars, and sizes itself so that the target
 * keeps its size. The constructor takes the target over as a child, creates the bars with it as
 * their target, and then tells it about the scroll view. Later lookups go through Target() and
 * ScrollBar(), which check that the remembered view is still a child before handing it out. The
 * scrolling itself is done by the bars; this view draws the border and corner and passes wheel
 * messages on.
 */
#include <interface/ScrollView.h>

#include <app/Message.h>
#include <interface/ScrollBar.h>

#include "interface/ControlLook.h"

#include <algorithm>

namespace {

// Grows the target's frame outward. Each bar adds 15, its 14 plus one because rectangle edges are
// inclusive: a target from 0 to 100 with a border of 2 and a vertical bar gives -2 to 117. Without
// a target a small placeholder is used.
BRect
frame_around(BView* target, bool horizontal, bool vertical, float border)
{
	BRect frame = target != nullptr ? target->Frame() : BRect(0, 0, 16, 16);
	frame.InsetBy(-border, -border);
	if (vertical)
		frame.right += B_V_SCROLL_BAR_WIDTH + 1;
	if (horizontal)
		frame.bottom += B_H_SCROLL_BAR_HEIGHT + 1;
	return frame;
}

} // namespace

// Called while the BView base is still being constructed, so the result may depend on the argument
// alone.
float
BScrollView::_BorderSize(border_style border)
{
	return border == B_FANCY_BORDER ? 2 : border == B_PLAIN_BORDER ? 1 : 0;
}

BScrollView::BScrollView(const char* name, BView* target, uint32 resizingMode, uint32 flags,
    bool horizontal, bool vertical, border_style border) :
    BView(frame_around(target, horizontal, vertical, _BorderSize(border)), name, resizingMode,
        flags | B_FRAME_EVENTS | B_WILL_DRAW),
    fTarget(target), fHorizontal(nullptr), fVertical(nullptr), fBorder(border),
    fHighlighted(false)
{
	float b = _BorderSize(border);
	BRect bounds = Bounds();
	// Undoes the growth of frame_around(). In a view 119 wide with a border of 2 and a vertical
	// bar, the content ends at 102, which leaves the target, moved to 2, its width of 100.
	float contentRight = bounds.right - b - (vertical ? B_V_SCROLL_BAR_WIDTH + 1 : 0);
	float contentBottom = bounds.bottom - b - (horizontal ? B_H_SCROLL_BAR_HEIGHT + 1 : 0);
	if (target != nullptr) {
		// A view has one parent at a time, so the target leaves its old one before AddChild(). Its
		// old frame was already used for this view's own frame.
		if (target->Parent() != nullptr)
			target->RemoveSelf();
		target->MoveTo(b, b);
		AddChild(target);
	}
	// The bars lie against the content, inside the border; where both meet, the corner is the
	// scroll view's.
	if (horizontal) {
		// The bar registers itself with the target as it is constructed. Its range of 0 to 0
		// leaves it disabled until SetRange() is called on it.
		fHorizontal = new BScrollBar(BRect(b, contentBottom + 1, contentRight,
		                                 contentBottom + 1 + B_H_SCROLL_BAR_HEIGHT),
		    "_HSB_", target, 0, 0, B_HORIZONTAL);
		AddChild(fHorizontal);
	}
	if (vertical) {
		fVertical = new BScrollBar(BRect(contentRight + 1, b,
		                               contentRight + 1 + B_V_SCROLL_BAR_WIDTH, contentBottom),
		    "_VSB_", target, 0, 0, B_VERTICAL);
		AddChild(fVertical);
	}
	// Comes last, so that a target asking for its bars from this call finds them in place.
	if (target != nullptr)
		target->TargetedByScrollView(this);
}

BScrollView::~BScrollView()
{
	// The children are still attached here, since the base class destructor runs afterwards, so
	// Target() can tell whether the target is still present.
	if (BView* target = Target())
		target->TargetedByScrollView(nullptr);
}

void
BScrollView::AttachedToWindow()
{
}

// Compares addresses and never follows the pointer, so it may be given one whose view has been
// deleted.
bool
BScrollView::_HasChild(const BView* view) const
{
	if (view == nullptr)
		return false;
	for (int32 i = 0; i < CountChildren(); i++) {
		if (ChildAt(i) == view)
			return true;
	}
	return false;
}

// A bar or target the program took out (and perhaps deleted) is no longer ours.
BScrollBar*
BScrollView::ScrollBar(orientation direction) const
{
	BScrollBar* bar = direction == B_HORIZONTAL ? fHorizontal : fVertical;
	return _HasChild(bar) ? bar : nullptr;
}

BView*
BScrollView::Target() const
{
	return _HasChild(fTarget) ? fTarget : nullptr;
}

void
BScrollView::Draw(BRect)
{
	BRect b = Bounds();
	rgb_color base = BPrivate::look_panel();
	rgb_color high = HighColor();
	if (fBorder == B_FANCY_BORDER) {
		BRect r = b;
		SetHighColor(tint_color(base, B_DARKEN_1_TINT));
		StrokeLine(r.LeftTop(), r.RightTop());
		StrokeLine(r.LeftTop(), r.LeftBottom());
		SetHighColor(tint_color(base, B_LIGHTEN_MAX_TINT));
		StrokeLine(r.LeftBottom(), r.RightBottom());
		StrokeLine(r.RightTop(), r.RightBottom());
		r.InsetBy(1, 1);
		// The focus colour replaces only the inner line of the fancy border; the outer shading
		// stays the same.
		SetHighColor(fHighlighted ? BPrivate::look_focus() : tint_color(base, B_DARKEN_3_TINT));
		StrokeRect(r);
	} else if (fBorder == B_PLAIN_BORDER) {
		SetHighColor(fHighlighted ? BPrivate::look_focus() : tint_color(base, B_DARKEN_3_TINT));
		StrokeRect(b);
	}
	// The corner between the two bars.
	BScrollBar* horizontal = ScrollBar(B_HORIZONTAL);
	BScrollBar* vertical = ScrollBar(B_VERTICAL);
	if (horizontal != nullptr && vertical != nullptr) {
		float border = _BorderSize(fBorder);
		// Taken from the bars' present frames rather than from constants, so it stays right after
		// they have moved with a resize.
		BRect corner(vertical->Frame().left, horizontal->Frame().top, b.right - border,
		    b.bottom - border);
		if (corner.IsValid()) {
			SetHighColor(base);
			FillRect(corner);
		}
	}
	SetHighColor(high);
}

void
BScrollView::FrameResized(float, float)
{
	// The border and corner lie along the edges, so a new size moves them and the old lines must
	// be redrawn.
	Invalidate();
}

void
BScrollView::MessageReceived(BMessage* message)
{
	if (message->what == B_MOUSE_WHEEL_CHANGED && Target() != nullptr) {
		float dx = 0, dy = 0;
		message->FindFloat("be:wheel_delta_x", &dx);
		message->FindFloat("be:wheel_delta_y", &dy);
		// Starts at the target, so its own bars are tried first, then those of the views above it.
		// If none is found, the message gets the default handling.
		if (BPrivate::scroll_by_wheel(Target(), dx, dy))
			return;
	}
	BView::MessageReceived(message);
}

void
BScrollView::GetPreferredSize(float* width, float* height)
{
	// Adds up the same parts as the constructor: a target that prefers a width of 100, with a
	// border of 2 and a vertical bar, gives 100 + 4 + 15 = 119.
	float b = _BorderSize(fBorder);
	float w = 2 * b, h = 2 * b;
	if (BView* target = Target()) {
		float tw, th;
		target->GetPreferredSize(&tw, &th);
		w += tw;
		h += th;
	}
	if (ScrollBar(B_VERTICAL) != nullptr)
		w += B_V_SCROLL_BAR_WIDTH + 1;
	if (ScrollBar(B_HORIZONTAL) != nullptr)
		h += B_H_SCROLL_BAR_HEIGHT + 1;
	if (width != nullptr)
		*width = w;
	if (height != nullptr)
		*height = h;
}

void
BScrollView::SetBorder(border_style border)
{
	// FIXME: the children keep their places; a border of another width draws over their edges
	// or leaves a gap.
	if (border == fBorder)
		return;
	fBorder = border;
	Invalidate();
}

status_t
BScrollView::SetBorderHighlighted(bool highlighted)
{
	// Without a border there is nothing to highlight, so the call fails and the stored state is
	// unchanged.
	if (fBorder == B_NO_BORDER)
		return B_ERROR;
	if (highlighted != fHighlighted) {
		fHighlighted = highlighted;
		Invalidate();
	}
	return B_OK;
}
