/*
 * Shows a tree as a flat list. The full list holds the rows in tree order, and a row's sub-rows
 * are the run of deeper rows right after it, so levels alone give the structure. The base class
 * holds just the shown rows, in the same order. Methods that add, remove, expand or sort rows
 * change the full list or the rows' visibility and pass the matching change on to the base's shown
 * rows. Full-list indices and the base's shown indices differ as soon as a row above is hidden.
 */
#include <interface/OutlineListView.h>

#include <app/Message.h>
#include <interface/InterfaceDefs.h>
#include <interface/Window.h>
#include <support/List.h>

#include <algorithm>
#include <cmath>

namespace {

const float kIndent = 16;

} // namespace

BOutlineListView::BOutlineListView(
    BRect frame, const char* name, list_view_type type, uint32 resizingMode, uint32 flags)
    : BListView(frame, name, type, resizingMode, flags)
{
}

BOutlineListView::BOutlineListView(BMessage* archive) : BListView(archive)
{
	if (archive == nullptr)
		return;
	BMessage child;
	// Rows come back in full-list order, so a superitem is in place before its sub-rows and
	// decides whether they show. An entry that can't be instantiated is skipped.
	for (int32 i = 0; archive->FindMessage("_l_full_items", i, &child) == B_OK; i++) {
		BListItem* item = dynamic_cast<BListItem*>(instantiate_object(&child));
		if (item != nullptr)
			AddItem(item);
	}
}

BOutlineListView::~BOutlineListView()
{
	// Rows are not deleted here. Hidden ones are not in the base's list, so their back pointers
	// have to be cleared from this one.
	for (BListItem* item : fFullList)
		item->fList = nullptr;
}

BArchivable*
BOutlineListView::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BOutlineListView"))
		return nullptr;
	return new BOutlineListView(archive);
}

B_REGISTER_ARCHIVABLE(BOutlineListView);

status_t
BOutlineListView::Archive(BMessage* into, bool deep) const
{
	// The shown rows are not archived by the base: the full list is, with levels and expansion.
	status_t status = BListView::Archive(into, false);
	if (status == B_OK && deep) {
		for (BListItem* item : fFullList) {
			BMessage child;
			if (item->Archive(&child, true) == B_OK && child.HasString("class"))
				status = into->AddMessage("_l_full_items", &child);
			if (status != B_OK)
				break;
		}
	}
	return status;
}

// #pragma mark - tree walking

int32
BOutlineListView::_SubtreeEnd(int32 fullIndex) const
{
	int32 count = FullListCountItems();
	uint32 level = fFullList[fullIndex]->OutlineLevel();
	// With levels 0, 1, 2, 1, 0 the end for row 0 is 4 and for row 1 is 3. The row itself is
	// counted, so the end is at least fullIndex + 1.
	int32 end = fullIndex + 1;
	while (end < count && fFullList[end]->OutlineLevel() > level)
		end++;
	return end;
}

BListItem*
BOutlineListView::Superitem(const BListItem* item)
{
	int32 index = FullListIndexOf(const_cast<BListItem*>(item));
	if (index < 0)
		return nullptr;
	uint32 level = item->OutlineLevel();
	// The nearest row above with a lower level is the superitem, even if it is more than one level
	// up. A row at level 0 skips the loop.
	for (int32 i = index - 1; i >= 0 && level > 0; i--) {
		if (fFullList[i]->OutlineLevel() < level)
			return fFullList[i];
	}
	return nullptr;
}

bool
BOutlineListView::_ShownAt(int32 fullIndex) const
{
	uint32 level = fFullList[fullIndex]->OutlineLevel();
	// Looking at the superitem alone is enough, because its own flag already covers the rows above
	// it. The flags of earlier rows must therefore be right before this is called.
	for (int32 i = fullIndex - 1; i >= 0 && level > 0; i--) {
		BListItem* row = fFullList[i];
		if (row->OutlineLevel() < level)
			return row->IsItemVisible() && row->IsExpanded();
	}
	return true;
}

