// Dragging rows out of the outline list and dropping entries onto it, driven like a user on the
// headless screen: when a press becomes a drag, what a drag carries, the drop target shown over
// the list, and what each drop does to the files (moves, refusals, clashes, errors, a launch,
// moves between volumes).
#include "corvale_lib/EntryMover.h"
#include "corvale_lib/OutlineEntryListView.h"
#include "corvale_lib/Pooler.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <app/Roster.h>
#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <storage/Entry.h>
#include <storage/MimeType.h>
#include <storage/Node.h>
#include <storage/NodeInfo.h>
#include <storage/Path.h>
#include <support/List.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/HeadlessApp.h"

namespace fs = std::filesystem;

namespace {

// Only a guard against hangs.
constexpr auto kHangGuard = std::chrono::seconds(60);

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

// The list, telling the test about each message and notice it handled, each press it was asked
// to turn into a drag and each drop whose work has ended.
class DragView : public KOutlineEntryListView
{
public:
	explicit DragView(Signal* signal)
	    : KOutlineEntryListView(BRect(0, 0, 299, 399), "outline", B_MINI_ICON,
	          LIST_UNFOLD | LIST_MULTIPLE_SELECTION, B_FOLLOW_ALL, B_WILL_DRAW),
	      fSignal(signal)
	{
	}
	bool InitiateDrag(BPoint where, int32 index, bool wasSelected) override
	{
		bool started = KOutlineEntryListView::InitiateDrag(where, index, wasSelected);
		drags.push_back(started);
		return started;
	}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == kEntryDropDone) {
			dropsDone++;
			lastStatus = message->GetInt32("status", B_ERROR);
		}
		if (message->what == B_SIMPLE_DATA && message->WasDropped())
			drops++;
		KOutlineEntryListView::MessageReceived(message);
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

	std::vector<bool> drags;
	int32 drops = 0;
	int32 dropsDone = 0;
	status_t lastStatus = B_OK;

private:
	Signal* fSignal;
};

// A view of another window that keeps what is dropped on it.
class Catcher : public BView
{
public:
	Catcher() : BView(BRect(0, 0, 199, 199), "catcher", B_FOLLOW_ALL, B_WILL_DRAW) {}
	void MessageReceived(BMessage* message) override
	{
		if (message->WasDropped()) {
			caught = *message;
			count++;
			return;
		}
		BView::MessageReceived(message);
	}
	BMessage caught;
	int32 count = 0;
};

void
Write(const fs::path& path, const std::string& text)
{
	std::ofstream(path) << text;
}

