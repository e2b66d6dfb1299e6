// KOutlineEntryListView: the browser's list of one folder (or query) as an outline of entry rows,
// filled in batches by KOutlineListFeeders on the pool, kept up to date by node monitoring, with
// folders that unfold in place; usable as a pane ("simple"). KDirectoryEntryItem is its row,
// KEmptyItem a blank placeholder row, KAttrHeaderView the header view that offers the selected
// entry's attributes as new columns.
//
// Bookkeeping: every row is found by its node (device, inode) in a table, and the rows directly
// under each parent are kept in their sorted order, so that new rows are merged by binary search.
// Each listing has a number carried in its batches; a listing whose parent row has gone (or that
// the view has dropped) is cancelled, and whatever it still delivers is freed, never added. A
// feeder lists its own copy of the entry, never the row. Used on the window's thread; the feeders
// reach the view only through posted messages.
//
// Merging costs a pass over the list, so a batch with more of the view's batches right behind it
// in the window's queue is held and merged with them (all in one AddItems call per parent);
// held rows are in the list before the view handles any other message or notice.
#pragma once

#include "column_list/ColumnListView.h"
#include "column_list/HeaderView.h"
#include "corvale_lib/ContentsFeeder.h"
#include "corvale_lib/EntryItem.h"
#include "corvale_lib/EntryListPane.h"
#include "corvale_lib/NodeMonitorParser.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

class KPooler;

enum {
	LIST_UNFOLD = 0x01,
	LIST_HIGHLIGHT_COLUMN = 0x08,
	LIST_MULTIPLE_SELECTION = 0x10,
	LIST_FOLDERS_ONLY = 0x40,
};

enum {
	kFeederAdd = 'kFad',
	// The program's own "same folder, nothing done" answer of SetDirectory.
	kOutlineSameDirectory = (int32)0x80010000,
	// Posted by the view to itself after stopping its feeders.
	kOutlineFence = 'kFfn',
	// Posted by the view to itself while rows taken out of the list wait to be deleted.
	kOutlineReap = 'kFrp',
};

class KDirectoryEntryItem : public KEntryItem
{
public:
	KDirectoryEntryItem(entry_ref* ref, icon_size size, int32 level = 0);

	void ExpandChanged(BView* owner) override;
	bool Explored() const { return fExplored; }
	void SetExplored(bool explored) { fExplored = explored; }
	bool HasSubFolders() const { return fHasSubFolders; }
	void SetHasSubFolders(bool has) { fHasSubFolders = has; }

private:
	bool fExplored = false;
	bool fHasSubFolders = false;
};

class KEmptyItem : public BListItem
{
public:
	KEmptyItem();
	void DrawItem(BView* owner, BRect frame, bool complete = false) override;
	void Update(BView* owner, const BFont* font) override;
};

// The rows a listing has made and its view not yet taken: the feeder waits while there are too
// many, so that the window's queue never holds more than a few batches of one listing and the
// window keeps answering. A cancelled listing never waits.
struct outline_flow
{
	std::mutex lock;
	std::condition_variable taken;
	int32 outstanding = 0;
	std::atomic<bool> cancel{false};
	void Take(int32 rows)
	{
		std::lock_guard<std::mutex> guard(lock);
		outstanding -= rows;
		taken.notify_all();
	}
	void Cancel()
	{
		std::lock_guard<std::mutex> guard(lock);
		cancel.store(true);
		taken.notify_all();
	}
};

class KOutlineListFeeder : public KContentsFeeder
{
public:
	// The entry is copied: the feeder lists its copy, whatever becomes of the caller's.
	KOutlineListFeeder(BHandler* owner, BMessage* templateMessage, KAbstractEntry* entry,
	    icon_size size, int32 level, bool foldersOnly, int32 batchSize);

