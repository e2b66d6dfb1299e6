/*
 * Draws a bevelled button from its low colour and tracks the mouse over it. A press sets fTracking
 * and fPressed, moving out of or into the view flips fPressed, and a release counts as a click
 * only while both are set. A push button's value follows the press, while a toggle keeps its value
 * until the message has been sent. The bitmap variant draws the same bevel first and lays one of
 * its bitmaps on top.
 */
#include "layout/Button.h"

#include "app_frame/AppResources.h"

#include <interface/Bitmap.h>
#include <interface/GraphicsDefs.h>
#include <interface/InterfaceDefs.h>
#include <interface/Window.h>
#include <storage/Resources.h>

#include <cstring>

KButton::KButton(BRect frame, const char* name, const char* label, BMessage* message,
    uint32 behavior, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags | B_WILL_DRAW), fBehavior(behavior)
{
	// The transparent view colour stops the system from erasing the background before Draw, which
	// would flicker.
	SetViewColor(B_TRANSPARENT_32_BIT);
}

void
KButton::AttachedToWindow()
{
	BControl::AttachedToWindow();
	// BControl takes over the parent's view colour on attachment, so the transparent one has to be
	// set again afterwards.
	SetViewColor(B_TRANSPARENT_32_BIT);
	if (Parent() != nullptr)
		SetLowColor(Parent()->LowColor());
}

void
KButton::Select(bool on)
{
	if (fPressed == on)
		return;
	fPressed = on;
	Invalidate();
}

namespace {

void
line(BView* view, rgb_color color, BPoint from, BPoint to)
{
	view->SetLowColor(color);
	view->StrokeLine(from, to, B_SOLID_LOW);
}

void
dot(BView* view, rgb_color color, BPoint where)
{
	line(view, color, where, where);
}

} // namespace

void
KButton::Draw(BRect)
{
	BRect b = Bounds();
	float L = b.left, T = b.top, R = b.right, B = b.bottom;
	// Read before the first stroke, because line() overwrites the low colour.
	rgb_color base = LowColor();
	line(this, base, BPoint(L, T), BPoint(L, T));
	line(this, base, BPoint(R - 1, T), BPoint(R, T));
	line(this, base, BPoint(L, B - 1), BPoint(L, B));
	line(this, base, BPoint(R - 1, B), BPoint(R, B));
	dot(this, base, BPoint(R, B - 1));
	// Two tints bring the highlight close to white: a base of 216 becomes about 240, then about
	// 249.
	rgb_color light = tint_color(tint_color(base, B_LIGHTEN_2_TINT), B_LIGHTEN_2_TINT);
	if (!fPressed) {
		rgb_color dark = tint_color(base, B_DARKEN_3_TINT);
		line(this, dark, BPoint(L + 1, T), BPoint(R - 2, T));
		line(this, dark, BPoint(L, T + 1), BPoint(L, B - 2));
		line(this, dark, BPoint(L + 1, B - 1), BPoint(R - 2, B - 1));
		line(this, dark, BPoint(R - 1, T + 1), BPoint(R - 1, B - 2));
		line(this, light, BPoint(L + 1, T + 1), BPoint(R - 2, T + 1));
		line(this, light, BPoint(L + 1, T + 1), BPoint(L + 1, B - 2));
		line(this, light, BPoint(L + 1, B), BPoint(R - 2, B));
		line(this, light, BPoint(R, T + 1), BPoint(R, B - 2));
		dot(this, light, BPoint(R - 1, B - 1));
		SetLowColor(tint_color(base, B_LIGHTEN_2_TINT));
		FillRect(BRect(L + 2, T + 2, R - 2, B - 2), B_SOLID_LOW);
	} else {
		rgb_color darker = tint_color(base, B_DARKEN_4_TINT);
		line(this, darker, BPoint(L + 1, T), BPoint(R - 2, T));
		line(this, darker, BPoint(L, T + 1), BPoint(L, B - 2));
		SetLowColor(base);
		FillRect(BRect(L + 1, T + 1, R - 1, B - 1), B_SOLID_LOW);
		// The dots come after the fill, which covers these corner pixels.
		dot(this, light, BPoint(R - 1, B - 1));
		rgb_color dark = tint_color(base, B_DARKEN_2_TINT);
		dot(this, dark, BPoint(L + 1, B - 1));
		dot(this, dark, BPoint(R - 1, T + 1));
	}
	// The next Draw takes its base from the low colour, so leaving a tint here would shift the
	// shades with every redraw.
	SetLowColor(base);
}

