/*
 * Checks the thumbnail set from pixels to storage: output sizes, exact bytes, attributes, refused
 * input and the desktop cache. Sources are computed pictures, so expected values follow from the
 * pixel formula or from reference_thumbnail, a plain one-size scaler whose bytes must equal those
 * of the shared pass. The fixture gives each test a temporary folder with a small file to hang
 * attributes and cache entries on. Tests that look into a set's own bitmaps hold its lock while
 * doing so.
 */
#include "thumbnail_lib/Thumbnail.h"

#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/GraphicsDefs.h>
#include <storage/FindDirectory.h>
#include <storage/Node.h>
#include <storage/Path.h>
#include <support/TypeConstants.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A B_RGB32 picture whose pixel (x, y) is made by `color`.
template <typename F>
std::unique_ptr<BBitmap>
picture(int width, int height, F color)
{
	// BRect edges are inclusive, so a width of 640 is a right edge of 639.
	auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, width - 1, height - 1), B_RGB32);
	for (int y = 0; y < height; y++) {
		auto* row = static_cast<uint8*>(bitmap->Bits()) + y * bitmap->BytesPerRow();
		for (int x = 0; x < width; x++) {
			rgb_color c = color(x, y);
			// B_RGB32 keeps its bytes in the order blue, green, red, alpha. The tests below
			// therefore read red at offset 2.
			row[4 * x] = c.blue;
			row[4 * x + 1] = c.green;
			row[4 * x + 2] = c.red;
			row[4 * x + 3] = c.alpha;
		}
	}
	return bitmap;
}

std::unique_ptr<BBitmap>
gradient(int width, int height)
{
	return picture(width, height, [](int x, int y) {
		// The casts wrap modulo 256, so red starts over at x = 37 (259 becomes 3) and large
		// pictures keep their detail.
		return make_color(uint8(x * 7), uint8(y * 5), uint8((x + y) * 3), 255);
	});
}

// IntegerWidth() is the distance between the inclusive edges, one less than the number of columns.
int
width_of(const BBitmap* b)
{
	return b->Bounds().IntegerWidth() + 1;
}

int
height_of(const BBitmap* b)
{
	return b->Bounds().IntegerHeight() + 1;
}

