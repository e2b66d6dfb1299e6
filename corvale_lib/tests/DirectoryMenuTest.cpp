/*
 * Tests menus that list a folder's contents, a menu of a folder's ancestors, and menu items that
 * carry an entry ref, using real folders under /tmp. Most tests build a small tree, give its ref
 * to a menu, drive the building by hand with Open() and compare the result of Labels().
 * OpenedMenuTest shows the menu through a headless application instead, so labels are then read
 * under the menu window's lock. The folder is fresh for each test and deleted afterwards, which
 * lets a test add or remove files between two openings.
 */
#include "corvale_lib/DirectoryMenu.h"
#include "corvale_lib/IconCache.h"

#include <app/Looper.h>
#include <app/Message.h>
#include <interface/InterfaceDefs.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <storage/Entry.h>
#include <storage/Path.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "testing/HeadlessApp.h"

namespace fs = std::filesystem;

namespace {

class DirectoryMenuTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// mkdtemp() writes the chosen name over the six X's, so this has to be a writable array
		// and not a pointer to a literal.
		char pattern[] = "/tmp/dir-menu-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		fDir = pattern;
	}
	void TearDown() override { fs::remove_all(fDir); }

	// An empty name yields the folder itself and any other name an entry in it: "b" becomes fDir +
	// "/b". A symbolic link gives the ref of the link, since BEntry does not follow links unless
	// asked to.
	entry_ref Ref(const std::string& name)
	{
		entry_ref ref;
		BEntry(std::string(fDir + (name.empty() ? "" : "/" + name)).c_str()).GetRef(&ref);
		return ref;
	}

	// Opens the menu as the platform does: a first call, then builds until done.
	static void Open(BMenu* menu)
	{
		// False from the first call means there is nothing to build, so no processing call may
		// follow.
		if (!menu->AddDynamicItem(B_INITIAL_ADD))
			return;
		// True asks for another call. A menu that never answered false would keep the test in this
		// loop.
		while (menu->AddDynamicItem(B_PROCESSING)) {
		}
	}

	// Separators become "--", so one vector comparison checks both the order of the items and
	// where the separators stand.
	static std::vector<std::string> Labels(BMenu* menu)
	{
		std::vector<std::string> labels;
		for (int32 i = 0; i < menu->CountItems(); i++) {
			BMenuItem* item = menu->ItemAt(i);
			labels.push_back(dynamic_cast<BSeparatorItem*>(item) != nullptr ? "--" : item->Label());
		}
		return labels;
	}

	std::string fDir;
};

// Keeps the refs of the messages it gets.
class RefLooper : public BLooper
{
public:
	// The count starts at 0 and rises by one per handled message, so each successful Wait() stands
	// for one message.
	RefLooper() : BLooper("refs"), fGot(create_sem(0, "got")) {}
	~RefLooper() override { delete_sem(fGot); }
	void MessageReceived(BMessage* message) override
	{
		entry_ref ref;
		if (message->what == 'open' && message->FindRef("refs", &ref) == B_OK)
			names.push_back(ref.name);
		// Released after the name is stored, so a waiter that wakes finds it there. It is released
		// for unexpected messages too: the test then fails on the names at once instead of running
		// into the timeout.
		release_sem(fGot);
	}
	// The timeout is in microseconds, so a lost message fails the test after 10 seconds instead of
	// hanging it.
	bool Wait() { return acquire_sem_etc(fGot, 1, B_RELATIVE_TIMEOUT, 10000000) == B_OK; }
	std::vector<std::string> names;

private:
	sem_id fGot;
};

} // namespace

TEST_F(DirectoryMenuTest, FilesAndFoldersAreSortedIgnoringCaseAfterTheFixedItems)
{
	// The unnamed stream creates an empty file and closes it at the end of the statement. In byte
	// order the three names would come out as A, C, b; the expected A, b, C shows that case is
	// ignored.
	std::ofstream(fDir + "/b");
	fs::create_directory(fDir + "/A");
	std::ofstream(fDir + "/C");
	entry_ref ref = Ref("");
	KDirectoryMenu menu(&ref, new BMessage('open'), 0);
	EXPECT_STREQ(menu.Name(), ref.name);
	menu.AddItem(new BMenuItem("Fixed", nullptr));
	Open(&menu);
	EXPECT_EQ(Labels(&menu), (std::vector<std::string>{"Fixed", "A", "b", "C"}));
	// Index 0 is the fixed item, so the folder "A" is at 1 and the file "b" at 2. The folder gets
	// a submenu with its own ref, the file a plain item.
	KDirectoryMenu* folder = dynamic_cast<KDirectoryMenu*>(menu.ItemAt(1)->Submenu());
	ASSERT_NE(folder, nullptr);
	EXPECT_EQ(*folder->Ref(), Ref("A"));
	EXPECT_EQ(menu.ItemAt(2)->Submenu(), nullptr);
	KEntryMenuItem* file = dynamic_cast<KEntryMenuItem*>(menu.ItemAt(2));
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(*file->Ref(), Ref("b"));
	EXPECT_EQ(file->IconCache()->IconWidth(), 16);
	ASSERT_NE(file->Message(), nullptr);
	EXPECT_EQ(file->Message()->what, (uint32)'open');

	// A second opening shows what is there then.
	fs::remove(fDir + "/C");
	std::ofstream(fDir + "/d");
	// Items from the first opening must go while "Fixed" stays, once and in front. A build that
	// merely appended would list A and b twice.
	Open(&menu);
	EXPECT_EQ(Labels(&menu), (std::vector<std::string>{"Fixed", "A", "b", "d"}));
}

