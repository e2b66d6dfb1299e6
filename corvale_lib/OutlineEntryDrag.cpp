// KOutlineEntryListView's drag and drop: starting a drag of the selected rows, the drop target
// shown while entries are dragged over the list, and the drop.
//
// The rows of a drag are remembered by their entries (fDragRef, fDropRef): listing changes that
// arrive while the button is held shift the rows' indices, never the entries they show. The file
// work of a drop is done by a KEntryMover on the pool, off the window's thread.
#include "corvale_lib/OutlineEntryListView.h"

#include "column_list/Column.h"
#include "column_list/ColumnListItem.h"
#include "corvale_lib/EntryMover.h"
#include "corvale_lib/IconCache.h"
#include "corvale_lib/Pooler.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/Bitmap.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <storage/Entry.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The pause that tells a press on a row not yet selected from the start of a drag, the moves it
// tolerates, and how often a press on a selected row reads the pointer.
const bigtime_t kDragDelay = 300000;
const int32 kDragSlop = 2;
const bigtime_t kDragPoll = 150000;
// Within kDragDelay, how often the button is looked at.
const bigtime_t kReleasePoll = 10000;

bool
same_node(const node_ref& a, const node_ref& b)
{
	return a.device == b.device && a.node == b.node;
}

// Whether folder is the node or lies somewhere inside it.
bool
folder_within(const entry_ref& folder, const node_ref& node)
{
	BEntry entry(&folder, false);
	// Deep enough for any real path; a bound all the same.
	for (int32 depth = 0; depth < 4096 && entry.InitCheck() == B_OK; depth++) {
		node_ref here;
		if (entry.GetNodeRef(&here) != B_OK)
			return false;
		if (same_node(here, node))
			return true;
		BEntry parent;
		if (entry.GetParent(&parent) != B_OK)
			return false;
		node_ref up;
		if (parent.GetNodeRef(&up) != B_OK || same_node(up, here))
			return false;
		entry = parent;
	}
	return false;
}

} // namespace

bool
KOutlineEntryListView::WaitForDrag(BPoint where, bool wasSelected)
{
	BPoint now;
	uint32 buttons = 0;
	if (!wasSelected) {
		// A release during the pause is a click, wherever the pointer went meanwhile.
		bigtime_t end = system_time() + kDragDelay;
		while (true) {
			GetMouse(&now, &buttons, false);
			if (buttons == 0)
				return false;
			bigtime_t left = end - system_time();
			if (left <= 0)
				break;
			snooze(std::min(left, kReleasePoll));
		}
		int32 dx = int32(now.x - where.x);
		int32 dy = int32(now.y - where.y);
		return std::abs(dx) > kDragSlop || std::abs(dy) > kDragSlop;
	}
	while (true) {
		GetMouse(&now, &buttons, false);
		if (buttons == 0)
			return false;
		if (now != where)
			return true;
		snooze(kDragPoll);
	}
}

bool
KOutlineEntryListView::InitiateDrag(BPoint where, int32 index, bool wasSelected)
{
	auto* row = dynamic_cast<KDirectoryEntryItem*>(ItemAt(index));
	if (row == nullptr || !WaitForDrag(where, wasSelected))
		return false;
	if (!wasSelected)
		BListView::Select(index);
	fDropIndex = -1;
	fDropRef = entry_ref();
	fDragIndex = index;
	fDragRef = *row->Ref();
	DragRows(where);
	return true;
}

