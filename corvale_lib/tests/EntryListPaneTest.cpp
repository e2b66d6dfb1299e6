/*
 * Tests the info bar, with its item count and pop-up menu, and the container that swaps entry list
 * panes in and out of a window. The test panes write their hooks, selections and destruction to
 * one global log, which the tests compare with the expected events after clearing out earlier
 * ones. Tests that need a window get a fresh headless application, hold the window's lock while
 * they touch its views, and release it before they send input.
 */
#include "corvale_lib/EntryListPane.h"

#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/InterfaceDefs.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/View.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <storage/Entry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "testing/HeadlessApp.h"

namespace {

// Has no lock of its own. A pane may be destroyed in its window's thread, so the test that quits
// its window waits for that thread before reading the log.
std::vector<std::string> gLog;

// A pane that is a view and logs its hooks, its selections and its end.
class LogPane : public BView, public KEntryListPane
{
public:
	// The frame starts at (5, 6) rather than the origin, so a test can tell whether the container
	// moves a pane or only resizes it.
	explicit LogPane(const char* name) :
	    BView(BRect(5, 6, 20, 30), name, B_FOLLOW_NONE, 0), KEntryListPane(name)
	{
	}
	// Both bases have a Name(), so the call has to say which one it means.
	~LogPane() override { gLog.push_back(std::string(KEntryListPane::Name()) + ":deleted"); }

	void SetDirectory(entry_ref*, bool) override {}
	void Reset() override {}
	status_t GetSelection(entry_ref*, BMessage*) override { return B_OK; }
	// The suffix records the mode: "=" for a selection that replaces the old one, "+" for one that
	// extends it.
	void Select(entry_ref* ref, bool extend) override
	{
		gLog.push_back(std::string(ref->name) + (extend ? "+" : "="));
	}
	void Attached() override { gLog.push_back(std::string(KEntryListPane::Name()) + ":attached"); }
	void Detached() override { gLog.push_back(std::string(KEntryListPane::Name()) + ":detached"); }
};

// A pane that is no view.
class Viewless : public KEntryListPane
{
public:
	Viewless() : KEntryListPane("viewless") {}
	void SetDirectory(entry_ref*, bool) override {}
	void Reset() override {}
	status_t GetSelection(entry_ref*, BMessage*) override { return B_OK; }
};

// Reports its own destruction through the caller's flag, since a test may not look at the menu
// itself any more by then. The flag must outlive the menu.
class GoneMenu : public BPopUpMenu
{
public:
	explicit GoneMenu(bool* gone) : BPopUpMenu("option", false, false), fGone(gone) {}
	~GoneMenu() override { *fGone = true; }

private:
	bool* fGone;
};

class PaneTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		gLog.clear();
		fApp = std::make_unique<kits_testing::HeadlessApp>(640, 480);
	}
	void TearDown() override
	{
		fApp->WaitUntilIdle();
		std::vector<thread_id> threads;
		// Counts down, so that a window leaving the list does not shift the ones still to be
		// visited.
		for (int32 i = BPrivate::count_windows() - 1; i >= 0; i--) {
			BWindow* window = BPrivate::window_at(i);
			if (window != nullptr && window->Lock()) {
				// The thread id is read before Quit(), because the window must not be touched
				// after it. The threads are joined below, before the application they rely on goes
				// away.
				threads.push_back(window->Thread());
				window->Quit();
			}
		}
		for (thread_id thread : threads) {
			status_t result;
			wait_for_thread(thread, &result);
		}
		fApp.reset();
	}

	BWindow* MakeWindow()
	{
		BWindow* window = new BWindow(BRect(50, 50, 349, 249), "panes", B_TITLED_WINDOW, 0);
		window->Show();
		EXPECT_TRUE(fApp->WaitUntilIdle());
		return window;
	}

	std::unique_ptr<kits_testing::HeadlessApp> fApp;
};

} // namespace

TEST(PaneInfoViewTest, TheLabelCountsItems)
{
	KPaneInfoView info(BRect(0, 0, 50, 14), "info");
	EXPECT_STREQ(info.Label(), "no items");
	// The steps run on one view and build on each other: 1 plus -1 gives "no items", and 2 plus
	// 9997 gives "9999 items".
	const struct
	{
		bool add;
		int32 n;
		const char* label;
	} kSteps[] = {
	    {false, 1, "1 item"},
	    {true, -1, "no items"},
	    {false, 2, "2 items"},
	    {true, 9997, "9999 items"},
	    {false, 0, "no items"},
	};
	for (const auto& step : kSteps) {
		if (step.add)
			info.AddContents(step.n);
		else
			info.SetContents(step.n);
		EXPECT_STREQ(info.Label(), step.label);
	}
	info.SetContents(3);
	// A label set by hand leaves the count alone. The next AddContents() writes the text anew from
	// 3 + 1.
	info.SetLabel("");
	EXPECT_STREQ(info.Label(), "");
	EXPECT_EQ(info.Contents(), 3);
	info.AddContents(1);
	EXPECT_STREQ(info.Label(), "4 items");
	EXPECT_EQ(info.Frame().Height(), 14);
	EXPECT_EQ(info.ResizingMode(), (uint32)(B_FOLLOW_LEFT | B_FOLLOW_BOTTOM));
}

