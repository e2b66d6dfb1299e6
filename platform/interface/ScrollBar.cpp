/*
 * Turns clicks, drags, held buttons and wheel notches into a value along one axis and scrolls the
 * target view to it. Input ends in SetValue(), which limits and stores the value, then calls
 * ValueChanged() to scroll the target. Scrolling that starts at the target comes back through a
 * hook into _Follow(), which only updates the bar, so the two do not call each other endlessly.
 * Thumb and arrow positions are computed from the bounds, range and proportion whenever they are
 * needed, for drawing and hit testing alike.
 */
#include <interface/ScrollBar.h>

#include <app/Message.h>
#include <app/MessageRunner.h>
#include <app/Messenger.h>
#include <interface/Window.h>

#include "interface/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace {

enum
{
	kMsgRepeat = '_SBR',
};

const bigtime_t kRepeatInterval = 40000;
const int32 kRepeatDelayTicks = 8; // the first repeat after 320 ms
const float kMinThumb = 14;
const float kWheelSteps = 3;

void
follow_hook(BScrollBar* bar, float value)
{
	BPrivate::scroll_bar_follow(bar, value);
}

// The comma expression makes the initialisation of this constant register the hook, so no explicit
// setup call is needed.
const bool sHookInstalled = (BPrivate::set_scroll_bar_follow_hook(&follow_hook), true);

} // namespace

namespace BPrivate {

void
scroll_bar_follow(BScrollBar* bar, float value)
{
	bar->_Follow(value);
}

// Only drops the pointer and makes no call on the target, which is going away. The comparison
// leaves a bar that has since been given another target alone.
void
scroll_bar_target_gone(BScrollBar* bar, BView* target)
{
	if (bar->fTarget == target)
		bar->fTarget = nullptr;
}

// Climbs from view to the nearest ancestor that is a bar or has one, and scrolls there. The search
// ends at that view even if its bar is already at its limit, so an outer view does not start to
// move. Returns false only when no bar was found.
bool
scroll_by_wheel(BView* view, float dx, float dy)
{
	for (BView* v = view; v != nullptr; v = v->Parent()) {
		BScrollBar* horizontal = v->ScrollBar(B_HORIZONTAL);
		BScrollBar* vertical = v->ScrollBar(B_VERTICAL);
		BScrollBar* self = dynamic_cast<BScrollBar*>(v);
		if (self != nullptr) {
			// Over a bar, any notch moves that bar.
			float small, big;
			self->GetSteps(&small, &big);
			// A vertical notch wins when both are present. With a small step of 10, one notch
			// moves the value by 30.
			self->SetValue(self->Value() + (dy != 0 ? dy : dx) * small * kWheelSteps);
			return true;
		}
		if (horizontal == nullptr && vertical == nullptr)
			continue;
		// A vertical wheel on a view that only scrolls sideways moves it sideways.
		if (vertical == nullptr && dx == 0) {
			dx = dy;
			dy = 0;
		}
		float small, big;
		if (vertical != nullptr && dy != 0) {
			vertical->GetSteps(&small, &big);
			vertical->SetValue(vertical->Value() + dy * small * kWheelSteps);
		}
		if (horizontal != nullptr && dx != 0) {
			horizontal->GetSteps(&small, &big);
			horizontal->SetValue(horizontal->Value() + dx * small * kWheelSteps);
		}
		return true;
	}
	return false;
}

} // namespace BPrivate

// A max below min is raised to min, giving an empty range. fTarget starts as null so that
// SetTarget() in the body sees a change and registers the bar with the view.
BScrollBar::BScrollBar(BRect frame, const char* name, BView* target, float min, float max,
    orientation direction) :
    BView(frame, name,
        direction == B_VERTICAL ? B_FOLLOW_TOP_BOTTOM | B_FOLLOW_RIGHT
                                : B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM,
        B_WILL_DRAW | B_FRAME_EVENTS),
    fTarget(nullptr), fOrientation(direction), fMin(min), fMax(std::max(min, max)), fValue(min),
    fProportion(0), fSmallStep(1), fBigStep(10), fPressed(kNone), fGrab(0), fPointer(0),
    fRepeatTicks(0)
{
	(void)sHookInstalled;
	SetTarget(target);
}