std::string
Read(const fs::path& path)
{
	std::ifstream in(path);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

entry_ref
RefOf(const fs::path& path)
{
	entry_ref ref;
	get_ref_for_path(path.c_str(), &ref);
	return ref;
}

// Removes a folder outside the test's home when the test ends, however it ends.
struct Removed
{
	fs::path path;
	~Removed() { fs::remove_all(path); }
};

std::string
PathOf(const entry_ref& ref)
{
	BPath path(&ref);
	return path.InitCheck() == B_OK ? path.Path() : "";
}

class OutlineDragTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		fApp = std::make_unique<kits_testing::HeadlessApp>(800, 600);
		main_pooler = new KPooler();
		fRoot = fs::path(getenv("HOME")) / ("drag-" + std::to_string(getpid()));
		fs::remove_all(fRoot);
		fs::create_directories(fRoot);
	}
	void TearDown() override
	{
		for (BWindow* window : {fOther, fWindow}) {
			if (window != nullptr && window->Lock()) {
				thread_id thread = window->Thread();
				window->Quit();
				status_t result;
				wait_for_thread(thread, &result);
			}
		}
		delete main_pooler;
		main_pooler = nullptr;
		fApp.reset();
		fs::remove_all(fRoot);
	}

	// The list in a window at (50, 50), showing folder; rows are 300 pixels wide.
	void Show(const fs::path& folder)
	{
		fWindow = new BWindow(BRect(50, 50, 349, 449), "outline", B_TITLED_WINDOW, 0);
		fView = new DragView(&fSignal);
		fWindow->Lock();
		fWindow->AddChild(fView);
		fWindow->Unlock();
		fWindow->Show();
		ASSERT_TRUE(fApp->WaitUntilIdle());
		entry_ref ref = RefOf(folder);
		fWindow->Lock();
		fView->SetDirectory(&ref, true);
		fWindow->Unlock();
		ASSERT_TRUE(WaitFor([&] { return fView->CountPendingListings() == 0; }));
		ASSERT_TRUE(fApp->WaitUntilIdle());
	}

	Catcher* ShowCatcher()
	{
		fOther = new BWindow(BRect(500, 50, 699, 249), "catcher", B_TITLED_WINDOW, 0);
		auto* catcher = new Catcher();
		fOther->Lock();
		fOther->AddChild(catcher);
		fOther->Unlock();
		fOther->Show();
		// The list's window active again, so that a press there is not taken as activation.
		fWindow->Activate();
		EXPECT_TRUE(fApp->WaitUntilIdle());
		return catcher;
	}

	// Waits until the predicate holds with the window locked, woken by each message the view
	// handles.
	bool WaitFor(const std::function<bool()>& predicate)
	{
		for (;;) {
			int64 seen;
			{
				std::lock_guard<std::mutex> guard(fSignal.lock);
				seen = fSignal.count;
			}
			fWindow->Lock();
			bool done = predicate();
			fWindow->Unlock();
			if (done)
				return true;
			std::unique_lock<std::mutex> guard(fSignal.lock);
			if (!fSignal.changed.wait_for(guard, kHangGuard, [&] { return fSignal.count != seen; }))
				return false;
		}
	}

	bool DropsDone(int32 count)
	{
		return WaitFor([&] { return fView->dropsDone == count; });
	}

	// The screen point on the name of the shown row of that name (in its folder's outline).
	BPoint RowPoint(const std::string& name)
	{
		BPoint point(-1, -1);
		fWindow->Lock();
		for (int32 i = 0; i < fView->CountItems(); i++) {
			auto* row = dynamic_cast<KDirectoryEntryItem*>(fView->ItemAt(i));
			if (row != nullptr && name == row->Name()) {
				BRect frame = fView->ConvertToScreen(fView->ItemFrame(i));
				point = BPoint(frame.left + 60, floorf((frame.top + frame.bottom) / 2));
				break;
			}
		}
		fWindow->Unlock();
		return point;
	}

	BPoint BelowTheRows()
	{
		fWindow->Lock();
		BPoint point = fView->ConvertToScreen(BPoint(60, fView->Bounds().bottom - 10));
		fWindow->Unlock();
		return point;
	}

	void Select(const std::vector<std::string>& names)
	{
		fWindow->Lock();
		fView->DeselectAll();
		for (int32 i = 0; i < fView->CountItems(); i++) {
			auto* row = dynamic_cast<KDirectoryEntryItem*>(fView->ItemAt(i));
			if (row != nullptr
			    && std::find(names.begin(), names.end(), row->Name()) != names.end())
				fView->Select(i, true);
		}
		fWindow->Unlock();
	}

	void Expand(const std::string& name)
	{
		fWindow->Lock();
		for (int32 i = 0; i < fView->FullListCountItems(); i++) {
			auto* row = dynamic_cast<KDirectoryEntryItem*>(fView->FullListItemAt(i));
			if (row != nullptr && name == row->Name())
				fView->Expand(row);
		}
		fView->Invalidate();
		fWindow->Unlock();
		ASSERT_TRUE(fApp->WaitUntilIdle());
		ASSERT_TRUE(WaitFor([&] { return fView->CountPendingListings() == 0; }));
		ASSERT_TRUE(fApp->WaitUntilIdle());
	}

	std::vector<std::string> Selected()
	{
		std::vector<std::string> names;
		fWindow->Lock();
		for (int32 i = 0; i < fView->CountItems(); i++) {
			auto* row = dynamic_cast<KDirectoryEntryItem*>(fView->ItemAt(i));
			if (row != nullptr && row->IsSelected())
				names.push_back(row->Name());
		}
		fWindow->Unlock();
		return names;
	}

	// A press on from, a move far enough to start a drag, then the pointer to each point in turn
	// and the release on the last.
	void DragAlong(BPoint from, const std::vector<BPoint>& points)
	{
		fApp->MoveTo(from);
		fApp->Press();
		fApp->MoveTo(from + BPoint(10, 0));
		for (BPoint point : points)
			fApp->MoveTo(point);
		fApp->Release();
	}

	// The alert on screen, once it is there, with its text.
	BAlert* WaitForAlert()
	{
		bigtime_t limit = system_time() + 60000000;
		while (system_time() < limit) {
			for (int32 i = 0; i < BPrivate::count_windows(); i++) {
				auto* alert = dynamic_cast<BAlert*>(BPrivate::window_at(i));
				if (alert != nullptr && !alert->IsHidden() && alert->Thread() >= 0) {
					fApp->WaitUntilIdle();
					return alert;
				}
			}
			fApp->WaitUntilIdle();
			snooze(1000);
		}
		return nullptr;
	}

	void Answer(BAlert* alert, int32 button)
	{
		alert->Lock();
		BButton* item = alert->ButtonAt(button);
		BRect r = item->ConvertToScreen(item->Bounds());
		alert->Unlock();
		fApp->Click(BPoint(floorf((r.left + r.right) / 2), floorf((r.top + r.bottom) / 2)));
	}

	std::unique_ptr<kits_testing::HeadlessApp> fApp;
	Signal fSignal;
	fs::path fRoot;
	BWindow* fWindow = nullptr;
	BWindow* fOther = nullptr;
	DragView* fView = nullptr;
};

} // namespace

