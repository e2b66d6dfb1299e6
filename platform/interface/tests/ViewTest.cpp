// Views on the headless screen: tree hooks, resizing, updates, coordinates, input routing.
#include <interface/View.h>

#include <app/Application.h>
#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "testing/HeadlessApp.h"

namespace {

// Probe hooks append "name:event" here in the order they run, across all views. It has no lock of
// its own, so read or clear it when no window thread can be inside a hook.
std::vector<std::string> sLog;

// A view that records what reaches it: hook order in sLog, and drawing, pointer and key events in
// its own lists. The flags at the end make it react in special ways when pressed or drawn.
class Probe : public BView
{
public:
	Probe(BRect frame, const char* name, uint32 mode = B_FOLLOW_NONE, uint32 flags = B_WILL_DRAW) :
	    BView(frame, name, mode, flags)
	{
	}

	void AttachedToWindow() override { sLog.push_back(std::string(Name()) + ":attached"); }
	void AllAttached() override { sLog.push_back(std::string(Name()) + ":all-attached"); }
	void DetachedFromWindow() override { sLog.push_back(std::string(Name()) + ":detached"); }
	void AllDetached() override { sLog.push_back(std::string(Name()) + ":all-detached"); }
	void Draw(BRect update) override
	{
		draws.push_back(update);
		// Painting is optional, so tests can look at the bare background; with it on, the whole
		// bounds are filled rather than just the update area.
		if (fill) {
			SetHighColor(color);
			FillRect(Bounds());
		}
	}
	void FrameResized(float w, float h) override
	{
		// Sizes are logged as the hook gets them, right minus left, so a view 100 pixels wide
		// reports 99.
		sLog.push_back(std::string(Name()) + ":resized " + std::to_string((int)w) + "x" +
		               std::to_string((int)h));
	}
	void FrameMoved(BPoint p) override { sLog.push_back(std::string(Name()) + ":moved"); }
	void MouseDown(BPoint where) override
	{
		downs.push_back(where);
		int32 clicks = 0;
		Window()->CurrentMessage()->FindInt32("clicks", &clicks);
		lastClicks = clicks;
		// Asked for during the press, the mask lasts until the button is released, and events
		// outside the view keep coming here.
		if (captureOnDown)
			SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS | B_NO_POINTER_HISTORY);
		if (pollOnDown) {
			// A busy window thread: the live pointer is all it sees.
			uint32 buttons = 1;
			BPoint at;
			// Starts with a button assumed down so that the loop runs at least once, and ends when
			// GetMouse() reports none. Meanwhile the window thread handles no messages.
			while (buttons != 0) {
				GetMouse(&at, &buttons);
				polledX = (int)at.x;
				polledY = (int)at.y;
				snooze(1000);
			}
		}
	}
	void MouseUp(BPoint where) override { ups.push_back(where); }
	void MouseMoved(BPoint where, uint32 transit, const BMessage*) override
	{
		// Both lists grow together, so the same index in each describes one move.
		transits.push_back(transit);
		moves.push_back(where);
	}
	void KeyDown(const char* bytes, int32 numBytes) override
	{
		// Tab must reach BView for keyboard navigation to work; all other keys are collected as
		// text.
		if (bytes[0] == B_TAB)
			BView::KeyDown(bytes, numBytes);
		else
			keys += bytes;
	}
	void MakeFocus(bool focus = true) override
	{
		// The base call comes first: the view that loses the focus logs its entry during it, ahead
		// of this view's own.
		BView::MakeFocus(focus);
		sLog.push_back(std::string(Name()) + (focus ? ":focus" : ":unfocus"));
	}
	void Pulse() override { pulses++; }

	std::vector<BRect> draws;
	std::vector<BPoint> downs, ups, moves;
	std::vector<uint32> transits;
	// Atomic because the test thread reads them while the window thread is still polling. The
	// start value is a position no test waits for.
	std::atomic<int> polledX{-1000}, polledY{-1000};
	std::string keys;
	int32 lastClicks = 0;
	bool fill = false;
	bool captureOnDown = false;
	bool pollOnDown = false;
	rgb_color color = {255, 0, 0, 255};
	std::atomic<int> pulses{0};
};

// Gives each test a fresh application and an empty hook log. Tests quit their own windows before
// TearDown() ends the application.
class ViewTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		sLog.clear();
		fApp = std::make_unique<kits_testing::HeadlessApp>(400, 300);
	}
	void TearDown() override { fApp.reset(); }

	// A shown window at (100, 50), 200 x 100 pixels.
	BWindow* MakeWindow(uint32 flags = 0)
	{
		// The window is not shown yet; tests call Show() when they need pixels or input. Edges are
		// inclusive, so 100 to 299 is 200 pixels, and a window point (10, 10) is at (110, 60) on
		// the screen.
		BWindow* w = new BWindow(BRect(100, 50, 299, 149), "test", B_TITLED_WINDOW, flags);
		return w;
	}

	std::unique_ptr<kits_testing::HeadlessApp> fApp;
};

// Packs an opaque colour the way PixelAt() returns it, alpha in the top byte: rgb(0, 0, 255) is
// 0xff0000ff.
uint32
rgb(uint8 r, uint8 g, uint8 b)
{
	return 0xff000000u | r << 16 | g << 8 | b;
}

} // namespace

TEST_F(ViewTest, HooksComeParentFirstThenAllAttachedChildrenFirst)
{
	BWindow* window = MakeWindow();
	Probe* parent = new Probe(BRect(0, 0, 99, 99), "parent");
	Probe* child = new Probe(BRect(0, 0, 9, 9), "child");
	Probe* grandchild = new Probe(BRect(0, 0, 4, 4), "grandchild");
	Probe* sibling = new Probe(BRect(20, 0, 29, 9), "sibling");
	child->AddChild(grandchild);
	parent->AddChild(child);
	parent->AddChild(sibling);
	// Building a tree outside a window calls no hooks; they all run when its root joins one.
	EXPECT_TRUE(sLog.empty());
	window->AddChild(parent);
	// One walk calls AttachedToWindow() on the way down, another calls AllAttached() on the way
	// up, so a view's whole subtree is attached before its own AllAttached() runs.
	EXPECT_EQ(sLog, (std::vector<std::string>{"parent:attached", "child:attached",
	                    "grandchild:attached", "sibling:attached", "grandchild:all-attached",
	                    "child:all-attached", "sibling:all-attached", "parent:all-attached"}));
	EXPECT_EQ(child->Window(), window);
	EXPECT_EQ(window->FindView("grandchild"), grandchild);
	EXPECT_EQ(child->NextSibling(), sibling);
	EXPECT_EQ(sibling->PreviousSibling(), child);

	sLog.clear();
	EXPECT_TRUE(parent->RemoveChild(child));
	// Leaving follows the same pattern, and the parent and sibling, which stay in the window, log
	// nothing.
	EXPECT_EQ(sLog, (std::vector<std::string>{"child:detached", "grandchild:detached",
	                    "grandchild:all-detached", "child:all-detached"}));
	EXPECT_EQ(child->Window(), nullptr);
	EXPECT_EQ(child->Parent(), nullptr);
	// The child no longer belongs to this parent, so a second removal is refused.
	EXPECT_FALSE(parent->RemoveChild(child));
	// A removed child is the remover's.
	delete child;
	// AddChild before a sibling puts it first.
	Probe* first = new Probe(BRect(0, 0, 1, 1), "first");
	parent->AddChild(first, sibling);
	EXPECT_EQ(parent->ChildAt(0), first);
	window->Quit();
}

