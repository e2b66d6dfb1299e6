/*
 * Turns pointer and key input into a value kept between two limits, and draws the control from
 * that value. Drawing, hit testing and the frame getters work out the geometry afresh from the
 * bounds, font and settings, so the look setters just store and invalidate. Mouse and key handlers
 * share one helper that sets the value and sends the modification message if it really changed;
 * the invocation follows at the release or after a key. The lower limit must stay at or below the
 * upper one, because the clamping relies on it.
 */
#include <interface/Slider.h>

#include <app/Message.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include "interface/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace {
const float kThumbWidth = 11;   // the block thumb across the bar
const float kTriangleHalf = 5;  // the triangle thumb's half width
const float kHashLength = 4;
const float kSideGap = 4;
} // namespace

// An upper limit below the lower one is raised to it, leaving a range of one value. The range is
// taken in 64 bits for the key increment: 0 to 1000 gives 10, 0 to 50 gives 1.
BSlider::BSlider(BRect frame, const char* name, const char* label, BMessage* message,
    int32 minValue, int32 maxValue, thumb_style thumbType, uint32 resizingMode, uint32 flags) :
    BControl(frame, name, label, message, resizingMode, flags | B_WILL_DRAW), fMin(minValue),
    fMax(std::max(minValue, maxValue)), fStyle(thumbType), fHashMarks(B_HASH_MARKS_NONE),
    fHashMarkCount(0), fHasLimitLabels(false),
    fBarColor(tint_color(BPrivate::look_panel(), B_DARKEN_1_TINT)), fUseFill(false),
    fFillColor(BPrivate::look_focus()), fBarThickness(6), fKeyIncrement(1), fGrabOffset(0),
    fDragging(false)
{
	SetValueNoUpdate(fMin);
	// The arrow keys move by a hundredth of the range, at least 1.
	fKeyIncrement = (int32)std::max<int64>(1, ((int64)fMax - fMin) / 100);
}

BSlider::~BSlider() = default;

// Places the parts from the top down. A label rectangle that is not set here stays invalid, and
// Draw() skips it.
BSlider::Layout
BSlider::_Layout() const
{
	Layout l;
	BRect b = Bounds();
	float lineH = BPrivate::line_height(this);
	float y = b.top;
	const char* label = Label();
	bool hasLabel = label != nullptr && label[0] != '\0';
	bool limits = fHasLimitLabels && (!fMinLabel.empty() || !fMaxLabel.empty());
	float thumbH = fStyle == B_BLOCK_THUMB ? fBarThickness + 8 : fBarThickness + 6;
	float hashTop = (fHashMarks & B_HASH_MARKS_TOP) ? kHashLength + 1 : 0;
	float hashBottom = (fHashMarks & B_HASH_MARKS_BOTTOM) ? kHashLength + 1 : 0;
	float barArea = std::max(thumbH, fBarThickness + hashTop + hashBottom);
	// With a line height of 16, a bar 6 thick, a block thumb, marks on both sides and both kinds
	// of label, barArea is max(14, 16) and need is 48. Rectangles include their last pixel, so the
	// height in pixels is Height() + 1.
	float need = (hasLabel ? lineH : 0) + barArea + (limits ? lineH : 0);
	bool roomy = b.Height() + 1 >= need;
	if (hasLabel && b.Height() + 1 >= lineH + barArea) {
		l.label = BRect(b.left, y, b.right, y + lineH - 1);
		y += lineH;
	}
	float left = b.left + kTriangleHalf + 1, right = b.right - kTriangleHalf - 1;
	if (limits && !roomy) {
		// No room below: the limit labels sit at the ends of the bar's line.
		float minW = BPrivate::label_width(this, fMinLabel.c_str());
		float maxW = BPrivate::label_width(this, fMaxLabel.c_str());
		l.minLabel = BRect(b.left, y, b.left + minW - 1, b.bottom);
		l.maxLabel = BRect(b.right - maxW + 1, y, b.right, b.bottom);
		if (minW > 0)
			left = l.minLabel.right + kSideGap + kTriangleHalf;
		if (maxW > 0)
			right = l.maxLabel.left - kSideGap - kTriangleHalf;
	}
	float rest = (roomy && limits ? b.bottom - lineH : b.bottom) - y + 1;
	// A triangle hangs below the bar; in a tight frame the bar thins to leave it room.
	float overhang = fStyle == B_TRIANGLE_THUMB ? 6 : 0;
	// The clamp needs fBarThickness to be at least 2, which the constructor and SetBarThickness()
	// ensure. With 10 pixels left, a triangle thumb and no top marks, a bar of 6 thins to 4.
	float thickness = std::clamp(rest - hashTop - overhang, 2.0f, fBarThickness);
	float barTop = y + std::max(hashTop, floorf((rest - thickness - overhang) / 2));
	barTop = std::min(barTop, b.bottom - thickness + 1);
	// When the side labels leave no room, the bar shrinks to zero width instead of turning inside
	// out; ValueForPoint() checks for that.
	l.bar = BRect(left, barTop, std::max(left, right), barTop + thickness - 1);
	// The row next to the bar is left free because Draw() puts the bar's sunken frame there.
	l.hashTop = BRect(l.bar.left, l.bar.top - kHashLength - 1, l.bar.right, l.bar.top - 2);
	l.hashBottom = BRect(l.bar.left, l.bar.bottom + 2, l.bar.right, l.bar.bottom + kHashLength + 1);
	if (limits && roomy) {
		l.minLabel = BRect(b.left, b.bottom - lineH + 1, b.left + b.Width() / 2, b.bottom);
		l.maxLabel = BRect(b.left + b.Width() / 2 + 1, b.bottom - lineH + 1, b.right, b.bottom);
	}
	return l;
}