// A press on a row not yet selected becomes a drag only when, after the pause, the pointer is
// more than 2 pixels away and the button still held; otherwise it is a click that selects it.
TEST_F(OutlineDragTest, APressBecomesADragOnlyWhenThePointerLeftAndTheButtonIsHeld)
{
	Write(fRoot / "a", "a");
	Write(fRoot / "b", "b");
	Show(fRoot);
	Catcher* catcher = ShowCatcher();
	struct Case
	{
		int32 dx, dy;
		bool releasedDuringThePause;
		bool drag;
	} cases[] = {
	    {2, 2, false, false},
	    {-2, 1, false, false},
	    {3, 0, false, true},
	    {0, -3, false, true},
	    {30, 0, true, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " " << c.releasedDuringThePause);
		Select({"a"});
		fView->drags.clear();
		BPoint b = RowPoint("b");
		fApp->MoveTo(b);
		fApp->Press();
		// The move and, when asked, the release reach the window together: the window cannot
		// take them while the test holds its lock.
		fWindow->Lock();
		fApp->Screen()->MovePointer(int32(b.x) + c.dx, int32(b.y) + c.dy);
		if (c.releasedDuringThePause)
			fApp->Screen()->ReleaseButtons(1);
		fWindow->Unlock();
		ASSERT_TRUE(fApp->WaitUntilIdle());
		if (!c.releasedDuringThePause) {
			// Over the other window, so that a drag has somewhere to go.
			fApp->MoveTo(BPoint(600, 150));
			fApp->Release();
		}
		ASSERT_EQ(fView->drags.size(), 1u);
		EXPECT_EQ(fView->drags[0], c.drag);
		EXPECT_EQ(Selected(), std::vector<std::string>{"b"});
		EXPECT_EQ(catcher->count, c.drag ? 1 : 0);
		catcher->count = 0;
	}
}

