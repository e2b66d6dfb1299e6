/*
 * Pairs a label with a one-line text view that does the editing, and turns its events into control
 * messages. The field reports edits, Enter and focus changes to its control. Each edit marks the
 * text as changed and may send the modification message; Enter, or losing the focus with a change
 * pending, invokes the control. Text set by the program clears the mark, so it is not reported
 * later as the user's change.
 */
#include <interface/TextControl.h>

#include <app/Message.h>
#include <interface/ControlLook.h>
#include <interface/Window.h>

#include <algorithm>
#include <cmath>

// The field: tells its control of changes, Enter and the focus.
class TextControlField : public BTextView
{
public:
	TextControlField(BRect frame, BTextControl* control)
	    : BTextView(frame, "_input_", BRect(2, 2, frame.Width() - 2, frame.Height() - 2),
	          B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE),
	      fControl(control)
	{
		// Together with the wrapping turned off, this keeps the text on one line.
		DisallowChar('\n');
		SetWordWrap(false);
	}
	void KeyDown(const char* bytes, int32 numBytes) override
	{
		if (numBytes == 1 && bytes[0] == B_ENTER) {
			fControl->_Enter();
			return;
		}
		if (numBytes == 1 && bytes[0] == B_TAB) {
			// Tab moves the focus, as in any control.
			BView::KeyDown(bytes, numBytes);
			return;
		}
		BTextView::KeyDown(bytes, numBytes);
	}
	void MakeFocus(bool focus) override
	{
		// The window has already moved the focus when it tells the view losing it.
		bool was = fFocused;
		fFocused = focus;
		BTextView::MakeFocus(focus);
		// Repeated calls with the same state neither select the text again nor reach the control.
		if (was != focus) {
			if (focus)
				SelectAll();
			fControl->_FieldFocusChanged(focus);
		}
	}

protected:
	// Both hooks call the base first, so the control sees the new text when it is told.
	void InsertText(const char* text, int32 length, int32 offset) override
	{
		BTextView::InsertText(text, length, offset);
		fControl->_TextChanged();
	}
	void DeleteText(int32 from, int32 to) override
	{
		BTextView::DeleteText(from, to);
		fControl->_TextChanged();
	}

private:
	BTextControl* fControl;
	bool fFocused = false;
};

// The control itself gives up B_NAVIGABLE because its field has it; otherwise keyboard navigation
// would stop twice. The field's first size is a placeholder that _Layout() replaces.
BTextControl::BTextControl(BRect frame, const char* name, const char* label, const char* text,
    BMessage* message, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, (flags | B_FRAME_EVENTS) & ~B_NAVIGABLE)
{
	fDivider = label != nullptr ? std::floor(frame.Width() / 2) : 0;
	fText = new TextControlField(BRect(0, 0, 10, 10), this);
	AddChild(fText);
	_Layout();
	fText->SetText(text);
	// Cleared last, since putting in the initial text may have set it through the field's hooks.
	fChanged = false;
}

BTextControl::~BTextControl()
{
	delete fModificationMessage;
}

// Leaves 2 pixels around the field for the frame that Draw() paints there. With a line height of
// 16 the framed box is 22 high; in a view 30 pixels high, top is 4 and the field covers rows 6 to
// 23.
void
BTextControl::_Layout()
{
	BRect bounds = Bounds();
	float height = BPrivate::line_height(this) + 6;
	float top = std::max(0.0f, std::floor((bounds.Height() + 1 - height) / 2));
	BRect field(fDivider + (fDivider > 0 ? 2 : 0) + 2, top + 2, bounds.right - 2, top + height - 3);
	// A control too narrow for its divider gets a field of zero width, not a negative one.
	if (field.right < field.left)
		field.right = field.left;
	fText->MoveTo(field.LeftTop());
	fText->ResizeTo(field.Width(), field.Height());
	fText->SetTextRect(BRect(2, 1, std::max(4.0f, field.Width() - 2), field.Height() - 1));
}

