/*
 * Runs the outline list in a headless application over real files and checks its rows, selection,
 * columns and painted pixels. Listings and node-monitor notices reach the view in the window's
 * thread, after the call or file change that caused them. TestView therefore bumps a shared
 * counter once it has handled each one, and WaitFor checks its condition again at every bump. A
 * test calls Show before SetFolder, then waits, then looks at the view, in most places with the
 * window locked. That lock must be released before waiting, or the view could handle nothing.
 */
#include "corvale_lib/OutlineEntryListView.h"

#include "corvale_lib/EntryColumns.h"
#include "corvale_lib/Pooler.h"

#include <app/Message.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <storage/Entry.h>
#include <storage/Node.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testing/HeadlessApp.h"

namespace fs = std::filesystem;

namespace {

// Only a guard against hangs.
constexpr auto kHangGuard = std::chrono::seconds(60);

// A counter and not a flag: a waiter compares it with the value it saw earlier, so a bump that
// comes before the wait begins is still noticed. The count is read and changed only under the
// lock.
struct Signal
{
	std::mutex lock;
	std::condition_variable changed;
	int64 count = 0;
	void Bump()
	{
		std::lock_guard<std::mutex> guard(lock);
		count++;
		changed.notify_all();
	}
};

// The view, telling the test each time it has handled a message or a node-monitor notice.
class TestView : public KOutlineEntryListView
{
public:
	TestView(uint32 mode, Signal* signal)
	    : KOutlineEntryListView(BRect(0, 0, 299, 199), "outline", B_MINI_ICON, mode,
	          B_FOLLOW_ALL, B_WILL_DRAW),
	      fSignal(signal)
	{
	}
	void MessageReceived(BMessage* message) override
	{
		// Counts every batch that arrives, also one from a listing the view has since dropped.
		if (message->what == kFeederAdd)
			batches++;
		KOutlineEntryListView::MessageReceived(message);
		// Bumped after the base class is done, here and in the hooks below, so that a woken test
		// sees the result of the message and not the state before it.
		fSignal->Bump();
	}
	void EntryCreated(entry_ref ref) override
	{
		KOutlineEntryListView::EntryCreated(ref);
		fSignal->Bump();
	}
	void EntryRemoved(int64 node, node_ref directory) override
	{
		KOutlineEntryListView::EntryRemoved(node, directory);
		fSignal->Bump();
	}
	void EntryMoved(int64 node, entry_ref ref, node_ref to, node_ref from) override
	{
		KOutlineEntryListView::EntryMoved(node, ref, to, from);
		fSignal->Bump();
	}

