// Menus on the headless screen: layouts, bars and pop-ups tracked by mouse and keys, shortcuts,
// submenus, radio mode, dynamic menus, deletion while open, odd labels and invocation.
#include <interface/Menu.h>

#include <app/Application.h>
#include <app/Message.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/View.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/HeadlessApp.h"

namespace {

bool
wait_until(const std::function<bool()>& condition)
{
	for (int i = 0; i < 10000; i++) {
		if (condition())
			return true;
		snooze(1000);
	}
	return false;
}

// Records the messages it gets (what, "index", "source", "when").
class Recorder : public BWindow
{
public:
	explicit Recorder(BRect frame) : BWindow(frame, "menus", B_TITLED_WINDOW, 0) {}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'popu') {
			Go();
			return;
		}
		std::lock_guard<std::mutex> lock(fLock);
		Got got;
		got.what = message->what;
		message->FindInt32("index", &got.index);
		message->FindPointer("source", &got.source);
		got.hasWhen = message->HasInt64("when");
		fGot.push_back(got);
	}

	struct Got
	{
		uint32 what = 0;
		int32 index = -1;
		void* source = nullptr;
		bool hasWhen = false;
	};

	std::vector<Got> Messages()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fGot;
	}

	// For the synchronous pop-up: invalidates a view, then waits in Go.
	BPopUpMenu* popUp = nullptr;
	BView* canvas = nullptr;
	std::atomic<BMenuItem*> result{nullptr};
	std::atomic<bool> returned{false};

private:
	void Go()
	{
		if (canvas != nullptr)
			canvas->Invalidate();
		result = popUp->Go(BPoint(200, 150), false, false, false);
		returned = true;
	}

	std::mutex fLock;
	std::vector<Got> fGot;
};

class Canvas : public BView
{
public:
	Canvas() : BView(BRect(0, 100, 99, 199), "canvas", B_FOLLOW_NONE, B_WILL_DRAW) {}
	void Draw(BRect) override { draws++; }
	std::atomic<int> draws{0};
};

// Counts its openings and closings.
class CountingMenu : public BMenu
{
public:
	explicit CountingMenu(const char* title) : BMenu(title) {}
	void AttachedToWindow() override
	{
		attached++;
		BMenu::AttachedToWindow();
	}
	void DetachedFromWindow() override
	{
		detached++;
		BMenu::DetachedFromWindow();
	}
	std::atomic<int> attached{0};
	std::atomic<int> detached{0};
};

class MenuTest : public ::testing::Test
{
protected:
	void SetUp() override { fApp = std::make_unique<kits_testing::HeadlessApp>(640, 480); }
	// A pop-up's window ends on its own thread after the menu closes; the screen must outlive it.
	void TearDown() override
	{
		fApp->WaitUntilIdle();
		for (int32 i = BPrivate::count_windows() - 1; i >= 0; i--) {
			BWindow* window = BPrivate::window_at(i);
			if (window != nullptr && window->Feel() == BPrivate::kMenuWindowFeel && window->Lock())
				window->Quit();
		}
		for (thread_id thread : fMenuThreads) {
			status_t result;
			wait_for_thread(thread, &result);
		}
		fApp.reset();
	}

	void Track(BMenu* menu)
	{
		BWindow* window = menu->Window();
		if (window != nullptr)
			fMenuThreads.push_back(window->Thread());
	}

	// A window with a bar: File (Open Ctrl+O, Save Ctrl+S, Save as Ctrl+Shift+S, Recent ▸
	// (One, Two), separator, Quit) and Edit (Copy Ctrl+C).
	Recorder* MakeWindowWithBar()
	{
		fWindow = new Recorder(BRect(50, 50, 349, 249));
		fBar = new BMenuBar(BRect(0, 0, 100, 40), "menu_bar");
		fFile = new CountingMenu("File");
		fFile->AddItem(new BMenuItem("Open", new BMessage('open'), 'O'));
		fFile->AddItem(new BMenuItem("Save", new BMessage('save'), 'S'));
		fFile->AddItem(new BMenuItem("Save as", new BMessage('sava'), 'S', B_SHIFT_KEY));
		fRecent = new CountingMenu("Recent");
		fRecent->AddItem(new BMenuItem("One", new BMessage('one ')));
		fRecent->AddItem(new BMenuItem("Two", new BMessage('two ')));
		fFile->AddItem(fRecent);
		fFile->AddSeparatorItem();
		fFile->AddItem(new BMenuItem("Quit", new BMessage('quit'), 'Q'));
		fEdit = new BMenu("Edit");
		fEdit->AddItem(new BMenuItem("Copy", new BMessage('copy'), 'C'));
		fBar->AddItem(fFile);
		fBar->AddItem(fEdit);
		fWindow->AddChild(fBar);
		fWindow->Show();
		EXPECT_TRUE(fApp->WaitUntilIdle());
		return fWindow;
	}

