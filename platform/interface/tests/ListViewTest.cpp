// List views and outline lists driven like a user on the headless display: selection by mouse,
// Shift, Command and keys, invocation, the drag hook's timing, expansion, sorting, row geometry.
#include <interface/ListView.h>
#include <interface/OutlineListView.h>

#include <app/Application.h>
#include <app/Message.h>
#include <interface/ScrollBar.h>
#include <interface/ScrollView.h>
#include <interface/Window.h>
#include <support/List.h>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "testing/HeadlessApp.h"

namespace {

// These two codes are how RecordingWindow tells the list's reports from its other traffic: the
// selection message carries kSelect, the invocation message kInvoke.
const uint32 kSelect = 'lsel';
const uint32 kInvoke = 'linv';

// A row 20 pixels high (19 + the separating pixel).
class Row : public BStringItem
{
public:
	explicit Row(const std::string& text, uint32 level = 0) : BStringItem(text.c_str(), level) {}
	void Update(BView* owner, const BFont* font) override
	{
		// The base call must come first, since it sets the height from the font and would
		// overwrite the 19. With the fixed height, row i begins at 20 * i whatever font is in use,
		// and the tests' coordinates rest on that.
		BStringItem::Update(owner, font);
		SetHeight(19);
	}
};

// One recorded message: its code and the "index" values it carried, in the order they were stored.
struct Sent
{
	uint32 what;
	std::vector<int32> indexes;
};

class RecordingWindow : public BWindow
{
public:
	RecordingWindow() : BWindow(BRect(0, 0, 299, 249), "list", B_TITLED_WINDOW, 0) {}
	// Runs on the window's thread. Messages with other codes go to the base class, so the window
	// still handles its ordinary traffic.
	void MessageReceived(BMessage* message) override
	{
		if (message->what != kSelect && message->what != kInvoke) {
			BWindow::MessageReceived(message);
			return;
		}
		Sent sent{message->what, {}};
		int32 index;
		// FindInt32 fails at the first position past the last "index" value, which ends the loop.
		// A message sent for an empty selection is recorded with no indexes.
		for (int32 i = 0; message->FindInt32("index", i, &index) == B_OK; i++)
			sent.indexes.push_back(index);
		std::lock_guard<std::mutex> lock(mutex);
		messages.push_back(sent);
	}
	// Called from the test's thread, hence the mutex shared with MessageReceived. Swapping empties
	// the record, so each call returns just what arrived since the call before it; tests also use
	// it to discard messages they don't check.
	std::vector<Sent> Take()
	{
		std::lock_guard<std::mutex> lock(mutex);
		std::vector<Sent> taken;
		taken.swap(messages);
		return taken;
	}
	std::mutex mutex;
	std::vector<Sent> messages;
};

// Counts the calls the suite's lists override: Invoke, DrawItem, InitiateDrag; its
// SelectionChanged does nothing, as a column list's does.
template<class Base>
class Probe : public Base
{
public:
	// A Base other than BListView must offer this same four-argument constructor, as Tree does.
	Probe(BRect frame, list_view_type type) : Base(frame, "list", type, B_FOLLOW_ALL) {}
	void SelectionChanged() override {}
	status_t Invoke(BMessage* message) override
	{
		invokes++;
		return Base::Invoke(message);
	}
	void DrawItem(BListItem* item, BRect frame, bool complete) override
	{
		drawn.push_back(this->IndexOf(item));
		Base::DrawItem(item, frame, complete);
	}
	bool InitiateDrag(BPoint where, int32 index, bool wasSelected) override
	{
		// Records the first selected row at the moment of the call, so a test can tell whether the
		// press had already changed the selection.
		drags.push_back({where, index, wasSelected, this->CurrentSelection(0)});
		return startDrag;
	}
	struct Drag
	{
		BPoint where;
		int32 index;
		bool wasSelected;
		int32 selectionThen;
	};
	int32 invokes = 0;
	bool startDrag = false;
	std::vector<int32> drawn;
	std::vector<Drag> drags;
};

// Puts a list of `rows` rows in a scroll view in a shown window and hands it to the test idle,
// with no recorded messages. Rows still in the list at the end are deleted by the fixture; a row
// that a test removes is the test's to delete.
template<class List>
struct Fixture
{
	// Declared first so that it is built before the window and destroyed last, after the
	// destructor body has quit the window.
	kits_testing::HeadlessApp app{400, 300};
	RecordingWindow* window;
	Probe<List>* list;
	BScrollView* scroll;

