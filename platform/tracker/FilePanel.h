// BFilePanel: the open and save panels, a window through which the user picks entries.
//
// The panel owns its window (Window(), hidden until Show()). An open panel replies with its
// message (B_REFS_RECEIVED by default) holding the chosen entries as "refs"; a save panel
// with its message (B_SAVE_REQUESTED by default) holding "directory" (entry_ref of the folder)
// and "name" (string); Cancel, the close box and Escape send B_CANCEL with "old_what" (the
// message's what) and "source" (the panel, a pointer). Replies go to the target messenger
// (be_app_messenger by default). Saving over an existing file asks first.
//
// Node flavours say what an open panel may answer with: files (folders are then only
// navigated), folders (files are shown dimmed; the default button answers with the selected
// folders or, without a selection, the shown folder) or both. Entries a BRefFilter refuses are
// not listed. Folders are read on a worker thread and their rows arrive in batches, so a huge
// folder opens at once; the list follows the folder through the node monitor.
//
// The calls lock the panel's window and may be made from any thread but the window's own
// dispatch of a reply (a target that is the panel's own window is not supported).
#pragma once

#include <app/Messenger.h>
#include <storage/EntryRef.h>
#include <storage/StorageDefs.h>

#include <sys/stat.h>

class BDirectory;
class BEntry;
class BMessage;
class BNode;
class BWindow;

namespace BPrivate {
class PanelWindow;
}

enum file_panel_mode
{
	B_OPEN_PANEL,
	B_SAVE_PANEL
};

enum file_panel_button
{
	B_CANCEL_BUTTON,
	B_DEFAULT_BUTTON
};

// Decides which entries a panel lists. Called on the panel window's thread for every entry of
// the shown folder (node opened on the entry, stat of the entry itself, its type).
class BRefFilter
{
public:
	virtual ~BRefFilter() = default;
	virtual bool Filter(
	    const entry_ref* ref, BNode* node, struct stat* st, const char* mimeType) = 0;
};

class BFilePanel
{
public:
	BFilePanel(file_panel_mode mode = B_OPEN_PANEL, BMessenger* target = nullptr,
	    const entry_ref* directory = nullptr, uint32 nodeFlavors = 0,
	    bool allowMultipleSelection = true, BMessage* message = nullptr,
	    BRefFilter* filter = nullptr, bool modal = false, bool hideWhenDone = true);
	virtual ~BFilePanel();

	void Show();
	void Hide();
	bool IsShowing() const;

	// Called after the panel sent a reply or B_CANCEL (the window's thread, window locked).
	virtual void SendMessage(const BMessenger* target, BMessage* message);
	virtual void WasHidden();
	virtual void SelectionChanged();

	BWindow* Window() const;
	BMessenger Messenger() const;
	BRefFilter* RefFilter() const;
	file_panel_mode PanelMode() const { return fMode; }
	uint32 NodeFlavors() const { return fNodeFlavors; }
	bool IsModal() const { return fModal; }
	bool HidesWhenDone() const { return fHideWhenDone; }

	void SetTarget(BMessenger target);
	// Copied; null restores the default message.
	void SetMessage(BMessage* message);
	void SetRefFilter(BRefFilter* filter);
	void SetSaveText(const char* text);
	void SetButtonLabel(file_panel_button button, const char* label);
	void SetNodeFlavors(uint32 flavors);
	void SetHideWhenDone(bool on) { fHideWhenDone = on; }

	// A folder shows it; a file (by ref, entry or path) shows its folder with the file
	// selected (and, in a save panel, its name in the name field).
	void SetPanelDirectory(const entry_ref* ref);
	void SetPanelDirectory(const BEntry* entry);
	void SetPanelDirectory(const BDirectory* directory);
	void SetPanelDirectory(const char* path);
	void GetPanelDirectory(entry_ref* ref) const;

	// Reads the shown folder again.
	void Refresh();

	// The entries selected in the list, in list order.
	void Rewind();
	status_t GetNextSelectedRef(entry_ref* ref);

private:
	friend class BPrivate::PanelWindow;

	file_panel_mode fMode;
	uint32 fNodeFlavors;
	bool fModal;
	bool fHideWhenDone;
	BPrivate::PanelWindow* fWindow;
	int32 fSelectedIndex = 0;
};
