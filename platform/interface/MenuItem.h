// One entry of a menu: a label with an optional shortcut, a mark, a submenu or a message.
//
// An item belongs to at most one menu, which owns it (and deletes it with itself); an item owns
// its message (BInvoker) and its submenu. Items are used in the thread of the window that shows
// their menu, or under that window's lock.
//
// Custom items override the content hooks: GetContentSize() gives the size of what the item shows
// (the platform's: the label in the menu's font), DrawContent() draws it at ContentLocation()
// (the platform's: the label from the menu's pen, which Draw() puts at ContentLocation() on the
// label's baseline). Draw() paints the whole item (highlight, mark, content, shortcut, submenu
// arrow) and calls DrawContent() with the menu's font set and its high colour the text colour,
// its low colour the background. Frame() and ContentLocation() are in the menu's coordinates.
#pragma once

#include <app/Invoker.h>
#include <interface/Rect.h>

#include <string>

class BMenu;
class BMessage;

namespace BPrivate {
class MenuSession;
}

class BMenuItem : public BInvoker
{
public:
	// The shortcut always implies the Command key; modifiers add to it.
	BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
	// A submenu item, labelled by the submenu's name; the item owns the submenu.
	BMenuItem(BMenu* submenu, BMessage* message = nullptr);
	~BMenuItem() override;

	virtual void SetLabel(const char* label);
	virtual void SetEnabled(bool enabled);
	virtual void SetMarked(bool marked);
	virtual void SetTrigger(char trigger);
	virtual void SetShortcut(char shortcut, uint32 modifiers);

	const char* Label() const { return fLabel.c_str(); }
	bool IsEnabled() const;
	bool IsMarked() const { return fMarked; }
	char Trigger() const { return fTrigger; }
	char Shortcut(uint32* modifiers = nullptr) const;

	BMenu* Submenu() const { return fSubmenu; }
	BMenu* Menu() const { return fMenu; }
	BRect Frame() const;

	// Sends a copy of the message (or of the item's own) with "when", "source" (this item) and
	// "index" (its place in its menu). An item without a target sends to the window that owns
	// its menu (the menu bar's or pop-up's window); a target that is gone gives B_BAD_HANDLER
	// or B_BAD_PORT_ID, never a crash.
	status_t Invoke(BMessage* message = nullptr) override;
	status_t SetTarget(BMessenger messenger) override;
	status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr) override;

protected:
	virtual void GetContentSize(float* width, float* height);
	virtual void DrawContent();
	virtual void Draw();
	virtual void Highlight(bool on);
	bool IsSelected() const { return fSelected; }
	BPoint ContentLocation() const;

private:
	friend class BMenu;
	friend class BPopUpMenu;
	friend class BMenuBar;
	friend class BSeparatorItem;
	friend class BPrivate::MenuSession;

	void _SetMenu(BMenu* menu);
	void _SetSubmenu(BMenu* submenu);

	std::string fLabel;
	BMenu* fSubmenu = nullptr;
	BMenu* fMenu = nullptr;
	BRect fFrame;
	float fContentWidth = 0, fContentHeight = 0; // GetContentSize, cached at layout
	bool fSizeValid = false;
	uint32 fModifiers = 0;
	char fShortcut = 0;
	char fTrigger = 0;
	bool fEnabled = true;
	bool fMarked = false;
	bool fSelected = false;
	bool fTargetSet = false;
};

// A line between groups of items; never selected, never invoked.
class BSeparatorItem : public BMenuItem
{
public:
	BSeparatorItem();
	~BSeparatorItem() override;

	void SetEnabled(bool enabled) override;

protected:
	void GetContentSize(float* width, float* height) override;
	void Draw() override;
};