	explicit Fixture(int32 rows, list_view_type type = B_MULTIPLE_SELECTION_LIST)
	{
		window = new RecordingWindow;
		list = new Probe<List>(BRect(0, 0, 199, 199), type);
		for (int32 i = 0; i < rows; i++)
			list->AddItem(new Row("row " + std::to_string(i)));
		list->SetSelectionMessage(new BMessage(kSelect));
		list->SetInvocationMessage(new BMessage(kInvoke));
		scroll = new BScrollView("scroll", list, B_FOLLOW_ALL, 0, false, true, B_NO_BORDER);
		window->AddChild(scroll);
		window->Show();
		EXPECT_TRUE(app.WaitUntilIdle());
		// Drops whatever the setup sent, so that the tests' message counts start from zero.
		window->Take();
	}
	// MakeEmpty takes rows out without deleting them, so their pointers are gathered beforehand
	// and deleted once the list no longer refers to them. The window goes last, and Quit has to be
	// called with its lock held.
	~Fixture()
	{
		window->Lock();
		std::vector<BListItem*> items;
		// An outline list's ItemAt reaches just the shown rows. Rows under a collapsed one must be
		// gathered through the full list, or they would leak.
		if (auto* outline = dynamic_cast<BOutlineListView*>(static_cast<BListView*>(list))) {
			for (int32 i = 0; i < outline->FullListCountItems(); i++)
				items.push_back(outline->FullListItemAt(i));
		} else {
			for (int32 i = 0; i < list->CountItems(); i++)
				items.push_back(list->ItemAt(i));
		}
		list->MakeEmpty();
		window->Unlock();
		for (BListItem* item : items)
			delete item;
		window->Lock();
		window->Quit();
	}
	// The middle of a row on the screen.
	BPoint RowPoint(int32 index, float x = 60)
	{
		window->Lock();
		BRect frame = list->ItemFrame(index);
		// The floor gives a whole pixel: row 7 spans 140 to 159, its middle is 149.5 and the point
		// lies at 149. The default x of 60 is clear of Tree's latch box, while an x of 8 falls
		// inside it.
		BPoint p = list->ConvertToScreen(BPoint(x, std::floor((frame.top + frame.bottom) / 2)));
		window->Unlock();
		return p;
	}
	// Takes the window's lock itself, so callers need not hold it. CurrentSelection turns negative
	// past the last selected row, which ends the loop.
	std::vector<int32> Selection()
	{
		window->Lock();
		std::vector<int32> selected;
		for (int32 i = 0, index; (index = list->CurrentSelection(i)) >= 0; i++)
			selected.push_back(index);
		window->Unlock();
		return selected;
	}
};

using Indexes = std::vector<int32>;

} // namespace

TEST(ListView, RowGeometryFollowsHeightsWithoutWalking)
{
	Fixture<BListView> f(10000);
	f.window->Lock();
	EXPECT_EQ(f.list->ItemFrame(0), BRect(0, 0, 199, 19));
	EXPECT_EQ(f.list->ItemFrame(7), BRect(0, 140, 199, 159));
	// Row 7 covers 140 to 159, so 145 hits it. The 10000 rows end at 199999, so 200001 lies below
	// them and, like a point above the first row, gives -1.
	EXPECT_EQ(f.list->IndexOf(BPoint(5, 145)), 7);
	EXPECT_EQ(f.list->IndexOf(BPoint(5, 20 * 10000 + 1)), -1);
	EXPECT_EQ(f.list->IndexOf(BPoint(5, -1)), -1);
	// Removing a row moves the rows below it up.
	BListItem* first = f.list->RemoveItem(int32(0));
	delete first;
	EXPECT_EQ(f.list->CountItems(), 9999);
	EXPECT_STREQ(static_cast<BStringItem*>(f.list->ItemAt(7))->Text(), "row 8");
	EXPECT_EQ(f.list->ItemFrame(7), BRect(0, 140, 199, 159));
	// The scroll bar spans all rows.
	float min, max;
	f.list->ScrollBar(B_VERTICAL)->GetRange(&min, &max);
	// The range is the height of the rows less the 200 pixels in view: 199980 - 200 = 199780.
	EXPECT_EQ(max, 9999 * 20 - 200);
	// Cleared and scrolled under one lock, so the window's thread cannot draw in between and the
	// record holds just what is drawn afterwards.
	f.list->drawn.clear();
	f.list->ScrollTo(BPoint(0, 100000));
	f.window->Unlock();
	ASSERT_TRUE(f.app.WaitUntilIdle());
	f.window->Lock();
	// Only the rows in view were drawn.
	EXPECT_LE(f.list->drawn.size(), 11u);
	ASSERT_FALSE(f.list->drawn.empty());
	EXPECT_EQ(f.list->drawn.front(), 5000);
	f.window->Unlock();
}

