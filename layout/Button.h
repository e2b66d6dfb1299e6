// KButton: a bevelled push button (value 1 only while pressed) or toggle button (value switches
// on each click), drawn by itself; KBitmapButton: a KButton showing one of two bitmaps by its
// value, which it owns. The label is not drawn. Used on the window's thread.
#pragma once

#include <interface/Control.h>

class BBitmap;
class BResources;

class KButton : public BControl
{
public:
	KButton(BRect frame, const char* name, const char* label, BMessage* message, uint32 behavior,
	    uint32 resizingMode, uint32 flags);

	void AttachedToWindow() override;
	void Draw(BRect update) override;
	void MouseDown(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* drag) override;
	void MouseUp(BPoint where) override;

	// Shows the button pressed (or not) without a click.
	void Select(bool on);
	bool IsPressed() const { return fPressed; }
	bool IsToggle() const { return fBehavior != 0; }

protected:
	bool fTracking = false;
	bool fPressed = false;
	uint32 fBehavior;
};

class KBitmapButton : public KButton
{
public:
	KBitmapButton(BRect frame, const char* name, const char* label, BBitmap* on_bitmap,
	    BBitmap* off_bitmap, BMessage* message, uint32 behavior, uint32 resizingMode,
	    uint32 flags);
	~KBitmapButton() override;

	// which 1: the on bitmap, 0: the off bitmap (the old one is deleted); -1 for anything else.
	virtual status_t SetBitmap(BBitmap* bitmap, int32 which);
	// An 'ICON' (32 x 32) or 'MICN' (16 x 16) resource of the program's own, by name; -1 when
	// missing or of another type. The resources argument is not looked at.
	virtual status_t SetBitmapFromResource(uint32 type, const char* name, int32 which,
	    BResources* resources = nullptr);

	void Draw(BRect update) override;

	const BBitmap* OnBitmap() const { return fOnBitmap; }
	const BBitmap* OffBitmap() const { return fOffBitmap; }

private:
	BBitmap* fOnBitmap;
	BBitmap* fOffBitmap;
};
