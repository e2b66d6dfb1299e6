/*
 * Keeps one cell per column id for a row and passes drawing, selection and updates on to those
 * cells. CellForColumn looks in the slot table first, asks the column only on a miss, and stores
 * the answer through AddCell. fSlots finds a cell by id, while fCellList holds the non-null cells
 * for updating and deletion.
 */
#include "column_list/StretchItem.h"

#include "column_list/Column.h"

#include <algorithm>
#include <cstring>

namespace {

const int32 kInitialSlots = 5;

} // namespace

KStretchItem::KStretchItem(uint32 outlineLevel, bool expanded)
    : KColumnListItem(outlineLevel, expanded), fSlots(new cell_slot[kInitialSlots]()),
      fSlotCount(kInitialSlots), fCellList(20)
{
}

KStretchItem::~KStretchItem()
{
	for (int32 i = fCellList.CountItems() - 1; i >= 0; i--)
		delete static_cast<KColumnListCell*>(fCellList.ItemAt(i));
	delete[] fSlots;
}

status_t
KStretchItem::FindCell(int32 unic_id, KColumnListCell** cell) const
{
	*cell = nullptr;
	if (unic_id < 0 || unic_id >= fSlotCount || !fSlots[unic_id].filled)
		return B_BAD_INDEX;
	*cell = fSlots[unic_id].cell;
	return B_OK;
}

bool
KStretchItem::AddCell(int32 unic_id, KColumnListCell* cell)
{
	if (unic_id < 0)
		return false;
	if (unic_id >= fSlotCount) {
		int32 count = fSlotCount;
		// Doubles until the id fits: id 12 with 5 slots goes through 10 to 20.
		while (unic_id >= count)
			count *= 2;
		// The parentheses zero the new slots, so they read as not filled.
		auto* slots = new cell_slot[count]();
		std::copy(fSlots, fSlots + fSlotCount, slots);
		delete[] fSlots;
		fSlots = slots;
		fSlotCount = count;
	}
	// Null is kept out of the list because Update calls into each entry.
	if (cell != nullptr)
		fCellList.AddItem(cell);
	fSlots[unic_id] = cell_slot{true, cell != nullptr, cell};
	return true;
}

KColumnListCell*
KStretchItem::CellForColumn(KColumn* column)
{
	KColumnListCell* cell = nullptr;
	if (FindCell(column->UnicID(), &cell) == B_OK)
		return cell;
	if (column->MakeCellForItem(this, &cell) != B_OK)
		cell = nullptr;
	AddCell(column->UnicID(), cell);
	return cell;
}

void
KStretchItem::Update(BView* owner, const BFont* font)
{
	BListItem::Update(owner, font);
	// Starts from the height that BListItem::Update left, so a cell can only raise it.
	float height = Height();
	for (int32 i = 0; i < fCellList.CountItems(); i++) {
		auto* cell = static_cast<KColumnListCell*>(fCellList.ItemAt(i));
		cell->Update(owner, font);
		height = std::max(height, cell->Height());
	}
	SetHeight(height);
}

void
KStretchItem::DrawCell(uint32 index, KColumn* column, BView* owner, BRect frame, bool complete)
{
	KColumnListCell* cell = CellForColumn(column);
	if (cell != nullptr)
		cell->DrawCell(index, column, owner, frame, complete);
	else
		DrawEmptyCell(index, column, owner, frame, complete);
}

void
KStretchItem::SelectCell(uint32 index, KColumn* column, BView* owner, BRect frame, BPoint where)
{
	KColumnListCell* cell = CellForColumn(column);
	if (cell != nullptr)
		cell->SelectCell(index, column, owner, frame, where);
}

void
KStretchItem::DrawEmptyCell(uint32, KColumn*, BView*, BRect, bool)
{
}