// The scaling rules followed one size at a time, pixel by pixel: what the single pass over the
// source, shared by all sizes, must give for each.
std::vector<uint8>
reference_thumbnail(const BBitmap* source, long size, bool cmap8, long* outW, long* outH)
{
	BRect bounds = source->Bounds();
	float W = bounds.right - bounds.left + 1, H = bounds.bottom - bounds.top + 1, S = float(size);
	long tw, th;
	float w = W, h = H;
	bool cropH = false, cropV = false;
	// Up to 3:1 the picture is scaled whole: 300 by 100 at size 96 gives 96 by 32. At 301 by 100
	// the last branch applies: the output is 96 by 96, and since 96 < 100 the cut is a square of
	// 100, starting at column (301 - 100) / 2 = 100.
	if (H < W && W <= 3 * H) {
		tw = long(std::min(W, S));
		// The lower bound keeps one row where the division rounds to zero, such as a 3 by 1
		// picture at size 1.
		th = std::max(long(H * float(tw) / W), 1L);
	} else if (W <= H && H <= 3 * W) {
		th = long(std::min(H, S));
		tw = std::max(long(W * float(th) / H), 1L);
	} else {
		tw = long(std::min(S, W));
		th = long(std::min(H, S));
		if (H > W) {
			cropV = true;
			if (S < W)
				h = W;
			else if (S < H)
				h = S;
			else
				cropV = false;
		} else {
			cropH = true;
			if (S < H)
				w = H;
			else if (S < W)
				w = S;
			else
				cropH = false;
		}
	}
	long sw = long(w), sh = long(h);
	long xoffset = cropH ? (long(W) - sw) / 2 : 0, yoffset = cropV ? (long(H) - sh) / 2 : 0;
	long bpp = cmap8 ? 1 : 4;
	// Rows are padded to a multiple of four bytes: 50 palette pixels take 52. The padding stays
	// zero and is compared along with the pixels.
	long rowBytes = (tw * bpp + 3) & ~3L;
	std::vector<uint8> out(size_t(rowBytes * th), 0);
	std::vector<int> count(tw, 0), sb(tw, 0), sg(tw, 0), sr(tw, 0), sa(tw, 0), er(tw, 0),
	    eg(tw, 0), eb(tw, 0);
	// Spreads sw source columns over tw output columns with an integer error term. For sw = 5 and
	// tw = 3, e starts at 1 and the counts come out as 2, 1, 2. Starting at tw / 2 rather than 0
	// centres the rounding.
	long e = tw / 2, j = 0;
	do {
		count[j]++;
		e += tw;
		if (e >= sw) {
			j++;
			e -= sw;
		}
	} while (j < tw);
	const color_map* palette = system_colors();
	e = th / 2;
	// m counts the source rows in the current sums and i the output rows finished.
	long m = 0, i = 0;
	for (long y = 0; i < th; y++) {
		e += th;
		// Found afresh for each source row, because the inner loops advance px only over the
		// columns in use, not over a cropped remainder or padding.
		const uint8* px = static_cast<const uint8*>(source->Bits())
		    + (yoffset + y) * source->BytesPerRow() + 4 * xoffset;
		for (long c = 0; c < tw; c++) {
			for (int k = 0; k < count[c]; k++, px += 4) {
				sb[c] += px[0];
				sg[c] += px[1];
				sr[c] += px[2];
				sa[c] += px[3];
			}
		}
		m++;
		// The same error term as for the columns decides when a row group is full; until then the
		// sums go on growing.
		if (e < sh)
			continue;
		// These carries start again with each output row, while er, eg and eb live across rows.
		int cr = 0, cg = 0, cb = 0;
		// Palette rows alternate direction, with row 0 running right to left. For B_RGB32 no error
		// is passed on, so the order makes no difference.
		bool left = cmap8 && i % 2 == 0;
		for (long step = 0; step < tw; step++) {
			long x = left ? tw - 1 - step : step;
			// The number of source pixels in this box: rows gathered times columns gathered.
			unsigned d = unsigned(m * count[x]);
			int b = int(std::min(unsigned(sb[x]) / d, 255u)), g = int(std::min(unsigned(sg[x]) / d, 255u));
			int r = int(std::min(unsigned(sr[x]) / d, 255u)), a = int(std::min(unsigned(sa[x]) / d, 255u));
			// Cleared here for the next row group, before the B_RGB32 branch leaves the loop body
			// early.
			sb[x] = sg[x] = sr[x] = sa[x] = 0;
			uint8* q = &out[size_t(i * rowBytes + x * bpp)];
			if (!cmap8) {
				q[0] = uint8(b), q[1] = uint8(g), q[2] = uint8(r), q[3] = uint8(a);
				continue;
			}
			int tr = std::clamp(r + cr + er[x], 0, 255), tg = std::clamp(g + cg + eg[x], 0, 255),
			    tb = std::clamp(b + cb + eb[x], 0, 255);
			// The table is indexed by the top five bits of red, green and blue, packed in that
			// order. Pure red, 255, gives 0xF8 << 7 = 31744, which is 31 << 10.
			uint8 index = palette->index_map[((tr & 0xF8) << 7) | ((tg & 0xF8) << 2) | ((tb & 0xF8) >> 3)];
			*q = index;
			rgb_color c = palette->color_list[index];
			int dr = r - c.red, dg = g - c.green, db = b - c.blue;
			cr += 5 * dr / 16, cg += 5 * dg / 16, cb += 5 * db / 16;
			long fwd = left ? x - 1 : x + 1, bwd = left ? x + 1 : x - 1;
			if (fwd >= 0 && fwd < tw)
				er[fwd] += 3 * dr / 16, eg[fwd] += 3 * dg / 16, eb[fwd] += 3 * db / 16;
			// Column x is already written, so this share takes effect in the next row, whereas the
			// forward share is met again at the next step.
			er[x] += 7 * dr / 16, eg[x] += 7 * dg / 16, eb[x] += 7 * db / 16;
			if (bwd >= 0 && bwd < tw) {
				// Takes what truncation left over, so the four shares add up to the error. For dr
				// = 10 they are 3 (carry), 1 (forward), 4 (here) and 2 (backward).
				er[bwd] += dr - 7 * dr / 16 - 3 * dr / 16 - 5 * dr / 16;
				eg[bwd] += dg - 7 * dg / 16 - 3 * dg / 16 - 5 * dg / 16;
				eb[bwd] += db - 7 * db / 16 - 3 * db / 16 - 5 * db / 16;
			}
		}
		// Keeps the surplus rather than resetting to zero; the group heights would otherwise drift
		// and the last row could run past the source.
		e -= sh;
		m = 0;
		i++;
	}
	*outW = tw;
	*outH = th;
	return out;
}

class ThumbnailTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// mkdtemp writes the chosen name into its argument, so this has to be a writable array,
		// not a pointer to a literal.
		char pattern[] = "/tmp/thumbnailXXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		fRoot = pattern;
		fFile = fRoot + "/image.jpg";
		// The content is never decoded; the tests need a file with attributes and a modification
		// time. The temporary stream closes at the end of the statement, so the text is on disk
		// before a test starts.
		std::ofstream(fFile) << "not really a jpeg";
	}
	void TearDown() override { fs::remove_all(fRoot); }

	std::string fRoot;
	std::string fFile;
};

} // namespace

TEST_F(ThumbnailTest, GeometryForSourceShapes)
{
	// Source size, then the expected thumbnail and icon sizes. 300 by 100 and 301 by 100 stand on
	// either side of the 3:1 limit. Small sources are not enlarged, and fractions are cut off: 50
	// by 40 gives an icon height of 40 * 32 / 50 = 25.6, so 25.
	struct {
		int w, h, tw, th, iw, ih;
	} cases[] = {
	    {640, 480, 96, 72, 32, 24},
	    {480, 640, 72, 96, 24, 32},
	    {50, 40, 50, 40, 32, 25},
	    {96, 96, 96, 96, 32, 32},
	    {300, 100, 96, 32, 32, 10},
	    {301, 100, 96, 96, 32, 32},
	    {1000, 50, 96, 50, 32, 32},
	    {50, 1000, 50, 96, 32, 32},
	    {2, 1, 2, 1, 2, 1},
	    {1, 1, 1, 1, 1, 1},
	    {5000, 2, 96, 2, 32, 2},
	};
	for (const auto& c : cases) {
		auto source = gradient(c.w, c.h);
		DThumbnail thumbnail(source.get(), true);
		ASSERT_EQ(thumbnail.InitCheck(), B_OK) << c.w << "x" << c.h;
		// Bitmap() and Icon() return pointers the object still owns, so the lock is held for as
		// long as they are looked at.
		ASSERT_TRUE(thumbnail.Lock());
		EXPECT_EQ(width_of(thumbnail.Bitmap()), c.tw) << c.w << "x" << c.h;
		EXPECT_EQ(height_of(thumbnail.Bitmap()), c.th) << c.w << "x" << c.h;
		EXPECT_EQ(width_of(thumbnail.Icon()), c.iw) << c.w << "x" << c.h;
		EXPECT_EQ(height_of(thumbnail.Icon()), c.ih) << c.w << "x" << c.h;
		EXPECT_EQ(thumbnail.Bitmap()->ColorSpace(), B_CMAP8);
		EXPECT_EQ(thumbnail.Icon()->ColorSpace(), B_CMAP8);
		thumbnail.Unlock();
		// The recorded size is that of the source, not of the scaled or cut picture.
		EXPECT_EQ(thumbnail.Width(), c.w);
		EXPECT_EQ(thumbnail.Height(), c.h);
	}

	// A new object reports B_NO_INIT, and a refused source leaves it without a bitmap.
	DThumbnail empty;
	EXPECT_EQ(empty.InitCheck(), B_NO_INIT);
	EXPECT_EQ(empty.SetTo(nullptr, true), B_BAD_VALUE);
	EXPECT_EQ(empty.Bitmap(), nullptr);
}