TEST_F(DirectoryMenuTest, AnEmptyFolderShowsOnlyItsParentWhenAsked)
{
	fs::create_directory(fDir + "/empty");
	entry_ref ref = Ref("empty");
	KDirectoryMenu plain(&ref, nullptr, DIR_MENU_FOLDERS_ONLY);
	Open(&plain);
	EXPECT_EQ(plain.CountItems(), 0);

	// The same empty folder, now with its parent asked for: the parent item and a separator appear
	// although no entries follow them.
	KPopUpDirectoryMenu withParent(
	    &ref, new BMessage('open'), DIR_MENU_PARENT | DIR_MENU_FOLDERS_ONLY);
	EXPECT_FALSE(withParent.IsRadioMode());
	EXPECT_FALSE(withParent.IsLabelFromMarked());
	Open(&withParent);
	std::string parentName = fs::path(fDir).filename().string();
	EXPECT_EQ(Labels(&withParent), (std::vector<std::string>{parentName, "--"}));
	KDirectoryMenu* parent = dynamic_cast<KDirectoryMenu*>(withParent.ItemAt(0)->Submenu());
	ASSERT_NE(parent, nullptr);
	EXPECT_EQ(*parent->Ref(), Ref(""));
	// The parent's submenu keeps DIR_MENU_PARENT, so the user can climb further from there.
	// Submenus of subfolders drop that flag.
	EXPECT_EQ(parent->MenuFlags(), (uint32)(DIR_MENU_PARENT | DIR_MENU_FOLDERS_ONLY));
}

TEST_F(DirectoryMenuTest, AFolderWithManySubfoldersGetsASubmenuForEach)
{
	const int kFolders = 300;
	std::vector<std::string> want;
	for (int i = 0; i < kFolders; i++) {
		char name[16];
		// Even numbers give "sub000", odd ones "Sub001". A sort that minds case would put all the
		// odd names first, while ignoring case leaves them in numeric order.
		snprintf(name, sizeof(name), "%s%03d", i % 2 ? "Sub" : "sub", i);
		fs::create_directory(fDir + "/" + name);
		want.push_back(name);
	}
	// With DIR_MENU_FOLDERS_ONLY this file must not be listed, which the exact item count below
	// confirms.
	std::ofstream(fDir + "/zfile");
	// The digits differ in every name, so no two compare equal without case and the expected order
	// is unambiguous.
	std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
		return strcasecmp(a.c_str(), b.c_str()) < 0;
	});
	entry_ref ref = Ref("");
	KDirectoryMenu menu(&ref, new BMessage('open'), DIR_MENU_PARENT | DIR_MENU_FOLDERS_ONLY);
	Open(&menu);
	// The two extra items are the parent and the separator, which is why the loop below looks up
	// ItemAt(i + 2).
	ASSERT_EQ(menu.CountItems(), kFolders + 2);
	for (int i = 0; i < kFolders; i++) {
		BMenuItem* item = menu.ItemAt(i + 2);
		EXPECT_EQ(item->Label(), want[i]);
		KDirectoryMenu* sub = dynamic_cast<KDirectoryMenu*>(item->Submenu());
		ASSERT_NE(sub, nullptr);
		// Submenus never repeat the parent item.
		EXPECT_EQ(sub->MenuFlags(), (uint32)DIR_MENU_FOLDERS_ONLY);
	}
}