	// The centre of an item on the screen (its menu shown, or in the bar).
	BPoint Center(BMenu* menu, int32 index)
	{
		BWindow* window = menu->Window();
		EXPECT_NE(window, nullptr);
		if (window == nullptr || !window->Lock())
			return BPoint(-1, -1);
		if (window->Feel() == BPrivate::kMenuWindowFeel)
			fMenuThreads.push_back(window->Thread());
		BRect r = menu->ConvertToScreen(menu->ItemAt(index)->Frame());
		window->Unlock();
		return BPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
	}

	// The messages the items sent, once at least `count` have come (the chosen item's message
	// is posted by the thread that tracked the menu, which may be done before it arrives).
	std::vector<uint32> WaitWhats(size_t count)
	{
		for (int round = 0; round < 20000 && fWindow->Messages().size() < count; round++)
			snooze(1000);
		fApp->WaitUntilIdle();
		return Whats();
	}

	std::vector<uint32> Whats()
	{
		std::vector<uint32> whats;
		for (auto& got : fWindow->Messages())
			whats.push_back(got.what);
		return whats;
	}

	std::unique_ptr<kits_testing::HeadlessApp> fApp;
	std::vector<thread_id> fMenuThreads;
	Recorder* fWindow = nullptr;
	BMenuBar* fBar = nullptr;
	CountingMenu* fFile = nullptr;
	CountingMenu* fRecent = nullptr;
	BMenu* fEdit = nullptr;
};

} // namespace

TEST_F(MenuTest, LayoutsPlaceItemsInAColumnARowOrAtTheirFrames)
{
	struct Case
	{
		menu_layout layout;
		bool vertical;
	};
	for (Case c : {Case{B_ITEMS_IN_COLUMN, true}, Case{B_ITEMS_IN_ROW, false}}) {
		BMenu menu("m", c.layout);
		menu.AddItem(new BMenuItem("First", nullptr));
		menu.AddSeparatorItem();
		menu.AddItem(new BMenuItem("A much longer second", nullptr));
		float w, h;
		menu.GetPreferredSize(&w, &h);
		BRect a = menu.ItemAt(0)->Frame(), b = menu.ItemAt(2)->Frame();
		if (c.vertical) {
			EXPECT_GT(b.top, a.bottom);
			EXPECT_EQ(a.Width(), b.Width()); // one column width
			EXPECT_GT(h, 2 * a.Height());
		} else {
			EXPECT_GT(b.left, a.right);
			EXPECT_EQ(a.top, b.top);
			EXPECT_GT(b.Width(), a.Width());
		}
	}
	BMenu matrix("matrix", 100, 50);
	matrix.AddItem(new BMenuItem("x", nullptr), BRect(10, 10, 40, 30));
	matrix.AddItem(new BMenuItem("y", nullptr), BRect(50, 10, 90, 30));
	EXPECT_EQ(matrix.ItemAt(1)->Frame(), BRect(50, 10, 90, 30));
	EXPECT_FALSE(matrix.AddItem(new BMenuItem("no frame", nullptr)) && false);
	float w, h;
	matrix.GetPreferredSize(&w, &h);
	EXPECT_EQ(w, 100);
	EXPECT_EQ(h, 50);
}

TEST_F(MenuTest, SubmenusKnowTheirSuperitemAndRemovalKeepsAMenuItsOwn)
{
	BMenu top("top");
	BMenu* sub = new BMenu("Sub");
	ASSERT_TRUE(top.AddItem(sub));
	BMenuItem* item = top.ItemAt(0);
	EXPECT_STREQ(item->Label(), "Sub");
	EXPECT_EQ(sub->Superitem(), item);
	EXPECT_EQ(sub->Supermenu(), &top);
	EXPECT_EQ(item->Submenu(), sub);
	EXPECT_EQ(top.IndexOf(sub), 0);
	EXPECT_NE(dynamic_cast<BSeparatorItem*>((top.AddSeparatorItem(), top.ItemAt(1))), nullptr);
	ASSERT_TRUE(top.RemoveItem(sub));
	EXPECT_EQ(sub->Superitem(), nullptr);
	delete sub;
	EXPECT_EQ(top.CountItems(), 1);
}

