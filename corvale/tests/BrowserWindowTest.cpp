// The browser window on a headless screen: what it shows for a folder, a file or a missing
// path, its view modes and menus, and its commands (opening entries, new folders, the Trash,
// add-ons, the slide show, saving the settings for the next window).
#include "corvale/BrowserPanes.h"
#include "corvale/CorvalePrefs.h"
#include "corvale/MyWindow.h"
#include "corvale_lib/EntryInfoView.h"
#include "corvale_lib/EntryListPane.h"
#include "corvale_lib/PathControl.h"
#include "corvale_lib/Pooler.h"
#include "layout/SplitPane.h"

#include <app/Message.h>
#include <app/Messenger.h>
#include <app/Roster.h>
#include <interface/Menu.h>
#include <interface/MenuItem.h>
#include <kernel/OS.h>
#include <storage/Entry.h>
#include <storage/Path.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include "testing/HeadlessApp.h"
#include "testing/TestHome.h"

#ifndef ROSTER_PROGRAM_DIR
#error "ROSTER_PROGRAM_DIR names the folder of the roster's test program"
#endif
#ifndef REPORTING_ADDON
#error "REPORTING_ADDON names the test add-on"
#endif

namespace fs = std::filesystem;

namespace {

// The status of the lookup is dropped, so a path that cannot be resolved shows up later, as a ref
// that matches nothing.
entry_ref
ref_of(const fs::path& path)
{
	entry_ref ref;
	get_ref_for_path(path.c_str(), &ref);
	return ref;
}

// A ref that gives no path becomes "", so a comparison fails with readable text instead of
// building a string from a null pointer.
std::string
path_of(const entry_ref& ref)
{
	BPath path(&ref);
	return path.InitCheck() == B_OK ? path.Path() : "";
}

// A file that cannot be opened reads as "". Callers first wait for the file, so that an empty text
// is not mistaken for a late one.
std::string
read_file(const fs::path& path)
{
	std::ifstream file(path);
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}

// A file that another thread or process writes: waits (boundedly) until it is there.
bool
wait_for_file(const fs::path& path, bool present = true)
{
	// system_time() counts microseconds, so the bound is 30 seconds.
	bigtime_t deadline = system_time() + 30000000;
	// The overload with an error code keeps a failing lookup from throwing out of the loop.
	std::error_code ignored;
	while (fs::exists(path, ignored) != present && system_time() < deadline)
		snooze(2000);
	// Looked up once more, because the loop also ends at the deadline. With present false, success
	// means that the file is gone.
	return fs::exists(path, ignored) == present;
}

// Names come back as a set, so the order of selection does not matter. A null pane or a failed
// GetSelection gives the empty set. Callers hold the window's lock, since they run inside a
// WaitFor predicate.
std::set<std::string>
selected(KEntryListPane* pane)
{
	std::set<std::string> names;
	BMessage selection;
	entry_ref ref;
	if (pane != nullptr && pane->GetSelection(nullptr, &selection) == B_OK)
		for (int32 i = 0; selection.FindRef("refs", i, &ref) == B_OK; i++)
			names.insert(ref.name);
	return names;
}

// Each test gets its own application, pooler, preferences and small folder tree. Windows run on
// their own threads and are touched either under their lock or through messages.
class BrowserWindowTest : public ::testing::Test
{
protected:
	// The application comes first, then the two globals, and all of them are in place before Open
	// makes a window. The tree is folder/ with a.txt, b.txt and the empty folder inner.
	void SetUp() override
	{
		fApp = std::make_unique<kits_testing::HeadlessApp>(1024, 768);
		main_pooler = new KPooler;
		main_prefs = new KCorvalePrefs;
		// The frame for the next window moves on with every window opened, so it is started over
		// here; otherwise a window's place would depend on the tests run before in this process.
		reset_next_window_frame();
		fRoot = kits_testing::make_temp_dir("browser");
		fs::create_directories(fRoot / "folder" / "inner");
		std::ofstream(fRoot / "folder" / "a.txt") << "a";
		std::ofstream(fRoot / "folder" / "b.txt") << "b";
	}

	// The reverse of SetUp: Close waits for each window's thread, so no browser window is still
	// running when the pooler, the preferences and finally the application go away.
	void TearDown() override
	{
		for (MyWindow* window : fWindows)
			Close(window);
		delete main_pooler;
		main_pooler = nullptr;
		delete main_prefs;
		main_prefs = nullptr;
		fApp.reset();
	}

