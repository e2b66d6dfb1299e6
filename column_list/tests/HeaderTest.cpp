/*
 * Checks how KHeader lays out, finds, selects, reorders and archives its KColumn objects, with no
 * window involved. The tests build columns with column(), hand them to a header and read back
 * borders, links, indices and IDs. Where a test changes a column directly, it calls Update()
 * before reading the new layout. Added columns are left to the header, while a refused or removed
 * one stays with the test, which has to free it.
 */
#include "column_list/Column.h"
#include "column_list/Header.h"

#include <app/Message.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

KColumn*
column(const char* name, float width, int32 flags = COLUMN_SELECTABLE,
    alignment align = B_ALIGN_LEFT, bool visible = true)
{
	// The columns share one ID, so the tests tell them apart by pointer, name or UnicID().
	return new KColumn(name, 'TEXT', width, flags, ACTION_SORT_ON_SELECT, align, visible);
}

// Records every ColumnSelected call.
class RecordingHeader : public KHeader
{
public:
	void ColumnSelected(KColumn* previous) override { calls.push_back(previous); }
	std::vector<KColumn*> calls;
};

} // namespace

TEST(HeaderTest, LayoutChainsTheVisibleColumnsAndOnlyTheLastExtends)
{
	KHeader header;
	KColumn* a = column("a", 100);
	KColumn* b = column("b", 50);
	KColumn* c = column("c", 80);
	header.AddColumn(a);
	header.AddColumn(b);
	header.AddColumn(c);
	// Right borders are running sums of the widths: 100, 100 + 50 = 150, 150 + 80 = 230. Each left
	// border equals the right border of the column before.
	EXPECT_EQ(a->RightBorder(), 100);
	EXPECT_EQ(b->RightBorder(), 150);
	EXPECT_EQ(c->RightBorder(), 230);
	EXPECT_EQ(a->LeftBorder(), 0);
	EXPECT_EQ(b->LeftBorder(), 100);
	EXPECT_EQ(c->LeftBorder(), 150);
	EXPECT_EQ(a->Next(), b);
	EXPECT_EQ(b->Next(), c);
	EXPECT_EQ(c->Next(), nullptr);
	EXPECT_TRUE(c->IsExtend());
	EXPECT_FALSE(a->IsExtend());

	c->SetAlignment(B_ALIGN_RIGHT);
	header.Update();
	// c is still the last column, but right alignment stops it from extending.
	EXPECT_FALSE(c->IsExtend());

	// A hidden column keeps its old values; the others close up.
	b->Hide();
	header.Update();
	EXPECT_EQ(a->RightBorder(), 100);
	// With b skipped, c ends at 100 + 80 = 180.
	EXPECT_EQ(c->RightBorder(), 180);
	EXPECT_EQ(a->Next(), c);
	EXPECT_EQ(b->RightBorder(), 150);
	EXPECT_EQ(b->Next(), c);
}

TEST(HeaderTest, HitTestsWithAndWithoutSlack)
{
	KHeader header;
	KColumn* a = column("a", 100);
	KColumn* b = column("b", 50, COLUMN_SELECTABLE | COLUMN_NO_EXTEND);
	header.AddColumn(a);
	header.AddColumn(b);
	// x = 103 lies 3 pixels past a's border at 100: a slack of 5 still gives a, a slack of 0 gives
	// b.
	EXPECT_EQ(header.ColumnAt(BPoint(103, 0), 5), a);
	EXPECT_EQ(header.ColumnAt(BPoint(103, 0), 0), b);
	EXPECT_EQ(header.ColumnAt(BPoint(-40, 7), 0), a);
	// One pixel past b's border at 150 nothing is hit, because COLUMN_NO_EXTEND keeps the last
	// column from reaching further.
	EXPECT_EQ(header.ColumnAt(BPoint(151, 0), 0), nullptr);
	b->SetFlags(COLUMN_SELECTABLE);
	header.Update();
	EXPECT_EQ(header.ColumnAt(BPoint(5000, 0), 0), b);
	a->Hide();
	b->Hide();
	header.Update();
	EXPECT_EQ(header.ColumnAt(BPoint(0, 0), 0), nullptr);
}