TEST_F(ViewTest, ChildrenFollowTheirResizingModes)
{
	// Parent 100 x 100 (measures 99) grows by 40 x 20; a child at (10, 10)-(29, 29).
	struct
	{
		uint32 mode;
		// The child's expected frame. Following right or bottom shifts it by the full 40 or 20,
		// centring by half (20 and 10), and following both sides keeps both margins: the right
		// edge goes from 29 to 69.
		BRect after;
	} cases[] = {
	    {B_FOLLOW_NONE, BRect(10, 10, 29, 29)},
	    {B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(10, 10, 29, 29)},
	    {B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, BRect(50, 30, 69, 49)},
	    {B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM, BRect(10, 10, 69, 49)},
	    {B_FOLLOW_ALL, BRect(10, 10, 69, 49)},
	    {B_FOLLOW_H_CENTER | B_FOLLOW_V_CENTER, BRect(30, 20, 49, 39)},
	    {B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, BRect(10, 30, 69, 49)},
	};
	BWindow* window = MakeWindow();
	for (auto& c : cases) {
		SCOPED_TRACE(c.mode);
		// B_FRAME_EVENTS is what gets FrameResized() and FrameMoved() called; without it the log
		// would stay empty.
		Probe* parent = new Probe(BRect(0, 0, 99, 99), "parent", B_FOLLOW_NONE, B_FRAME_EVENTS);
		Probe* child = new Probe(BRect(10, 10, 29, 29), "child", c.mode, B_FRAME_EVENTS);
		parent->AddChild(child);
		window->AddChild(parent);
		// Drops the attach entries, so the first entry is the parent's resize.
		sLog.clear();
		parent->ResizeBy(40, 20);
		EXPECT_EQ(child->Frame(), c.after);
		EXPECT_EQ(parent->Bounds(), BRect(0, 0, 139, 119));
		// The parent hears first; a child hears only what happened to it.
		ASSERT_FALSE(sLog.empty());
		EXPECT_EQ(sLog.front(), "parent:resized 139x119");
		// The child starts 19 by 19 in these measures. A mode that just moves it must not produce
		// a resize entry.
		bool childResized = c.after.Width() != 19 || c.after.Height() != 19;
		bool found = std::find(sLog.begin(), sLog.end(),
		                 "child:resized " + std::to_string((int)c.after.Width()) + "x" +
		                     std::to_string((int)c.after.Height())) != sLog.end();
		EXPECT_EQ(found, childResized);
		// The next case needs a new pair at the starting size, and a removed view has to be
		// deleted by whoever removed it.
		window->RemoveChild(parent);
		delete parent;
	}
	window->Quit();
}

TEST_F(ViewTest, InvalidatedAreaIsErasedAndDrawnOnceWithTheUpdateRect)
{
	BWindow* window = MakeWindow();
	Probe* view = new Probe(BRect(0, 0, 199, 99), "view");
	view->SetViewColor(0, 0, 255);
	// Its transparent view colour means no background of its own is painted over the parent's
	// blue.
	Probe* clear = new Probe(BRect(150, 0, 199, 49), "clear");
	clear->SetViewColor(B_TRANSPARENT_COLOR);
	view->AddChild(clear);
	window->AddChild(view);
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_EQ(fApp->PixelAt(BPoint(110, 60)), rgb(0, 0, 255));
	// The transparent child shows its parent's pixels.
	EXPECT_EQ(fApp->PixelAt(BPoint(260, 60)), rgb(0, 0, 255));

	ASSERT_TRUE(window->Lock());
	// Locked, because Draw() fills the same list on the window thread.
	view->draws.clear();
	// Both areas are marked under one lock, so no redraw can come between them and they are
	// handled together.
	view->Invalidate(BRect(10, 10, 19, 19));
	view->Invalidate(BRect(15, 15, 29, 24));
	window->Unlock();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	ASSERT_EQ(view->draws.size(), 1u);
	// One rectangle around both areas: left and top from the first, right and bottom from the
	// second.
	EXPECT_EQ(view->draws[0], BRect(10, 10, 29, 24));

	// Drawing outside Draw() reaches the screen after the lock is let go.
	ASSERT_TRUE(window->Lock());
	view->SetHighColor(0, 255, 0);
	view->FillRect(BRect(0, 0, 9, 9));
	window->Unlock();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	// Edges are inclusive: (9, 9) is the last green pixel, and its diagonal neighbour is still
	// blue.
	EXPECT_EQ(fApp->PixelAt(BPoint(109, 59)), rgb(0, 255, 0));
	EXPECT_EQ(fApp->PixelAt(BPoint(110, 60)), rgb(0, 0, 255));
	window->Lock();
	window->Quit();
}

TEST_F(ViewTest, DisableUpdatesHoldsDrawingBackAndRedrawsOnceAfterwards)
{
	BWindow* window = MakeWindow();
	Probe* view = new Probe(BRect(0, 0, 199, 99), "view");
	window->AddChild(view);
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	ASSERT_TRUE(window->Lock());
	view->draws.clear();
	window->DisableUpdates();
	// Ten separate causes for a redraw, to show that they pile up into one.
	for (int i = 0; i < 5; i++) {
		view->ResizeBy(-10, 0);
		view->Invalidate(BRect(i, i, i + 5, i + 5));
	}
	// Letting go of the lock lets the window thread run; it still must not draw.
	window->Unlock();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_TRUE(view->draws.empty());
	ASSERT_TRUE(window->Lock());
	// Nothing is invalidated here, so the single Draw() comes from what was held back.
	window->EnableUpdates();
	window->Unlock();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_EQ(view->draws.size(), 1u);
	window->Lock();
	window->Quit();
}