TEST(ListView, MouseSelectionWithShiftAndCommand)
{
	Fixture<BListView> f(20);
	// Each step starts from the selection the step before it left, so their order matters. Command
	// toggles one row: clicking 2 takes it out of {1, 2, 3, 4}, clicking 6 adds it. The later
	// Shift-click on 3 spans 3 to 6 and drops row 1, which lies outside the new range.
	struct Step
	{
		int32 row;
		uint32 modifiers;
		Indexes selection;
	} steps[] = {
	    {1, 0, {1}},
	    {4, B_SHIFT_KEY, {1, 2, 3, 4}},
	    {2, B_COMMAND_KEY, {1, 3, 4}},
	    {6, B_COMMAND_KEY, {1, 3, 4, 6}},
	    {3, B_SHIFT_KEY, {3, 4, 5, 6}}, // from the last Command-click
	    {5, 0, {5}},
	};
	for (const Step& step : steps) {
		BPoint p = f.RowPoint(step.row);
		f.app.MoveTo(p);
		f.app.Screen()->SetModifiers(step.modifiers);
		f.app.Click(p);
		// The modifiers stay set on the screen until changed, so they are cleared before the next
		// step.
		f.app.Screen()->SetModifiers(0);
		EXPECT_EQ(f.Selection(), step.selection) << "click on " << step.row;
		std::vector<Sent> sent = f.window->Take();
		// Exactly one message per click, even when the click changes several rows at once. The
		// assertion also guards the access to sent[0].
		ASSERT_EQ(sent.size(), 1u) << "click on " << step.row;
		EXPECT_EQ(sent[0].what, kSelect);
		EXPECT_EQ(sent[0].indexes, step.selection);
	}
	// The hook is empty; the messages went through the virtual Invoke all the same.
	EXPECT_EQ(f.list->invokes, 6);
	// Selecting the selected row alone changes nothing and sends nothing.
	f.window->Lock();
	f.list->Select(5);
	f.window->Unlock();
	f.app.WaitUntilIdle();
	EXPECT_TRUE(f.window->Take().empty());
}

TEST(ListView, KeysMoveAndExtendTheSelection)
{
	Fixture<BListView> f(100);
	f.app.Click(f.RowPoint(2));
	f.window->Take();
	// The keys act in turn on the selection {2} made by the click: down, down with Shift twice,
	// up, end, home, page down. The plain up arrow moves from row 5, the end last reached, and so
	// selects 4 alone. The page goes from row 0 to row 9, because 200 pixels show ten rows of 20.
	struct Step
	{
		const char* key;
		uint32 modifiers;
		Indexes selection;
	} steps[] = {
	    {"\x1f", 0, {3}},
	    {"\x1f", B_SHIFT_KEY, {3, 4}},
	    {"\x1f", B_SHIFT_KEY, {3, 4, 5}},
	    {"\x1e", 0, {4}},
	    {"\x04", 0, {99}},
	    {"\x01", 0, {0}},
	    {"\x0c", 0, {9}}, // a page: the rows in view
	};
	for (const Step& step : steps) {
		f.app.Key(step.key, step.modifiers);
		EXPECT_EQ(f.Selection(), step.selection) << int(step.key[0]);
	}
	// End scrolled the last row into view, Home back to the top.
	f.app.Key("\x04");
	f.window->Lock();
	// The last row ends at 100 * 20 - 1 = 1999, so the bottom edge of the view must lie exactly
	// there.
	EXPECT_EQ(f.list->Bounds().bottom, 100 * 20 - 1);
	f.window->Unlock();
	// Drops the selection messages of all the keys above, so that the one message left to check is
	// Enter's.
	f.window->Take();
	// Enter invokes with the selection.
	f.app.Key("\n");
	std::vector<Sent> sent = f.window->Take();
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].what, kInvoke);
	EXPECT_EQ(sent[0].indexes, Indexes{99});
}

TEST(ListView, DoubleClickInvokes)
{
	Fixture<BListView> f(10, B_SINGLE_SELECTION_LIST);
	f.app.DoubleClick(f.RowPoint(3));
	std::vector<Sent> sent = f.window->Take();
	// The first click selects row 3 and the second invokes it. The second sends no selection
	// message of its own, since the row is already selected.
	ASSERT_EQ(sent.size(), 2u);
	EXPECT_EQ(sent[0].what, kSelect);
	EXPECT_EQ(sent[1].what, kInvoke);
	EXPECT_EQ(sent[1].indexes, Indexes{3});
	// In a single selection list Shift does not extend.
	f.app.Screen()->SetModifiers(B_SHIFT_KEY);
	f.app.Click(f.RowPoint(5));
	f.app.Screen()->SetModifiers(0);
	EXPECT_EQ(f.Selection(), Indexes{5});
}