	int32 batches = 0;

private:
	// Belongs to the fixture, which closes the window and so ends the view before the signal goes.
	Signal* fSignal;
};

void
Touch(const fs::path& path)
{
	std::ofstream(path) << "x";
}

// The path has to exist, as a ref is made from its folder on the disk.
entry_ref
RefOf(const fs::path& path)
{
	entry_ref ref;
	get_ref_for_path(path.c_str(), &ref);
	return ref;
}

class OutlineTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The application comes first, since no window can be made without one.
		fApp = std::make_unique<kits_testing::HeadlessApp>(640, 480);
		main_pooler = new KPooler();
		// The process id keeps test processes running side by side out of each other's folders.
		// Leftovers under the same name are cleared before use.
		fRoot = fs::path(getenv("HOME")) / ("outline-" + std::to_string(getpid()));
		fs::remove_all(fRoot);
		fs::create_directories(fRoot);
	}
	void TearDown() override
	{
		if (fWindow != nullptr && fWindow->Lock()) {
			// Quit() deletes the window, so its thread is noted first. Waiting for that thread
			// makes sure that no view code is running when the pooler and the application go.
			thread_id thread = fWindow->Thread();
			fWindow->Quit();
			status_t result;
			wait_for_thread(thread, &result);
		}
		delete main_pooler;
		main_pooler = nullptr;
		fApp.reset();
		fs::remove_all(fRoot);
	}

	// Called once in a test, before the folder is set: the other helpers use the window and the
	// view made here. It returns with the application idle, so later messages come from what the
	// test does.
	TestView* Show(uint32 mode)
	{
		fWindow = new BWindow(BRect(50, 50, 349, 249), "outline", B_TITLED_WINDOW, 0);
		fView = new TestView(mode, &fSignal);
		fWindow->Lock();
		fWindow->AddChild(fView);
		fWindow->Unlock();
		fWindow->Show();
		EXPECT_TRUE(fApp->WaitUntilIdle());
		return fView;
	}

	void SetFolder(const fs::path& folder)
	{
		entry_ref ref = RefOf(folder);
		fWindow->Lock();
		// Forced, so setting the folder that is already shown lists it again.
		fView->SetDirectory(&ref, true);
		fWindow->Unlock();
	}

	// Waits until the predicate holds with the window locked, woken by each message the view
	// handles.
	bool WaitFor(const std::function<bool()>& predicate)
	{
		for (;;) {
			// The count is read before the predicate runs. If a message is handled between the
			// two, the count already differs and the wait below returns at once; read afterwards,
			// that bump would be lost and the test could hang.
			int64 seen;
			{
				std::lock_guard<std::mutex> guard(fSignal.lock);
				seen = fSignal.count;
			}
			// The signal's lock is not held here. The view bumps the signal while its window is
			// locked, so holding both in the opposite order could deadlock.
			fWindow->Lock();
			bool done = predicate();
			fWindow->Unlock();
			if (done)
				return true;
			std::unique_lock<std::mutex> guard(fSignal.lock);
			// The limit applies to each wait, not to the sum: it runs out only when the view
			// handles nothing for that long.
			if (!fSignal.changed.wait_for(guard, kHangGuard, [&] { return fSignal.count != seen; }))
				return false;
		}
	}

	bool ListingDone() { return fView->CountPendingListings() == 0; }

	// The names of the rows under parent (null: top level) in order, with the level checked.
	std::vector<std::string> Names(BListItem* parent = nullptr)
	{
		std::vector<std::string> names;
		// True means one level only: children of the parent count, also while it is folded, but
		// their own children do not.
		int32 count = fView->CountItemsUnder(parent, true);
		for (int32 i = 0; i < count; i++) {
			auto* row = dynamic_cast<KDirectoryEntryItem*>(fView->ItemUnderAt(parent, true, i));
			// A row of another class shows up as "?" and so fails the comparison instead of being
			// skipped.
			names.push_back(row != nullptr ? row->Name() : "?");
		}
		return names;
	}

	// Searches the full list, rows inside folded folders included, and returns the first match at
	// any level. The pointer is good only as long as the row stays in the list.
	KDirectoryEntryItem* RowNamed(const std::string& name)
	{
		for (int32 i = 0; i < fView->FullListCountItems(); i++) {
			auto* row = dynamic_cast<KDirectoryEntryItem*>(fView->FullListItemAt(i));
			if (row != nullptr && name == row->Name())
				return row;
		}
		return nullptr;
	}

	std::unique_ptr<kits_testing::HeadlessApp> fApp;
	Signal fSignal;
	fs::path fRoot;
	BWindow* fWindow = nullptr;
	TestView* fView = nullptr;
};

} // namespace