BScrollBar::~BScrollBar()
{
	_StopRepeat();
	// Unregisters the bar from its target, which would otherwise keep a pointer to a deleted bar.
	// The cast chooses between the view and the name overload.
	SetTarget((BView*)nullptr);
}

void
BScrollBar::AttachedToWindow()
{
	// When no view has the name, SetTarget() returns early because the target is already null, so
	// the name is kept for the next attachment.
	if (fTarget == nullptr && !fTargetName.empty() && Window() != nullptr) {
		std::string name = fTargetName;
		SetTarget(Window()->FindView(name.c_str()));
	}
}

void
BScrollBar::DetachedFromWindow()
{
	_StopRepeat();
	fPressed = kNone;
}

void
BScrollBar::SetTarget(BView* target)
{
	if (target == fTarget)
		return;
	// Another bar may have taken this place on the old target meanwhile; its registration must
	// stay.
	if (fTarget != nullptr && fTarget->ScrollBar(fOrientation) == this)
		BPrivate::set_view_scroll_bar(fTarget, fOrientation, nullptr);
	fTarget = target;
	fTargetName.clear();
	if (target != nullptr) {
		BPrivate::set_view_scroll_bar(target, fOrientation, this);
		// A target set later shows where it is.
		BPoint origin = target->Bounds().LeftTop();
		// The bar adopts the target's position. SetValue() here would scroll the target to the
		// bar's value instead.
		_Follow(fOrientation == B_HORIZONTAL ? origin.x : origin.y);
	}
}

void
BScrollBar::SetTarget(const char* targetName)
{
	if (targetName == nullptr) {
		SetTarget((BView*)nullptr);
		return;
	}
	BView* found = Window() != nullptr ? Window()->FindView(targetName) : nullptr;
	if (found != nullptr) {
		SetTarget(found);
	} else {
		SetTarget((BView*)nullptr);
		// Must come after SetTarget(), which clears the stored name when it drops a target.
		fTargetName = targetName;
	}
}

// Takes the value as it is, neither rounded nor limited to the range, and does not call
// ValueChanged(). ThumbFrame() limits the fraction, so the thumb stays in the trough regardless.
void
BScrollBar::_Follow(float value)
{
	if (value == fValue)
		return;
	fValue = value;
	Invalidate();
}

void
BScrollBar::SetValue(float value)
{
	if (!std::isfinite(value))
		return;
	value = roundf(std::clamp(value, fMin, fMax));
	if (value == fValue)
		return;
	// Stored before ValueChanged(), so that when the target's scrolling is reported back,
	// _Follow() finds an equal value and stops.
	fValue = value;
	Invalidate();
	ValueChanged(value);
}

void
BScrollBar::ValueChanged(float newValue)
{
	if (fTarget == nullptr)
		return;
	// Only this bar's axis changes; the other coordinate is passed back as it was. A target
	// already at the value is not scrolled again.
	BPoint origin = fTarget->Bounds().LeftTop();
	if (fOrientation == B_HORIZONTAL) {
		if (origin.x != newValue)
			fTarget->ScrollTo(BPoint(newValue, origin.y));
	} else if (origin.y != newValue) {
		fTarget->ScrollTo(BPoint(origin.x, newValue));
	}
}

void
BScrollBar::SetProportion(float proportion)
{
	if (!std::isfinite(proportion))
		proportion = 0;
	proportion = std::clamp(proportion, 0.0f, 1.0f);
	if (proportion == fProportion)
		return;
	fProportion = proportion;
	Invalidate();
}