int32
BOutlineListView::_ShownIndexFor(int32 fullIndex) const
{
	for (int32 i = fullIndex - 1; i >= 0; i--) {
		if (fFullList[i]->IsItemVisible())
			return IndexOf(fFullList[i]) + 1;
	}
	return 0;
}

int32
BOutlineListView::FullListIndexOf(BListItem* item) const
{
	if (item == nullptr)
		return -1;
	// Shown rows give a good starting point: the full index is at least the shown one.
	int32 shown = item->IsItemVisible() ? IndexOf(item) : -1;
	int32 count = FullListCountItems();
	// Hidden rows only push the full index up: shown row 3 with five hidden rows above is full row
	// 8. The second loop covers the rows before the starting point.
	for (int32 i = std::max(shown, int32(0)); i < count; i++) {
		if (fFullList[i] == item)
			return i;
	}
	for (int32 i = 0; i < std::min(shown, count); i++) {
		if (fFullList[i] == item)
			return i;
	}
	return -1;
}

int32
BOutlineListView::FullListIndexOf(BPoint point) const
{
	return FullListIndexOf(ItemAt(IndexOf(point)));
}

BListItem*
BOutlineListView::FullListItemAt(int32 fullListIndex) const
{
	if (fullListIndex < 0 || fullListIndex >= FullListCountItems())
		return nullptr;
	return fFullList[fullListIndex];
}

int32
BOutlineListView::FullListCurrentSelection(int32 index) const
{
	return FullListIndexOf(ItemAt(CurrentSelection(index)));
}

bool
BOutlineListView::IsExpanded(int32 fullListIndex) const
{
	BListItem* item = FullListItemAt(fullListIndex);
	return item != nullptr && item->IsExpanded();
}

void
BOutlineListView::FullListDoForEach(bool (*func)(BListItem* item))
{
	for (int32 i = 0; func != nullptr && i < FullListCountItems(); i++) {
		if (func(fFullList[i]))
			break;
	}
}

void
BOutlineListView::FullListDoForEach(bool (*func)(BListItem* item, void* arg), void* arg)
{
	for (int32 i = 0; func != nullptr && i < FullListCountItems(); i++) {
		if (func(fFullList[i], arg))
			break;
	}
}

// #pragma mark - adding and removing

void
BOutlineListView::_Insert(int32 fullIndex, BListItem* const* items, int32 count)
{
	if (count <= 0)
		return;
	// The rows go in first, since _ShownAt() and Superitem() look at positions in the full list.
	// Working downwards then lets a new sub-row find the flag of a superitem from the same call.
	fFullList.insert(fFullList.begin() + fullIndex, items, items + count);
	std::vector<BListItem*> shown;
	for (int32 i = fullIndex; i < fullIndex + count; i++) {
		BListItem* item = fFullList[i];
		item->fList = this;
		bool visible = _ShownAt(i);
		item->SetItemVisible(visible);
		if (visible)
			shown.push_back(item);
		else
			item->Deselect();
	}
	// The superitem of the first row now has sub-rows (and a latch).
	BListItem* super = Superitem(items[0]);
	if (super != nullptr && !super->HasSubitems()) {
		super->SetHasSubitems(true);
		if (super->IsItemVisible())
			InvalidateItem(IndexOf(super));
	}
	if (!shown.empty())
		InsertRows(_ShownIndexFor(fullIndex), shown.data(), int32(shown.size()));
}

