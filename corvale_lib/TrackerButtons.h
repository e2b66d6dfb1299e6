// The two entry buttons of the location bar. KTrashButton stands for the boot volume's Trash:
// entries dropped on it go to the Trash of their own volume, and a click opens the Trash.
// KNavigationButton stands for the folder shown: a click opens it, a long press (or a drag
// resting on it) opens a menu of the folders around it.
//
// Both live in their window's view tree; their menus run synchronously on the window's thread.
// move_to_trash is the move behind the Trash button, usable from any thread.
#pragma once

#include "corvale_lib/EntryButton.h"

class BDirectory;

// Moves the entry into the Trash of its own volume (made when missing). It keeps its name when
// that is free there, else takes the first free "<name> copy <i>" for i = 0, 1, 2, …, cut to the
// Trash's file system's name limit; the move never replaces anything there. *moved (when given)
// gets the entry's new ref. B_ENTRY_NOT_FOUND when the volume has no Trash.
status_t move_to_trash(const entry_ref* ref, entry_ref* moved = nullptr);

class KTrashButton : public KEntryButton
{
public:
	KTrashButton(icon_size size, BMessage* message, uint32 resizingMode, uint32 flags);

	void MessageReceived(BMessage* message) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* drag) override;
};

class KNavigationButton : public KEntryButton
{
public:
	KNavigationButton(icon_size size, BMessage* message, uint32 resizingMode, uint32 flags);

	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* drag) override;

private:
	bool HasParent();

	// Set by a press that ended as a click (no menu): only its release opens the folder, so the
	// release that follows a long press's menu does not invoke the button a second time.
	bool fClickPending = false;
};
