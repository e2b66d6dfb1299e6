/*
 * Fills menus with the entries of a folder, or with the folders above an entry. The two folder
 * menus pass the platform's AddDynamicItem calls to a directory_menu_state: the initial call
 * clears the last listing and opens the folder, each processing call reads one entry into a
 * private list, and the end of the folder sorts that list into the menu. An abort throws the
 * half-built list away. A subfolder gets a KDirectoryMenu of its own, which reads nothing until it
 * opens. KAncestorMenu has no such steps and is filled in one go by SetEntry.
 */
#include "corvale_lib/DirectoryMenu.h"

#include "corvale_lib/IconCache.h"

#include <app/Message.h>
#include <interface/InterfaceDefs.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/Path.h>
#include <storage/SymLink.h>
#include <support/List.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <strings.h>

namespace {

BMessage*
copy_of(const BMessage* message)
{
	return message != nullptr ? new BMessage(*message) : nullptr;
}

std::string
name_of(const BEntry* entry)
{
	char name[B_FILE_NAME_LENGTH];
	if (entry->GetName(name) != B_OK)
		return std::string();
	return name;
}

} // namespace

// #pragma mark - KEntryMenuItem

KEntryMenuItem::KEntryMenuItem(
    const char* label, BEntry* entry, BMenu* submenu, BMessage* message) :
    BMenuItem(submenu, message)
{
	SetLabel(label);
	Init(entry);
}

// The name is read before Init runs, so unlike Init this needs an entry that is not null.
KEntryMenuItem::KEntryMenuItem(BEntry* entry, BMenu* submenu, BMessage* message) :
    BMenuItem(submenu, message)
{
	SetLabel(name_of(entry).c_str());
	Init(entry);
}

KEntryMenuItem::KEntryMenuItem(
    const char* label, BEntry* entry, BMessage* message, char shortcut, uint32 modifiers) :
    BMenuItem(label, message, shortcut, modifiers)
{
	Init(entry);
}

KEntryMenuItem::KEntryMenuItem(BEntry* entry, BMessage* message, char shortcut, uint32 modifiers) :
    BMenuItem(name_of(entry).c_str(), message, shortcut, modifiers)
{
	Init(entry);
}

KEntryMenuItem::~KEntryMenuItem()
{
	delete fIconCache;
}

void
KEntryMenuItem::Init(BEntry* entry)
{
	if (entry != nullptr)
		entry->GetRef(&fRef);
	fIconCache = new KIconCache;
}

KIconCache*
KEntryMenuItem::IconCache()
{
	if (!fIconLoaded) {
		// Set before the lookup, so that it is made once even if no icon is found.
		fIconLoaded = true;
		fIconCache->CacheTrackerIcon(&fRef, B_MINI_ICON);
	}
	return fIconCache;
}

// The ref goes into a copy: added to the stored message, refs would pile up and a second choice of
// the item would send two. With neither an argument nor a stored message, the base class gets null
// and no ref is sent.
status_t
KEntryMenuItem::Invoke(BMessage* message)
{
	const BMessage* source = message != nullptr ? message : Message();
	if (source == nullptr)
		return BMenuItem::Invoke(nullptr);
	BMessage copy(*source);
	copy.AddRef("refs", &fRef);
	return BMenuItem::Invoke(&copy);
}

// The extra 30 makes room for the icon and the gap after it (DrawContent moves the label 22 to the
// right), and a height of 20 holds a 16-pixel mini icon.
void
KEntryMenuItem::GetContentSize(float* width, float* height)
{
	BMenuItem::GetContentSize(width, height);
	*width += 30;
	if (*height < 20)
		*height = 20;
}

void
KEntryMenuItem::DrawContent()
{
	BMenu* menu = Menu();
	BPoint pen = menu->PenLocation();
	menu->SetDrawingMode(B_OP_OVER);
	IconCache()->DrawIcon(menu, ContentLocation(), false, false);
	menu->SetDrawingMode(B_OP_COPY);
	menu->MovePenTo(pen + BPoint(22, 0));
	BMenuItem::DrawContent();
}

