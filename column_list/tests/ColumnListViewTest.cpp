/*
 * Checks column lists for the cells a row is given, sorting and reversing in flat and nested
 * lists, archiving, scrolling together with the header, packing, colours and sizes. Sort results
 * are read back as row ids, which are numbered in the order of insertion, so an expected vector
 * shows directly where each row went. Two tests do without the fixture: one calls the comparison
 * functions directly, the other packs a list that is not a view.
 */
#include "column_list/tests/ListFixture.h"

#include <app/Message.h>
#include <interface/ListItem.h>
#include <interface/ScrollBar.h>
#include <interface/ScrollView.h>

#include <algorithm>
#include <random>

using namespace colview_test;

namespace {

// Runs one row through the list's drawing and gives the cells it was handed.
std::vector<BRect>
cells_of(Fixture& f, Row* row, BRect frame)
{
	return f.Locked([&] {
		// Emptied first, so that frames from an earlier drawing are not counted with those of this
		// call.
		row->frames.clear();
		if (f.outlineList != nullptr)
			f.outlineList->DrawItem(row, frame, false);
		else
			f.flatList->DrawItem(row, frame, false);
		return row->frames;
	});
}

} // namespace

TEST(ColumnListViewTest, CellsFollowHeadsExtendAndIndentation)
{
	// The expected outline edges fit an indent of 16 plus 10 for each level: level 2 starts at 36,
	// and level 10 would start at 116, past the border at 100. The first column's minimum is that
	// indent plus 20, hence 56 and 136. A last column aligned right keeps its width of 50, while
	// one aligned left runs on to the row's end at 400.
	struct Case
	{
		bool outline;
		uint32 level;
		// With COLUMN_RELATIVE the first cell keeps its width of 100 from the indent on, 36 to
		// 136, which leaves 137 to 150 for the second.
		int32 firstFlags;
		alignment secondAlign;
		std::vector<BRect> cells;
		float firstMinWidth;
	} cases[] = {
	    {false, 0, 0, B_ALIGN_RIGHT, {BRect(0, 0, 100, 15), BRect(101, 0, 150, 15)}, 20},
	    {false, 0, 0, B_ALIGN_LEFT, {BRect(0, 0, 100, 15), BRect(101, 0, 400, 15)}, 20},
	    {true, 2, 0, B_ALIGN_RIGHT, {BRect(36, 0, 100, 15), BRect(101, 0, 150, 15)}, 56},
	    {true, 2, COLUMN_RELATIVE, B_ALIGN_RIGHT, {BRect(36, 0, 136, 15), BRect(137, 0, 150, 15)},
	        56},
	    // Indented past its column's end, the first cell has no room and draws nothing.
	    {true, 10, 0, B_ALIGN_RIGHT, {BRect(101, 0, 150, 15)}, 136},
	};
	for (const Case& c : cases) {
		Fixture f(c.outline);
		f.list->AddColumn(make_column("a", 0, 100, c.firstFlags));
		f.list->AddColumn(make_column("b", 1, 50, 0, 0, c.secondAlign));
		f.Show();
		Row row(0, {0, 0, 0, 0}, c.level);
		std::vector<BRect> cells = cells_of(f, &row, BRect(0, 0, 400, 15));
		ASSERT_EQ(cells.size(), c.cells.size()) << "level " << c.level;
		for (size_t i = 0; i < cells.size(); i++)
			EXPECT_EQ(cells[i], c.cells[i]) << "level " << c.level << " cell " << i;
		EXPECT_EQ(f.Locked([&] { return f.list->ColumnAt(0)->MinWidth(); }), c.firstMinWidth);
	}
}

