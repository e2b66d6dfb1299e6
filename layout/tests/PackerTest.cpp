/*
 * Packs children against the sides of a packer and checks the frames and resizing modes they get,
 * the free area left for the next child, and how packer and window grow when a child does not fit.
 * Each packing step cuts a cell off one side of the free area, so the results depend on the order
 * of the calls. Most expected numbers follow from BRect's inclusive edges: a view of height 40
 * covers rows 0 to 40, and the next one starts at 41.
 */
#include "layout/Packer.h"

#include <app/Application.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include "testing/HeadlessApp.h"

namespace {

// Only the size matters, since packing sets the position. The packer's window deletes the view
// once it has been packed.
BView*
child(float width, float height, const char* name = "child")
{
	return new BView(BRect(0, 0, width, height), name, B_FOLLOW_NONE, B_WILL_DRAW);
}

// A window whose whole content is one packer.
struct Host {
	explicit Host(bool extend = false, BRect frame = BRect(0, 0, 300, 200)) : app(1200, 900)
	{
		window = new BWindow(frame.OffsetToCopy(50, 50), "packer", B_TITLED_WINDOW, 0);
		packer = new wSimplePacker(frame, "packer", extend, B_FOLLOW_ALL, 0, B_NO_BORDER);
		window->AddChild(packer);
		window->Show();
		EXPECT_TRUE(app.WaitUntilIdle());
		// The lock is taken here and kept for the whole test, so test bodies may call the packer
		// and read frames directly. The destructor relies on it too, as Quit() needs a locked
		// window.
		window->Lock();
	}
	~Host() { window->Quit(); }

	kits_testing::HeadlessApp app;
	BWindow* window;
	wSimplePacker* packer;
};

} // namespace

TEST(PackerTest, OnePackingStepPerSide)
{
	Host host;
	BView* top = child(100, 40);
	host.packer->PackChild(top, PACK_TOP, PACK_LEFT, PACK_FILL_H, false, BPoint(0, 0));
	EXPECT_EQ(top->Frame(), BRect(0, 0, 300, 40));
	EXPECT_EQ(top->ResizingMode(), 0x1214u);
	EXPECT_EQ(host.packer->FreeParcel(), BRect(0, 41, 300, 200));

	// A second packer of the same size beside the first.
	auto* other = new wSimplePacker(BRect(0, 0, 300, 200), "other", false, B_FOLLOW_NONE, 0,
	    B_NO_BORDER);
	host.window->AddChild(other);
	BView* right = child(100, 40);
	// The padding counts on both sides: 100 + 2 * 2 = 104, so the cell starts at 300 - 104 = 196
	// and the free area ends at 195. PackChild below must leave the same free area and put the
	// view inside the padding, at 196 + 2 = 198 and 3.
	pack_info info{right, PACK_RIGHT, PACK_TOP, 0, false, BPoint(2, 3)};
	BRect cell;
	EXPECT_EQ(compute_free_parcel(BRect(0, 0, 300, 200), &info, &cell), BRect(0, 0, 195, 200));
	EXPECT_EQ(cell, BRect(196, 0, 300, 200));
	other->PackChild(right, PACK_RIGHT, PACK_TOP, 0, false, BPoint(2, 3));
	EXPECT_EQ(right->Frame().LeftTop(), BPoint(198, 3));
	EXPECT_EQ(right->ResizingMode(), 0x1414u);
	EXPECT_EQ(other->FreeParcel(), BRect(0, 0, 195, 200));

	// Aligned to the far edge across the packing direction.
	BView* bottomRight = child(50, 20);
	// What is left is 195 wide, so the right-aligned child starts at 195 - 50 = 145, and at 200 -
	// 20 = 180 from the top.
	other->PackChild(bottomRight, PACK_BOTTOM, PACK_RIGHT, 0, false, BPoint(0, 0));
	EXPECT_EQ(bottomRight->Frame(), BRect(145, 180, 195, 200));
	EXPECT_EQ(bottomRight->ResizingMode(), uint32(B_FOLLOW_BOTTOM | B_FOLLOW_RIGHT));
}

TEST(PackerTest, AFillRestChildLeavesNothingAndTheNextGrowsThePacker)
{
	Host host;
	BView* rest = child(100, 40);
	host.packer->PackChild(rest, PACK_TOP, PACK_LEFT, PACK_FILL_H | PACK_FILL_V, true, BPoint(0, 0));
	EXPECT_EQ(rest->Frame(), BRect(0, 0, 300, 200));
	EXPECT_EQ(rest->ResizingMode(), uint32(B_FOLLOW_ALL));
	BRect free = host.packer->ComputeFreeParcel();
	// An empty free area is expressed as a top one past the bottom, so the next child still has a
	// row to start from.
	EXPECT_EQ(free.top, free.bottom + 1);

	BView* next = child(100, 20);
	host.packer->PackChild(next, PACK_TOP, PACK_LEFT, 0, false, BPoint(0, 0));
	// The child covers 21 rows, 201 to 221, so the packer's height goes from 200 to 221.
	EXPECT_EQ(host.packer->Bounds().Height(), 200 + 21);
}