TEST_F(OutlineTest, AFolderArrivesInBatchesSortedByTheCurrentColumn)
{
	std::vector<std::string> expected;
	// Files are made from f24 down to f00, so rows left in order of creation would fail. The two
	// digits make the order of the text that of the numbers.
	for (int i = 24; i >= 0; i--) {
		char name[16];
		snprintf(name, sizeof name, "f%02d", i);
		Touch(fRoot / name);
		expected.insert(expected.begin(), name);
	}
	Show(LIST_UNFOLD);
	SetFolder(fRoot);
	ASSERT_TRUE(WaitFor([&] { return ListingDone(); }));
	fWindow->Lock();
	// The 25 entries must come in exactly three messages; another batch size may change this
	// number.
	EXPECT_EQ(fView->batches, 3);
	EXPECT_EQ(Names(), expected);
	EXPECT_EQ(fView->PaneInfoView()->Contents(), 25);
	// The same folder again changes nothing without force.
	entry_ref ref = RefOf(fRoot);
	EXPECT_EQ(fView->SetDirectoryStatus(&ref, false), (status_t)kOutlineSameDirectory);
	EXPECT_EQ(fView->FullListCountItems(), 25);
	// Sorting the other way, then a new row merges in at its place.
	KColumn* name = fView->ColumnAt(1);
	// Named through KHeader because the list has a Select of its own for rows. Selecting the
	// column that already sorts turns its order round.
	fView->KHeader::Select(name);
	EXPECT_EQ(name->SortOrder(), SORT_DESCENDING);
	fWindow->Unlock();
	Touch(fRoot / "f10a");
	ASSERT_TRUE(WaitFor([&] { return fView->FullListCountItems() == 26; }));
	fWindow->Lock();
	std::vector<std::string> names = Names();
	EXPECT_EQ(names.front(), "f24");
	// Descending, f24 is row 0 and f10 was row 14. The name f10a sorts after f10, so here it comes
	// just before it: it takes row 14 and pushes f10 to 15.
	EXPECT_EQ(names[24 - 10], "f10a");
	EXPECT_EQ(names.back(), "f00");
	fWindow->Unlock();
	// Clicks and scrolling while a forced relisting runs do no harm.
	SetFolder(fRoot);
	fApp->Click(BPoint(100, 80));
	ASSERT_TRUE(WaitFor([&] { return ListingDone() && fView->FullListCountItems() == 26; }));
}

TEST_F(OutlineTest, AFolderUnfoldsOnceAndFollowsChangesInside)
{
	fs::create_directories(fRoot / "sub");
	fs::create_directories(fRoot / "empty");
	Touch(fRoot / "sub" / "b");
	Touch(fRoot / "sub" / "d");
	Touch(fRoot / "plain");
	Show(LIST_UNFOLD);
	SetFolder(fRoot);
	ASSERT_TRUE(WaitFor([&] { return ListingDone() && fView->FullListCountItems() == 3; }));
	fWindow->Lock();
	KDirectoryEntryItem* sub = RowNamed("sub");
	ASSERT_NE(sub, nullptr);
	// Outside the folders-only mode each of these folders can be unfolded, even the empty one; a
	// plain file cannot.
	EXPECT_TRUE(sub->HasSubitems());
	EXPECT_TRUE(RowNamed("empty")->HasSubitems());
	EXPECT_FALSE(RowNamed("plain")->HasSubitems());
	fView->Expand(sub);
	fWindow->Unlock();
	// The pointer to the row stays usable throughout, because the changes below are inside the
	// folder and leave its own row alone.
	ASSERT_TRUE(WaitFor([&] { return ListingDone() && Names(sub).size() == 2; }));
	Touch(fRoot / "sub" / "c");
	ASSERT_TRUE(WaitFor([&] { return Names(sub).size() == 3; }));
	// The rows go from b, c, d to c, d with the removal, and to c, a with the renaming.
	fs::remove(fRoot / "sub" / "b");
	fs::rename(fRoot / "sub" / "d", fRoot / "sub" / "a");
	ASSERT_TRUE(WaitFor([&] { return Names(sub).size() == 2 && RowNamed("a") != nullptr; }));
	fWindow->Lock();
	// The renamed row keeps its place.
	EXPECT_EQ(Names(sub), (std::vector<std::string>{"c", "a"}));
	EXPECT_EQ(RowNamed("a")->OutlineLevel(), 1u);
	// Only the top level is counted: sub, empty and plain, not the two rows inside sub.
	EXPECT_EQ(fView->PaneInfoView()->Contents(), 3);
	// Folding and unfolding again lists nothing again.
	fView->Collapse(sub);
	fView->Expand(sub);
	fWindow->Unlock();
	EXPECT_TRUE(fApp->WaitUntilIdle());
	fWindow->Lock();
	EXPECT_EQ(fView->CountPendingListings(), 0);
	EXPECT_EQ(Names(sub).size(), 2u);
	fWindow->Unlock();
}

