// The column list views: KColumnList, the header face shared by both (it holds the columns,
// draws rows cell by cell, sorts when a column is selected and keeps the header view scrolled
// with the rows), KColumnListView, a flat list on BListView, and KOutlineColumnListView, a tree on
// BOutlineListView with latches and indented cells. pack_column_list puts a header view and a
// scrolled list into one packer.
//
// Rows belong to the platform list as usual; the columns to the KHeader face; the header view is
// not owned (it forgets the list, and the list it, whichever goes first). Everything runs on the
// window's thread with the window locked.
#pragma once

#include "column_list/Header.h"

#include <interface/Box.h>
#include <interface/ListView.h>
#include <interface/OutlineListView.h>

#include <memory>

class BListItem;
class KColumnListItem;
class KHeaderView;
class wSimplePacker;

class KColumnList : public KHeader
{
public:
	explicit KColumnList(int32 block_size = 20) : KHeader(block_size) {}
	~KColumnList() override;

	// Scrolls the header view, if any, to (where.x, 0).
	virtual void ScrollHeader(BPoint where);
	// Draws one row into owner, one cell per visible column.
	virtual void DrawItem(BView* owner, BListItem* item, BRect frame, bool complete);
	virtual void DrawCell(KColumnListItem* item, uint32 index, KColumn* column, BView* owner,
	    BRect frame, bool complete);
	virtual void SortColumn(KColumn* column) = 0;
	virtual void ReverseList() = 0;

	// Sorts by the new current column, or reverses when it was selected again.
	void ColumnSelected(KColumn* previous) override;

	void TargetedByHeaderView(KHeaderView* view) { fHeaderView = view; }
	KHeaderView* HeaderView() const { return fHeaderView; }

	static bool set_header(KColumnListItem* item, KHeader* header);
	// The order of two rows by the current column of a's header, negated when that column sorts
	// descending; 0 unless both are column rows; ascending without a current column.
	static int sort_items_func_direct(BListItem* a, BListItem* b);
	static int sort_items_func_indirect(BListItem** a, BListItem** b);

private:
	KHeaderView* fHeaderView = nullptr;
};

class KColumnListView : public BListView, public KColumnList
{
public:
	KColumnListView(
	    BRect frame, const char* name, list_view_type type, uint32 resizingMode, uint32 flags);
	~KColumnListView() override;

	void AttachedToWindow() override;
	void ScrollTo(BPoint where) override;
	using BView::ScrollTo;
	void GetPreferredSize(float* width, float* height) override;
	void DrawItem(BListItem* item, BRect frame, bool complete = false) override;
	using KColumnList::DrawItem;
	void SelectionChanged() override;
	// Rows by index, columns by pointer.
	using BListView::Select;
	using KHeader::Select;

	void SortColumn(KColumn* column) override;
	void ReverseList() override;

private:
	struct SortScratch;
	std::unique_ptr<SortScratch> fSortScratch;
};

class KOutlineColumnListView : public BOutlineListView, public KColumnList
{
public:
	KOutlineColumnListView(
	    BRect frame, const char* name, list_view_type type, uint32 resizingMode, uint32 flags);

	status_t Archive(BMessage* into, bool deep = true) const override;
	void AttachedToWindow() override;
	void ScrollTo(BPoint where) override;
	using BView::ScrollTo;
	void GetPreferredSize(float* width, float* height) override;
	using BListView::Select;
	using KHeader::Select;

	void SortColumn(KColumn* column) override;
	void ReverseList() override;
	// Reverses the rows under `under` (null: the top level), and theirs unless one_level.
	void ReverseListUnder(BListItem* under, bool one_level);

	// How far a row's cells start right of the row's left edge.
	virtual float ItemOffset(BListItem* item);

	BRect LatchRect(BRect frame, int32 level) const override;
	void DrawLatch(
	    BRect frame, int32 level, bool collapsed, bool highlighted, bool misTracked) override;
	void DrawItem(BListItem* item, BRect frame, bool complete = false) override;
	using KColumnList::DrawItem;
};

// A packer holding a header view for list and, when list is a view, the list in a scroll view.
wSimplePacker* pack_column_list(BRect frame, const char* name, KColumnList* list, bool horizontal,
    bool vertical, border_style border);