TEST(ColumnListViewTest, SortsStablyByTheCurrentColumnAndReversesOnReselection)
{
	Fixture f;
	f.list->AddColumn(make_column("a", 0, 100, COLUMN_SELECTABLE));
	f.list->AddColumn(make_column("b", 1, 100, COLUMN_SELECTABLE));
	f.list->AddColumn(make_column("quiet", 2, 100, COLUMN_SELECTABLE, 0));
	// Keys of column b: ties between 1 and 3, and between 2 and 4.
	std::vector<std::vector<int>> keys = {{5, 2, 0}, {4, 1, 0}, {3, 2, 0}, {2, 1, 0}, {1, 0, 0}};
	for (int i = 0; i < 5; i++)
		f.flatList->AddItem(new Row(i, keys[i]));
	f.Show();

	auto select = [&](int index) { f.Locked([&] { f.list->Select(f.list->ColumnAt(index)); }); };
	select(1);
	// Column b holds 0 for row 4, 1 for rows 1 and 3, and 2 for rows 0 and 2; tied rows keep the
	// order they were added in.
	EXPECT_EQ(f.Order(), (std::vector<int>{4, 1, 3, 0, 2}));
	select(1);
	// Selecting the column again mirrors the whole list, so tied rows change places as well: 1, 3
	// becomes 3, 1.
	EXPECT_EQ(f.Order(), (std::vector<int>{2, 0, 3, 1, 4}));
	EXPECT_EQ(f.list->ColumnAt(1)->SortOrder(), SORT_DESCENDING);
	// Another column sorts in its own stored order; a column that does not sort leaves the rows.
	select(0);
	EXPECT_EQ(f.Order(), (std::vector<int>{4, 3, 2, 1, 0}));
	select(2);
	EXPECT_EQ(f.Order(), (std::vector<int>{4, 3, 2, 1, 0}));
	EXPECT_EQ(f.list->CurrentColumn(), f.list->ColumnAt(2));
	// Sorting by b again, still descending: ties keep the order they had.
	select(1);
	// The order before was 4, 3, 2, 1, 0, so among equal keys row 2 comes ahead of row 0 and row 3
	// ahead of row 1.
	EXPECT_EQ(f.Order(), (std::vector<int>{2, 0, 3, 1, 4}));
}

// A list sorted already and changed a little (rows moved forward and back, at the ends too), and
// one far from sorted, with many ties: the order is the stable sort's, in both directions, whether
// the rows give their keys, leave the list to compare them, or only some give keys.
TEST(ColumnListViewTest, SortingAgainAfterFewChangesIsTheStableOrder)
{
	enum Keys
	{
		kNoKeys,
		kAllKeys,
		kSomeKeys
	};
	struct Case
	{
		const char* name;
		int swaps;
		bool descending;
		Keys keys;
	};
	for (const Case& c : {Case{"few changes", 9, false, kNoKeys},
	         Case{"few changes, descending", 9, true, kNoKeys},
	         Case{"far from sorted", 400, false, kNoKeys}, Case{"keys, few changes", 9, false, kAllKeys},
	         Case{"keys, few changes, descending", 9, true, kAllKeys},
	         Case{"keys, far from sorted", 400, false, kAllKeys},
	         Case{"keys, far from sorted, descending", 400, true, kAllKeys},
	         Case{"some keys", 9, false, kSomeKeys}}) {
		SCOPED_TRACE(c.name);
		Fixture f;
		f.list->AddColumn(make_column("k", 0, 100, COLUMN_SELECTABLE));
		const int count = 300;
		std::vector<int> keys(count);
		// Neighbouring rows share keys: i / 3 gives 0, 0, 0, 1 and so on, and the falling form
		// starts at 300 / 3 = 100.
		for (int i = 0; i < count; i++)
			keys[i] = c.descending ? (count - i) / 3 : i / 3;
		std::mt19937 random(11);
		for (int s = 0; s < c.swaps; s++)
			std::swap(keys[random() % count], keys[random() % count]);
		std::swap(keys[0], keys[count - 1]);
		std::swap(keys[1], keys[count / 2]);
		for (int i = 0; i < count; i++) {
			Row* row = new Row(i, {keys[i]});
			// In the mixed case rows 3, 10, 17 and so on give no key.
			row->givesKeys = c.keys == kAllKeys || (c.keys == kSomeKeys && i % 7 != 3);
			f.flatList->AddItem(row);
		}
		f.Show();
		std::vector<int> expected(count);
		for (int i = 0; i < count; i++)
			expected[i] = i;
		// The ids start in insertion order, so the standard stable sort settles ties just as the
		// list is expected to.
		std::stable_sort(expected.begin(), expected.end(),
		    [&](int a, int b) { return c.descending ? keys[a] > keys[b] : keys[a] < keys[b]; });
		int compares = f.Locked([&] {
			// The direction is stored beforehand because SortColumn is expected to follow it, not
			// to turn it round.
			f.list->ColumnAt(0)->SetSortOrder(c.descending ? SORT_DESCENDING : SORT_ASCENDING);
			Row::compares = 0;
			f.list->SortColumn(f.list->ColumnAt(0));
			return Row::compares;
		});
		ASSERT_EQ(f.list->CurrentColumn(), f.list->ColumnAt(0));
		EXPECT_EQ(f.Order(), expected);
		// Rows that all give keys are never compared one by one.
		EXPECT_EQ(compares == 0, c.keys == kAllKeys) << compares;
		// Sorted again unchanged, the order stays.
		f.Locked([&] { f.list->SortColumn(f.list->ColumnAt(0)); });
		EXPECT_EQ(f.Order(), expected);
	}
}

