// Windows on the headless screen: life cycle, geometry, activation, shortcuts, pulses.
#include <interface/Window.h>

#include <app/Application.h>
#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/Cursor.h>
#include <interface/Screen.h>
#include <interface/View.h>
#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/HeadlessApp.h"
#include "testing/TestHome.h"

namespace {

// Kept outside the window because tests read these after the window has deleted itself. Atomic,
// since a window's own thread writes them while the test's thread reads.
std::atomic<int> sQuitRequests{0};
std::atomic<int> sDeleted{0};

class TestWindow : public BWindow
{
public:
	TestWindow(BRect frame, window_type type = B_TITLED_WINDOW, uint32 flags = 0) :
	    BWindow(frame, "test", type, flags)
	{
	}
	~TestWindow() override { sDeleted++; }

	bool QuitRequested() override
	{
		// Counted before the answer is given, so refused requests count as well.
		sQuitRequests++;
		return allowQuit;
	}
	void WindowActivated(bool active) override { activations.push_back(active); }
	void FrameResized(float w, float h) override
	{
		// The fields start at -1, which no real size gives, so a hook that never ran can be told
		// from one that did.
		resizedW = (int)w;
		resizedH = (int)h;
	}
	void FrameMoved(BPoint where) override { movedTo = where; }
	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'tick')
			ticks++;
		else
			BWindow::MessageReceived(message);
	}

	std::atomic<bool> allowQuit{true};
	// A plain vector without a lock: read it only when no activation is still on its way to the
	// window's thread.
	std::vector<bool> activations;
	int resizedW = -1, resizedH = -1;
	BPoint movedTo = BPoint(-1, -1);
	std::atomic<int> ticks{0};
};

class Pulsing : public BView
{
public:
	Pulsing(uint32 flags) : BView(BRect(0, 0, 9, 9), "pulsing", B_FOLLOW_NONE, flags) {}
	void Pulse() override { pulses++; }
	void WindowActivated(bool active) override { activations.push_back(active); }
	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'next')
			shortcuts++;
		else
			BView::MessageReceived(message);
	}
	std::atomic<int> pulses{0};
	std::atomic<int> shortcuts{0};
	std::vector<bool> activations;
};

class WindowTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		sQuitRequests = 0;
		sDeleted = 0;
		fApp = std::make_unique<kits_testing::HeadlessApp>(400, 300);
	}
	void TearDown() override { fApp.reset(); }

	std::unique_ptr<kits_testing::HeadlessApp> fApp;
};

bool
wait_until(const std::function<bool()>& condition)
{
	// Snoozing 1000 microseconds up to 5000 times gives a condition at least five seconds. It runs
	// on the caller's thread, so it should read atomics or take the lock itself.
	for (int i = 0; i < 5000; i++) {
		if (condition())
			return true;
		snooze(1000);
	}
	return false;
}

} // namespace

TEST_F(WindowTest, CloseBoxAsksQuitRequestedAndQuitDeletesTheWindow)
{
	TestWindow* window = new TestWindow(BRect(10, 10, 109, 109));
	EXPECT_EQ(BPrivate::count_windows(), 1);
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	display::DisplayWindow* shown = fApp->Screen()->ActiveWindow();
	ASSERT_NE(shown, nullptr);

	// A refusal must leave the window alive: the request is counted, but nothing is deleted.
	window->allowQuit = false;
	fApp->Screen()->RequestClose(shown);
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_EQ(sQuitRequests, 1);
	EXPECT_EQ(sDeleted, 0);

	window->allowQuit = true;
	// Taken before the request, because afterwards the window may already be gone. Waiting for the
	// thread to end is what makes the counters final.
	thread_id thread = window->Thread();
	fApp->Screen()->RequestClose(shown);
	status_t result;
	wait_for_thread(thread, &result);
	EXPECT_EQ(sQuitRequests, 2);
	EXPECT_EQ(sDeleted, 1);
	EXPECT_EQ(BPrivate::count_windows(), 0);
	EXPECT_TRUE(fApp->Screen()->Stack().empty());
}

