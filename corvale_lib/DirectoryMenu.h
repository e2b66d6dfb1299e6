// Menus whose items are entries. KEntryMenuItem carries an entry_ref, draws the entry's mini icon
// before its label and adds the ref under "refs" to the message it sends. KDirectoryMenu and
// KPopUpDirectoryMenu list a folder afresh each time they open, with a submenu (read when it opens
// in turn) for every subfolder; KAncestorMenu lists the folders above an entry.
//
// A menu owns its items and its template message; every item gets a copy of the template. The
// menus are built on the thread of the window that shows them (the platform's dynamic-item
// protocol); a build cut short by a closing menu is simply done again at the next opening.
#pragma once

#include <interface/Menu.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <storage/EntryRef.h>

class BDirectory;
class BEntry;
class BList;
class KIconCache;

enum
{
	DIR_MENU_PARENT = 0x01,
	DIR_MENU_FOLDERS_ONLY = 0x02,
	DIR_MENU_TRAVERSE_LINKS = 0x04,
};

// Links followed one after the other before a directory menu gives up on one (a cycle).
const int32 kMaxLinkHops = 32;

class KEntryMenuItem : public BMenuItem
{
public:
	KEntryMenuItem(const char* label, BEntry* entry, BMenu* submenu, BMessage* message);
	KEntryMenuItem(BEntry* entry, BMenu* submenu, BMessage* message);
	KEntryMenuItem(const char* label, BEntry* entry, BMessage* message, char shortcut = 0,
	    uint32 modifiers = 0);
	KEntryMenuItem(BEntry* entry, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
	~KEntryMenuItem() override;

	const entry_ref* Ref() const { return &fRef; }
	void GetRef(entry_ref* ref) const { *ref = fRef; }
	// The mini icon, fetched at the first drawing (or this call): a menu of thousands of entries
	// opens without looking up icons it never shows.
	KIconCache* IconCache();

	status_t Invoke(BMessage* message = nullptr) override;

protected:
	void GetContentSize(float* width, float* height) override;
	void DrawContent() override;

private:
	void Init(BEntry* entry);

	entry_ref fRef;
	KIconCache* fIconCache = nullptr;
	bool fIconLoaded = false;
};

// Case-insensitive order of two items' labels.
int compare_items(const BMenuItem** a, const BMenuItem** b);

namespace BPrivate {

// The reading of one folder into a directory menu, shared by the menu and pop-up kinds.
struct directory_menu_state
{
	int32 firstDynamic = -1;
	uint32 menuFlags = 0;
	entry_ref ref;
	BDirectory* directory = nullptr;
	BMessage* message = nullptr;
	BList* pending = nullptr;

	~directory_menu_state();
	bool AddDynamicItem(BMenu* menu, add_state state);
	void Abort();
};

} // namespace BPrivate

class KDirectoryMenu : public BMenu
{
public:
	KDirectoryMenu(entry_ref* ref, BMessage* message, uint32 menuFlags,
	    menu_layout layout = B_ITEMS_IN_COLUMN);
	KDirectoryMenu(
	    BEntry* entry, BMessage* message, uint32 menuFlags, menu_layout layout = B_ITEMS_IN_COLUMN);
	~KDirectoryMenu() override;

	bool AddDynamicItem(add_state state) override;
	const entry_ref* Ref() const { return &fState.ref; }
	uint32 MenuFlags() const { return fState.menuFlags; }

private:
	BPrivate::directory_menu_state fState;
};

class KPopUpDirectoryMenu : public BPopUpMenu
{
public:
	KPopUpDirectoryMenu(entry_ref* ref, BMessage* message, uint32 menuFlags,
	    menu_layout layout = B_ITEMS_IN_COLUMN);
	KPopUpDirectoryMenu(
	    BEntry* entry, BMessage* message, uint32 menuFlags, menu_layout layout = B_ITEMS_IN_COLUMN);
	~KPopUpDirectoryMenu() override;

	bool AddDynamicItem(add_state state) override;
	const entry_ref* Ref() const { return &fState.ref; }

private:
	BPrivate::directory_menu_state fState;
};

class KAncestorMenu : public BMenu
{
public:
	KAncestorMenu(const char* title, BMessage* message, menu_layout layout = B_ITEMS_IN_COLUMN);
	~KAncestorMenu() override;

	void SetEntry(const BEntry* entry);

private:
	BMessage* fMessage;
};
