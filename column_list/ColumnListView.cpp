#include "column_list/ColumnListView.h"

#include "column_list/Column.h"
#include "column_list/ColumnListItem.h"
#include "column_list/HeaderView.h"
#include "layout/Packer.h"

#include <app/Message.h>
#include <interface/Region.h>

#include <algorithm>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace {

// The rows' places before a reversal, for the comparison that turns them round (a stable sort
// with it keeps each row's sub-rows under it).
thread_local const std::unordered_map<const BListItem*, int32>* tReversal = nullptr;

int32
place_before_reversal(const BListItem* item)
{
	auto found = tReversal->find(item);
	return found == tReversal->end() ? 0 : found->second;
}

int
reversed_direct(const BListItem* a, const BListItem* b)
{
	int32 pa = place_before_reversal(a);
	int32 pb = place_before_reversal(b);
	return pa > pb ? -1 : (pa < pb ? 1 : 0);
}

int
reversed_indirect(const void* a, const void* b)
{
	return reversed_direct(*static_cast<BListItem* const*>(a), *static_cast<BListItem* const*>(b));
}

int
sort_indirect(const void* a, const void* b)
{
	return KColumnList::sort_items_func_indirect(
	    const_cast<BListItem**>(static_cast<BListItem* const*>(a)),
	    const_cast<BListItem**>(static_cast<BListItem* const*>(b)));
}

int
sort_direct(const BListItem* a, const BListItem* b)
{
	return KColumnList::sort_items_func_direct(
	    const_cast<BListItem*>(a), const_cast<BListItem*>(b));
}

// The order of sort_items_func_direct for column rows linked to one header, as one comparator
// object: the column and its direction are looked up once per sort, not per pair. Ties go by
// the rows' places before the sort, which makes the order total and the sort stable.
struct row_slot
{
	KColumnListItem* row;
	int32 place;
};

struct row_order
{
	KColumn* column;
	bool descending;

	bool operator()(const row_slot& a, const row_slot& b) const
	{
		int32 result = a.row->Compare(column, b.row);
		if (descending)
			result = result > 0 ? -1 : (result < 0 ? 1 : 0);
		return result < 0 || (result == 0 && a.place < b.place);
	}
};

// The same order for rows that give their sort keys: the keys side by side in one array, so a
// comparison touches neither the rows nor their classes.
struct key_slot
{
	int64 key;
	int32 place;
};

struct key_order
{
	bool descending;

	bool operator()(const key_slot& a, const key_slot& b) const
	{
		if (a.key != b.key)
			return descending ? a.key > b.key : a.key < b.key;
		return a.place < b.place;
	}
};

// The rows lie anywhere in memory: a pass over them fetches the next ones while it compares.
inline void
prefetch(const row_slot& slot)
{
	__builtin_prefetch(slot.row);
}

inline void
prefetch(const key_slot&)
{
}

// Sorts slots held in their places' order. A list sorted before and changed a little since (the
// usual case of a sort again) is taken in one pass: the rows in order are kept, the few out of
// it set aside, sorted and merged back, in about twice as many comparisons as rows. A list far
// from sorted gives up the pass early and is sorted whole.
const size_t kBacktrack = 8;

template <typename Slot, typename Less>
void
sort_slots(std::vector<Slot>& slots, const Less& less, std::vector<Slot>& aside)
{
	size_t count = slots.size();
	size_t limit = count / 8 + 8;
	// The kept rows gather at the front of slots (never ahead of the row looked at).
	size_t kept = 0;
	aside.clear();
	for (size_t i = 0; i < count; i++) {
		if (i + 8 < count)
			prefetch(slots[i + 8]);
		Slot slot = slots[i];
		if (kept == 0 || !less(slot, slots[kept - 1])) {
			slots[kept++] = slot;
			continue;
		}
		// Out of order: either this row is a stray, or the last few kept rows are (a row moved
		// back from further on). Those are set aside when this row then fits after them.
		size_t fits = kept - 1;
		while (fits > 0 && kept - fits < kBacktrack && less(slot, slots[fits - 1]))
			fits--;
		if (fits == 0 || !less(slot, slots[fits - 1])) {
			aside.insert(aside.end(), slots.begin() + long(fits), slots.begin() + long(kept));
			kept = fits;
			slots[kept++] = slot;
		} else {
			aside.push_back(slot);
		}
		if (aside.size() > limit) {
			// Every row is still in slots or aside: the kept, those set aside, those not seen.
			std::copy(aside.begin(), aside.end(), slots.begin() + long(kept));
			std::sort(slots.begin(), slots.end(), less);
			return;
		}
	}
	std::sort(aside.begin(), aside.end(), less);
	// The few set aside find their places among the many kept by halving, not by a merge that
	// compares every kept row again; filled from the back, the kept rows move once.
	size_t end = kept;
	size_t out = count;
	for (size_t j = aside.size(); j-- > 0;) {
		size_t at =
		    size_t(std::lower_bound(slots.begin(), slots.begin() + long(end), aside[j], less) -
		           slots.begin());
		std::move_backward(
		    slots.begin() + long(at), slots.begin() + long(end), slots.begin() + long(out));
		out -= end - at;
		slots[--out] = aside[j];
		end = at;
	}
}