	// The path may be missing, and the entry is not traversed if it is a link. The window is
	// remembered for TearDown, and callers must not delete it.
	MyWindow* Open(const fs::path& path)
	{
		BEntry entry(path.c_str(), false);
		auto* window = new MyWindow("corvale_window", &entry, B_MINI_ICON);
		window->Show();
		fWindows.push_back(window);
		EXPECT_TRUE(fApp->WaitUntilIdle());
		return window;
	}

	void Close(MyWindow* window)
	{
		if (!window->Lock())
			return;
		// Read before Quit, which destroys the window object. Waiting on the thread then makes
		// sure that its loop is over.
		thread_id thread = window->Thread();
		window->Quit();
		status_t ignored;
		wait_for_thread(thread, &ignored);
	}

	// Waits until the predicate holds with the window locked, letting the window and the
	// pool's listings work in between; false after a generous bound.
	bool WaitFor(MyWindow* window, const std::function<bool()>& predicate)
	{
		// The predicate is tried before the time is looked at, so it runs at least once, and a
		// condition that already holds costs no wait.
		bigtime_t deadline = system_time() + 30000000;
		do {
			window->Lock();
			bool done = predicate();
			// Released before waiting: the window's thread needs this lock to handle messages, so
			// holding it would stop the very change being waited for. For the same reason a
			// predicate must not wait itself.
			window->Unlock();
			if (done)
				return true;
			fApp->WaitUntilIdle();
			snooze(1000);
		} while (system_time() < deadline);
		return false;
	}

	// Selects the entries in the current pane once it lists them.
	bool Select(MyWindow* window, const std::set<std::string>& names)
	{
		// The selection is made anew on every round, because an entry not listed yet cannot be
		// selected. The round counts once the pane reports exactly these names.
		return WaitFor(window, [&] {
			KEntryListPane* pane = window->CurrentPane();
			// The first entry replaces the old selection and later ones extend it: for a.txt and
			// b.txt the second argument is false, then true.
			bool first = true;
			for (const std::string& name : names) {
				// Built from the window's current folder rather than from fRoot, so it still fits
				// after the window has moved elsewhere.
				entry_ref ref = ref_of(fs::path(path_of(window->CurrentFolder())) / name);
				pane->Select(&ref, !first);
				first = false;
			}
			return selected(pane) == names;
		});
	}

	// After this returns, tests check directly what the window does while handling the message.
	// What depends on a listing still needs WaitFor.
	void Post(MyWindow* window, BMessage message)
	{
		window->PostMessage(&message);
		EXPECT_TRUE(fApp->WaitUntilIdle());
	}

	static BMessage Action(int32 opcode)
	{
		BMessage message(kBrowserAction);
		message.AddInt32("opcode", opcode);
		return message;
	}

	std::unique_ptr<kits_testing::HeadlessApp> fApp;
	fs::path fRoot;
	// The windows from Open, in order. A window that a command opens by itself is not in here and
	// has to be closed by its test.
	std::vector<MyWindow*> fWindows;
};

} // namespace

TEST_F(BrowserWindowTest, AFolderAFileOrAMissingPathShowTheirFolder)
{
	const fs::path folder = fRoot / "folder";
	const struct
	{
		fs::path opened;
		fs::path shown;
	} cases[] = {
	    {folder, folder},
	    {folder / "a.txt", folder},
	    {folder / "not-there", folder},
	    {folder / "inner", folder / "inner"},
	};
	// Unset in the first round, where it is not read.
	BPoint previous;
	for (size_t i = 0; i < std::size(cases); i++) {
		SCOPED_TRACE(cases[i].opened);
		MyWindow* window = Open(cases[i].opened);
		ASSERT_TRUE(window->Lock());
		EXPECT_EQ(std::string(window->Title()), cases[i].shown.string());
		EXPECT_EQ(path_of(window->CurrentFolder()), cases[i].shown.string());
		EXPECT_EQ(window->PathPanel()->PathControl()->ResolvedPath(), cases[i].shown.string());
		// The information pane must show the folder too, even when the window was opened on a file
		// inside it.
		entry_ref info;
		window->InfoView()->GetRef(&info);
		EXPECT_EQ(path_of(info), cases[i].shown.string());
		// No settings file: the first window takes the default frame, each next one 25
		// pixels right and down.
		BRect frame = window->Frame();
		if (i == 0)
			EXPECT_EQ(frame, BRect(100, 100, 600, 400));
		else
			EXPECT_EQ(frame.LeftTop() - previous, BPoint(25, 25));
		// The windows stay open, so the corners run 100, 125, 150, 175 in both directions.
		previous = frame.LeftTop();
		window->Unlock();
	}
}

