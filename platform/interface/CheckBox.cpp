// BCheckBox and BRadioButton: a mark beside a label.
#include <interface/CheckBox.h>
#include <interface/RadioButton.h>

#include "interface/ControlLook.h"

#include <cmath>

namespace {

const float kBoxSize = 13; // pixels across
const float kLabelGap = 6;

// Centres the box vertically, with an odd spare row going below it. A view with rows 0 to 17 has
// 18 - 13 = 5 spare rows, so the box takes rows 2 to 14; across it takes columns 1 to 13.
BRect
mark_frame(const BView* view)
{
	BRect b = view->Bounds();
	float top = b.top + floorf((b.Height() + 1 - kBoxSize) / 2);
	return BRect(b.left + 1, top, b.left + kBoxSize, top + kBoxSize - 1);
}

void
draw_mark_label(BControl* control, BRect box, bool focus)
{
	BRect b = control->Bounds();
	BRect text(box.right + kLabelGap, b.top, b.right, b.bottom);
	BRect drawn = BPrivate::draw_label(control, control->Label(), text, B_ALIGN_LEFT,
	    control->IsEnabled(), control->ViewColor());
	// The focus line runs under the text as actually drawn, so an empty label gets none. It is
	// held inside the view when the text reaches the bottom edge.
	if (focus && drawn.IsValid())
		BPrivate::draw_focus_line(control, drawn.left, drawn.right, std::min(b.bottom, drawn.bottom + 1));
}

void
preferred_mark_size(BControl* control, float* width, float* height)
{
	// The extra 1 is the column mark_frame() leaves free on the left. A 50 pixel label gives 13 +
	// 1 + 6 + 50 = 70.
	float w = kBoxSize + 1 + kLabelGap + BPrivate::label_width(control, control->Label());
	float h = std::max(kBoxSize + 2, BPrivate::line_height(control) + 3);
	if (width != nullptr)
		*width = ceilf(w);
	// Height is a distance between rows, hence one less: a 10 pixel line gives max(15, 13) - 1 =
	// 14.
	if (height != nullptr)
		*height = ceilf(h) - 1;
}

} // namespace

// #pragma mark - BCheckBox

BCheckBox::BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
    uint32 resizingMode, uint32 flags) :
    BControl(frame, name, label, message, resizingMode, flags | B_WILL_DRAW), fPressed(false)
{
}

BCheckBox::~BCheckBox() = default;

BRect
BCheckBox::BoxFrame() const
{
	return mark_frame(this);
}

void
BCheckBox::Draw(BRect)
{
	rgb_color base = ViewColor().alpha != 0 ? ViewColor() : BPrivate::look_panel();
	uint32 flags = IsEnabled() ? 0 : BPrivate::kLookDisabled;
	// The value does not change until the release, so this darker fill is what shows a press in
	// progress.
	rgb_color fill = fPressed ? tint_color(base, B_DARKEN_1_TINT)
	                          : IsEnabled() ? ui_color(B_DOCUMENT_BACKGROUND_COLOR)
	                                        : tint_color(base, B_LIGHTEN_1_TINT);
	BRect box = BoxFrame();
	BRect inner = BPrivate::draw_sunken_frame(this, box, base, fill, flags);
	rgb_color mark = IsEnabled() ? tint_color(BPrivate::look_focus(), B_DARKEN_2_TINT)
	                             : tint_color(base, B_DARKEN_2_TINT);
	// The colour and pen size are view state that outlasts this call, so both are saved here and
	// put back before the label is drawn.
	rgb_color high = HighColor();
	float pen = PenSize();
	SetHighColor(mark);
	if (Value() == B_CONTROL_PARTIALLY_ON) {
		// The dash is two pixels thick around the middle: an inside from 2 to 12 gives y = 7 and
		// fills rows 6 and 7.
		float y = floorf((inner.top + inner.bottom) / 2);
		FillRect(BRect(inner.left + 1, y - 1, inner.right - 1, y));
	} else if (Value() != B_CONTROL_OFF) {
		// A tick: down from the left, then up to the top right.
		SetPenSize(2);
		// For an inside from 0 to 8 both ways, the tick goes from (1, 4) down to (3.2, 7) and up
		// to (7, 1).
		BPoint a(inner.left + 1, inner.top + inner.Height() * 0.5f);
		BPoint b(inner.left + inner.Width() * 0.4f, inner.bottom - 1);
		BPoint c(inner.right - 1, inner.top + 1);
		StrokeLine(a, b);
		StrokeLine(b, c);
	}
	SetPenSize(pen);
	SetHighColor(high);
	draw_mark_label(this, box, ShowsFocus());
}

void
BCheckBox::MouseDown(BPoint)
{
	_PressMark(&fPressed);
}

