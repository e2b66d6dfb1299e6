/*
 * Fronts a PanelWindow: its methods lock the window and pass settings and queries on to it. The
 * SetPanelDirectory overloads all end in the one that takes a path, which works out the folder to
 * show and the entry to select. The panel itself keeps the mode, the node flavors and a cursor for
 * walking the selection. The window is made in the constructor and told to quit in the destructor.
 */
#include "tracker/FilePanel.h"

#include "tracker/panel/PanelList.h"
#include "tracker/panel/PanelWindow.h"

#include <app/Message.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/FindDirectory.h>
#include <storage/Path.h>
#include <support/Autolock.h>

#include <stdlib.h>
#include <sys/stat.h>

using BPrivate::PanelWindow;

namespace {

// The folder to show and the entry to select for a path: a folder is shown, anything else
// shows its folder with it selected.
void
split_target(const std::string& path, std::string* folder, std::string* select)
{
	struct stat st;
	// lstat looks at a link itself, so a link with no target still counts as existing and is
	// selected in its folder. The stat that follows resolves the link, so a link to a folder is
	// shown as that folder.
	bool exists = lstat(path.c_str(), &st) == 0;
	if (exists && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
		*folder = path;
		select->clear();
		return;
	}
	// The path must be absolute, so a slash is found. "/home/a.txt" splits into "/home" and
	// "a.txt"; for "/a.txt" the slash is at 0 and the parent is "/" instead of an empty string.
	size_t slash = path.rfind('/');
	std::string parent = slash == 0 ? "/" : path.substr(0, slash);
	// A missing entry in an existing folder is a name to save as; a missing folder is shown
	// as what it is, a folder that cannot be read.
	if (!exists && (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
		*folder = path;
		select->clear();
		return;
	}
	*folder = parent;
	*select = path.substr(slash + 1);
}

// A missing or relative HOME gives "/", so the result is an absolute path.
std::string
home_folder()
{
	const char* home = getenv("HOME");
	return home != nullptr && home[0] == '/' ? home : "/";
}

} // namespace

BFilePanel::BFilePanel(file_panel_mode mode, BMessenger* target, const entry_ref* directory,
    uint32 nodeFlavors, bool allowMultipleSelection, BMessage* message, BRefFilter* filter,
    bool modal, bool hideWhenDone) :
    fMode(mode),
    fNodeFlavors(nodeFlavors != 0 ? nodeFlavors : B_FILE_NODE), fModal(modal),
    fHideWhenDone(hideWhenDone)
{
	fWindow = new PanelWindow(this, mode, fNodeFlavors, allowMultipleSelection, modal);
	// Held to the end of the constructor. SetPanelDirectory locks the window again below, which
	// works because a window's lock nests for its holder.
	BAutolock lock(fWindow);
	if (target != nullptr)
		fWindow->SetTarget(*target);
	fWindow->SetPanelMessage(message);
	fWindow->SetRefFilter(filter);
	if (directory != nullptr)
		SetPanelDirectory(directory);
	else
		fWindow->SetDirectory(home_folder());
}

BFilePanel::~BFilePanel()
{
	// Quit expects a locked window and destroys it together with its lock, so no Unlock follows.
	if (fWindow->Lock())
		fWindow->Quit();
}

void
BFilePanel::Show()
{
	BAutolock lock(fWindow);
	// Show is called on a hidden window only, as BWindow counts nested Hide and Show calls and an
	// extra one would upset the balance.
	if (fWindow->IsHidden())
		fWindow->Show();
	fWindow->Activate();
}

void
BFilePanel::Hide()
{
	BAutolock lock(fWindow);
	if (!fWindow->IsHidden()) {
		fWindow->Hide();
		// Runs only when this call did the hiding, and with the window still locked.
		WasHidden();
	}
}

bool
BFilePanel::IsShowing() const
{
	BAutolock lock(fWindow);
	return !fWindow->IsHidden();
}

void
BFilePanel::SendMessage(const BMessenger* target, BMessage* message)
{
	// The target is dereferenced without a check, so it must not be null.
	target->SendMessage(message);
}

// A hook for subclasses that does nothing here.
void
BFilePanel::WasHidden()
{
}

void
BFilePanel::SelectionChanged()
{
}

BWindow*
BFilePanel::Window() const
{
	// Returned without locking, so the caller has to lock the window before working with it.
	return fWindow;
}

BMessenger
BFilePanel::Messenger() const
{
	BAutolock lock(fWindow);
	return fWindow->Target();
}

BRefFilter*
BFilePanel::RefFilter() const
{
	BAutolock lock(fWindow);
	// The lock covers fetching the pointer, not what the caller does with the filter afterwards.
	return fWindow->RefFilter();
}

void
BFilePanel::SetTarget(BMessenger target)
{
	BAutolock lock(fWindow);
	fWindow->SetTarget(target);
}

void
BFilePanel::SetMessage(BMessage* message)
{
	BAutolock lock(fWindow);
	fWindow->SetPanelMessage(message);
}

void
BFilePanel::SetRefFilter(BRefFilter* filter)
{
	BAutolock lock(fWindow);
	fWindow->SetRefFilter(filter);
}

void
BFilePanel::SetSaveText(const char* text)
{
	BAutolock lock(fWindow);
	fWindow->SetSaveText(text);
}

void
BFilePanel::SetButtonLabel(file_panel_button button, const char* label)
{
	BAutolock lock(fWindow);
	fWindow->SetButtonLabel(button, label);
}

void
BFilePanel::SetNodeFlavors(uint32 flavors)
{
	BAutolock lock(fWindow);
	// Zero falls back to files as in the constructor, so the window is not given an empty set of
	// flavors.
	fNodeFlavors = flavors != 0 ? flavors : B_FILE_NODE;
	fWindow->SetFlavors(fNodeFlavors);
}

void
BFilePanel::SetPanelDirectory(const entry_ref* ref)
{
	// A null ref, like one that gives no path, is ignored and the panel stays where it was.
	if (ref == nullptr)
		return;
	BPath path(ref);
	if (path.InitCheck() == B_OK)
		SetPanelDirectory(path.Path());
}

void
BFilePanel::SetPanelDirectory(const BEntry* entry)
{
	if (entry == nullptr)
		return;
	BPath path(entry);
	if (path.InitCheck() == B_OK)
		SetPanelDirectory(path.Path());
}

void
BFilePanel::SetPanelDirectory(const BDirectory* directory)
{
	if (directory == nullptr)
		return;
	BEntry entry;
	// Goes by way of the directory's entry, whose overload turns it into a path.
	if (directory->GetEntry(&entry) == B_OK)
		SetPanelDirectory(&entry);
}

void
BFilePanel::SetPanelDirectory(const char* path)
{
	if (path == nullptr || path[0] == '\0')
		return;
	std::string absolute = path;
	if (absolute[0] != '/') {
		// A relative path is resolved against the current folder and normalized; if that fails,
		// the panel keeps its folder.
		BPath resolved(path, nullptr, true);
		if (resolved.InitCheck() != B_OK)
			return;
		absolute = resolved.Path();
	}
	// Trailing slashes would leave an empty name after the split, so "/tmp/a//" becomes "/tmp/a".
	// The size test keeps "/" itself intact.
	while (absolute.size() > 1 && absolute.back() == '/')
		absolute.pop_back();
	std::string folder;
	std::string select;
	split_target(absolute, &folder, &select);
	BAutolock lock(fWindow);
	fWindow->SetDirectory(folder, select.empty() ? nullptr : select.c_str());
	// In a save panel the name is also offered for saving, even if no such file exists:
	// "/home/new.txt" shows "/home" with "new.txt" in the name field.
	if (!select.empty() && fMode == B_SAVE_PANEL)
		fWindow->SetSaveText(select.c_str());
}

void
BFilePanel::GetPanelDirectory(entry_ref* ref) const
{
	BAutolock lock(fWindow);
	fWindow->GetDirectory(ref);
}

void
BFilePanel::Refresh()
{
	BAutolock lock(fWindow);
	fWindow->Reload();
}

void
BFilePanel::Rewind()
{
	// Counts positions within the selection, not rows of the list.
	fSelectedIndex = 0;
}

status_t
BFilePanel::GetNextSelectedRef(entry_ref* ref)
{
	BAutolock lock(fWindow);
	// Asks for the row of the selected item at the cursor. With rows 2 and 5 selected, successive
	// calls yield 2, then 5, then B_ENTRY_NOT_FOUND until Rewind or a larger selection.
	int32 index = fWindow->List()->CurrentSelection(fSelectedIndex);
	if (index < 0)
		return B_ENTRY_NOT_FOUND;
	// The cursor advances only on success, and the ref is copied out while the window is locked,
	// so the list cannot change under it.
	fSelectedIndex++;
	*ref = *fWindow->RefAt(index);
	return B_OK;
}