TEST_F(WindowTest, FrameIsTheContentAreaAndFollowsMovesResizesAndLimits)
{
	TestWindow* window = new TestWindow(BRect(10, 20, 109, 69));
	// BRect edges are inclusive: 10 to 109 spans 100 pixels but has a width of 99, hence bounds
	// ending at 99 and 49.
	EXPECT_EQ(window->Frame(), BRect(10, 20, 109, 69));
	EXPECT_EQ(window->Bounds(), BRect(0, 0, 99, 49));
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	ASSERT_TRUE(window->Lock());
	window->SetSizeLimits(50, 150, 30, 80);
	// Both values are clamped: 300 becomes 150 and 10 becomes 30, so the right edge is 10 + 150 =
	// 160 and the bottom 20 + 30 = 50.
	window->ResizeTo(300, 10);
	EXPECT_EQ(window->Frame(), BRect(10, 20, 160, 50));
	window->MoveTo(BPoint(5, 6));
	EXPECT_EQ(window->Frame().LeftTop(), BPoint(5, 6));
	float minW, maxW, minH, maxH;
	window->GetSizeLimits(&minW, &maxW, &minH, &maxH);
	EXPECT_EQ(minW, 50);
	EXPECT_EQ(maxH, 80);
	window->Unlock();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	// The hooks run on the window's thread, which can't deliver them while the test holds the
	// lock; so they are checked after unlocking and going idle.
	EXPECT_EQ(window->resizedW, 150);
	EXPECT_EQ(window->resizedH, 30);
	EXPECT_EQ(window->movedTo, BPoint(5, 6));
	display::DisplayWindow* shown = fApp->Screen()->ActiveWindow();
	// DisplayRect holds a position and pixel counts, one more than the BRect's width and height:
	// 150 and 30 become 151 and 31.
	EXPECT_EQ(shown->Frame(), (display::DisplayRect{5, 6, 151, 31}));

	// A resize by the user reaches the hooks and the views the same way.
	BView* follower = new BView(BRect(0, 0, 9, 9), "follower", B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, 0);
	window->Lock();
	window->AddChild(follower);
	window->Unlock();
	fApp->Screen()->UserSetFrame(shown, display::DisplayRect{5, 6, 141, 41});
	ASSERT_TRUE(fApp->WaitUntilIdle());
	window->Lock();
	EXPECT_EQ(window->Frame(), BRect(5, 6, 145, 46));
	// Width goes from 150 to 140 and height from 30 to 40. A view tied to the right and bottom
	// edges therefore moves by -10 and +10, keeping its size.
	EXPECT_EQ(follower->Frame(), BRect(-10, 10, -1, 19));
	// Quit needs the lock and deletes the window with its views, so neither pointer may be used
	// afterwards.
	window->Quit();
}

TEST_F(WindowTest, ActivationReachesTheWindowAndItsViews)
{
	TestWindow* one = new TestWindow(BRect(0, 0, 99, 99));
	TestWindow* two = new TestWindow(BRect(200, 0, 299, 99));
	Pulsing* view = new Pulsing(0);
	one->AddChild(view);
	one->Show();
	two->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_TRUE(two->IsActive());
	EXPECT_FALSE(one->IsActive());
	// This point lies inside the first window only; the second starts at x = 200.
	fApp->Click(BPoint(50, 50));
	EXPECT_TRUE(one->IsActive());
	EXPECT_FALSE(two->IsActive());
	// Active when shown, inactive when the second window appears, active again on the click.
	EXPECT_EQ(one->activations, (std::vector<bool>{true, false, true}));
	EXPECT_EQ(view->activations, (std::vector<bool>{true, false, true}));
	EXPECT_EQ(two->activations, (std::vector<bool>{true, false}));
	one->Lock();
	one->Quit();
	two->Lock();
	two->Quit();
}