TEST_F(ViewTest, ChildrenOfAScrolledViewStayPutAndConversionsAgree)
{
	BWindow* window = MakeWindow();
	Probe* list = new Probe(BRect(10, 20, 109, 89), "list");
	Probe* field = new Probe(BRect(5, 5, 54, 14), "field");
	list->AddChild(field);
	window->AddChild(list);
	ASSERT_TRUE(window->Lock());
	// Scrolling moves the bounds, not the frame: the height of 69 now covers content rows 300 to
	// 369.
	list->ScrollTo(BPoint(0, 300));
	EXPECT_EQ(list->Bounds(), BRect(0, 300, 99, 369));
	// A child's frame is measured from the visible corner of its parent, so the scroll leaves it
	// alone.
	EXPECT_EQ(field->Frame(), BRect(5, 5, 54, 14));
	// The field is drawn where its frame says, relative to the list's visible corner.
	EXPECT_EQ(field->ConvertToScreen(BPoint(0, 0)), BPoint(100 + 10 + 5, 50 + 20 + 5));
	// In the list's own (scrolled) coordinates the field's corner is at (5, 305).
	EXPECT_EQ(field->ConvertToParent(BPoint(0, 0)), BPoint(5, 305));
	EXPECT_EQ(field->ConvertFromParent(BPoint(5, 305)), BPoint(0, 0));
	// The list's visible corner is content point (0, 300), on the screen at 100 + 10 and 50 + 20.
	EXPECT_EQ(list->ConvertToScreen(BPoint(0, 300)), BPoint(110, 70));
	EXPECT_EQ(list->ConvertFromScreen(BRect(110, 70, 119, 79)), BRect(0, 300, 9, 309));
	EXPECT_EQ(window->ConvertToScreen(BPoint(1, 2)), BPoint(101, 52));
	window->Quit();
}

TEST_F(ViewTest, ClickCountsAndMouseFieldsReachTheViewUnderThePointer)
{
	BWindow* window = MakeWindow();
	Probe* a = new Probe(BRect(0, 0, 99, 99), "a");
	Probe* b = new Probe(BRect(100, 0, 199, 99), "b");
	window->AddChild(a);
	window->AddChild(b);
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	bigtime_t speed;
	get_click_speed(&speed);
	// In microseconds, so ten seconds. The setting outlives this test, hence the saved value put
	// back below.
	set_click_speed(10000000); // no test machine is this slow
	fApp->Click(BPoint(150, 60));
	EXPECT_EQ(a->lastClicks, 1);
	fApp->Click(BPoint(151, 60));
	// One pixel away is still near enough to count as the second click.
	EXPECT_EQ(a->lastClicks, 2);
	ASSERT_EQ(a->downs.size(), 2u);
	// Positions arrive in the view's own coordinates: 151 - 100 and 60 - 50.
	EXPECT_EQ(a->downs[1], BPoint(51, 10));
	fApp->Click(BPoint(250, 60));
	// Well within the click time, yet the count starts again at 1 because the click is far from
	// the last one and in another view.
	EXPECT_EQ(b->lastClicks, 1);
	// The view starts 100 pixels into the window, so 250 - 100 - 100 = 50.
	EXPECT_EQ(b->downs[0], BPoint(50, 10));
	set_click_speed(speed);
	window->Lock();
	window->Quit();
}

TEST_F(ViewTest, TransitCodesFollowThePointerAcrossViews)
{
	BWindow* window = MakeWindow();
	Probe* a = new Probe(BRect(0, 0, 99, 99), "a");
	Probe* b = new Probe(BRect(100, 0, 199, 99), "b");
	window->AddChild(a);
	window->AddChild(b);
	window->Show();
	// The four moves enter a, stay in it, cross to b and leave the window. The crossing is one
	// move for both views: an exit for a and an entry for b.
	fApp->MoveTo(BPoint(120, 60));
	fApp->MoveTo(BPoint(130, 60));
	fApp->MoveTo(BPoint(230, 60));
	fApp->MoveTo(BPoint(390, 290)); // out of the window
	EXPECT_EQ(a->transits, (std::vector<uint32>{B_ENTERED_VIEW, B_INSIDE_VIEW, B_EXITED_VIEW}));
	EXPECT_EQ(b->transits, (std::vector<uint32>{B_ENTERED_VIEW, B_EXITED_VIEW}));
	window->Lock();
	window->Quit();
}

TEST_F(ViewTest, PointerCaptureDeliversEverythingUntilReleaseEvenOutsideTheWindow)
{
	BWindow* window = MakeWindow();
	Probe* a = new Probe(BRect(0, 0, 99, 99), "a");
	Probe* b = new Probe(BRect(100, 0, 199, 99), "b");
	// Makes the first view ask for all pointer events as soon as it is pressed.
	a->captureOnDown = true;
	window->AddChild(a);
	window->AddChild(b);
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	fApp->Drag(BPoint(120, 60), BPoint(380, 280), 2);
	// Inside, then over b (outside a), then off the window: all to a.
	ASSERT_GE(a->transits.size(), 2u);
	// With capture on, the view hears about moves beyond its edge as outside ones, after the exit
	// that took the pointer over its border.
	EXPECT_EQ(a->transits.back(), (uint32)B_OUTSIDE_VIEW);
	// Still in the view's own coordinates, though far outside it: 380 - 100 and 280 - 50.
	EXPECT_EQ(a->moves.back(), BPoint(280, 230));
	ASSERT_EQ(a->ups.size(), 1u);
	EXPECT_EQ(a->ups[0], BPoint(280, 230));
	// The drag passed over b, but neither the press nor the release may go there.
	EXPECT_TRUE(b->downs.empty());
	EXPECT_TRUE(b->ups.empty());
	// Released: the pointer belongs to whatever is under it again.
	a->transits.clear();
	fApp->MoveTo(BPoint(250, 60));
	fApp->MoveTo(BPoint(251, 60));
	EXPECT_TRUE(a->transits.empty());
	EXPECT_FALSE(b->transits.empty());
	window->Lock();
	window->Quit();
}