// For the list's own sort once its array already holds the new order: refreshes what the list
// keeps about its rows' places and keeps the order.
int
keep_order(const void*, const void*)
{
	return 0;
}

void
attach_colours(BView* view)
{
	if (view->Parent() == nullptr)
		return;
	rgb_color colour = tint_color(view->Parent()->ViewColor(), B_LIGHTEN_1_TINT);
	view->SetViewColor(colour);
	view->SetLowColor(colour);
}

void
preferred_size(BListView* view, KHeader* header, float* width, float* height)
{
	float w = 0;
	if (KColumn* last = header->ColumnAt(header->CountColumns() - 1))
		w = last->RightBorder();
	float h = 0;
	BFont font;
	view->GetFont(&font);
	for (int32 i = 0; i < view->CountItems(); i++) {
		BListItem* item = view->ItemAt(i);
		item->Update(view, &font);
		h += item->Height() + 1;
		if (item->Width() > w)
			w = item->Width();
	}
	if (width != nullptr)
		*width = w;
	if (height != nullptr)
		*height = h;
}

} // namespace

// KColumnList

KColumnList::~KColumnList()
{
	if (fHeaderView != nullptr)
		fHeaderView->ListGone();
}

void
KColumnList::ScrollHeader(BPoint where)
{
	if (fHeaderView != nullptr)
		fHeaderView->ScrollTo(BPoint(where.x, 0));
}

void
KColumnList::DrawItem(BView* owner, BListItem* item, BRect frame, bool complete)
{
	if (item == nullptr)
		return;
	auto* row = dynamic_cast<KColumnListItem*>(item);
	if (row == nullptr) {
		item->DrawItem(owner, frame, complete);
		return;
	}
	row->UpdateVisibleChange(owner);
	float x = frame.left;
	uint32 position = 0;
	bool first = true;
	for (int32 i = 0; i < CountColumns(); i++) {
		KColumn* column = ColumnAt(i);
		if (!column->IsVisible())
			continue;
		if (first && frame.left > column->MinWidth())
			column->SetMinWidth(frame.left + 20);
		first = false;
		float right;
		if (column->IsExtend())
			right = frame.right;
		else if (column->IsRelative())
			right = x + column->Width();
		else
			right = column->RightBorder();
		BRect cell(x, frame.top, right, frame.bottom);
		// A cell pushed out of its column by the indentation has no room: it draws nothing.
		if (cell.IsValid()) {
			BRegion clip(cell);
			owner->ConstrainClippingRegion(&clip);
			DrawCell(row, position, column, owner, cell, complete);
		}
		position++;
		x = right + 1;
	}
	owner->ConstrainClippingRegion(nullptr);
	row->CommitVisibleChange();
}

void
KColumnList::DrawCell(
    KColumnListItem* item, uint32 index, KColumn* column, BView* owner, BRect frame, bool complete)
{
	item->DrawCell(index, column, owner, frame, complete);
}

void
KColumnList::ColumnSelected(KColumn* previous)
{
	KColumn* current = CurrentColumn();
	if (current == nullptr || !current->SortOnSelect())
		return;
	if (previous == current) {
		current->ReverseSortOrder();
		ReverseList();
	} else {
		SortColumn(current);
	}
}

bool
KColumnList::set_header(KColumnListItem* item, KHeader* header)
{
	item->SetHeader(header);
	return false;
}

int
KColumnList::sort_items_func_direct(BListItem* a, BListItem* b)
{
	auto* row = dynamic_cast<KColumnListItem*>(a);
	if (row == nullptr || dynamic_cast<KColumnListItem*>(b) == nullptr)
		return 0;
	KColumn* column = row->Header() != nullptr ? row->Header()->CurrentColumn() : nullptr;
	int32 result = row->Compare(column, b);
	if (column != nullptr && column->SortOrder() == SORT_DESCENDING)
		return result > 0 ? -1 : (result < 0 ? 1 : 0);
	return result;
}