TEST_F(WindowTest, ShortcutsGoToTheirTargetsWithCommand)
{
	TestWindow* window = new TestWindow(BRect(0, 0, 99, 99));
	Pulsing* view = new Pulsing(0);
	window->AddChild(view);
	// Added as 'N' but found as 'n': case does not matter. Its message goes to the given view,
	// while the next shortcut names no target and reaches the window itself.
	window->AddShortcut('N', 0, new BMessage('next'), view);
	window->AddShortcut('T', B_SHIFT_KEY, new BMessage('tick'));
	EXPECT_TRUE(window->HasShortcut('n', 0));
	window->Show();
	fApp->Key("n", B_COMMAND_KEY);
	fApp->Key("n", 0); // no Command: an ordinary key
	fApp->Key("T", B_COMMAND_KEY | B_SHIFT_KEY);
	fApp->Key("t", B_COMMAND_KEY); // Shift missing: not the shortcut
	EXPECT_EQ(view->shortcuts, 1);
	EXPECT_EQ(window->ticks, 1);
	window->Lock();
	window->RemoveShortcut('n', 0);
	EXPECT_FALSE(window->HasShortcut('n', 0));
	window->Unlock();
	// Command+W closes the window.
	thread_id thread = window->Thread();
	// The test added no such shortcut; the window answers this key itself, and allowQuit is still
	// true, so it goes away.
	fApp->Key("w", B_COMMAND_KEY);
	status_t result;
	wait_for_thread(thread, &result);
	EXPECT_EQ(sDeleted, 1);
}

TEST_F(WindowTest, PulsesReachViewsThatAskForThem)
{
	TestWindow* window = new TestWindow(BRect(0, 0, 99, 99));
	Pulsing* wants = new Pulsing(B_PULSE_NEEDED);
	// The underscore is needed because "not" is an operator in C++.
	Pulsing* not_ = new Pulsing(0);
	window->AddChild(wants);
	window->AddChild(not_);
	EXPECT_EQ(window->PulseRate(), 500000);
	window->SetPulseRate(2000);
	window->Show();
	EXPECT_TRUE(wait_until([&] { return wants->pulses >= 3; }));
	EXPECT_EQ(not_->pulses, 0);
	window->Lock();
	window->SetPulseRate(0);
	window->Unlock();
	// A pulse already under way may still land after the rate drops to 0, so let it finish before
	// taking the count.
	ASSERT_TRUE(fApp->WaitUntilIdle());
	int count = wants->pulses;
	// Long enough for ten pulses at the old rate of 2000 microseconds.
	snooze(20000);
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_EQ(wants->pulses, count);
	window->Lock();
	window->Quit();
}

TEST_F(WindowTest, TitleCanBeSetFromAnotherThreadWithoutTheLock)
{
	TestWindow* window = new TestWindow(BRect(0, 0, 99, 99));
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_EQ(fApp->Screen()->TitleOf(fApp->Screen()->ActiveWindow()), "test");
	// The join ensures the title is set before it is compared, both in the window and on the
	// display.
	std::thread other([&] { window->SetTitle("picture.jpg"); });
	other.join();
	EXPECT_STREQ(window->Title(), "picture.jpg");
	EXPECT_EQ(fApp->Screen()->TitleOf(fApp->Screen()->ActiveWindow()), "picture.jpg");
	window->Lock();
	window->Quit();
}