TEST(ColumnListViewTest, ComparisonTakesOnlyColumnRowsAndNoColumnAsAscending)
{
	Row a(0, {1}), b(1, {2});
	BStringItem plain("plain");
	EXPECT_EQ(KColumnList::sort_items_func_direct(&plain, &a), 0);
	EXPECT_EQ(KColumnList::sort_items_func_direct(&a, &plain), 0);
	// Without a header link there is no current column: the row's own order, ascending.
	EXPECT_LT(KColumnList::sort_items_func_direct(&a, &b), 0);
	KHeader header;
	KColumn* column = make_column("k", 0, 50, COLUMN_SELECTABLE);
	header.AddColumn(column);
	// Only a gets the link; b has none, so the direction must be found through the first row.
	a.SetHeader(&header);
	column->SetSortOrder(SORT_DESCENDING);
	EXPECT_GT(KColumnList::sort_items_func_direct(&a, &b), 0);
	BListItem* pa = &a;
	BListItem* pb = &b;
	EXPECT_GT(KColumnList::sort_items_func_indirect(&pa, &pb), 0);
}

TEST(ColumnListViewTest, SortingAListWithOtherRowsKeepsEveryRow)
{
	Fixture f;
	f.list->AddColumn(make_column("a", 0, 100, COLUMN_SELECTABLE));
	f.Show();
	f.Locked([&] {
		f.flatList->AddItem(new Row(0, {3}));
		f.flatList->AddItem(new BStringItem("plain"));
		f.flatList->AddItem(new Row(1, {1}));
		f.list->SortColumn(f.list->ColumnAt(0));
		// Only the count is checked: a plain item compares as equal to a column row, so no order
		// is laid down for it.
		EXPECT_EQ(f.flatList->CountItems(), 3);
	});
}

TEST(ColumnListViewTest, ReversingEmptyAndSmallListsIsSafe)
{
	for (bool outline : {false, true}) {
		Fixture f(outline);
		f.list->AddColumn(make_column("a", 0, 100, COLUMN_SELECTABLE));
		f.Show();
		f.Locked([&] {
			f.list->ReverseList();
			auto* listView = dynamic_cast<BListView*>(f.view);
			listView->AddItem(new Row(0, {0}));
			f.list->ReverseList();
			EXPECT_EQ(listView->CountItems(), 1);
			// The keys are all 0, so the order checked below comes from ReverseList alone.
			listView->AddItem(new Row(1, {0}));
			listView->AddItem(new Row(2, {0}));
			f.list->ReverseList();
		});
		EXPECT_EQ(f.Order(), (std::vector<int>{2, 1, 0}));
	}
}

