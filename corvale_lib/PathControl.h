// KPathControl: a text field labelled "Location :" holding a path. Enter sends its message with
// the ref of the typed path (nothing when the path leads to no entry); an entry dropped on it is
// shown and sent, a file as its folder. KPathPanel: the browser's location bar, the path control
// with the Trash and navigation buttons beside it.
//
// Both live in their window's view tree and run on the window's thread.
#pragma once

#include "layout/Packer.h"

#include <interface/TextControl.h>
#include <storage/EntryRef.h>

#include <string>

class KNavigationButton;
class KTrashButton;

class KPathControl : public BTextControl
{
public:
	KPathControl(BRect frame, const char* name, const char* label, BMessage* message,
	    uint32 resizingMode, uint32 flags);

	void GetPreferredSize(float* width, float* height) override;
	void MessageReceived(BMessage* message) override;
	// The text becomes the entry's full path.
	status_t SetTo(entry_ref* ref);
	// Sends the message with the ref of the typed path: "~" stands for the home folder, and a
	// relative path is taken from the folder last shown. A path that leads to no entry sends
	// nothing and gives the reason.
	status_t Invoke(BMessage* message = nullptr) override;

	// The full path the text stands for ("" when it stands for none).
	std::string ResolvedPath() const;

private:
	// The folder relative paths start from: the one shown last (a file's own folder).
	std::string fBase;
};

class KPathPanel : public wSimplePacker
{
public:
	KPathPanel(
	    BRect frame, const char* name, bool extend_window, uint32 resizingMode, uint32 flags);

	void SetTo(entry_ref* ref);

	KPathControl* PathControl() const { return fPathControl; }
	KNavigationButton* NavigationButton() const { return fNavigationButton; }
	KTrashButton* TrashButton() const { return fTrashButton; }

private:
	KPathControl* fPathControl;
	KNavigationButton* fNavigationButton;
	KTrashButton* fTrashButton;
};
