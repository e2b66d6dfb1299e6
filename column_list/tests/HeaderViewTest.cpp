/*
 * Drives a KHeaderView on a headless screen and checks what the user would see: pixels, cursors,
 * sorting, resizing, refitting, dragging, the popup menu and auto scrolling. Strip fills the
 * window of Fixture with three columns and five rows, and the tests send pointer and key input
 * through f.app. Window state is read inside Locked(), since the window runs on its own thread.
 * Most x positions follow from the starting borders at 100, 180 and 240, so changing the widths in
 * Strip shifts the numbers throughout.
 */
#include "column_list/tests/ListFixture.h"

#include "layout/Cursors.h"

#include <app/Message.h>
#include <interface/InterfaceDefs.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/WindowPrivate.h>
#include <kernel/OS.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace colview_test;

namespace {

// Packs a colour as 0xRRGGBB without its alpha, the form that PixelAt() has after masking with
// 0xffffff.
uint32
rgb(rgb_color c)
{
	return (uint32(c.red) << 16) | (uint32(c.green) << 8) | c.blue;
}

// The first word that differs between the three cursors of the header.
uint16
cursor_signature(kits_testing::HeadlessApp& app)
{
	display::CursorShape shape;
	// Zero stands for no cursor and equals neither of the constants below.
	if (!app.Screen()->HasCursor(&shape))
		return 0;
	return shape.image[4];
}
// The words expected while the header is in HEADER_WAIT_RESIZE and in HEADER_WAIT_REFIT.
const uint16 kSplit = 0x0540;
const uint16 kFit = 0x4108;

// Waits (bounded) until the condition, checked with the window locked, holds.
template <typename F>
bool
eventually(Fixture& f, F condition)
{
	auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (std::chrono::steady_clock::now() < until) {
		// The lock is taken anew for each check and dropped in between, so that the window's
		// thread can make the progress being waited for.
		if (f.Locked(condition))
			return true;
		std::this_thread::yield();
	}
	return false;
}

// Three movable columns of 100, 80 and 60 pixels and five rows.
struct Strip : Fixture
{
	explicit Strip(int32 flags = kAll, float packerLeft = 0, float packerWidth = 400) :
	    Fixture(false, packerLeft, packerWidth)
	{
		list->AddColumn(make_column("alpha", 0, 100, flags));
		list->AddColumn(make_column("beta", 1, 80, flags));
		// Right alignment keeps this last column from extending, which leaves an empty head from
		// 240 to the end of the strip.
		list->AddColumn(make_column("gamma", 2, 60, flags, ACTION_SORT_ON_SELECT, B_ALIGN_RIGHT));
		// A column's ID picks its key. Under beta the key is 5 - i, so ascending order is 4, 3, 2,
		// 1, 0; under gamma it is i, the order of adding.
		for (int i = 0; i < 5; i++)
			flatList->AddItem(new Row(i, {i % 2, 5 - i, i, 0}));
		Show();
	}
	KColumn* Column(int index)
	{
		return Locked([&] { return list->ColumnAt(index); });
	}
	float Width(int index)
	{
		return Locked([&] { return list->ColumnAt(index)->Width(); });
	}
};

} // namespace

TEST(HeaderViewTest, HeightFollowsTheFontsMetrics)
{
	Strip f;
	f.Locked([&] {
		font_height height;
		f.header->GetFontHeight(&height);
		EXPECT_EQ(f.header->Bounds().Height(), std::ceil(height.ascent + height.descent) + 7);
		EXPECT_EQ(f.header->HeadColor(), f.header->Parent()->ViewColor());
		// The frame runs from alpha's right border to beta's own: 100 to 100 + 80 = 180.
		EXPECT_EQ(f.header->ColumnFrame(f.list->ColumnAt(1)),
		    BRect(100, 0, 180, f.header->Bounds().bottom));
	});
}