TEST_F(DirectoryMenuTest, LinksAreFollowedAndCyclesEnd)
{
	fs::create_directory(fDir + "/target");
	std::ofstream(fDir + "/target/inside");
	// The targets are relative and so resolve against the folder that holds the link. "to-link"
	// reaches "target" in two steps, while "loop-a" and "loop-b" point at each other and never
	// resolve.
	fs::create_symlink("target", fDir + "/to-folder");
	fs::create_symlink("to-folder", fDir + "/to-link");
	fs::create_symlink("nowhere", fDir + "/broken");
	fs::create_symlink("loop-b", fDir + "/loop-a");
	fs::create_symlink("loop-a", fDir + "/loop-b");
	entry_ref ref = Ref("");

	KDirectoryMenu followed(&ref, new BMessage('open'), DIR_MENU_TRAVERSE_LINKS);
	Open(&followed);
	EXPECT_EQ(Labels(&followed),
	    (std::vector<std::string>{"broken", "loop-a", "loop-b", "target", "to-folder", "to-link"}));
	// A broken link and both halves of the cycle stay in the list as plain items, without a
	// submenu.
	for (int32 i : {0, 1, 2})
		EXPECT_EQ(followed.ItemAt(i)->Submenu(), nullptr) << followed.ItemAt(i)->Label();
	for (int32 i : {4, 5}) {
		KDirectoryMenu* sub = dynamic_cast<KDirectoryMenu*>(followed.ItemAt(i)->Submenu());
		ASSERT_NE(sub, nullptr);
		// The submenu holds the ref of the final folder, not that of the link, whether one or two
		// links lead to it.
		EXPECT_EQ(*sub->Ref(), Ref("target"));
		Open(sub);
		EXPECT_EQ(Labels(sub), (std::vector<std::string>{"inside"}));
	}

	KDirectoryMenu plain(&ref, nullptr, 0);
	Open(&plain);
	ASSERT_EQ(plain.CountItems(), 6);
	// Without DIR_MENU_TRAVERSE_LINKS the link at index 4, "to-folder", is listed like a file.
	EXPECT_EQ(plain.ItemAt(4)->Submenu(), nullptr);
	KDirectoryMenu foldersOnly(&ref, nullptr, DIR_MENU_FOLDERS_ONLY | DIR_MENU_TRAVERSE_LINKS);
	Open(&foldersOnly);
	// With both flags an entry is kept if it ends at a folder, so the two good links stay and the
	// broken and looping ones drop out.
	EXPECT_EQ(Labels(&foldersOnly), (std::vector<std::string>{"target", "to-folder", "to-link"}));
}

TEST_F(DirectoryMenuTest, AMenuClosedWhileReadingIsReadAgainInFull)
{
	for (const char* name : {"one", "two", "three", "four"})
		std::ofstream(fDir + "/" + name);
	entry_ref ref = Ref("");
	KDirectoryMenu menu(&ref, nullptr, 0);
	ASSERT_TRUE(menu.AddDynamicItem(B_INITIAL_ADD));
	// Both calls must return true, so the abort arrives while the menu still has work to do.
	ASSERT_TRUE(menu.AddDynamicItem(B_PROCESSING));
	ASSERT_TRUE(menu.AddDynamicItem(B_PROCESSING));
	EXPECT_FALSE(menu.AddDynamicItem(B_ABORT));
	// Aborting drops what was collected so far. Anything left over would show up twice after the
	// complete opening that follows.
	EXPECT_EQ(menu.CountItems(), 0);
	Open(&menu);
	EXPECT_EQ(Labels(&menu), (std::vector<std::string>{"four", "one", "three", "two"}));
}

TEST_F(DirectoryMenuTest, TheAncestorsOfAFolderLeadUpToTheRoot)
{
	fs::create_directories(fDir + "/x/y");
	BEntry deep((fDir + "/x/y").c_str());
	KAncestorMenu menu("Parents", new BMessage('open'));
	menu.SetEntry(&deep);
	std::vector<std::string> want;
	// Expected names run from the nearest ancestor up: "x", the test folder, "tmp", then whatever
	// name BEntry reports for the root.
	for (fs::path p = fs::path(fDir + "/x");; p = p.parent_path()) {
		BEntry e(p.c_str());
		char name[B_FILE_NAME_LENGTH];
		e.GetName(name);
		want.push_back(name);
		// The parent path of "/" is "/" again, so the loop needs this explicit end.
		if (p == p.root_path())
			break;
	}
	want.push_back("--");
	want.push_back("y");
	EXPECT_EQ(Labels(&menu), want);
	uint32 modifiers = 0;
	// The nearest parent is reached with Command and the up arrow, the entry itself, listed last,
	// with '.'. The ancestor after the nearest has no shortcut.
	EXPECT_EQ(menu.ItemAt(0)->Shortcut(&modifiers), (char)B_UP_ARROW);
	EXPECT_NE(modifiers & B_COMMAND_KEY, 0u);
	EXPECT_EQ(menu.ItemAt(1)->Shortcut(), 0);
	EXPECT_EQ(menu.ItemAt(menu.CountItems() - 1)->Shortcut(), '.');

	BEntry top("/tmp");
	// Setting another entry replaces the items. For /tmp that leaves the root, a separator and
	// "tmp".
	menu.SetEntry(&top);
	ASSERT_EQ(menu.CountItems(), 3);
	entry_ref rootRef;
	BEntry("/").GetRef(&rootRef);
	EXPECT_EQ(*dynamic_cast<KEntryMenuItem*>(menu.ItemAt(0))->Ref(), rootRef);
	EXPECT_NE(dynamic_cast<BSeparatorItem*>(menu.ItemAt(1)), nullptr);
	EXPECT_STREQ(menu.ItemAt(2)->Label(), "tmp");

	BEntry root("/");
	menu.SetEntry(&root);
	// The root has no ancestors, so the separator comes first and the root's own item follows.
	ASSERT_EQ(menu.CountItems(), 2);
	EXPECT_NE(dynamic_cast<BSeparatorItem*>(menu.ItemAt(0)), nullptr);
}

