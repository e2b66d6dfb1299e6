#include <interface/Cursor.h>

#include <display/headless/HeadlessDisplay.h>

#include <gtest/gtest.h>

#include <cstring>

TEST(Cursor, DataFormatGivesBlackWhiteAndTransparentPixels)
{
	// One row that shows every case: image+mask, image only, mask only, neither.
	unsigned char data[68] = {16, 1, 3, 2};
	data[4 + 3 * 2] = 0xa0;  // row 3: pixels 0 and 2 in the image
	data[36 + 3 * 2] = 0xc0; // row 3: pixels 0 and 1 in the mask
	BCursor cursor(data);
	ASSERT_EQ(cursor.InitCheck(), B_OK);
	int32 x, y;
	cursor.GetHotSpot(&x, &y);
	EXPECT_EQ(x, 2); // column
	EXPECT_EQ(y, 3); // row
	struct
	{
		int32 x;
		int32 pixel;
	} cases[] = {{0, 1}, {1, 2}, {2, 1}, {3, 0}};
	for (auto& c : cases)
		EXPECT_EQ(cursor.PixelAt(c.x, 3), c.pixel) << c.x;

	unsigned char wrong[68] = {32, 1};
	EXPECT_EQ(BCursor(wrong).InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BCursor(B_HAND_CURSOR), BCursor(B_CURSOR_ID_GRAB));
	EXPECT_NE(BCursor(B_HAND_CURSOR), BCursor(B_I_BEAM_CURSOR));
}

TEST(Cursor, ApplicationCursorReachesTheDisplay)
{
	auto* screen = new display::HeadlessDisplay(64, 64);
	display::Display::SetDefault(screen);
	BPrivate::set_application_cursor(B_I_BEAM_CURSOR);
	display::CursorShape shape;
	ASSERT_TRUE(screen->HasCursor(&shape));
	EXPECT_EQ(shape.hotX, 7);
	EXPECT_EQ(shape.hotY, 8);
	screen->MovePointer(20, 20);
	display::Image image;
	ASSERT_EQ(screen->Capture(display::DisplayRect{0, 0, 64, 64}, true, &image), B_OK);
	// The beam's stem (column 7) sits on the hot spot's column.
	EXPECT_EQ(image.At(20, 20), 0xff000000u);
	EXPECT_EQ(image.At(19, 20), 0xffffffffu);
	BPrivate::set_application_cursor((const void*)nullptr);
	EXPECT_FALSE(screen->HasCursor());
	display::Display::SetDefault(nullptr);
}