void
BOutlineListView::_InsertAt(const int32* at, BListItem* const* items, int32 count)
{
	if (count <= 0)
		return;
	int32 oldCount = FullListCountItems();
	// Nothing hidden: shown indices are full-list indices.
	bool allShown = CountItems() == oldCount;
	fFullList.resize(size_t(oldCount + count));
	int32 source = oldCount;
	// Merges from the back, so that an old row moves at most once. Rows A B C with X at 1 and Y at
	// 3: Y goes to 4, B and C move to 2 and 3, X goes to 1, giving A X B C Y. The places must
	// ascend and refer to the list before the call.
	for (int32 i = count - 1; i >= 0; i--) {
		int32 place = at[i];
		if (source > place) {
			std::move_backward(fFullList.begin() + place, fFullList.begin() + source,
			    fFullList.begin() + source + i + 1);
			source = place;
		}
		fFullList[size_t(place + i)] = items[i];
	}
	// Rows in full-list order: each row's place among the shown rows comes from the nearest
	// shown row above it, found at or after the previous one (the shown rows are in the same
	// order), so the shown list is searched once per call.
	std::vector<BListItem*> shown;
	std::vector<int32> shownAt;
	std::vector<int32> shownAtOfNew(size_t(count), -1);
	int32 scan = 0;
	for (int32 i = 0; i < count; i++) {
		BListItem* item = items[i];
		// Where the row stands now: its old place plus the i new rows before it.
		int32 position = at[i] + i;
		uint32 level = item->OutlineLevel();
		item->fList = this;
		// The row above at its level or higher: a sibling shares its visibility, the
		// superitem gives it.
		bool visible = true;
		for (int32 j = position - 1; j >= 0 && level > 0; j--) {
			BListItem* row = fFullList[size_t(j)];
			if (row->OutlineLevel() == level) {
				visible = row->IsItemVisible();
				break;
			}
			if (row->OutlineLevel() < level) {
				visible = row->IsItemVisible() && row->IsExpanded();
				if (!row->HasSubitems()) {
					row->SetHasSubitems(true);
					if (row->IsItemVisible())
						InvalidateItem(IndexOf(row));
				}
				break;
			}
		}
		item->SetItemVisible(visible);
		if (!visible) {
			item->Deselect();
			continue;
		}
		int32 shownIndex = 0;
		if (allShown) {
			// Shown places, like those in at[], refer to the list before the insertion.
			shownIndex = at[i];
		} else {
			int32 m = i - 1;
			for (int32 j = position - 1; j >= 0; j--) {
				// m follows j upwards through the new rows, which tells whether row j is new
				// without a search.
				while (m >= 0 && at[m] + m > j)
					m--;
				bool isNew = m >= 0 && at[m] + m == j;
				if (!fFullList[size_t(j)]->IsItemVisible())
					continue;
				if (isNew) {
					// Two new rows with no old shown row between them go in at the same place.
					shownIndex = shownAtOfNew[size_t(m)];
				} else {
					BListItem* row = fFullList[size_t(j)];
					int32 hint = row->fIndexHint;
					// The hint counts only if it isn't before scan and the row really stands
					// there; otherwise the rows from scan on are searched.
					int32 found = hint >= scan && hint < CountItems() && fItems[size_t(hint)] == row
					    ? hint
					    : -1;
					for (int32 k = scan; found < 0 && k < CountItems(); k++) {
						if (fItems[size_t(k)] == row)
							found = k;
					}
					scan = std::max(scan, found);
					shownIndex = found + 1;
				}
				break;
			}
		}
		shownAtOfNew[size_t(i)] = shownIndex;
		shown.push_back(item);
		shownAt.push_back(shownIndex);
	}
	if (!shown.empty())
		InsertRowsAt(shownAt.data(), shown.data(), int32(shown.size()));
}

void
BOutlineListView::_RemoveRange(int32 fullIndex, int32 end)
{
	int32 first = -1, shownCount = 0;
	for (int32 i = fullIndex; i < end; i++) {
		if (fFullList[i]->IsItemVisible()) {
			if (first < 0)
				first = IndexOf(fFullList[i]);
			shownCount++;
		}
	}
	// The shown rows of the range are neighbours in the base's list too, as both have the same
	// order, so one call takes them out. It has to come before the flags are reset and the rows
	// erased.
	if (first >= 0)
		RemoveRows(first, shownCount);
	for (int32 i = fullIndex; i < end; i++) {
		fFullList[i]->fList = nullptr;
		// Rows leave with no list and visible, whatever they were, and can be added again.
		fFullList[i]->SetItemVisible(true);
	}
	fFullList.erase(fFullList.begin() + fullIndex, fFullList.begin() + end);
}

