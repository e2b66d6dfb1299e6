// BCheckBox: a box that a click, Space or Enter switches on and off (then invoking it with the new
// value). B_CONTROL_PARTIALLY_ON shows a dash. Used in its window's thread.
#pragma once

#include <interface/Control.h>

class BCheckBox : public BControl
{
public:
	BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
	    uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	    uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	~BCheckBox() override;

	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void GetPreferredSize(float* width, float* height) override;

	// The box, in view coordinates.
	BRect BoxFrame() const;

private:
	bool fPressed;
};