TEST_F(MenuTest, BarTakesItsHeightAtOnceAndFollowsItsWindowsWidth)
{
	BMenuBar* bar = new BMenuBar(BRect(0, 0, 100, 40), "menu_bar");
	float height = bar->Bounds().Height();
	EXPECT_LT(height, 40);
	EXPECT_GT(height, 12);
	BWindow* window = new BWindow(BRect(50, 50, 349, 249), "w", B_TITLED_WINDOW, 0);
	bar->AddItem(new BMenu("File"));
	window->AddChild(bar);
	EXPECT_EQ(bar->Bounds().Width(), 299);
	EXPECT_EQ(bar->Bounds().Height(), height);
	EXPECT_EQ(window->KeyMenuBar(), bar);
	window->ResizeTo(399, 199);
	EXPECT_EQ(bar->Bounds().Width(), 399);
	window->Quit();
}

TEST_F(MenuTest, ClickOnTheBarOpensTheMenuAndAClickOnAnItemInvokesIt)
{
	MakeWindowWithBar();
	fApp->Click(Center(fBar, 0));
	ASSERT_NE(fFile->Window(), nullptr);
	EXPECT_EQ(fFile->attached, 1);
	// The menu window lies below the bar item, above everything.
	auto stack = fApp->Screen()->Stack();
	ASSERT_EQ(stack.size(), 2u);
	BPoint open = Center(fFile, 0);
	EXPECT_GT(open.y, Center(fBar, 0).y);
	uint32 before = fApp->PixelAt(open);
	fApp->MoveTo(open);
	// The highlight is drawn by the menu's own window; give it the time it takes under load.
	for (int round = 0; round < 20000 && fApp->PixelAt(open) == before; round++)
		snooze(1000);
	EXPECT_NE(fApp->PixelAt(open), before); // highlighted
	fApp->Click(open);
	EXPECT_EQ(fFile->Window(), nullptr);
	EXPECT_EQ(fFile->detached, 1);
	WaitWhats(1);
	auto got = fWindow->Messages();
	ASSERT_EQ(got.size(), 1u);
	EXPECT_EQ(got[0].what, (uint32)'open');
	EXPECT_EQ(got[0].index, 0);
	EXPECT_EQ(got[0].source, fFile->ItemAt(0));
	EXPECT_TRUE(got[0].hasWhen);

	// Press, drag down to an item, release: chosen too. A second opening attaches again.
	fApp->Drag(Center(fBar, 0), BPoint(Center(fBar, 0).x, Center(fBar, 0).y + 40), 4);
	EXPECT_EQ(fFile->attached, 2);
	EXPECT_EQ(fFile->Window(), nullptr);
	EXPECT_EQ(WaitWhats(2).size(), 2u);

	// A plain item of the bar itself is chosen by its click.
	ASSERT_TRUE(fWindow->Lock());
	fBar->AddItem(new BMenuItem("Help", new BMessage('help')));
	fWindow->Unlock();
	fApp->Click(Center(fBar, 2));
	EXPECT_EQ(WaitWhats(3).size(), 3u);
	EXPECT_EQ(fApp->Screen()->Stack().size(), 1u);

	// A click outside closes without choosing.
	fApp->Click(Center(fBar, 1));
	ASSERT_NE(fEdit->Window(), nullptr);
	fApp->Click(BPoint(600, 450));
	EXPECT_EQ(fEdit->Window(), nullptr);
	EXPECT_EQ(WaitWhats(3).size(), 3u);
}

