// A list of items shown in a column, a row or a matrix: the base of menu bars and pop-ups.
//
// A menu is a view. It owns its items; an item with a submenu owns the submenu, whose
// Superitem() is that item and Supermenu() the menu holding it. A menu opened as a submenu or a
// pop-up is shown in a menu window of its own (a borderless window above everything that may
// extend beyond its parent window and is kept on the screen): the menu view is added to that
// window at each opening and removed at each closing, so AttachedToWindow()/DetachedFromWindow()
// run every time. A menu longer than the screen is cut to the screen's height and scrolls (the
// wheel, and the keyboard keeps the selected item in view). Keys: arrows move (Left/Right between
// a bar's menus and in and out of submenus), Enter or Space choose, Escape closes the deepest menu,
// a letter selects the next item starting with it.
//
// Just before opening, AddDynamicItem(B_INITIAL_ADD) is called; when it returns true the menu
// opens and B_PROCESSING calls follow, in small batches between the menu window's other
// messages, while they return true; the items they add appear at once. A menu closed before the
// build has finished gets B_ABORT.
//
// Threads: a shown menu belongs to its menu window's thread; the tracking of a menu tree runs in
// the thread of the window that holds the pointer (the menu bar's window, or the pop-up's own
// menu window), which locks the menu windows it changes. Change a shown menu only with its
// window locked. Drawing: items draw themselves (BMenuItem::Draw) into the menu view in its font
// (be_plain_font) over the menu background colour.
#pragma once

#include <interface/View.h>

#include <vector>

class BList;
class BMenu;
class BMenuItem;
class BMessenger;

namespace BPrivate {
class MenuSession;
class MenuWindow;
BWindow* menu_owner_window(BMenu* menu);
} // namespace BPrivate

enum menu_layout
{
	B_ITEMS_IN_ROW = 0,
	B_ITEMS_IN_COLUMN = 1,
	B_ITEMS_IN_MATRIX = 2,
};

enum add_state
{
	B_INITIAL_ADD = 0,
	B_PROCESSING = 1,
	B_ABORT = 2,
};

class BMenu : public BView
{
public:
	BMenu(const char* title, menu_layout layout = B_ITEMS_IN_COLUMN);
	// A matrix menu of the given size; items are added with their frames.
	BMenu(const char* title, float width, float height);
	~BMenu() override;

	void AttachedToWindow() override;
	void DetachedFromWindow() override;
	void Draw(BRect updateRect) override;
	void MessageReceived(BMessage* message) override;
	void GetPreferredSize(float* width, float* height) override;
	void ResizeToPreferred() override;

	bool AddItem(BMenuItem* item);
	bool AddItem(BMenuItem* item, int32 index);
	bool AddItem(BMenuItem* item, BRect frame); // matrix menus
	bool AddItem(BMenu* submenu);
	bool AddItem(BMenu* submenu, int32 index);
	bool AddList(BList* list, int32 index);
	bool AddSeparatorItem();
	bool RemoveItem(BMenuItem* item);
	BMenuItem* RemoveItem(int32 index);
	bool RemoveItems(int32 index, int32 count, bool deleteItems = false);
	bool RemoveItem(BMenu* submenu);

	BMenuItem* ItemAt(int32 index) const;
	BMenu* SubmenuAt(int32 index) const;
	int32 CountItems() const { return (int32)fItems.size(); }
	int32 IndexOf(const BMenuItem* item) const;
	int32 IndexOf(const BMenu* submenu) const;
	BMenuItem* FindItem(const char* label) const; // also in submenus
	BMenuItem* FindItem(uint32 command) const;

	virtual status_t SetTargetForItems(BHandler* target);
	virtual status_t SetTargetForItems(BMessenger messenger);
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const;

	// Radio mode: marking an item by choosing it unmarks the others. Label from marked (with a
	// superitem): the superitem shows the marked item's label.
	virtual void SetRadioMode(bool on);
	bool IsRadioMode() const { return fRadioMode; }
	virtual void SetLabelFromMarked(bool on);
	bool IsLabelFromMarked() const { return fLabelFromMarked; }
	BMenuItem* FindMarked() const;
	int32 FindMarkedIndex() const;

	BMenu* Supermenu() const;
	BMenuItem* Superitem() const { return fSuperitem; }
	menu_layout Layout() const { return fLayout; }

	virtual bool AddDynamicItem(add_state state);

	// The selected item while the menu is open (null when none).
	BMenuItem* SelectedItem() const;

protected:
	BMenu(BRect frame, const char* name, uint32 resizingMode, uint32 flags, menu_layout layout,
	    bool resizeToFit);

	// Where a pop-up or submenu opens (screen coordinates), before it is kept on the screen.
	virtual BPoint ScreenLocation();

private:
	friend class BMenuItem;
	friend class BMenuBar;
	friend class BPopUpMenu;
	friend class BPrivate::MenuSession;
	friend class BPrivate::MenuWindow;
	friend BWindow* BPrivate::menu_owner_window(BMenu*);

	void _Init(menu_layout layout);
	bool _Insert(BMenuItem* item, int32 index);
	void _ItemsChanged();
	void _Layout();
	void _ComputeSizes(float* width, float* height);
	int32 _ItemAt(BPoint where) const; // view coordinates; -1 when none
	void _Select(int32 index);
	int32 _NextSelectable(int32 from, int32 step) const;
	void _ScrollToSelection();
	void _Marked(BMenuItem* item);
	void _UpdateSuperLabel();
	bool _StartDynamic();
	void _StopDynamic();
	void _RunDynamic();
	void _DrawItem(BMenuItem* item);
	float _ShortcutWidth(const BMenuItem* item) const;

	std::vector<BMenuItem*> fItems;
	BMenuItem* fSuperitem = nullptr;
	menu_layout fLayout;
	bool fResizeToFit = true;
	bool fRadioMode = false;
	bool fLabelFromMarked = false;
	bool fEnabled = true;
	bool fLayoutValid = false;
	bool fDynamicRunning = false;
	bool fDynamicPosted = false;
	float fPrefWidth = 0, fPrefHeight = 0;
	float fMatrixWidth = 0, fMatrixHeight = 0;
	float fShortcutColumn = 0; // width of the shortcut column
	bool fHasSubmenus = false;
	int32 fSelected = -1;
	BPrivate::MenuSession* fSession = nullptr; // while open in a tracking session
	BWindow* fOwnerWindow = nullptr;           // pop-ups: the window that opened it
};
