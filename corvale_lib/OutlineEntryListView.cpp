#include "corvale_lib/OutlineEntryListView.h"

#include "corvale_lib/EntryColumns.h"
#include "corvale_lib/EntryMover.h"
#include "corvale_lib/Pooler.h"

#include <app/AppDefs.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <app/MessageQueue.h>
#include <app/Messenger.h>
#include <interface/InterfaceDefs.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/Window.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/MimeType.h>
#include <storage/Node.h>
#include <storage/NodeInfo.h>
#include <storage/NodeMonitor.h>

#include <algorithm>

// The entry columns come back from archived headers (the columns of a restored list).
B_REGISTER_ARCHIVABLE(KStatColumn);
B_REGISTER_ARCHIVABLE(KAttrColumn);
B_REGISTER_ARCHIVABLE(KIconColumn);

// #pragma mark - rows

KDirectoryEntryItem::KDirectoryEntryItem(entry_ref* ref, icon_size size, int32 level)
    : KEntryItem(ref, size, level)
{
}

void
KDirectoryEntryItem::ExpandChanged(BView* owner)
{
	if (!IsExpanded() || fExplored)
		return;
	auto* view = dynamic_cast<KOutlineEntryListView*>(owner);
	if (view == nullptr)
		return;
	fExplored = true;
	view->ListDirectory(this);
}

KEmptyItem::KEmptyItem()
{
	SetEnabled(false);
	SetHeight(10);
}

void
KEmptyItem::DrawItem(BView*, BRect, bool)
{
}

void
KEmptyItem::Update(BView*, const BFont*)
{
	SetHeight(10);
}

bool
folder_has_sub_folders(const entry_ref* folder)
{
	BDirectory directory(folder);
	if (directory.InitCheck() != B_OK)
		return false;
	BEntry entry;
	while (directory.GetNextEntry(&entry, false) == B_OK) {
		if (entry.IsDirectory())
			return true;
	}
	return false;
}

// #pragma mark - feeder

// A hundred batches of ten: few enough for the window to take in a moment.
static const int32 kOutstandingRows = 1000;

KOutlineListFeeder::KOutlineListFeeder(BHandler* owner, BMessage* templateMessage,
    KAbstractEntry* entry, icon_size size, int32 level, bool foldersOnly, int32 batchSize)
    // The base keeps a pointer to the copy, which is made before the feeder runs.
    : KContentsFeeder(owner, templateMessage, &fOwnEntry, batchSize),
      fOwnEntry(entry != nullptr ? *entry : KAbstractEntry()), fIconSize(size),
      fFoldersOnly(foldersOnly), fLevel(level)
{
}

int32
KOutlineListFeeder::Main()
{
	if (fWatchTarget.IsValid() && State() == kFeederRunning) {
		if (fStopWatching)
			stop_watching(fWatchTarget);
		watch_node(&fWatchFolder, B_WATCH_DIRECTORY, fWatchTarget);
	}
	return KContentsFeeder::Main();
}

BListItem*
KOutlineListFeeder::MakeItem(entry_ref* ref)
{
	if (fFlow != nullptr) {
		std::unique_lock<std::mutex> guard(fFlow->lock);
		// Woken by the view taking rows or cancelling; a stop from the pool is seen within a
		// pass of the timed wait.
		while (fFlow->outstanding >= kOutstandingRows && !fFlow->cancel.load()
		    && State() == kFeederRunning)
			fFlow->taken.wait_for(guard, std::chrono::milliseconds(10));
		if (fFlow->cancel.load())
			return nullptr;
		fFlow->outstanding++;
	}
	auto* row = new KDirectoryEntryItem(ref, fIconSize, fLevel);
	row->SetHasSubFolders(!fFoldersOnly);
	if (fFoldersOnly && row->IsDirectory())
		row->SetHasSubFolders(folder_has_sub_folders(ref));
	if (fFoldersOnly && !row->HasContents()) {
		delete row;
		if (fFlow != nullptr)
			fFlow->Take(1); // left out: never posted
		return nullptr;
	}
	return row;
}

// #pragma mark - view

KOutlineEntryListView::KOutlineEntryListView(BRect frame, const char* name, icon_size size,
    uint32 mode, uint32 resizingMode, uint32 flags)
    : KOutlineColumnListView(frame, name,
          (mode & LIST_MULTIPLE_SELECTION) != 0 ? B_MULTIPLE_SELECTION_LIST
                                                 : B_SINGLE_SELECTION_LIST,
          resizingMode, flags),
      KEntryListPane("simple"), fIconSize(size), fMode(mode), fPooler(main_pooler),
      fInfoView(new KPaneInfoView(BRect(0, 0, 10, 10), "info", nullptr))
{
	AddColumn(new KIconColumn("", size, COLUMN_RELATIVE | COLUMN_STICK_LEFT, 0, B_ALIGN_LEFT,
	    true));
	AddColumn(new KColumn("Name", ENTRY_COLUMN_NAME, 200, 15, ACTION_SORT_ON_SELECT,
	    B_ALIGN_LEFT, true));
	AddFilter(new KNodeMonitorFilter());
}