TEST_F(BrowserWindowTest, ViewModesKeepTheFolderAndTheMenuMarksOneOfEach)
{
	MyWindow* window = Open(fRoot / "folder");
	ASSERT_TRUE(Select(window, {"a.txt", "b.txt"}));
	// Back and forth through the three modes; the selection travels with the folder where the
	// pane keeps selections (the multi pane shows the folder in its first pane).
	for (int32 index : {1, 2, 0, 2, 1}) {
		// The order enters the multi pane from both other modes (1 to 2, 0 to 2) and leaves it to
		// both (2 to 0, 2 to 1).
		SCOPED_TRACE(index);
		BMessage change(kSwitchPaneMessage);
		change.AddInt32("index", index);
		Post(window, change);
		ASSERT_TRUE(window->Lock());
		EXPECT_EQ(window->PaneContainer()->CurrentPaneIndex(), index);
		entry_ref folder;
		ASSERT_EQ(window->CurrentPane()->GetSelection(&folder, nullptr), B_OK);
		EXPECT_EQ(path_of(folder), (fRoot / "folder").string());
		EXPECT_EQ(path_of(window->CurrentFolder()), (fRoot / "folder").string());
		// Counting the marks catches a missing mark as well as an old one left beside the new.
		int32 marked = 0, orientations = 0;
		for (int32 i = 0; i < window->ViewMenu()->CountItems(); i++) {
			BMenuItem* item = window->ViewMenu()->ItemAt(i);
			std::string label = item->Label();
			if (label == "All in one" || label == "Splitted" || label == "Multi") {
				marked += item->IsMarked();
				// The position in the menu is compared with the mode's index, so the three mode
				// items have to stay the first three of the menu, in this order.
				if (item->IsMarked())
					EXPECT_EQ(i, index);
			}
			if (label == "Horizontal info" || label == "Vertical info")
				orientations += item->IsMarked();
		}
		EXPECT_EQ(marked, 1);
		EXPECT_EQ(orientations, 1);
		window->Unlock();
		// The multi pane is left out, but modes 0 and 1 are still checked right after it, so a
		// selection lost on the way through it would show.
		if (index != 2)
			EXPECT_TRUE(WaitFor(window, [&] {
				return selected(window->CurrentPane()) == std::set<std::string>{"a.txt", "b.txt"};
			}));
	}
}

TEST_F(BrowserWindowTest, OpeningMovesIntoFoldersAndHandsFilesToTracker)
{
	// The desktop's default application for text, a recorder of its arguments.
	std::string data = getenv("XDG_DATA_HOME"), config = getenv("XDG_CONFIG_HOME");
	fs::create_directories(fs::path(data) / "applications");
	fs::create_directories(config);
	// A folder that does not exist hides the desktop files installed on the machine, which could
	// otherwise compete for text/plain.
	setenv("XDG_DATA_DIRS", (fRoot / "no-system").c_str(), 1);
	fs::path recorder = fRoot / "recorder", record = fRoot / "opened";
	// The script writes to a .tmp file and renames it, so that once the record exists it is
	// complete. Each argument gets a line of its own.
	std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << record.string()
	                        << ".tmp && mv " << record.string() << ".tmp " << record.string() << "\n";
	fs::permissions(recorder, fs::perms::owner_all);
	std::ofstream(fs::path(data) / "applications" / "fake-text.desktop")
	    << "[Desktop Entry]\nType=Application\nName=fake\nExec=" << recorder.string()
	    << " %U\nMimeType=text/plain;\n";
	std::ofstream(fs::path(config) / "mimeapps.list")
	    << "[Default Applications]\ntext/plain=fake-text.desktop\n";

	MyWindow* window = Open(fRoot / "folder");
	// A folder in the message: the window moves into it.
	BMessage inner(kOpenMessage);
	entry_ref ref = ref_of(fRoot / "folder" / "inner");
	inner.AddRef("refs", &ref);
	Post(window, inner);
	EXPECT_TRUE(WaitFor(window, [&] {
		return path_of(window->CurrentFolder()) == (fRoot / "folder" / "inner").string() &&
		       std::string(window->Title()) == (fRoot / "folder" / "inner").string();
	}));

	// Nothing in the message: the entry of the information pane, here a file shown there.
	BMessage show(kSelectEntryMessage);
	ref = ref_of(fRoot / "folder" / "a.txt");
	show.AddRef("refs", &ref);
	Post(window, show);
	Post(window, BMessage(kOpenMessage));
	ASSERT_TRUE(wait_for_file(record));
	// The exact comparison also shows that the program got a single argument, a plain path.
	EXPECT_EQ(read_file(record), (fRoot / "folder" / "a.txt").string() + "\n");
	ASSERT_TRUE(window->Lock());
	// Opening a file leaves the window where it was, although a.txt lies in the parent folder.
	EXPECT_EQ(path_of(window->CurrentFolder()), (fRoot / "folder" / "inner").string());
	window->Unlock();
}