TEST(ColumnListViewTest, OutlineSortsAndReversesEveryLevel)
{
	Fixture f(true);
	f.list->AddColumn(make_column("a", 0, 100, COLUMN_SELECTABLE));
	f.Show();
	std::vector<Row*> rows;
	f.Locked([&] {
		// 0 {1 {2, 3}, 4}, 5, 6 {7}; keys put each level in reverse.
		int keys[] = {3, 2, 2, 1, 1, 2, 1, 9};
		uint32 levels[] = {0, 1, 2, 2, 1, 0, 0, 1};
		for (int i = 0; i < 8; i++) {
			rows.push_back(new Row(i, {keys[i]}, levels[i]));
			f.outlineList->AddItem(rows.back());
		}
		for (Row* row : rows)
			row->SetHeader(f.list);
		f.list->SortColumn(f.list->ColumnAt(0));
	});
	auto full = [&] {
		return f.Locked([&] {
			std::vector<int> ids;
			for (int32 i = 0; i < f.outlineList->FullListCountItems(); i++)
				ids.push_back(static_cast<Row*>(f.outlineList->FullListItemAt(i))->id);
			return ids;
		});
	};
	EXPECT_EQ(full(), (std::vector<int>{6, 7, 5, 0, 4, 1, 3, 2}));
	f.Locked([&] { f.list->ReverseList(); });
	EXPECT_EQ(full(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
	f.Locked([&] { f.outlineList->ReverseListUnder(rows[0], true); });
	// Only the direct children 1 and 4 change places; rows 2 and 3, one level deeper, keep their
	// order under row 1.
	EXPECT_EQ(full(), (std::vector<int>{0, 4, 1, 2, 3, 5, 6, 7}));
}

TEST(ColumnListViewTest, OutlineArchiveHoldsListAndColumns)
{
	Fixture f(true);
	f.list->AddColumn(make_column("a", 0, 100, COLUMN_SELECTABLE));
	f.list->AddColumn(make_column("b", 1, 60, COLUMN_SELECTABLE));
	f.Show();
	BMessage archive;
	EXPECT_EQ(f.Locked([&] { return f.outlineList->Archive(&archive, true); }), B_OK);
	int32 count = 0;
	archive.GetInfo("header::column", nullptr, &count);
	EXPECT_EQ(count, 2);
	BMessage column;
	ASSERT_EQ(archive.FindMessage("header::column", 1, &column), B_OK);
	EXPECT_STREQ(column.GetString("column::name", ""), "b");
}

TEST(ColumnListViewTest, HorizontalScrollMovesTheHeaderVerticalDoesNot)
{
	Fixture f;
	f.list->AddColumn(make_column("a", 0, 600, COLUMN_SELECTABLE));
	for (int i = 0; i < 100; i++)
		f.flatList->AddItem(new Row(i, {i}));
	f.Show();
	f.Locked([&] {
		f.view->ScrollBy(30, 0);
		EXPECT_EQ(f.header->Bounds().left, 30);
		f.view->ScrollBy(0, 40);
		// Still 30 from the step before: a vertical scroll must leave both header coordinates
		// alone.
		EXPECT_EQ(f.header->Bounds().left, 30);
		EXPECT_EQ(f.header->Bounds().top, 0);
		EXPECT_EQ(f.view->Bounds().top, 40);
		// The scroll bar goes through the same path.
		f.view->ScrollBar(B_HORIZONTAL)->SetRange(0, 300);
		f.view->ScrollBar(B_HORIZONTAL)->SetValue(10);
		EXPECT_EQ(f.header->Bounds().left, 10);
	});
}

TEST(ColumnListViewTest, PackingWithoutAListViewHoldsOnlyTheHeader)
{
	// Derives from KColumnList but not from BView, so there is no list view to put in the packer
	// beside the header.
	class Bare : public KColumnList
	{
	public:
		void SortColumn(KColumn*) override {}
		void ReverseList() override {}
	};
	kits_testing::HeadlessApp app;
	Bare bare;
	wSimplePacker* packer =
	    pack_column_list(BRect(0, 0, 99, 99), "p", &bare, true, true, B_NO_BORDER);
	BWindow* window =
	    new BWindow(BRect(0, 0, 99, 99), "bare", B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
	window->AddChild(packer);
	window->Lock();
	EXPECT_EQ(packer->CountChildren(), 1);
	EXPECT_EQ(packer->ChildAt(0), bare.HeaderView());
	packer->RemoveSelf();
	// Deletes the header view with its parent; the header's destructor then clears the link in
	// bare, which outlives it.
	delete packer;
	EXPECT_EQ(bare.HeaderView(), nullptr);
	window->Quit();
}

TEST(ColumnListViewTest, ListColourPreferredSizeAndLatch)
{
	Fixture f(true);
	f.list->AddColumn(make_column("a", 0, 100, COLUMN_SELECTABLE));
	f.list->AddColumn(make_column("b", 1, 50, 0, 0, B_ALIGN_RIGHT));
	// Collapsed, so its child is not shown and the preferred height below is that of a single row.
	Row* parent = new Row(0, {0}, 0, false);
	f.outlineList->AddItem(parent);
	f.outlineList->AddItem(new Row(1, {0}, 1));
	f.Show();
	f.Locked([&] {
		rgb_color expected = tint_color(f.view->Parent()->ViewColor(), B_LIGHTEN_1_TINT);
		EXPECT_EQ(f.view->ViewColor(), expected);
		float width, height;
		f.view->GetPreferredSize(&width, &height);
		EXPECT_EQ(width, std::max(150.0f, parent->Width()));
		EXPECT_EQ(height, parent->Height() + 1);
		// Level 3 does not shift the latch: it stays 3 in from the left and 3 below the row's top
		// at 20, and measures 10 each way.
		EXPECT_EQ(f.outlineList->LatchRect(BRect(0, 20, 300, 35), 3), BRect(3, 23, 13, 33));
		EXPECT_EQ(f.outlineList->ItemOffset(parent), 16);
	});
	// The collapsed latch at the row's left edge, filled inside, then the cells from x = 16.
	BPoint fill = f.OnList(3 + 5, 3 + 4);
	// The mask drops the top byte, so only the three colour bytes are compared.
	EXPECT_EQ(f.app.PixelAt(fill) & 0xffffff, 0xaaaadcu);
	// x = 20 lies in the first column, and x = 120, past the border at 100, in the second.
	EXPECT_EQ(f.app.PixelAt(f.OnList(20, 5)) & 0xffffff, 0xc80000u);
	EXPECT_EQ(f.app.PixelAt(f.OnList(120, 5)) & 0xffffff, 0x00a000u);
}