TEST(ListView, InitiateDragComesWhenThePressMovesWithTheOldSelection)
{
	Fixture<BListView> f(10);
	f.app.Click(f.RowPoint(1));
	f.window->Take();
	// A press that does not move never asks.
	f.app.Click(f.RowPoint(2));
	EXPECT_TRUE(f.list->drags.empty());
	EXPECT_EQ(f.Selection(), Indexes{2});
	// The cases run in order, each on the selection left by the one before. It is {2} at first:
	// row 4 is pressed unselected and becomes selected, row 6 is dragged while 4 stays selected,
	// then 4 is pressed while selected.
	struct Case
	{
		int32 row;
		bool start;
		Indexes after;
	} cases[] = {
	    {4, false, {4}}, // no drag: the press selects as a click
	    {6, true, {4}},  // a drag started: the press selects nothing
	    {4, true, {4}},  // a drag of the selected row
	};
	for (const Case& c : cases) {
		f.list->drags.clear();
		f.list->startDrag = c.start;
		BPoint from = f.RowPoint(c.row);
		int32 before = f.Selection().empty() ? -1 : f.Selection()[0];
		bool wasSelected = before == c.row;
		f.app.MoveTo(from);
		f.app.Press();
		// The press alone must not reach the hook; that waits until the pointer has moved.
		EXPECT_TRUE(f.list->drags.empty());
		f.app.MoveTo(from + BPoint(0, 6));
		// The press is at pixel 9 of the row, so the first move stays in it (15) and the second
		// enters the next row (21). Two moves must still give a single call of the hook, with the
		// index of the row that was pressed.
		f.app.MoveTo(from + BPoint(0, 12));
		f.app.Release();
		ASSERT_EQ(f.list->drags.size(), 1u) << c.row;
		EXPECT_EQ(f.list->drags[0].index, c.row);
		EXPECT_EQ(f.list->drags[0].wasSelected, wasSelected);
		EXPECT_EQ(f.list->drags[0].selectionThen, before);
		f.window->Lock();
		// The hook is given the point of the press in the list's own coordinates, not the place
		// the pointer had moved to.
		EXPECT_EQ(f.list->ConvertToScreen(f.list->drags[0].where), from);
		f.window->Unlock();
		EXPECT_EQ(f.Selection(), c.after) << c.row;
	}
}

TEST(ListView, SortingSwappingMovingAndLists)
{
	Fixture<BListView> f(0);
	f.window->Lock();
	BList batch;
	const char* names[] = {"pear", "apple", "fig", "apple", "kiwi"};
	for (const char* name : names)
		batch.AddItem(new Row(name));
	ASSERT_TRUE(f.list->AddList(&batch));
	// Kept by address, because its text is the same as the other apple's and cannot show which of
	// the two came first after sorting.
	BListItem* secondApple = f.list->ItemAt(3);
	f.list->Select(0); // pear
	f.window->Unlock();
	f.app.WaitUntilIdle();
	f.window->Take();
	f.window->Lock();
	// The comparator receives pointers to the list's item pointers, not the items themselves, so
	// each argument is dereferenced once before its text is read.
	f.list->SortItems([](const void* a, const void* b) {
		return strcmp((*(BStringItem* const*)a)->Text(), (*(BStringItem* const*)b)->Text());
	});
	auto texts = [&] {
		std::string all;
		for (int32 i = 0; i < f.list->CountItems(); i++)
			all += std::string(static_cast<BStringItem*>(f.list->ItemAt(i))->Text()) + " ";
		return all;
	};
	EXPECT_EQ(texts(), "apple apple fig kiwi pear ");
	EXPECT_EQ(f.list->ItemAt(1), secondApple); // equal rows keep their order
	EXPECT_EQ(f.list->CurrentSelection(), 4);  // the selection follows the rows
	// The swap puts pear first and the first apple last; the move then brings that apple to 1,
	// ahead of the second one at 2. The selection has gone with pear from 0 to 4 and back to 0.
	EXPECT_TRUE(f.list->SwapItems(0, 4));
	EXPECT_TRUE(f.list->MoveItem(4, 1));
	EXPECT_EQ(texts(), "pear apple apple fig kiwi ");
	EXPECT_EQ(f.list->IndexOf(secondApple), 2);
	EXPECT_TRUE(f.list->RemoveItems(1, 3));
	EXPECT_EQ(texts(), "pear kiwi ");
	EXPECT_EQ(f.list->CurrentSelection(), 0);
	f.window->Unlock();
	// `batch` still holds all five pointers. The three rows removed from the list are deleted
	// here; the two left in it are skipped, as the fixture deletes them.
	for (int32 i = 0; i < batch.CountItems(); i++) {
		BListItem* item = static_cast<BListItem*>(batch.ItemAt(i));
		if (item != f.list->ItemAt(0) && item != f.list->ItemAt(1))
			delete item;
	}
}