KOutlineEntryListView::~KOutlineEntryListView()
{
	StopFeeders(false);
	stop_watching(this, Looper());
	ClearRows(true);
	if (fInfoView->Parent() != nullptr)
		fInfoView->RemoveSelf();
	delete fInfoView;
}

void
KOutlineEntryListView::AttachedToWindow()
{
	KOutlineColumnListView::AttachedToWindow();
	if (fRelistOnAttach) {
		fRelistOnAttach = false;
		if (fDirectory.name != nullptr) {
			entry_ref folder = fDirectory;
			SetDirectory(&folder, true);
		}
	}
}

void
KOutlineEntryListView::DetachedFromWindow()
{
	// Out of its window the view gets no messages: its listings stop, and the batches already
	// queued for it are freed here (they would be thrown away unread, rows and all).
	bool cut = !fPending.empty();
	for (const auto& [id, listing] : fListings)
		cut = cut || !listing.dropped;
	StopFeeders(false);
	cut = DropQueuedBatches() || cut;
	fRelistOnAttach = fRelistOnAttach || cut;
	KOutlineColumnListView::DetachedFromWindow();
}

bool
KOutlineEntryListView::DropQueuedBatches()
{
	BLooper* looper = Looper();
	BMessageQueue* queue = looper != nullptr ? looper->MessageQueue() : nullptr;
	if (queue == nullptr || !queue->Lock())
		return false;
	bool dropped = false;
	for (int32 i = 0; BMessage* message = queue->FindMessage(i);) {
		if (!IsOwnBatch(message)) {
			i++;
			continue;
		}
		queue->RemoveMessage(message);
		void* pointer = nullptr;
		for (int32 j = 0; message->FindPointer("items", j, &pointer) == B_OK; j++)
			delete static_cast<BListItem*>(pointer);
		delete message;
		dropped = true;
	}
	queue->Unlock();
	return dropped;
}

void
KOutlineEntryListView::StopFeeders(bool fence)
{
	// Every listing the view knows of is dropped first: what the stopped feeders posted is still
	// queued and must be freed when it arrives. Posting never blocks, so a feeder can always
	// finish while the window thread waits for it here.
	// The listings are kept, dropped, until a fence posted after the stop comes back: an end
	// message that a feeder posted just before it stopped is then matched to its own listing,
	// never to a later listing of the same folder.
	int64 fenceNumber = ++fFence;
	FreePending();
	for (auto& [id, listing] : fListings) {
		listing.cancel->Cancel();
		listing.dropped = true;
		listing.row = nullptr;
		listing.fence = fenceNumber;
	}
	if (fPooler != nullptr) {
		BWindow* window = Window();
		bool locked = window != nullptr && window->Lock();
		fPooler->StopAll(this);
		if (locked)
			window->Unlock();
	}
	if (fence && Looper() != nullptr) {
		BMessage message(kOutlineFence);
		message.AddInt64("fence", fenceNumber);
		Looper()->PostMessage(&message, this);
	} else {
		fListings.clear();
	}
}

void
KOutlineEntryListView::ClearRows(bool now, bool later)
{
	// Taken out all at once (one at a time costs a pass over the list each), then deleted from
	// the last to the first.
	fDoomed.reserve(fDoomed.size() + size_t(FullListCountItems()));
	for (int32 i = FullListCountItems() - 1; i >= 0; i--)
		fDoomed.push_back(FullListItemAt(i));
	KOutlineColumnListView::MakeEmpty();
	fRows.clear();
	fChildren.clear();
	// A few rows go at once; many would keep the window from its next messages.
	if (now || Looper() == nullptr || fDoomed.size() <= 256) {
		for (BListItem* item : fDoomed)
			delete item;
		fDoomed.clear();
	} else if (!fReapPosted && !later) {
		PostReap();
	}
}

void
KOutlineEntryListView::PostReap()
{
	if (fDoomed.empty() || fReapPosted)
		return;
	fReapPosted = Looper() != nullptr && Looper()->PostMessage(kOutlineReap, this) == B_OK;
	if (!fReapPosted) {
		for (BListItem* item : fDoomed)
			delete item;
		fDoomed.clear();
	}
}

void
KOutlineEntryListView::ReapRows()
{
	fReapPosted = false;
	// From the front (the rows were queued last to first), for a few milliseconds at most.
	bigtime_t until = system_time() + 3000;
	size_t count = 0;
	while (count < fDoomed.size() && (count % 64 != 0 || system_time() < until))
		delete fDoomed[count++];
	fDoomed.erase(fDoomed.begin(), fDoomed.begin() + count);
	PostReap();
}

