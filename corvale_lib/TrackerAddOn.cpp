/*
 * Loads an add-on, calls its process_refs with the stored folder and message, and unloads it
 * again; separately, builds a menu of add-ons to choose from. Main calls GameOver on both of its
 * paths, after the image is unloaded if there was one. BuildMenu gathers items from both folders
 * through MakeEntryMenuItem and sorts them together before they enter the menu.
 */
#include "corvale_lib/TrackerAddOn.h"

#include "corvale_lib/DirectoryMenu.h"

#include <interface/InterfaceDefs.h>
#include <kernel/image.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/FindDirectory.h>
#include <storage/Path.h>
#include <support/List.h>

#include <cstring>
#include <string>

namespace {

typedef void (*process_refs_function)(entry_ref directory, BMessage* message, void* reserved);

int
compare_list_items(const void* a, const void* b)
{
	// SortItems passes pointers to the list's slots, not the items themselves, which is why each
	// argument is cast to a pointer to an item pointer.
	return compare_items(static_cast<const BMenuItem**>(const_cast<void*>(a)),
	    static_cast<const BMenuItem**>(const_cast<void*>(b)));
}

} // namespace

KInvokeTrackerAddOn::KInvokeTrackerAddOn(
    BHandler* owner, entry_ref* addOn, entry_ref* directory, BMessage* message, int32 priority) :
    KFeeder(owner, priority)
{
	if (addOn != nullptr)
		fAddOn = *addOn;
	if (directory != nullptr)
		fDirectory = *directory;
	if (message != nullptr)
		fMessage = *message;
}

int32
KInvokeTrackerAddOn::Main()
{
	BEntry entry(&fAddOn, false);
	BPath path;
	status_t status = entry.GetPath(&path);
	// A negative image_id is an error code, so a failed path lookup can share the check below with
	// a failed load.
	image_id image = status == B_OK ? load_add_on(path.Path()) : status_t(B_ENTRY_NOT_FOUND);
	if (image < 0) {
		// Nothing to run; the feeder still ends so the pooler can reclaim it.
		GameOver();
		return image;
	}
	void* symbol = nullptr;
	status = get_image_symbol(image, "process_refs", B_SYMBOL_TYPE_TEXT, &symbol);
	if (status == B_OK && symbol != nullptr) {
		entry_ref directory = fDirectory;
		reinterpret_cast<process_refs_function>(symbol)(directory, &fMessage, this);
	}
	// The add-on's code lives in this image, so it must stay loaded until process_refs has
	// returned.
	unload_add_on(image);
	GameOver();
	return status;
}

KTrackerAddOnMenu::KTrackerAddOnMenu(const char* title, BMessage* message, menu_layout layout) :
    BMenu(title, layout), fMessage(message)
{
	BuildMenu();
}

void
KTrackerAddOnMenu::BuildMenu()
{
	RemoveItems(0, CountItems(), true);
	BList items;
	const directory_which folders[] = {B_BEOS_ADDONS_DIRECTORY, B_USER_ADDONS_DIRECTORY};
	for (directory_which which : folders) {
		BPath path;
		if (find_directory(which, &path) != B_OK || path.Append("Tracker") != B_OK)
			continue;
		BDirectory directory(path.Path());
		if (directory.InitCheck() != B_OK)
			continue; // no such folder
		// Refs first, links followed after: a dangling link is left out without ending the walk.
		entry_ref ref;
		while (directory.GetNextRef(&ref) == B_OK) {
			BEntry entry(&ref, true);
			if (entry.InitCheck() != B_OK || !entry.Exists())
				continue;
			if (KEntryMenuItem* item = MakeEntryMenuItem(&entry))
				items.AddItem(item);
		}
	}
	items.SortItems(compare_list_items);
	AddList(&items, 0);
}

KEntryMenuItem*
KTrackerAddOnMenu::MakeEntryMenuItem(BEntry* entry)
{
	char name[B_FILE_NAME_LENGTH];
	if (entry == nullptr || entry->GetName(name) != B_OK)
		return nullptr;
	BMessage* message = fMessage != nullptr ? new BMessage(*fMessage) : nullptr;
	size_t length = strlen(name);
	// For "Zip-Z" the length is 5, so name[3] is the dash, 'Z' becomes the shortcut and "Zip" the
	// label. The length test comes first because a one-character name would put the index below
	// zero.
	if (length >= 2 && name[length - 2] == '-') {
		char shortcut = name[length - 1];
		std::string label(name, length - 2);
		return new KEntryMenuItem(
		    label.c_str(), entry, message, shortcut, B_COMMAND_KEY | B_OPTION_KEY);
	}
	return new KEntryMenuItem(name, entry, message);
}
