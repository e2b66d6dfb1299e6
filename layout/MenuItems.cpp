/*
 * Gives menu items radio-group marking and a bitmap before the label. Marking a group item clears
 * the marks its group has elsewhere in the same menu. The bitmap item widens its content by the
 * bitmap, then draws it and moves the menu's pen to the right before the base class draws the
 * label.
 */
#include "layout/MenuItems.h"

#include <interface/Bitmap.h>
#include <interface/Menu.h>

#include <algorithm>

KGroupMenuItem::KGroupMenuItem(
    uint32 group, const char* label, BMessage* message, char shortcut, uint32 modifiers)
    : BMenuItem(label, message, shortcut, modifiers), fGroup(group)
{
}

void
KGroupMenuItem::SetMarked(bool on)
{
	BMenuItem::SetMarked(on);
	BMenu* menu = Menu();
	if (!on || menu == nullptr)
		return;
	for (int32 i = 0; i < menu->CountItems(); i++) {
		auto* other = dynamic_cast<KGroupMenuItem*>(menu->ItemAt(i));
		// Items of other groups or classes keep their marks.
		if (other != nullptr && other != this && other->fGroup == fGroup && other->IsMarked())
			other->BMenuItem::SetMarked(false);
	}
}

KBitmapMenuItem::KBitmapMenuItem(
    const char* label, BBitmap* bitmap, BMessage* message, char shortcut, uint32 modifiers)
    : BMenuItem(label, message, shortcut, modifiers), fBitmap(bitmap)
{
}

KBitmapMenuItem::KBitmapMenuItem(const char*, BBitmap* bitmap, BMenu* submenu, BMessage* message)
    : BMenuItem(submenu, message), fBitmap(bitmap)
{
}

KBitmapMenuItem::~KBitmapMenuItem()
{
	delete fBitmap;
}

void
KBitmapMenuItem::SetBitmap(BBitmap* bitmap)
{
	// Setting the bitmap already held must not delete it.
	if (bitmap != fBitmap)
		delete fBitmap;
	fBitmap = bitmap;
}

BBitmap*
KBitmapMenuItem::ReleaseBitmap()
{
	BBitmap* bitmap = fBitmap;
	fBitmap = nullptr;
	return bitmap;
}

void
KBitmapMenuItem::GetContentSize(float* width, float* height)
{
	BMenuItem::GetContentSize(width, height);
	if (fBitmap == nullptr)
		return;
	// The base size covers the label; a bitmap with a width measure of 15 adds 15 + 5 = 20 to it.
	BRect bounds = fBitmap->Bounds();
	*height = std::max(*height, bounds.Height());
	*width += bounds.Width() + 5;
}

void
KBitmapMenuItem::DrawContent()
{
	BMenu* menu = Menu();
	if (fBitmap != nullptr && menu != nullptr) {
		BPoint pen = menu->PenLocation();
		menu->SetDrawingMode(B_OP_OVER);
		menu->DrawBitmap(fBitmap, ContentLocation());
		menu->SetDrawingMode(B_OP_COPY);
		menu->MovePenTo(pen + BPoint(22, 0));
	}
	BMenuItem::DrawContent();
}
