/*
 * Runs BScreen against an in-memory display instead of real hardware, then feeds a table of
 * presses to the click counter. The fixture installs a fresh display as the process-wide default
 * before each screen test, and a BScreen built afterwards reports that display's frame, colours
 * and pixels. The click test needs no display, but depends on the order of its presses.
 */
#include <interface/Screen.h>

#include <display/headless/HeadlessDisplay.h>
#include <interface/Bitmap.h>
#include <interface/InterfaceDefs.h>

#include <gtest/gtest.h>

#include <memory>

#include "interface/InputPrivate.h"

namespace {

class HeadlessScreen : public ::testing::Test
{
protected:
	void SetUp() override
	{
		fScreen = new display::HeadlessDisplay(320, 200);
		display::Display::SetDefault(fScreen);
	}
	// The default is global, so it is reset here to keep one test's display from reaching the
	// next.
	void TearDown() override { display::Display::SetDefault(nullptr); }

	display::HeadlessDisplay* fScreen;
};

} // namespace

TEST_F(HeadlessScreen, FrameAndPaletteComeFromTheDisplayAndTheSystemColours)
{
	BScreen screen;
	ASSERT_TRUE(screen.IsValid());
	// Edges are inclusive: 320 x 200 pixels end at 319 and 199.
	EXPECT_EQ(screen.Frame(), BRect(0, 0, 319, 199));
	EXPECT_EQ(screen.ColorSpace(), B_RGB32);
	for (int index : {0, 17, 200}) {
		rgb_color c = screen.ColorForIndex(index);
		EXPECT_EQ(screen.IndexForColor(c), index) << index;
	}
	EXPECT_EQ(screen.IndexForColor(B_TRANSPARENT_32_BIT), B_TRANSPARENT_8_BIT);
	EXPECT_FALSE(BScreen(screen_id{3}).IsValid());
}

TEST_F(HeadlessScreen, GetBitmapCapturesWindowsAndTheDesktop)
{
	fScreen->SetDesktopColor(0xff102030);
	display::WindowAttributes a;
	a.frame = display::DisplayRect{10, 10, 20, 20};
	auto window = fScreen->CreateWindow(a, nullptr);
	display::PixelBuffer b = window->Buffer();
	for (int32 y = 0; y < b.height; y++)
		for (int32 x = 0; x < b.width; x++)
			b.Row(y)[x] = 0xffc08040;
	display::DisplayRect all{0, 0, 20, 20};
	window->Flush(&all, 1);
	window->Show();

	BScreen screen;
	BBitmap* shot = nullptr;
	// The window starts at screen (10, 10), so in this capture it begins at 10 - 5 = 5 on both
	// axes.
	BRect area(5, 5, 14, 14);
	ASSERT_EQ(screen.GetBitmap(&shot, false, &area), B_OK);
	// The caller owns the captured bitmap; the pointer frees it even if an assertion returns
	// early.
	std::unique_ptr<BBitmap> owner(shot);
	ASSERT_EQ(shot->Bounds(), BRect(0, 0, 9, 9));
	const uint8* bits = (const uint8*)shot->Bits();
	auto pixel = [&](int x, int y) { return bits + y * shot->BytesPerRow() + x * 4; };
	// Blue, green, red in memory: the desktop at (0, 0), the window from (5, 5) on.
	EXPECT_EQ(pixel(0, 0)[0], 0x30);
	EXPECT_EQ(pixel(0, 0)[2], 0x10);
	EXPECT_EQ(pixel(5, 5)[0], 0x40);
	EXPECT_EQ(pixel(5, 5)[1], 0x80);
	EXPECT_EQ(pixel(5, 5)[2], 0xc0);
	EXPECT_EQ(screen.DesktopColor().green, 0x20);
}

TEST(ClickCounting, SameButtonsNearbyAndWithinTheSpeedCountUp)
{
	bigtime_t speed;
	ASSERT_EQ(get_click_speed(&speed), B_OK);
	ASSERT_EQ(set_click_speed(300000), B_OK);
	// Each press is measured from the one before, not from the first of a series: the third comes
	// 400000 after the first but 200000 after the second, within the 300000 limit, and counts 3.
	struct
	{
		bigtime_t when;
		int32 x;
		uint32 buttons;
		int32 clicks;
	} presses[] = {
	    {1000000, 10, 1, 1},
	    {1200000, 12, 1, 2}, // near, in time
	    {1400000, 12, 1, 3},
	    {1800000, 12, 1, 1}, // too slow
	    {1900000, 30, 1, 1}, // too far
	    {2000000, 30, 2, 1}, // other button
	    {2100000, 30, 2, 2},
	};
	for (auto& p : presses) {
		display::Event e;
		e.type = display::Event::MouseDown;
		e.when = p.when;
		e.x = p.x;
		e.y = 5;
		e.buttons = p.buttons;
		EXPECT_EQ(BPrivate::count_click(e), p.clicks) << p.when;
	}
	EXPECT_EQ(set_click_speed(0), B_BAD_VALUE);
	set_click_speed(speed);
}