void
BScrollBar::SetRange(float min, float max)
{
	if (!std::isfinite(min) || !std::isfinite(max))
		return;
	fMin = min;
	fMax = std::max(min, max);
	Invalidate();
	// A smaller range can push the value, and so the target, back: value 80 with a new range of 0
	// to 50 becomes 50. Subclasses see this through ValueChanged() too.
	float clamped = roundf(std::clamp(fValue, fMin, fMax));
	if (clamped != fValue) {
		fValue = clamped;
		ValueChanged(clamped);
	}
}

void
BScrollBar::GetRange(float* min, float* max) const
{
	if (min != nullptr)
		*min = fMin;
	if (max != nullptr)
		*max = fMax;
}

void
BScrollBar::SetSteps(float smallStep, float bigStep)
{
	if (std::isfinite(smallStep))
		fSmallStep = std::max(0.0f, smallStep);
	if (std::isfinite(bigStep))
		fBigStep = std::max(0.0f, bigStep);
}

void
BScrollBar::GetSteps(float* smallStep, float* bigStep) const
{
	if (smallStep != nullptr)
		*smallStep = fSmallStep;
	if (bigStep != nullptr)
		*bigStep = fBigStep;
}

// #pragma mark - layout

float
BScrollBar::_Length() const
{
	BRect b = Bounds();
	// Bounds are inclusive, so a height of 99 means 100 pixels.
	return (fOrientation == B_HORIZONTAL ? b.Width() : b.Height()) + 1;
}

float
BScrollBar::_ArrowLength() const
{
	BRect b = Bounds();
	float across = (fOrientation == B_HORIZONTAL ? b.Height() : b.Width()) + 1;
	// Short bars share their length between the two arrows.
	return std::min(across, floorf(_Length() / 2));
}

// Gives the first and last pixel between the arrows. For a bar 100 long and 15 across that is 15
// to 84, or 70 pixels; with no room left, end is below start.
void
BScrollBar::_TroughBounds(float* start, float* end) const
{
	float arrow = _ArrowLength();
	*start = arrow;
	*end = _Length() - arrow - 1;
}

float
BScrollBar::_ThumbLength() const
{
	float start, end;
	_TroughBounds(&start, &end);
	float trough = end - start + 1;
	if (trough <= 0)
		return 0;
	// In a trough of 70, a proportion of 0.5 gives 35, 0.1 gives 7 raised to 14, and an unknown
	// one gives 42. The lower limit shrinks with the trough because clamp needs it not to exceed
	// the upper one.
	float length = fProportion > 0 ? roundf(trough * fProportion) : std::min(trough, 3 * kMinThumb);
	return std::clamp(length, std::min(kMinThumb, trough), trough);
}

static BRect
along(orientation o, BRect bounds, float from, float to)
{
	if (o == B_HORIZONTAL)
		return BRect(bounds.left + from, bounds.top, bounds.left + to, bounds.bottom);
	return BRect(bounds.left, bounds.top + from, bounds.right, bounds.top + to);
}

BRect
BScrollBar::DecrementArrowFrame() const
{
	return along(fOrientation, Bounds(), 0, _ArrowLength() - 1);
}

BRect
BScrollBar::IncrementArrowFrame() const
{
	return along(fOrientation, Bounds(), _Length() - _ArrowLength(), _Length() - 1);
}

BRect
BScrollBar::ThumbFrame() const
{
	if (fMax <= fMin)
		return BRect();
	float start, end;
	_TroughBounds(&start, &end);
	float thumb = _ThumbLength();
	if (thumb <= 0)
		return BRect();
	float travel = end - start + 1 - thumb;
	// The value's share of the range becomes the same share of the free travel. With a trough of
	// 15 to 84, a thumb of 35 and value 25 of 0 to 100, travel is 35 and the thumb starts at 15 +
	// 9 = 24.
	float at = start + roundf(travel * std::clamp((fValue - fMin) / (fMax - fMin), 0.0f, 1.0f));
	return along(fOrientation, Bounds(), at, at + thumb - 1);
}