status_t
KOutlineEntryListView::SetDirectoryStatus(entry_ref* folder, bool force)
{
	if (folder == nullptr)
		return B_BAD_VALUE;
	if (*folder == fDirectory && !force)
		return kOutlineSameDirectory;
	fDropIndex = -1;
	fDragIndex = -1;
	// The watching stops on the new listing's thread, before it watches the folder (stopping
	// the watch of a large folder takes a while); the feeders that might still start a watch
	// are stopped before. Until then, notices of the old folders find no rows and are ignored.
	StopFeeders();
	fInfoView->SetContents(0);
	// The old rows are deleted once the new listing has started (its start is busy).
	ClearRows(false, true);
	fDirectory = *folder;
	fDirectoryEntry.SetTo(folder);
	fRewatch = true;
	ListDirectory(&fDirectoryEntry, fIconSize, 0);
	if (fRewatch && Looper() != nullptr)
		stop_watching(this, Looper());
	fRewatch = false;
	return B_OK;
}

void
KOutlineEntryListView::SetDirectory(entry_ref* folder, bool force)
{
	SetDirectoryStatus(folder, force);
}

void
KOutlineEntryListView::Reset()
{
	fInfoView->SetContents(0);
	MakeEmpty();
}

void
KOutlineEntryListView::MakeEmpty()
{
	StopFeeders();
	ClearRows();
	KOutlineColumnListView::MakeEmpty();
}

void
KOutlineEntryListView::ListDirectory(KEntryItem* row)
{
	auto* directoryRow = dynamic_cast<KDirectoryEntryItem*>(row);
	if (directoryRow == nullptr)
		return;
	ListDirectory(directoryRow, fIconSize, int32(row->OutlineLevel()) + 1);
}

void
KOutlineEntryListView::ListDirectory(KAbstractEntry* entry, icon_size size, int32 level)
{
	if (entry == nullptr || fPooler == nullptr)
		return;
	KDirectoryEntryItem* row =
	    entry == &fDirectoryEntry ? nullptr : dynamic_cast<KDirectoryEntryItem*>(entry);
	int64 id = fNextListing++;
	Listing listing;
	listing.row = row;
	listing.folder = NodeKey{entry->NodeRef()->device, entry->NodeRef()->node};
	listing.ref = *entry->Ref();
	listing.cancel = std::make_shared<outline_flow>();
	BMessage templateMessage(kFeederAdd);
	templateMessage.AddPointer("super_item", row);
	templateMessage.AddInt64("listing", id);
	templateMessage.AddPointer("outline_view", this);
	auto* feeder = new KOutlineListFeeder(this, &templateMessage, entry, size, level,
	    (fMode & LIST_FOLDERS_ONLY) != 0, 10);
	feeder->SetFlow(listing.cancel);
	// Watching starts before the listing, so that no change made while it runs is missed; the
	// rows the listing brings for entries the monitor already reported are dropped.
	if (Looper() != nullptr) {
		feeder->SetWatch(*entry->NodeRef(), BMessenger(this), fRewatch);
		fRewatch = false;
	}
	fListings.emplace(id, std::move(listing));
	fPooler->AddFeeder(feeder);
}

void
KOutlineEntryListView::MessageReceived(BMessage* message)
{
	// Held rows are in the list before anything else is handled.
	if (message->what != kFeederAdd)
		MergePending();
	switch (message->what) {
		case B_SIMPLE_DATA:
			HandleDrop(message);
			break;
		case B_MOVE_TARGET:
		case kEntryDropDone:
			// A receiver's answer to a drag from here, the end of a drop's work: the rows follow
			// the file system through the node monitor.
			break;
		case kFeederAdd:
			HandleBatch(message);
			break;
		case kContentsEnd:
			HandleEnd(message);
			break;
		case kOutlineReap:
			ReapRows();
			break;
		case kOutlineFence: {
			// Every message of the feeders stopped before this fence has been handled.
			int64 fence = message->GetInt64("fence", 0);
			for (auto it = fListings.begin(); it != fListings.end();) {
				if (it->second.fence != 0 && it->second.fence <= fence)
					it = fListings.erase(it);
				else
					++it;
			}
			break;
		}
		default:
			KOutlineColumnListView::MessageReceived(message);
	}
}

