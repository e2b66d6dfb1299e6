/*
 * Runs the press cycle of a push button: the mouse methods share the tracking flag, the value
 * follows the pointer in and out, and a release inside invokes. Keys skip that cycle and go
 * straight to Invoke(), either from KeyDown() or from a hook that serves the window's default
 * button. The window knows which button is its default; fWantsDefault keeps the wish for times
 * when the button has no window.
 */
#include <interface/Button.h>

#include <app/Message.h>
#include <interface/Window.h>

#include "interface/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace {

// Enter in a window with a default button: the button takes it unless disabled or hidden.
bool
take_enter(BButton* button, BMessage*)
{
	if (!button->IsEnabled() || button->IsHidden(nullptr) || button->Window() == nullptr)
		return false;
	button->Invoke();
	return true;
}

// The comma expression installs the hook during static initialization and yields true, so the
// constant exists only to have its initializer run.
const bool sHookInstalled = (BPrivate::set_default_button_hook(&take_enter), true);

} // namespace

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
    uint32 resizingMode, uint32 flags) :
    BControl(frame, name, label, message, resizingMode, flags | B_WILL_DRAW),
    fWantsDefault(false)
{
	(void)sHookInstalled;
}

BButton::~BButton()
{
	// The window keeps a plain pointer to its default button, which must not outlive the button.
	if (Window() != nullptr && Window()->DefaultButton() == this)
		Window()->SetDefaultButton(nullptr);
}

void
BButton::AttachedToWindow()
{
	BControl::AttachedToWindow();
	// Without a window MakeDefault() can only record the wish; it is carried out here.
	if (fWantsDefault)
		MakeDefault(true);
}

void
BButton::DetachedFromWindow()
{
	if (Window() != nullptr && Window()->DefaultButton() == this) {
		Window()->SetDefaultButton(nullptr);
		// Clearing the window's default does not clear the wish, so the button becomes the default
		// again when it is next attached.
		fWantsDefault = true;
	}
	BControl::DetachedFromWindow();
}

void
BButton::MakeDefault(bool flag)
{
	fWantsDefault = flag;
	BWindow* window = Window();
	if (window == nullptr)
		return;
	BButton* old = window->DefaultButton();
	if (flag) {
		if (old == this)
			return;
		window->SetDefaultButton(this);
		if (old != nullptr) {
			// Without this the replaced button would claim the default back the next time it is
			// attached.
			old->fWantsDefault = false;
			old->Invalidate();
		}
	} else if (old == this) {
		window->SetDefaultButton(nullptr);
	}
	Invalidate();
}

bool
BButton::IsDefault() const
{
	return Window() != nullptr ? Window()->DefaultButton() == this : fWantsDefault;
}

void
BButton::Draw(BRect)
{
	uint32 flags = 0;
	if (Value() != 0)
		flags |= BPrivate::kLookPressed;
	if (!IsEnabled())
		flags |= BPrivate::kLookDisabled;
	if (ShowsFocus())
		flags |= BPrivate::kLookFocused;
	if (IsDefault())
		flags |= BPrivate::kLookDefault;
	rgb_color base = LowColor();
	if (base.alpha == 0)
		base = BPrivate::look_panel();
	BRect face = BPrivate::draw_button_frame(this, Bounds(), base, flags);
	rgb_color faceColor = tint_color(base, Value() != 0 ? B_DARKEN_1_TINT : B_LIGHTEN_1_TINT);
	BRect text = face.InsetByCopy(2, 0);
	// The label moves one pixel right and down with the pressed face.
	if (Value() != 0)
		text.OffsetBy(1, 1);
	BPrivate::draw_label(this, Label(), text, B_ALIGN_CENTER, IsEnabled(), faceColor);
}

void
BButton::MouseDown(BPoint)
{
	if (!IsEnabled())
		return;
	SetTracking(true);
	SetValue(1);
	// Keeps pointer events coming while the pointer is outside the button, so that leaving,
	// returning and the final release are all noticed.
	SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS | B_SUSPEND_VIEW_FOCUS);
}

void
BButton::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
	if (!IsTracking()) {
		BControl::MouseMoved(where, transit, dragMessage);
		return;
	}
	SetValue(Bounds().Contains(where) ? 1 : 0);
}

void
BButton::MouseUp(BPoint where)
{
	if (!IsTracking())
		return;
	SetTracking(false);
	if (Bounds().Contains(where)) {
		SetValue(1);
		Invoke();
	}
	// Invoke() may have removed or deleted nothing of ours: the control is still here, since
	// the message goes through the target's queue.
	SetValue(0);
}

void
BButton::KeyDown(const char* bytes, int32 numBytes)
{
	// Unlike BControl::KeyDown(), this does not toggle the value, since a button has no lasting
	// state.
	if (IsEnabled() && numBytes == 1 && (bytes[0] == B_SPACE || bytes[0] == B_ENTER)) {
		Invoke();
		return;
	}
	BView::KeyDown(bytes, numBytes);
}

status_t
BButton::Invoke(BMessage* message)
{
	// The message tells of a press: value 1, whatever the button shows.
	int32 shown = Value();
	// BControl::Invoke() copies the current value into the message, so it has to be 1 during that
	// call. Afterwards the shown value returns: 0 for a key press, 1 inside MouseUp(), which then
	// resets it itself.
	SetValueNoUpdate(1);
	status_t status = BControl::Invoke(message);
	SetValueNoUpdate(shown);
	return status;
}

void
BButton::GetPreferredSize(float* width, float* height)
{
	float labelWidth = BPrivate::label_width(this, Label());
	// Sizes are one less than the pixel count: a 40 pixel label gives max(75, 64) - 1 = 74, a 60
	// pixel one 84 - 1 = 83.
	float w = std::max(75.0f, labelWidth + 24) - 1;
	float h = BPrivate::line_height(this) + 11;
	if (width != nullptr)
		*width = ceilf(w);
	if (height != nullptr)
		*height = ceilf(h);
}