TEST_F(ViewTest, BusyWindowThreadSeesTheLivePointerThroughGetMouse)
{
	BWindow* window = MakeWindow();
	Probe* a = new Probe(BRect(0, 0, 199, 99), "a");
	a->pollOnDown = true;
	window->AddChild(a);
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	// The display is driven directly and nothing waits for idle before the release, since the
	// window thread stays in MouseDown() for as long as the button is down.
	display::HeadlessDisplay* screen = fApp->Screen();
	screen->MovePointer(110, 60);
	screen->PressButtons(1);
	// The window thread is inside MouseDown now, polling with snooze; the pointer moves
	// without any message being dispatched.
	auto waitFor = [&](int x, int y) {
		// Looks once a millisecond, up to 5000 times, so a slow machine gets about five seconds
		// before the check fails.
		for (int i = 0; i < 5000; i++) {
			// The two coordinates are read separately, but the pointer rests at each target, so
			// the pair settles on it.
			if (a->polledX == x && a->polledY == y)
				return true;
			snooze(1000);
		}
		return false;
	};
	EXPECT_TRUE(waitFor(10, 10));
	screen->MovePointer(150, 70);
	EXPECT_TRUE(waitFor(50, 20));
	// Ends the polling loop; from here on the window can become idle again.
	screen->ReleaseButtons(1);
	ASSERT_TRUE(fApp->WaitUntilIdle());
	window->Lock();
	window->Quit();
}

TEST_F(ViewTest, FocusMovesWithMakeFocusAndTabAmongNavigableViews)
{
	BWindow* window = MakeWindow();
	Probe* a = new Probe(BRect(0, 0, 9, 9), "a", B_FOLLOW_NONE, B_NAVIGABLE);
	// Lacks B_NAVIGABLE, so Tab must pass over it.
	Probe* skip = new Probe(BRect(20, 0, 29, 9), "skip", B_FOLLOW_NONE, 0);
	Probe* b = new Probe(BRect(40, 0, 49, 9), "b", B_FOLLOW_NONE, B_NAVIGABLE);
	Probe* hidden = new Probe(BRect(60, 0, 69, 9), "hidden", B_FOLLOW_NONE, B_NAVIGABLE);
	window->AddChild(a);
	window->AddChild(skip);
	window->AddChild(b);
	window->AddChild(hidden);
	// Has the flag but is hidden, which must also keep Tab from stopping on it.
	hidden->Hide();
	a->MakeFocus();
	EXPECT_TRUE(a->IsFocus());
	EXPECT_EQ(window->CurrentFocus(), a);
	window->Show();
	// Removes the entries from attaching and from the first MakeFocus().
	sLog.clear();
	fApp->Key("\t");
	EXPECT_EQ(window->CurrentFocus(), b);
	EXPECT_EQ(sLog, (std::vector<std::string>{"a:unfocus", "b:focus"}));
	fApp->Key("\t");
	// Past the last usable view, Tab wraps round to the first.
	EXPECT_EQ(window->CurrentFocus(), a);
	// Shift+Tab goes the other way and wraps as well, from the first view to the last.
	fApp->Key("\t", B_SHIFT_KEY);
	EXPECT_EQ(window->CurrentFocus(), b);
	fApp->Type("hi");
	EXPECT_EQ(b->keys, "hi");
	EXPECT_TRUE(a->keys.empty());
	window->Lock();
	window->Quit();
}

TEST_F(ViewTest, ViewsOfABitmapDrawIntoItsPixels)
{
	// The last argument asks for a bitmap that can hold views.
	BBitmap bitmap(BRect(0, 0, 15, 15), B_RGB32, true);
	ASSERT_EQ(bitmap.InitCheck(), B_OK);
	Probe* view = new Probe(BRect(0, 0, 15, 15), "offscreen");
	bitmap.AddChild(view);
	// Joining a bitmap runs the same hooks in the same order as joining a window.
	EXPECT_EQ(sLog, (std::vector<std::string>{"offscreen:attached", "offscreen:all-attached"}));
	ASSERT_TRUE(bitmap.Lock());
	view->SetHighColor(10, 20, 30);
	view->FillRect(BRect(2, 3, 4, 5));
	// Drawing calls may still be queued; Sync() waits until they have reached the bitmap, so the
	// bytes can be read.
	view->Sync();
	bitmap.Unlock();
	const uint8* bits = (const uint8*)bitmap.Bits();
	// Row 3, column 2, four bytes to a pixel. The row length is asked for, because rows may be
	// padded.
	const uint8* p = bits + 3 * bitmap.BytesPerRow() + 2 * 4;
	// B_RGB32 keeps blue in the lowest byte, so the colour (10, 20, 30) is read back as 30, 20,
	// 10.
	EXPECT_EQ(p[0], 30);
	EXPECT_EQ(p[1], 20);
	EXPECT_EQ(p[2], 10);
	EXPECT_EQ(bitmap.FindView("offscreen"), view);
	// Deleting the bitmap deletes its views.
}

namespace {

// Rows of the content are coloured by their content row, so a scroll shows where pixels went.
class Striped : public BView
{
public:
	Striped(BRect frame) : BView(frame, "striped", B_FOLLOW_NONE, B_WILL_DRAW) {}
	void Draw(BRect update) override
	{
		// Rows coloured by their place in the content, over the whole update area whatever
		// the drawing origin (a horizontal one here).
		BRect r = update.OffsetByCopy(-Origin().x, 0);
		// Covers just the rows that need drawing. The colour comes from the content row, so a row
		// drawn after a scroll fits the rows that were moved, and rows up to 255 stay distinct.
		for (float y = update.top; y <= update.bottom; y++) {
			SetHighColor((uint8)y, 0, 0);
			StrokeLine(BPoint(r.left, y), BPoint(r.right, y));
		}
	}
	// Counts the calls, to show that ScrollBy() also goes through this override.
	void ScrollTo(BPoint where) override
	{
		scrolls++;
		BView::ScrollTo(where);
	}
	int scrolls = 0;
};

} // namespace