void
KOutlineEntryListView::HandleBatch(BMessage* message)
{
	std::vector<KDirectoryEntryItem*> rows;
	void* pointer = nullptr;
	for (int32 i = 0; message->FindPointer("items", i, &pointer) == B_OK; i++)
		rows.push_back(static_cast<KDirectoryEntryItem*>(static_cast<BListItem*>(pointer)));
	PostReap();
	int64 id = message->GetInt64("listing", 0);
	auto found = fListings.find(id);
	if (found != fListings.end())
		found->second.cancel->Take(int32(rows.size()));
	if (found == fListings.end() || found->second.dropped) {
		// A listing the view dropped: its parent row may be gone.
		for (KDirectoryEntryItem* row : rows)
			delete row;
		return;
	}
	if (fPending.empty() || fPending.back().first != id)
		fPending.emplace_back(id, std::vector<KDirectoryEntryItem*>());
	auto& held = fPending.back().second;
	held.insert(held.end(), rows.begin(), rows.end());
	fPendingRows += int32(rows.size());
	// Each merge costs a pass over the list: while batches queue up behind this one, they are
	// merged together, up to a share of the list (the first batch of a listing at once).
	int32 limit = std::clamp(FullListCountItems() / 4, int32(10), int32(2000));
	if (fPendingRows < limit && NextIsBatch())
		return;
	MergePending();
}

bool
KOutlineEntryListView::NextIsBatch() const
{
	BLooper* looper = Looper();
	BMessageQueue* queue = looper != nullptr ? looper->MessageQueue() : nullptr;
	if (queue == nullptr || !queue->Lock())
		return false;
	bool batch = IsOwnBatch(queue->FindMessage(int32(0)));
	queue->Unlock();
	return batch;
}

bool
KOutlineEntryListView::IsOwnBatch(BMessage* message) const
{
	void* view = nullptr;
	return message != nullptr && message->what == kFeederAdd
	    && message->FindPointer("outline_view", &view) == B_OK && view == this;
}

void
KOutlineEntryListView::FreePending()
{
	for (auto& [id, rows] : fPending) {
		for (KDirectoryEntryItem* row : rows)
			delete row;
	}
	fPending.clear();
	fPendingRows = 0;
}

void
KOutlineEntryListView::MergePending()
{
	std::vector<std::pair<int64, std::vector<KDirectoryEntryItem*>>> pending;
	pending.swap(fPending);
	fPendingRows = 0;
	for (auto& [id, rows] : pending) {
		auto found = fListings.find(id);
		if (found == fListings.end() || found->second.dropped) {
			for (KDirectoryEntryItem* row : rows)
				delete row;
			continue;
		}
		Listing& listing = found->second;
		std::vector<KDirectoryEntryItem*> fresh;
		fresh.reserve(rows.size());
		std::set<NodeKey> seen;
		for (KDirectoryEntryItem* row : rows) {
			NodeKey key{row->NodeRef()->device, row->Node()};
			// Known already (the monitor reported it first) or gone meanwhile: not added
			// again. In a folder that changed while listed, a notice may have been lost with
			// an overflow of the kernel's queue: a row for an entry already gone again is
			// dropped too.
			if (fRows.count(key) != 0 || listing.gone.count(row->Node()) != 0
			    || (listing.changed && !BEntry(row->Ref()).Exists()) || !seen.insert(key).second)
				delete row;
			else
				fresh.push_back(row);
		}
		MergeRows(listing.row, fresh);
	}
}

void
KOutlineEntryListView::HandleEnd(BMessage* message)
{
	PostReap();
	// A feeder's end comes after all its batches; the oldest listing of the folder is the one.
	entry_ref ref;
	if (message->FindRef("dir", &ref) != B_OK)
		return;
	auto found = fListings.begin();
	while (found != fListings.end() && !(found->second.ref == ref))
		++found;
	if (found == fListings.end())
		return;
	if (found->second.dropped) {
		fListings.erase(found);
		return;
	}
	node_ref folder;
	folder.device = found->second.folder.device;
	folder.node = found->second.folder.node;
	fListings.erase(found);
	if (message->GetInt32("error", B_ERROR) != B_OK && Looper() != nullptr)
		watch_node(&folder, B_STOP_WATCHING, BMessenger(this));
}

namespace {

// The column list's order (sort_items_func_direct) for two rows of this view, without
// looking up their classes again on each comparison.
struct RowOrder
{
	explicit RowOrder(KHeader* header)
	    : column(header != nullptr ? header->CurrentColumn() : nullptr),
	      descending(column != nullptr && column->SortOrder() == SORT_DESCENDING)
	{
	}
	int operator()(KDirectoryEntryItem* a, KDirectoryEntryItem* b) const
	{
		int32 result = a->Compare(column, b);
		if (descending)
			return result > 0 ? -1 : (result < 0 ? 1 : 0);
		return result;
	}
	KColumn* column;
	bool descending;
};

} // namespace