TEST(ListView, AnItemDeletedWhileSelectedLeavesTheList)
{
	Fixture<BListView> f(5);
	f.app.Click(f.RowPoint(2));
	f.app.Screen()->SetModifiers(B_COMMAND_KEY);
	f.app.Click(f.RowPoint(3));
	f.app.Screen()->SetModifiers(0);
	f.window->Take();
	// Pressed, moved (being dragged), then deleted by its owner.
	f.list->startDrag = true;
	f.app.MoveTo(f.RowPoint(3));
	f.app.Press();
	f.app.MoveTo(f.RowPoint(3) + BPoint(0, 8));
	f.window->Lock();
	// The row is deleted without being removed first, in the middle of its own drag. Its
	// destructor has to take it out of the list and the selection, and the release that follows
	// must cope with a pressed row that no longer exists.
	delete f.list->ItemAt(3);
	EXPECT_EQ(f.list->CountItems(), 4);
	f.window->Unlock();
	f.app.Release();
	EXPECT_EQ(f.Selection(), Indexes{2});
	std::vector<Sent> sent = f.window->Take();
	ASSERT_FALSE(sent.empty());
	// The selection was {2, 3}, so losing row 3 is a change the list must report.
	EXPECT_EQ(sent.back().indexes, Indexes{2});
	// Deleting every item leaves an empty list that draws.
	f.window->Lock();
	// The loop ends just because deleting a row also takes it out of the list and lowers the
	// count.
	while (f.list->CountItems() > 0)
		delete f.list->ItemAt(0);
	f.list->Invalidate();
	f.window->Unlock();
	EXPECT_TRUE(f.app.WaitUntilIdle());
}

TEST(ListView, ArchivesItsRowsAndMessages)
{
	BListView list(BRect(0, 0, 99, 99), "names", B_MULTIPLE_SELECTION_LIST);
	BStringItem a("alpha"), b("beta");
	list.AddItem(&a);
	list.AddItem(&b);
	list.SetInvocationMessage(new BMessage(kInvoke));
	BMessage archive;
	ASSERT_EQ(list.Archive(&archive), B_OK);
	// The rows live on the stack and are destroyed before the list, which was declared earlier, so
	// the list must let go of them first.
	list.MakeEmpty();
	BListView* copy = dynamic_cast<BListView*>(instantiate_object(&archive));
	ASSERT_NE(copy, nullptr);
	EXPECT_STREQ(copy->Name(), "names");
	EXPECT_EQ(copy->ListType(), B_MULTIPLE_SELECTION_LIST);
	ASSERT_EQ(copy->CountItems(), 2);
	EXPECT_STREQ(static_cast<BStringItem*>(copy->ItemAt(1))->Text(), "beta");
	EXPECT_EQ(copy->InvocationCommand(), kInvoke);
	// Deleting the copy leaves its rows alive, so their pointers are saved while the list can
	// still give them.
	std::vector<const BListItem*> items(copy->Items(), copy->Items() + copy->CountItems());
	delete copy;
	for (const BListItem* item : items)
		delete item;
}

namespace {

// An outline list whose latch box is the suite's: 10 x 10 at the row's left edge.
class Tree : public BOutlineListView
{
public:
	Tree(BRect frame, const char* name, list_view_type type, uint32 mode)
	    : BOutlineListView(frame, name, type, mode)
	{
	}
	// The level is ignored, so the box is at the same place in every row, however deep, and a
	// click at x = 8 always hits it.
	BRect LatchRect(BRect frame, int32) const override
	{
		return BRect(frame.left + 3, frame.top + 3, frame.left + 13, frame.top + 13);
	}
	void DrawLatch(BRect frame, int32 level, bool collapsed, bool, bool) override
	{
		// Nothing is painted; the call is only recorded. Rows are 20 pixels high, so the top edge
		// divided by 20 is the row's index among the shown rows.
		latches.push_back({int32(frame.top / 20), level, collapsed});
	}
	void Expand(BListItem* item) override
	{
		// Counts calls made by the test and by clicks on a latch alike, which shows that a click
		// goes through this virtual method.
		expanded++;
		BOutlineListView::Expand(item);
	}
	struct Latch
	{
		int32 row;
		int32 level;
		bool collapsed;
	};
	std::vector<Latch> latches;
	int32 expanded = 0;
};

// The texts of the shown rows in order, each followed by a space, so that one string comparison
// checks both content and order.
std::string
Shown(BOutlineListView* list)
{
	std::string all;
	for (int32 i = 0; i < list->CountItems(); i++)
		all += std::string(static_cast<BStringItem*>(list->ItemAt(i))->Text()) + " ";
	return all;
}

} // namespace