// Every selected row goes, but rows shown under a selected folder go with it, not on their own;
// the message carries the rows' indexes and entries, the actions and the list.
TEST_F(OutlineDragTest, ADragCarriesEachSelectedRowNotCoveredByADraggedFolder)
{
	fs::create_directories(fRoot / "box");
	Write(fRoot / "box" / "inner", "i");
	Write(fRoot / "box" / "other", "o");
	Write(fRoot / "c", "c");
	Write(fRoot / "d", "d");
	Show(fRoot);
	Expand("box");
	Catcher* catcher = ShowCatcher();
	// Shown: box, inner, other, c, d. A covered row selected does not end the walk.
	Select({"box", "inner", "c", "d"});
	BPoint from = RowPoint("c");
	DragAlong(from, {BPoint(600, 150)});
	ASSERT_EQ(catcher->count, 1);
	BMessage& drag = catcher->caught;
	EXPECT_EQ(drag.what, (uint32)B_SIMPLE_DATA);
	std::vector<std::string> refs;
	entry_ref ref;
	for (int32 i = 0; drag.FindRef("refs", i, &ref) == B_OK; i++)
		refs.push_back(PathOf(ref));
	EXPECT_EQ(refs, (std::vector<std::string>{(fRoot / "box").string(), (fRoot / "c").string(),
	                    (fRoot / "d").string()}));
	std::vector<int32> indexes;
	int32 index;
	for (int32 i = 0; drag.FindInt32("indexes", i, &index) == B_OK; i++)
		indexes.push_back(index);
	EXPECT_EQ(indexes, (std::vector<int32>{0, 3, 4}));
	std::vector<int32> actions;
	for (int32 i = 0; drag.FindInt32("be:actions", i, &index) == B_OK; i++)
		actions.push_back(index);
	EXPECT_EQ(actions,
	    (std::vector<int32>{int32(B_MOVE_TARGET), int32(B_LINK_TARGET), int32(B_TRASH_TARGET)}));
	void* source = nullptr;
	EXPECT_EQ(drag.FindPointer("corvale:source", &source), B_OK);
	EXPECT_EQ(source, fView);
}

// Over the list only folder and application rows become the target (selected alone); a plain
// file keeps the last target. Dropped back onto empty space of its own list, a file of the shown
// folder stays where it is.
TEST_F(OutlineDragTest, OnlyFoldersAndApplicationsAreShownAsTargets)
{
	fs::create_directories(fRoot / "box");
	Write(fRoot / "file.txt", "f");
	Write(fRoot / "tool", "t");
	{
		BNode node((fRoot / "tool").c_str());
		BNodeInfo info(&node);
		ASSERT_EQ(info.SetType("application/x-vnd.corvale-drag-tool"), B_OK);
	}
	Write(fRoot / "zz.txt", "z");
	Show(fRoot);
	Select({"zz.txt"});
	std::vector<std::string> seen;
	fApp->MoveTo(RowPoint("zz.txt"));
	fApp->Press();
	fApp->MoveTo(RowPoint("zz.txt") + BPoint(10, 0));
	for (const char* over : {"box", "file.txt", "tool", "file.txt"}) {
		fApp->MoveTo(RowPoint(over));
		std::vector<std::string> selected = Selected();
		seen.push_back(selected.size() == 1 ? selected[0] : "?");
	}
	fApp->MoveTo(BelowTheRows());
	fApp->Release();
	EXPECT_EQ(seen, (std::vector<std::string>{"box", "box", "tool", "tool"}));
	EXPECT_EQ(fView->drops, 1);
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_EQ(fView->dropsDone, 0);
	EXPECT_TRUE(fs::exists(fRoot / "zz.txt"));
}