TEST_F(OutlineTest, LiveChangesKeepTheSelectionAndAddNoSecondRow)
{
	for (const char* name : {"a", "b", "c"})
		Touch(fRoot / name);
	Show(LIST_UNFOLD | LIST_MULTIPLE_SELECTION);
	SetFolder(fRoot);
	ASSERT_TRUE(WaitFor([&] { return ListingDone() && fView->FullListCountItems() == 3; }));
	fWindow->Lock();
	entry_ref b = RefOf(fRoot / "b");
	fView->Select(&b, false);
	KDirectoryEntryItem* row = RowNamed("b");
	EXPECT_TRUE(row->IsSelected());
	// The monitor already showing an entry: a second notice of it adds nothing.
	entry_ref c = RefOf(fRoot / "c");
	// Calls the base class directly, as if a notice had come for an entry the listing already
	// brought. The window is locked, so the result can be checked at once.
	fView->KOutlineEntryListView::EntryCreated(c);
	EXPECT_EQ(fView->FullListCountItems(), 3);
	fWindow->Unlock();

	fs::rename(fRoot / "b", fRoot / "zz");
	fs::remove(fRoot / "a");
	Touch(fRoot / "d");
	// The three changes are reported one by one, so the test waits for all of them and not for the
	// row count, which is 3 before and after.
	ASSERT_TRUE(WaitFor([&] {
		return RowNamed("zz") != nullptr && RowNamed("a") == nullptr && RowNamed("d") != nullptr;
	}));
	fWindow->Lock();
	// The same object, not a new row with the new name; that is what keeps the selection.
	EXPECT_EQ(RowNamed("zz"), row);
	EXPECT_TRUE(row->IsSelected());
	// The renamed row stays in the place of b, while d is merged in behind c.
	EXPECT_EQ(Names(), (std::vector<std::string>{"zz", "c", "d"}));
	EXPECT_EQ(fView->PaneInfoView()->Contents(), 3);
	BMessage selection;
	entry_ref folder;
	EXPECT_EQ(fView->GetSelection(&folder, &selection), B_OK);
	entry_ref selected;
	// The selection is handed out under the new name, so the ref in the row was updated too.
	ASSERT_EQ(selection.FindRef("refs", &selected), B_OK);
	EXPECT_STREQ(selected.name, "zz");
	fWindow->Unlock();
}

TEST_F(OutlineTest, AnUnfoldedFolderRemovedOrMovedAwayTakesItsRowsWithIt)
{
	fs::create_directories(fRoot / "shown");
	fs::create_directories(fRoot / "elsewhere");
	for (const char* sub : {"gone", "moved"}) {
		fs::create_directories(fRoot / "shown" / sub / "deeper");
		Touch(fRoot / "shown" / sub / "file");
	}
	Show(LIST_UNFOLD);
	SetFolder(fRoot / "shown");
	ASSERT_TRUE(WaitFor([&] { return ListingDone() && fView->FullListCountItems() == 2; }));
	fWindow->Lock();
	for (const char* sub : {"gone", "moved"})
		fView->Expand(RowNamed(sub));
	fWindow->Unlock();
	// Six rows: gone and moved, each with deeper and file inside.
	ASSERT_TRUE(WaitFor([&] { return ListingDone() && fView->FullListCountItems() == 6; }));
	fWindow->Lock();
	// Two rows have this name and the first is taken, so one of the branches is unfolded a level
	// further before it goes.
	fView->Expand(RowNamed("deeper"));
	fWindow->Unlock();

	fs::remove_all(fRoot / "shown" / "gone");
	fs::rename(fRoot / "shown" / "moved", fRoot / "elsewhere" / "moved");
	ASSERT_TRUE(WaitFor([&] { return fView->FullListCountItems() == 0; }));
	fWindow->Lock();
	EXPECT_EQ(fView->PaneInfoView()->Contents(), 0);
	fWindow->Unlock();
	// Changes in the folder moved away are no longer shown.
	Touch(fRoot / "elsewhere" / "moved" / "late");
	// Made after the file in the folder moved away. If that one were still followed, its row would
	// add to the count or arrive in place of this one.
	Touch(fRoot / "shown" / "new");
	ASSERT_TRUE(WaitFor([&] { return fView->FullListCountItems() == 1; }));
	fWindow->Lock();
	EXPECT_NE(RowNamed("new"), nullptr);
	fWindow->Unlock();
}