bool
BOutlineListView::AddUnder(BListItem* item, BListItem* superItem)
{
	if (superItem == nullptr)
		return AddItem(item);
	int32 superIndex = FullListIndexOf(superItem);
	if (item == nullptr || item->fList != nullptr || superIndex < 0)
		return false;
	item->SetOutlineLevel(superItem->OutlineLevel() + 1);
	// Rows under a row go right below it, before its older sub-rows.
	_Insert(superIndex + 1, &item, 1);
	return true;
}

bool
BOutlineListView::AddItem(BListItem* item)
{
	return AddItem(item, FullListCountItems());
}

bool
BOutlineListView::AddItem(BListItem* item, int32 fullListIndex)
{
	if (item == nullptr || item->fList != nullptr || fullListIndex < 0
	    || fullListIndex > FullListCountItems())
		return false;
	_Insert(fullListIndex, &item, 1);
	return true;
}

bool
BOutlineListView::AddList(BList* newItems)
{
	return AddList(newItems, FullListCountItems());
}

bool
BOutlineListView::AddList(BList* newItems, int32 fullListIndex)
{
	if (newItems == nullptr || fullListIndex < 0 || fullListIndex > FullListCountItems())
		return false;
	BListItem** items = static_cast<BListItem**>(newItems->Items());
	// Checked in full before anything is inserted, so a refused call leaves the list as it was.
	for (int32 i = 0; i < newItems->CountItems(); i++) {
		if (items[i] == nullptr || items[i]->fList != nullptr)
			return false;
	}
	_Insert(fullListIndex, items, newItems->CountItems());
	return true;
}

bool
BOutlineListView::AddItems(BListItem* const* items, const int32* fullListIndices, int32 count)
{
	if (count < 0 || (count > 0 && (items == nullptr || fullListIndices == nullptr)))
		return false;
	for (int32 i = 0; i < count; i++) {
		if (items[i] == nullptr || items[i]->fList != nullptr || fullListIndices[i] < 0
		    || fullListIndices[i] > FullListCountItems()
		    || (i > 0 && fullListIndices[i] < fullListIndices[i - 1]))
			return false;
	}
	// A row given twice would pass the fList test, which sees the state before insertion; sorting
	// a copy of the pointers brings equal ones together.
	std::vector<BListItem*> distinct(items, items + count);
	std::sort(distinct.begin(), distinct.end());
	if (std::adjacent_find(distinct.begin(), distinct.end()) != distinct.end())
		return false;
	_InsertAt(fullListIndices, items, count);
	return true;
}

bool
BOutlineListView::RemoveItem(BListItem* item)
{
	int32 index = FullListIndexOf(item);
	if (index < 0)
		return false;
	// Sub-rows leave with their superitem. Nothing is deleted, so the caller has to keep hold of
	// them as well.
	_RemoveRange(index, _SubtreeEnd(index));
	return true;
}

BListItem*
BOutlineListView::RemoveItem(int32 fullListIndex)
{
	BListItem* item = FullListItemAt(fullListIndex);
	if (item == nullptr)
		return nullptr;
	_RemoveRange(fullListIndex, _SubtreeEnd(fullListIndex));
	return item;
}

bool
BOutlineListView::RemoveItems(int32 fullListIndex, int32 count)
{
	if (fullListIndex < 0 || count < 0 || fullListIndex > FullListCountItems())
		return false;
	int32 end = std::min(FullListCountItems(), fullListIndex + count);
	// Widened so that sub-rows of the last row don't stay behind: with levels 0, 1, 0, 1, 1
	// removing three rows from 0 takes all five.
	if (end > fullListIndex)
		end = std::max(end, _SubtreeEnd(end - 1));
	_RemoveRange(fullListIndex, end);
	return true;
}