void
KOutlineEntryListView::MergeRows(KDirectoryEntryItem* parent,
    std::vector<KDirectoryEntryItem*>& rows)
{
	bool foldersOnly = (fMode & LIST_FOLDERS_ONLY) != 0;
	// The parent row's place, and the end of the rows under it.
	int32 begin = 0, end = FullListCountItems();
	if (parent != nullptr) {
		int32 parentIndex = FullListIndexOf(parent);
		if (parentIndex < 0) {
			for (KDirectoryEntryItem* row : rows)
				delete row;
			rows.clear();
			return;
		}
		begin = parentIndex + 1;
		end = begin + CountItemsUnder(parent, false);
	}
	// Refused rows go first.
	rows.erase(std::remove_if(rows.begin(), rows.end(),
	               [foldersOnly](KDirectoryEntryItem* row) {
		               if (foldersOnly && !row->HasContents()) {
			               delete row;
			               return true;
		               }
		               return false;
	               }),
	    rows.end());
	if (rows.empty())
		return;
	for (KDirectoryEntryItem* row : rows)
		set_header(row, this);
	RowOrder order(this);
	std::stable_sort(rows.begin(), rows.end(),
	    [&order](KDirectoryEntryItem* a, KDirectoryEntryItem* b) { return order(a, b) < 0; });
	std::vector<KDirectoryEntryItem*>& siblings = fChildren[parent];
	// Each new row goes before the first sibling it does not sort after; the new rows are in
	// order, so each search starts where the previous one ended.
	size_t count = rows.size();
	std::vector<size_t> places(count);
	auto start = siblings.begin();
	for (size_t i = 0; i < count; i++) {
		KDirectoryEntryItem* row = rows[i];
		start = std::partition_point(start, siblings.end(),
		    [row, &order](KDirectoryEntryItem* sibling) { return order(row, sibling) > 0; });
		places[i] = size_t(start - siblings.begin());
	}
	// Their full-list indices: the sibling's own, or the end of the rows under the parent;
	// found in one walk, as the siblings are in full-list order.
	std::vector<int32> indices(count);
	if (parent == nullptr && siblings.size() == size_t(FullListCountItems())) {
		// Nothing unfolded: the top-level rows are the full list.
		for (size_t i = 0; i < count; i++)
			indices[i] = int32(places[i]);
	} else {
		int32 at = begin;
		for (size_t i = 0; i < count; i++) {
			if (places[i] >= siblings.size()) {
				indices[i] = end;
				continue;
			}
			BListItem* sibling = siblings[places[i]];
			while (at < end && FullListItemAt(at) != sibling)
				at++;
			indices[i] = at;
		}
	}
	std::vector<BListItem*> items(rows.begin(), rows.end());
	if (!AddItems(items.data(), indices.data(), int32(count))) {
		for (KDirectoryEntryItem* row : rows)
			delete row;
		return;
	}
	// The siblings merged in the same way, from the back.
	size_t old = siblings.size();
	siblings.resize(old + count);
	size_t source = old;
	for (size_t i = count; i-- > 0;) {
		size_t place = places[i];
		if (source > place) {
			std::move_backward(siblings.begin() + place, siblings.begin() + source,
			    siblings.begin() + source + i + 1);
			source = place;
		}
		siblings[place + i] = rows[i];
	}
	int32 topLevel = 0;
	for (KDirectoryEntryItem* row : rows) {
		fRows[NodeKey{row->NodeRef()->device, row->Node()}] = row;
		if (row->HasContents() && (fMode & LIST_UNFOLD) != 0 && row->HasSubFolders())
			row->SetHasSubitems(true);
		if (row->OutlineLevel() == 0)
			topLevel++;
	}
	if (topLevel > 0)
		fInfoView->AddContents(topLevel);
}

bool
KOutlineEntryListView::IsShownFolder(dev_t device, ino_t node) const
{
	return fDirectoryEntry.InitCheck() == B_OK && fDirectoryEntry.NodeRef()->device == device
	    && fDirectoryEntry.Node() == node;
}

bool
KOutlineEntryListView::FindParent(dev_t device, ino_t folder, KDirectoryEntryItem** parent) const
{
	*parent = nullptr;
	if (IsShownFolder(device, folder))
		return true;
	auto found = fRows.find(NodeKey{device, folder});
	if (found == fRows.end())
		return false;
	*parent = found->second;
	return true;
}

KDirectoryEntryItem*
KOutlineEntryListView::RowFor(const node_ref& node, ino_t parent) const
{
	auto found = fRows.find(NodeKey{node.device, node.node});
	if (found == fRows.end() || found->second->Ref()->directory != parent)
		return nullptr;
	return found->second;
}