// Rows dropped onto a folder row go into that folder; dropped onto empty space, entries from
// elsewhere go into the folder shown; a folder dropped onto itself or onto a folder inside it
// stays (nothing of the drop is moved).
TEST_F(OutlineDragTest, RowsDroppedOnAFolderMoveThereAndNeverIntoThemselves)
{
	fs::create_directories(fRoot / "box" / "sub");
	fs::create_directories(fRoot / "elsewhere");
	Write(fRoot / "a", "a");
	Write(fRoot / "b", "b");
	Write(fRoot / "elsewhere" / "e", "e");
	Show(fRoot);
	Expand("box");

	// Onto the folder itself, and onto its sub-folder: refused, the file dragged with it stays.
	for (const char* onto : {"box", "sub"}) {
		SCOPED_TRACE(onto);
		Select({"a", "box"});
		DragAlong(RowPoint("a"), {RowPoint(onto)});
		ASSERT_TRUE(fApp->WaitUntilIdle());
		EXPECT_EQ(fView->dropsDone, 0);
		EXPECT_TRUE(fs::exists(fRoot / "a"));
		EXPECT_TRUE(fs::is_directory(fRoot / "box" / "sub"));
	}

	// Two rows onto a folder row.
	Select({"a", "b"});
	DragAlong(RowPoint("a"), {RowPoint("sub")});
	ASSERT_TRUE(DropsDone(1));
	EXPECT_EQ(fView->lastStatus, B_OK);
	EXPECT_EQ(Read(fRoot / "box" / "sub" / "a"), "a");
	EXPECT_EQ(Read(fRoot / "box" / "sub" / "b"), "b");
	EXPECT_FALSE(fs::exists(fRoot / "a"));
	// The list follows through its node monitor: box, sub, elsewhere.
	ASSERT_TRUE(WaitFor([&] { return fView->FullListCountItems() == 3; }));

	// Another program's file onto empty space: into the folder shown.
	fApp->Screen()->DropFromOutside(int32(BelowTheRows().x), int32(BelowTheRows().y),
	    "file://" + (fRoot / "elsewhere" / "e").string() + "\r\n");
	ASSERT_TRUE(DropsDone(2));
	EXPECT_EQ(Read(fRoot / "e"), "e");
	EXPECT_FALSE(fs::exists(fRoot / "elsewhere" / "e"));
}

// Rows are remembered by their entries during a drag: a row listed above them meanwhile does not
// turn a drop onto a folder into a drop onto the row the drag came from.
TEST_F(OutlineDragTest, ARowListedDuringTheDragDoesNotMisaimTheDrop)
{
	fs::create_directories(fRoot / "b");
	Write(fRoot / "c", "c");
	Show(fRoot);
	Select({"c"});
	BPoint from = RowPoint("c");
	fApp->MoveTo(from);
	fApp->Press();
	fApp->MoveTo(from + BPoint(10, 0));
	// "a" sorts first: "b" moves to where "c" was.
	Write(fRoot / "a", "a");
	ASSERT_TRUE(WaitFor([&] { return fView->FullListCountItems() == 3; }));
	fApp->MoveTo(RowPoint("b"));
	fApp->Release();
	ASSERT_TRUE(DropsDone(1));
	EXPECT_EQ(Read(fRoot / "b" / "c"), "c");
}