	BListItem* MakeItem(entry_ref* ref) override;
	// When cancelled, the feeder makes no more rows (the listing's parent is gone).
	void SetFlow(std::shared_ptr<outline_flow> flow) { fFlow = std::move(flow); }
	// The folder to watch for changes, on the feeder's thread before it lists (watching a
	// large folder takes a while): changes made while it lists are not missed. With
	// stopFirst, every earlier watch of the target is stopped before.
	void SetWatch(const node_ref& folder, const BMessenger& target, bool stopFirst)
	{
		fWatchFolder = folder;
		fWatchTarget = target;
		fStopWatching = stopFirst;
	}
	int32 Main() override;

private:
	KAbstractEntry fOwnEntry;
	icon_size fIconSize;
	bool fFoldersOnly;
	int32 fLevel;
	std::shared_ptr<outline_flow> fFlow;
	node_ref fWatchFolder;
	BMessenger fWatchTarget;
	bool fStopWatching = false;
};

// Whether the folder holds a folder (links not followed).
bool folder_has_sub_folders(const entry_ref* folder);

class KOutlineEntryListView : public KOutlineColumnListView,
                              public KEntryListPane,
                              public KNodeMonitorParser
{
public:
	KOutlineEntryListView(BRect frame, const char* name, icon_size size, uint32 mode,
	    uint32 resizingMode, uint32 flags);
	~KOutlineEntryListView() override;

	KPaneInfoView* PaneInfoView() const { return fInfoView; }
	uint32 Mode() const { return fMode; }
	icon_size IconSize() const { return fIconSize; }
	const entry_ref* Directory() const { return &fDirectory; }

	// Pane interface.
	BView* MainView() override { return this; }
	void SetDirectory(entry_ref* folder, bool force = false) override;
	// As SetDirectory, with its status (kOutlineSameDirectory when nothing was done).
	status_t SetDirectoryStatus(entry_ref* folder, bool force);
	void Reset() override;
	void MakeEmpty() override;
	status_t GetSelection(entry_ref* folder, BMessage* selection) override;
	void Select(entry_ref* ref, bool extend) override;
	using BListView::Select;
	using KHeader::Select;
	void SetPaneSelectionMessage(BMessage* message) override;
	void SetPaneInvocationMessage(BMessage* message) override;
	void SetPaneTarget(BHandler* target) override;
	// Both return the first failure of their steps, B_OK when all succeeded.
	status_t StoreInArchive(BMessage* archive) override;
	status_t RestoreFromArchive(BMessage* archive) override;
	using KHeader::RestoreFromArchive;

	status_t Invoke(BMessage* message = nullptr) override;
	// Rows and cells are always drawn whole; with LIST_HIGHLIGHT_COLUMN the current column is
	// shaded and rows are separated by light lines.
	void DrawItem(BListItem* item, BRect frame, bool complete = false) override;
	using KColumnList::DrawItem;
	void DrawCell(KColumnListItem* item, uint32 index, KColumn* column, BView* owner,
	    BRect frame, bool complete) override;
	void ColumnSelected(KColumn* previous) override;
	void ReverseList() override;
	void MessageReceived(BMessage* message) override;
	void AttachedToWindow() override;
	void DetachedFromWindow() override;

	// Dragging rows out and dropping entries in (the file work of a drop runs on a mover of its
	// own, see EntryMover.h).
	bool InitiateDrag(BPoint where, int32 index, bool wasSelected) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;

	void ListDirectory(KEntryItem* row);
	void ListDirectory(KAbstractEntry* entry, icon_size size, int32 level);

	void EntryCreated(entry_ref ref) override;
	void EntryRemoved(int64 node, node_ref directory) override;
	void EntryMoved(
	    int64 node, entry_ref ref, node_ref toDirectory, node_ref fromDirectory) override;

	// The row showing the node in the folder, or null.
	KDirectoryEntryItem* RowFor(const node_ref& node, ino_t parent) const;
	// Listings started and not yet ended or dropped (for tests and diagnostics).
	int32 CountPendingListings() const;

private:
	struct NodeKey
	{
		dev_t device;
		ino_t node;
		bool operator<(const NodeKey& other) const
		{
			return device != other.device ? device < other.device : node < other.node;
		}
		bool operator==(const NodeKey& other) const
		{
			return device == other.device && node == other.node;
		}
	};
	struct NodeKeyHash
	{
		size_t operator()(const NodeKey& key) const
		{
			return std::hash<uint64>()(uint64(key.node) * 0x9e3779b97f4a7c15ull ^ uint64(key.device));
		}
	};
	struct Listing
	{
		KDirectoryEntryItem* row = nullptr; // null for the top level
		NodeKey folder;
		entry_ref ref;
		// Dropped: its rows are freed when they come; fence: the stop it awaits, 0 for none.
		bool dropped = false;
		// The monitor reported changes in the folder while it is listed.
		bool changed = false;
		int64 fence = 0;
		std::shared_ptr<outline_flow> cancel;
		// Nodes the monitor reported gone from the folder while it is listed.
		std::set<ino_t> gone;
	};

	// Without fence (the view is going), the dropped listings are forgotten at once.
	void StopFeeders(bool fence = true);
	// Takes every row out of the list; they are deleted a share at a time from the window's
	// queue (a large list takes a while to delete), or at once when the view goes.
	// With later, the deleting waits for the next batch or end of a listing.
	void ClearRows(bool now = false, bool later = false);
	void PostReap();
	void ReapRows();
	void HandleBatch(BMessage* message);
	void HandleEnd(BMessage* message);
	// The parent row (null: the shown folder) of entries in folder; false when neither.
	bool FindParent(dev_t device, ino_t folder, KDirectoryEntryItem** parent) const;
	// Inserts new rows (sorted) under parent among its children in one pass over the list;
	// frees the refused ones.
	void MergeRows(KDirectoryEntryItem* parent, std::vector<KDirectoryEntryItem*>& rows);
	// Rows of batches held back while more batches of this view wait in the queue: merged
	// together, before the view handles anything else.
	bool NextIsBatch() const;
	void MergePending();
	void FreePending();
	KDirectoryEntryItem* MakeRow(entry_ref* ref, int32 level);
	void InsertNew(KDirectoryEntryItem* parent, entry_ref* ref);
	void RemoveRow(KDirectoryEntryItem* row);
	void NoteGone(dev_t device, ino_t folder, ino_t node);
	void RebuildChildren();
	bool IsShownFolder(dev_t device, ino_t node) const;
	// Drag and drop.
	bool WaitForDrag(BPoint where, bool wasSelected);
	void DragRows(BPoint where);
	void HandleDrop(BMessage* message);

	icon_size fIconSize;
	uint32 fMode;
	KPooler* fPooler;
	entry_ref fDirectory;
	KAbstractEntry fDirectoryEntry;
	int32 fDropIndex = -1;
	int32 fDragIndex = -1;
	// The rows of a drag by their entries, which listing changes do not shift: the row the drag
	// started from (valid while fDragIndex is not -1) and the target selected last.
	entry_ref fDragRef;
	entry_ref fDropRef;
	KPaneInfoView* fInfoView;

	int64 fNextListing = 1;
	// The next top-level listing stops the earlier watches (see SetDirectory).
	bool fRewatch = false;
	int64 fFence = 0;
	std::map<int64, Listing> fListings;
	std::unordered_map<NodeKey, KDirectoryEntryItem*, NodeKeyHash> fRows;
	std::map<KDirectoryEntryItem*, std::vector<KDirectoryEntryItem*>> fChildren;
	std::vector<std::pair<int64, std::vector<KDirectoryEntryItem*>>> fPending;
	int32 fPendingRows = 0;
	std::vector<BListItem*> fDoomed;
	bool fReapPosted = false;
	// Listings were cut short when the view left its window: the folder is listed again when
	// it comes back.
	bool fRelistOnAttach = false;

	bool DropQueuedBatches();
	// A batch of this view's listings.
	bool IsOwnBatch(BMessage* message) const;
};

class KAttrHeaderView : public KHeaderView
{
public:
	KAttrHeaderView(
	    BRect frame, const char* name, KColumnList* list, uint32 resizingMode, uint32 flags);

	void BuildPopupMenu(BPopUpMenu* menu, KColumn* column) override;
	bool PopupMenuAction(BMenuItem* item, BMessage* message, KColumn* column) override;
};