BRect
BSlider::BarFrame() const
{
	return _Layout().bar;
}

// The bar's rectangle stretched over the marks that are switched on; with none it equals
// BarFrame().
BRect
BSlider::HashMarksFrame() const
{
	Layout l = _Layout();
	BRect r = l.bar;
	if (fHashMarks & B_HASH_MARKS_TOP)
		r.top = l.hashTop.top;
	if (fHashMarks & B_HASH_MARKS_BOTTOM)
		r.bottom = l.hashBottom.bottom;
	return r;
}

// Equal limits give 0, which avoids a division by zero. For limits 0 to 200, a value of 50 gives
// 0.25.
float
BSlider::Position() const
{
	if (fMax <= fMin)
		return 0;
	return float(Value() - fMin) / float(fMax - fMin);
}

void
BSlider::SetPosition(float position)
{
	position = std::clamp(position, 0.0f, 1.0f);
	SetValue(fMin + (int32)roundf(position * float(fMax - fMin)));
}

BRect
BSlider::ThumbFrame() const
{
	BRect bar = BarFrame();
	float x = roundf(bar.left + Position() * bar.Width());
	// The triangle reaches 6 below the bar where the view has room and otherwise stops at the
	// view's bottom edge, but keeps at least 3.
	if (fStyle == B_TRIANGLE_THUMB)
		return BRect(x - kTriangleHalf, bar.top, x + kTriangleHalf,
		    std::min(bar.bottom + 6, std::max(bar.bottom + 3, Bounds().bottom)));
	// Both edges are included, so 5 on either side of x makes the width of 11 pixels.
	float half = floorf(kThumbWidth / 2);
	return BRect(x - half, bar.top - 4, x + half, bar.bottom + 4);
}

// The inverse of the thumb's placement, using just the x coordinate. With the bar starting at 6
// and 100 wide, and limits 0 to 50, x = 26 gives position 0.2 and so the value 10.
int32
BSlider::ValueForPoint(BPoint where) const
{
	BRect bar = BarFrame();
	if (bar.Width() <= 0)
		return fMin;
	float position = std::clamp((where.x - bar.left) / bar.Width(), 0.0f, 1.0f);
	return fMin + (int32)roundf(position * double(fMax - fMin));
}