TEST_F(ThumbnailTest, TheSharedPassGivesWhatEachSizeAloneGives)
{
	struct {
		// The shapes cover both orientations, both kinds of cut, no scaling at all (7 by 3) and
		// heavy reduction (4000 by 3000). 97 by 95 becomes 96 by 94, where a single column and a
		// single row take in two. 33 by 1 is whole at 96 but cut at 32.
		int w, h;
	} shapes[] = {{640, 480}, {480, 640}, {301, 100}, {1000, 50}, {50, 1000}, {97, 95}, {7, 3},
	    {4000, 3000}, {33, 1}};
	for (const auto& shape : shapes) {
		auto source = picture(shape.w, shape.h, [](int x, int y) {
			// Unsigned multiplication wraps, which gives neighbouring pixels unlike values in all
			// four channels. A box boundary off by one then shows in the bytes, where a smooth
			// gradient might hide it.
			uint32 v = uint32(x * 2654435761u) ^ uint32(y * 40503u);
			return make_color(uint8(v), uint8(v >> 8), uint8(v >> 16), uint8(v >> 24));
		});
		for (bool dither : {true, false}) {
			DThumbnail set(source.get(), dither);
			ASSERT_TRUE(set.Lock());
			// Without dithering the icons are made from the thumbnail, so the reference must start
			// from the same pixels. Owning a copy also keeps them available for the whole
			// comparison.
			std::unique_ptr<BBitmap> thumbRgb;
			if (!dither)
				thumbRgb.reset(DThumbnail::CopyBitmap(set.Bitmap()));
			struct {
				const BBitmap* made;
				const BBitmap* from;
				long size;
			} outputs[] = {
			    {set.Bitmap(), source.get(), 96},
			    {set.Icon(), dither ? source.get() : thumbRgb.get(), 32},
			    {set.MiniIcon(), dither ? source.get() : thumbRgb.get(), 16},
			};
			for (const auto& o : outputs) {
				// The undithered thumbnail is the one B_RGB32 result; icons are B_CMAP8 either
				// way.
				bool cmap8 = o.size != 96 || dither;
				long w, h;
				std::vector<uint8> expected = reference_thumbnail(o.from, o.size, cmap8, &w, &h);
				ASSERT_EQ(width_of(o.made), w);
				ASSERT_EQ(height_of(o.made), h);
				// Equal lengths are required before memcmp, which would otherwise read beyond the
				// shorter buffer.
				ASSERT_EQ(expected.size(), size_t(o.made->BitsLength()));
				EXPECT_EQ(memcmp(expected.data(), o.made->Bits(), expected.size()), 0)
				    << shape.w << "x" << shape.h << " size " << o.size << " dither " << dither;
			}
			set.Unlock();
		}
	}
}

TEST_F(ThumbnailTest, ALongImageIsCutAboutItsCentreAndTakenOneToOne)
{
	// Each source column has its own colour: the thumbnail shows columns 452 to 547.
	auto source = picture(1000, 50, [](int x, int) {
		// Red holds the low byte of the column number and green the high one: column 452 is red
		// 196, green 1, as 196 + 256 = 452.
		return make_color(uint8(x % 256), uint8(x / 256), 0, 255);
	});
	BBitmap* thumbnail = DThumbnail::MakeThumbnail(source.get(), 96, false);
	ASSERT_NE(thumbnail, nullptr);
	// The two ends and the middle. The first column is (1000 - 96) / 2 = 452 and the last 547. Row
	// 10 stands for the others because the colour does not depend on y.
	for (int x : {0, 47, 95}) {
		auto* p = static_cast<uint8*>(thumbnail->Bits()) + 10 * thumbnail->BytesPerRow() + 4 * x;
		int column = p[2] + 256 * p[1];
		EXPECT_EQ(column, 452 + x);
	}
	delete thumbnail;
}

