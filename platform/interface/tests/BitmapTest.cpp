/*
 * Checks BBitmap's memory layout, its refusal of bad arguments, pixel conversion and copying,
 * locking, and the drawing surface it hands out. Most tests build small bitmaps and look straight
 * at their bytes, so they rely on rows being padded to 4 bytes and on new bitmaps being zeroed.
 * The layout test establishes both. Sizes and points that do not fit the integer types are tried
 * as well, since they have to be caught before any arithmetic is done with them.
 */
#include <interface/Bitmap.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

// Bounds include their last pixel, so a right edge of 2 means 3 pixels. For B_RGB24 that is 9
// bytes, padded to 12; 41 pixels of B_GRAY1 take 6 bytes, padded to 8.
TEST(Bitmap, LayoutOfEachSpace)
{
	struct Case {
		BRect bounds;
		color_space space;
		int32 bytesPerRow;
		int32 length;
	} cases[] = {
		{BRect(0, 0, 31, 31), B_CMAP8, 32, 1024},
		{BRect(0, 0, 15, 15), B_CMAP8, 16, 256},
		{BRect(0, 0, 4, 1), B_CMAP8, 8, 16}, // rows padded to 4 bytes
		{BRect(0, 0, 95, 71), B_RGB32, 384, 384 * 72},
		{BRect(0, 0, 2, 2), B_RGBA32, 12, 36},
		{BRect(0, 0, 2, 0), B_GRAY8, 4, 4},
		{BRect(0, 0, 2, 0), B_RGB16, 8, 8},
		{BRect(0, 0, 2, 0), B_RGB15, 8, 8},
		{BRect(0, 0, 2, 0), B_RGB24, 12, 12},
		{BRect(0, 0, 40, 1), B_GRAY1, 8, 16},
	};
	for (const Case& c : cases) {
		BBitmap bitmap(c.bounds, c.space);
		ASSERT_EQ(bitmap.InitCheck(), B_OK) << c.space;
		EXPECT_TRUE(bitmap.IsValid());
		EXPECT_EQ(bitmap.BytesPerRow(), c.bytesPerRow) << c.space;
		EXPECT_EQ(bitmap.BitsLength(), c.length) << c.space;
		EXPECT_EQ(bitmap.Bounds(), c.bounds);
		EXPECT_EQ(bitmap.ColorSpace(), c.space);
		const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
		for (int32 i = 0; i < bitmap.BitsLength(); i++)
			ASSERT_EQ(bits[i], 0);
	}
}

