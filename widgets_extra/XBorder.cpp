/*
 * Turns a held pointer into window moves or resizes: MouseDown picks one mode, MouseMoved applies
 * it, and MouseUp clears it and stops the stripes.
 */
#include "widgets_extra/XBorder.h"

#include "widgets_extra/XBackground.h"

#include <interface/Window.h>

XBorder::XBorder(BRect frame, const char* name) :
    DropZone(frame, name, 5, 5, 10000, B_FOLLOW_ALL, B_WILL_DRAW), fMoving(false), fResizing(false)
{
}

void
XBorder::MouseDown(BPoint where)
{
	BRect bounds = Bounds();
	if (where.x > bounds.right - 5 && where.y > bounds.bottom - 5)
		fResizing = true;
	else
		fMoving = true;
	SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS | B_NO_POINTER_HISTORY);
	fGrab = where;
	StartDropping();
}

void
XBorder::MouseMoved(BPoint where, uint32, const BMessage*)
{
	BWindow* window = Window();
	if (window == nullptr)
		return;
	if (fMoving) {
		// The view moves with the window, so the pointer returns to fGrab by itself; resizing
		// leaves the origin still, so there fGrab must advance.
		BPoint d = where - fGrab;
		if (d.x == 0 && d.y == 0)
			return;
		if (auto* background = dynamic_cast<XBackground*>(window->FindView("_background_")))
			background->DrawAll(d);
		window->MoveBy(d.x, d.y);
	} else if (fResizing) {
		BPoint d = where - fGrab;
		fGrab = where;
		window->ResizeBy(d.x, d.y);
	}
}

void
XBorder::MouseUp(BPoint)
{
	fMoving = false;
	fResizing = false;
	StopDropping();
}