TEST(PackerTest, ATallChildGrowsTheWindowAndItsMinimum)
{
	Host host(true);
	BRect before = host.window->Bounds();
	// With extend set, the missing 250 - 200 = 50 is added to the window itself, and the new size
	// becomes its minimum so that the user cannot shrink it below the content.
	host.packer->PackChild(child(100, 250), PACK_TOP, PACK_LEFT, 0, false, BPoint(0, 0));
	BRect after = host.window->Bounds();
	EXPECT_EQ(after.Height(), before.Height() + 50);
	float minWidth, maxWidth, minHeight, maxHeight;
	host.window->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight);
	EXPECT_EQ(minHeight, after.Height());
	EXPECT_EQ(minWidth, after.Width());
	EXPECT_EQ(host.packer->Bounds().Height(), after.Height());
}

TEST(PackerTest, ChildrenPackedBeforeAttachmentArePlacedAsIfAfter)
{
	kits_testing::HeadlessApp app(1200, 900);
	BRect frames[2][3];
	// Round 0 packs while the packer has no window yet, round 1 after it is shown and locked. The
	// frames are copied before Quit() deletes the views and compared after both rounds.
	for (int late = 0; late < 2; late++) {
		BWindow* window = new BWindow(BRect(50, 50, 350, 250), "packer", B_TITLED_WINDOW, 0);
		auto* packer = new wSimplePacker(BRect(0, 0, 300, 200), "packer", false, B_FOLLOW_ALL, 0,
		    B_NO_BORDER);
		BView* views[3] = {child(100, 30), child(60, 10), child(10, 10)};
		auto pack = [&] {
			packer->PackChild(views[0], PACK_TOP, PACK_LEFT, PACK_FILL_H, false, BPoint(0, 0));
			packer->PackChild(views[1], PACK_LEFT, PACK_BOTTOM, PACK_FILL_V, false, BPoint(4, 4));
			packer->PackChild(views[2], PACK_TOP, PACK_LEFT, 0x60, true, BPoint(0, 0));
		};
		if (!late)
			pack();
		window->AddChild(packer);
		window->Show();
		ASSERT_TRUE(app.WaitUntilIdle());
		window->Lock();
		if (late)
			pack();
		for (int i = 0; i < 3; i++)
			frames[late][i] = views[i]->Frame();
		window->Quit();
	}
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(frames[0][i], frames[1][i]) << i;
}

TEST(PackerTest, PlacementFollowsTheCurrentSizeNotTheCachedOne)
{
	Host host;
	host.packer->PackChild(child(100, 40), PACK_TOP, PACK_LEFT, PACK_FILL_H, false, BPoint(0, 0));
	// The packer follows its window from 300 down to 200. A placement based on the width at the
	// previous packing would put the right edge at 300.
	host.window->ResizeBy(-100, 0);
	BView* right = child(50, 20);
	host.packer->PackChild(right, PACK_RIGHT, PACK_TOP, 0, false, BPoint(0, 0));
	EXPECT_EQ(right->Frame().right, 200);
}

TEST(PackerTest, TheScrollWrapper)
{
	BView* list = new BView(BRect(0, 0, 99, 99), "list", B_FOLLOW_LEFT | B_FOLLOW_TOP, 0);
	// The wrapper takes over the list's resizing mode and the list is set to follow all sides, so
	// the pair behaves in its parent as the list alone would have. The list becomes the wrapper's
	// child, and deleting the wrapper deletes both.
	XScrollView* scroll = add_scrollview(list, false, true, B_FANCY_BORDER);
	ASSERT_NE(scroll, nullptr);
	EXPECT_STREQ(scroll->Name(), "scoll_list");
	EXPECT_EQ(scroll->ResizingMode(), uint32(B_FOLLOW_LEFT | B_FOLLOW_TOP));
	EXPECT_EQ(list->ResizingMode(), uint32(B_FOLLOW_ALL));
	delete scroll;

	// A name this long would come out cut short if it were built in a small fixed buffer.
	std::string longName(500, 'n');
	BView* named = new BView(BRect(0, 0, 9, 9), longName.c_str(), B_FOLLOW_NONE, 0);
	XScrollView* wrapped = add_scrollview(named, true, true, B_NO_BORDER);
	EXPECT_EQ(std::string(wrapped->Name()), "scoll_" + longName);
	delete wrapped;
}