void
BOutlineListView::MakeEmpty()
{
	_RemoveRange(0, FullListCountItems());
}

void
BOutlineListView::ItemDeleted(BListItem* item)
{
	int32 index = FullListIndexOf(item);
	if (index < 0)
		return;
	fFullList.erase(fFullList.begin() + index);
	if (item->fVisible)
		BListView::ItemDeleted(item);
}

// #pragma mark - expansion

void
BOutlineListView::Expand(BListItem* item)
{
	ExpandOrCollapse(item, true);
}

void
BOutlineListView::Collapse(BListItem* item)
{
	ExpandOrCollapse(item, false);
}

void
BOutlineListView::ExpandOrCollapse(BListItem* item, bool expand)
{
	int32 fullIndex = FullListIndexOf(item);
	if (fullIndex < 0 || item->IsExpanded() == expand)
		return;
	// Recorded even for a hidden row; it takes effect when the rows above it are expanded.
	item->SetExpanded(expand);
	if (!item->IsItemVisible())
		return;
	int32 shownIndex = IndexOf(item);
	uint32 level = item->OutlineLevel();
	if (expand) {
		std::vector<BListItem*> shown;
		int32 end = _SubtreeEnd(fullIndex);
		bool skipping = false;
		uint32 skipLevel = 0;
		// A collapsed row is shown but the deeper rows after it are passed over. Below a row at
		// level 0, levels 1 (collapsed), 2, 1 show the first and third.
		for (int32 i = fullIndex + 1; i < end; i++) {
			BListItem* row = fFullList[i];
			if (skipping && row->OutlineLevel() > skipLevel)
				continue;
			skipping = !row->IsExpanded();
			skipLevel = row->OutlineLevel();
			row->SetItemVisible(true);
			shown.push_back(row);
		}
		InsertRows(shownIndex + 1, shown.data(), int32(shown.size()));
	} else {
		int32 end = shownIndex + 1;
		bool selected = false;
		while (end < CountItems() && ItemAt(end)->OutlineLevel() > level) {
			BListItem* row = ItemAt(end);
			// Hidden rows leave the selection.
			if (row->IsSelected()) {
				selected = true;
				row->Deselect();
				fSelectedCount--;
			}
			end++;
		}
		RemoveRows(shownIndex + 1, end - shownIndex - 1);
		for (int32 i = fullIndex + 1, e = _SubtreeEnd(fullIndex); i < e; i++) {
			// The rows left the shown list but still belong to this view, so fList is set again
			// after RemoveRows().
			fFullList[i]->fList = this;
			fFullList[i]->SetItemVisible(false);
		}
		if (selected)
			NotifySelectionChanged();
	}
	InvalidateItem(shownIndex);
}

// #pragma mark - counting and sorting under a row

namespace {

// A half-open range of full-list rows and the level of the direct sub-rows in it.
struct UnderRange
{
	int32 begin;
	int32 end;
	uint32 level;
};

} // namespace

// Declares range in the calling method and makes that method return fail if the row isn't in the
// list. A null row stands for the whole list, whose direct rows are at level 0. A void method
// passes fail empty.
#define UNDER_RANGE(under, fail)                                                              \
	UnderRange range{0, FullListCountItems(), 0};                                             \
	if (under != nullptr) {                                                                   \
		int32 index = FullListIndexOf(under);                                                 \
		if (index < 0)                                                                        \
			return fail;                                                                      \
		range = UnderRange{index + 1, _SubtreeEnd(index), under->OutlineLevel() + 1};         \
	}