TEST_F(OutlineTest, FoldersOnlyListsFoldersWithLatchesWhereTheyHoldFolders)
{
	fs::create_directories(fRoot / "withsub" / "inner");
	fs::create_directories(fRoot / "leaf");
	Touch(fRoot / "file");
	Show(LIST_UNFOLD | LIST_FOLDERS_ONLY);
	SetFolder(fRoot);
	// Two rows for three entries: the plain file is left out.
	ASSERT_TRUE(WaitFor([&] { return ListingDone() && fView->FullListCountItems() == 2; }));
	fWindow->Lock();
	EXPECT_TRUE(RowNamed("withsub")->HasSubitems());
	// An unfolded leaf would show nothing in this mode, so it gets no latch.
	EXPECT_FALSE(RowNamed("leaf")->HasSubitems());
	fWindow->Unlock();
	Touch(fRoot / "later");
	// Serves as a marker: once its row is there, the file made before it has had its chance to
	// appear.
	fs::create_directories(fRoot / "zlater");
	ASSERT_TRUE(WaitFor([&] { return RowNamed("zlater") != nullptr; }));
	fWindow->Lock();
	EXPECT_EQ(RowNamed("later"), nullptr);
	EXPECT_EQ(fView->FullListCountItems(), 3);
	fWindow->Unlock();
}

TEST_F(OutlineTest, BatchesOfADroppedListingAreFreedNotAdded)
{
	fs::create_directories(fRoot / "one");
	fs::create_directories(fRoot / "two");
	for (int i = 0; i < 200; i++)
		Touch(fRoot / "one" / ("x" + std::to_string(i)));
	Touch(fRoot / "two" / "only");
	Show(LIST_UNFOLD);
	SetFolder(fRoot / "one");
	// Set without waiting, so batches of the first folder may still be under way when the second
	// one takes over. None of its 200 names may turn up.
	SetFolder(fRoot / "two");
	ASSERT_TRUE(WaitFor([&] { return ListingDone() && fView->FullListCountItems() == 1; }));
	EXPECT_TRUE(fApp->WaitUntilIdle());
	fWindow->Lock();
	EXPECT_EQ(Names(), (std::vector<std::string>{"only"}));
	// A listing that fails (not a folder) is not watched and leaves nothing pending.
	entry_ref file = RefOf(fRoot / "two" / "only");
	// No force is needed, since this is a different entry from the one shown. The old rows go
	// although the new listing fails.
	fView->SetDirectory(&file, false);
	fWindow->Unlock();
	ASSERT_TRUE(WaitFor([&] { return ListingDone(); }));
	EXPECT_EQ(fView->FullListCountItems(), 0);
}

TEST_F(OutlineTest, AViewTakenOutOfItsWindowMidListingListsAgainWhenPutBack)
{
	fs::create_directories(fRoot / "many");
	// Enough files that the listing is still running when the first batch arrives.
	for (int i = 0; i < 3000; i++)
		Touch(fRoot / "many" / ("f" + std::to_string(i)));
	Show(0);
	SetFolder(fRoot / "many");
	ASSERT_TRUE(WaitFor([&] { return fView->batches > 0; }));
	// Out while batches are still on their way (they are freed, not lost in the queue), and in
	// again: the folder is listed whole.
	fWindow->Lock();
	// RemoveSelf does not delete the view. The lock is held until it is back, so no message is
	// handled in between.
	fView->RemoveSelf();
	fWindow->AddChild(fView);
	fWindow->Unlock();
	ASSERT_TRUE(WaitFor([&] { return ListingDone() && fView->FullListCountItems() == 3000; }));
	EXPECT_TRUE(fApp->WaitUntilIdle());
	fWindow->Lock();
	// Counted again once all is quiet: a late batch from the first listing would push the number
	// above 3000.
	EXPECT_EQ(fView->FullListCountItems(), 3000);
	fWindow->Unlock();
}