TEST(HeaderViewTest, DrawsHeadsBordersAndRowsPixelByPixel)
{
	Strip f(COLUMN_SELECTABLE);
	float b = f.Locked([&] { return f.header->Bounds().bottom; });
	rgb_color head = f.header->HeadColor();
	auto at = [&](float x, float y) { return f.app.PixelAt(f.OnHeader(x, y)) & 0xffffff; };
	uint32 outer = rgb(tint_color(head, B_DARKEN_4_TINT));
	uint32 light = rgb(tint_color(head, B_LIGHTEN_2_TINT));
	uint32 shade = rgb(tint_color(head, B_DARKEN_2_TINT));
	// A head after the first starts one pixel past the border before it: alpha's border at 100
	// puts beta's outer line at 101 and its light inner line at 102. In the same way the border at
	// 240 gives 241 and 242 for the empty head.
	struct Point
	{
		float x, y;
		uint32 colour;
	} points[] = {
	    {0, 0, outer}, {50, 0, outer}, {0, 5, outer}, {50, b, outer}, // first head's outer lines
	    {1, 5, light}, {50, 1, light}, {50, b - 1, shade},            // its inner lines
	    {101, 5, outer}, {102, 5, light},                             // the second head's left
	    {181, 5, outer}, {241, 5, outer}, {242, 5, light},            // third head, empty head
	    {300, b - 1, shade}, {300, 3, rgb(head)},                     // the empty head inside
	};
	for (const Point& p : points)
		EXPECT_EQ(at(p.x, p.y), p.colour) << p.x << "," << p.y;
	// The rows: each cell in its column's colour, under its head.
	auto cell = [&](float x) { return f.app.PixelAt(f.OnList(x, 3)) & 0xffffff; };
	EXPECT_EQ(cell(50), rgb(kCellColours[0]));
	// The border pixel belongs to the column on its left: 100 is still alpha, 101 is beta, 240 is
	// gamma. At 250 gamma's colour has ended because it does not extend.
	EXPECT_EQ(cell(100), rgb(kCellColours[0]));
	EXPECT_EQ(cell(101), rgb(kCellColours[1]));
	EXPECT_EQ(cell(240), rgb(kCellColours[2]));
	EXPECT_NE(cell(250), rgb(kCellColours[2]));

	// A pressed head is filled darker with dark inner lines, and raised again after release.
	f.app.MoveTo(f.OnHeader(130));
	f.app.Press();
	EXPECT_EQ(at(130, 5), rgb(tint_color(head, B_DARKEN_1_TINT)));
	EXPECT_EQ(at(102, 5), rgb(tint_color(head, B_DARKEN_3_TINT)));
	EXPECT_EQ(at(130, b - 1), light);
	// Releasing over the empty head raises beta again without counting as a click on it.
	f.app.MoveTo(f.OnHeader(300));
	f.app.Release();
	EXPECT_EQ(at(130, 5), rgb(head));
	EXPECT_EQ(at(102, 5), light);
}

TEST(HeaderViewTest, ClickSortsSecondClickReversesReleaseElsewhereChangesNothing)
{
	Strip f(COLUMN_SELECTABLE);
	f.app.Click(f.OnHeader(140));
	EXPECT_EQ(f.Locked([&] { return f.list->CurrentColumn(); }), f.Column(1));
	// The first click on beta sorts ascending by 5 - i, which turns the rows round; the second
	// click restores the order of adding.
	EXPECT_EQ(f.Order(), (std::vector<int>{4, 3, 2, 1, 0}));
	f.app.Click(f.OnHeader(140));
	EXPECT_EQ(f.Order(), (std::vector<int>{0, 1, 2, 3, 4}));
	// A press on alpha released over gamma: nothing changes.
	f.app.MoveTo(f.OnHeader(30));
	f.app.Press();
	f.app.MoveTo(f.OnHeader(220));
	f.app.Release();
	EXPECT_EQ(f.Locked([&] { return f.list->CurrentColumn(); }), f.Column(1));
	EXPECT_EQ(f.Order(), (std::vector<int>{0, 1, 2, 3, 4}));
	EXPECT_EQ(f.Locked([&] { return f.header->State(); }), uint32(HEADER_IDLE));
}

