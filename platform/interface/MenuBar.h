// A menu whose items stand in a row across the top of a window; each opens its submenu.
//
// With resize-to-fit the bar takes its final height at construction (the font's, so a layout
// reading its bounds right away sees it) and follows its window's width when attached and when
// the window is resized. The first bar attached to a window becomes its key menu bar, which
// Command+Escape opens from the keyboard. Owned by its window's view tree; used in that window's
// thread. While the user tracks its menus the bar's window holds the pointer.
#pragma once

#include <interface/Menu.h>

enum menu_bar_border
{
	B_BORDER_FRAME = 0,
	B_BORDER_CONTENTS = 1,
	B_BORDER_EACH_ITEM = 2,
};

class BMenuBar : public BMenu
{
public:
	BMenuBar(BRect frame, const char* name,
	    uint32 resizingMode = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
	    menu_layout layout = B_ITEMS_IN_ROW, bool resizeToFit = true);
	~BMenuBar() override;

	void AttachedToWindow() override;
	void DetachedFromWindow() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void FrameResized(float width, float height) override;
	void WindowActivated(bool active) override;

	void SetBorder(menu_bar_border border) { fBorder = border; }
	menu_bar_border Border() const { return fBorder; }

	// Opens the menu of the item at index (its first item selected when byKeyboard) as if the
	// user had clicked it; the window's thread.
	void StartMenuBar(int32 index = 0, bool byKeyboard = true);

private:
	menu_bar_border fBorder = B_BORDER_FRAME;
};
