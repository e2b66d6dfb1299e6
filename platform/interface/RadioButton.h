// BRadioButton: one of a group, the radio buttons with the same parent, of which one at most is on.
// Turning one on (by a click, a key or SetValue) turns its siblings off; a click on the one that
// is on changes nothing and sends nothing. Used in its window's thread.
#pragma once

#include <interface/Control.h>

class BRadioButton : public BControl
{
public:
	BRadioButton(BRect frame, const char* name, const char* label, BMessage* message,
	    uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	    uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	~BRadioButton() override;

	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void SetValue(int32 value) override;
	void GetPreferredSize(float* width, float* height) override;

	BRect BoxFrame() const;

private:
	bool fPressed;
};