void
KOutlineEntryListView::DragRows(BPoint where)
{
	BMessage drag(B_SIMPLE_DATA);
	drag.AddInt32("be:actions", B_MOVE_TARGET);
	drag.AddInt32("be:actions", B_LINK_TARGET);
	drag.AddInt32("be:actions", B_TRASH_TARGET);
	drag.AddPointer("corvale:source", this);

	// Every selected row goes, except those shown under a folder that goes: the folder carries
	// them. The picture holds the dragged rows and the rows they carry.
	std::vector<int32> pictured;
	BRect region;
	int32 count = CountItems();
	for (int32 i = 0; i < count;) {
		BListItem* item = ItemAt(i);
		if (!item->IsSelected()) {
			i++;
			continue;
		}
		region = pictured.empty() ? ItemFrame(i) : region | ItemFrame(i);
		pictured.push_back(i);
		auto* row = dynamic_cast<KDirectoryEntryItem*>(item);
		if (row != nullptr) {
			drag.AddInt32("indexes", i);
			drag.AddRef("refs", row->Ref());
		}
		int32 next = i + 1;
		if (row != nullptr && row->HasContents()) {
			uint32 level = item->OutlineLevel();
			for (; next < count && ItemAt(next)->OutlineLevel() > level; next++) {
				region = region | ItemFrame(next);
				pictured.push_back(next);
			}
		}
		i = next;
	}
	if (pictured.empty())
		return;
	if (KColumn* name = ColumnAt(1))
		region.right = name->RightBorder();

	if (region.Height() >= 300) {
		DragMessage(&drag, region & Bounds());
		return;
	}
	BBitmap* bitmap = nullptr;
	BView* picture = make_offscreen_view(
	    BRect(0, 0, region.Width(), region.Height()), &bitmap, true, true);
	if (picture == nullptr) {
		delete bitmap;
		DragMessage(&drag, region & Bounds());
		return;
	}
	BFont font;
	GetFont(&font);
	picture->SetFont(&font);
	picture->SetHighColor(HighColor());
	picture->SetLowColor(LowColor());
	for (int32 index : pictured) {
		BListItem* item = ItemAt(index);
		// A change not drawn yet (a latch just opened) is taken up by the list itself first: the
		// picture's drawing must not be the one that sees it.
		if (auto* row = dynamic_cast<KColumnListItem*>(item))
			row->UpdateVisibleChange(this);
		BRect frame = ItemFrame(index);
		frame.OffsetBy(ItemOffset(item) - region.left, -region.top);
		KColumnList::DrawItem(picture, item, frame, false);
	}
	picture->Sync();
	bitmap->Unlock();
	DragMessage(&drag, bitmap, B_OP_ALPHA, where - region.LeftTop());
}

void
KOutlineEntryListView::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
	if (dragMessage == nullptr) {
		KOutlineColumnListView::MouseMoved(where, transit, dragMessage);
		return;
	}
	if (transit == B_ENTERED_VIEW) {
		fDropIndex = -1;
		fDropRef = entry_ref();
	}
	int32 index = IndexOf(where);
	auto* row = dynamic_cast<KDirectoryEntryItem*>(ItemAt(index));
	if (row == nullptr || (fDropIndex != -1 && *row->Ref() == fDropRef))
		return;
	if (!row->IsDirectory() && !(row->IsFile() && row->IsApplication()))
		return;
	fDropIndex = index;
	fDropRef = *row->Ref();
	DeselectAll();
	BListView::Select(index);
}

void
KOutlineEntryListView::HandleDrop(BMessage* message)
{
	entry_ref first;
	if (!message->WasDropped() || message->FindRef("refs", &first) != B_OK)
		return;
	BPoint where = ConvertFromScreen(message->DropPoint());
	auto* row = dynamic_cast<KDirectoryEntryItem*>(ItemAt(IndexOf(where)));
	entry_ref target;
	int32 action = kDropMove;
	if (row == nullptr) {
		target = fDirectory;
	} else if (row->IsDirectory()) {
		target = *row->Ref();
	} else if (row->IsFile() && row->IsApplication()) {
		target = *row->Ref();
		action = kDropLaunch;
	} else {
		BEntry parent;
		if (BEntry(row->Ref()).GetParent(&parent) != B_OK || parent.GetRef(&target) != B_OK)
			return;
	}
	BEntry targetEntry(&target);
	node_ref targetNode;
	if (targetEntry.InitCheck() != B_OK || !targetEntry.Exists()
	    || targetEntry.GetNodeRef(&targetNode) != B_OK)
		return;

	void* source = nullptr;
	if (message->FindPointer("corvale:source", &source) == B_OK && source == this
	    && fDragIndex != -1) {
		// Back onto the row it came from, or into the folder it is in already.
		if (row != nullptr && *row->Ref() == fDragRef)
			return;
		node_ref home;
		home.device = fDragRef.device;
		home.node = fDragRef.directory;
		if (action == kDropMove && same_node(targetNode, home))
			return;
	}
	if (action == kDropMove) {
		// A folder never goes into itself or into a folder inside it.
		entry_ref ref;
		for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++) {
			node_ref node;
			if (BEntry(&ref).GetNodeRef(&node) == B_OK && folder_within(target, node))
				return;
		}
	}
	auto* mover = new KEntryMover(action, target, *message, BMessenger(this));
	if (fPooler != nullptr) {
		fPooler->AddFeeder(mover);
	} else {
		mover->RunHere();
		delete mover;
	}
}
