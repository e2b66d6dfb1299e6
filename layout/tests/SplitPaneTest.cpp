/*
 * Lays out split panes in a real window, moves their bars with the headless mouse and checks the
 * resulting frames. A bar is 5 pixels thick and BRect edges are inclusive, so a child ending at
 * 150 is followed by a bar from 151 to 155 and a neighbour from 156. The window runs on its own
 * thread and has to be free to handle drags and posted messages, so the lock is taken only around
 * direct calls and reads. The window sits at the screen's origin.
 */
#include "layout/SplitPane.h"

#include <app/Application.h>
#include <app/Message.h>
#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include "testing/HeadlessApp.h"

namespace {

// A window at the top-left of the screen whose content is one split pane.
struct Fixture {
	// The children go into the pane before it has a window, so the frames seen after Show() also
	// cover the layout of children added early. Their frames matter only for their size; the pane
	// decides the position.
	Fixture(orientation posture, std::initializer_list<BRect> children, float width = 400,
	    float height = 300)
	    : app(1000, 700)
	{
		window = new BWindow(BRect(0, 0, width, height), "split", B_TITLED_WINDOW,
		    B_WILL_ACCEPT_FIRST_CLICK);
		pane = new KSplitPane(BRect(0, 0, width, height), "pane", posture, B_FOLLOW_ALL, 0);
		for (BRect frame : children) {
			BView* child = new BView(frame, "child", B_FOLLOW_NONE, B_WILL_DRAW);
			views.push_back(child);
			pane->AddChild(child);
		}
		window->AddChild(pane);
		window->Show();
		EXPECT_TRUE(app.WaitUntilIdle());
	}
	~Fixture()
	{
		window->Lock();
		window->Quit();
	}

	BRect FrameOf(BView* view)
	{
		window->Lock();
		BRect frame = view->Frame();
		window->Unlock();
		return frame;
	}
	bool Hidden(BView* view)
	{
		window->Lock();
		// Passing the pane limits the question to the views between the child and the pane, so
		// whether something further up is hidden does not count.
		bool hidden = view->IsHidden(pane);
		window->Unlock();
		return hidden;
	}
	KSplit* Bar(int index)
	{
		window->Lock();
		// Children and bars alternate in the view list, which puts bar 0 at index 1 and bar 1 at
		// index 3. The result is null when there is no bar at that place.
		auto* bar = dynamic_cast<KSplit*>(pane->ChildAt(2 * index + 1));
		window->Unlock();
		return bar;
	}
	// Screen point of a view's point.
	BPoint OnScreen(BView* view, BPoint where)
	{
		window->Lock();
		// The point goes stale as soon as the bar moves, so callers ask again after each
		// successful drag.
		BPoint p = view->ConvertToScreen(where);
		window->Unlock();
		return p;
	}

	kits_testing::HeadlessApp app;
	BWindow* window;
	KSplitPane* pane;
	std::vector<BView*> views;
};

} // namespace

TEST(SplitPaneTest, SideBySideChildrenKeepTheirWidthsAndTheLastTakesTheRest)
{
	Fixture f(B_VERTICAL, {BRect(0, 0, 150, 50), BRect(0, 0, 100, 50)});
	EXPECT_EQ(f.FrameOf(f.views[0]), BRect(0, 0, 150, 300));
	KSplit* bar = f.Bar(0);
	ASSERT_NE(bar, nullptr);
	EXPECT_EQ(f.FrameOf(bar), BRect(151, 0, 155, 300));
	EXPECT_EQ(f.FrameOf(f.views[1]), BRect(156, 0, 400, 300));
	// The limits are the children's own widths from when they were added, not their laid-out ones:
	// the second child is 244 wide here, yet its limit is 100.
	EXPECT_EQ(bar->MinBefore(), 150);
	EXPECT_EQ(bar->MinAfter(), 100);
	EXPECT_STREQ(bar->Name(), "__");
}