// #pragma mark - drawing

void
BScrollBar::Draw(BRect)
{
	BRect b = Bounds();
	rgb_color base = BPrivate::look_panel();
	bool enabled = fMax > fMin;
	// Kept to be put back at the end, since the drawing below changes the view's own high colour.
	rgb_color high = HighColor();
	// The trough, with a shaded edge toward the content.
	float start, end;
	_TroughBounds(&start, &end);
	BRect trough = along(fOrientation, b, start, end);
	if (trough.IsValid()) {
		SetHighColor(tint_color(base, B_DARKEN_1_TINT));
		FillRect(trough);
		SetHighColor(tint_color(base, B_DARKEN_2_TINT));
		if (fOrientation == B_HORIZONTAL)
			StrokeLine(trough.LeftTop(), trough.RightTop());
		else
			StrokeLine(trough.LeftTop(), trough.LeftBottom());
	}
	uint32 disabled = enabled ? 0 : BPrivate::kLookDisabled;
	rgb_color arrowColor = tint_color(base, enabled ? B_DARKEN_4_TINT : B_DARKEN_2_TINT);
	BRect dec = DecrementArrowFrame(), inc = IncrementArrowFrame();
	if (dec.IsValid()) {
		BPrivate::draw_raised_block(
		    this, dec, base, disabled | (fPressed == kDecrement ? BPrivate::kLookPressed : 0));
		BPrivate::draw_arrow(this, dec.InsetByCopy(2, 2),
		    fOrientation == B_HORIZONTAL ? BPrivate::kArrowLeft : BPrivate::kArrowUp, arrowColor);
	}
	if (inc.IsValid()) {
		BPrivate::draw_raised_block(
		    this, inc, base, disabled | (fPressed == kIncrement ? BPrivate::kLookPressed : 0));
		BPrivate::draw_arrow(this, inc.InsetByCopy(2, 2),
		    fOrientation == B_HORIZONTAL ? BPrivate::kArrowRight : BPrivate::kArrowDown,
		    arrowColor);
	}
	BRect thumb = ThumbFrame();
	if (enabled && thumb.IsValid()) {
		BPrivate::draw_raised_block(
		    this, thumb, base, fPressed == kThumb ? BPrivate::kLookPressed : 0);
		// Three grip lines in the middle when there is room.
		float length = fOrientation == B_HORIZONTAL ? thumb.Width() : thumb.Height();
		if (length > 16) {
			SetHighColor(tint_color(base, B_DARKEN_2_TINT));
			float c = floorf(fOrientation == B_HORIZONTAL ? (thumb.left + thumb.right) / 2
			                                              : (thumb.top + thumb.bottom) / 2);
			for (float d = -3; d <= 3; d += 3) {
				if (fOrientation == B_HORIZONTAL)
					StrokeLine(BPoint(c + d, thumb.top + 4), BPoint(c + d, thumb.bottom - 4));
				else
					StrokeLine(BPoint(thumb.left + 4, c + d), BPoint(thumb.right - 4, c + d));
			}
		}
	}
	SetHighColor(high);
}

void
BScrollBar::FrameResized(float, float)
{
	Invalidate();
}

void
BScrollBar::GetPreferredSize(float* width, float* height)
{
	BRect b = Bounds();
	if (width != nullptr)
		*width = fOrientation == B_VERTICAL ? B_V_SCROLL_BAR_WIDTH : b.Width();
	if (height != nullptr)
		*height = fOrientation == B_HORIZONTAL ? B_H_SCROLL_BAR_HEIGHT : b.Height();
}

// #pragma mark - input