int32
BOutlineListView::CountItemsUnder(BListItem* underItem, bool oneLevel) const
{
	UNDER_RANGE(underItem, 0)
	if (!oneLevel)
		return range.end - range.begin;
	int32 count = 0;
	for (int32 i = range.begin; i < range.end; i++)
		count += fFullList[i]->OutlineLevel() == range.level;
	return count;
}

BListItem*
BOutlineListView::ItemUnderAt(BListItem* underItem, bool oneLevel, int32 index) const
{
	UNDER_RANGE(underItem, nullptr)
	for (int32 i = range.begin; i < range.end && index >= 0; i++) {
		if (oneLevel && fFullList[i]->OutlineLevel() != range.level)
			continue;
		// index counts down over the rows that match, so 0 means the next match; a negative one
		// ends the loop at once.
		if (index-- == 0)
			return fFullList[i];
	}
	return nullptr;
}

BListItem*
BOutlineListView::EachItemUnder(BListItem* underItem, bool oneLevel,
    BListItem* (*func)(BListItem* item, void* arg), void* arg)
{
	if (func == nullptr)
		return nullptr;
	UNDER_RANGE(underItem, nullptr)
	for (int32 i = range.begin; i < range.end; i++) {
		if (oneLevel && fFullList[i]->OutlineLevel() != range.level)
			continue;
		if (BListItem* found = func(fFullList[i], arg))
			return found;
	}
	return nullptr;
}

void
BOutlineListView::_SortRange(int32 begin, int32 end, uint32 level, bool oneLevel,
    int (*compare)(const BListItem*, const BListItem*))
{
	// Blocks: a row at the level with the rows under it.
	std::vector<std::pair<int32, int32>> blocks;
	for (int32 i = begin; i < end;) {
		int32 blockEnd = _SubtreeEnd(i);
		if (blockEnd > end)
			blockEnd = end;
		blocks.emplace_back(i, blockEnd);
		i = blockEnd;
	}
	if (blocks.size() > 1) {
		// Only pairs of indices are sorted, so fFullList stays put while compare reads it. Rows
		// that compare equal keep their order. With B, its sub-row b, and A, the blocks (0, 2) and
		// (2, 3) give A, B, b.
		std::stable_sort(blocks.begin(), blocks.end(), [&](const auto& a, const auto& b) {
			return compare(fFullList[a.first], fFullList[b.first]) < 0;
		});
		std::vector<BListItem*> sorted;
		sorted.reserve(end - begin);
		for (const auto& block : blocks)
			sorted.insert(sorted.end(), fFullList.begin() + block.first,
			    fFullList.begin() + block.second);
		std::copy(sorted.begin(), sorted.end(), fFullList.begin() + begin);
	}
	if (oneLevel)
		return;
	// The ends are worked out anew, as the blocks have moved. A block of two rows has a single
	// sub-row and needs no sorting.
	for (int32 i = begin; i < end;) {
		int32 blockEnd = std::min(_SubtreeEnd(i), end);
		if (blockEnd - i > 2)
			_SortRange(i + 1, blockEnd, level + 1, false, compare);
		i = blockEnd;
	}
}

void
BOutlineListView::_RebuildShown()
{
	std::vector<BListItem*> shown;
	shown.reserve(fFullList.size());
	bool skipping = false;
	uint32 skipLevel = 0;
	for (BListItem* row : fFullList) {
		if (skipping && row->OutlineLevel() > skipLevel)
			continue;
		skipping = !row->IsExpanded();
		skipLevel = row->OutlineLevel();
		shown.push_back(row);
	}
	bool selected = false;
	fSelectedCount = 0;
	for (size_t i = 0; i < shown.size(); i++) {
		shown[i]->fIndexHint = int32(i);
		if (shown[i]->IsSelected()) {
			selected = true;
			fSelectedCount++;
		}
	}
	fItems.swap(shown);
	fTops.resize(fItems.size() + 1);
	fTopsValid = 0;
	// Shown indices from before the sort may name other rows now, so they are dropped.
	fAnchor = -1;
	fLastSelected = -1;
	fTrack.active = false;
	_SelectionDirty();
	RowsChanged(0);
	// The same rows are selected, but their indices may have changed.
	if (selected)
		NotifySelectionChanged();
}