TEST(HeaderTest, CurrentColumnIdentitiesAndStickLeftInsertion)
{
	RecordingHeader header;
	KColumn* fixed = column("fixed", 20, COLUMN_STICK_LEFT);
	KColumn* icon = column("icon", 20, COLUMN_STICK_LEFT);
	header.AddColumn(fixed);
	// Without COLUMN_SELECTABLE a column does not become current on being added; name, the first
	// selectable one, does.
	EXPECT_EQ(header.CurrentColumn(), nullptr);
	header.AddColumn(icon);
	KColumn* name = column("name", 100);
	// Index 0 is asked for, but the two COLUMN_STICK_LEFT columns hold 0 and 1, so name lands at
	// 2.
	ASSERT_TRUE(header.AddColumn(name, 0));
	EXPECT_EQ(header.IndexOfColumn(name), 2);
	EXPECT_EQ(header.CurrentColumn(), name);
	EXPECT_TRUE(name->IsSelected());
	EXPECT_EQ(fixed->UnicID(), 0);
	EXPECT_EQ(icon->UnicID(), 1);
	EXPECT_EQ(name->UnicID(), 2);

	// Selecting the current column again reports it as the previous one.
	header.Select(name);
	// The one call comes from Select(); becoming current inside AddColumn() was not reported.
	ASSERT_EQ(header.calls.size(), 1u);
	EXPECT_EQ(header.calls[0], name);
	EXPECT_TRUE(name->IsSelected());

	// Index 9 is past the three columns held. The header does not take the column, so its ID stays
	// -1 and the unique_ptr frees it.
	std::unique_ptr<KColumn> refused(column("refused", 10));
	EXPECT_FALSE(header.AddColumn(refused.get(), 9));
	EXPECT_EQ(refused->UnicID(), -1);

	EXPECT_TRUE(header.RemoveColumn(name));
	EXPECT_EQ(header.CurrentColumn(), nullptr);
	delete name;

	name = column("name", 100);
	sort_order order = name->SortOrder();
	name->ReverseSortOrder();
	EXPECT_EQ(name->SortOrder(), SORT_DESCENDING);
	name->ReverseSortOrder();
	EXPECT_EQ(name->SortOrder(), order);
	delete name;
}

TEST(HeaderTest, MoveAndSwap)
{
	KHeader header;
	KColumn* a = column("a", 10);
	KColumn* b = column("b", 20);
	KColumn* c = column("c", 30);
	header.AddColumn(a);
	header.AddColumn(b);
	header.AddColumn(c);
	header.MoveColumn(c, 0);
	EXPECT_EQ(header.ColumnAt(0), c);
	// MoveColumn() lays out by itself: the new border is there without Update().
	EXPECT_EQ(c->RightBorder(), 30);
	// a goes to b's place once a is out: after b.
	header.SwapColumn(c, b);
	// The order was c, a, b and becomes a, c, b: c lands directly before b, so this is not an
	// exchange of the two.
	EXPECT_EQ(header.ColumnAt(0), a);
	EXPECT_EQ(header.ColumnAt(1), c);
	EXPECT_EQ(header.ColumnAt(2), b);
	EXPECT_EQ(header.NextColumn(b), nullptr);
	EXPECT_EQ(header.PreviousColumn(a), nullptr);
	EXPECT_EQ(header.PreviousColumn(b), c);
}