int
KColumnList::sort_items_func_indirect(BListItem** a, BListItem** b)
{
	return sort_items_func_direct(*a, *b);
}

// KColumnListView

// The arrays of the last sort, kept for the next: a fresh array of a big list costs more in new
// pages than sorting keys that are nearly in order. Given back when the list has shrunk a lot.
struct KColumnListView::SortScratch
{
	std::vector<BListItem*> before;
	std::vector<key_slot> keys;
	std::vector<key_slot> keysAside;
	std::vector<row_slot> rows;
	std::vector<row_slot> rowsAside;

	void Prepare(size_t count)
	{
		if (before.capacity() > 4 * count + 1024)
			*this = SortScratch();
		keys.resize(count);
	}
};

KColumnListView::KColumnListView(
    BRect frame, const char* name, list_view_type type, uint32 resizingMode, uint32 flags) :
    BListView(frame, name, type, resizingMode, flags),
    KColumnList(20)
{
}

KColumnListView::~KColumnListView() = default;

void
KColumnListView::AttachedToWindow()
{
	attach_colours(this);
	BListView::AttachedToWindow();
}

void
KColumnListView::ScrollTo(BPoint where)
{
	ScrollHeader(where);
	BListView::ScrollTo(where);
}

void
KColumnListView::GetPreferredSize(float* width, float* height)
{
	preferred_size(this, this, width, height);
}

void
KColumnListView::DrawItem(BListItem* item, BRect frame, bool complete)
{
	KColumnList::DrawItem(this, item, frame, complete);
}

void
KColumnListView::SelectionChanged()
{
}

void
KColumnListView::SortColumn(KColumn*)
{
	int32 count = CountItems();
	BListItem** items = const_cast<BListItem**>(Items());
	KColumn* column = CurrentColumn();
	bool descending = column != nullptr && column->SortOrder() == SORT_DESCENDING;
	if (fSortScratch == nullptr)
		fSortScratch = std::make_unique<SortScratch>();
	SortScratch& scratch = *fSortScratch;
	scratch.Prepare(size_t(count));
	scratch.before.assign(items, items + count);
	// Whether every row so far gave its key.
	bool keyed = count >= 2;
	// Rows of one class follow each other: the class is checked once per run of them.
	const std::type_info* known = nullptr;
	bool allColumnRows = true;
	for (int32 i = 0; i < count; i++) {
		// The rows lie anywhere in memory: the next ones are fetched while this one is read.
		if (i + 16 < count) {
			__builtin_prefetch(items[i + 16]);
			__builtin_prefetch(reinterpret_cast<char*>(items[i + 16]) + 64);
		}
		BListItem* item = items[i];
		KColumnListItem* row;
		if (known != nullptr && typeid(*item) == *known) {
			row = static_cast<KColumnListItem*>(item);
		} else {
			row = dynamic_cast<KColumnListItem*>(item);
			known = row != nullptr ? &typeid(*item) : nullptr;
		}
		if (row == nullptr) {
			allColumnRows = false;
			keyed = false;
			continue;
		}
		if (row->Header() != this)
			KColumnList::set_header(row, this);
		if (keyed) {
			int64 key = 0;
			keyed = row->SortKey(column, &key);
			scratch.keys[size_t(i)] = key_slot{key, i};
		}
	}
	if (!allColumnRows) {
		SortItems(sort_indirect);
		return;
	}
	if (count < 2)
		return;
	if (keyed) {
		sort_slots(scratch.keys, key_order{descending}, scratch.keysAside);
		for (int32 i = 0; i < count; i++)
			items[i] = scratch.before[size_t(scratch.keys[size_t(i)].place)];
	} else {
		std::vector<row_slot>& slots = scratch.rows;
		slots.resize(size_t(count));
		for (int32 i = 0; i < count; i++)
			slots[size_t(i)] = row_slot{static_cast<KColumnListItem*>(scratch.before[size_t(i)]), i};
		sort_slots(slots, row_order{column, descending}, scratch.rowsAside);
		for (int32 i = 0; i < count; i++)
			items[i] = slots[size_t(i)].row;
	}
	SortItems(keep_order);
}

void
KColumnListView::ReverseList()
{
	int32 count = CountItems();
	if (count < 2)
		return;
	std::unordered_map<const BListItem*, int32> places(count);
	for (int32 i = 0; i < count; i++)
		places[ItemAt(i)] = i;
	tReversal = &places;
	SortItems(reversed_indirect);
	tReversal = nullptr;
}

// KOutlineColumnListView

KOutlineColumnListView::KOutlineColumnListView(
    BRect frame, const char* name, list_view_type type, uint32 resizingMode, uint32 flags) :
    BOutlineListView(frame, name, type, resizingMode, flags),
    KColumnList(20)
{
}