void
BOutlineListView::SortItemsUnder(
    BListItem* underItem, bool oneLevel, int (*compare)(const BListItem*, const BListItem*))
{
	if (compare == nullptr)
		return;
	UNDER_RANGE(underItem, )
	_SortRange(range.begin, range.end, range.level, oneLevel, compare);
	_RebuildShown();
}

void
BOutlineListView::FullListSortItems(int (*compare)(const BListItem*, const BListItem*))
{
	SortItemsUnder(nullptr, false, compare);
}

// #pragma mark - drawing and input

BRect
BOutlineListView::LatchRect(BRect itemRect, int32 level) const
{
	// Centres a latch 10 high: an item Height() of 19 gives 4, and one under 10 gives 0 rather
	// than a place above the row. At level 2 the latch starts 35 from the left.
	float top = itemRect.top + std::max(0.0f, std::floor((itemRect.Height() - 10) / 2));
	float left = itemRect.left + level * kIndent + 3;
	return BRect(left, top, left + 10, top + 10);
}

void
BOutlineListView::DrawLatch(
    BRect itemRect, int32 level, bool collapsed, bool highlighted, bool)
{
	BRect box = LatchRect(itemRect, level);
	rgb_color high = HighColor();
	SetHighColor(highlighted ? ui_color(B_KEYBOARD_NAVIGATION_COLOR)
	                         : tint_color(ui_color(B_DOCUMENT_TEXT_COLOR), B_LIGHTEN_1_TINT));
	if (collapsed)
		FillTriangle(BPoint(box.left + 2, box.top), BPoint(box.left + 2, box.bottom),
		    BPoint(box.right - 1, box.top + 5));
	else
		FillTriangle(BPoint(box.left, box.top + 2), BPoint(box.right, box.top + 2),
		    BPoint(box.left + 5, box.bottom - 1));
	SetHighColor(high);
}

void
BOutlineListView::DrawItem(BListItem* item, BRect itemRect, bool complete)
{
	if (item->HasSubitems())
		DrawLatch(itemRect, item->OutlineLevel(), !item->IsExpanded(), false, false);
	BRect indented = itemRect;
	// Indented with or without a latch, so labels of one level line up; level 2 starts at 49.
	indented.left = LatchRect(itemRect, item->OutlineLevel()).right + 4;
	item->DrawItem(this, indented, complete);
}

void
BOutlineListView::MouseDown(BPoint where)
{
	int32 index = IndexOf(where);
	BListItem* item = ItemAt(index);
	if (item != nullptr && item->HasSubitems()
	    && LatchRect(ItemFrame(index), item->OutlineLevel()).Contains(where)) {
		if (item->IsExpanded())
			Collapse(item);
		else
			Expand(item);
		return;
	}
	BListView::MouseDown(where);
}

void
BOutlineListView::KeyDown(const char* bytes, int32 numBytes)
{
	BListItem* item = ItemAt(CurrentSelection(0));
	// Arrows open and close rows only with exactly one row selected; otherwise the base handles
	// them.
	if (numBytes == 1 && item != nullptr && CurrentSelection(1) < 0) {
		if (bytes[0] == B_RIGHT_ARROW) {
			if (item->HasSubitems() && !item->IsExpanded())
				Expand(item);
			return;
		}
		if (bytes[0] == B_LEFT_ARROW) {
			if (item->HasSubitems() && item->IsExpanded()) {
				Collapse(item);
			} else if (BListItem* super = Superitem(item)) {
				// The superitem of a shown row is shown as well, so IndexOf() finds it.
				Select(IndexOf(super));
				ScrollToSelection();
			}
			return;
		}
	}
	BListView::KeyDown(bytes, numBytes);
}