int
compare_items(const BMenuItem** a, const BMenuItem** b)
{
	return strcasecmp((*a)->Label(), (*b)->Label());
}

// #pragma mark - directory_menu_state

namespace BPrivate {

directory_menu_state::~directory_menu_state()
{
	Abort();
	delete message;
}

// Items in pending are not in a menu yet, and a BList does not delete what it points to, so they
// are deleted here one by one. Both pointers are nulled, so this can run again, and a later
// B_PROCESSING call returns false.
void
directory_menu_state::Abort()
{
	delete directory;
	directory = nullptr;
	if (pending != nullptr) {
		for (int32 i = 0; i < pending->CountItems(); i++)
			delete (BMenuItem*)pending->ItemAt(i);
		delete pending;
		pending = nullptr;
	}
}

// Returns true to be called again and false when the build is over. One entry per call lets the
// platform give up between two entries.
bool
directory_menu_state::AddDynamicItem(BMenu* menu, add_state state)
{
	switch (state) {
	case B_INITIAL_ADD: {
		Abort();
		// The item count at the first opening marks where the listing starts, so items the owner
		// added stay. With 2 fixed items firstDynamic is 2; if 5 items are there at the next
		// opening, RemoveItems(2, 3, true) deletes the old listing only.
		if (firstDynamic < 0)
			firstDynamic = menu->CountItems();
		else if (menu->CountItems() > firstDynamic)
			menu->RemoveItems(firstDynamic, menu->CountItems() - firstDynamic, true);

		BEntry folder(&ref);
		if ((menuFlags & DIR_MENU_PARENT) != 0) {
			BEntry parent;
			if (folder.GetParent(&parent) == B_OK) {
				BMenu* submenu =
				    new KDirectoryMenu(&parent, copy_of(message), menuFlags, B_ITEMS_IN_COLUMN);
				menu->AddItem(new KEntryMenuItem(
				    name_of(&parent).c_str(), &parent, submenu, copy_of(message)));
				menu->AddSeparatorItem();
			}
		}
		directory = new BDirectory(&ref);
		directory->Rewind();
		pending = new BList;
		return true;
	}

	case B_PROCESSING: {
		if (directory == nullptr || pending == nullptr)
			return false;
		BEntry entry;
		if (directory->GetNextEntry(&entry, false) != B_OK) {
			// Done: files and folders mixed, by label ignoring case, after the fixed items.
			BMenuItem** items = (BMenuItem**)pending->Items();
			std::sort(items, items + pending->CountItems(),
			    [](const BMenuItem* a, const BMenuItem* b) { return compare_items(&a, &b) < 0; });
			menu->AddList(pending, menu->CountItems());
			// The menu owns the items now; only the list that carried them is deleted.
			delete pending;
			pending = nullptr;
			delete directory;
			directory = nullptr;
			return false;
		}
		// Taken before links are followed, so the item shows the link's own name while its ref is
		// the target's.
		std::string name = name_of(&entry);
		if ((menuFlags & DIR_MENU_TRAVERSE_LINKS) != 0) {
			// A cycle of links, or a very long chain, ends where the walk got to.
			for (int32 hop = 0; hop < kMaxLinkHops && entry.IsSymLink(); hop++) {
				BSymLink link(&entry);
				BEntry parent;
				BPath target;
				if (entry.GetParent(&parent) != B_OK)
					break;
				BDirectory folder(&parent);
				if (link.MakeLinkedPath(&folder, &target) < 0 || target.Path() == nullptr)
					break;
				// Not traversed, so that a target that is itself a link takes another turn of the
				// loop and counts as a hop.
				BEntry next(target.Path(), false);
				if (next.InitCheck() != B_OK)
					break;
				entry = next;
			}
		}
		BMenuItem* item = nullptr;
		// DIR_MENU_PARENT is dropped here: in an ordinary subfolder a parent item would lead back
		// to the folder this menu already shows.
		if (entry.IsDirectory()) {
			BMenu* submenu = new KDirectoryMenu(
			    &entry, copy_of(message), menuFlags & ~DIR_MENU_PARENT, B_ITEMS_IN_COLUMN);
			item = new KEntryMenuItem(name.c_str(), &entry, submenu, copy_of(message));
		} else if ((menuFlags & DIR_MENU_FOLDERS_ONLY) == 0)
			item = new KEntryMenuItem(name.c_str(), &entry, copy_of(message), 0, 0);
		if (item != nullptr)
			pending->AddItem(item);
		return true;
	}

	case B_ABORT:
	default:
		Abort();
		return false;
	}
}

} // namespace BPrivate