TEST_F(DirectoryMenuTest, AnItemAddsItsRefToTheMessageItSends)
{
	std::ofstream(fDir + "/doc");
	// Allocated with new because Quit() deletes the looper; the test must not delete it.
	RefLooper* looper = new RefLooper;
	looper->Run();
	BEntry doc((fDir + "/doc").c_str());
	KEntryMenuItem item(&doc, new BMessage('open'));
	EXPECT_STREQ(item.Label(), "doc");
	item.SetTarget(looper);
	EXPECT_EQ(item.Invoke(), B_OK);
	ASSERT_TRUE(looper->Wait());
	BMessage other('open');
	EXPECT_EQ(item.Invoke(&other), B_OK);
	ASSERT_TRUE(looper->Wait());
	// The ref goes into what is sent, not into the item's own message. Otherwise each Invoke()
	// would add one more.
	EXPECT_EQ(item.Message()->HasRef("refs"), false);
	// Quit() requires the lock, and holding it also keeps the looper's thread away from names
	// during the comparison.
	looper->Lock();
	EXPECT_EQ(looper->names, (std::vector<std::string>{"doc", "doc"}));
	looper->Quit();
}

namespace {

// Adds a running application to the temporary folder, for menus opened in real windows.
class OpenedMenuTest : public DirectoryMenuTest
{
protected:
	void SetUp() override
	{
		DirectoryMenuTest::SetUp();
		fApp = std::make_unique<kits_testing::HeadlessApp>(640, 480);
	}
	void TearDown() override
	{
		fApp->WaitUntilIdle();
		// Thread ids are noted before Quit(), because the window object is gone afterwards. The
		// windows are visited from the last to the first, so removing one does not shift those
		// still to come.
		std::vector<thread_id> threads;
		for (int32 i = BPrivate::count_windows() - 1; i >= 0; i--) {
			BWindow* window = BPrivate::window_at(i);
			if (window != nullptr && window->Lock()) {
				threads.push_back(window->Thread());
				window->Quit();
			}
		}
		for (thread_id thread : threads) {
			// Waiting here lets each window's thread finish before the application is destroyed
			// and the folder deleted.
			status_t result;
			wait_for_thread(thread, &result);
		}
		fApp.reset();
		DirectoryMenuTest::TearDown();
	}

	// The labels of a shown menu, read under its window's lock.
	std::vector<std::string> ShownLabels(BMenu* menu)
	{
		BWindow* window = menu->Window();
		// A menu that is not shown has no window. It yields an empty list, so the comparison fails
		// instead of crashing.
		if (window == nullptr || !window->Lock())
			return {};
		std::vector<std::string> labels = Labels(menu);
		window->Unlock();
		return labels;
	}

	std::unique_ptr<kits_testing::HeadlessApp> fApp;
};

} // namespace

TEST_F(OpenedMenuTest, EachOpeningOnTheScreenListsTheFolderAfresh)
{
	std::ofstream(fDir + "/b");
	fs::create_directory(fDir + "/A");
	entry_ref ref = Ref("");
	KPopUpDirectoryMenu* menu = new KPopUpDirectoryMenu(&ref, new BMessage('open'), 0);
	menu->AddItem(new BMenuItem("Fixed", nullptr));

	// The last argument makes Go() asynchronous. A synchronous call would return only once the
	// menu had closed, leaving no chance to inspect it or press Escape.
	menu->Go(BPoint(100, 100), false, true, true);
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_TRUE(menu->IsOpen());
	EXPECT_EQ(ShownLabels(menu), (std::vector<std::string>{"Fixed", "A", "b"}));
	fApp->Key("\x1b");
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_FALSE(menu->IsOpen());

	std::ofstream(fDir + "/c");
	menu->Go(BPoint(100, 100), false, true, true);
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_EQ(ShownLabels(menu), (std::vector<std::string>{"Fixed", "A", "b", "c"}));
	fApp->Key("\x1b");
	ASSERT_TRUE(fApp->WaitUntilIdle());
	// Deleted only after the second Escape has been handled and the application is idle, so the
	// menu is no longer on the screen.
	delete menu;
}