// A clash with an entry of the target folder replaces nothing: the user says whether to go on
// with the other entries or stop. Any other failure stops the drop with an alert.
TEST_F(OutlineDragTest, AClashAsksAndAFailureStops)
{
	struct Case
	{
		int32 button; // 0: Continue, 1: Cancel
		bool secondMoved;
	} cases[] = {{0, true}, {1, false}};
	int32 done = 0;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.button);
		fs::create_directories(fRoot / "box");
		Write(fRoot / "box" / "a", "kept");
		fs::create_directories(fRoot / "from");
		Write(fRoot / "from" / "a", "dropped");
		Write(fRoot / "from" / "b", "b");
		if (fView == nullptr)
			Show(fRoot);
		ASSERT_TRUE(WaitFor([&] { return fView->FullListCountItems() == 2; }));
		BPoint box = RowPoint("box");
		fApp->Screen()->DropFromOutside(int32(box.x), int32(box.y),
		    "file://" + (fRoot / "from" / "a").string() + "\r\nfile://"
		        + (fRoot / "from" / "b").string() + "\r\n");
		BAlert* alert = WaitForAlert();
		ASSERT_NE(alert, nullptr);
		alert->Lock();
		EXPECT_STREQ(alert->Title(), "error");
		EXPECT_STREQ(alert->Text(), "File already exists");
		EXPECT_EQ(alert->Type(), B_WARNING_ALERT);
		ASSERT_EQ(alert->CountButtons(), 2);
		EXPECT_STREQ(alert->ButtonAt(0)->Label(), "Continue");
		EXPECT_STREQ(alert->ButtonAt(1)->Label(), "Cancel");
		alert->Unlock();
		// Nothing has been replaced while the question is open.
		EXPECT_EQ(Read(fRoot / "box" / "a"), "kept");
		Answer(alert, c.button);
		ASSERT_TRUE(DropsDone(++done));
		EXPECT_EQ(Read(fRoot / "box" / "a"), "kept");
		EXPECT_EQ(Read(fRoot / "from" / "a"), "dropped");
		EXPECT_EQ(fs::exists(fRoot / "box" / "b"), c.secondMoved);
		EXPECT_EQ(fs::exists(fRoot / "from" / "b"), !c.secondMoved);
		fs::remove_all(fRoot / "box");
		fs::remove_all(fRoot / "from");
		ASSERT_TRUE(WaitFor([&] { return fView->FullListCountItems() == 0; }));
	}

	// An entry gone before its turn: an error, and the entries after it stay.
	fs::create_directories(fRoot / "box");
	Write(fRoot / "b", "b");
	ASSERT_TRUE(WaitFor([&] { return fView->FullListCountItems() == 2; }));
	BPoint box = RowPoint("box");
	fApp->Screen()->DropFromOutside(int32(box.x), int32(box.y),
	    "file://" + (fRoot / "gone").string() + "\r\nfile://" + (fRoot / "b").string() + "\r\n");
	BAlert* alert = WaitForAlert();
	ASSERT_NE(alert, nullptr);
	alert->Lock();
	EXPECT_STREQ(alert->Text(), "An error occured");
	EXPECT_EQ(alert->CountButtons(), 1);
	EXPECT_STREQ(alert->ButtonAt(0)->Label(), "OK");
	alert->Unlock();
	ASSERT_TRUE(DropsDone(++done));
	EXPECT_NE(fView->lastStatus, B_OK);
	EXPECT_TRUE(fs::exists(fRoot / "b"));
	Answer(alert, 0);
}

// Entries dropped onto an application's row are handed to it (started through the roster).
TEST_F(OutlineDragTest, FilesDroppedOnAnApplicationAreOpenedByIt)
{
	const char* recorder = "application/x-vnd.Corvale-RosterTest";
	const char* type = "application/x-vnd.corvale-drag-tool";
	std::string reports = std::string(getenv("HOME")) + "/reports";
	fs::create_directories(reports);
	setenv("CORVALE_APP_PATH", ROSTER_PROGRAM_DIR, 1);
	setenv("ROSTER_REPORT", reports.c_str(), 1);
	ASSERT_EQ(BMimeType(type).SetPreferredApp(recorder), B_OK);
	Write(fRoot / "tool", "t");
	{
		BNode node((fRoot / "tool").c_str());
		BNodeInfo info(&node);
		ASSERT_EQ(info.SetType(type), B_OK);
	}
	Write(fRoot / "a", "a");
	Write(fRoot / "b", "b");
	Show(fRoot);
	Select({"a", "b"});
	DragAlong(RowPoint("a"), {RowPoint("tool")});
	ASSERT_TRUE(DropsDone(1));
	EXPECT_EQ(fView->lastStatus, B_OK);
	// The program writes down the files it was given, then that it is ready.
	std::vector<std::string> got;
	bigtime_t limit = system_time() + 60000000;
	while (system_time() < limit && got.size() < 2) {
		got.clear();
		for (const auto& file : fs::directory_iterator(reports)) {
			std::ifstream in(file.path());
			std::string line;
			while (std::getline(in, line)) {
				if (line == "ref " + (fRoot / "a").string() || line == "ref " + (fRoot / "b").string())
					got.push_back(line);
			}
		}
		snooze(5000);
	}
	EXPECT_EQ(got, (std::vector<std::string>{
	                   "ref " + (fRoot / "a").string(), "ref " + (fRoot / "b").string()}));
	EXPECT_TRUE(fs::exists(fRoot / "a"));
	BList teams;
	be_roster->GetAppList(recorder, &teams);
	for (int32 i = 0; i < teams.CountItems(); i++)
		kill(static_cast<pid_t>(reinterpret_cast<intptr_t>(teams.ItemAt(i))), SIGKILL);
}

