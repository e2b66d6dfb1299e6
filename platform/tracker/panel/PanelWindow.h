// The window of a BFilePanel: a folder menu of the shown folder and its ancestors, a header of
// sortable columns, the list of the folder's entries, a status line, the name field of a save
// panel and the Cancel and default buttons.
//
// A folder is read by a worker thread (panel/FolderReader.h) whose rows arrive in batches;
// the node monitor keeps the list in step with the folder afterwards. A folder that cannot be
// read leaves the list empty with the error written in it and on the status line.
#pragma once

#include <interface/Window.h>
#include <storage/EntryRef.h>
#include <tracker/FilePanel.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

class BButton;
class BMenu;
class BMenuBar;
class BStringView;
class BTextControl;

namespace BPrivate {

class FolderReader;
class PanelHeader;
class PanelItem;
class PanelList;

// The name as it can be shown: invalid UTF-8 and control characters become U+FFFD.
std::string panel_display_name(const char* name);
// "12 bytes", "1.5 KiB", "3.2 MiB", ...
std::string panel_size_text(off_t size);

class PanelWindow : public BWindow
{
public:
	PanelWindow(BFilePanel* panel, file_panel_mode mode, uint32 flavors, bool multiple, bool modal);
	~PanelWindow() override;

	void MessageReceived(BMessage* message) override;
	bool QuitRequested() override;

	// All below with the window locked.
	void SetTarget(BMessenger target) { fTarget = target; }
	BMessenger Target() const { return fTarget; }
	void SetPanelMessage(BMessage* message);
	void SetRefFilter(BRefFilter* filter);
	BRefFilter* RefFilter() const { return fFilter; }
	void SetFlavors(uint32 flavors);
	void SetSaveText(const char* text);
	void SetButtonLabel(file_panel_button button, const char* label);
	// Shows the folder; selectName, when given, is selected once its row arrives.
	void SetDirectory(const std::string& path, const char* selectName = nullptr);
	const std::string& DirectoryPath() const { return fPath; }
	status_t GetDirectory(entry_ref* ref) const;
	void Reload();

	// Test and panel access.
	PanelList* List() const { return fList; }
	BTextControl* NameField() const { return fNameField; }
	BButton* DefaultButton() const { return fDefault; }
	BButton* CancelButton() const { return fCancel; }
	BMenu* FolderMenu() const { return fFolderMenu; }
	const char* StatusText() const;
	// Until the folder is read and followed by the node monitor.
	bool IsLoading() const { return fReading || (fWatching && !fWatchReady); }
	status_t LoadStatus() const { return fLoadStatus; }
	const entry_ref* RefAt(int32 index) const;

	// Sorting by a column (0 name, 1 size, 2 date); again the same column reverses the order.
	void SortBy(int32 column);
	int32 SortColumn() const { return fSortColumn; }
	bool SortAscending() const { return fSortAscending; }

	// The time between typed keys within which they extend the name searched for.
	static bigtime_t sTypeAheadTimeout;

	// Called by the list.
	void GoUp();
	void InvokeRow(int32 index);

private:
	void _Layout();
	void _TakeRows();
	void _FinishLoading(status_t status);
	void _AddRows(BList* items, bool sorted);
	PanelItem* _MakeItem(const entry_ref& ref, const struct stat& st, bool isDir);
	void _InsertSorted(PanelItem* item);
	void _RemoveNamed(const char* name);
	void _RemoveNode(ino_t node);
	void _StatChanged(ino_t node);
	void _StopStatWatch(ino_t node);
	void _EntryCreated(const char* name);
	void _NodeMonitor(BMessage* message);
	void _UpdateFolderMenu();
	void _UpdateButtons();
	void _UpdateStatus();
	void _SelectionChanged();
	void _Default();
	void _Cancel();
	void _Open(const BMessage& refs);
	void _Save(const char* name, bool confirmed);
	bool _Selectable(const PanelItem* item) const;
	void _Done();
	void _SelectPending(PanelItem* item);

	BFilePanel* fPanel;
	file_panel_mode fMode;
	uint32 fFlavors;
	BMessenger fTarget;
	BMessage* fMessage = nullptr;
	BRefFilter* fFilter = nullptr;

	BMenuBar* fBar = nullptr;
	BMenu* fFolderMenu = nullptr;
	PanelHeader* fHeader = nullptr;
	PanelList* fList = nullptr;
	BStringView* fStatus = nullptr;
	BTextControl* fNameField = nullptr;
	BButton* fCancel = nullptr;
	BButton* fDefault = nullptr;

	std::string fPath;
	node_ref fDirNode;
	bool fWatching = false;
	std::unique_ptr<FolderReader> fReader;
	bool fReading = false;
	bool fWatchReady = false;
	uint32 fGeneration = 0;
	status_t fLoadStatus = B_OK;
	int32 fBatches = 0;
	std::string fPendingSelect;
	std::unordered_map<std::string, PanelItem*> fByName;
	// Nodes removed or moved away while the folder is being read.
	std::unordered_set<ino_t> fGone;
	// Entries that arrived while the folder is shown are likely still being written: their
	// stat changes are followed so that size and date do not stay those of an empty file.
	std::unordered_set<ino_t> fStatWatched;

	int32 fSortColumn = 0;
	bool fSortAscending = true;
};

} // namespace BPrivate