TEST_F(BrowserWindowTest, NewFolderTakesTheFirstFreeNumberAndIsSelected)
{
	fs::create_directory(fRoot / "folder" / "New Folder");
	fs::create_directory(fRoot / "folder" / "New Folder 2");
	MyWindow* window = Open(fRoot / "folder");
	// Another entry is selected first, so that the new folder has to replace a selection and not
	// just join it.
	ASSERT_TRUE(Select(window, {"a.txt"}));
	Post(window, Action(kNewFolderOpcode));
	// The plain name and number 2 are taken, so 3 is the first free one. The next check shows that
	// one command made one folder.
	EXPECT_TRUE(fs::is_directory(fRoot / "folder" / "New Folder 3"));
	EXPECT_FALSE(fs::exists(fRoot / "folder" / "New Folder 4"));
	EXPECT_TRUE(WaitFor(window, [&] {
		return selected(window->CurrentPane()) == std::set<std::string>{"New Folder 3"};
	}));
}

TEST_F(BrowserWindowTest, EmptyTrashAddOnsAndTheSlideShowRunOffTheWindow)
{
	// The Trash, emptied through Tracker's stand-in.
	fs::path trash = fs::path(getenv("XDG_DATA_HOME")) / "Trash";
	// The Trash keeps a file under files and its record under info with the same name plus
	// .trashinfo, so the test makes both.
	fs::create_directories(trash / "files");
	fs::create_directories(trash / "info");
	std::ofstream(trash / "files" / "old.txt") << "old";
	std::ofstream(trash / "info" / "old.txt.trashinfo")
	    << "[Trash Info]\nPath=/tmp/old.txt\nDeletionDate=2026-01-01T00:00:00\n";
	MyWindow* window = Open(fRoot / "folder");
	Post(window, Action(kEmptyTrashOpcode));
	EXPECT_TRUE(wait_for_file(trash / "files" / "old.txt", false));

	// An add-on on the selection, on a thread of its own.
	fs::path report = fRoot / "report";
	// The add-on runs in this process and finds its report's path in the environment, so this must
	// be set before it is invoked.
	setenv("CORVALE_ADDON_REPORT", report.c_str(), 1);
	ASSERT_TRUE(Select(window, {"b.txt"}));
	BMessage run(kInvokeAddOnMessage);
	entry_ref addOn = ref_of(REPORTING_ADDON);
	run.AddRef("refs", &addOn);
	Post(window, run);
	ASSERT_TRUE(wait_for_file(report));
	EXPECT_EQ(read_file(report), "folder " + (fRoot / "folder").string() + "\nref " +
	                                 (fRoot / "folder" / "b.txt").string() + "\n");

	// The slide show on the selection, in a window of its own.
	int32 before = BPrivate::count_windows();
	Post(window, Action(kSlideShowOpcode));
	BWindow* show = nullptr;
	// The command hands back no pointer, so the window is looked up by its name.
	for (int32 i = 0; i < BPrivate::count_windows(); i++)
		if (BWindow* candidate = BPrivate::window_at(i);
		    candidate != nullptr && std::string(candidate->Name()) == "slide_show")
			show = candidate;
	ASSERT_NE(show, nullptr);
	EXPECT_GT(BPrivate::count_windows(), before);
	// This window is not in fWindows, so it is asked to quit here, and the wait lets that happen
	// before TearDown.
	BMessenger(show).SendMessage(B_QUIT_REQUESTED);
	EXPECT_TRUE(fApp->WaitUntilIdle());
}