TEST_F(ViewTest, EveryScrollGoesThroughScrollToAndTheContentMoves)
{
	// The pixels moved by a scroll are the view's, whatever drawing origin it has set.
	for (float originX : {0.0f, 10.0f}) {
		SCOPED_TRACE(originX);
		BWindow* window = MakeWindow();
		Striped* view = new Striped(BRect(0, 0, 99, 99));
		window->AddChild(view);
		// Shifts where drawing lands by originX; the scroll must still move whole rows of the
		// view.
		view->SetOrigin(originX, 0);
		window->Show();
		ASSERT_TRUE(fApp->WaitUntilIdle());
		EXPECT_EQ(fApp->PixelAt(BPoint(110, 50 + 30)), rgb(30, 0, 0));
		// Each scroll on its own moves the pixels there are.
		ASSERT_TRUE(window->Lock());
		view->ScrollBy(0, 10);
		window->Unlock();
		// Waits so that the second scroll moves the pixels left by the first, instead of both
		// being handled as one.
		ASSERT_TRUE(fApp->WaitUntilIdle());
		ASSERT_TRUE(window->Lock());
		view->ScrollBy(0, 5);
		EXPECT_EQ(view->scrolls, 2);
		// 10 + 5; window row 30 therefore shows content row 45.
		EXPECT_EQ(view->Bounds().top, 15);
		window->Unlock();
		ASSERT_TRUE(fApp->WaitUntilIdle());
		// Window row 30 shows content row 45 in every column; the bottom rows, newly
		// exposed, were drawn.
		EXPECT_EQ(fApp->PixelAt(BPoint(100, 50 + 30)), rgb(45, 0, 0));
		// The columns checked are the first, one inside and the last of the 100, so pixels left
		// behind at either side by the shifted origin would show.
		EXPECT_EQ(fApp->PixelAt(BPoint(110, 50 + 30)), rgb(45, 0, 0));
		EXPECT_EQ(fApp->PixelAt(BPoint(199, 50 + 30)), rgb(45, 0, 0));
		// Row 99 shows content row 99 + 15 = 114, which was out of sight before and can't have
		// been copied.
		EXPECT_EQ(fApp->PixelAt(BPoint(110, 50 + 99)), rgb(114, 0, 0));
		window->Lock();
		window->Quit();
	}
}

TEST_F(ViewTest, StateStackRestoresColoursAndClippingLimitsDrawing)
{
	BWindow* window = MakeWindow();
	Probe* view = new Probe(BRect(0, 0, 99, 99), "view");
	view->SetViewColor(255, 255, 255);
	window->AddChild(view);
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	ASSERT_TRUE(window->Lock());
	view->SetHighColor(0, 0, 255);
	// Saves the blue high colour and the unlimited clipping; the red and the small region below
	// last until PopState().
	view->PushState();
	view->SetHighColor(255, 0, 0);
	BRegion clip(BRect(10, 10, 19, 19));
	view->ConstrainClippingRegion(&clip);
	BRegion got;
	view->GetClippingRegion(&got);
	EXPECT_EQ(got.Frame(), BRect(10, 10, 19, 19));
	// Asks for the whole view, but the constraint lets through just the 10 by 10 square.
	view->FillRect(view->Bounds());
	view->PopState();
	EXPECT_EQ(view->HighColor(), (rgb_color{0, 0, 255, 255}));
	// Lies wholly outside the old region, so it appears only if PopState() lifted the constraint
	// too.
	view->FillRect(BRect(50, 50, 59, 59));
	// The pen is the baseline start and moves by the text's width.
	view->MovePenTo(BPoint(5, 80));
	float width = view->StringWidth("Ab");
	view->DrawString("Ab");
	// Widths can be fractional, so the position is compared with a tolerance for rounding.
	EXPECT_FLOAT_EQ(view->PenLocation().x, 5 + width);
	EXPECT_EQ(view->PenLocation().y, 80);
	window->Unlock();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_EQ(fApp->PixelAt(BPoint(110, 60)), rgb(255, 0, 0));
	// Column 20 is the first one past the region's right edge at 19, so the white background must
	// remain.
	EXPECT_EQ(fApp->PixelAt(BPoint(120, 60)), rgb(255, 255, 255));
	EXPECT_EQ(fApp->PixelAt(BPoint(155, 105)), rgb(0, 0, 255));
	window->Lock();
	window->Quit();
}

TEST_F(ViewTest, AScaledViewBitmapTilesAtItsScaledSize)
{
	// Left half red, right half green, drawn at twice its size: tiles 8 pixels apart.
	BBitmap tile(BRect(0, 0, 3, 3), B_RGB32);
	uint32 pixels[16];
	for (int i = 0; i < 16; i++)
		pixels[i] = (i % 4) < 2 ? 0xffff0000 : 0xff00ff00;
	// The array is four rows of four pixels without padding; columns 0 and 1 are red, 2 and 3
	// green.
	tile.SetBits(pixels, sizeof(pixels), 0, B_RGB32);
	BWindow* window = MakeWindow();
	// No B_WILL_DRAW and no fill, so what is on the screen is the background alone.
	Probe* view = new Probe(BRect(0, 0, 19, 9), "view", B_FOLLOW_NONE, 0);
	window->AddChild(view);
	// Source 4 by 4 goes to a destination of 8 by 8, and the tiling then has to step by 8, not by
	// 4.
	view->SetViewBitmap(&tile, tile.Bounds(), BRect(0, 0, 7, 7), B_FOLLOW_LEFT | B_FOLLOW_TOP,
	    B_TILE_BITMAP);
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	// Along x, red covers 0 to 3 and green 4 to 7, then both repeat from 8. The last point, (17,
	// 9), is in the third tile across and the second down.
	struct
	{
		int x, y;
		uint32 color;
	} cases[] = {{1, 1, 0xffff0000}, {6, 1, 0xff00ff00}, {9, 1, 0xffff0000}, {13, 1, 0xff00ff00},
	    {17, 9, 0xffff0000}};
	for (auto& c : cases)
		EXPECT_EQ(fApp->PixelAt(BPoint(100 + c.x, 50 + c.y)), c.color) << c.x << "," << c.y;
	window->Lock();
	window->Quit();
}

TEST_F(ViewTest, ViewBitmapIsTiledFromTheTopLeftBeforeDraw)
{
	BBitmap tile(BRect(0, 0, 1, 1), B_RGB32);
	// The top row is red and green, the bottom row blue and white.
	uint32 pixels[4] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff};
	tile.SetBits(pixels, sizeof(pixels), 0, B_RGB32);
	BWindow* window = MakeWindow();
	Probe* view = new Probe(BRect(0, 0, 9, 9), "view", B_FOLLOW_NONE, 0);
	window->AddChild(view);
	view->SetViewBitmap(&tile);
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	struct
	{
		int x, y;
		uint32 color;
	} cases[] = {{0, 0, 0xffff0000}, {1, 0, 0xff00ff00}, {2, 0, 0xffff0000}, {0, 1, 0xff0000ff},
	    {3, 3, 0xffffffff}};
	// The colour depends on whether each coordinate is odd or even: (2, 0) repeats the red of (0,
	// 0), and (3, 3) is white like (1, 1).
	for (auto& c : cases)
		EXPECT_EQ(fApp->PixelAt(BPoint(100 + c.x, 50 + c.y)), c.color) << c.x << "," << c.y;
	window->Lock();
	window->Quit();
}