TEST(PaneInfoViewTest, ItemsMoveIntoThePopUpAndSeparatorsAreNotRepeated)
{
	BMenu items("items");
	items.AddItem(new BMenuItem("one", new BMessage('one ')));
	items.AddItem(new BMenuItem("two", new BMessage('two ')));
	// The items change owner here. The source menu ends up empty, so its destruction does not
	// delete what the pop-up now holds.
	KPaneInfoView info(BRect(0, 0, 50, 14), "info", &items);
	EXPECT_EQ(items.CountItems(), 0);
	BPopUpMenu* popUp = info.PopUpMenu();
	ASSERT_NE(popUp, nullptr);
	EXPECT_STREQ(popUp->Name(), "option");
	ASSERT_EQ(popUp->CountItems(), 2);
	EXPECT_STREQ(popUp->ItemAt(0)->Label(), "one");
	// With true, a separator is left out if it would follow another one or open an empty menu, so
	// two calls add one item to the two. With false it is added regardless, which makes four.
	info.AddSeparatorItem(true);
	info.AddSeparatorItem(true);
	EXPECT_EQ(popUp->CountItems(), 3);
	info.AddSeparatorItem(false);
	EXPECT_EQ(popUp->CountItems(), 4);

	KPaneInfoView empty(BRect(0, 0, 50, 14), "empty");
	empty.AddSeparatorItem(true);
	EXPECT_EQ(empty.PopUpMenu()->CountItems(), 0);
	bool gone = false;
	empty.SetPopUpMenu(new GoneMenu(&gone));
	empty.SetPopUpMenu(nullptr);
	EXPECT_TRUE(gone);
}

// A menu that is open is still in use by the code tracking it, so its deletion has to wait until
// it closes. A closed one, as in the test above, is deleted at once.
TEST_F(PaneTest, AnOpenPopUpIsReplacedWithoutBeingDeletedUnderItsMenu)
{
	BWindow* window = MakeWindow();
	bool gone = false;
	ASSERT_TRUE(window->Lock());
	KPaneInfoView* info = new KPaneInfoView(BRect(0, 180, 50, 199), "info");
	window->AddChild(info);
	info->SetPopUpMenu(new GoneMenu(&gone));
	info->AddItem(new BMenuItem("choice", new BMessage('chos')));
	// The bar's top is at window row 180, so window row 190 is row 10 in the view's own
	// coordinates.
	BPoint where = info->ConvertToScreen(BPoint(5, 190 - 180));
	window->Unlock();

	fApp->Click(where);
	ASSERT_TRUE(window->Lock());
	BPopUpMenu* open = info->PopUpMenu();
	ASSERT_TRUE(open->IsOpen());
	info->SetPopUpMenu(new BPopUpMenu("next", false, false));
	window->Unlock();
	EXPECT_FALSE(gone);

	fApp->Key("\x1b");
	EXPECT_TRUE(fApp->WaitUntilIdle());
	EXPECT_TRUE(gone);
}

TEST_F(PaneTest, TheContainerShowsOnePaneAtATimeAndDeletesEachOnce)
{
	BWindow* window = MakeWindow();
	ASSERT_TRUE(window->Lock());
	KPaneContainer* container =
	    new KPaneContainer(BRect(10, 10, 209, 159), "panes", B_FOLLOW_ALL, 0);
	EXPECT_EQ(container->Flags() & B_WILL_DRAW, (uint32)B_WILL_DRAW);
	LogPane* a = new LogPane("a");
	LogPane* b = new LogPane("b");
	EXPECT_TRUE(container->AddPane(a));
	EXPECT_TRUE(container->AddPane(b));
	EXPECT_FALSE(container->AddPane(a));
	// Its MainView() is null, so there is nothing to attach. A refused pane stays with the caller,
	// which is why this one can live on the stack.
	Viewless viewless;
	EXPECT_FALSE(container->AddPane(&viewless));
	EXPECT_FALSE(container->AddPane(nullptr));
	EXPECT_EQ(container->CurrentPaneIndex(), -1);

	// Chosen before the container is in a window: shown when it gets there.
	EXPECT_TRUE(container->SelectPane(0));
	EXPECT_EQ(a->Parent(), nullptr);
	window->AddChild(container);
	EXPECT_EQ(a->Parent(), container);
	// The pane was 15 by 24 and is stretched to the container's 199 by 149.
	EXPECT_EQ(a->Bounds().Width(), container->Bounds().Width());
	EXPECT_EQ(a->Bounds().Height(), container->Bounds().Height());
	EXPECT_EQ(a->ResizingMode(), (uint32)B_FOLLOW_ALL);

	gLog.clear();
	EXPECT_FALSE(container->SelectPane(2));
	EXPECT_EQ(container->CurrentPane(), a);
	EXPECT_TRUE(container->SelectPane(1));
	EXPECT_EQ(a->Parent(), nullptr);
	EXPECT_EQ(b->Parent(), container);
	EXPECT_EQ(b->Frame().LeftTop(), BPoint(5, 6));
	// Choosing the pane already shown takes it out and attaches it again, which accounts for the
	// last two log entries.
	EXPECT_TRUE(container->SelectPane(1));
	EXPECT_EQ(b->Parent(), container);
	EXPECT_EQ(container->CurrentPaneIndex(), 1);
	EXPECT_EQ(
	    gLog, (std::vector<std::string>{"a:detached", "b:attached", "b:detached", "b:attached"}));

	gLog.clear();
	// Pane b is still a child view here as well as a listed pane, so it could be reached twice
	// during deletion. The log must hold one entry for each pane; their order does not matter,
	// hence the sort.
	container->RemoveSelf();
	delete container;
	window->Unlock();
	std::sort(gLog.begin(), gLog.end());
	EXPECT_EQ(gLog, (std::vector<std::string>{"a:deleted", "b:deleted"}));
}