KDirectoryEntryItem*
KOutlineEntryListView::MakeRow(entry_ref* ref, int32 level)
{
	// A notice can be older than the file system: an entry that is gone again gets no row.
	if (!BEntry(ref).Exists())
		return nullptr;
	auto* row = new KDirectoryEntryItem(ref, fIconSize, level);
	if (row->InitCheck() != B_OK) {
		delete row;
		return nullptr;
	}
	bool foldersOnly = (fMode & LIST_FOLDERS_ONLY) != 0;
	row->SetHasSubFolders(foldersOnly && row->IsDirectory() ? folder_has_sub_folders(ref) : true);
	return row;
}

void
KOutlineEntryListView::InsertNew(KDirectoryEntryItem* parent, entry_ref* ref)
{
	int32 level = parent != nullptr ? int32(parent->OutlineLevel()) + 1 : 0;
	KDirectoryEntryItem* row = MakeRow(ref, level);
	if (row == nullptr)
		return;
	if (fRows.count(NodeKey{row->NodeRef()->device, row->Node()}) != 0) {
		delete row; // already shown
		return;
	}
	// A node that comes back after a removal reported during a listing is shown again.
	for (auto& [id, listing] : fListings) {
		if (listing.row == parent && !listing.dropped) {
			listing.gone.erase(row->Node());
			listing.changed = true;
		}
	}
	std::vector<KDirectoryEntryItem*> rows{row};
	MergeRows(parent, rows);
	if (parent == nullptr)
		Invalidate();
}

void
KOutlineEntryListView::EntryCreated(entry_ref ref)
{
	MergePending();
	KDirectoryEntryItem* parent;
	if (!FindParent(ref.device, ref.directory, &parent))
		return;
	InsertNew(parent, &ref);
}

void
KOutlineEntryListView::NoteGone(dev_t device, ino_t folder, ino_t node)
{
	for (auto& [id, listing] : fListings) {
		if (listing.folder.device == device && listing.folder.node == folder) {
			listing.gone.insert(node);
			listing.changed = true;
		}
	}
}

void
KOutlineEntryListView::RemoveRow(KDirectoryEntryItem* row)
{
	int32 index = FullListIndexOf(row);
	if (index < 0)
		return;
	int32 end = index + 1 + CountItemsUnder(row, false);
	// Forget the row and everything under it, and drop their listings, before they go.
	std::vector<BListItem*> gone;
	for (int32 i = index; i < end; i++) {
		BListItem* item = FullListItemAt(i);
		gone.push_back(item);
		auto* entryRow = dynamic_cast<KDirectoryEntryItem*>(item);
		if (entryRow == nullptr)
			continue;
		fRows.erase(NodeKey{entryRow->NodeRef()->device, entryRow->Node()});
		fChildren.erase(entryRow);
		for (auto it = fListings.begin(); it != fListings.end();) {
			if (it->second.row == entryRow) {
				it->second.cancel->Cancel();
				it->second.dropped = true;
				it->second.row = nullptr;
			}
			++it;
		}
	}
	KDirectoryEntryItem* parent = dynamic_cast<KDirectoryEntryItem*>(Superitem(row));
	auto siblings = fChildren.find(parent);
	if (siblings != fChildren.end()) {
		auto& list = siblings->second;
		list.erase(std::remove(list.begin(), list.end(), row), list.end());
	}
	bool topLevel = row->OutlineLevel() == 0;
	KOutlineColumnListView::RemoveItem(row);
	for (BListItem* item : gone)
		delete item;
	if (topLevel)
		fInfoView->AddContents(-1);
}

void
KOutlineEntryListView::EntryRemoved(int64 node, node_ref directory)
{
	MergePending();
	auto found = fRows.find(NodeKey{directory.device, ino_t(node)});
	if (found != fRows.end() && found->second->Ref()->directory == directory.node)
		RemoveRow(found->second);
	// Also when it was shown: a listing still running may bring it again.
	NoteGone(directory.device, directory.node, ino_t(node));
}

void
KOutlineEntryListView::EntryMoved(
    int64 node, entry_ref ref, node_ref toDirectory, node_ref fromDirectory)
{
	MergePending();
	KDirectoryEntryItem* toRow = nullptr;
	KDirectoryEntryItem* fromRow = nullptr;
	bool toKnown = FindParent(toDirectory.device, toDirectory.node, &toRow);
	bool fromKnown = FindParent(fromDirectory.device, fromDirectory.node, &fromRow);
	auto found = fRows.find(NodeKey{fromDirectory.device, ino_t(node)});
	KDirectoryEntryItem* row = found != fRows.end()
	        && found->second->Ref()->directory == fromDirectory.node
	    ? found->second
	    : nullptr;
	if (toDirectory == fromDirectory && (toKnown || fromKnown)) {
		if (row != nullptr) {
			// The row's listing, if any, lists its own copy of the folder: re-aiming is safe.
			row->SetTo(&ref, true);
			int32 shown = IndexOf(row);
			if (shown >= 0)
				InvalidateItem(shown);
		} else {
			// Renamed before its row arrived: shown under the new name, the old row dropped.
			NoteGone(fromDirectory.device, fromDirectory.node, ino_t(node));
			if (ref.name != nullptr)
				InsertNew(toRow, &ref);
		}
		return;
	}
	if (fromKnown) {
		if (row != nullptr)
			RemoveRow(row);
		NoteGone(fromDirectory.device, fromDirectory.node, ino_t(node));
	}
	if (!toKnown || ref.name == nullptr)
		return;
	if (fRows.count(NodeKey{toDirectory.device, ino_t(node)}) != 0)
		return;
	if (toRow != nullptr && !toRow->Explored())
		return; // its listing will show the entry
	InsertNew(toRow, &ref);
}