// #pragma mark - KDirectoryMenu

KDirectoryMenu::KDirectoryMenu(
    entry_ref* ref, BMessage* message, uint32 menuFlags, menu_layout layout) :
    BMenu(ref != nullptr && ref->name != nullptr ? ref->name : "", layout)
{
	if (ref != nullptr)
		fState.ref = *ref;
	fState.message = message;
	fState.menuFlags = menuFlags;
}

KDirectoryMenu::KDirectoryMenu(
    BEntry* entry, BMessage* message, uint32 menuFlags, menu_layout layout) :
    BMenu("", layout)
{
	if (entry != nullptr)
		entry->GetRef(&fState.ref);
	fState.message = message;
	fState.menuFlags = menuFlags;
}

KDirectoryMenu::~KDirectoryMenu() = default;

bool
KDirectoryMenu::AddDynamicItem(add_state state)
{
	return fState.AddDynamicItem(this, state);
}

// #pragma mark - KPopUpDirectoryMenu

KPopUpDirectoryMenu::KPopUpDirectoryMenu(
    entry_ref* ref, BMessage* message, uint32 menuFlags, menu_layout layout) :
    BPopUpMenu(ref != nullptr && ref->name != nullptr ? ref->name : "", false, false, layout)
{
	if (ref != nullptr)
		fState.ref = *ref;
	fState.message = message;
	fState.menuFlags = menuFlags;
}

KPopUpDirectoryMenu::KPopUpDirectoryMenu(
    BEntry* entry, BMessage* message, uint32 menuFlags, menu_layout layout) :
    BPopUpMenu("", false, false, layout)
{
	if (entry != nullptr)
		entry->GetRef(&fState.ref);
	fState.message = message;
	fState.menuFlags = menuFlags;
}

KPopUpDirectoryMenu::~KPopUpDirectoryMenu() = default;

bool
KPopUpDirectoryMenu::AddDynamicItem(add_state state)
{
	return fState.AddDynamicItem(this, state);
}

// #pragma mark - KAncestorMenu

KAncestorMenu::KAncestorMenu(const char* title, BMessage* message, menu_layout layout) :
    BMenu(title, layout), fMessage(message)
{
}

KAncestorMenu::~KAncestorMenu()
{
	delete fMessage;
}

// For an entry c in /a/b the items are b, a, the root, a separator and c itself. A null or invalid
// entry leaves the menu empty.
void
KAncestorMenu::SetEntry(const BEntry* entry)
{
	RemoveItems(0, CountItems(), true);
	if (entry == nullptr || entry->InitCheck() != B_OK)
		return;

	// GetParent fails at the root; the bound only guards against a tree that never ends.
	BEntry current(*entry);
	bool first = true;
	for (int32 depth = 0; depth < 4096; depth++) {
		BEntry parent;
		if (current.GetParent(&parent) != B_OK)
			break;
		entry_ref here, above;
		// An entry that is its own parent is a root and ends the walk.
		if (current.GetRef(&here) == B_OK && parent.GetRef(&above) == B_OK && here == above)
			break;
		if (first)
			AddItem(new KEntryMenuItem(&parent, copy_of(fMessage), B_UP_ARROW, B_COMMAND_KEY));
		else
			AddItem(new KEntryMenuItem(&parent, copy_of(fMessage)));
		first = false;
		current = parent;
	}
	AddSeparatorItem();
	BEntry self(*entry);
	AddItem(new KEntryMenuItem(&self, copy_of(fMessage), '.', 0));
}