namespace {

// Starts an outline at the press and ends it at the release; between the two the display moves it
// with the pointer.
class RubberBand : public BView
{
public:
	RubberBand(BRect frame) : BView(frame, "band", B_FOLLOW_NONE, 0) {}
	void MouseDown(BPoint where) override
	{
		// The outline starts as the single pressed point, and the corner opposite it follows the
		// pointer.
		BeginRectTracking(BRect(where, where), B_TRACK_RECT_CORNER);
		// Keeps pointer events coming here during the press, so MouseUp() can end the tracking
		// even if the button is let go outside the view.
		SetMouseEventMask(B_POINTER_EVENTS);
	}
	void MouseUp(BPoint) override { EndRectTracking(); }
};

} // namespace

TEST_F(ViewTest, RectTrackingFollowsThePointerFromTheAnchorCorner)
{
	BWindow* window = MakeWindow();
	window->AddChild(new RubberBand(BRect(0, 0, 199, 99)));
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	fApp->MoveTo(BPoint(110, 60));
	fApp->Press();
	fApp->MoveTo(BPoint(150, 90));
	// Screen coordinates, pixel counts: from (110, 60) to (150, 90) inclusive.
	EXPECT_EQ(fApp->Screen()->TrackingOutline(), (display::DisplayRect{110, 60, 41, 31}));
	fApp->MoveTo(BPoint(100, 55)); // back past the anchor: the rectangle flips
	// The anchor (110, 60) is now the bottom right corner: 110 - 100 + 1 = 11 wide and 60 - 55 + 1
	// = 6 high.
	EXPECT_EQ(fApp->Screen()->TrackingOutline(), (display::DisplayRect{100, 55, 11, 6}));
	fApp->Release();
	EXPECT_TRUE(fApp->Screen()->TrackingOutline().IsEmpty());
	window->Lock();
	window->Quit();
}

TEST_F(ViewTest, ViewBitmapCanBeCentredOrScaledAndCleared)
{
	BBitmap picture(BRect(0, 0, 3, 3), B_RGB32);
	std::vector<uint32> pixels(16, 0xff00ff00);
	// 64 bytes are the 16 pixels at four bytes each.
	picture.SetBits(pixels.data(), 64, 0, B_RGB32);
	BWindow* window = MakeWindow();
	Probe* centred = new Probe(BRect(0, 0, 9, 9), "centred", B_FOLLOW_NONE, 0);
	Probe* scaled = new Probe(BRect(20, 0, 29, 9), "scaled", B_FOLLOW_NONE, 0);
	centred->SetViewColor(255, 255, 255);
	scaled->SetViewColor(255, 255, 255);
	window->AddChild(centred);
	window->AddChild(scaled);
	// No tiling is asked for, so the picture appears once, with a margin of (10 - 4) / 2 = 3
	// pixels around it.
	centred->SetViewBitmap(&picture, B_FOLLOW_H_CENTER | B_FOLLOW_V_CENTER, 0);
	// Stretched from 4 by 4 to the view's full 10 by 10, so both of its far corners are green.
	scaled->SetViewBitmap(
	    &picture, picture.Bounds(), BRect(0, 0, 9, 9), B_FOLLOW_LEFT | B_FOLLOW_TOP, 0);
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	// Centred: the 4 x 4 picture covers (3, 3)-(6, 6) of the 10 x 10 view.
	struct
	{
		int x, y;
		uint32 color;
	} cases[] = {{3, 3, 0xff00ff00}, {6, 6, 0xff00ff00}, {2, 3, 0xffffffff}, {7, 7, 0xffffffff},
	    {20, 0, 0xff00ff00}, {29, 9, 0xff00ff00}};
	for (auto& c : cases)
		EXPECT_EQ(fApp->PixelAt(BPoint(100 + c.x, 50 + c.y)), c.color) << c.x << "," << c.y;
	ASSERT_TRUE(window->Lock());
	scaled->ClearViewBitmap();
	window->Unlock();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	// The middle of the scaled view: with the bitmap gone, its white view colour shows again,
	// without a call to Invalidate().
	EXPECT_EQ(fApp->PixelAt(BPoint(125, 55)), 0xffffffffu);
	window->Lock();
	window->Quit();
}

namespace {

// Takes its sibling out of the window (and deletes it) when clicked.
class Remover : public BView
{
public:
	// Holds the address of the test's pointer rather than the view itself, so the test can name
	// the victim later and see it become null.
	Remover(BRect frame, BView** victim) :
	    BView(frame, "remover", B_FOLLOW_NONE, 0), fVictim(victim)
	{
	}
	// Asks for all pointer and key events, so a key reaches this view even while the victim has
	// the focus.
	void AttachedToWindow() override { SetEventMask(B_POINTER_EVENTS | B_KEYBOARD_EVENTS); }
	void MouseDown(BPoint) override { Remove(); }
	void KeyDown(const char*, int32) override { Remove(); }

private:
	// Whichever event comes first removes the victim; with the pointer null, later ones do
	// nothing.
	void Remove()
	{
		if (*fVictim != nullptr) {
			(*fVictim)->RemoveSelf();
			// Deleted after RemoveSelf(), while the window may still have the same event to
			// deliver to it.
			delete *fVictim;
			*fVictim = nullptr;
		}
	}
	BView** fVictim;
};

} // namespace

TEST_F(ViewTest, AHookMayRemoveViewsTheEventWasStillGoingTo)
{
	BWindow* window = MakeWindow();
	BView* victim = nullptr;
	window->AddChild(new Remover(BRect(0, 0, 49, 49), &victim));
	Probe* probe = new Probe(BRect(50, 0, 99, 49), "victim");
	// The victim also asks for every event, so the click on its neighbour is due at both views.
	probe->SetEventMask(B_POINTER_EVENTS | B_KEYBOARD_EVENTS);
	probe->MakeFocus();
	victim = probe;
	window->AddChild(probe);
	window->Show();
	// Lands at (10, 10) in the window, inside the remover.
	fApp->Click(BPoint(110, 60));
	EXPECT_EQ(victim, nullptr);
	EXPECT_EQ(window->FindView("victim"), nullptr);

	// The same again with a key: the second victim has the focus and would be the key's normal
	// target.
	Probe* second = new Probe(BRect(50, 0, 99, 49), "victim");
	second->SetEventMask(B_POINTER_EVENTS | B_KEYBOARD_EVENTS);
	// The window is running by now, so the tree and the shared pointer are changed under its lock.
	window->Lock();
	window->AddChild(second);
	second->MakeFocus();
	victim = second;
	window->Unlock();
	fApp->Type("x");
	EXPECT_EQ(victim, nullptr);
	window->Lock();
	window->Quit();
}