TEST_F(OutlineTest, AnAttributeColumnIsInsertedAndFilled)
{
	Touch(fRoot / "tagged");
	{
		BNode node((fRoot / "tagged").c_str());
		const char value[] = "blue";
		// The size includes the closing zero, so five bytes are written for "blue".
		ASSERT_EQ(node.WriteAttr("user:colour", B_STRING_TYPE, 0, value, sizeof value),
		    (ssize_t)sizeof value);
	}
	Show(LIST_UNFOLD);
	fWindow->Lock();
	KAttrHeaderView* header =
	    new KAttrHeaderView(BRect(0, 0, 299, 15), "header", fView, B_FOLLOW_NONE, 0);
	fWindow->AddChild(header);
	fWindow->Unlock();
	SetFolder(fRoot);
	ASSERT_TRUE(WaitFor([&] { return ListingDone() && fView->FullListCountItems() == 1; }));
	fWindow->Lock();
	KColumn* name = fView->ColumnAt(1);
	BMessage choice(ENTRY_COLUMN_ATTR);
	choice.AddString("attr:name", "user:colour");
	choice.AddString("MIME_type", "text/plain");
	// The menu choice is handed over directly, without opening a menu. The new column goes in
	// before the one clicked: it becomes column 1, the name moves from 1 to 2, and two columns
	// become three.
	EXPECT_TRUE(header->PopupMenuAction(nullptr, &choice, name));
	ASSERT_EQ(fView->CountColumns(), 3);
	auto* column = dynamic_cast<KAttrColumn*>(fView->ColumnAt(1));
	ASSERT_NE(column, nullptr);
	EXPECT_STREQ(column->AttrName(), "user:colour");
	EXPECT_EQ(fView->ColumnAt(2), name);
	BString text;
	// The row was listed before the column existed, so its value had to be fetched afterwards.
	EXPECT_STREQ(RowNamed("tagged")->AttrText("user:colour", &text), "blue");
	fView->Invalidate();
	fWindow->Unlock();
	EXPECT_TRUE(fApp->WaitUntilIdle());
	// The archive keeps the columns, the first failure would be reported.
	fWindow->Lock();
	BMessage archive;
	EXPECT_EQ(fView->StoreInArchive(&archive), B_OK);
	// Restoring replaces the columns; were they added to those present, there would be more than
	// three.
	EXPECT_EQ(fView->RestoreFromArchive(&archive), B_OK);
	EXPECT_EQ(fView->CountColumns(), 3);
	fWindow->Unlock();
}