void
BCheckBox::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
	_TrackMark(where, transit, dragMessage, &fPressed);
}

void
BCheckBox::MouseUp(BPoint where)
{
	if (_ReleaseMark(where, &fPressed)) {
		// A partially on box counts as on, so a click switches it off. The value is set before
		// Invoke() because the message carries it.
		SetValue(Value() == B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
		Invoke();
	}
}

void
BCheckBox::GetPreferredSize(float* width, float* height)
{
	preferred_mark_size(this, width, height);
}

// #pragma mark - BRadioButton

BRadioButton::BRadioButton(BRect frame, const char* name, const char* label, BMessage* message,
    uint32 resizingMode, uint32 flags) :
    BControl(frame, name, label, message, resizingMode, flags | B_WILL_DRAW), fPressed(false)
{
}

BRadioButton::~BRadioButton() = default;

BRect
BRadioButton::BoxFrame() const
{
	return mark_frame(this);
}

// Keeps one button on among the radio buttons that are direct children of the same parent.
// Switching one on switches the others off, without invoking them; switching one off leaves the
// rest alone.
void
BRadioButton::SetValue(int32 value)
{
	value = value != 0 ? B_CONTROL_ON : B_CONTROL_OFF;
	// Buttons that are already off stop here, so they are not redrawn.
	if (value == Value())
		return;
	BControl::SetValue(value);
	// This also ends the recursion: the siblings below are set to off and return here without
	// visiting their own siblings.
	if (value == B_CONTROL_OFF || Parent() == nullptr)
		return;
	for (int32 i = 0; i < Parent()->CountChildren(); i++) {
		BRadioButton* other = dynamic_cast<BRadioButton*>(Parent()->ChildAt(i));
		if (other != nullptr && other != this)
			other->SetValue(B_CONTROL_OFF);
	}
}

void
BRadioButton::Draw(BRect)
{
	rgb_color base = ViewColor().alpha != 0 ? ViewColor() : BPrivate::look_panel();
	BRect box = BoxFrame();
	bool enabled = IsEnabled();
	rgb_color high = HighColor();
	// The mark is built from the outside in: a light disc, the fill one pixel smaller, the
	// outline, then the dot.
	SetHighColor(tint_color(base, B_LIGHTEN_2_TINT));
	FillEllipse(box);
	SetHighColor(fPressed ? tint_color(base, B_DARKEN_1_TINT)
	                      : enabled ? ui_color(B_DOCUMENT_BACKGROUND_COLOR)
	                                : tint_color(base, B_LIGHTEN_1_TINT));
	FillEllipse(box.InsetByCopy(1, 1));
	SetHighColor(tint_color(base, enabled ? B_DARKEN_4_TINT : B_DARKEN_2_TINT));
	// Left and top end up where they were, while right and bottom move in by one: 1 to 13 becomes
	// 1.5 to 12.5, then 1 to 12.
	StrokeEllipse(box.InsetByCopy(0.5f, 0.5f).OffsetByCopy(-0.5f, -0.5f));
	if (Value() != B_CONTROL_OFF) {
		SetHighColor(enabled ? tint_color(BPrivate::look_focus(), B_DARKEN_2_TINT)
		                     : tint_color(base, B_DARKEN_2_TINT));
		// Four pixels off each side of the 13 pixel box leave a dot five pixels across.
		FillEllipse(box.InsetByCopy(4, 4));
	}
	SetHighColor(high);
	draw_mark_label(this, box, ShowsFocus());
}

void
BRadioButton::MouseDown(BPoint)
{
	_PressMark(&fPressed);
}

void
BRadioButton::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
	_TrackMark(where, transit, dragMessage, &fPressed);
}

void
BRadioButton::MouseUp(BPoint where)
{
	// _ReleaseMark() comes first because it must end the tracking even when the button is already
	// on. Such a click neither switches it off nor sends a message.
	if (_ReleaseMark(where, &fPressed) && Value() == B_CONTROL_OFF) {
		SetValue(B_CONTROL_ON);
		Invoke();
	}
}

void
BRadioButton::KeyDown(const char* bytes, int32 numBytes)
{
	// BControl::KeyDown() would toggle the value and so leave a group with no button on. Here the
	// key only switches on, and it is used up even if the button was on already.
	if (IsEnabled() && numBytes == 1 && (bytes[0] == B_SPACE || bytes[0] == B_ENTER)) {
		if (Value() == B_CONTROL_OFF) {
			SetValue(B_CONTROL_ON);
			Invoke();
		}
		return;
	}
	BControl::KeyDown(bytes, numBytes);
}

void
BRadioButton::GetPreferredSize(float* width, float* height)
{
	preferred_mark_size(this, width, height);
}
