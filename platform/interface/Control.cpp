/*
 * Holds the label, value, enabled and tracking state that controls share, and turns a user's
 * action into a message. A control changes its value first and then calls Invoke(), which sends a
 * copy of the message carrying that value. Setters return early when nothing changes and otherwise
 * ask for a redraw. Marks that are pressed and released go through _PressMark(), _TrackMark() and
 * _ReleaseMark() in that order, tied together by the tracking flag.
 */
#include <interface/Control.h>

#include <app/Message.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include "interface/ControlLook.h"

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
    uint32 resizingMode, uint32 flags) :
    BView(frame, name, resizingMode, flags), BInvoker(message, nullptr), fLabel(label ? label : ""),
    fHasLabel(label != nullptr), fValue(B_CONTROL_OFF), fEnabled(true), fTracking(false),
    fFocusChanging(false), fViewColorSet(false), fWasNavigable((flags & B_NAVIGABLE) != 0)
{
	// Set through BView so that the default does not count as a chosen colour, which would stop
	// the control from taking its parent's.
	BView::SetViewColor(BPrivate::look_panel());
	SetLowColor(BPrivate::look_panel());
}

BControl::~BControl() = default;

void
BControl::SetViewColor(rgb_color color)
{
	fViewColorSet = true;
	BView::SetViewColor(color);
}

void
BControl::AttachedToWindow()
{
	if (!fViewColorSet && Parent() != nullptr) {
		rgb_color parent = Parent()->ViewColor();
		if (parent != B_TRANSPARENT_COLOR) {
			BView::SetViewColor(parent);
			SetLowColor(parent);
		}
	}
	// A target set before attaching is kept. Overrides have to call this method, or a control
	// without a target never gets its window as one.
	if (!Messenger().IsValid())
		SetTarget(Window());
}

void
BControl::DetachedFromWindow()
{
}

void
BControl::AllAttached()
{
}

void
BControl::AllDetached()
{
}

void
BControl::MessageReceived(BMessage* message)
{
	BView::MessageReceived(message);
}

bool
BControl::ShowsFocus() const
{
	return IsFocus() && Window() != nullptr && Window()->IsActive() && fEnabled;
}

void
BControl::MakeFocus(bool focus)
{
	if (focus == IsFocus())
		return;
	fFocusChanging = true;
	BView::MakeFocus(focus);
	fFocusChanging = false;
	Invalidate();
}

void
BControl::KeyDown(const char* bytes, int32 numBytes)
{
	// Any value but off, partially on included, switches to off. Keys of more than one byte go on
	// to the view.
	if (fEnabled && numBytes == 1 && (bytes[0] == B_SPACE || bytes[0] == B_ENTER)) {
		SetValue(Value() ? B_CONTROL_OFF : B_CONTROL_ON);
		Invoke();
		return;
	}
	BView::KeyDown(bytes, numBytes);
}

void
BControl::MouseDown(BPoint where)
{
	BView::MouseDown(where);
}

void
BControl::MouseUp(BPoint where)
{
	BView::MouseUp(where);
}

void
BControl::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
	BView::MouseMoved(where, transit, dragMessage);
}

void
BControl::_PressMark(bool* pressed)
{
	// A disabled control never starts tracking, so the later moves and the release do nothing to
	// its mark.
	if (!IsEnabled())
		return;
	SetTracking(true);
	*pressed = true;
	Invalidate();
	SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS | B_SUSPEND_VIEW_FOCUS);
}

void
BControl::_TrackMark(BPoint where, uint32 transit, const BMessage* dragMessage, bool* pressed)
{
	if (!IsTracking()) {
		// The class is named on purpose: a virtual call would land in the override that called
		// this method and recurse without end.
		BControl::MouseMoved(where, transit, dragMessage);
		return;
	}
	bool inside = Bounds().Contains(where);
	// Redraws only when the pointer crosses the edge, not on each move.
	if (inside != *pressed) {
		*pressed = inside;
		Invalidate();
	}
}

// Ends the press and tells whether it counts as a click, which needs a press begun here and a
// release inside the bounds.
bool
BControl::_ReleaseMark(BPoint where, bool* pressed)
{
	if (!IsTracking())
		return false;
	SetTracking(false);
	*pressed = false;
	Invalidate();
	return Bounds().Contains(where);
}

void
BControl::WindowActivated(bool active)
{
	// ShowsFocus() depends on the window being active, so only the focused control looks different
	// now.
	if (IsFocus())
		Invalidate();
	BView::WindowActivated(active);
}

void
BControl::SetLabel(const char* label)
{
	std::string next = label != nullptr ? label : "";
	// A null label and an empty one have the same text, so the flag is compared too; Label() can
	// then tell them apart.
	if (next == fLabel && fHasLabel == (label != nullptr))
		return;
	fLabel = next;
	fHasLabel = label != nullptr;
	Invalidate();
}

void
BControl::SetValue(int32 value)
{
	if (value == fValue)
		return;
	fValue = value;
	Invalidate();
}

void
BControl::SetEnabled(bool enabled)
{
	if (enabled == fEnabled)
		return;
	fEnabled = enabled;
	// A disabled control leaves the keyboard navigation and its focus.
	if (!enabled) {
		// Recorded before the flag is removed, so that enabling gives navigation back only to a
		// control that had it.
		fWasNavigable = (Flags() & B_NAVIGABLE) != 0;
		if (fWasNavigable)
			BView::SetFlags(Flags() & ~B_NAVIGABLE);
		if (IsFocus())
			MakeFocus(false);
	} else if (fWasNavigable) {
		BView::SetFlags(Flags() | B_NAVIGABLE);
	}
	Invalidate();
}

status_t
BControl::Invoke(BMessage* message)
{
	if (message == nullptr)
		message = Message();
	if (message == nullptr)
		return B_BAD_VALUE;
	// Works on a copy so that the control's own message does not collect fields from one call to
	// the next. A time or source already in the message is kept.
	BMessage copy(*message);
	if (!copy.HasInt64("when"))
		copy.AddInt64("when", system_time());
	// The control itself, not its invoker part: receivers compare it with their controls.
	if (!copy.HasPointer("source"))
		copy.AddPointer("source", static_cast<BControl*>(this));
	// Adding to an existing name would append a second entry, and readers asking for the first
	// would get the old value.
	copy.RemoveName("be:value");
	copy.AddInt32("be:value", fValue);
	return BInvoker::Invoke(&copy);
}

void
BControl::GetPreferredSize(float* width, float* height)
{
	float w = BPrivate::label_width(this, Label()) + 8;
	float h = BPrivate::line_height(this) + 4;
	if (width != nullptr)
		*width = w;
	if (height != nullptr)
		*height = h;
}

void
BControl::ResizeToPreferred()
{
	BView::ResizeToPreferred();
}