TEST(SplitPaneTest, DraggingTheBarRefusesSnapsAndReopens)
{
	Fixture f(B_VERTICAL, {BRect(0, 0, 150, 50), BRect(0, 0, 100, 50)});
	KSplit* bar = f.Bar(0);
	// The point lies 2 pixels into the bar, and the bar keeps that distance from the mouse:
	// grabbed at 153 and dropped at 193, its left edge lands on 191.
	BPoint grab = f.OnScreen(bar, BPoint(2, 100));

	// Wider first: allowed.
	f.app.Drag(grab, grab + BPoint(40, 0));
	EXPECT_EQ(f.FrameOf(f.views[0]), BRect(0, 0, 190, 300));
	EXPECT_EQ(f.FrameOf(bar).left, 191);
	EXPECT_EQ(f.FrameOf(f.views[1]), BRect(196, 0, 400, 300));

	// Narrower than the first child's own width: refused.
	grab = f.OnScreen(bar, BPoint(2, 100));
	// The first child would be 130 wide, which is below its limit of 150 but well above the 10 at
	// which it snaps shut, so the bar does not move. That is why the same grab point still hits it
	// in the next drag.
	f.app.Drag(grab, grab - BPoint(60, 0), 1);
	EXPECT_EQ(f.FrameOf(bar).left, 191);

	// Down to 10 pixels in one move: the first child snaps shut and the bar goes to x = 0.
	f.app.Drag(grab, BPoint(8, grab.y), 1);
	EXPECT_TRUE(f.Hidden(f.views[0]));
	EXPECT_EQ(f.FrameOf(f.views[0]).Width(), 0);
	EXPECT_EQ(f.FrameOf(bar).left, 0);
	EXPECT_EQ(f.FrameOf(f.views[1]), BRect(5, 0, 400, 300));

	// A double click brings it back at its width before it snapped, clear of the bar.
	f.app.DoubleClick(f.OnScreen(bar, BPoint(2, 100)));
	// It returns at 190, the width it was dragged to, and not at the 150 it was created with.
	EXPECT_FALSE(f.Hidden(f.views[0]));
	EXPECT_EQ(f.FrameOf(f.views[0]), BRect(0, 0, 190, 300));
	EXPECT_EQ(f.FrameOf(bar).left, 191);
	EXPECT_EQ(f.FrameOf(f.views[1]), BRect(196, 0, 400, 300));

	// And a double click on the open pane's bar shuts it.
	f.app.DoubleClick(f.OnScreen(bar, BPoint(2, 100)));
	EXPECT_TRUE(f.Hidden(f.views[0]));
}

TEST(SplitPaneTest, SqueezingTheLastChildGrowsTheWindow)
{
	Fixture f(B_VERTICAL, {BRect(0, 0, 150, 50), BRect(0, 0, 200, 50)}, 400, 300);
	KSplit* bar = f.Bar(0);
	f.window->Lock();
	BRect before = f.window->Frame();
	f.window->Unlock();
	BPoint grab = f.OnScreen(bar, BPoint(2, 100));
	// The second child starts out 244 wide, and giving up 100 would leave 144, below its own 200.
	// The window has to widen by at least 56 for the bar to get there, and the 1000 pixel screen
	// leaves room for that.
	f.app.Drag(grab, grab + BPoint(100, 0), 1);
	f.window->Lock();
	BRect after = f.window->Frame();
	f.window->Unlock();
	EXPECT_GT(after.Width(), before.Width());
	EXPECT_GE(f.FrameOf(f.views[1]).Width(), 200);
}