TEST_F(ThumbnailTest, PixelsAreBoxAveragesAndPaletteColoursStayExact)
{
	// Without dithering the thumbnail is B_RGB32 with every byte averaged, alpha included.
	auto stripes = picture(4, 2, [](int x, int) {
		// Four columns become two and two rows become one, so each result pixel averages four
		// source pixels. Red is (200 + 100 + 200 + 100) / 4 = 150, green 75 and alpha (255 + 55) /
		// 2 = 155.
		return x % 2 == 0 ? make_color(200, 100, 0, 255) : make_color(100, 50, 0, 55);
	});
	BBitmap* halved = DThumbnail::MakeThumbnail(stripes.get(), 2, false);
	ASSERT_NE(halved, nullptr);
	ASSERT_EQ(width_of(halved), 2);
	auto* p = static_cast<uint8*>(halved->Bits());
	EXPECT_EQ(p[2], 150);
	EXPECT_EQ(p[1], 75);
	EXPECT_EQ(p[3], 155);
	delete halved;

	// A flat colour of the palette gives its own index everywhere.
	const color_map* palette = system_colors();
	// The average of a flat area is the colour itself. If the inverse table maps it back to entry
	// 37, the error is zero and diffusion has nothing to spread, so no other index may appear.
	rgb_color flat = palette->color_list[37];
	auto plain = picture(200, 150, [&](int, int) { return flat; });
	DThumbnail thumbnail(plain.get(), true);
	ASSERT_TRUE(thumbnail.Lock());
	const BBitmap* bitmap = thumbnail.Bitmap();
	for (int y = 0; y < height_of(bitmap); y++) {
		auto* row = static_cast<const uint8*>(bitmap->Bits()) + y * bitmap->BytesPerRow();
		for (int x = 0; x < width_of(bitmap); x++)
			ASSERT_EQ(row[x], 37) << x << "," << y;
	}
	thumbnail.Unlock();

	// A source in another colour space gives what its 32-bit equivalent gives.
	auto rgb = gradient(120, 90);
	// Not B_RGB32, so MakeThumbnail has to take its conversion path. Both formats keep four bytes
	// a pixel in the same order, which is why a plain memcpy can fill it.
	BBitmap rgba(rgb->Bounds(), B_RGBA32);
	memcpy(rgba.Bits(), rgb->Bits(), size_t(rgb->BitsLength()));
	std::unique_ptr<BBitmap> a(DThumbnail::MakeThumbnail(rgb.get(), 96, true));
	std::unique_ptr<BBitmap> b(DThumbnail::MakeThumbnail(&rgba, 96, true));
	ASSERT_TRUE(a && b);
	EXPECT_EQ(memcmp(a->Bits(), b->Bits(), size_t(a->BitsLength())), 0);
}

TEST_F(ThumbnailTest, AttributesAreWrittenWithTheirTypesAndReadBack)
{
	auto source = gradient(640, 480);
	DThumbnail thumbnail(source.get(), false);
	BNode node(fFile.c_str());
	ASSERT_EQ(thumbnail.WriteThumbnailAttribute(&node), B_OK);
	ASSERT_EQ(thumbnail.WriteIconAttribute(&node), B_OK);
	ASSERT_EQ(thumbnail.WriteMiniIconAttribute(&node), B_OK);
	ASSERT_EQ(thumbnail.WriteResolutionAttributes(&node), B_OK);

	// A size of -1 skips the size check, since the length of the archived message is not fixed.
	// The icons are raw palette bytes: 32 * 32 = 1024 and 16 * 16 = 256.
	struct {
		const char* name;
		uint32 type;
		off_t size;
	} expected[] = {
	    {"VOVAR:Thumbnail", B_MESSAGE_TYPE, -1},
	    {"BEOS:L:STD_ICON", 'ICON', 1024},
	    {"BEOS:M:STD_ICON", 'MICN', 256},
	    {"VOVAR:Width", B_INT32_TYPE, 4},
	    {"VOVAR:Height", B_INT32_TYPE, 4},
	};
	for (const auto& e : expected) {
		attr_info info;
		ASSERT_EQ(node.GetAttrInfo(e.name, &info), B_OK) << e.name;
		EXPECT_EQ(info.type, e.type) << e.name;
		if (e.size >= 0) {
			EXPECT_EQ(info.size, e.size) << e.name;
		}
	}
	// The 32 by 24 icon sits at (0, 4): transparent rows above and below it.
	uint8 icon[1024];
	ASSERT_EQ(node.ReadAttr("BEOS:L:STD_ICON", 'ICON', 0, icon, sizeof(icon)), 1024);
	// Indexed as row * 32 + column. The icon's 24 rows fill canvas rows 4 to 27, so rows 3 and 28
	// must be clear, and its first and last pixels must not be.
	EXPECT_EQ(icon[3 * 32 + 10], B_TRANSPARENT_8_BIT);
	EXPECT_NE(icon[4 * 32 + 0], B_TRANSPARENT_8_BIT);
	EXPECT_NE(icon[27 * 32 + 31], B_TRANSPARENT_8_BIT);
	EXPECT_EQ(icon[28 * 32 + 10], B_TRANSPARENT_8_BIT);
	uint8 mini[256];
	ASSERT_EQ(node.ReadAttr("BEOS:M:STD_ICON", 'MICN', 0, mini, sizeof(mini)), 256);
	// The 16 by 12 mini icon starts at row floor((15 - 11) * 0.5 + 0.5) = 2 and ends at row 13.
	EXPECT_EQ(mini[1 * 16 + 5], B_TRANSPARENT_8_BIT);
	EXPECT_NE(mini[2 * 16 + 5], B_TRANSPARENT_8_BIT);
	EXPECT_EQ(mini[14 * 16 + 5], B_TRANSPARENT_8_BIT);

	DThumbnail read;
	ASSERT_EQ(read.ReadFromAttributes(&node), B_OK);
	EXPECT_EQ(read.Width(), 640);
	EXPECT_EQ(read.Height(), 480);
	std::unique_ptr<BBitmap> back(read.GetBitmap());
	std::unique_ptr<BBitmap> made(thumbnail.GetBitmap());
	ASSERT_TRUE(back && made);
	EXPECT_EQ(back->ColorSpace(), B_RGB32);
	EXPECT_EQ(back->Bounds(), made->Bounds());
	// The undithered thumbnail has to survive archiving and reading byte for byte.
	EXPECT_EQ(memcmp(back->Bits(), made->Bits(), size_t(made->BitsLength())), 0);
	// Icons come only from a picture, never from a read.
	EXPECT_EQ(read.Icon(), nullptr);
	// The node is usable, so the missing icon is what is reported.
	EXPECT_EQ(read.WriteIconAttribute(&node), B_NO_INIT);

	// A one-pixel picture lands near the centre.
	auto dot = gradient(1, 1);
	DThumbnail tiny(dot.get(), true);
	ASSERT_EQ(tiny.WriteIconAttribute(&node), B_OK);
	ASSERT_EQ(node.ReadAttr("BEOS:L:STD_ICON", 'ICON', 0, icon, sizeof(icon)), 1024);
	// An even canvas has no middle pixel; the rounding picks 16, to the right of and below the
	// centre, and leaves 15 clear.
	EXPECT_NE(icon[16 * 32 + 16], B_TRANSPARENT_8_BIT);
	EXPECT_EQ(icon[15 * 32 + 15], B_TRANSPARENT_8_BIT);
}