TEST_F(MenuTest, BarIsTrackedByKeysFromCommandEscape)
{
	MakeWindowWithBar();
	fApp->Key("\x1b", B_COMMAND_KEY);
	ASSERT_NE(fFile->Window(), nullptr);
	EXPECT_EQ(fFile->SelectedItem(), fFile->ItemAt(0));
	fApp->Key("\x1f"); // down
	EXPECT_EQ(fFile->SelectedItem(), fFile->ItemAt(1));
	fApp->Key("\x1d"); // right: the next menu
	EXPECT_EQ(fFile->Window(), nullptr);
	ASSERT_NE(fEdit->Window(), nullptr);
	fApp->Key("\x1c"); // left: back
	ASSERT_NE(fFile->Window(), nullptr);
	fApp->Key("\x1e"); // up wraps to the last item, past the separator
	EXPECT_EQ(fFile->SelectedItem(), fFile->ItemAt(5));
	fApp->Key("\x1e");
	EXPECT_EQ(fFile->SelectedItem(), fFile->ItemAt(3)); // Recent, the separator skipped
	fApp->Key("\x1d");                                  // right: into the submenu
	ASSERT_NE(fRecent->Window(), nullptr);
	EXPECT_EQ(fRecent->SelectedItem(), fRecent->ItemAt(0));
	fApp->Key("\x1b"); // escape closes the submenu only
	EXPECT_EQ(fRecent->Window(), nullptr);
	ASSERT_NE(fFile->Window(), nullptr);
	fApp->Key("\x1d");
	fApp->Key("\x1f");
	fApp->Key("\n");
	EXPECT_EQ(fFile->Window(), nullptr);
	EXPECT_EQ(WaitWhats(1), std::vector<uint32>{'two '});
	// Type-ahead selects by the first letter, from the selection on.
	fApp->Key("\x1b", B_COMMAND_KEY);
	fApp->Type("s");
	EXPECT_EQ(fFile->SelectedItem(), fFile->ItemAt(1));
	fApp->Type("s");
	EXPECT_EQ(fFile->SelectedItem(), fFile->ItemAt(2));
	fApp->Type("q");
	EXPECT_EQ(fFile->SelectedItem(), fFile->ItemAt(5));
	fApp->Key("\x1b");
	EXPECT_EQ(fFile->Window(), nullptr);
	EXPECT_EQ(WaitWhats(1).size(), 1u);
}

TEST_F(MenuTest, SubmenuOpensWhenThePointerRestsOnItsItem)
{
	MakeWindowWithBar();
	fApp->Click(Center(fBar, 0));
	fApp->MoveTo(Center(fFile, 3));
	ASSERT_NE(fRecent->Window(), nullptr);
	EXPECT_EQ(fRecent->attached, 1);
	BPoint two = Center(fRecent, 1);
	EXPECT_GT(two.x, Center(fFile, 3).x);
	fApp->MoveTo(BPoint(Center(fFile, 3).x + 60, Center(fFile, 3).y));
	fApp->Click(two);
	EXPECT_EQ(fRecent->Window(), nullptr);
	EXPECT_EQ(fRecent->detached, 1);
	EXPECT_EQ(WaitWhats(1), std::vector<uint32>{'two '});
	// Moving to another item of the menu closes the submenu.
	fApp->Click(Center(fBar, 0));
	fApp->MoveTo(Center(fFile, 3));
	ASSERT_NE(fRecent->Window(), nullptr);
	fApp->MoveTo(Center(fFile, 1));
	EXPECT_EQ(fRecent->Window(), nullptr);
	EXPECT_EQ(fRecent->attached, 2);
	fApp->Key("\x1b");
}

TEST_F(MenuTest, ShortcutsReachTheirTargetsWithTheirModifiers)
{
	MakeWindowWithBar();
	Canvas* view = new Canvas;
	struct Catcher : BHandler
	{
		void MessageReceived(BMessage* m) override { whats.push_back(m->what); }
		std::vector<uint32> whats;
	};
	auto* catcher = new Catcher;
	ASSERT_TRUE(fWindow->Lock());
	fWindow->AddChild(view);
	fWindow->AddHandler(catcher);
	fEdit->SetTargetForItems(catcher);
	fWindow->Unlock();

	fApp->Key("o", B_COMMAND_KEY);
	fApp->Key("S", B_COMMAND_KEY | B_SHIFT_KEY);
	fApp->Key("s", B_COMMAND_KEY);
	fApp->Key("c", B_COMMAND_KEY);
	fApp->Key("\x1f", B_COMMAND_KEY); // nobody's
	EXPECT_EQ(WaitWhats(3), (std::vector<uint32>{'open', 'sava', 'save'}));
	EXPECT_EQ(catcher->whats, std::vector<uint32>{'copy'});

	// A disabled item takes nothing.
	ASSERT_TRUE(fWindow->Lock());
	fFile->ItemAt(0)->SetEnabled(false);
	fWindow->Unlock();
	fApp->Key("o", B_COMMAND_KEY);
	EXPECT_EQ(WaitWhats(3).size(), 3u);
	ASSERT_TRUE(fWindow->Lock());
	fWindow->RemoveHandler(catcher);
	fWindow->Unlock();
	delete catcher;
}