status_t
KOutlineColumnListView::Archive(BMessage* into, bool deep) const
{
	status_t status = BOutlineListView::Archive(into, true);
	if (status != B_OK)
		return status;
	return KHeader::Archive(into, deep);
}

void
KOutlineColumnListView::AttachedToWindow()
{
	attach_colours(this);
	BOutlineListView::AttachedToWindow();
}

void
KOutlineColumnListView::ScrollTo(BPoint where)
{
	ScrollHeader(where);
	BOutlineListView::ScrollTo(where);
}

void
KOutlineColumnListView::GetPreferredSize(float* width, float* height)
{
	preferred_size(this, this, width, height);
}

void
KOutlineColumnListView::SortColumn(KColumn*)
{
	// Every level, so that rows merged in later and reversals meet sorted sub-rows.
	SortItemsUnder(nullptr, false, sort_direct);
}

void
KOutlineColumnListView::ReverseList()
{
	ReverseListUnder(nullptr, false);
	Invalidate();
}

void
KOutlineColumnListView::ReverseListUnder(BListItem* under, bool one_level)
{
	int32 count = FullListCountItems();
	if (count < 2)
		return;
	std::unordered_map<const BListItem*, int32> places(count);
	for (int32 i = 0; i < count; i++)
		places[FullListItemAt(i)] = i;
	tReversal = &places;
	SortItemsUnder(under, one_level, reversed_direct);
	tReversal = nullptr;
}

float
KOutlineColumnListView::ItemOffset(BListItem* item)
{
	return item->OutlineLevel() * 10 + 16;
}

BRect
KOutlineColumnListView::LatchRect(BRect frame, int32) const
{
	return BRect(frame.left + 3, frame.top + 3, frame.left + 13, frame.top + 13);
}

void
KOutlineColumnListView::DrawLatch(BRect frame, int32, bool collapsed, bool, bool misTracked)
{
	if (misTracked)
		return;
	float l = frame.left + 3;
	float t = frame.top + 3;
	rgb_color low = LowColor();
	if (!collapsed) {
		StrokeLine(BPoint(l, t + 3), BPoint(l + 8, t + 3));
		StrokeLine(BPoint(l + 4, t + 7));
		StrokeLine(BPoint(l, t + 3));
		SetLowColor(170, 170, 220);
		FillTriangle(BPoint(l + 2, t + 4), BPoint(l + 4, t + 6), BPoint(l + 6, t + 4),
		    BRect(l + 2, t + 4, l + 6, t + 6), B_SOLID_LOW);
	} else {
		StrokeLine(BPoint(l + 3, t), BPoint(l + 7, t + 4));
		StrokeLine(BPoint(l + 3, t + 8));
		StrokeLine(BPoint(l + 3, t));
		SetLowColor(170, 170, 220);
		FillTriangle(BPoint(l + 4, t + 2), BPoint(l + 6, t + 4), BPoint(l + 4, t + 6),
		    BRect(l + 4, t + 2, l + 6, t + 6), B_SOLID_LOW);
	}
	SetLowColor(low);
}

void
KOutlineColumnListView::DrawItem(BListItem* item, BRect frame, bool complete)
{
	if (item == nullptr)
		return;
	if (item->HasSubitems())
		DrawLatch(frame, item->OutlineLevel(), !item->IsExpanded(), false, false);
	frame.left += ItemOffset(item);
	KColumnList::DrawItem(this, item, frame, complete);
}

// Packing.

wSimplePacker*
pack_column_list(BRect frame, const char* name, KColumnList* list, bool horizontal, bool vertical,
    border_style border)
{
	auto* packer = new wSimplePacker(frame, name, false, B_FOLLOW_ALL, 0, B_NO_BORDER);
	auto* header = new KHeaderView(BRect(0, 0, 100, 40), "header", list, B_FOLLOW_LEFT_RIGHT, 0);
	// The packer measures a child before attaching it: give the header now the height its
	// attachment would (the same font, the same height).
	header->ResizeTo(header->Bounds().Width(), header->HeightForFont());
	packer->PackChild(header, PACK_TOP, PACK_LEFT, PACK_FILL_H, false, BPoint(0, 0));
	if (auto* view = dynamic_cast<BView*>(list)) {
		XScrollView* scroll = add_scrollview(view, horizontal, vertical, border);
		packer->PackChild(
		    scroll, PACK_TOP, PACK_LEFT, PACK_FILL_H | PACK_FILL_V, true, BPoint(0, 0));
	}
	return packer;
}
