// BTextControl: a label and a one-line text field (a BTextView child, TextView()).
//
// The label sits left of the divider, the field right of it. Each change of the text sends the
// modification message; Enter sends the control's message (the invocation), and so does the loss
// of the focus after the text changed since the last invocation. Both go through the virtual
// Invoke. Drops on the field that are not text reach the control's MessageReceived.
#pragma once

#include <interface/Control.h>
#include <interface/TextView.h>

class BTextControl : public BControl
{
public:
	BTextControl(BRect frame, const char* name, const char* label, const char* text,
	    BMessage* message, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	    uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	~BTextControl() override;

	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MakeFocus(bool focus = true) override;
	void FrameResized(float width, float height) override;
	void SetEnabled(bool enabled) override;
	void SetLabel(const char* label) override;
	void GetPreferredSize(float* width, float* height) override;

	virtual void SetText(const char* text);
	const char* Text() const;
	BTextView* TextView() const { return fText; }

	virtual void SetModificationMessage(BMessage* message);
	BMessage* ModificationMessage() const { return fModificationMessage; }

	virtual void SetAlignment(alignment forLabel, alignment forText);
	void GetAlignment(alignment* forLabel, alignment* forText) const;
	virtual void SetDivider(float position);
	float Divider() const { return fDivider; }

private:
	friend class TextControlField;

	void _Layout();
	void _TextChanged();
	void _FieldFocusChanged(bool focused);
	void _Enter();

	BTextView* fText;
	BMessage* fModificationMessage = nullptr;
	alignment fLabelAlignment = B_ALIGN_LEFT;
	float fDivider;
	bool fChanged = false;
};