void
KButton::MouseDown(BPoint)
{
	fTracking = true;
	fPressed = true;
	// Keeps move and release events coming while the pointer is outside the view, so that MouseUp
	// can end the press.
	SetMouseEventMask(
	    B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS | B_SUSPEND_VIEW_FOCUS | B_NO_POINTER_HISTORY);
	if (!IsToggle())
		SetValue(1);
	else
		Invalidate();
}

void
KButton::MouseMoved(BPoint, uint32 transit, const BMessage*)
{
	if (!fTracking)
		return;
	if (transit == B_ENTERED_VIEW) {
		fPressed = true;
		if (!IsToggle())
			SetValue(1);
		else
			Invalidate();
	} else if (transit == B_EXITED_VIEW) {
		fPressed = false;
		if (!IsToggle())
			SetValue(0);
		else
			Invalidate();
	}
}

void
KButton::MouseUp(BPoint)
{
	if (fTracking && fPressed) {
		fPressed = false;
		// The message goes out before the value changes: a toggle being switched on still reads 0
		// here, and a push button still reads 1.
		Invoke();
		fTracking = false;
		if (!IsToggle()) {
			SetValue(0);
		} else {
			// Values other than 0 and 1 are kept and only redrawn.
			int32 value = Value();
			if (value == 0)
				SetValue(1);
			else if (value == 1)
				SetValue(0);
			else
				Invalidate();
		}
		return;
	}
	fTracking = false;
	fPressed = false;
	Invalidate();
}

KBitmapButton::KBitmapButton(BRect frame, const char* name, const char* label,
    BBitmap* on_bitmap, BBitmap* off_bitmap, BMessage* message, uint32 behavior,
    uint32 resizingMode, uint32 flags)
    : KButton(frame, name, label, message, behavior, resizingMode, flags), fOnBitmap(on_bitmap),
      fOffBitmap(off_bitmap)
{
}

KBitmapButton::~KBitmapButton()
{
	delete fOnBitmap;
	delete fOffBitmap;
}

status_t
KBitmapButton::SetBitmap(BBitmap* bitmap, int32 which)
{
	if (which == 1) {
		delete fOnBitmap;
		fOnBitmap = bitmap;
	} else if (which == 0) {
		delete fOffBitmap;
		fOffBitmap = bitmap;
	} else {
		return -1;
	}
	Invalidate();
	return 0;
}

status_t
KBitmapButton::SetBitmapFromResource(uint32 type, const char* name, int32 which, BResources*)
{
	if (main_resources == nullptr || (type != 'ICON' && type != 'MICN'))
		return -1;
	size_t size = 0;
	const void* data = main_resources->LoadResource(type, name, &size);
	if (data == nullptr)
		return -1;
	// Bounds include their last pixel, so 31 gives 32 pixels.
	float side = type == 'ICON' ? 31 : 15;
	auto* bitmap = new BBitmap(BRect(0, 0, side, side), B_CMAP8);
	if (bitmap->InitCheck() != B_OK) {
		delete bitmap;
		return -1;
	}
	// A resource shorter than the icon leaves the rest transparent rather than read past its end.
	memset(bitmap->Bits(), B_TRANSPARENT_8_BIT, size_t(bitmap->BitsLength()));
	memcpy(bitmap->Bits(), data, std::min(size, size_t(bitmap->BitsLength())));
	status_t status = SetBitmap(bitmap, which);
	// SetBitmap does not take a bitmap it refuses, so it is freed here.
	if (status != 0)
		delete bitmap;
	return status;
}

void
KBitmapButton::Draw(BRect update)
{
	KButton::Draw(update);
	BBitmap* bitmap = nullptr;
	// Without an on bitmap the off bitmap serves for every value.
	if (fOnBitmap == nullptr)
		bitmap = fOffBitmap;
	else if (Value() == 0)
		bitmap = fOffBitmap;
	else if (Value() == 1)
		bitmap = fOnBitmap;
	if (bitmap == nullptr)
		return;
	BRect bounds = Bounds(), frame = bitmap->Bounds();
	// In a view 40 pixels wide, a bitmap of 32 pixels starts at (39 - 31) * 0.5 = 4.
	BPoint where((bounds.Width() - frame.Width()) * 0.5f, (bounds.Height() - frame.Height()) * 0.5f);
	if (fPressed)
		where += BPoint(1, 1);
	SetDrawingMode(B_OP_OVER);
	DrawBitmap(bitmap, where);
	SetDrawingMode(B_OP_COPY);
}