TEST_F(OutlineTest, TwentyThousandEntriesCreatedWhileShownConverge)
{
	Show(LIST_UNFOLD);
	constexpr int kCount = 20000;
	for (int i = 0; i < kCount / 2; i++)
		Touch(fRoot / ("e" + std::to_string(i)));
	SetFolder(fRoot);
	// Created, and some removed, while the listing runs.
	for (int i = kCount / 2; i < kCount; i++)
		Touch(fRoot / ("e" + std::to_string(i)));
	// Takes out 200 files, half from those made before the listing and half from those made during
	// it, which leaves 19800.
	for (int i = 0; i < kCount; i += 100)
		fs::remove(fRoot / ("e" + std::to_string(i)));
	const int kExpected = kCount - kCount / 100;
	// The text after the assertion is built only when it fails. It names the rows that appear
	// twice or whose file no longer exists.
	ASSERT_TRUE(WaitFor([&] { return ListingDone() && fView->FullListCountItems() == kExpected; }))
	    << fView->FullListCountItems() << " rows, " << fView->CountPendingListings() << " listing, "
	    << [&] {
		       std::string odd;
		       std::set<std::string> seen;
		       fWindow->Lock();
		       for (const std::string& n : Names()) {
			       if (!seen.insert(n).second || !fs::exists(fRoot / n))
				       odd += n + " ";
		       }
		       fWindow->Unlock();
		       return odd;
	       }();
	EXPECT_TRUE(fApp->WaitUntilIdle());
	fWindow->Lock();
	std::vector<std::string> names = Names();
	EXPECT_EQ(int(names.size()), kExpected);
	std::set<std::string> unique(names.begin(), names.end());
	EXPECT_EQ(int(unique.size()), kExpected);
	// Sorted as text, so e10 comes before e2.
	EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
	// e0 is one of the removed multiples of 100; e19999 is not.
	EXPECT_EQ(unique.count("e0"), 0u);
	EXPECT_EQ(unique.count("e19999"), 1u);
	EXPECT_EQ(fView->PaneInfoView()->Contents(), kExpected);
	fWindow->Unlock();
}

TEST_F(OutlineTest, TheHighlightedColumnIsShadedAndRowsAreLined)
{
	Touch(fRoot / "a");
	Touch(fRoot / "b");
	Show(LIST_HIGHLIGHT_COLUMN);
	SetFolder(fRoot);
	ASSERT_TRUE(WaitFor([&] { return ListingDone() && fView->FullListCountItems() == 2; }));
	EXPECT_TRUE(fApp->WaitUntilIdle());
	fWindow->Lock();
	ASSERT_EQ(fView->CurrentColumn(), fView->ColumnAt(1)); // sorted by name
	// Leaves out alpha, as does the mask on the pixels read below.
	auto rgb = [](rgb_color c) { return uint32(c.red) << 16 | uint32(c.green) << 8 | c.blue; };
	uint32 plain = rgb(fView->LowColor());
	uint32 shaded = rgb(tint_color(fView->LowColor(), B_DARKEN_1_TINT));
	BRect row = fView->ItemFrame(0);
	float nameRight = fView->ColumnAt(1)->RightBorder();
	// Places on the first row: the indentation strip, the icon cell above its icon (the first
	// column goes with the name column), the far end of the name cell on its top and last pixel
	// rows, and the row's bottom line.
	struct Place
	{
		float x, y;
	} places[] = {{2, row.top + 1}, {20, row.top}, {nameRight - 2, row.top},
	    {nameRight - 2, row.bottom - 1}, {nameRight - 2, row.bottom}, {2, row.bottom}};
	std::vector<BPoint> points;
	// Converted while the window is locked; the pixels are read later from the screen, without the
	// view.
	for (const Place& place : places)
		points.push_back(fView->ConvertToScreen(BPoint(place.x, place.y)));
	fWindow->Unlock();
	const uint32 line = 0xfafafa;
	struct Case
	{
		uint32 mode;
		std::vector<uint32> expected;
	} cases[] = {
	    {LIST_HIGHLIGHT_COLUMN, {shaded, shaded, shaded, shaded, line, line}},
	    {0, {plain, plain, plain, plain, plain, plain}},
	};
	// The same view is switched from one mode to the other. In the second pass the bottom line
	// must be gone as well as the shade, so both belong to the highlight mode.
	for (const Case& c : cases) {
		fWindow->Lock();
		BMessage archive;
		// An archive that holds nothing but the mode is enough to change it.
		archive.AddInt32("list_view::mode", int32(c.mode));
		fView->RestoreFromArchive(&archive);
		fView->Invalidate();
		fWindow->Unlock();
		// Painting happens later in the window's thread, so pixels read before this could still
		// show the previous mode.
		EXPECT_TRUE(fApp->WaitUntilIdle());
		for (size_t i = 0; i < points.size(); i++)
			EXPECT_EQ(fApp->PixelAt(points[i]) & 0xffffff, c.expected[i])
			    << "mode " << c.mode << ", place " << i;
	}
}