// #pragma mark - sorting

void
KOutlineEntryListView::RebuildChildren()
{
	fChildren.clear();
	std::vector<KDirectoryEntryItem*> chain; // the row at each level above the current one
	for (int32 i = 0; i < FullListCountItems(); i++) {
		BListItem* item = FullListItemAt(i);
		uint32 level = item->OutlineLevel();
		chain.resize(level);
		auto* row = dynamic_cast<KDirectoryEntryItem*>(item);
		if (row != nullptr)
			fChildren[level == 0 ? nullptr : chain.back()].push_back(row);
		chain.push_back(row);
	}
}

void
KOutlineEntryListView::ColumnSelected(KColumn* previous)
{
	KOutlineColumnListView::ColumnSelected(previous);
	RebuildChildren();
	Invalidate();
}

void
KOutlineEntryListView::ReverseList()
{
	KOutlineColumnListView::ReverseList();
	RebuildChildren();
}

// #pragma mark - pane interface

status_t
KOutlineEntryListView::GetSelection(entry_ref* folder, BMessage* selection)
{
	if (folder != nullptr)
		*folder = fDirectory;
	if (selection != nullptr) {
		for (int32 i = 0; i < CountItems(); i++) {
			auto* row = dynamic_cast<KDirectoryEntryItem*>(ItemAt(i));
			if (row != nullptr && row->IsSelected())
				selection->AddRef("refs", row->Ref());
		}
	}
	return B_OK;
}

void
KOutlineEntryListView::Select(entry_ref* ref, bool extend)
{
	if (ref == nullptr)
		return;
	for (int32 i = 0; i < CountItems(); i++) {
		auto* row = dynamic_cast<KDirectoryEntryItem*>(ItemAt(i));
		if (row != nullptr && *row->Ref() == *ref) {
			BListView::Select(i, extend);
			return;
		}
	}
}

void
KOutlineEntryListView::SetPaneSelectionMessage(BMessage* message)
{
	SetSelectionMessage(message);
}

void
KOutlineEntryListView::SetPaneInvocationMessage(BMessage* message)
{
	SetInvocationMessage(message);
}

void
KOutlineEntryListView::SetPaneTarget(BHandler* target)
{
	SetTarget(target);
}

status_t
KOutlineEntryListView::StoreInArchive(BMessage* archive)
{
	if (archive == nullptr)
		return B_BAD_VALUE;
	BMessage header;
	status_t result = KHeader::Archive(&header, false);
	if (result == B_OK)
		result = archive->AddMessage("list_view::header", &header);
	if (result == B_OK)
		result = archive->AddInt32("list_view::icon_size", int32(fIconSize));
	if (result == B_OK)
		result = archive->AddInt32("list_view::mode", int32(fMode));
	return result;
}

status_t
KOutlineEntryListView::RestoreFromArchive(BMessage* archive)
{
	if (archive == nullptr)
		return B_BAD_VALUE;
	status_t result = B_OK;
	BMessage header;
	if (archive->FindMessage("list_view::header", &header) == B_OK) {
		result = KHeader::RestoreFromArchive(&header, true);
		Update();
	}
	int32 value;
	if (archive->FindInt32("list_view::icon_size", &value) == B_OK)
		fIconSize = icon_size(value);
	if (archive->FindInt32("list_view::mode", &value) == B_OK)
		fMode = uint32(value);
	return result;
}

status_t
KOutlineEntryListView::Invoke(BMessage* message)
{
	if (message == nullptr)
		message = InvocationMessage();
	if (message == nullptr)
		return B_BAD_VALUE;
	BMessage copy(*message);
	int32 selected = CurrentSelection(0);
	auto* row = dynamic_cast<KDirectoryEntryItem*>(ItemAt(selected));
	if (row != nullptr)
		copy.AddRef("refs", row->Ref());
	copy.AddInt32("modifiers", int32(modifiers()));
	copy.AddPointer("source", this);
	return BInvoker::Invoke(&copy);
}

// #pragma mark - drawing