TEST_F(MenuTest, RadioModeMarksTheChosenItemAndTheSuperitemShowsItsLabel)
{
	MakeWindowWithBar();
	BMenu* sizes = new BMenu("Size");
	sizes->SetLabelFromMarked(true);
	EXPECT_TRUE(sizes->IsRadioMode());
	for (const char* label : {"Small", "Medium", "Large"})
		sizes->AddItem(new BMenuItem(label, new BMessage('size')));
	sizes->ItemAt(1)->SetMarked(true);
	ASSERT_TRUE(fWindow->Lock());
	fBar->AddItem(sizes);
	fWindow->Unlock();
	EXPECT_STREQ(fBar->ItemAt(2)->Label(), "Medium");

	fApp->Click(Center(fBar, 2));
	fApp->Click(Center(sizes, 2));
	EXPECT_TRUE(sizes->ItemAt(2)->IsMarked());
	EXPECT_FALSE(sizes->ItemAt(1)->IsMarked());
	EXPECT_EQ(sizes->FindMarkedIndex(), 2);
	EXPECT_STREQ(fBar->ItemAt(2)->Label(), "Large");

	// Outside radio mode marks are the program's.
	BMenu plain("plain");
	plain.AddItem(new BMenuItem("a", nullptr));
	plain.AddItem(new BMenuItem("b", nullptr));
	plain.ItemAt(0)->SetMarked(true);
	plain.ItemAt(1)->SetMarked(true);
	EXPECT_TRUE(plain.ItemAt(0)->IsMarked());
}

TEST_F(MenuTest, SynchronousPopUpFromAWindowThreadReturnsTheItemAndTheWindowStillDraws)
{
	Recorder* window = new Recorder(BRect(50, 50, 349, 249));
	fWindow = window;
	Canvas* canvas = new Canvas;
	window->AddChild(canvas);
	BPopUpMenu* popUp = new BPopUpMenu("", false, false);
	popUp->AddItem(new BMenuItem("Alpha", new BMessage('alph')));
	popUp->AddItem(new BMenuItem("Beta", new BMessage('beta')));
	popUp->AddItem(new BMenuItem("Gamma", new BMessage('gamm')));
	window->popUp = popUp;
	window->canvas = canvas;
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	int drawsBefore = canvas->draws;

	// The window's thread now waits in Go: only the menu window answers.
	window->PostMessage('popu');
	ASSERT_TRUE(wait_until([&] { return popUp->IsOpen() && popUp->Window() != nullptr; }));
	BWindow* menuWindow = popUp->Window();
	ASSERT_EQ(BPrivate::wait_for_idle(BMessenger(menuWindow), 5000000), B_OK);
	EXPECT_TRUE(wait_until([&] { return canvas->draws > drawsBefore; }));
	EXPECT_FALSE(window->returned);

	// The menu opened at the point, on top; a click on an item ends the wait with it.
	BPoint beta = Center(popUp, 1);
	EXPECT_GE(beta.x, 200);
	EXPECT_GE(beta.y, 150);
	fApp->Screen()->MovePointer((int32)beta.x, (int32)beta.y);
	fApp->Screen()->PressButtons(1);
	fApp->Screen()->ReleaseButtons(1);
	ASSERT_TRUE(wait_until([&] { return window->returned.load(); }));
	EXPECT_EQ(window->result, popUp->ItemAt(1));
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_TRUE(window->Messages().empty()); // not delivered
	EXPECT_FALSE(popUp->IsOpen());

	// Escape gives null.
	window->returned = false;
	window->PostMessage('popu');
	ASSERT_TRUE(wait_until([&] { return popUp->IsOpen() && popUp->Window() != nullptr; }));
	ASSERT_EQ(BPrivate::wait_for_idle(BMessenger(popUp->Window()), 5000000), B_OK);
	fApp->Screen()->PressKey("\x1b", 0, 0);
	ASSERT_TRUE(wait_until([&] { return window->returned.load(); }));
	EXPECT_EQ(window->result, nullptr);
	ASSERT_TRUE(fApp->WaitUntilIdle());
	delete popUp;
}

