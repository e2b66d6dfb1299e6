#include "app_frame/AppResources.h"
#include "app_frame/StandardApp.h"

#include "layout/Packer.h"

#include <app/Message.h>
#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <storage/Resources.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "testing/HeadlessApp.h"

namespace {

// Counts the quit requests it gets; agrees only once the test lets it.
class CountingApp : public StandardApp
{
public:
	CountingApp() : StandardApp("application/x-vnd.corvale-standard-test", true) {}
	bool QuitRequested() override
	{
		requests++;
		return allowQuit.load();
	}
	static std::atomic<int> requests;
	static std::atomic<bool> allowQuit;
};

std::atomic<int> CountingApp::requests{0};
std::atomic<bool> CountingApp::allowQuit{false};

// Waits until the application has had its quit requests (it may get them after the window that
// sent them is gone, which the idle wait does not look for).
bool
wait_for_requests(int count)
{
	for (int round = 0; round < 20000; round++) {
		if (CountingApp::requests.load() >= count)
			return true;
		snooze(1000);
	}
	return false;
}

struct Fixture {
	Fixture()
	    : app(800, 600, [] {
		      CountingApp::requests = 0;
		      CountingApp::allowQuit = false;
		      return new CountingApp;
	      })
	{
	}
	~Fixture() { CountingApp::allowQuit = true; }
	kits_testing::HeadlessApp app;
};

MainWindow*
window_with_menus(const char* title, int menus)
{
	auto* window = new MainWindow(BRect(10, 10, 300, 200), title);
	for (int i = 0; i < menus; i++)
		window->AddMenu(new BMenu(i == 0 ? "File" : "Edit"));
	return window;
}

} // namespace

TEST(StandardAppTest, TheFirstMenuAddedGetsQuitAndAWindowWithoutMenusNone)
{
	Fixture f;
	MainWindow* withMenus = window_with_menus("menus", 2);
	MainWindow* bare = window_with_menus("bare", 0);
	EXPECT_EQ(withMenus->FileMenu(), withMenus->MainMenuBar()->SubmenuAt(0));
	my_app->AddMainWindow(withMenus);
	my_app->AddMainWindow(bare);
	ASSERT_TRUE(f.app.WaitUntilIdle());
	EXPECT_EQ(my_app_count_windows.load(), 2);

	withMenus->Lock();
	BMenu* file = withMenus->FileMenu();
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(file->CountItems(), 2);
	BMenuItem* quit = file->ItemAt(1);
	EXPECT_STREQ(quit->Label(), "Quit");
	EXPECT_EQ(quit->Message()->what, uint32(B_QUIT_REQUESTED));
	EXPECT_EQ(quit->Shortcut(), 'Q');
	EXPECT_EQ(quit->Target(), static_cast<BHandler*>(my_app));
	EXPECT_EQ(withMenus->MainMenuBar()->SubmenuAt(1)->CountItems(), 0);
	// The pack view fills the window; the menu bar is packed across its top.
	EXPECT_STREQ(withMenus->ChildAt(0)->Name(), "main_view");
	EXPECT_EQ(withMenus->MainPackView()->Frame(), withMenus->Bounds());
	EXPECT_EQ(withMenus->MainMenuBar()->Frame().left, 0);
	EXPECT_EQ(withMenus->MainMenuBar()->Frame().right, withMenus->Bounds().right);
	withMenus->Unlock();
	bare->Lock();
	EXPECT_EQ(bare->FileMenu(), nullptr);
	bare->Unlock();
}

TEST(StandardAppTest, TheLastWindowClosedAsksTheApplicationToQuitOnce)
{
	Fixture f;
	MainWindow* first = window_with_menus("first", 1);
	MainWindow* second = window_with_menus("second", 1);
	my_app->AddMainWindow(first);
	my_app->AddMainWindow(second);
	ASSERT_TRUE(f.app.WaitUntilIdle());
	first->PostMessage(B_QUIT_REQUESTED);
	ASSERT_TRUE(f.app.WaitUntilIdle());
	EXPECT_EQ(CountingApp::requests.load(), 0);
	EXPECT_EQ(my_app_count_windows.load(), 1);
	second->PostMessage(B_QUIT_REQUESTED);
	ASSERT_TRUE(f.app.WaitUntilIdle());
	ASSERT_TRUE(wait_for_requests(1));
	ASSERT_TRUE(f.app.WaitUntilIdle());
	EXPECT_EQ(CountingApp::requests.load(), 1);
	EXPECT_EQ(my_app_count_windows.load(), 0);
}

namespace {

// Says no to the first quit request, yes to later ones.
class Stubborn : public BWindow
{
public:
	Stubborn() : BWindow(BRect(0, 0, 99, 99), "stubborn", B_TITLED_WINDOW, 0) {}
	bool QuitRequested() override { return asked++ > 0; }
	int asked = 0;
};

} // namespace

TEST(StandardAppTest, TheCountNeverGoesBelowZeroAndManyWindowsQuitAtOnce)
{
	Fixture f;
	// A window that refuses once is counted down once.
	auto* stubborn = new Stubborn;
	my_app->AddWindow(stubborn);
	ASSERT_TRUE(f.app.WaitUntilIdle());
	stubborn->PostMessage(B_QUIT_REQUESTED);
	ASSERT_TRUE(f.app.WaitUntilIdle());
	stubborn->PostMessage(B_QUIT_REQUESTED);
	ASSERT_TRUE(f.app.WaitUntilIdle());
	ASSERT_TRUE(wait_for_requests(1));
	EXPECT_EQ(my_app_count_windows.load(), 0);
	EXPECT_EQ(CountingApp::requests.load(), 1);

	// Sixteen windows asked to quit from sixteen threads at once: one request.
	CountingApp::requests = 0;
	std::vector<BWindow*> windows;
	for (int i = 0; i < 16; i++) {
		windows.push_back(new BWindow(BRect(0, 0, 49, 49), "w", B_TITLED_WINDOW, 0));
		my_app->AddWindow(windows.back());
	}
	ASSERT_TRUE(f.app.WaitUntilIdle());
	std::vector<std::thread> threads;
	for (BWindow* w : windows)
		threads.emplace_back([w] { w->PostMessage(B_QUIT_REQUESTED); });
	for (auto& t : threads)
		t.join();
	ASSERT_TRUE(f.app.WaitUntilIdle());
	ASSERT_TRUE(wait_for_requests(1));
	ASSERT_TRUE(f.app.WaitUntilIdle());
	EXPECT_EQ(my_app_count_windows.load(), 0);
	EXPECT_EQ(CountingApp::requests.load(), 1);
}

TEST(StandardAppTest, ResourcesOfTheOwnProcessOrNoneInAHost)
{
	Fixture f;
	// This test program is no program file of that signature: the application's own set is used.
	EXPECT_EQ(k_init_resources("application/x-vnd.corvale-standard-test"), 0);
	EXPECT_EQ(main_resources, BApplication::AppResources());
	// No loaded image carries this one: an empty set and -1, and the application's set survives.
	EXPECT_EQ(k_init_resources("application/x-vnd.nobody-here"), -1);
	ASSERT_NE(main_resources, nullptr);
	type_code type;
	int32 id;
	const char* name;
	size_t size;
	EXPECT_FALSE(main_resources->GetResourceInfo(0, &type, &id, &name, &size));
	EXPECT_NE(BApplication::AppResources(), nullptr);
}