TEST_F(BrowserWindowTest, SavedSettingsShapeTheNextStart)
{
	MyWindow* window = Open(fRoot / "folder");
	ASSERT_TRUE(window->Lock());
	window->MoveTo(200, 150);
	window->ResizeTo(640, 420);
	// Taken from the window after both calls, here (200, 150, 840, 570), so the next window is
	// compared with what this one really had.
	BRect frame = window->Frame();
	window->Unlock();
	// Addressed to the split itself, but through the same window's queue, so it is handled before
	// the messages posted after it.
	window->PostMessage(kVerticalInfoMessage, window->InfoSplit());
	BMessage multi(kSwitchPaneMessage);
	multi.AddInt32("index", 2);
	Post(window, multi);
	Post(window, BMessage(kSaveWindowSettings));

	// The next start: settings read afresh from the file.
	delete main_prefs;
	// A new object knows nothing of the values held in memory by the old one, so what the next
	// window shows must have gone through the file.
	main_prefs = new KCorvalePrefs;
	// Without this the next window would be placed by the running offset instead of the saved
	// frame.
	reset_next_window_frame();
	MyWindow* next = Open(fRoot / "folder");
	ASSERT_TRUE(next->Lock());
	EXPECT_EQ(next->Frame(), frame);
	EXPECT_EQ(next->PaneContainer()->CurrentPaneIndex(), 2);
	EXPECT_EQ(next->InfoSplit()->Posture(), B_VERTICAL);
	next->Unlock();
}

TEST_F(BrowserWindowTest, ARunningTargetGetsTheEntryOnceFromTheLaunch)
{
	// A single-launch program that writes down each ref it receives, already running.
	const char* const recorder = "application/x-vnd.Corvale-RosterTest";
	fs::path reports = fRoot / "reports";
	fs::create_directories(reports);
	setenv("CORVALE_APP_PATH", ROSTER_PROGRAM_DIR, 1);
	// The program inherits the environment when it is launched, so both variables have to be set
	// before that.
	setenv("ROSTER_REPORT", reports.c_str(), 1);
	team_id team = -1;
	ASSERT_EQ(be_roster->Launch(recorder, static_cast<BMessage*>(nullptr), &team), B_OK);
	// Gathers the lines of every file in the folder, read afresh at each call. The order between
	// files is not defined, so callers search or count.
	auto lines = [&] {
		std::vector<std::string> all;
		for (const auto& file : fs::directory_iterator(reports)) {
			std::ifstream in(file.path());
			for (std::string line; std::getline(in, line);)
				all.push_back(line);
		}
		return all;
	};
	bigtime_t deadline = system_time() + 30000000;
	// The window must find the program already running, so nothing is opened until its "ready"
	// line is there.
	for (auto seen = lines(); std::find(seen.begin(), seen.end(), "ready") == seen.end();
	     seen = lines()) {
		ASSERT_LT(system_time(), deadline);
		snooze(5000);
	}

	MyWindow* window = Open(fRoot / "folder");
	BMessage open(kOpenMessage);
	entry_ref ref = ref_of(fRoot / "folder" / "a.txt");
	open.AddRef("refs", &ref);
	open.AddString("target", recorder);
	Post(window, open);
	// Whatever the window sent is ahead of this question in the program's queue.
	BMessage ping('PING'), pong;
	// Sending with a reply blocks until the program answers, so refs queued before the question
	// have been handled when the lines are read.
	ASSERT_EQ(BMessenger(recorder).SendMessage(&ping, &pong), B_OK);
	auto all = lines();
	// None would mean that the entry was lost, two that it was sent again besides the launch.
	EXPECT_EQ(std::count(all.begin(), all.end(), "ref " + (fRoot / "folder" / "a.txt").string()), 1);
	// The program is a separate process that TearDown knows nothing of, so it is ended here.
	kill(team, SIGTERM);
}
