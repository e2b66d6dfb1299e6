// KInvokeTrackerAddOn: one run of a Tracker add-on (its exported process_refs) on a feeder thread,
// with a folder and a refs message; KTrackerAddOnMenu: the menu of the add-ons installed in the
// system's and the user's Tracker add-on folders.
//
// The feeder keeps its own copies of the refs and the message, so the window that made it may go
// on or close meanwhile. It usually has no owner: the pooler then waits for it only when every
// feeder is stopped at the end of the program, and nothing interrupts the add-on while it runs.
// An add-on runs inside this process: a feeder thread keeps a slow or stuck add-on from holding
// up the windows, but cannot protect the program from an add-on that crashes.
//
// The menu is built on its window's thread; it does not own its template message.
#pragma once

#include "corvale_lib/Feeder.h"

#include <app/Message.h>
#include <interface/Menu.h>
#include <storage/EntryRef.h>

class BEntry;
class KEntryMenuItem;

class KInvokeTrackerAddOn : public KFeeder
{
public:
	KInvokeTrackerAddOn(
	    BHandler* owner, entry_ref* addOn, entry_ref* directory, BMessage* message, int32 priority);

	int32 Main() override;

	const entry_ref* AddOn() const { return &fAddOn; }
	const entry_ref* Directory() const { return &fDirectory; }

private:
	entry_ref fAddOn;
	entry_ref fDirectory;
	BMessage fMessage;
};

class KTrackerAddOnMenu : public BMenu
{
public:
	KTrackerAddOnMenu(const char* title, BMessage* message, menu_layout layout = B_ITEMS_IN_COLUMN);

	// Lists both add-on folders afresh, sorted by label.
	void BuildMenu();
	// An item for the add-on: a name ending in "-X" is labelled without those two characters and
	// gets Command-Option-X as its shortcut.
	KEntryMenuItem* MakeEntryMenuItem(BEntry* entry);

private:
	BMessage* fMessage;
};