TEST_F(WindowTest, FloatingWindowsStayAboveAndBorderlessOnesCoverTheScreen)
{
	TestWindow* full = new TestWindow(BRect(0, 0, 399, 299));
	full->SetLook(B_NO_BORDER_WINDOW_LOOK);
	TestWindow* controller = new TestWindow(BRect(5, 250, 104, 279), B_FLOATING_WINDOW);
	// Shown first on purpose: the full-size window comes later and would cover it if it did not
	// float.
	controller->Show();
	full->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	std::vector<display::DisplayWindow*> stack = fApp->Screen()->Stack();
	ASSERT_EQ(stack.size(), 2u);
	// The stack runs from bottom to top. Both windows contain (10, 260), so the floating one must
	// win there; only the full one contains (200, 100).
	EXPECT_EQ(fApp->Screen()->WindowAt(10, 260), stack.back());
	EXPECT_EQ(fApp->Screen()->WindowAt(200, 100), stack.front());
	EXPECT_TRUE(controller->IsFloating());
	full->Lock();
	full->Quit();
	controller->Lock();
	controller->Quit();
}

TEST_F(WindowTest, HideAndShowNestAndMinimizeHidesFromTheScreen)
{
	TestWindow* window = new TestWindow(BRect(0, 0, 99, 99));
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	ASSERT_TRUE(window->Lock());
	// Hides are counted: after two, one Show leaves the window hidden and the second brings it
	// back.
	window->Hide();
	window->Hide();
	window->Show();
	EXPECT_TRUE(window->IsHidden());
	EXPECT_TRUE(fApp->Screen()->Stack().empty());
	window->Show();
	EXPECT_FALSE(window->IsHidden());
	window->Minimize(true);
	EXPECT_TRUE(window->IsMinimized());
	EXPECT_TRUE(fApp->Screen()->Stack().empty());
	window->Minimize(false);
	EXPECT_EQ(fApp->Screen()->Stack().size(), 1u);
	window->Quit();
}

TEST_F(WindowTest, ApplicationCursorReachesTheDisplay)
{
	TestWindow* window = new TestWindow(BRect(0, 0, 99, 99));
	window->Show();
	be_app->SetCursor(B_I_BEAM_CURSOR);
	display::CursorShape shape;
	// The shape is uninitialised until this call fills it, so a failure must end the test before
	// the hot spot is read.
	ASSERT_TRUE(fApp->Screen()->HasCursor(&shape));
	EXPECT_EQ(shape.hotX, 7);
	be_app->SetCursor(B_HAND_CURSOR);
	ASSERT_TRUE(fApp->Screen()->HasCursor(&shape));
	EXPECT_EQ(shape.hotY, 0);
	window->Lock();
	window->Quit();
}

namespace {

// An about box: borderless, laid over another window, capturing the screen under it when it
// becomes active.
class Snapshotter : public BWindow
{
public:
	Snapshotter(BRect frame) :
	    BWindow(frame, "about", B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0)
	{
		BView* view = new BView(Bounds(), "background", B_FOLLOW_ALL, B_WILL_DRAW);
		view->SetViewColor(0, 0, 255);
		AddChild(view);
	}
	void WindowActivated(bool active) override
	{
		// Only the first activation captures; a later one would overwrite the pointer and leak the
		// earlier bitmap.
		if (!active || shot != nullptr)
			return;
		BRect frame = Frame();
		// GetBitmap allocates the bitmap and the caller owns it, hence the delete in the
		// destructor.
		BScreen().GetBitmap(&shot, false, &frame);
		// Set whether or not the capture worked, so the test checks the bitmap separately.
		captured = true;
	}
	~Snapshotter() override { delete shot; }

	BBitmap* shot = nullptr;
	std::atomic<bool> captured{false};
};

} // namespace

TEST_F(WindowTest, AWindowCapturingTheScreenDoesNotSeeItself)
{
	BWindow* below = new BWindow(BRect(10, 10, 109, 109), "below", B_TITLED_WINDOW, 0);
	BView* red = new BView(below->Bounds(), "red", B_FOLLOW_ALL, 0);
	red->SetViewColor(255, 0, 0);
	below->AddChild(red);
	below->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	// One pixel larger on every side than the window below, so it hides that window completely.
	Snapshotter* about = new Snapshotter(BRect(9, 9, 110, 110));
	about->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	ASSERT_TRUE(about->captured);
	ASSERT_NE(about->shot, nullptr);
	// Row 50, column 50 at four bytes a pixel, which is (59, 59) on the screen. Bytes lie in the
	// order blue, green, red, so p[2] is red and p[0] blue.
	const uint8* p = (const uint8*)about->shot->Bits() + 50 * about->shot->BytesPerRow() + 50 * 4;
	EXPECT_EQ(p[2], 255); // red from the window below, not the box's own blue
	EXPECT_EQ(p[0], 0);
	EXPECT_EQ(fApp->PixelAt(BPoint(60, 60)), 0xff0000ffu); // while the box itself shows
	about->Lock();
	about->Quit();
	below->Lock();
	below->Quit();
}

