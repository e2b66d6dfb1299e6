// BMenuBar: a row of menus across a window.
#include <interface/MenuBar.h>

#include <interface/MenuItem.h>
#include <interface/Window.h>

#include "interface/menu/MenuSession.h"

#include <cmath>

// A row bar that fits itself keeps the frame's width for now and takes just its height here; the
// window's width is applied in AttachedToWindow().
BMenuBar::BMenuBar(
    BRect frame, const char* name, uint32 resizingMode, menu_layout layout, bool resizeToFit) :
    BMenu(frame, name, resizingMode, B_WILL_DRAW | B_FRAME_EVENTS, layout, resizeToFit)
{
	if (resizeToFit && layout == B_ITEMS_IN_ROW) {
		// The final height at once: layouts read it before the bar is attached.
		float height;
		GetPreferredSize(nullptr, &height);
		ResizeTo(frame.Width(), height);
	}
}

BMenuBar::~BMenuBar() = default;

void
BMenuBar::AttachedToWindow()
{
	BMenu::AttachedToWindow();
	if (fResizeToFit && Window() != nullptr) {
		float height;
		GetPreferredSize(nullptr, &height);
		// The bar ends at the window's right edge wherever it starts: with a window width of 399
		// and a left of 10 it becomes 389 wide.
		if (fLayout == B_ITEMS_IN_ROW)
			ResizeTo(Window()->Bounds().Width() - Frame().left, height);
		else
			ResizeToPreferred();
	}
	if (Window() != nullptr && Window()->KeyMenuBar() == nullptr)
		Window()->SetKeyMenuBar(this);
}

void
BMenuBar::DetachedFromWindow()
{
	// Done before the base detaches, while Window() still gives the window; if another bar is the
	// key one, it stays.
	if (Window() != nullptr && Window()->KeyMenuBar() == this)
		Window()->SetKeyMenuBar(nullptr);
	BPrivate::MenuSession::MenuGoing(this);
	BMenu::DetachedFromWindow();
}

void
BMenuBar::Draw(BRect updateRect)
{
	BMenu::Draw(updateRect);
	if (fLayout == B_ITEMS_IN_ROW) {
		BRect bounds = Bounds();
		SetHighColor(BPrivate::menu_border_color());
		StrokeLine(bounds.LeftBottom(), bounds.RightBottom());
	}
}

void
BMenuBar::MouseDown(BPoint where)
{
	int32 index = _ItemAt(where);
	BMenuItem* item = ItemAt(index);
	// A click on no item, on a disabled one or while fSession is set opens nothing.
	if (item == nullptr || !item->IsEnabled() || fSession != nullptr)
		return;
	BPrivate::MenuSession::StartBar(this, index, false);
}

void
BMenuBar::StartMenuBar(int32 index, bool byKeyboard)
{
	if (Window() == nullptr || fSession != nullptr)
		return;
	// An index without an item falls back to the first selectable one, and a negative result means
	// there is none.
	if (ItemAt(index) == nullptr)
		index = _NextSelectable(-1, 1);
	if (index < 0)
		return;
	BPrivate::MenuSession::StartBar(this, index, byKeyboard);
}

void
BMenuBar::FrameResized(float width, float height)
{
	BMenu::FrameResized(width, height);
	Invalidate();
}

void
BMenuBar::WindowActivated(bool active)
{
	BMenu::WindowActivated(active);
}