TEST(OutlineListView, ExpandsCollapsesAndKeepsBothIndexForms)
{
	Fixture<Tree> f(0);
	f.window->Lock();
	Tree* t = f.list;
	Row* a = new Row("a");
	Row* b = new Row("b");
	Row* c = new Row("c");
	t->AddItem(a);
	t->AddItem(b);
	t->AddUnder(new Row("a2"), a);
	t->AddUnder(new Row("a1"), a); // goes first under a
	BListItem* a1 = t->FullListItemAt(1);
	t->AddUnder(new Row("a1x"), a1);
	t->AddItem(c);
	c->SetHasSubitems(true); // a latch before any sub-row exists
	EXPECT_EQ(Shown(t), "a a1 a1x a2 b c ");
	EXPECT_EQ(a1->OutlineLevel(), 1u);
	EXPECT_EQ(t->FullListItemAt(2)->OutlineLevel(), 2u);
	EXPECT_TRUE(a->HasSubitems());
	EXPECT_EQ(t->Superitem(t->FullListItemAt(2)), a1);
	EXPECT_EQ(t->Superitem(a), nullptr);
	// With true just the rows directly under a count (a1, a2); with false a1x counts as well. A
	// null parent stands for the top level: a, b and c.
	EXPECT_EQ(t->CountItemsUnder(a, true), 2);
	EXPECT_EQ(t->CountItemsUnder(a, false), 3);
	EXPECT_EQ(t->CountItemsUnder(nullptr, true), 3);
	EXPECT_EQ(t->ItemUnderAt(a, true, 1), t->FullListItemAt(3));

	t->Collapse(a1);
	t->Select(t->IndexOf(t->FullListItemAt(3))); // a2
	t->Collapse(a);
	EXPECT_EQ(Shown(t), "a b c ");
	EXPECT_EQ(t->FullListCountItems(), 6);
	// The shown list is now a, b, c, which puts b at 1. In the full list a1, a1x and a2 still come
	// before it, so there it is at 4.
	EXPECT_EQ(t->IndexOf(b), 1);
	EXPECT_EQ(t->FullListIndexOf(b), 4);
	EXPECT_EQ(t->CurrentSelection(), -1); // the hidden row left the selection
	t->Expand(a);
	// a1 stayed collapsed under it.
	EXPECT_EQ(Shown(t), "a a1 a2 b c ");
	t->Select(4);
	// c is the fifth shown row, but a1x, hidden under the collapsed a1, also counts in the full
	// list, so its index there is 5.
	EXPECT_EQ(t->FullListCurrentSelection(), 5);
	// Cleared and invalidated under one lock, so the record holds the redraw asked for here and
	// nothing earlier.
	t->latches.clear();
	t->Invalidate();
	f.window->Unlock();
	ASSERT_TRUE(f.app.WaitUntilIdle());
	f.window->Lock();
	// Latches for rows with sub-rows (c with none yet), collapsed as they are.
	ASSERT_EQ(t->latches.size(), 3u);
	EXPECT_EQ(t->latches[0].row, 0);
	EXPECT_FALSE(t->latches[0].collapsed);
	EXPECT_EQ(t->latches[1].row, 1);
	EXPECT_EQ(t->latches[1].level, 1);
	EXPECT_TRUE(t->latches[1].collapsed);
	EXPECT_EQ(t->latches[2].row, 4);
	f.window->Unlock();
	f.window->Take();

	// A click in the latch box toggles; beside it the row is selected instead.
	BPoint latchA = f.RowPoint(0, 8);
	f.app.Click(latchA);
	EXPECT_EQ(Shown(t), "a b c ");
	EXPECT_EQ(f.Selection(), Indexes{2}); // c, which moved up
	f.app.Click(latchA);
	// One call was the test's own Expand(a) above, the other came from the second click on the
	// latch.
	EXPECT_EQ(t->expanded, 2);
	EXPECT_EQ(Shown(t), "a a1 a2 b c ");
	f.app.Click(f.RowPoint(4, 8)); // c: no sub-rows, toggles all the same
	f.window->Lock();
	EXPECT_FALSE(c->IsExpanded());
	f.window->Unlock();
	f.app.Click(f.RowPoint(1, 8)); // a1's latch sits at the left edge too
	EXPECT_EQ(Shown(t), "a a1 a1x a2 b c ");
	f.app.Click(f.RowPoint(3, 40));
	EXPECT_EQ(f.Selection(), Indexes{3});

	// Removing a row removes the rows under it.
	f.window->Lock();
	// a and the rows under it fill the first four places of the full list. They are saved before
	// the removal, which takes all four out without deleting any of them.
	std::vector<BListItem*> under;
	for (int32 i = 0; i < 4; i++)
		under.push_back(t->FullListItemAt(i));
	EXPECT_TRUE(t->RemoveItem(a));
	EXPECT_EQ(Shown(t), "b c ");
	EXPECT_EQ(t->FullListCountItems(), 2);
	f.window->Unlock();
	for (BListItem* item : under)
		delete item;
}

