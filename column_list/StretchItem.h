// KStretchItem: a row whose cells are objects of their own, made by the columns on first need and
// kept per column identity (KColumn::UnicID) in a table that doubles as it grows.
//
// The row owns every cell made for it and deletes them with itself. A column that made no cell
// is remembered too and drawn through DrawEmptyCell without being asked again.
#pragma once

#include "column_list/ColumnListItem.h"

#include <support/List.h>

class BFont;
class KColumnListCell;

class KStretchItem : public KColumnListItem
{
public:
	KStretchItem(uint32 outlineLevel = 0, bool expanded = true);
	~KStretchItem() override;

	void Update(BView* owner, const BFont* font) override;
	void DrawCell(uint32 index, KColumn* column, BView* owner, BRect frame, bool complete) override;
	void SelectCell(uint32 index, KColumn* column, BView* owner, BRect frame,
	    BPoint where) override;
	virtual void DrawEmptyCell(uint32 index, KColumn* column, BView* owner, BRect frame,
	    bool complete);

	// B_BAD_INDEX when the column has not been asked yet; else B_OK with its cell (maybe null).
	status_t FindCell(int32 unic_id, KColumnListCell** cell) const;
	bool AddCell(int32 unic_id, KColumnListCell* cell);
	KColumnListCell* CellForColumn(KColumn* column);

	// The size of the cell table (for tests and diagnostics).
	int32 CountCellSlots() const { return fSlotCount; }

private:
	struct cell_slot {
		bool filled;
		bool made;
		KColumnListCell* cell;
	};

	cell_slot* fSlots;
	int32 fSlotCount;
	BList fCellList;
};
