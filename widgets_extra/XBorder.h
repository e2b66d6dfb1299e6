// A striped frame for dragging its window around (or resizing it by the bottom-right corner);
// the stripes march while the pointer is held down. In a window whose background is an
// XBackground, moving redraws that background at once over the new place.
//
// Lives in its window's thread like any view.
#pragma once

#include "widgets_extra/DropZone.h"

class XBorder : public DropZone
{
public:
	XBorder(BRect frame, const char* name);

	void MouseDown(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void MouseUp(BPoint where) override;

	bool IsMoving() const { return fMoving; }
	bool IsResizing() const { return fResizing; }

private:
	bool fMoving;
	bool fResizing;
	BPoint fGrab;
};
