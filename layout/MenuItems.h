// KGroupMenuItem: a menu item that unmarks the other items of its group in its menu when marked
// (radio groups by a four-character group code); KBitmapMenuItem: a menu item with a bitmap, which
// it owns, before its label. Used on the thread of the menu's window.
#pragma once

#include <interface/MenuItem.h>

class BBitmap;

class KGroupMenuItem : public BMenuItem
{
public:
	KGroupMenuItem(uint32 group, const char* label, BMessage* message, char shortcut = 0,
	    uint32 modifiers = 0);
	uint32 GroupID() const { return fGroup; }
	void SetMarked(bool on) override;

private:
	uint32 fGroup;
};

class KBitmapMenuItem : public BMenuItem
{
public:
	KBitmapMenuItem(const char* label, BBitmap* bitmap, BMessage* message, char shortcut = 0,
	    uint32 modifiers = 0);
	// A submenu item labelled by the submenu (label is not used).
	KBitmapMenuItem(const char* label, BBitmap* bitmap, BMenu* submenu, BMessage* message);
	~KBitmapMenuItem() override;

	BBitmap* Bitmap() const { return fBitmap; }
	void SetBitmap(BBitmap* bitmap);
	// Forgets the bitmap without deleting it; the caller takes it back.
	BBitmap* ReleaseBitmap();

	void GetContentSize(float* width, float* height) override;
	void DrawContent() override;

private:
	BBitmap* fBitmap;
};