void
KOutlineEntryListView::DrawItem(BListItem* item, BRect frame, bool)
{
	if (item == nullptr)
		return;
	if ((fMode & LIST_HIGHLIGHT_COLUMN) == 0) {
		KOutlineColumnListView::DrawItem(item, frame, true);
		return;
	}
	BRect row = frame;
	row.bottom -= 1;
	// The indentation and latch strip is shaded along with the name column.
	KColumn* current = CurrentColumn();
	if (current != nullptr && ColumnAt(1) == current) {
		rgb_color low = LowColor();
		SetLowColor(tint_color(low, B_DARKEN_1_TINT));
		FillRect(BRect(0, row.top, item->OutlineLevel() * 10 + 16, row.bottom), B_SOLID_LOW);
		SetLowColor(low);
	}
	KOutlineColumnListView::DrawItem(item, row, true);
	rgb_color high = HighColor();
	SetHighColor(250, 250, 250);
	StrokeLine(BPoint(0, frame.bottom), BPoint(frame.right, frame.bottom));
	SetHighColor(high);
}

void
KOutlineEntryListView::DrawCell(KColumnListItem* item, uint32 index, KColumn* column,
    BView* owner, BRect frame, bool complete)
{
	if ((fMode & LIST_HIGHLIGHT_COLUMN) == 0) {
		KOutlineColumnListView::DrawCell(item, index, column, owner, frame, complete);
		return;
	}
	KColumn* current = CurrentColumn();
	bool shaded = current != nullptr && column == current;
	if (current != nullptr && !shaded) {
		// The first visible column is shaded with the one after it (the icon with the name).
		KColumn* first = nullptr;
		KColumn* next = nullptr;
		for (int32 i = 0; i < CountColumns() && next == nullptr; i++) {
			KColumn* each = ColumnAt(i);
			if (!each->IsVisible())
				continue;
			if (first == nullptr)
				first = each;
			else
				next = each;
		}
		shaded = column == first && next == current;
	}
	rgb_color low = owner->LowColor();
	if (shaded)
		owner->SetLowColor(tint_color(low, B_DARKEN_1_TINT));
	KOutlineColumnListView::DrawCell(item, index, column, owner, frame, complete);
	owner->SetLowColor(low);
}

// #pragma mark - header view

KAttrHeaderView::KAttrHeaderView(
    BRect frame, const char* name, KColumnList* list, uint32 resizingMode, uint32 flags)
    : KHeaderView(frame, name, list, resizingMode, flags)
{
}

void
KAttrHeaderView::BuildPopupMenu(BPopUpMenu* menu, KColumn* column)
{
	KHeaderView::BuildPopupMenu(menu, column);
	auto* list = dynamic_cast<BListView*>(Header());
	if (list == nullptr)
		return;
	auto* row = dynamic_cast<KEntryItem*>(list->ItemAt(list->CurrentSelection(0)));
	if (row == nullptr)
		return;
	BNode node(row->Ref());
	BNodeInfo info(&node);
	char type[B_MIME_TYPE_LENGTH];
	if (info.GetType(type) != B_OK)
		return;
	BMimeType mime(type);
	BMessage attrs;
	if (!mime.IsValid() || mime.GetAttrInfo(&attrs) != B_OK)
		return;
	const char* name;
	bool first = true;
	for (int32 i = 0; attrs.FindString("attr:name", i, &name) == B_OK; i++) {
		const char* label = nullptr;
		if (attrs.FindString("attr:public_name", i, &label) != B_OK)
			label = name;
		if (first)
			menu->AddSeparatorItem();
		first = false;
		auto* message = new BMessage(ENTRY_COLUMN_ATTR);
		message->AddString("attr:name", name);
		message->AddString("MIME_type", type);
		menu->AddItem(new BMenuItem(label, message));
	}
}

bool
KAttrHeaderView::PopupMenuAction(BMenuItem* item, BMessage* message, KColumn* column)
{
	if (message == nullptr || message->what != ENTRY_COLUMN_ATTR)
		return KHeaderView::PopupMenuAction(item, message, column);
	KColumnList* list = Header();
	if (list == nullptr)
		return false;
	auto* attrColumn = new KAttrColumn(message->GetString("MIME_type", ""),
	    message->GetString("attr:name", ""), 15, ACTION_REDRAW_ON_SELECT, true);
	int32 index = column != nullptr ? list->IndexOfColumn(column) : -1;
	bool added = index >= 0 ? list->AddColumn(attrColumn, index) : list->AddColumn(attrColumn);
	if (!added) {
		delete attrColumn;
		return true;
	}
	list->Update();
	InvalidateAll();
	return true;
}

int32
KOutlineEntryListView::CountPendingListings() const
{
	int32 count = 0;
	for (const auto& [id, listing] : fListings)
		count += listing.dropped ? 0 : 1;
	return count;
}
