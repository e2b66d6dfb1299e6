// A browser window opening a folder on a stalled mount (a FUSE file system of the test that
// holds its calls): while the stat is held the window shows the folder as loading and keeps
// answering input; once the volume answers, the folder is shown and its rows arrive.
#include "StalledMount.h"

#include "corvale/CorvalePrefs.h"
#include "corvale/MyWindow.h"
#include "corvale_lib/EntryInfoView.h"
#include "corvale_lib/EntryListPane.h"
#include "corvale_lib/Pooler.h"

#include <app/Message.h>
#include <kernel/OS.h>
#include <storage/Entry.h>
#include <storage/Path.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "testing/HeadlessApp.h"
#include "testing/TestHome.h"

namespace {

std::string
path_of(const entry_ref& ref)
{
	BPath path(&ref);
	return path.InitCheck() == B_OK ? path.Path() : "";
}

} // namespace

TEST(BrowserStallTest, AStalledFolderLoadsWhileTheWindowAnswers)
{
	StalledMount mount(3);
	if (!mount.Mounted())
		GTEST_SKIP() << mount.Why();
	kits_testing::HeadlessApp app(1024, 768);
	main_pooler = new KPooler;
	main_prefs = new KCorvalePrefs;
	std::string home = kits_testing::make_temp_dir("home");
	entry_ref stalled;
	ASSERT_EQ(get_ref_for_path(mount.Stalled().c_str(), &stalled), B_OK);

	BEntry start(home.c_str(), false);
	auto* window = new MyWindow("corvale_window", &start, B_MINI_ICON);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	auto wait_for = [&](const std::function<bool()>& predicate) {
		bigtime_t deadline = system_time() + 30000000;
		do {
			window->Lock();
			bool done = predicate();
			window->Unlock();
			if (done)
				return true;
			app.WaitUntilIdle();
			snooze(1000);
		} while (system_time() < deadline);
		return false;
	};
	auto switch_to = [&](int32 index) {
		BMessage change(kSwitchPaneMessage);
		change.AddInt32("index", index);
		window->PostMessage(&change);
		EXPECT_TRUE(app.WaitUntilIdle());
		window->Lock();
		EXPECT_EQ(window->PaneContainer()->CurrentPaneIndex(), index);
		window->Unlock();
	};

	// Stats held: the open waits on the pool, the window answers and says it is loading.
	mount.HoldStats(true);
	BMessage open(kOpenMessage);
	open.AddRef("refs", &stalled);
	window->PostMessage(&open);
	ASSERT_TRUE(mount.WaitForWaiting(1));
	ASSERT_TRUE(app.WaitUntilIdle());
	window->Lock();
	EXPECT_NE(std::string(window->Title()).find("loading"), std::string::npos);
	EXPECT_EQ(path_of(window->CurrentFolder()), home);
	window->Unlock();
	switch_to(2);
	switch_to(0);

	// The volume answers again: the folder is shown and its rows arrive.
	mount.HoldStats(false);
	EXPECT_TRUE(wait_for([&] { return path_of(window->CurrentFolder()) == mount.Stalled(); }));
	window->Lock();
	EXPECT_EQ(std::string(window->Title()), mount.Stalled());
	window->Unlock();
	entry_ref file;
	ASSERT_EQ(get_ref_for_path((mount.Stalled() + "/file-1").c_str(), &file), B_OK);
	EXPECT_TRUE(wait_for([&] {
		KEntryListPane* pane = window->CurrentPane();
		pane->Select(&file, false);
		BMessage selection;
		entry_ref got;
		return pane->GetSelection(nullptr, &selection) == B_OK &&
		       selection.FindRef("refs", &got) == B_OK && got == file;
	}));

	if (window->Lock()) {
		thread_id thread = window->Thread();
		window->Quit();
		status_t ignored;
		wait_for_thread(thread, &ignored);
	}
	delete main_pooler;
	main_pooler = nullptr;
	delete main_prefs;
	main_prefs = nullptr;
}