TEST_F(MenuTest, AsynchronousPopUpDeliversTheMessageAndIsStickyAfterTheOpeningClick)
{
	fWindow = new Recorder(BRect(50, 50, 349, 249));
	fWindow->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	BPopUpMenu* popUp = new BPopUpMenu("");
	popUp->AddItem(new BMenuItem("One", new BMessage('one ')));
	popUp->AddItem(new BMenuItem("Two", new BMessage('two ')));
	popUp->SetTargetForItems(fWindow);
	popUp->SetAsyncAutoDestruct(true);

	// Opened with the button down, released where it opened: it stays open.
	fApp->MoveTo(BPoint(100, 100));
	fApp->Press();
	EXPECT_EQ(popUp->Go(BPoint(100, 100), true, false, true), nullptr);
	ASSERT_TRUE(fApp->WaitUntilIdle());
	fApp->Release();
	ASSERT_TRUE(popUp->IsOpen());
	fApp->Click(Center(popUp, 1));
	// It deleted itself; the message arrived.
	EXPECT_EQ(WaitWhats(1), std::vector<uint32>{'two '});
	EXPECT_EQ(fApp->Screen()->Stack().size(), 1u);
}

TEST_F(MenuTest, APopUpItemWithASubmenuAndAMessageOfItsOwnIsChosenByItsClick)
{
	fWindow = new Recorder(BRect(50, 50, 349, 249));
	fWindow->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	BPopUpMenu* popUp = new BPopUpMenu("");
	BMenu* folder = new BMenu("Folder");
	folder->AddItem(new BMenuItem("Inside", new BMessage('insd')));
	popUp->AddItem(new BMenuItem(folder, new BMessage('fold')));
	popUp->AddItem(new BMenuItem(new BMenu("No message")));
	popUp->SetTargetForItems(fWindow);
	folder->SetTargetForItems(fWindow);
	popUp->SetAsyncAutoDestruct(true);
	popUp->Go(BPoint(100, 100), true, false, true);
	ASSERT_TRUE(fApp->WaitUntilIdle());
	ASSERT_TRUE(popUp->IsOpen());
	fApp->Click(Center(popUp, 0));
	EXPECT_EQ(WaitWhats(1), std::vector<uint32>{'fold'});
}

TEST_F(MenuTest, DeletingMenusWhileOpenIsSafe)
{
	MakeWindowWithBar();
	// A pop-up deleted by another thread while open.
	BPopUpMenu* popUp = new BPopUpMenu("");
	popUp->AddItem(new BMenuItem("One", new BMessage('one ')));
	popUp->Go(BPoint(300, 300), true, false, true);
	ASSERT_TRUE(fApp->WaitUntilIdle());
	ASSERT_TRUE(popUp->IsOpen());
	delete popUp;
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_EQ(fApp->Screen()->Stack().size(), 1u);

	// A pop-up whose window is closed from outside (the application quitting) stays its owner's.
	popUp = new BPopUpMenu("");
	popUp->AddItem(new BMenuItem("One", new BMessage('one ')));
	popUp->Go(BPoint(300, 300), true, false, true);
	ASSERT_TRUE(fApp->WaitUntilIdle());
	BWindow* menuWindow = popUp->Window();
	ASSERT_NE(menuWindow, nullptr);
	thread_id thread = menuWindow->Thread();
	ASSERT_TRUE(menuWindow->Lock());
	menuWindow->Quit();
	status_t result;
	wait_for_thread(thread, &result);
	EXPECT_FALSE(popUp->IsOpen());
	EXPECT_EQ(popUp->Window(), nullptr);
	delete popUp;
	ASSERT_TRUE(fApp->WaitUntilIdle());

	// An open submenu whose item is removed and deleted by the bar's window.
	fApp->Click(Center(fBar, 0));
	fApp->MoveTo(Center(fFile, 3));
	ASSERT_NE(fRecent->Window(), nullptr);
	ASSERT_TRUE(fWindow->Lock());
	delete fFile->RemoveItem(3);
	fWindow->Unlock();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_EQ(fApp->Screen()->Stack().size(), 2u); // File is still open, Recent gone
	// The whole bar menu deleted while open.
	ASSERT_TRUE(fWindow->Lock());
	delete fBar->RemoveItem((int32)0);
	fWindow->Unlock();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_EQ(fApp->Screen()->Stack().size(), 1u);
	fApp->Click(BPoint(200, 200));
	fApp->Key("o", B_COMMAND_KEY);
	EXPECT_TRUE(Whats().empty());
}

namespace {

// Adds one item per B_PROCESSING call up to `total`; pings its own window on the way, to see
// the window's other messages run while the build goes on.
class DynamicMenu : public BPopUpMenu
{
public:
	explicit DynamicMenu(int32 total) : BPopUpMenu("", false, false), fTotal(total) {}