TEST(HeaderTest, ArchiveRoundTripKeepsTheArchivedFieldsOnly)
{
	KHeader header;
	KColumn* a = column("Name", 140, COLUMN_SELECTABLE | COLUMN_MOVABLE);
	KColumn* b = column("Size", 60, COLUMN_RESIZABLE, B_ALIGN_RIGHT, false);
	// The minimum width and the sort order are not archived: the copy has 20 instead of 50, and
	// ascending order.
	a->SetMinWidth(50);
	a->ReverseSortOrder();
	header.AddColumn(a);
	header.AddColumn(b);
	BMessage archive;
	ASSERT_EQ(header.Archive(&archive), B_OK);

	std::unique_ptr<BArchivable> object(instantiate_object(&archive));
	auto* copy = dynamic_cast<KHeader*>(object.get());
	ASSERT_NE(copy, nullptr);
	ASSERT_EQ(copy->CountColumns(), 2);
	KColumn* name = copy->ColumnAt(0);
	KColumn* size = copy->ColumnAt(1);
	EXPECT_STREQ(name->Name(), "Name");
	EXPECT_EQ(name->ID(), uint32('TEXT'));
	EXPECT_EQ(name->Width(), 140);
	EXPECT_EQ(name->Flags(), COLUMN_SELECTABLE | COLUMN_MOVABLE);
	EXPECT_EQ(name->ActionFlags(), ACTION_SORT_ON_SELECT);
	EXPECT_EQ(name->MinWidth(), 20);
	EXPECT_EQ(name->SortOrder(), SORT_ASCENDING);
	EXPECT_EQ(copy->CurrentColumn(), name);
	EXPECT_FALSE(size->IsVisible());
	EXPECT_EQ(size->Alignment(), B_ALIGN_RIGHT);
	EXPECT_EQ(size->UnicID(), 1);

	// Appending and replacing.
	copy->RestoreFromArchive(&archive, false);
	EXPECT_EQ(copy->CountColumns(), 4);
	// Appended columns continue the numbering: 0 and 1 are taken, so the last of the four gets 3.
	EXPECT_EQ(copy->ColumnAt(3)->UnicID(), 3);
	copy->RestoreFromArchive(&archive, true);
	EXPECT_EQ(copy->CountColumns(), 2);

	BMessage wrong;
	wrong.AddString("class", "KColumn");
	// Each Instantiate() accepts only an archive that names its own class.
	EXPECT_EQ(KHeader::Instantiate(&wrong), nullptr);
	EXPECT_EQ(KColumn::Instantiate(&archive), nullptr);
}

TEST(HeaderTest, DamagedArchivesAreReadFieldByField)
{
	BMessage archive;
	archive.AddString("class", "KHeader");
	BMessage good;
	good.AddString("class", "KColumn");
	good.AddString("column::name", "Kept");
	good.AddInt32("column::width", 77);    // wrong type: the default width
	good.AddFloat("column::visible", 1);   // wrong type: visible
	good.AddInt32("column::alignment", 9); // out of range: left
	good.AddInt32("column::flags", COLUMN_SELECTABLE);
	archive.AddMessage("header::column", &good);
	BMessage notAColumn;
	notAColumn.AddString("class", "KHeader");
	archive.AddMessage("header::column", &notAColumn);
	BMessage nobody;
	nobody.AddString("class", "NoSuchClass");
	archive.AddMessage("header::column", &nobody);
	BMessage nan;
	nan.AddString("class", "KColumn");
	nan.AddFloat("column::width", std::numeric_limits<float>::quiet_NaN());
	archive.AddMessage("header::column", &nan);

	KHeader header(&archive);
	// Of the four entries, the one naming KHeader and the one with an unknown class are skipped.
	ASSERT_EQ(header.CountColumns(), 2);
	KColumn* kept = header.ColumnAt(0);
	EXPECT_STREQ(kept->Name(), "Kept");
	EXPECT_EQ(kept->Width(), 100);
	EXPECT_TRUE(kept->IsVisible());
	EXPECT_EQ(kept->Alignment(), B_ALIGN_LEFT);
	EXPECT_EQ(header.ColumnAt(1)->Width(), 100);
	EXPECT_STREQ(header.ColumnAt(1)->Name(), "");
	EXPECT_EQ(header.ColumnAt(1)->RightBorder(), 200);
}