TEST_F(ViewTest, LineArraysDrawEachLineInItsColourAndKeepTheState)
{
	BWindow* window = MakeWindow();
	Probe* view = new Probe(BRect(0, 0, 99, 99), "view");
	view->SetViewColor(255, 255, 255);
	window->AddChild(view);
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	ASSERT_TRUE(window->Lock());
	view->SetHighColor(1, 2, 3);
	// The number is the most lines the array may take before EndLineArray() draws them.
	view->BeginLineArray(2);
	view->AddLine(BPoint(0, 10), BPoint(9, 10), rgb_color{0, 255, 0, 255});
	view->AddLine(BPoint(0, 12), BPoint(9, 12), rgb_color{255, 0, 0, 255});
	view->EndLineArray();
	// Each line brought its own colour, and the view's high colour must come out unchanged.
	EXPECT_EQ(view->HighColor(), (rgb_color{1, 2, 3, 255}));
	window->Unlock();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	EXPECT_EQ(fApp->PixelAt(BPoint(105, 60)), rgb(0, 255, 0));
	// Row 11, between the two lines, still has the background.
	EXPECT_EQ(fApp->PixelAt(BPoint(105, 61)), rgb(255, 255, 255));
	EXPECT_EQ(fApp->PixelAt(BPoint(105, 62)), rgb(255, 0, 0));
	window->Lock();
	window->Quit();
}

namespace {

// Holds the window thread inside MouseDown until told, so that moves queue up behind it.
class Holder : public BView
{
public:
	Holder(BRect frame, uint32 options) :
	    BView(frame, "holder", B_FOLLOW_NONE, 0), fOptions(options)
	{
	}
	void MouseDown(BPoint) override
	{
		// The mask is set before the flag goes up, so the moves the test sends next already fall
		// under the chosen history option.
		SetMouseEventMask(B_POINTER_EVENTS, fOptions);
		holding = true;
		// Blocks the window thread; moves sent in the meantime wait in its queue.
		while (!release)
			snooze(500);
	}
	void MouseMoved(BPoint where, uint32, const BMessage*) override
	{
		moves++;
		last = where;
	}
	// The handshake between the threads: the view raises holding, the test raises release.
	std::atomic<bool> holding{false}, release{false};
	// Plain members, so the test touches them while the window is idle.
	int moves = 0;
	BPoint last;

private:
	uint32 fOptions;
};

} // namespace

TEST_F(ViewTest, QueuedMovesAreCoalescedUnlessTheFullHistoryIsAsked)
{
	struct
	{
		// With no option or B_NO_POINTER_HISTORY the five queued moves arrive as one; with the
		// full history, as five.
		uint32 options;
		int moves;
	} cases[] = {{0, 1}, {B_NO_POINTER_HISTORY, 1}, {B_FULL_POINTER_HISTORY, 5}};
	for (auto& c : cases) {
		SCOPED_TRACE(c.options);
		BWindow* window = MakeWindow();
		Holder* holder = new Holder(BRect(0, 0, 199, 99), c.options);
		window->AddChild(holder);
		window->Show();
		ASSERT_TRUE(fApp->WaitUntilIdle());
		display::HeadlessDisplay* screen = fApp->Screen();
		// Brings the pointer in before the press, so that entering the view is not among the moves
		// counted.
		screen->MovePointer(110, 60);
		ASSERT_TRUE(fApp->WaitUntilIdle());
		holder->moves = 0;
		screen->PressButtons(1);
		// Goes on once the view is blocked in MouseDown(), giving up after about five seconds.
		for (int i = 0; i < 5000 && !holder->holding; i++)
			snooze(1000);
		for (int i = 1; i <= 5; i++)
			screen->MovePointer(110 + i, 60);
		// Released after all five moves are queued; any earlier, and some could be delivered one
		// by one.
		holder->release = true;
		screen->ReleaseButtons(1);
		ASSERT_TRUE(fApp->WaitUntilIdle());
		EXPECT_EQ(holder->moves, c.moves);
		// The newest position is the one kept, whatever was merged: 115 - 100 and 60 - 50.
		EXPECT_EQ(holder->last, BPoint(15, 10));
		window->Lock();
		window->Quit();
	}
}

namespace {

// Builds its child when it joins a window, as views that make their own parts do.
class Builder : public Probe
{
public:
	Builder() : Probe(BRect(0, 0, 99, 99), "builder") {}
	void AttachedToWindow() override
	{
		Probe::AttachedToWindow();
		// The check keeps a second attach from adding another part.
		if (ChildAt(0) == nullptr)
			AddChild(new Probe(BRect(0, 0, 9, 9), "part"));
	}
};

} // namespace

TEST_F(ViewTest, AChildAddedInAttachedToWindowIsAttachedOnce)
{
	BWindow* window = MakeWindow();
	window->AddChild(new Builder);
	// The part joins while its parent is in the middle of being attached. It must be neither
	// missed nor attached again when the walk reaches the children.
	EXPECT_EQ(sLog, (std::vector<std::string>{"builder:attached", "part:attached",
	                    "part:all-attached", "builder:all-attached"}));
	BView* part = window->FindView("part");
	ASSERT_NE(part, nullptr);
	EXPECT_EQ(window->CountHandlers(), 4); // the window, its top view, builder, part
	window->Quit();
}