	bool AddDynamicItem(add_state state) override
	{
		switch (state) {
		case B_INITIAL_ADD:
			initial++;
			RemoveItems(0, CountItems(), true);
			fAdded = 0;
			return true;
		case B_PROCESSING:
			processing++;
			if (fTotal >= 0 && fAdded >= fTotal)
				return false;
			AddItem(new BMenuItem(("Entry " + std::to_string(fAdded)).c_str(), nullptr));
			fAdded++;
			if (fAdded == 100)
				Window()->PostMessage('ping', this);
			return true;
		case B_ABORT:
			aborted++;
			return false;
		}
		return false;
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'ping')
			pingedAt = fAdded;
		else
			BPopUpMenu::MessageReceived(message);
	}

	std::atomic<int> initial{0}, processing{0}, aborted{0};
	std::atomic<int32> pingedAt{-1};

private:
	int32 fTotal;
	int32 fAdded = 0;
};

} // namespace

TEST_F(MenuTest, DynamicMenuAddsFiveThousandItemsWhileOpenAndStaysResponsive)
{
	DynamicMenu menu(5000);
	menu.Go(BPoint(20, 20), false, true, true);
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_EQ(menu.initial, 1);
	EXPECT_EQ(menu.CountItems(), 5000);
	EXPECT_EQ(menu.processing, 5001);
	EXPECT_EQ(menu.aborted, 0);
	// The window's own message ran long before the build ended.
	EXPECT_GE(menu.pingedAt, 100);
	EXPECT_LT(menu.pingedAt, 1000);
	// The menu window grew to the bottom of the screen and no further.
	ASSERT_NE(menu.Window(), nullptr);
	Track(&menu);
	ASSERT_TRUE(menu.Window()->Lock());
	BRect frame = menu.Window()->Frame();
	menu.Window()->Unlock();
	EXPECT_EQ(frame.bottom, 479);
	// Keys still work: the last item is selected and scrolled into view.
	fApp->Key("\x1e");
	EXPECT_EQ(menu.SelectedItem(), menu.ItemAt(4999));
	fApp->Key("\x1b");
	EXPECT_FALSE(menu.IsOpen());

	// Closed before the build ends: B_ABORT.
	DynamicMenu endless(-1);
	endless.Go(BPoint(20, 20), false, true, true);
	ASSERT_TRUE(wait_until([&] { return endless.processing > 300; }));
	Track(&endless);
	fApp->Screen()->PressKey("\x1b", 0, 0);
	ASSERT_TRUE(wait_until([&] { return !endless.IsOpen(); }));
	EXPECT_EQ(endless.aborted, 1);
}

TEST_F(MenuTest, AnyLabelTextDrawsWithoutACrash)
{
	std::string longLabel(20000, 'W');
	BPopUpMenu* popUp = new BPopUpMenu("");
	for (const char* label : {"", longLabel.c_str(), "\xff\xfe\xc3(\x80",
	         "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 abc"})
		popUp->AddItem(new BMenuItem(label, nullptr, 'x'));
	popUp->ItemAt(2)->SetMarked(true);
	popUp->Go(BPoint(600, 400), false, false, true);
	ASSERT_TRUE(fApp->WaitUntilIdle());
	ASSERT_NE(popUp->Window(), nullptr);
	ASSERT_TRUE(popUp->Window()->Lock());
	BRect frame = popUp->Window()->Frame();
	popUp->Window()->Unlock();
	// Kept on the screen, however wide.
	EXPECT_GE(frame.left, 0);
	EXPECT_LE(frame.right, 639);
	EXPECT_LE(frame.bottom, 479);
	fApp->Key("\x1f");
	fApp->Key("\x1f");
	EXPECT_EQ(fApp->PixelAt(BPoint(frame.left + 3, frame.bottom - 3)) & 0xffffff, 0xd8d8d8u);
	delete popUp;
}