TEST(SplitPaneTest, HidingRemovingAndThePostureMessages)
{
	Fixture f(B_HORIZONTAL, {BRect(0, 0, 50, 60), BRect(0, 0, 50, 70), BRect(0, 0, 50, 40)});
	// Stacked: heights 60 and 70 kept, the last one takes the rest.
	EXPECT_EQ(f.FrameOf(f.views[0]), BRect(0, 0, 400, 60));
	// The first bar takes rows 61 to 65 and the second 137 to 141.
	EXPECT_EQ(f.FrameOf(f.views[1]), BRect(0, 66, 400, 136));
	EXPECT_EQ(f.FrameOf(f.views[2]), BRect(0, 142, 400, 300));

	f.window->Lock();
	// Each -1 has its own reason: no bar follows the last child, the middle one is already hidden
	// the second time, and the stranger is no child of the pane.
	EXPECT_EQ(f.pane->HideChild(f.views[2]), -1);
	EXPECT_EQ(f.pane->HideChild(f.views[1]), 0);
	EXPECT_EQ(f.pane->HideChild(f.views[1]), -1);
	BView* stranger = new BView(BRect(0, 0, 9, 9), "stranger", B_FOLLOW_NONE, 0);
	EXPECT_EQ(f.pane->HideChild(stranger), -1);
	EXPECT_EQ(f.pane->RemoveChild(stranger), -1);
	delete stranger;
	f.window->Unlock();
	EXPECT_TRUE(f.Hidden(f.views[1]));

	// Removing the middle child lays the other two out from their own sizes, with one bar.
	f.window->Lock();
	EXPECT_EQ(f.pane->RemoveChild(f.views[1]), 0);
	// CountChildren() includes the bars, so two panes and the one bar between them make 3, while
	// CountPanes() leaves the bar out.
	EXPECT_EQ(f.pane->CountChildren(), 3);
	EXPECT_EQ(f.pane->CountPanes(), 2);
	// A removed child belongs to the caller again, so closing the window would no longer delete
	// it.
	delete f.views[1];
	f.window->Unlock();
	EXPECT_EQ(f.FrameOf(f.views[0]), BRect(0, 0, 400, 60));
	EXPECT_EQ(f.FrameOf(f.views[2]), BRect(0, 66, 400, 300));

	// 'kSVT' puts them side by side; again, it changes nothing.
	for (int round = 0; round < 2; round++) {
		BMessage vertical(kSplitVertical);
		f.window->PostMessage(&vertical, f.pane);
		ASSERT_TRUE(f.app.WaitUntilIdle());
		EXPECT_EQ(f.pane->Posture(), B_VERTICAL);
		// The width is the 50 the child was added with, although it was 400 wide while stacked: a
		// new posture starts again from the initial sizes.
		EXPECT_EQ(f.FrameOf(f.views[0]), BRect(0, 0, 50, 300));
		EXPECT_EQ(f.FrameOf(f.views[2]), BRect(56, 0, 400, 300));
	}
}

TEST(SplitPaneTest, ThePostureMessageMarksOnlyItemsOfTheWindowsMenus)
{
	Fixture f(B_HORIZONTAL, {BRect(0, 0, 50, 60), BRect(0, 0, 50, 70)});
	f.window->Lock();
	auto* bar = new BMenuBar(BRect(0, 0, 100, 20), "bar");
	auto* view = new BMenu("View");
	auto* vertical = new BMenuItem("Vertical info", new BMessage(kSplitVertical));
	view->AddItem(vertical);
	bar->AddItem(view);
	f.window->AddChild(bar);
	f.window->Unlock();
	// This item is in no menu, and the int below is no menu item at all. The pane may therefore
	// only compare the pointer from the message with the items in the window's menus, and must not
	// use it before it has found a match.
	BMenuItem stranger("Not in this window", nullptr);
	int notAnItem = 0;
	// The real item comes last, when the pane is already vertical from the earlier messages, so it
	// has to be marked even though the posture no longer changes.
	for (const void* source : {static_cast<const void*>(&stranger),
	         static_cast<const void*>(&notAnItem), static_cast<const void*>(vertical)}) {
		BMessage message(kSplitVertical);
		message.AddPointer("source", source);
		f.window->PostMessage(&message, f.pane);
		ASSERT_TRUE(f.app.WaitUntilIdle());
	}
	EXPECT_FALSE(stranger.IsMarked());
	EXPECT_TRUE(vertical->IsMarked());
	EXPECT_EQ(f.pane->Posture(), B_VERTICAL);
}

