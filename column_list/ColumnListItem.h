// KColumnListItem: a row of a column list, drawn one cell per visible column and compared with
// other rows for sorting; KColumnListCell: a row used as the content of one column in one row.
//
// The lists draw rows through DrawCell and call UpdateVisibleChange before and
// CommitVisibleChange after each row's drawing, so that a cell can tell the first drawing after
// a change of selection or expansion. A row belongs to the list that holds it; its header pointer
// is not owned. Used on the thread of the window that shows the list.
#pragma once

#include <interface/ListItem.h>

class KColumn;
class KHeader;

class KColumnListItem : public BListItem
{
public:
	KColumnListItem(uint32 outlineLevel = 0, bool expanded = true);
	~KColumnListItem() override;

	// index: the column's place among the visible columns; frame: the cell in owner, to which
	// the owner's clipping is already limited; complete: paint the background first.
	virtual void DrawCell(uint32 index, KColumn* column, BView* owner, BRect frame,
	    bool complete) = 0;
	virtual void SelectCell(uint32 index, KColumn* column, BView* owner, BRect frame,
	    BPoint where);
	virtual void SelectionChanged();
	virtual void ExpandChanged(BView* owner);
	// The order of this row against other by column (null without a current column).
	virtual int32 Compare(KColumn* column, BListItem* other);
	// A row whose order by column is that of a whole number (a size, a date) may give the
	// number: true with *key set. When every row of a flat list gives one for the current
	// column, the list sorts the numbers and calls no Compare; a row giving keys must compare
	// as they do (equal keys compare equal). The default gives none.
	virtual bool SortKey(KColumn* column, int64* key);

	// Rows are drawn cell by cell; the whole-row hook draws nothing.
	void DrawItem(BView* owner, BRect frame, bool complete = false) override;

	KHeader* Header() const { return fHeader; }
	void SetHeader(KHeader* header) { fHeader = header; }

	void UpdateVisibleChange(BView* owner);
	void CommitVisibleChange();
	bool SelectionChanging() const { return fSelectionChanging; }
	bool ExpandChanging() const { return fExpandChanging; }

private:
	KHeader* fHeader = nullptr;
	bool fWasSelected;
	bool fWasExpanded;
	bool fSelectionChanging = false;
	bool fExpandChanging = false;
};

class KColumnListCell : public KColumnListItem
{
public:
	KColumnListCell() = default;
	~KColumnListCell() override;
};