TEST_F(ViewTest, DrawingAfterAWholeWindowRedrawStartsFromThePixelsShown)
{
	// A whole-window redraw goes to the screen without a copy: the backing store handed back
	// holds older pixels. Whatever is drawn next (reading pixels, copying them, or painting a
	// box only partly) must start from what the screen shows.
	BWindow* window = MakeWindow();
	Probe* view = new Probe(BRect(0, 0, 199, 99), "view");
	// With no erase before it, the red fill from Draw() is the one thing that paints the window.
	view->SetViewColor(B_TRANSPARENT_COLOR);
	view->fill = true;
	window->AddChild(view);
	window->Show();
	ASSERT_TRUE(fApp->WaitUntilIdle());
	ASSERT_EQ(fApp->PixelAt(BPoint(150, 60)), rgb(255, 0, 0));

	// The first round draws on top of the red redraw, the second on top of the green one that
	// ended the first round.
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		uint32 background = round == 0 ? rgb(255, 0, 0) : rgb(0, 255, 0);
		// The blend is the average of blue and what lies under it: with red, 255 / 2 gives 127 for
		// both red and blue. A stale backing store would give another mix.
		uint32 blended = round == 0 ? rgb(127, 0, 127) : rgb(0, 127, 127);
		ASSERT_TRUE(window->Lock());
		// Pixels copied from where nothing was drawn since the redraw.
		view->CopyBits(BRect(0, 0, 49, 49), BRect(100, 0, 149, 49));
		// A blend reads the pixels under it.
		view->SetDrawingMode(B_OP_BLEND);
		view->SetHighColor(0, 0, 255);
		view->FillRect(BRect(10, 60, 19, 69));
		// Back to plain copying, so the line below is not blended.
		view->SetDrawingMode(B_OP_COPY);
		// A diagonal line is sent to the screen by its box, most of which it does not paint.
		view->SetHighColor(0, 0, 0);
		view->StrokeLine(BPoint(30, 60), BPoint(60, 90));
		window->Unlock();
		ASSERT_TRUE(fApp->WaitUntilIdle());
		// Inside the copy's destination, so it holds what was read from the top left corner.
		EXPECT_EQ(fApp->PixelAt(BPoint(100 + 120, 50 + 20)), background);
		EXPECT_EQ(fApp->PixelAt(BPoint(100 + 15, 50 + 65)), blended);
		// The line runs from (30, 60) to (60, 90), so (45, 75) is its middle.
		EXPECT_EQ(fApp->PixelAt(BPoint(100 + 45, 50 + 75)), rgb(0, 0, 0));
		// This point and the next are inside the line's box but far from the line, and must keep
		// the background.
		EXPECT_EQ(fApp->PixelAt(BPoint(100 + 59, 50 + 61)), background);
		EXPECT_EQ(fApp->PixelAt(BPoint(100 + 31, 50 + 89)), background);

		// The next whole-window redraw, in another colour.
		ASSERT_TRUE(window->Lock());
		// Locked, since Draw() reads the colour on the window thread. The new fill also covers the
		// marks of this round.
		view->color = {0, 255, 0, 255};
		view->Invalidate();
		window->Unlock();
		ASSERT_TRUE(fApp->WaitUntilIdle());
		ASSERT_EQ(fApp->PixelAt(BPoint(100 + 15, 50 + 65)), rgb(0, 255, 0));
	}
	window->Lock();
	window->Quit();
}

namespace {

// Leaves drawing to a function given at construction, so each case can have its own first drawing
// call.
class Painting : public BView
{
public:
	Painting(BRect frame, std::function<void(BView*, BRect)> draw) :
	    BView(frame, "painting", B_FOLLOW_NONE, B_WILL_DRAW), fDraw(std::move(draw))
	{
	}
	void Draw(BRect update) override { fDraw(this, update); }

private:
	std::function<void(BView*, BRect)> fDraw;
};

} // namespace

TEST_F(ViewTest, TheBackgroundIsUnderEveryDrawingWhateverDrawFirstDoes)
{
	// The background erase waits for the view's first drawing call and is left out when that
	// call paints over all of it; what the screen shows is the same as with the erase first.
	struct Case {
		const char* name;
		std::function<void(BView*, BRect)> draw;
		// In the view's coordinates; the window's corner at (100, 50) is added when the pixel is
		// read.
		BPoint probe;
		uint32 expected;
	} cases[] = {
		{"nothing drawn", [](BView*, BRect) {}, BPoint(50, 50), rgb(0, 0, 255)},
		{"part filled",
		    [](BView* v, BRect) {
			    v->SetHighColor(255, 0, 0);
			    v->FillRect(BRect(0, 0, 9, 9));
		    },
		    BPoint(50, 50), rgb(0, 0, 255)},
		{"all filled",
		    [](BView* v, BRect update) {
			    v->SetHighColor(255, 0, 0);
			    // Covers all that was to be erased, so the erase can be left out and no blue may
			    // show.
			    v->FillRect(update);
		    },
		    BPoint(50, 50), rgb(255, 0, 0)},
		{"blended over the background",
		    [](BView* v, BRect update) {
			    // This fill covers everything as well, but its result depends on what is
			    // underneath, so the blue must be there first: the average is (127, 0, 127).
			    v->SetDrawingMode(B_OP_BLEND);
			    v->SetHighColor(255, 0, 0);
			    v->FillRect(update);
		    },
		    BPoint(50, 50), rgb(127, 0, 127)},
		{"patterned",
		    [](BView* v, BRect update) {
			    v->SetHighColor(255, 0, 0);
			    // Every pixel is painted in either the high or the low colour, so no background is
			    // left. The expected colour in this row goes unused, because the check further
			    // down treats the pattern separately.
			    v->FillRect(update, B_MIXED_COLORS);
			    v->SetHighColor(0, 255, 0);
			    v->StrokeLine(BPoint(0, 0), BPoint(0, 0));
		    },
		    BPoint(50, 50), rgb(255, 0, 0)},
		{"filled within a constraint",
		    [](BView* v, BRect update) {
			    BRegion left(BRect(0, 0, 39, 99));
			    // The rectangle covers the whole view but the region cuts it at column 39, so
			    // column 50 still needs its background.
			    v->ConstrainClippingRegion(&left);
			    v->SetHighColor(255, 0, 0);
			    v->FillRect(update);
			    v->ConstrainClippingRegion(nullptr);
		    },
		    BPoint(50, 50), rgb(0, 0, 255)},
		{"text first",
		    [](BView* v, BRect update) {
			    // Text covers just part of its box, so the background has to be in place before
			    // it; the probe is away from both the text and the fill.
			    v->DrawString("x", BPoint(60, 60));
			    v->SetHighColor(255, 0, 0);
			    v->FillRect(BRect(0, 0, 9, 9));
		    },
		    BPoint(80, 80), rgb(0, 0, 255)},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		BWindow* window = MakeWindow();
		// A new window for each case, so that its first drawing is a full redraw.
		Painting* view = new Painting(BRect(0, 0, 199, 99), c.draw);
		view->SetViewColor(0, 0, 255);
		window->AddChild(view);
		window->Show();
		ASSERT_TRUE(fApp->WaitUntilIdle());
		// The pattern leaves clear bits in the low colour (white here).
		uint32 expected = c.expected;
		if (std::string(c.name) == "patterned") {
			uint32 a = fApp->PixelAt(BPoint(100 + 50, 50 + 50));
			uint32 b = fApp->PixelAt(BPoint(100 + 51, 50 + 50));
			// Comparing the two results with != holds when exactly one of the neighbours is red,
			// whichever way the pattern falls.
			EXPECT_TRUE((a == rgb(255, 0, 0)) != (b == rgb(255, 0, 0)));
			EXPECT_NE(a, rgb(0, 0, 255));
			EXPECT_NE(b, rgb(0, 0, 255));
		} else {
			EXPECT_EQ(fApp->PixelAt(BPoint(100, 50) + c.probe), expected);
		}
		window->Lock();
		window->Quit();
	}
}