TEST(Bitmap, BadArgumentsAreRefused)
{
	// A right edge of -1 with a left edge of 0 makes the width 0 pixels. Bits() and BitsLength()
	// must still be callable on such a bitmap.
	BBitmap inverted(BRect(0, 0, -1, 5), B_RGB32);
	EXPECT_EQ(inverted.InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(inverted.Bits(), nullptr);
	EXPECT_EQ(inverted.BitsLength(), 0);
	BBitmap big_endian(BRect(0, 0, 3, 3), B_RGB32_BIG);
	EXPECT_EQ(big_endian.InitCheck(), B_BAD_VALUE);
	// About 4 * 10^12 bytes, far more than a 32-bit length can tell. Which error comes back is
	// left open here.
	BBitmap huge(BRect(0, 0, 1e6f, 1e6f), B_RGB32);
	EXPECT_NE(huge.InitCheck(), B_OK);
	BBitmap nan(BRect(0, 0, NAN, 3), B_RGB32);
	EXPECT_NE(nan.InitCheck(), B_OK);
	// Operations on an invalid bitmap do nothing.
	uint8 data[4] = {};
	// SetBits() has no result to check, so the test is that the call returns without touching the
	// missing buffer.
	inverted.SetBits(data, 4, 0, B_RGB32);
	EXPECT_EQ(inverted.ImportBits(data, 4, 4, 0, B_RGB32), B_NO_INIT);
}

TEST(Bitmap, SurfaceStaysInsideTheBits)
{
	// Bounds whose measures a float cannot hold exactly, and rows of odd lengths: the bitmap is
	// refused, or its drawing surface fits its bits with rows on 4-byte boundaries.
	struct Case {
		// The first case spans 33554436 pixels. The difference of its edges, 33554435, has no
		// exact float, as floats of that size are 4 apart.
		BRect bounds;
		color_space space;
		int32 bytesPerRow;
	} cases[] = {
		{BRect(-3, 0, 33554432.0f, 0), B_GRAY8, B_ANY_BYTES_PER_ROW},
		{BRect(0, 0, 9, 1), B_RGB32, 41},
		{BRect(0, 0, 9, 1), B_CMAP8, 13},
		{BRect(0, 0, 9, 1), B_RGB32, INT32_MAX},
	};
	for (const Case& c : cases) {
		BBitmap bitmap(c.bounds, 0, c.space, c.bytesPerRow);
		// Refusing the bitmap is an accepted outcome; the checks below bind only those that were
		// made.
		if (!bitmap.IsValid())
			continue;
		BPrivate::Surface surface = bitmap._Surface();
		// A requested length is rounded up and never down: 41 must become at least 44, and 13 at
		// least 16.
		EXPECT_EQ(bitmap.BytesPerRow() % 4, 0) << c.bytesPerRow;
		if (c.bytesPerRow != B_ANY_BYTES_PER_ROW) {
			EXPECT_GE(bitmap.BytesPerRow(), c.bytesPerRow);
		}
		// The products are taken in 64 bits, because with such sizes they could overflow an int32
		// and hide the very error looked for.
		EXPECT_LE((int64)surface.width * (int64)bytes_per_pixel(c.space),
			(int64)bitmap.BytesPerRow())
			<< c.bounds.right;
		EXPECT_LE((int64)surface.height * bitmap.BytesPerRow(), (int64)bitmap.BitsLength());
	}
}

// None of these coordinates fits an int32, and converting such a float is undefined in C++, so
// they must be refused before the conversion. Each is tried as source point and as target point.
TEST(Bitmap, FarOffImportPointsAreRefused)
{
	BBitmap source(BRect(0, 0, 3, 3), B_RGB32);
	BBitmap target(BRect(0, 0, 3, 3), B_RGB32);
	BPoint points[] = {BPoint(1e30f, 0), BPoint(0, -1e30f), BPoint(NAN, 0), BPoint(INFINITY, 0)};
	for (BPoint p : points) {
		EXPECT_EQ(target.ImportBits(&source, p, BPoint(0, 0), 2, 2), B_BAD_VALUE) << p.x;
		EXPECT_EQ(target.ImportBits(&source, BPoint(0, 0), p, 2, 2), B_BAD_VALUE) << p.x;
	}
}

TEST(Bitmap, SetBitsConvertsBetweenSpaces)
{
	const color_map* map = system_colors();
	// CMAP8 icon data into an RGB32 bitmap goes through the palette.
	uint8 icon[16 * 16];
	// Each of the 256 pixels has a different index, so one bitmap covers the whole palette. Rows
	// of 16 pixels need no padding in either space, which lets the checks index the bytes
	// directly.
	for (int i = 0; i < 256; i++)
		icon[i] = (uint8)i;
	BBitmap rgb(BRect(0, 0, 15, 15), B_RGB32);
	rgb.SetBits(icon, sizeof icon, 0, B_CMAP8);
	const uint8* p = static_cast<const uint8*>(rgb.Bits());
	for (int i = 0; i < 255; i++) {
		rgb_color c = map->color_list[i];
		ASSERT_EQ(p[i * 4 + 0], c.blue) << i;
		ASSERT_EQ(p[i * 4 + 1], c.green);
		ASSERT_EQ(p[i * 4 + 2], c.red);
	}
	// The transparent index becomes the transparent colour.
	EXPECT_EQ(p[255 * 4 + 0], B_TRANSPARENT_32_BIT.blue);
	EXPECT_EQ(p[255 * 4 + 2], B_TRANSPARENT_32_BIT.red);

	// And back: RGB32 into CMAP8 through the inverse table gives the indices again.
	BBitmap back(BRect(0, 0, 15, 15), B_CMAP8);
	// This works because each palette colour finds its own index again, and the transparent colour
	// finds index 255.
	back.SetBits(rgb.Bits(), rgb.BitsLength(), 0, B_RGB32);
	EXPECT_EQ(memcmp(back.Bits(), icon, sizeof icon), 0);

	// Same space: a plain copy from the offset, cut at the end.
	BBitmap same(BRect(0, 0, 3, 0), B_CMAP8);
	uint8 four[6] = {1, 2, 3, 4, 5, 6};
	// Two bytes are left after offset 2, so only 1 and 2 of the six are copied and the first two
	// bytes stay zero.
	same.SetBits(four, 6, 2, B_CMAP8);
	const uint8* s = static_cast<const uint8*>(same.Bits());
	EXPECT_EQ(s[0], 0);
	EXPECT_EQ(s[2], 1);
	EXPECT_EQ(s[3], 2);
	// Short data converts what there is and stops.
	BBitmap partial(BRect(0, 0, 1, 1), B_RGB32);
	uint8 one[1] = {35};
	partial.SetBits(one, 1, 0, B_CMAP8);
	const uint8* q = static_cast<const uint8*>(partial.Bits());
	EXPECT_EQ(q[2], map->color_list[35].red);
	// This is the red byte of the second pixel, for which there was no data.
	EXPECT_EQ(q[4 + 2], 0);
}

TEST(Bitmap, ImportBitsAndCopies)
{
	BBitmap source(BRect(0, 0, 3, 3), B_RGB32);
	uint32* px = static_cast<uint32*>(source.Bits());
	// The factor gives each pixel its own value without a carry between channels, the last being
	// 0xff0f1e2d, so a pixel taken from the wrong place shows up.
	for (int i = 0; i < 16; i++)
		px[i] = 0xff000000u | (uint32)i * 0x010203u;
	BBitmap copy(&source);
	ASSERT_EQ(copy.InitCheck(), B_OK);
	EXPECT_EQ(memcmp(copy.Bits(), source.Bits(), source.BitsLength()), 0);

	BBitmap gray(BRect(0, 0, 3, 3), B_GRAY8);
	EXPECT_EQ(gray.ImportBits(&source), B_OK);
	// Importing a whole bitmap needs equal bounds; this target is one column narrower.
	BBitmap wrong(BRect(0, 0, 2, 3), B_GRAY8);
	EXPECT_EQ(wrong.ImportBits(&source), B_BAD_VALUE);

	BBitmap part(BRect(0, 0, 1, 1), B_RGB32);
	// The 5 x 5 area is cut to the 2 x 2 pixels that exist from (2, 2) on, which is not an error.
	EXPECT_EQ(part.ImportBits(&source, BPoint(2, 2), BPoint(0, 0), 5, 5), B_OK);
	EXPECT_EQ(static_cast<uint32*>(part.Bits())[0], px[2 * 4 + 2]);
	EXPECT_EQ(static_cast<uint32*>(part.Bits())[3], px[3 * 4 + 3]);

	BBitmap white(BRect(0, 0, 1, 0), B_BITMAP_CLEAR_TO_WHITE, B_RGB32);
	EXPECT_EQ(static_cast<uint32*>(white.Bits())[1], 0xffffffffu);
}

TEST(Bitmap, LockIsRecursiveAndPerThread)
{
	BBitmap bitmap(BRect(0, 0, 1, 1), B_RGB32);
	EXPECT_FALSE(bitmap.IsLocked());
	ASSERT_TRUE(bitmap.Lock());
	ASSERT_TRUE(bitmap.Lock());
	EXPECT_TRUE(bitmap.IsLocked());
	bool otherSees = true;
	// IsLocked() answers for the calling thread, so another thread sees false while this one holds
	// the lock. The join makes the result readable, and the starting value of true shows that the
	// thread really set it.
	std::thread([&] { otherSees = bitmap.IsLocked(); }).join();
	EXPECT_FALSE(otherSees);
	bitmap.Unlock();
	EXPECT_TRUE(bitmap.IsLocked());
	bitmap.Unlock();
	EXPECT_FALSE(bitmap.IsLocked());
}

TEST(Bitmap, SurfaceDrawsIntoTheBits)
{
	BBitmap bitmap(BRect(0, 0, 3, 3), B_CMAP8);
	BPrivate::Surface surface = bitmap._Surface();
	EXPECT_EQ(surface.width, 4);
	EXPECT_EQ(surface.bytesPerRow, 4);
	surface.SetColorAt(1, 2, make_color(255, 0, 0));
	// Byte 9 is row 2 times 4 bytes plus column 1. The surface shares the bitmap's memory, so
	// nothing has to be copied back.
	EXPECT_EQ(static_cast<uint8*>(bitmap.Bits())[9], index_for_color(make_color(255, 0, 0)));
}