// Between volumes a move is a copy (a folder whole, with data, attributes and permissions)
// followed by the removal of the original; a clash there replaces nothing either.
TEST_F(OutlineDragTest, AMoveBetweenVolumesCopiesThenRemoves)
{
	fs::path away = fs::path("/dev/shm") / ("corvale-drag-" + std::to_string(getpid()));
	struct stat here, there;
	if (stat("/dev/shm", &there) != 0 || stat(fRoot.c_str(), &here) != 0
	    || here.st_dev == there.st_dev)
		GTEST_SKIP() << "/dev/shm is not another volume here";
	fs::remove_all(away);
	Removed removed{away};
	fs::create_directories(away / "tree" / "deeper");
	Write(away / "tree" / "deeper" / "data", std::string(3 << 20, 'x'));
	Write(away / "tree" / "note", "note");
	chmod((away / "tree" / "note").c_str(), 0640);
	fs::create_symlink("note", away / "tree" / "link");
	{
		BNode node((away / "tree" / "note").c_str());
		ASSERT_EQ(node.WriteAttr("META:comment", B_STRING_TYPE, 0, "said", 5), 5);
	}
	// Another program's attribute, where the volume takes them.
	const char* origin = "https://example.org/note";
	bool foreign = setxattr((away / "tree" / "note").c_str(), "user.xdg.origin.url", origin,
	                   strlen(origin), 0)
	    == 0;
	Write(away / "clash", "theirs");
	fs::create_directories(fRoot / "box");
	Write(fRoot / "box" / "clash", "ours");
	Show(fRoot);
	BPoint box = RowPoint("box");
	fApp->Screen()->DropFromOutside(int32(box.x), int32(box.y),
	    "file://" + (away / "clash").string() + "\r\nfile://" + (away / "tree").string() + "\r\n");
	BAlert* alert = WaitForAlert();
	ASSERT_NE(alert, nullptr);
	EXPECT_EQ(Read(fRoot / "box" / "clash"), "ours");
	Answer(alert, 0);
	ASSERT_TRUE(DropsDone(1));
	EXPECT_EQ(fView->lastStatus, B_OK);
	EXPECT_EQ(Read(fRoot / "box" / "clash"), "ours");
	EXPECT_EQ(Read(away / "clash"), "theirs");
	fs::path tree = fRoot / "box" / "tree";
	EXPECT_EQ(Read(tree / "deeper" / "data"), std::string(3 << 20, 'x'));
	EXPECT_EQ(Read(tree / "note"), "note");
	EXPECT_EQ(fs::read_symlink(tree / "link"), fs::path("note"));
	struct stat st;
	ASSERT_EQ(stat((tree / "note").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0640u);
	char comment[16] = {};
	BNode node((tree / "note").c_str());
	EXPECT_EQ(node.ReadAttr("META:comment", B_STRING_TYPE, 0, comment, sizeof comment), 5);
	EXPECT_STREQ(comment, "said");
	if (foreign) {
		char copied[64] = {};
		EXPECT_EQ(getxattr((tree / "note").c_str(), "user.xdg.origin.url", copied, sizeof copied),
		    ssize_t(strlen(origin)));
		EXPECT_STREQ(copied, origin);
	}
	EXPECT_FALSE(fs::exists(away / "tree"));
}

// The file work of a move between volumes, stopped halfway, takes its partial copy away and
// leaves the original whole.
TEST_F(OutlineDragTest, AStoppedMoveBetweenVolumesKeepsTheOriginal)
{
	fs::path away = fs::path("/dev/shm") / ("corvale-stop-" + std::to_string(getpid()));
	struct stat here, there;
	if (stat("/dev/shm", &there) != 0 || stat(fRoot.c_str(), &here) != 0
	    || here.st_dev == there.st_dev)
		GTEST_SKIP() << "/dev/shm is not another volume here";
	fs::remove_all(away);
	Removed removed{away};
	fs::create_directories(away / "tree");
	for (const char* name : {"one", "two", "three"})
		Write(away / "tree" / name, name);
	int32 asked = 0;
	// Stopped after the first question: at most one file has been copied by then.
	status_t status = move_entry_into(RefOf(away / "tree"), RefOf(fRoot),
	    [&] { return ++asked > 2; });
	EXPECT_EQ(status, B_CANCELED);
	EXPECT_FALSE(fs::exists(fRoot / "tree"));
	for (const char* name : {"one", "two", "three"})
		EXPECT_EQ(Read(away / "tree" / name), name);
}

// A drag shows a picture of its rows under the pointer; rows 300 pixels high or more are shown
// by their outline instead.
TEST_F(OutlineDragTest, ATallDragShowsItsOutline)
{
	std::vector<std::string> all;
	for (int i = 0; i < 30; i++) {
		char name[8];
		snprintf(name, sizeof name, "f%02d", i);
		Write(fRoot / name, name);
		all.push_back(name);
	}
	Show(fRoot);
	Catcher* catcher = ShowCatcher();
	for (bool tall : {false, true}) {
		SCOPED_TRACE(tall);
		Select(tall ? all : std::vector<std::string>{"f00", "f01"});
		// Not the row pressed before: that would be a double click.
		BPoint from = RowPoint(tall ? "f02" : "f00");
		fApp->MoveTo(from);
		fApp->Press();
		fApp->MoveTo(from + BPoint(10, 0));
		display::DisplayRect outline = fApp->Screen()->TrackingOutline();
		fApp->MoveTo(BPoint(600, 150));
		fApp->Release();
		EXPECT_EQ(outline.width > 0, tall);
		if (tall) {
			// Cut to the list's bounds.
			EXPECT_EQ(outline.height, 400);
		}
	}
	EXPECT_EQ(catcher->count, 2);
	EXPECT_EQ(fApp->Screen()->TrackingOutline().width, 0);
}

// The picture of a dragged folder holds the rows shown under it, and nothing below them.
TEST_F(OutlineDragTest, ThePictureOfADraggedFolderHoldsItsShownRows)
{
	fs::create_directories(fRoot / "box");
	Write(fRoot / "box" / "inner", "i");
	Write(fRoot / "c", "c");
	Show(fRoot);
	Expand("box");
	ShowCatcher();
	Select({"box"});
	BPoint from = RowPoint("box");
	fWindow->Lock();
	BRect first = fView->ItemFrame(0);
	BPoint grab = fView->ConvertFromScreen(from);
	fWindow->Unlock();
	float height = first.Height() + 1;
	fApp->MoveTo(from);
	fApp->Press();
	fApp->MoveTo(from + BPoint(10, 0));
	BPoint pointer(600, 150);
	fApp->MoveTo(pointer);
	// The picture's top left is where the grabbed point of the rows sits under the pointer.
	BPoint corner = pointer - (grab - first.LeftTop());
	auto inks = [&](int32 row) {
		int32 dark = 0;
		for (int32 y = int32(corner.y + row * height); y < int32(corner.y + (row + 1) * height);
		     y++) {
			for (int32 x = 501; x < 699; x++) {
				uint32 pixel = fApp->PixelAt(BPoint(x, y));
				if (((pixel >> 16) & 0xff) < 0x80 && ((pixel >> 8) & 0xff) < 0x80
				    && (pixel & 0xff) < 0x80)
					dark++;
			}
		}
		return dark;
	};
	EXPECT_GT(inks(0), 0);
	EXPECT_GT(inks(1), 0);
	EXPECT_EQ(inks(2), 0);
	fApp->Release();
}