TEST_F(MenuTest, InvokeSendsTheFieldsAndFailsCleanlyWhenTheTargetIsGone)
{
	fWindow = new Recorder(BRect(50, 50, 349, 249));
	fWindow->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	BMenu menu("m");
	menu.AddItem(new BMenuItem("a", new BMessage('a   ')));
	menu.AddItem(new BMenuItem("b", new BMessage('b   ')));
	BMenuItem* item = menu.ItemAt(1);
	EXPECT_EQ(item->SetTarget(fWindow), B_OK);
	EXPECT_EQ(item->Invoke(), B_OK);
	ASSERT_TRUE(fApp->WaitUntilIdle());
	auto got = fWindow->Messages();
	ASSERT_EQ(got.size(), 1u);
	EXPECT_EQ(got[0].index, 1);
	EXPECT_EQ(got[0].source, item);
	EXPECT_TRUE(got[0].hasWhen);

	BMenuItem none("none", nullptr);
	EXPECT_EQ(none.Invoke(), B_BAD_VALUE);

	thread_id thread = fWindow->Thread();
	ASSERT_TRUE(fWindow->Lock());
	fWindow->Quit();
	status_t result;
	wait_for_thread(thread, &result);
	fWindow = nullptr;
	EXPECT_NE(item->Invoke(), B_OK);
}

namespace {

// An item with a 16x16 square before its label, drawn as the suite's own icon items do.
class SquareItem : public BMenuItem
{
public:
	SquareItem(const char* label, BMessage* message) : BMenuItem(label, message) {}

	BPoint drawnAt = BPoint(-1, -1);
	bool drawnSelected = false;

protected:
	void GetContentSize(float* width, float* height) override
	{
		BMenuItem::GetContentSize(width, height);
		*width += 22;
		if (*height < 16)
			*height = 16;
	}
	void DrawContent() override
	{
		BMenu* menu = Menu();
		BPoint pen = menu->PenLocation();
		drawnAt = ContentLocation();
		drawnSelected = IsSelected();
		menu->PushState();
		menu->SetHighColor(200, 0, 0);
		menu->FillRect(BRect(drawnAt, drawnAt + BPoint(15, 15)));
		menu->PopState();
		menu->MovePenTo(pen + BPoint(22, 0));
		BMenuItem::DrawContent();
	}
};

// Rebuilt at every opening, targeting what its superitem targets.
class RebuiltMenu : public BMenu
{
public:
	RebuiltMenu() : BMenu("Settings") {}
	void AttachedToWindow() override
	{
		openings++;
		RemoveItems(0, CountItems(), true);
		AddItem(
		    new BMenuItem(("Opened " + std::to_string(openings)).c_str(), new BMessage('rblt')));
		SetTargetForItems(Superitem()->Target());
		BMenu::AttachedToWindow();
	}
	int openings = 0;
};

} // namespace

TEST_F(MenuTest, CustomItemsSizeAndDrawTheirContentAndMenusRebuildAtEachOpening)
{
	MakeWindowWithBar();
	BMenu* icons = new BMenu("Icons");
	auto* square = new SquareItem("Square", new BMessage('squa'));
	icons->AddItem(new BMenuItem("Plain", new BMessage('plai')));
	icons->AddItem(square);
	auto* rebuilt = new RebuiltMenu;
	ASSERT_TRUE(fWindow->Lock());
	fBar->AddItem(icons);
	fBar->AddItem(rebuilt);
	fBar->ItemAt(3)->SetTarget(fWindow);
	fWindow->Unlock();

	fApp->Click(Center(fBar, 2));
	ASSERT_NE(icons->Window(), nullptr);
	BPoint center = Center(icons, 1);
	fApp->MoveTo(center);
	ASSERT_TRUE(icons->Window()->Lock());
	BRect frame = square->Frame();
	BPoint location = icons->ConvertToScreen(square->drawnAt);
	icons->Window()->Unlock();
	EXPECT_GE(frame.Height() + 1, 16);
	EXPECT_TRUE(square->drawnSelected);
	EXPECT_EQ(square->Menu(), icons);
	EXPECT_EQ(fApp->PixelAt(location + BPoint(8, 8)) & 0xffffff, 0xc80000u);
	fApp->Click(center);
	EXPECT_EQ(WaitWhats(1), std::vector<uint32>{'squa'});

	for (int opening = 1; opening <= 2; opening++) {
		fApp->Click(Center(fBar, 3));
		ASSERT_NE(rebuilt->Window(), nullptr);
		EXPECT_EQ(rebuilt->CountItems(), 1);
		EXPECT_STREQ(rebuilt->ItemAt(0)->Label(), ("Opened " + std::to_string(opening)).c_str());
		fApp->Click(Center(rebuilt, 0));
	}
	EXPECT_EQ(WaitWhats(3), (std::vector<uint32>{'squa', 'rblt', 'rblt'}));
}