TEST(OutlineListView, SortsUnderARowKeepingSubRowsWithTheirParent)
{
	Fixture<Tree> f(0);
	f.window->Lock();
	Tree* t = f.list;
	const char* top[] = {"m", "c", "x"};
	for (const char* name : top) {
		Row* row = new Row(name);
		t->AddItem(row);
		// Sub-rows in reverse, added under each: "3", "2", "1" order after AddUnder at the top.
		for (const char* sub : {"q", "b", "k"})
			t->AddUnder(new Row(std::string(name) + sub), row);
	}
	auto byText = [](const BListItem* a, const BListItem* b) {
		return strcmp(static_cast<const BStringItem*>(a)->Text(),
		    static_cast<const BStringItem*>(b)->Text());
	};
	// With true only the top-level rows are sorted, and each takes its sub-rows along in their old
	// order (k, b, q). The next call then sorts just the rows under m, which is at 4 in the full
	// list, after c and its three.
	t->SortItemsUnder(nullptr, true, byText);
	EXPECT_EQ(Shown(t), "c ck cb cq m mk mb mq x xk xb xq ");
	t->SortItemsUnder(t->FullListItemAt(4), true, byText);
	EXPECT_EQ(Shown(t), "c ck cb cq m mb mk mq x xk xb xq ");
	t->Collapse(t->FullListItemAt(0));
	// This sorts every level, so the rows under x come into order too. Those under c are collapsed
	// and do not show, but still count among the 12.
	t->FullListSortItems(byText);
	EXPECT_EQ(Shown(t), "c m mb mk mq x xb xk xq ");
	EXPECT_EQ(t->FullListCountItems(), 12);
	struct Counter
	{
		static BListItem* Count(BListItem*, void* arg)
		{
			++*static_cast<int32*>(arg);
			// Returning null lets the walk go on, so all 12 rows are counted, including the hidden
			// ones under c.
			return nullptr;
		}
	};
	int32 seen = 0;
	t->EachItemUnder(nullptr, false, &Counter::Count, &seen);
	EXPECT_EQ(seen, 12);
	std::vector<BListItem*> all;
	for (int32 i = 0; i < t->FullListCountItems(); i++)
		all.push_back(t->FullListItemAt(i));
	t->MakeEmpty();
	EXPECT_EQ(t->CountItems(), 0);
	f.window->Unlock();
	for (BListItem* item : all)
		delete item;
}

TEST(OutlineListView, ArchivesTheFullTreeWithLevelsAndExpansion)
{
	BOutlineListView tree(BRect(0, 0, 99, 99), "tree");
	BStringItem top("top"), sub("sub", 0, false), leaf("leaf");
	tree.AddItem(&top);
	tree.AddUnder(&sub, &top);
	tree.AddUnder(&leaf, &sub);
	// Shown are top and sub. AddUnder sets the levels, so leaf, made with level 0, must come back
	// from the archive at level 2.
	EXPECT_EQ(tree.CountItems(), 2); // sub was added collapsed
	BMessage archive;
	ASSERT_EQ(tree.Archive(&archive), B_OK);
	tree.MakeEmpty();
	auto* copy = dynamic_cast<BOutlineListView*>(instantiate_object(&archive));
	ASSERT_NE(copy, nullptr);
	ASSERT_EQ(copy->FullListCountItems(), 3);
	EXPECT_EQ(copy->CountItems(), 2);
	EXPECT_EQ(copy->FullListItemAt(2)->OutlineLevel(), 2u);
	EXPECT_FALSE(copy->FullListItemAt(1)->IsExpanded());
	EXPECT_EQ(copy->Superitem(copy->FullListItemAt(2)), copy->FullListItemAt(1));
	std::vector<BListItem*> items;
	for (int32 i = 0; i < copy->FullListCountItems(); i++)
		items.push_back(copy->FullListItemAt(i));
	delete copy;
	for (BListItem* item : items)
		delete item;
}

namespace {

std::string
Texts(BListView* list)
{
	std::string all;
	for (int32 i = 0; i < list->CountItems(); i++)
		all += std::string(static_cast<BStringItem*>(list->ItemAt(i))->Text()) + " ";
	return all;
}

// Like Shown, but with the rows hidden under collapsed ones included.
std::string
FullTexts(BOutlineListView* list)
{
	std::string all;
	for (int32 i = 0; i < list->FullListCountItems(); i++)
		all += std::string(static_cast<BStringItem*>(list->FullListItemAt(i))->Text()) + " ";
	return all;
}

} // namespace