TEST(SplitPaneTest, NestedSplitsMoveTheirOwnBarsOnly)
{
	kits_testing::HeadlessApp app(1000, 700);
	BWindow* window = new BWindow(BRect(0, 0, 400, 300), "nested", B_TITLED_WINDOW,
	    B_WILL_ACCEPT_FIRST_CLICK);
	// The inner pane is an ordinary child to the outer one, which keeps its width of 150, while
	// the inner pane stacks its own children at 0 to 100 and 106 to 300.
	auto* outer = new KSplitPane(BRect(0, 0, 400, 300), "outer", B_VERTICAL, B_FOLLOW_ALL, 0);
	auto* inner = new KSplitPane(BRect(0, 0, 150, 300), "inner", B_HORIZONTAL, B_FOLLOW_NONE, 0);
	BView* top = new BView(BRect(0, 0, 150, 100), "top", B_FOLLOW_NONE, 0);
	BView* bottom = new BView(BRect(0, 0, 150, 50), "bottom", B_FOLLOW_NONE, 0);
	BView* right = new BView(BRect(0, 0, 100, 50), "right", B_FOLLOW_NONE, 0);
	inner->AddChild(top);
	inner->AddChild(bottom);
	outer->AddChild(inner);
	outer->AddChild(right);
	window->AddChild(outer);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	window->Lock();
	EXPECT_EQ(inner->Frame(), BRect(0, 0, 150, 300));
	EXPECT_EQ(top->Frame(), BRect(0, 0, 150, 100));
	EXPECT_EQ(bottom->Frame(), BRect(0, 106, 150, 300));
	auto* innerBar = dynamic_cast<KSplit*>(inner->ChildAt(1));
	ASSERT_NE(innerBar, nullptr);
	BPoint grab = innerBar->ConvertToScreen(BPoint(20, 2));
	window->Unlock();
	// The inner bar moves down; the outer layout stays as it was.
	app.Drag(grab, grab + BPoint(0, 30), 2);
	window->Lock();
	// 30 rows pass from bottom to top and the inner bar moves from 101 to 131. The outer child
	// beside them must keep its frame, as the drag belongs to the inner bar alone.
	EXPECT_EQ(top->Frame(), BRect(0, 0, 150, 130));
	EXPECT_EQ(bottom->Frame(), BRect(0, 136, 150, 300));
	EXPECT_EQ(inner->Frame(), BRect(0, 0, 150, 300));
	EXPECT_EQ(right->Frame(), BRect(156, 0, 400, 300));
	window->Quit();
}

TEST(SplitPaneTest, TheBarsFiveLines)
{
	Fixture f(B_HORIZONTAL, {BRect(0, 0, 50, 60), BRect(0, 0, 50, 70)});
	KSplit* bar = f.Bar(0);
	f.window->Lock();
	rgb_color base = bar->LowColor();
	f.window->Unlock();
	// From the top row down; a tint of 1.0 leaves the colour unchanged. The colours are derived
	// from the bar's own low colour, so the test does not depend on a particular grey.
	const float tints[5] = {B_DARKEN_3_TINT, 1.0f, B_DARKEN_1_TINT, B_DARKEN_2_TINT, B_DARKEN_3_TINT};
	for (int i = 0; i < 5; i++) {
		rgb_color c = tint_color(base, tints[i]);
		uint32 expected = (uint32(c.red) << 16) | (uint32(c.green) << 8) | c.blue;
		BPoint p = f.OnScreen(bar, BPoint(20, i));
		// The mask drops the byte above red, which the expected value does not set.
		EXPECT_EQ(f.app.PixelAt(p) & 0xffffff, expected) << "line " << i;
	}
}