TEST_F(PaneTest, AContainerDeletedWithItsWindowDeletesTheShownPaneOnce)
{
	BWindow* window = MakeWindow();
	ASSERT_TRUE(window->Lock());
	KPaneContainer* container =
	    new KPaneContainer(BRect(10, 10, 209, 159), "panes", B_FOLLOW_ALL, 0);
	container->AddPane(new LogPane("a"));
	container->AddPane(new LogPane("b"));
	window->AddChild(container);
	EXPECT_TRUE(container->SelectPane(1));
	// Must be read before Quit(), after which the window may be gone. Waiting for the thread
	// ensures that the log is complete.
	thread_id thread = window->Thread();
	window->Quit();
	status_t result;
	wait_for_thread(thread, &result);
	std::sort(gLog.begin(), gLog.end());
	EXPECT_EQ(gLog, (std::vector<std::string>{"a:deleted", "b:attached", "b:deleted"}));
}

TEST(EntryListPaneTest, SetSelectionSelectsEveryRefInOrder)
{
	LogPane pane("p");
	EXPECT_EQ(pane.MainView(), (BView*)&pane);
	EXPECT_STREQ(pane.KEntryListPane::Name(), "p");
	Viewless viewless;
	EXPECT_EQ(viewless.MainView(), nullptr);
	EXPECT_EQ(viewless.StoreInArchive(nullptr), B_ERROR);
	EXPECT_EQ(viewless.RestoreFromArchive(nullptr), B_ERROR);
	EXPECT_EQ(viewless.MakeOptionMenu(), nullptr);

	gLog.clear();
	BMessage none;
	// A message without refs leads to no Select() call, so it does not clear an existing
	// selection.
	pane.SetSelection(&none);
	EXPECT_TRUE(gLog.empty());
	BMessage three;
	for (const char* name : {"x", "y", "z"}) {
		entry_ref ref(1, 2, name);
		three.AddRef("refs", &ref);
	}
	pane.SetSelection(&three);
	EXPECT_EQ(gLog, (std::vector<std::string>{"x=", "y+", "z+"}));
	gLog.clear();
}

TEST(PaneInfoViewTest, TheBarIsDrawnWithTintsOfItsLowColour)
{
	BBitmap bitmap(BRect(0, 0, 99, 19), B_RGB32, true);
	KPaneInfoView* info = new KPaneInfoView(BRect(0, 0, 99, 19), "info");
	bitmap.AddChild(info);
	ASSERT_TRUE(bitmap.Lock());
	rgb_color low = {200, 200, 200, 255};
	info->SetLowColor(low);
	info->SetHighColor(0, 0, 0);
	// Draw() is called directly here, so the background has to be laid down by hand first.
	info->FillRect(info->Bounds(), B_SOLID_LOW);
	info->Draw(info->Bounds());
	// Waits for the drawing to reach the bitmap; the pixels could otherwise be read too early.
	info->Sync();
	bitmap.Unlock();
	auto pixel = [&](int32 x, int32 y) {
		const uint8* p = (const uint8*)bitmap.Bits() + y * bitmap.BytesPerRow() + x * 4;
		return rgb_color{p[2], p[1], p[0], 255};
	};
	BRect b = info->Bounds();
	int32 right = (int32)b.right;
	EXPECT_EQ(pixel(right, 0), tint_color(low, B_DARKEN_3_TINT));
	EXPECT_EQ(pixel(0, 1), tint_color(low, B_LIGHTEN_2_TINT));
	EXPECT_EQ(pixel(right, 1), tint_color(low, B_LIGHTEN_2_TINT));
	EXPECT_EQ(pixel(0, 10), tint_color(low, B_LIGHTEN_2_TINT));
	// The triangle's top edge, one row of the inset bottom minus 5.
	int32 bottom = (int32)b.bottom - 1;
	// With a bounds bottom of 19, `bottom` is 18: at column 95, row 13 lies on the triangle and
	// row 17 is background again.
	EXPECT_EQ(pixel(right - 4, bottom - 5), (rgb_color{0, 0, 0, 255}));
	EXPECT_EQ(pixel(right - 4, bottom - 1), low);
	EXPECT_EQ(info->LowColor(), low);
}
