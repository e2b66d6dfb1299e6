/*
 * Exercises a row that keeps one cell for each column in a table indexed by the column's identity.
 * A cell is requested when its column is first drawn, and the answer is stored even when it is "no
 * cell". Update takes the row's height from the font and the cells stored by then. FixedCell and
 * CellColumn supply cells of known height and count draws and requests, while CountingRow records
 * empty draws and the selection state seen inside the hook.
 */
#include "column_list/Column.h"
#include "column_list/Header.h"
#include "column_list/StretchItem.h"

#include <interface/Font.h>
#include <interface/font/FontEngine.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The counter belongs to whoever makes the cell and must outlive the last DrawCell call.
class FixedCell : public KColumnListCell
{
public:
	explicit FixedCell(float height, int* draws) : fFixed(height), fDraws(draws) {}
	void DrawCell(uint32, KColumn*, BView*, BRect, bool) override { (*fDraws)++; }
	void Update(BView*, const BFont*) override { SetHeight(fFixed); }

private:
	float fFixed;
	int* fDraws;
};

// Makes a cell of a given height for every row, or none; counts how often it is asked.
class CellColumn : public KColumn
{
public:
	CellColumn(float cellHeight, bool makes)
	    : KColumn("c", 'TEXT', 50, COLUMN_SELECTABLE, 0, B_ALIGN_LEFT, true),
	      fCellHeight(cellHeight), fMakes(makes)
	{
	}
	status_t MakeCellForItem(KColumnListItem*, KColumnListCell** cell) override
	{
		asked++;
		// A column that makes nothing passes on the base class's answer, so the test covers the
		// stock behaviour.
		if (!fMakes)
			return KColumn::MakeCellForItem(nullptr, cell);
		*cell = new FixedCell(fCellHeight, &draws);
		return B_OK;
	}
	int asked = 0;
	int draws = 0;

private:
	float fCellHeight;
	bool fMakes;
};

class CountingRow : public KStretchItem
{
public:
	void DrawEmptyCell(uint32, KColumn*, BView*, BRect, bool) override { empty++; }
	// Stores what SelectionChanging() says during the hook, which shows whether the flag is
	// already set when the hook runs.
	void SelectionChanged() override { selectionSeen = SelectionChanging(); }
	int empty = 0;
	bool selectionSeen = false;
};

} // namespace

TEST(StretchItemTest, TheCellTableDoublesUntilTheIdentityFits)
{
	CountingRow row;
	EXPECT_EQ(row.CountCellSlots(), 5);
	KColumnListCell* cell = nullptr;
	// A slot inside the table that was never filled gives the same error as an index beyond it.
	EXPECT_EQ(row.FindCell(4, &cell), B_BAD_INDEX);
	int draws = 0;
	auto* made = new FixedCell(10, &draws);
	// Identity 12 does not fit in 5 slots: 5 becomes 10, then 20, the first size above 12.
	EXPECT_TRUE(row.AddCell(12, made));
	EXPECT_EQ(row.CountCellSlots(), 20);
	for (int32 i = 0; i < 20; i++) {
		if (i != 12) {
			EXPECT_EQ(row.FindCell(i, &cell), B_BAD_INDEX) << i;
		}
	}
	EXPECT_EQ(row.FindCell(12, &cell), B_OK);
	EXPECT_EQ(cell, made);
	EXPECT_EQ(row.FindCell(20, &cell), B_BAD_INDEX);
	// The pointer held the cell found just before, so null here shows that a failed lookup clears
	// it.
	EXPECT_EQ(cell, nullptr);
}

TEST(StretchItemTest, ColumnsAreAskedOnceAlsoWhenTheyMakeNoCell)
{
	KHeader header;
	auto* making = new CellColumn(20, true);
	auto* none = new CellColumn(0, false);
	header.AddColumn(making);
	header.AddColumn(none);
	CountingRow row;
	// The second pass must be served from the table: two draws for each column, but one request.
	for (int pass = 0; pass < 2; pass++) {
		row.DrawCell(0, making, nullptr, BRect(0, 0, 49, 15), false);
		row.DrawCell(1, none, nullptr, BRect(50, 0, 99, 15), false);
	}
	EXPECT_EQ(making->asked, 1);
	EXPECT_EQ(none->asked, 1);
	EXPECT_EQ(making->draws, 2);
	EXPECT_EQ(row.empty, 2);
	KColumnListCell* cell;
	// B_OK with a null cell means "asked, and there is none", as opposed to B_BAD_INDEX for a
	// column not asked yet.
	EXPECT_EQ(row.FindCell(none->UnicID(), &cell), B_OK);
	EXPECT_EQ(cell, nullptr);
}

TEST(StretchItemTest, HeightIsTheTallestOfTheRowAndTheCellsMadeSoFar)
{
	BPrivate::pin_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
	BFont font;
	font.SetSize(12);
	font_height fh;
	font.GetHeight(&fh);
	float own = std::ceil(fh.ascent + fh.descent + fh.leading);
	// The text height must stay below the lower cell's 20, or the later checks could not tell
	// which of the two set the row's height.
	ASSERT_LT(own, 20);

	KHeader header;
	auto* low = new CellColumn(20, true);
	auto* high = new CellColumn(32, true);
	header.AddColumn(low);
	header.AddColumn(high);
	CountingRow row;
	row.Update(nullptr, &font);
	EXPECT_EQ(row.Height(), own);
	// Drawing creates the cell; the height follows at the next Update. The 32 high column does not
	// count before its own first draw.
	row.DrawCell(0, low, nullptr, BRect(), false);
	row.Update(nullptr, &font);
	EXPECT_EQ(row.Height(), 20);
	row.DrawCell(1, high, nullptr, BRect(), false);
	row.Update(nullptr, &font);
	EXPECT_EQ(row.Height(), 32);
	BPrivate::pin_font_file(nullptr);
}

TEST(StretchItemTest, VisibleChangesShowDuringOneDrawingOnly)
{
	CountingRow row;
	row.UpdateVisibleChange(nullptr);
	EXPECT_FALSE(row.SelectionChanging());
	// The change becomes visible at UpdateVisibleChange and lasts until CommitVisibleChange; a
	// later update without a new change must not bring it back.
	row.Select();
	row.UpdateVisibleChange(nullptr);
	EXPECT_TRUE(row.selectionSeen);
	EXPECT_TRUE(row.SelectionChanging());
	EXPECT_FALSE(row.ExpandChanging());
	row.CommitVisibleChange();
	EXPECT_FALSE(row.SelectionChanging());
	row.UpdateVisibleChange(nullptr);
	EXPECT_FALSE(row.SelectionChanging());
	row.SetExpanded(false);
	row.UpdateVisibleChange(nullptr);
	EXPECT_TRUE(row.ExpandChanging());

	KColumnListItem* plain = &row;
	// The qualified name bypasses the virtual call, so the base class's comparison is what answers
	// 0, even with a null left side.
	EXPECT_EQ(plain->KColumnListItem::Compare(nullptr, &row), 0);
}
