// BButton: a push button. A click released over it, Space or Enter while it has the focus, and
// Enter anywhere in the window while it is the window's default button invoke it. The value is 1
// while it is held down and 0 otherwise; the message carries 1. Used in its window's thread.
#pragma once

#include <interface/Control.h>

class BButton : public BControl
{
public:
	BButton(BRect frame, const char* name, const char* label, BMessage* message,
	    uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	    uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	~BButton() override;

	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void AttachedToWindow() override;
	void DetachedFromWindow() override;
	void GetPreferredSize(float* width, float* height) override;
	status_t Invoke(BMessage* message = nullptr) override;

	// The window's default button takes Enter and shows a darker ring. One per window.
	virtual void MakeDefault(bool flag);
	bool IsDefault() const;

private:
	bool fWantsDefault;
};
