// BOutlineListView: a list of rows in a tree, each row under the nearest row above it with a
// smaller outline level.
//
// The full list holds every row in tree order; the list shown (BListView's rows, with BListView's
// indices) holds the rows whose superitems are all expanded. Calls named FullList* and the
// index forms of AddItem/RemoveItem take full-list indices; the BListView calls take shown
// indices. A row with HasSubitems() gets a latch (DrawLatch, in LatchRect) and a click in the
// latch expands or collapses it, with or without sub-rows to show. Removing a row removes the
// rows under it too.
#pragma once

#include <interface/ListView.h>

class BOutlineListView : public BListView
{
public:
	BOutlineListView(BRect frame, const char* name, list_view_type type = B_SINGLE_SELECTION_LIST,
	    uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	    uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
	explicit BOutlineListView(BMessage* archive);
	~BOutlineListView() override;

	static BArchivable* Instantiate(BMessage* archive);
	status_t Archive(BMessage* into, bool deep = true) const override;

	void MouseDown(BPoint where) override;
	void KeyDown(const char* bytes, int32 numBytes) override;

	// Rows, by full-list index.
	bool AddUnder(BListItem* item, BListItem* superItem);
	bool AddItem(BListItem* item) override;
	bool AddItem(BListItem* item, int32 fullListIndex) override;
	bool AddList(BList* newItems) override;
	bool AddList(BList* newItems, int32 fullListIndex) override;
	// Full-list indices, in the list as it was before the call; each row keeps its outline
	// level and goes under the row above it with a smaller level, shown when that row is.
	bool AddItems(BListItem* const* items, const int32* fullListIndices, int32 count) override;
	bool RemoveItem(BListItem* item) override;
	BListItem* RemoveItem(int32 fullListIndex) override;
	bool RemoveItems(int32 fullListIndex, int32 count) override;
	void MakeEmpty() override;

	BListItem* FullListItemAt(int32 fullListIndex) const;
	int32 FullListIndexOf(BPoint point) const;
	int32 FullListIndexOf(BListItem* item) const;
	BListItem* FullListFirstItem() const { return FullListItemAt(0); }
	BListItem* FullListLastItem() const { return FullListItemAt(FullListCountItems() - 1); }
	bool FullListHasItem(BListItem* item) const { return FullListIndexOf(item) >= 0; }
	int32 FullListCountItems() const { return int32(fFullList.size()); }
	int32 FullListCurrentSelection(int32 index = 0) const;
	bool FullListIsEmpty() const { return fFullList.empty(); }
	void FullListDoForEach(bool (*func)(BListItem* item));
	void FullListDoForEach(bool (*func)(BListItem* item, void* arg), void* arg);
	void FullListSortItems(int (*compare)(const BListItem*, const BListItem*));

	BListItem* Superitem(const BListItem* item);

	// Expansion; both go through ExpandOrCollapse.
	virtual void Expand(BListItem* item);
	virtual void Collapse(BListItem* item);
	bool IsExpanded(int32 fullListIndex) const;

	// Sorts the rows under `underItem` (null: the top level), each with its sub-rows; with
	// oneLevel false the sub-rows are sorted too, all the way down.
	void SortItemsUnder(
	    BListItem* underItem, bool oneLevel, int (*compare)(const BListItem*, const BListItem*));
	int32 CountItemsUnder(BListItem* underItem, bool oneLevel) const;
	BListItem* EachItemUnder(BListItem* underItem, bool oneLevel,
	    BListItem* (*func)(BListItem* item, void* arg), void* arg);
	BListItem* ItemUnderAt(BListItem* underItem, bool oneLevel, int32 index) const;

protected:
	virtual void ExpandOrCollapse(BListItem* item, bool expand);
	// The latch's box for a row of that frame and level, and its drawing.
	virtual BRect LatchRect(BRect itemRect, int32 level) const;
	virtual void DrawLatch(BRect itemRect, int32 level, bool collapsed, bool highlighted,
	    bool misTracked);
	// Draws the latch of a row with sub-rows, then the row indented by its level.
	void DrawItem(BListItem* item, BRect itemRect, bool complete = false) override;
	void ItemDeleted(BListItem* item) override;

private:
	// The full-list range [index+1, end) of the rows under the row at index.
	int32 _SubtreeEnd(int32 fullIndex) const;
	bool _ShownAt(int32 fullIndex) const;
	int32 _ShownIndexFor(int32 fullIndex) const;
	void _Insert(int32 fullIndex, BListItem* const* items, int32 count);
	void _InsertAt(const int32* fullIndices, BListItem* const* items, int32 count);
	void _RemoveRange(int32 fullIndex, int32 end);
	void _RebuildShown();
	void _SortRange(int32 begin, int32 end, uint32 level, bool oneLevel,
	    int (*compare)(const BListItem*, const BListItem*));

	std::vector<BListItem*> fFullList;
};