// Paints back to front, so the thumb covers the bar, the fill and the marks. The high colour
// changes along the way and is put back at the end.
void
BSlider::Draw(BRect)
{
	Layout l = _Layout();
	rgb_color base = ViewColor().alpha != 0 ? ViewColor() : BPrivate::look_panel();
	bool enabled = IsEnabled();
	uint32 flags = enabled ? 0 : BPrivate::kLookDisabled;
	rgb_color high = HighColor();
	if (l.label.IsValid())
		BPrivate::draw_label(this, Label(), l.label, B_ALIGN_LEFT, enabled, base);
	// The bar, filled up to the thumb when asked.
	BRect bar = l.bar;
	BRect well = bar.InsetByCopy(-1, -1);
	BRect inner = BPrivate::draw_sunken_frame(this, well, base, fBarColor, flags);
	if (fUseFill && inner.IsValid()) {
		BRect fill = inner;
		// The same x as in ThumbFrame(), so the fill ends under the thumb's centre.
		fill.right = std::min(inner.right, roundf(bar.left + Position() * bar.Width()));
		if (fill.IsValid()) {
			SetHighColor(enabled ? fFillColor : tint_color(fFillColor, B_LIGHTEN_1_TINT));
			FillRect(fill);
		}
	}
	// Hash marks, evenly spaced from one end of the bar to the other.
	if (fHashMarks != B_HASH_MARKS_NONE && fHashMarkCount > 0) {
		SetHighColor(tint_color(base, enabled ? B_DARKEN_3_TINT : B_DARKEN_1_TINT));
		// At least two marks, one at each end, since the spacing divides by count - 1. Five marks
		// on a bar 100 wide fall 0, 25, 50, 75 and 100 from its left.
		int32 count = std::max<int32>(fHashMarkCount, 2);
		for (int32 i = 0; i < count; i++) {
			float x = roundf(bar.left + bar.Width() * i / (count - 1));
			if (fHashMarks & B_HASH_MARKS_TOP)
				StrokeLine(BPoint(x, l.hashTop.top), BPoint(x, l.hashTop.bottom));
			if (fHashMarks & B_HASH_MARKS_BOTTOM)
				StrokeLine(BPoint(x, l.hashBottom.top), BPoint(x, l.hashBottom.bottom));
		}
	}
	if (l.minLabel.IsValid())
		BPrivate::draw_label(this, fMinLabel.c_str(), l.minLabel, B_ALIGN_LEFT, enabled, base);
	if (l.maxLabel.IsValid())
		BPrivate::draw_label(this, fMaxLabel.c_str(), l.maxLabel, B_ALIGN_RIGHT, enabled, base);
	// The thumb.
	BRect thumb = ThumbFrame();
	uint32 thumbFlags = flags | (ShowsFocus() ? BPrivate::kLookFocused : 0) |
	                    (fDragging ? BPrivate::kLookPressed : 0);
	if (fStyle == B_BLOCK_THUMB) {
		BPrivate::draw_raised_block(this, thumb, base, thumbFlags);
		float cx = floorf((thumb.left + thumb.right) / 2);
		SetHighColor(tint_color(base, B_DARKEN_2_TINT));
		StrokeLine(BPoint(cx, thumb.top + 3), BPoint(cx, thumb.bottom - 3));
	} else {
		float cx = floorf((thumb.left + thumb.right) / 2);
		// The triangle points up, its tip 2 pixels inside the bar at the value's place and its
		// base below the bar.
		BPoint tip(cx, thumb.top + 2), a(thumb.left, thumb.bottom), c(thumb.right, thumb.bottom);
		SetHighColor(tint_color(base, fDragging ? B_NO_TINT : B_LIGHTEN_1_TINT));
		FillTriangle(tip, a, c);
		SetHighColor((thumbFlags & BPrivate::kLookFocused) ? BPrivate::look_focus()
		                                                   : tint_color(base, B_DARKEN_3_TINT));
		StrokeTriangle(tip, a, c);
	}
	SetHighColor(high);
}

// Names the base class, so an Invoke() overridden in a subclass does not run for modification
// messages. The slider keeps ownership of the message.
void
BSlider::_SendModification()
{
	if (fModificationMessage == nullptr)
		return;
	BControl::Invoke(fModificationMessage.get());
}

// Reads the value back after SetValue(), so a move that is clamped or rounded to the same value
// sends nothing.
void
BSlider::_ChangeByUser(int32 value)
{
	int32 old = Value();
	SetValue(value);
	if (Value() != old)
		_SendModification();
}

void
BSlider::MouseDown(BPoint where)
{
	if (!IsEnabled())
		return;
	BRect thumb = ThumbFrame();
	// The x that ThumbFrame() centred on. With the centre at 50 and a press at 53 the offset is 3,
	// and moving to 73 then asks for the value at 70.
	float x = floorf((thumb.left + thumb.right) / 2);
	// Grabbed by the thumb, the slider keeps the grab point under the pointer; elsewhere the
	// thumb jumps to the pointer.
	fGrabOffset = thumb.Contains(where) ? where.x - x : 0;
	fDragging = true;
	// Tracking is what lets MouseMoved() and MouseUp() act; fDragging affects just the thumb's
	// look.
	SetTracking(true);
	_ChangeByUser(ValueForPoint(BPoint(where.x - fGrabOffset, where.y)));
	Invalidate();
	// Keeps pointer events coming when the pointer leaves the view, so the drag goes on and the
	// release is seen.
	SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS | B_NO_POINTER_HISTORY);
}

void
BSlider::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
	if (!IsTracking()) {
		BControl::MouseMoved(where, transit, dragMessage);
		return;
	}
	_ChangeByUser(ValueForPoint(BPoint(where.x - fGrabOffset, where.y)));
}

// Applies the release point as the last change before tracking ends, then invokes even if the
// value is back where it started.
void
BSlider::MouseUp(BPoint where)
{
	if (!IsTracking())
		return;
	_ChangeByUser(ValueForPoint(BPoint(where.x - fGrabOffset, where.y)));
	SetTracking(false);
	fDragging = false;
	Invalidate();
	Invoke();
}