TEST(HeaderViewTest, APressInTheFirstPixelsOfAHeadSelectsThatHead)
{
	Strip f(COLUMN_SELECTABLE);
	// x = 102 is only 2 pixels past alpha's border, so a hit test with slack would give alpha. The
	// click has to reach beta.
	f.app.Click(f.OnHeader(102));
	EXPECT_EQ(f.Locked([&] { return f.list->CurrentColumn(); }), f.Column(1));
}

TEST(HeaderViewTest, HoverShowsSplitThenFitCursorAndLeavingRestoresTheHand)
{
	Strip f;
	f.app.MoveTo(f.OnHeader(50));
	// 97 is 3 pixels short of the border at 100, close enough to offer resizing.
	f.app.MoveTo(f.OnHeader(97));
	EXPECT_EQ(f.Locked([&] { return f.header->State(); }), uint32(HEADER_WAIT_RESIZE));
	EXPECT_EQ(cursor_signature(f.app), kSplit);
	f.app.Screen()->SetModifiers(B_SHIFT_KEY);
	// A changed modifier does not move the pointer, so Pulse() is called by hand to make the
	// header look at the keys again.
	f.Locked([&] { f.header->Pulse(); });
	EXPECT_EQ(f.Locked([&] { return f.header->State(); }), uint32(HEADER_WAIT_REFIT));
	EXPECT_EQ(cursor_signature(f.app), kFit);
	f.app.Screen()->SetModifiers(0);
	f.app.MoveTo(f.OnHeader(50));
	EXPECT_EQ(f.Locked([&] { return f.header->State(); }), uint32(HEADER_IDLE));
	EXPECT_NE(cursor_signature(f.app), kSplit);
	EXPECT_NE(cursor_signature(f.app), kFit);
}

TEST(HeaderViewTest, ResizingWidensAndStopsAtTheMinimum)
{
	Strip f;
	// The pointer first comes to rest beside the border, so that the drag starts from a hover and
	// not from a jump.
	f.app.MoveTo(f.OnHeader(90));
	f.app.Drag(f.OnHeader(100), f.OnHeader(130));
	EXPECT_EQ(f.Width(0), 130);
	// beta keeps its width of 80 and is pushed along: 130 + 80 = 210.
	EXPECT_EQ(f.Locked([&] { return f.list->ColumnAt(1)->RightBorder(); }), 210);
	// Below the minimum nothing changes.
	f.app.MoveTo(f.OnHeader(120));
	// This would leave alpha 15 pixels wide, under its minimum, so the width stays at 130 instead
	// of being cut to the minimum.
	f.app.Drag(f.OnHeader(130), f.OnHeader(15), 1);
	EXPECT_EQ(f.Width(0), 130);
	f.app.MoveTo(f.OnHeader(300));
	EXPECT_EQ(f.Locked([&] { return f.header->State(); }), uint32(HEADER_IDLE));
}

TEST(HeaderViewTest, RefittingMovesTheBorderBetweenTwoColumns)
{
	struct Case
	{
		float by;
		float first, second;
	} cases[] = {{30, 130, 50}, {70, 100, 80}, {-50, 50, 130}};
	// Refitting keeps the sum of both widths at 180. Moving by 30 gives 130 and 50, by -50 gives
	// 50 and 130. Moving by 70 would leave beta 10 pixels, under its minimum, so both widths stay
	// as they were. A fresh Strip per case starts again from 100 and 80.
	for (const Case& c : cases) {
		Strip f;
		// Shift is down before the pointer reaches the border, so the hover goes straight to
		// refitting.
		f.app.Screen()->SetModifiers(B_SHIFT_KEY);
		f.app.MoveTo(f.OnHeader(90));
		f.app.MoveTo(f.OnHeader(100));
		EXPECT_EQ(f.Locked([&] { return f.header->State(); }), uint32(HEADER_WAIT_REFIT));
		f.app.Drag(f.OnHeader(100), f.OnHeader(100 + c.by), 1);
		f.app.Screen()->SetModifiers(0);
		EXPECT_EQ(f.Width(0), c.first) << c.by;
		EXPECT_EQ(f.Width(1), c.second) << c.by;
	}
}