TEST_F(WindowTest, PulsesResumeWhenAViewThatWantsThemArrives)
{
	TestWindow* window = new TestWindow(BRect(0, 0, 99, 99));
	window->AddChild(new Pulsing(0));
	window->SetPulseRate(2000);
	window->Show();
	// Nobody wants pulses: the window lets its clock go after the first one.
	snooze(20000);
	ASSERT_TRUE(fApp->WaitUntilIdle());
	Pulsing* late = new Pulsing(0);
	window->Lock();
	window->AddChild(late);
	// The view is already attached when it gains the flag, so changing flags alone has to start
	// the pulses again.
	late->SetFlags(B_PULSE_NEEDED);
	window->Unlock();
	EXPECT_TRUE(wait_until([&] { return late->pulses >= 3; }));
	window->Lock();
	window->Quit();
}

namespace {

// A view that goes away by itself after its first pulse, as a passing notice does.
class Fleeting : public BView
{
public:
	Fleeting(std::atomic<int>* gone) :
	    BView(BRect(0, 0, 9, 9), "fleeting", B_FOLLOW_NONE, B_PULSE_NEEDED), fGone(gone)
	{
		// The child wants pulses too and is deleted with its parent, so the window must not go on
		// to it from an outdated list of views.
		AddChild(new BView(BRect(0, 0, 4, 4), "part", B_FOLLOW_NONE, B_PULSE_NEEDED));
	}
	void Pulse() override
	{
		// Order matters: leave the window first, count while the member can still be read, and
		// delete last.
		RemoveSelf();
		(*fGone)++;
		delete this;
	}

private:
	std::atomic<int>* fGone;
};

// Draws and puts its pixels on screen while it leaves the window.
class Farewell : public BView
{
public:
	Farewell() : BView(BRect(0, 0, 49, 49), "farewell", B_FOLLOW_NONE, B_WILL_DRAW) {}
	void DetachedFromWindow() override
	{
		// The view can still draw here because the hook runs before its tie to the window is cut.
		SetHighColor(255, 0, 0);
		FillRect(Bounds());
		Sync();
	}
};

} // namespace

TEST_F(WindowTest, AViewMayDeleteItselfInPulse)
{
	TestWindow* window = new TestWindow(BRect(0, 0, 99, 99));
	std::atomic<int> gone{0};
	Pulsing* stays = new Pulsing(B_PULSE_NEEDED);
	window->AddChild(new Fleeting(&gone));
	// Added after the fleeting view, so its pulses show that delivery carries on past a view that
	// deleted itself.
	window->AddChild(stays);
	window->SetPulseRate(2000);
	window->Show();
	EXPECT_TRUE(wait_until([&] { return stays->pulses >= 3; }));
	EXPECT_EQ(gone, 1);
	window->Lock();
	EXPECT_EQ(window->FindView("fleeting"), nullptr);
	window->Quit();
}

TEST_F(WindowTest, ViewsMayDrawAndSyncWhileTheirWindowQuits)
{
	TestWindow* window = new TestWindow(BRect(0, 0, 99, 99));
	window->AddChild(new Farewell);
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	window->Lock();
	window->Quit();
	// Read without waiting: Quit called from another thread returns only once the window is
	// deleted.
	EXPECT_EQ(sDeleted, 1);
}