TEST_F(ThumbnailTest, StoredThumbnailsOtherThanOursAreRefused)
{
	BNode node(fFile.c_str());
	DThumbnail reader;
	// A missing attribute comes back as the node's own error, unlike a malformed one, for which no
	// particular code is required below.
	EXPECT_EQ(reader.ReadFromAttributes(&node), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(reader.ReadFromAttributes(nullptr), B_BAD_VALUE);

	// Puts a message where the thumbnail belongs, skipping the checks that WriteThumbnailAttribute
	// makes.
	auto write_archive = [&](const BMessage& archive) {
		std::vector<char> flat(size_t(archive.FlattenedSize()));
		archive.Flatten(flat.data(), ssize_t(flat.size()));
		node.WriteAttr("VOVAR:Thumbnail", B_MESSAGE_TYPE, 0, flat.data(), flat.size());
	};
	BMessage archive;
	// A well-formed bitmap archive, 200 pixels wide, so its frame alone is beyond the 96-pixel
	// limit.
	BBitmap big(BRect(0, 0, 199, 9), B_RGB32);
	big.Archive(&archive, false);
	BMessage tooBig = archive;
	BMessage view;
	// Has an acceptable frame but names another class, which is to be turned down before a bitmap
	// is built.
	view.AddString("class", "BView");
	view.AddRect("_frame", BRect(0, 0, 9, 9));
	BMessage gray;
	BBitmap grayBitmap(BRect(0, 0, 9, 9), B_GRAY8);
	grayBitmap.Archive(&gray, false);
	BMessage shortPixels;
	BBitmap small(BRect(0, 0, 9, 9), B_RGB32);
	small.Archive(&shortPixels, false);
	// Frame, class and colour space stay valid, so refusal has to come from the pixels: 3 bytes
	// where 10 * 10 * 4 = 400 are needed. Both names are removed so that no original pixel data
	// remains.
	shortPixels.RemoveName("_data");
	shortPixels.RemoveName("_zdata");
	shortPixels.AddData("_data", B_RAW_TYPE, "abc", 3);

	for (BMessage* bad : {&tooBig, &view, &gray, &shortPixels}) {
		write_archive(*bad);
		EXPECT_NE(reader.ReadFromAttributes(&node), B_OK);
		// The same reader is used throughout; each refusal must leave it without a picture.
		EXPECT_EQ(reader.Bitmap(), nullptr);
	}
	// Not a message at all, and a truncated one.
	node.WriteAttr("VOVAR:Thumbnail", B_MESSAGE_TYPE, 0, "garbage!", 8);
	EXPECT_NE(reader.ReadFromAttributes(&node), B_OK);
	auto source = gradient(64, 64);
	DThumbnail good(source.get(), true);
	ASSERT_EQ(good.WriteThumbnailAttribute(&node), B_OK);
	attr_info info;
	node.GetAttrInfo("VOVAR:Thumbnail", &info);
	std::vector<char> whole(size_t(info.size));
	node.ReadAttr("VOVAR:Thumbnail", B_MESSAGE_TYPE, 0, whole.data(), whole.size());
	// The first half of an archive known to be good, so its beginning is valid and only the end is
	// lacking.
	node.WriteAttr("VOVAR:Thumbnail", B_MESSAGE_TYPE, 0, whole.data(), whole.size() / 2);
	EXPECT_NE(reader.ReadFromAttributes(&node), B_OK);

	// Writes to nowhere, and of nothing.
	BNode none;
	// A BNode that was never set fails its InitCheck, so a complete set still has nowhere to go.
	EXPECT_EQ(good.WriteThumbnailAttribute(&none), B_BAD_VALUE);
	// The last read was refused, so the reader is empty, and that is reported even though the node
	// is usable.
	EXPECT_EQ(reader.WriteThumbnailAttribute(&node), B_NO_INIT);
	EXPECT_EQ(reader.WriteResolutionAttributes(&node), B_NO_INIT);
}

TEST_F(ThumbnailTest, TheDesktopCacheRoundTripAndStaleEntries)
{
	auto source = gradient(400, 300);
	// Undithered, so the set holds B_RGB32 pixels that can be compared exactly after the trip
	// through a PNG, which is lossless.
	DThumbnail made(source.get(), false);
	ASSERT_EQ(made.WriteToDesktopCache(fFile.c_str()), B_OK);

	BPath ours, cache;
	ASSERT_EQ(find_directory(B_USER_CACHE_DIRECTORY, &ours), B_OK);
	// The shared folder lies beside the user cache directory found above, hence the step up to its
	// parent.
	ours.GetParent(&cache);
	std::string folder = std::string(cache.Path()) + "/thumbnails/normal";
	int entries = 0;
	for (auto& e : fs::directory_iterator(folder)) {
		entries++;
		EXPECT_EQ(e.path().extension(), ".png");
		EXPECT_EQ(e.path().stem().string().size(), 32u); // an MD5 in hex
		struct stat st;
		stat(e.path().c_str(), &st);
		// Only the owner may read or write an entry.
		EXPECT_EQ(st.st_mode & 0777, 0600u);
	}
	// Exactly one, so the test needs a cache folder with no entries from elsewhere.
	EXPECT_EQ(entries, 1);

	DThumbnail read;
	ASSERT_EQ(read.ReadFromDesktopCache(fFile.c_str()), B_OK);
	// The width of the original picture, not the 96 pixels of the stored one, so the source's size
	// is kept too.
	EXPECT_EQ(read.Width(), 400);
	std::unique_ptr<BBitmap> a(made.GetBitmap()), b(read.GetBitmap());
	ASSERT_TRUE(a && b);
	EXPECT_EQ(a->Bounds(), b->Bounds());
	EXPECT_EQ(memcmp(a->Bits(), b->Bits(), size_t(a->BitsLength())), 0);

	// Once the file changes, the entry no longer counts.
	struct utimbuf times = {1000000, 1000000};
	// Moves the modification time to a fixed moment in the past, unlike the one recorded when the
	// entry was written. The content is untouched: the time alone makes the entry stale.
	ASSERT_EQ(utime(fFile.c_str(), &times), 0);
	EXPECT_EQ(read.ReadFromDesktopCache(fFile.c_str()), B_ENTRY_NOT_FOUND);
	// A miss also drops what the earlier successful read had loaded.
	EXPECT_EQ(read.Bitmap(), nullptr);
	std::string other = fRoot + "/other.png";
	std::ofstream(other) << "x";
	// A file that was never cached gives the same answer as a stale entry.
	EXPECT_EQ(read.ReadFromDesktopCache(other.c_str()), B_ENTRY_NOT_FOUND);
}