TEST(HeaderViewTest, RefittingSkipsHiddenColumnsAndTheSecondaryButtonRefitsToo)
{
	Strip f;
	f.Locked([&] {
		f.list->ColumnAt(1)->Hide();
		f.list->Update();
	});
	f.app.MoveTo(f.OnHeader(90));
	f.app.MoveTo(f.OnHeader(100));
	f.app.Drag(f.OnHeader(100), f.OnHeader(120), 1, B_SECONDARY_MOUSE_BUTTON);
	// With beta hidden, gamma is alpha's neighbour and gives up the 20 pixels: 60 - 20 = 40. The
	// hidden beta keeps its 80.
	EXPECT_EQ(f.Width(0), 120);
	EXPECT_EQ(f.Width(1), 80);
	EXPECT_EQ(f.Width(2), 40);
}

TEST(HeaderViewTest, DraggingAHeadMovesItToEitherEndButNotPastStickLeft)
{
	Strip f;
	// 390 lies in the empty head beyond gamma, which counts as the end of the strip.
	f.app.Drag(f.OnHeader(50), f.OnHeader(390), 30);
	EXPECT_EQ(f.Names(), (std::vector<std::string>{"beta", "gamma", "alpha"}));
	// alpha now spans 140 to 240, so 210 takes hold of it again.
	f.app.Drag(f.OnHeader(210), f.OnHeader(2), 30);
	EXPECT_EQ(f.Names(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
	// The order did not change: no click reached a column.
	EXPECT_EQ(f.Order(), (std::vector<int>{0, 1, 2, 3, 4}));

	f.Locked([&] { f.list->ColumnAt(0)->SetFlags(kAll | COLUMN_STICK_LEFT); });
	// gamma is dropped at x = 2, over alpha. Since alpha now sticks to the left, gamma gets index
	// 1 and not 0.
	f.app.Drag(f.OnHeader(220), f.OnHeader(2), 30);
	EXPECT_EQ(f.Names(), (std::vector<std::string>{"alpha", "gamma", "beta"}));
}

TEST(HeaderViewTest, ATornOffHeadHidesAndDropsByTheHalfUnderThePointer)
{
	Strip f;
	f.app.MoveTo(f.OnHeader(30));
	f.app.Press();
	// A short move inside the strip starts the drag before the pointer leaves for the list, where
	// the head is torn off.
	f.app.MoveTo(f.OnHeader(40));
	f.app.MoveTo(f.OnList(40, 60));
	EXPECT_EQ(f.Locked([&] { return f.header->State(); }), uint32(HEADER_TORN_OFF));
	EXPECT_FALSE(f.Column(0)->IsVisible());
	display::DisplayRect outline = f.app.Screen()->TrackingOutline();
	// The outline covers both edge pixels of a 100 pixel wide frame, hence 101.
	EXPECT_EQ(outline.width, 101);
	// Back over the strip in gamma's right half (gamma now spans 80 to 140).
	f.app.MoveTo(f.OnHeader(130));
	EXPECT_EQ(f.Locked([&] { return f.header->State(); }), uint32(HEADER_DRAGGING));
	f.app.Release();
	EXPECT_EQ(f.Names(), (std::vector<std::string>{"beta", "gamma", "alpha"}));
	EXPECT_TRUE(f.Column(2)->IsVisible());

	// Dropped in a left half it goes before; released outside it stays hidden.
	f.app.MoveTo(f.OnHeader(100));
	f.app.Press();
	f.app.MoveTo(f.OnHeader(110));
	f.app.MoveTo(f.OnList(110, 60));
	// With gamma torn off, beta spans 0 to 80 and its middle is 40, so x = 5 drops gamma before
	// it.
	f.app.MoveTo(f.OnHeader(5));
	f.app.Release();
	EXPECT_EQ(f.Names(), (std::vector<std::string>{"gamma", "beta", "alpha"}));
	f.app.MoveTo(f.OnHeader(30));
	f.app.Press();
	f.app.MoveTo(f.OnHeader(40));
	f.app.MoveTo(f.OnList(40, 60));
	f.app.Release();
	// Dropped over the list, gamma keeps index 0 but stays hidden.
	EXPECT_FALSE(f.Column(0)->IsVisible());
	EXPECT_EQ(f.Locked([&] { return f.header->State(); }), uint32(HEADER_IDLE));
}

TEST(HeaderViewTest, PopupMenuListsHideableColumnsMarkedAndToggles)
{
	Strip f;
	f.Locked([&] {
		f.list->ColumnAt(1)->SetFlags(COLUMN_SELECTABLE);
		f.list->ColumnAt(2)->Hide();
		f.list->Update();
		BPopUpMenu menu("");
		f.header->BuildPopupMenu(&menu, nullptr);
		// beta lost COLUMN_HIDDABLE above and is not listed; gamma is hidden but still listed, or
		// it could not be brought back.
		ASSERT_EQ(menu.CountItems(), 2);
		EXPECT_STREQ(menu.ItemAt(0)->Label(), "alpha");
		EXPECT_TRUE(menu.ItemAt(0)->IsMarked());
		EXPECT_STREQ(menu.ItemAt(1)->Label(), "gamma");
		EXPECT_FALSE(menu.ItemAt(1)->IsMarked());
		EXPECT_EQ(menu.ItemAt(1)->Message()->what, uint32('tggl'));
		// The message carries the index in the column list, 2, and not the position in the menu,
		// which is 1.
		EXPECT_EQ(menu.ItemAt(1)->Message()->GetInt32("index", -1), 2);
		EXPECT_TRUE(f.header->PopupMenuAction(menu.ItemAt(1), menu.ItemAt(1)->Message(), nullptr));
		EXPECT_TRUE(f.list->ColumnAt(2)->IsVisible());
		// The action lays out again by itself: 100 + 80 + 60 = 240.
		EXPECT_EQ(f.list->ColumnAt(2)->RightBorder(), 240);
		BMessage other('othr');
		EXPECT_FALSE(f.header->PopupMenuAction(menu.ItemAt(0), &other, nullptr));
	});
}

TEST(HeaderViewTest, TheSecondaryButtonOpensThePopupMenuAndItsChoiceToggles)
{
	Strip f;
	auto menu_frame = [](BRect* frame) {
		// Searches the application's windows from the last to the first for a visible one with the
		// feel of a menu.
		for (int32 i = BPrivate::count_windows() - 1; i >= 0; i--) {
			BWindow* window = BPrivate::window_at(i);
			if (window != nullptr && window->Feel() == BPrivate::kMenuWindowFeel &&
			    !window->IsHidden()) {
				*frame = window->Frame();
				return true;
			}
		}
		return false;
	};
	// The window's thread waits in the menu, holding its lock: input is given without waiting
	// for idleness, and the window is not touched until the menu is gone.
	auto poll = [](const std::function<bool()>& condition) {
		// Gives up after 20000 waits of a millisecond each, about 20 seconds.
		for (int i = 0; i < 20000; i++) {
			if (condition())
				return true;
			snooze(1000);
		}
		return false;
	};
	display::HeadlessDisplay* screen = f.app.Screen();
	// OnHeader() locks the window, so the point has to be worked out before the press opens the
	// menu.
	BPoint where = f.OnHeader(50);
	screen->MovePointer(int32(where.x), int32(where.y));
	screen->PressButtons(B_SECONDARY_MOUSE_BUTTON);
	// The button is let go once the menu is on the screen (it holds the pointer then, and stays
	// open); then the first item, alpha, is clicked.
	BPoint item;
	bool shown = poll([&] {
		BRect frame;
		if (!menu_frame(&frame))
			return false;
		item = BPoint(frame.left + 15, frame.top + 6);
		std::vector<display::DisplayWindow*> stack = screen->Stack();
		// The menu counts as shown only when the topmost window is also the one found at the
		// item's point; a click before that would miss it.
		return stack.size() >= 2 && screen->WindowAt(int32(item.x), int32(item.y)) == stack.back();
	});
	screen->ReleaseButtons(B_SECONDARY_MOUSE_BUTTON);
	// The menu takes the pointer on its own thread: a click that came before it did reaches the
	// window under the menu instead (a click on a head, harmless here), so it is given again
	// until the menu closes.
	BRect frame;
	bool gone = false;
	// Each click gets up to 1000 waits of a millisecond to close the menu before the next of at
	// most 20 attempts.
	for (int attempt = 0; shown && !gone && attempt < 20; attempt++) {
		screen->Click(int32(item.x), int32(item.y), B_PRIMARY_MOUSE_BUTTON);
		for (int i = 0; i < 1000 && !gone; i++) {
			gone = !menu_frame(&frame);
			if (!gone)
				snooze(1000);
		}
	}
	// Escape closes a menu that no click could close, because ~Fixture would otherwise wait for a
	// window lock that the menu still holds. gone stays false, so the test fails even then.
	if (!gone) {
		screen->PressKey("\x1b", 0x01, 0);
		screen->ReleaseKey("\x1b", 0x01, 0);
		poll([&] { return !menu_frame(&frame); });
	}
	EXPECT_TRUE(shown);
	ASSERT_TRUE(gone);
	EXPECT_TRUE(f.app.WaitUntilIdle());
	EXPECT_FALSE(f.Column(0)->IsVisible());
	// With alpha hidden, beta starts at 0 and ends at 80.
	EXPECT_EQ(f.Locked([&] { return f.list->ColumnAt(1)->RightBorder(); }), 80);
}

TEST(HeaderViewTest, HidingTheLastVisibleColumnLeavesAnEmptyStrip)
{
	Strip f;
	for (int i = 0; i < 3; i++) {
		f.Locked([&] {
			BMessage toggle('tggl');
			toggle.AddInt32("index", i);
			// No menu item is needed: the index in the message alone picks the column.
			f.header->PopupMenuAction(nullptr, &toggle, nullptr);
		});
	}
	EXPECT_TRUE(f.app.WaitUntilIdle());
	EXPECT_EQ(f.Locked([&] { return f.list->ColumnAt(BPoint(50, 5), 5); }), nullptr);
	rgb_color head = f.header->HeadColor();
	// Without columns the empty head starts at 0, so its outer line is at the strip's left edge.
	EXPECT_EQ(f.app.PixelAt(f.OnHeader(0, 5)) & 0xffffff, rgb(tint_color(head, B_DARKEN_4_TINT)));
	EXPECT_EQ(f.app.PixelAt(f.OnHeader(50, 5)) & 0xffffff, rgb(head));
	// Clicks on the empty strip do nothing.
	f.app.Click(f.OnHeader(50));
	f.app.Drag(f.OnHeader(50), f.OnHeader(80));
	EXPECT_EQ(f.Locked([&] { return f.header->State(); }), uint32(HEADER_IDLE));
}

TEST(HeaderViewTest, ControlDragScrollsTheListByThePointersTravel)
{
	Strip f(kAll, 0, 200);
	f.Locked([&] { f.view->ScrollTo(BPoint(60, 0)); });
	f.app.Screen()->SetModifiers(B_CONTROL_KEY);
	f.app.Drag(f.OnHeader(150), f.OnHeader(110), 8);
	f.app.Screen()->SetModifiers(0);
	f.Locked([&] {
		// The pointer travels from 150 to 110, which is -40, and the list follows by the same
		// amount: 60 - 40 = 20. The header scrolls along with it.
		EXPECT_EQ(f.view->Bounds().left, 20);
		EXPECT_EQ(f.header->Bounds().left, 20);
	});
}

TEST(HeaderViewTest, DraggingPastEitherEndAutoScrollsUntilRelease)
{
	// A 200-pixel strip at x = 100 of its window, over 240 pixels of columns.
	Strip f(COLUMN_SELECTABLE | COLUMN_MOVABLE, 100, 200);
	f.app.MoveTo(f.OnHeader(150));
	f.app.Press();
	f.app.MoveTo(f.OnHeader(160));
	// 30 pixels past the right end of the strip, but still inside the window, which is 100 pixels
	// wider on that side.
	f.app.MoveTo(f.OnHeader(230));
	EXPECT_TRUE(f.Locked([&] { return f.header->IsAutoScrolling(); }));
	EXPECT_TRUE(eventually(f, [&] { return f.view->Bounds().left >= 20; }));
	EXPECT_EQ(f.Locked([&] { return f.header->Bounds().left; }),
	    f.Locked([&] { return f.view->Bounds().left; }));
	f.app.Release();
	EXPECT_FALSE(f.Locked([&] { return f.header->IsAutoScrolling(); }));

	// Header coordinates scroll with the content, so the next points are counted from the current
	// left edge. left - 40 is then 40 pixels before the strip and still in the window.
	float left = f.Locked([&] { return f.header->Bounds().left; });
	f.app.MoveTo(f.OnHeader(left + 100));
	f.app.Press();
	f.app.MoveTo(f.OnHeader(left + 90));
	f.app.MoveTo(f.OnHeader(left - 40));
	EXPECT_TRUE(eventually(f, [&] { return f.view->Bounds().left <= 0; }));
	f.app.Release();
	EXPECT_FALSE(f.Locked([&] { return f.header->IsAutoScrolling(); }));
}

TEST(HeaderViewTest, ClosingTheWindowMidScrollEndsTheThread)
{
	// Held by pointer so that the whole fixture can be destroyed while the button is still down
	// and the scrolling goes on.
	auto f = std::make_unique<Strip>(COLUMN_SELECTABLE | COLUMN_MOVABLE, 100, 200);
	f->app.MoveTo(f->OnHeader(150));
	f->app.Press();
	f->app.MoveTo(f->OnHeader(160));
	f->app.MoveTo(f->OnHeader(230));
	// Some travel proves that the scrolling thread is running before the window goes away.
	EXPECT_TRUE(eventually(*f, [&] { return f->view->Bounds().left >= 4; }));
	f.reset();
	// The thread is looked up by name; not finding it shows that closing the window ended it.
	EXPECT_EQ(find_thread("header_auto_scrolling"), B_NAME_NOT_FOUND);
}

TEST(HeaderViewTest, DestroyingTheHeaderViewClearsTheListsLink)
{
	Strip f;
	f.Locked([&] {
		KHeaderView* header = f.header;
		// The view is taken out of its parent before it is deleted. f.header dangles afterwards,
		// but neither the lines below nor ~Fixture use it.
		header->RemoveSelf();
		delete header;
		EXPECT_EQ(f.list->HeaderView(), nullptr);
		// Scrolling the list must work without a header to carry along.
		f.view->ScrollTo(BPoint(10, 0));
	});
}

TEST(HeaderViewTest, AHeaderViewWithoutAListIsAProgrammingError)
{
	// In this style the death test runs in a freshly started process instead of a bare fork, which
	// matters when other threads may exist.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(KHeaderView(BRect(0, 0, 10, 10), "header", nullptr, 0, 0),
	    "KHeaderView::KHeaderView needs a concrete KColumnList");
}