void
BSlider::KeyDown(const char* bytes, int32 numBytes)
{
	if (!IsEnabled() || numBytes != 1) {
		BControl::KeyDown(bytes, numBytes);
		return;
	}
	int32 value = Value();
	switch (bytes[0]) {
	case B_LEFT_ARROW:
	case B_DOWN_ARROW:
		value = std::max(fMin, value - fKeyIncrement);
		break;
	case B_RIGHT_ARROW:
	case B_UP_ARROW:
		value = std::min(fMax, value + fKeyIncrement);
		break;
	case B_HOME:
		value = fMin;
		break;
	case B_END:
		value = fMax;
		break;
	default:
		// Keys the slider has no use for go straight to BView, past BControl's own key handling.
		BView::KeyDown(bytes, numBytes);
		return;
	}
	// Already at the limit: neither message is sent.
	if (value == Value())
		return;
	_ChangeByUser(value);
	Invoke();
}

void
BSlider::FrameResized(float, float)
{
	Invalidate();
}

// Adds up the room for thumb and marks where _Layout() takes the larger, so a view of this height
// can hold the limit labels below the bar. The height is one less than the pixel count: thickness
// 6, a label and a line height of 16 need 30 pixels and give 29.
void
BSlider::GetPreferredSize(float* width, float* height)
{
	float lineH = BPrivate::line_height(this);
	const char* label = Label();
	float h = fBarThickness + 8;
	if (fHashMarks & B_HASH_MARKS_TOP)
		h += kHashLength + 1;
	if (fHashMarks & B_HASH_MARKS_BOTTOM)
		h += kHashLength + 1;
	if (label != nullptr && label[0] != '\0')
		h += lineH;
	if (fHasLimitLabels)
		h += lineH;
	float w = std::max(100.0f, BPrivate::label_width(this, label));
	if (fHasLimitLabels)
		w = std::max(w, BPrivate::label_width(this, fMinLabel.c_str()) +
		                    BPrivate::label_width(this, fMaxLabel.c_str()) + 20);
	if (width != nullptr)
		*width = ceilf(w);
	if (height != nullptr)
		*height = ceilf(h) - 1;
}

void
BSlider::SetValue(int32 value)
{
	BControl::SetValue(std::clamp(value, fMin, fMax));
}

// If just one label is null it becomes an empty string, and its getter then returns that instead
// of null.
void
BSlider::SetLimitLabels(const char* minLabel, const char* maxLabel)
{
	fMinLabel = minLabel != nullptr ? minLabel : "";
	fMaxLabel = maxLabel != nullptr ? maxLabel : "";
	fHasLimitLabels = minLabel != nullptr || maxLabel != nullptr;
	Invalidate();
}

const char*
BSlider::MinLimitLabel() const
{
	return fHasLimitLabels ? fMinLabel.c_str() : nullptr;
}

const char*
BSlider::MaxLimitLabel() const
{
	return fHasLimitLabels ? fMaxLabel.c_str() : nullptr;
}

void
BSlider::SetHashMarks(hash_mark_location where)
{
	fHashMarks = where;
	Invalidate();
}

void
BSlider::SetHashMarkCount(int32 count)
{
	fHashMarkCount = std::max<int32>(0, count);
	Invalidate();
}

void
BSlider::SetStyle(thumb_style style)
{
	fStyle = style;
	Invalidate();
}

void
BSlider::SetBarColor(rgb_color color)
{
	fBarColor = color;
	Invalidate();
}

// A null colour keeps the one set before.
void
BSlider::UseFillColor(bool useFill, const rgb_color* color)
{
	fUseFill = useFill;
	if (color != nullptr)
		fFillColor = *color;
	Invalidate();
}

bool
BSlider::FillColor(rgb_color* color) const
{
	if (color != nullptr && fUseFill)
		*color = fFillColor;
	return fUseFill;
}

void
BSlider::SetBarThickness(float thickness)
{
	fBarThickness = std::max(2.0f, roundf(thickness));
	Invalidate();
}

// The limits change first, then the value goes through SetValue() again to be pulled into the new
// range: 80 under limits 0 to 50 becomes 50. The key increment stays as it was.
void
BSlider::SetLimits(int32 minimum, int32 maximum)
{
	fMin = minimum;
	fMax = std::max(minimum, maximum);
	SetValue(Value());
	Invalidate();
}

void
BSlider::GetLimits(int32* minimum, int32* maximum) const
{
	if (minimum != nullptr)
		*minimum = fMin;
	if (maximum != nullptr)
		*maximum = fMax;
}

void
BSlider::SetKeyIncrementValue(int32 increment)
{
	fKeyIncrement = std::max<int32>(1, increment);
}

// Deletes the message held before; null stops the modification messages.
status_t
BSlider::SetModificationMessage(BMessage* message)
{
	fModificationMessage.reset(message);
	return B_OK;
}