void
BScrollBar::MouseDown(BPoint where)
{
	// With an empty range the arrows can still be pressed, but the trough is dead.
	if (fMax <= fMin && !DecrementArrowFrame().Contains(where) &&
	    !IncrementArrowFrame().Contains(where))
		return;
	BRect thumb = ThumbFrame();
	float p = _Primary(where);
	if (DecrementArrowFrame().Contains(where))
		fPressed = kDecrement;
	else if (IncrementArrowFrame().Contains(where))
		fPressed = kIncrement;
	else if (thumb.IsValid() && thumb.Contains(where)) {
		fPressed = kThumb;
		// Keeps the thumb from jumping to the pointer: a thumb starting at 24 and pressed at 30 is
		// held at offset 6.
		fGrab = p - _Primary(thumb.LeftTop());
	} else if (thumb.IsValid())
		fPressed = p < _Primary(thumb.LeftTop()) ? kPageUp : kPageDown;
	else
		return;
	// Must be set before _Step(), which compares it with the thumb when paging.
	fPointer = p;
	// Keeps moves and the release coming when the pointer leaves the bar; without them the button
	// would stay pressed.
	SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS | B_SUSPEND_VIEW_FOCUS);
	Invalidate();
	if (fPressed == kThumb)
		return;
	_Step();
	// Held down, the step repeats after a pause.
	if (Window() != nullptr) {
		BMessage repeat(kMsgRepeat);
		fRepeatTicks = 0;
		fRepeater = std::make_unique<BMessageRunner>(BMessenger(this), &repeat, kRepeatInterval);
	}
}

void
BScrollBar::_Step()
{
	switch (fPressed) {
	case kDecrement:
		SetValue(fValue - fSmallStep);
		break;
	case kIncrement:
		SetValue(fValue + fSmallStep);
		break;
	case kPageUp: {
		// Pages until the thumb reaches the pointer.
		BRect thumb = ThumbFrame();
		// The thumb is looked up afresh on each step, so repeating ends under the pointer and
		// resumes if the pointer moves further on.
		if (thumb.IsValid() && fPointer < _Primary(thumb.LeftTop()))
			SetValue(fValue - fBigStep);
		break;
	}
	case kPageDown: {
		BRect thumb = ThumbFrame();
		if (thumb.IsValid() && fPointer > _Primary(thumb.RightBottom()))
			SetValue(fValue + fBigStep);
		break;
	}
	default:
		break;
	}
}

void
BScrollBar::_StopRepeat()
{
	fRepeater.reset();
}

void
BScrollBar::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
	if (fPressed == kNone) {
		BView::MouseMoved(where, transit, dragMessage);
		return;
	}
	fPointer = _Primary(where);
	if (fPressed != kThumb)
		return;
	float start, end;
	_TroughBounds(&start, &end);
	float travel = end - start + 1 - _ThumbLength();
	if (travel <= 0)
		return;
	float at = _Primary(where) - fGrab - start;
	// The reverse of ThumbFrame(): pointer at 40, grab 6 and trough start 15 give 19 of 35 pixels
	// of travel, so 54 in a range of 0 to 100. SetValue() limits drags past either end.
	SetValue(fMin + (fMax - fMin) * (at / travel));
}

void
BScrollBar::MouseUp(BPoint)
{
	if (fPressed == kNone)
		return;
	_StopRepeat();
	fPressed = kNone;
	Invalidate();
}

void
BScrollBar::MessageReceived(BMessage* message)
{
	if (message->what == kMsgRepeat) {
		// A repeat message may still be queued after the button is released; it must not cause
		// another step.
		if (fPressed == kNone || fPressed == kThumb) {
			_StopRepeat();
			return;
		}
		// MouseDown() has already made the first step, so ticks 1 to 7 only count; from the eighth
		// on, each one steps.
		if (++fRepeatTicks >= kRepeatDelayTicks)
			_Step();
		return;
	}
	if (message->what == B_MOUSE_WHEEL_CHANGED) {
		float dx = 0, dy = 0;
		message->FindFloat("be:wheel_delta_x", &dx);
		message->FindFloat("be:wheel_delta_y", &dy);
		BPrivate::scroll_by_wheel(this, dx, dy);
		return;
	}
	BView::MessageReceived(message);
}