void
BTextControl::AttachedToWindow()
{
	BControl::AttachedToWindow();
	_Layout();
}

void
BTextControl::FrameResized(float width, float height)
{
	BControl::FrameResized(width, height);
	_Layout();
	Invalidate();
}

void
BTextControl::Draw(BRect)
{
	BRect bounds = Bounds();
	if (Label() != nullptr && fDivider > 0) {
		BPrivate::draw_label(this, Label(), BRect(0, 0, fDivider - 1, bounds.bottom),
		    fLabelAlignment, IsEnabled(), ViewColor());
	}
	BRect field = fText->Frame().InsetByCopy(-2, -2);
	uint32 flags = IsEnabled() ? 0 : BPrivate::kLookDisabled;
	// The focus shows just while the window is active.
	if (fText->IsFocus() && Window() != nullptr && Window()->IsActive())
		flags |= BPrivate::kLookFocused;
	BPrivate::draw_sunken_frame(this, field, ViewColor(), fText->ViewColor(), flags);
}

void
BTextControl::MouseDown(BPoint)
{
	fText->MakeFocus(true);
}

// The focus belongs to the field, so requests to the control are handed on.
void
BTextControl::MakeFocus(bool focus)
{
	fText->MakeFocus(focus);
}

void
BTextControl::SetEnabled(bool enabled)
{
	BControl::SetEnabled(enabled);
	fText->MakeEditable(enabled);
	// A disabled field also leaves keyboard navigation, not just editing.
	fText->SetFlags(enabled ? fText->Flags() | B_NAVIGABLE : fText->Flags() & ~B_NAVIGABLE);
	Invalidate();
}

void
BTextControl::SetLabel(const char* label)
{
	BControl::SetLabel(label);
	Invalidate();
}

void
BTextControl::GetPreferredSize(float* width, float* height)
{
	float h = BPrivate::line_height(this) + 8;
	if (width != nullptr)
		*width = std::max(fDivider + 60, Bounds().Width());
	if (height != nullptr)
		*height = h;
}

// The order matters: a mark set while the text goes in must be cleared afterwards, or the next
// loss of focus would invoke the control.
void
BTextControl::SetText(const char* text)
{
	fText->SetText(text);
	fChanged = false;
}

const char*
BTextControl::Text() const
{
	return fText->Text();
}

// Takes ownership and deletes the previous message. Passing the current one again returns early,
// as deleting it would leave a dangling pointer.
void
BTextControl::SetModificationMessage(BMessage* message)
{
	if (message == fModificationMessage)
		return;
	delete fModificationMessage;
	fModificationMessage = message;
}

void
BTextControl::SetAlignment(alignment forLabel, alignment forText)
{
	fLabelAlignment = forLabel;
	fText->SetAlignment(forText);
	Invalidate();
}

void
BTextControl::GetAlignment(alignment* forLabel, alignment* forText) const
{
	if (forLabel != nullptr)
		*forLabel = fLabelAlignment;
	if (forText != nullptr)
		*forText = fText->Alignment();
}

// Rounded down and kept at 0 or more; at 0 the label is not drawn and the field takes the full
// width.
void
BTextControl::SetDivider(float position)
{
	fDivider = std::max(0.0f, std::floor(position));
	_Layout();
	Invalidate();
}

// Runs at each insertion or deletion. Outside a window it sets the mark but sends nothing.
void
BTextControl::_TextChanged()
{
	fChanged = true;
	if (fModificationMessage != nullptr && Window() != nullptr)
		Invoke(fModificationMessage);
}

// The mark is cleared before invoking, so a focus change that follows does not invoke a second
// time for the same edit.
void
BTextControl::_Enter()
{
	fChanged = false;
	Invoke();
}

// Leaving the field after an edit counts like Enter; leaving it unchanged just redraws the frame.
void
BTextControl::_FieldFocusChanged(bool focused)
{
	if (Window() != nullptr)
		Invalidate();
	if (!focused && fChanged) {
		fChanged = false;
		Invoke();
	}
}