TEST(ListView, AddItemsPutsRowsAtSeveralPlacesAtOnce)
{
	Fixture<BListView> f(5);
	f.window->Lock();
	BListView* list = f.list;
	list->Select(3);
	BListItem* three = list->ItemAt(3);
	Row* made[] = {new Row("a"), new Row("b"), new Row("c"), new Row("d")};
	BListItem* rows[] = {made[0], made[1], made[2], made[3]};
	made[2]->Select(); // a selected row joins the selection
	// Refused calls change nothing.
	BListItem* inList[] = {rows[0], list->ItemAt(0)};
	BListItem* twice[] = {rows[0], rows[0]};
	BListItem* withNull[] = {rows[0], nullptr};
	// Indexes may repeat but not go down, and may reach the count of rows (5, which appends) but
	// not pass it. The other refusals concern the rows: one already in the list, one given twice,
	// and a null.
	const int32 down[] = {2, 1};
	const int32 beyond[] = {0, 6};
	const int32 fine[] = {0, 1};
	struct Refused
	{
		BListItem** items;
		const int32* indices;
	} refused[] = {{rows, down}, {rows, beyond}, {inList, fine}, {twice, fine}, {withNull, fine}};
	for (const Refused& r : refused) {
		EXPECT_FALSE(list->AddItems(r.items, r.indices, 2));
		EXPECT_EQ(list->CountItems(), 5);
	}
	f.window->Unlock();
	ASSERT_TRUE(f.app.WaitUntilIdle());
	// Drops the message caused by Select(3), so that the one counted below can only come from
	// AddItems.
	f.window->Take();
	f.window->Lock();
	// Indexes refer to the list as it was before the call: a goes before row 0, b and c before row
	// 2 in the order given, and d at the end.
	const int32 indices[] = {0, 2, 2, 5};
	ASSERT_TRUE(list->AddItems(rows, indices, 4));
	EXPECT_EQ(Texts(list), "a row 0 row 1 b c row 2 row 3 row 4 d ");
	for (int32 i = 0; i < list->CountItems(); i++) {
		EXPECT_EQ(list->IndexOf(list->ItemAt(i)), i);
		EXPECT_EQ(list->ItemFrame(i).top, 20.0f * i);
		EXPECT_EQ(list->IndexOf(BPoint(5, 20.0f * i + 10)), i);
	}
	// c lands at 4 and joins the selection because it was selected before being added. Row 3 moves
	// from 3 to 6, as a, b and c now stand before it.
	EXPECT_EQ(list->CurrentSelection(0), 4);
	EXPECT_EQ(list->CurrentSelection(1), list->IndexOf(three));
	EXPECT_EQ(list->CurrentSelection(2), -1);
	f.window->Unlock();
	ASSERT_TRUE(f.app.WaitUntilIdle());
	// One selection message for the call.
	std::vector<Sent> sent = f.window->Take();
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].indexes, (Indexes{4, 6}));
}

TEST(OutlineListView, AddItemsPlacesRowsUnderShownAndCollapsedRows)
{
	Fixture<Tree> f(0);
	f.window->Lock();
	Tree* t = f.list;
	Row* a = new Row("a");
	Row* b = new Row("b");
	t->AddItem(a);
	t->AddUnder(new Row("a2"), a);
	t->AddUnder(new Row("a1"), a);
	t->AddItem(b);
	t->AddUnder(new Row("b1"), b);
	t->AddItem(new Row("c"));
	t->Collapse(b);
	ASSERT_EQ(FullTexts(t), "a a1 a2 b b1 c ");
	ASSERT_EQ(Shown(t), "a a1 a2 b c ");
	Row* w = new Row("w");
	Row* z = new Row("z", 1);
	// Each row goes under the row above it with a smaller level: x, y under a, z under the
	// collapsed b (hidden), v under the new w, which gets a latch.
	BListItem* rows[] = {new Row("x", 1), new Row("y", 1), z, w, new Row("v", 1)};
	// These are places in the full list before the call, not among the shown rows: 1 is before a1,
	// 3 before b, 5 before c and 6 the end. So z comes after the hidden b1, and w and v are
	// appended in turn.
	const int32 indices[] = {1, 3, 5, 6, 6};
	ASSERT_TRUE(t->AddItems(rows, indices, 5));
	EXPECT_EQ(FullTexts(t), "a x a1 a2 y b b1 z c w v ");
	EXPECT_EQ(Shown(t), "a x a1 a2 y b c w v ");
	EXPECT_EQ(t->Superitem(z), b);
	EXPECT_FALSE(z->IsItemVisible());
	EXPECT_TRUE(w->HasSubitems());
	EXPECT_EQ(t->CountItemsUnder(a, true), 4);
	// Both kinds of index must agree with the rows' new places, since one call moved rows in the
	// shown list and in the full list by different amounts.
	for (int32 i = 0; i < t->CountItems(); i++)
		EXPECT_EQ(t->IndexOf(t->ItemAt(i)), i);
	for (int32 i = 0; i < t->FullListCountItems(); i++)
		EXPECT_EQ(t->FullListIndexOf(t->FullListItemAt(i)), i);
	t->Expand(b);
	EXPECT_EQ(Shown(t), "a x a1 a2 y b b1 z c w v ");
	// Nothing hidden: the same at the top level and under a row.
	t->Collapse(w);
	t->Expand(w);
	BListItem* more[] = {new Row("0"), new Row("x0", 1), new Row("end")};
	// The full list now holds 11 rows, so 11 appends; 2 is the place of a1, which puts x0 between
	// x and a1.
	const int32 places[] = {0, 2, 11};
	ASSERT_TRUE(t->AddItems(more, places, 3));
	EXPECT_EQ(Shown(t), "0 a x x0 a1 a2 y b b1 z c w v end ");
	EXPECT_EQ(FullTexts(t), Shown(t));
	f.window->Unlock();
}
