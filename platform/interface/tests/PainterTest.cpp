#include "Canvas.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace graphics_testing;

TEST(Painter, RectanglesAreInclusive)
{
	Canvas c(6, 5);
	c.painter.FillRect(BRect(1, 1, 3, 2));
	c.painter.StrokeRect(BRect(0, 4, 5, 4)); // a one-row rectangle is its own outline
	EXPECT_EQ(c.Picture(), rows({
		"......",
		".###..",
		".###..",
		"......",
		"######",
	}));
}

TEST(Painter, StrokeRectWithPens)
{
	Canvas c(8, 8);
	c.painter.StrokeRect(BRect(1, 1, 6, 6));
	EXPECT_EQ(c.Picture(), rows({
		"........",
		".######.",
		".#....#.",
		".#....#.",
		".#....#.",
		".#....#.",
		".######.",
		"........",
	}));
	Canvas d(8, 8);
	d.painter.State().penSize = 3;
	d.painter.StrokeRect(BRect(1, 1, 6, 6)); // the ring straddles the outline
	EXPECT_EQ(d.Picture(), rows({
		"########",
		"########",
		"########",
		"###..###",
		"###..###",
		"########",
		"########",
		"########",
	}));
}

TEST(Painter, LinesIncludeBothEndsAndDoNotDependOnDirection)
{
	Canvas c(7, 4);
	c.painter.StrokeLine(BPoint(0, 0), BPoint(6, 3));
	EXPECT_EQ(c.Picture(), rows({
		"#......",
		".##....",
		"...##..",
		".....##",
	}));
	Canvas back(7, 4);
	back.painter.StrokeLine(BPoint(6, 3), BPoint(0, 0));
	EXPECT_EQ(back.Picture(), c.Picture());

	Canvas v(3, 4);
	v.painter.StrokeLine(BPoint(1, 3), BPoint(1, 0));
	v.painter.StrokeLine(BPoint(0, 0), BPoint(0, 0)); // a point
	EXPECT_EQ(v.Picture(), rows({"##.", ".#.", ".#.", ".#."}));
}

TEST(Painter, ThickLines)
{
	struct Case {
		float pen;
		std::string picture;
	} cases[] = {
		{2, rows({"..........", "..........", "..........", "..........", "##########",
				"##########", "..........", ".........."})},
		{3, rows({"..........", "..........", "..........", "..........", "##########",
				"##########", "##########", ".........."})},
	};
	for (const Case& k : cases) {
		Canvas c(10, 8);
		c.painter.State().penSize = k.pen;
		c.painter.StrokeLine(BPoint(0, 5), BPoint(9, 5));
		EXPECT_EQ(c.Picture(), k.picture) << "pen " << k.pen;
	}
	// A thick diagonal covers a band around the segment, symmetric about it.
	Canvas d(12, 12);
	d.painter.State().penSize = 4;
	d.painter.StrokeLine(BPoint(2, 2), BPoint(9, 9));
	for (int y = 0; y < 12; y++) {
		for (int x = 0; x < 12; x++)
			EXPECT_EQ(d.At(x, y), d.At(y, x)) << x << "," << y;
	}
	EXPECT_EQ(d.At(5, 5), kBlack);
	EXPECT_EQ(d.At(6, 4), kBlack);
	EXPECT_EQ(d.At(8, 2), kWhite);
}

TEST(Painter, HalfPixelsRoundUpAndOriginShifts)
{
	Canvas c(6, 6);
	c.painter.FillRect(BRect(0.5f, 0.5f, 2.5f, 1.4f));
	c.painter.StrokeLine(BPoint(4.5f, 4.5f), BPoint(4.5f, 4.5f));
	EXPECT_EQ(c.Picture(), rows({
		"......",
		".###..",
		"......",
		"......",
		"......",
		".....#",
	}));
	Canvas o(6, 4);
	o.painter.State().origin = BPoint(2, 1);
	o.painter.FillRect(BRect(0, 0, 1, 1));
	o.painter.FillRect(BRect(-2, -1, -2, -1));
	EXPECT_EQ(o.Picture(), rows({"#.....", "..##..", "..##..", "......"}));
}

TEST(Painter, PatternsAreAnchoredAtTheOrigin)
{
	Canvas c(8, 3);
	c.painter.FillRect(BRect(0, 0, 7, 1), B_MIXED_COLORS);
	c.painter.State().origin = BPoint(1, 0);
	c.painter.FillRect(BRect(-1, 2, 6, 2), B_MIXED_COLORS);
	EXPECT_EQ(c.Picture(), rows({"#.#.#.#.", ".#.#.#.#", ".#.#.#.#"}));

	// In B_OP_OVER the clear bits leave the destination alone.
	Canvas over(4, 2);
	over.Clear(make_color(10, 20, 30));
	over.painter.State().mode = B_OP_OVER;
	over.painter.FillRect(BRect(0, 0, 3, 1), B_MIXED_COLORS);
	EXPECT_EQ(over.At(0, 0), kBlack);
	EXPECT_EQ(over.At(1, 0), make_color(10, 20, 30));

	// B_SOLID_LOW paints the low colour.
	Canvas low(2, 1);
	low.painter.State().low = make_color(1, 2, 3);
	low.painter.FillRect(BRect(0, 0, 1, 0), B_SOLID_LOW);
	EXPECT_EQ(low.At(1, 0), make_color(1, 2, 3));
}

TEST(Painter, ClippingRegions)
{
	Canvas c(8, 6);
	BRegion clip(BRect(1, 1, 6, 4));
	clip.Exclude(BRect(3, 2, 4, 3));
	c.painter.SetClipping(&clip);
	c.painter.FillRect(BRect(-10, -10, 20, 20));
	c.painter.StrokeLine(BPoint(0, 5), BPoint(7, 5)); // outside the region
	EXPECT_EQ(c.Picture(), rows({
		"........",
		".######.",
		".##..##.",
		".##..##.",
		".######.",
		"........",
	}));
	EXPECT_EQ(c.painter.DirtyBounds(), BRect(1, 1, 6, 4));
	c.painter.SetClipping(nullptr);
	c.painter.StrokeLine(BPoint(0, 5), BPoint(7, 5));
	EXPECT_EQ(c.At(7, 5), kBlack);
	// A clip beyond the surface is cut to it.
	BRegion wide(BRect(-100, -100, 100, 100));
	c.painter.SetClipping(&wide);
	EXPECT_EQ(c.painter.Clipping().Frame(), BRect(0, 0, 7, 5));
}

TEST(Painter, DrawingModesOnFills)
{
	const rgb_color d = {100, 150, 200, 255};
	const rgb_color h = {120, 20, 250, 128};
	const rgb_color l = {7, 8, 9, 255};
	struct Case {
		drawing_mode mode;
		rgb_color expected;
	} cases[] = {
		{B_OP_COPY, h},
		{B_OP_OVER, h},
		{B_OP_ERASE, l},
		{B_OP_INVERT, {155, 105, 55, 255}},
		{B_OP_ADD, {220, 170, 255, 255}},
		{B_OP_SUBTRACT, {0, 130, 0, 255}},
		{B_OP_BLEND, {110, 85, 225, 191}},
		{B_OP_MIN, {100, 20, 200, 255}},
		{B_OP_MAX, {120, 150, 250, 255}},
		// alpha 128: (s * 128 + d * 127 + 127) / 255
		{B_OP_ALPHA, {110, 85, 225, 255}},
	};
	for (const Case& k : cases) {
		Canvas c(1, 1);
		c.Clear(d);
		c.painter.State().high = h;
		c.painter.State().low = l;
		c.painter.State().mode = k.mode;
		c.painter.FillRect(BRect(0, 0, 0, 0));
		rgb_color got = c.At(0, 0);
		EXPECT_EQ(got, k.expected) << "mode " << k.mode << ": " << (int)got.red << ","
								   << (int)got.green << "," << (int)got.blue << ","
								   << (int)got.alpha;
	}
}

TEST(Painter, SelectAndAlphaVariants)
{
	Canvas c(3, 1);
	c.Surface().SetColorAt(0, 0, kBlack);
	c.Surface().SetColorAt(1, 0, kWhite);
	c.Surface().SetColorAt(2, 0, make_color(5, 5, 5));
	c.painter.State().mode = B_OP_SELECT;
	c.painter.FillRect(BRect(0, 0, 2, 0));
	EXPECT_EQ(c.Picture(), ".#o\n");

	// Composite: over a fully transparent pixel the source comes out as it is.
	Canvas a(1, 1, B_RGBA32);
	a.Clear(make_color(0, 0, 0, 0));
	a.painter.State().mode = B_OP_ALPHA;
	a.painter.State().alphaFunction = B_ALPHA_COMPOSITE;
	a.painter.State().high = make_color(200, 100, 50, 128);
	a.painter.FillRect(BRect(0, 0, 0, 0));
	EXPECT_EQ(a.At(0, 0), make_color(200, 100, 50, 128));
	// Constant alpha takes the high colour's alpha for a low-colour pixel too.
	Canvas k(1, 1);
	k.Clear(kBlack);
	k.painter.State().mode = B_OP_ALPHA;
	k.painter.State().alphaSource = B_CONSTANT_ALPHA;
	k.painter.State().high = make_color(0, 0, 0, 0);
	k.painter.State().low = make_color(255, 255, 255, 255);
	k.painter.FillRect(BRect(0, 0, 0, 0), B_SOLID_LOW);
	EXPECT_EQ(k.At(0, 0), kBlack);
}

TEST(Painter, InvertRectTwiceRestores)
{
	Canvas c(4, 4);
	c.painter.FillRect(BRect(0, 0, 1, 3));
	std::string before = c.Picture();
	c.painter.InvertRect(BRect(1, 1, 2, 2));
	EXPECT_EQ(c.Picture(), rows({"##..", "#.#.", "#.#.", "##.."}));
	c.painter.InvertRect(BRect(1, 1, 2, 2));
	EXPECT_EQ(c.Picture(), before);
	EXPECT_EQ(c.painter.State().mode, B_OP_COPY);
}

TEST(Painter, EllipsesTouchTheirBoxAndAreSymmetric)
{
	Canvas c(9, 7);
	c.painter.FillEllipse(BRect(0, 0, 8, 6));
	EXPECT_EQ(c.InkBounds(), BRect(0, 0, 8, 6));
	for (int y = 0; y < 7; y++) {
		for (int x = 0; x < 9; x++) {
			EXPECT_EQ(c.At(x, y), c.At(8 - x, y));
			EXPECT_EQ(c.At(x, y), c.At(x, 6 - y));
		}
	}
	EXPECT_EQ(c.At(0, 0), kWhite);
	EXPECT_EQ(c.At(4, 3), kBlack);

	Canvas ring(9, 9);
	ring.painter.StrokeEllipse(BRect(0, 0, 8, 8));
	EXPECT_EQ(ring.InkBounds(), BRect(0, 0, 8, 8));
	EXPECT_EQ(ring.At(4, 4), kWhite);
	EXPECT_EQ(ring.At(4, 0), kBlack);
	EXPECT_EQ(ring.At(0, 4), kBlack);
	// The ring is closed: every row and column between the ends has ink on both sides.
	for (int i = 1; i < 8; i++) {
		bool left = false, right = false;
		for (int x = 0; x < 4; x++)
			left |= ring.At(x, i) == kBlack;
		for (int x = 5; x < 9; x++)
			right |= ring.At(x, i) == kBlack;
		EXPECT_TRUE(left && right) << "row " << i;
	}
}

TEST(Painter, TrianglesAndPolygonsIncludeTheirOutline)
{
	Canvas c(6, 6);
	c.painter.FillTriangle(BPoint(0, 0), BPoint(5, 0), BPoint(0, 5));
	EXPECT_EQ(c.Picture(), rows({
		"######",
		"#####.",
		"####..",
		"###...",
		"##....",
		"#.....",
	}));
	// The bounds hint keeps the triangle inside it.
	Canvas b(6, 6);
	b.painter.FillTriangle(BPoint(0, 0), BPoint(5, 0), BPoint(0, 5), BRect(0, 0, 2, 2));
	EXPECT_EQ(b.InkBounds(), BRect(0, 0, 2, 2));

	// A square polygon paints what FillRect paints.
	Canvas p(6, 6), r(6, 6);
	BPoint square[] = {BPoint(1, 1), BPoint(4, 1), BPoint(4, 4), BPoint(1, 4)};
	p.painter.FillPolygon(square, 4);
	r.painter.FillRect(BRect(1, 1, 4, 4));
	EXPECT_EQ(p.Picture(), r.Picture());

	// Overlapping parts of one shape are painted once (B_OP_INVERT shows double painting).
	Canvas inv(6, 6);
	inv.painter.State().mode = B_OP_INVERT;
	inv.painter.FillPolygon(square, 4);
	EXPECT_EQ(inv.Picture(), r.Picture());
	BPoint open[] = {BPoint(0, 0), BPoint(5, 0), BPoint(5, 5)};
	Canvas poly(6, 6);
	poly.painter.State().mode = B_OP_INVERT;
	poly.painter.StrokePolygon(open, 3, false);
	EXPECT_EQ(poly.Picture(), rows({"######", ".....#", ".....#", ".....#", ".....#", ".....#"}));
}

TEST(Painter, RoundRectsAndArcs)
{
	Canvas c(10, 10);
	c.painter.FillRoundRect(BRect(0, 0, 9, 9), 3, 3);
	EXPECT_EQ(c.InkBounds(), BRect(0, 0, 9, 9));
	EXPECT_EQ(c.At(0, 0), kWhite);
	EXPECT_EQ(c.At(5, 0), kBlack);
	EXPECT_EQ(c.At(0, 5), kBlack);

	// A quarter pie from 0 to 90 degrees lies in the upper right quadrant.
	Canvas pie(11, 11);
	pie.painter.FillArc(BRect(0, 0, 10, 10), 0, 90);
	BRect ink = pie.InkBounds();
	EXPECT_EQ(ink.left, 5);
	EXPECT_EQ(ink.bottom, 5);
	EXPECT_EQ(ink.right, 10);
	EXPECT_EQ(ink.top, 0);
	// Negative spans go clockwise: 0 to -90 is the lower right quadrant.
	Canvas down(11, 11);
	down.painter.StrokeArc(BRect(0, 0, 10, 10), 0, -90);
	EXPECT_GE(down.InkBounds().top, 5);
	EXPECT_GE(down.InkBounds().left, 5);
}

TEST(Painter, FillRegionInCallerCoordinates)
{
	Canvas c(6, 3);
	BRegion region(BRect(0, 0, 1, 0));
	region.Include(BRect(3, 1, 3, 1));
	c.painter.State().origin = BPoint(1, 1);
	c.painter.FillRegion(region);
	EXPECT_EQ(c.Picture(), rows({"......", ".##...", "....#."}));
}

TEST(Painter, Cmap8Targets)
{
	Canvas c(4, 2, B_CMAP8);
	const color_map* map = system_colors();
	c.painter.State().high = make_color(255, 0, 0);
	c.painter.FillRect(BRect(0, 0, 1, 1));
	c.painter.State().low = B_TRANSPARENT_32_BIT;
	c.painter.FillRect(BRect(2, 0, 3, 0), B_SOLID_LOW);
	EXPECT_EQ(map->color_list[c.pixels[0]], make_color(255, 0, 0));
	EXPECT_EQ(c.pixels[2], B_TRANSPARENT_8_BIT);
	// Inverting goes through the palette's inversion table.
	c.painter.InvertRect(BRect(0, 1, 0, 1));
	EXPECT_EQ(map->color_list[c.pixels[4]], make_color(0, 255, 255));
}

TEST(Painter, DrawBitmapCopyOverAndIndices)
{
	// A 2 x 2 CMAP8 source with one transparent pixel.
	uint8 bits[8] = {10, B_TRANSPARENT_8_BIT, 0, 0, 20, 30, 0, 0};
	BPrivate::Surface source(bits, 4, B_CMAP8, 2, 2);
	const color_map* map = system_colors();

	Canvas icon(3, 3, B_CMAP8);
	memset(icon.pixels.data(), 5, icon.pixels.size());
	icon.painter.State().mode = B_OP_OVER;
	icon.painter.DrawBitmap(source, BPoint(1, 1));
	EXPECT_EQ(icon.pixels[4], 10);
	EXPECT_EQ(icon.pixels[5], 5); // transparent pixel skipped
	EXPECT_EQ(icon.pixels[7], 20);
	EXPECT_EQ(icon.pixels[8], 30);
	icon.painter.State().mode = B_OP_COPY;
	icon.painter.DrawBitmap(source, BPoint(1, 1));
	EXPECT_EQ(icon.pixels[5], B_TRANSPARENT_8_BIT); // indices copied as they are

	Canvas rgb(3, 3);
	rgb.painter.State().mode = B_OP_OVER;
	rgb.painter.DrawBitmap(source, BPoint(-1, -1)); // partly outside: only (1, 1) lands
	EXPECT_EQ(rgb.At(0, 0), map->color_list[30]);
	EXPECT_EQ(rgb.At(1, 0), kWhite);
	rgb.painter.State().mode = B_OP_COPY;
	rgb.painter.DrawBitmap(source, BPoint(1, 1));
	EXPECT_EQ(rgb.At(2, 1), B_TRANSPARENT_32_BIT);
	EXPECT_EQ(rgb.At(1, 2), map->color_list[20]);

	// Blend averages a bitmap with what is below.
	uint32 grey = 0xff646464; // (100, 100, 100)
	BPrivate::Surface g(&grey, 4, B_RGB32, 1, 1);
	Canvas blend(1, 1);
	blend.Clear(make_color(200, 0, 50));
	blend.painter.State().mode = B_OP_BLEND;
	blend.painter.DrawBitmap(g, BPoint(0, 0));
	EXPECT_EQ(blend.At(0, 0), make_color(150, 50, 75));
}

TEST(Painter, ScaledBitmaps)
{
	// 2 x 2 source: black, white / white, black.
	uint32 bits[4] = {0xff000000, 0xffffffff, 0xffffffff, 0xff000000};
	BPrivate::Surface source(bits, 8, B_RGB32, 2, 2);
	Canvas c(4, 4);
	c.painter.DrawBitmap(source, source.Bounds(), BRect(0, 0, 3, 3));
	EXPECT_EQ(c.At(0, 0), kBlack); // corners keep the corner colours
	EXPECT_EQ(c.At(3, 3), kBlack);
	EXPECT_EQ(c.At(3, 0), kWhite);
	rgb_color mid = c.At(1, 1);
	EXPECT_GT(mid.red, 0); // filtered, not nearest
	EXPECT_LT(mid.red, 255);
	for (int y = 0; y < 4; y++) {
		for (int x = 0; x < 4; x++)
			EXPECT_EQ(c.At(x, y), c.At(3 - x, 3 - y)) << x << "," << y;
	}

	// Reducing 2 x 2 to 1 x 1 averages all four pixels.
	Canvas one(1, 1);
	one.painter.DrawBitmap(source, source.Bounds(), BRect(0, 0, 0, 0));
	EXPECT_EQ(one.At(0, 0), make_color(128, 128, 128));

	// A flat picture stays flat; transparency stays transparent.
	uint32 flat[4] = {0xff336699, 0xff336699, 0xff336699, 0x00777477};
	BPrivate::Surface f(flat, 8, B_RGB32, 2, 2);
	Canvas big(8, 8);
	big.Clear(make_color(1, 2, 3));
	big.painter.State().mode = B_OP_OVER;
	big.painter.DrawBitmap(f, f.Bounds(), BRect(0, 0, 7, 7));
	EXPECT_EQ(big.At(0, 0), make_color(0x33, 0x66, 0x99));
	EXPECT_EQ(big.At(7, 0), make_color(0x33, 0x66, 0x99));
	EXPECT_EQ(big.At(7, 7), make_color(1, 2, 3));
}

TEST(Painter, StrongReductionsAverageTheSource)
{
	// Alternate black and white columns (or rows) reduced by large even factors: every
	// destination pixel covers as many of each, so each comes out mid-grey, in both directions.
	for (int32 factor : {4, 70, 400, 2000}) {
		int32 n = 4 * factor;
		std::vector<uint32> line(n);
		for (int32 i = 0; i < n; i++)
			line[i] = (i & 1) != 0 ? 0xffffffffu : 0xff000000u;
		BPrivate::Surface wide(line.data(), n * 4, B_RGB32, n, 1);
		BPrivate::Surface tall(line.data(), 4, B_RGB32, 1, n);
		Canvas across(4, 1), down(1, 4);
		across.painter.DrawBitmap(wide, wide.Bounds(), BRect(0, 0, 3, 0));
		down.painter.DrawBitmap(tall, tall.Bounds(), BRect(0, 0, 0, 3));
		for (int32 i = 0; i < 4; i++) {
			EXPECT_NEAR(across.At(i, 0).red, 128, 1) << factor << " column " << i;
			EXPECT_NEAR(down.At(0, i).red, 128, 1) << factor << " row " << i;
		}
	}
}

TEST(Painter, TiledBitmapsAndCopyBits)
{
	uint32 bits[2] = {0xff000000, 0xffffffff};
	BPrivate::Surface tile(bits, 8, B_RGB32, 2, 1);
	Canvas c(7, 2);
	c.painter.DrawTiledBitmap(tile, tile.Bounds(), BRect(0, 0, 6, 1), BPoint(1, 0));
	EXPECT_EQ(c.Picture(), rows({".#.#.#.", ".#.#.#."}));

	Canvas s(5, 3);
	s.painter.FillRect(BRect(0, 0, 1, 0));
	s.painter.State().mode = B_OP_INVERT; // CopyBits ignores the mode
	s.painter.CopyBits(BRect(0, 0, 2, 0), BRect(2, 2, 4, 2));
	EXPECT_EQ(s.Picture(), rows({"##...", ".....", "..##."}));
}

TEST(Painter, IconCanvasPlacement)
{
	// A 32 x 24 icon centred on a transparent 32 x 32 canvas lands at (0, 4).
	Canvas canvas(32, 32, B_CMAP8);
	memset(canvas.pixels.data(), B_TRANSPARENT_8_BIT, canvas.pixels.size());
	std::vector<uint8> icon(32 * 24, 42);
	BPrivate::Surface source(icon.data(), 32, B_CMAP8, 32, 24);
	canvas.painter.DrawBitmap(source, BPoint((31 - 31) * 0.5f, (31 - 23) * 0.5f));
	for (int y = 0; y < 32; y++) {
		uint8 expected = y >= 4 && y < 28 ? 42 : B_TRANSPARENT_8_BIT;
		for (int x = 0; x < 32; x++)
			ASSERT_EQ(canvas.pixels[y * 32 + x], expected) << x << "," << y;
	}
	// A one-pixel picture at (15.5, 15.5) takes the pixel (16, 16): halves round up.
	Canvas dot(32, 32, B_CMAP8);
	memset(dot.pixels.data(), B_TRANSPARENT_8_BIT, dot.pixels.size());
	uint8 one[4] = {42};
	BPrivate::Surface pixel(one, 4, B_CMAP8, 1, 1);
	dot.painter.DrawBitmap(pixel, BPoint(15.5f, 15.5f));
	int count = 0;
	for (int i = 0; i < 1024; i++)
		count += dot.pixels[i] == 42;
	EXPECT_EQ(count, 1);
	EXPECT_EQ(dot.pixels[16 * 32 + 16], 42);
}

TEST(Painter, ScaledBitmapsGiveTheSamePixelsFromEverySourceSpace)
{
	// The same opaque picture as B_RGB32 (vectorised loops) and as B_RGB24 (the general loop),
	// enlarged and reduced by several factors, into B_RGB32 and through a drawing mode: the
	// pixels agree exactly.
	const int32 w = 37, h = 23;
	std::vector<uint32> bits32(w * h);
	std::vector<uint8> bits24(w * 3 * h);
	for (int32 i = 0; i < w * h; i++) {
		uint32 v = 0xff000000u | ((uint32)i * 2654435761u >> 8);
		bits32[i] = v;
		bits24[i * 3] = (uint8)v;
		bits24[i * 3 + 1] = (uint8)(v >> 8);
		bits24[i * 3 + 2] = (uint8)(v >> 16);
	}
	BPrivate::Surface rgb32(bits32.data(), w * 4, B_RGB32, w, h);
	BPrivate::Surface rgb24(bits24.data(), w * 3, B_RGB24, w, h);
	struct Case {
		BRect dest;
		drawing_mode mode;
	} cases[] = {
		{BRect(0, 0, 99, 60), B_OP_COPY},
		{BRect(3, 1, 80, 97), B_OP_COPY},
		{BRect(0, 0, 16, 9), B_OP_COPY},
		{BRect(2, 0, 12, 6), B_OP_COPY},
		{BRect(0, 0, 2, 1), B_OP_COPY},
		{BRect(0, 0, 5, 60), B_OP_COPY},
		{BRect(-5, -7, 51, 40), B_OP_COPY},
		{BRect(0, 0, 99, 60), B_OP_BLEND},
	};
	for (const Case& c : cases) {
		Canvas a(100, 100), b(100, 100);
		a.painter.State().mode = b.painter.State().mode = c.mode;
		a.painter.DrawBitmap(rgb32, rgb32.Bounds(), c.dest);
		b.painter.DrawBitmap(rgb24, rgb24.Bounds(), c.dest);
		ASSERT_EQ(a.pixels, b.pixels) << c.dest.right << " x " << c.dest.bottom;
	}
}

TEST(Painter, ReductionsByLessThanFourMatchTheGeneralLoop)
{
	// Reductions by less than four both ways sum rows first, in narrow lanes, for opaque
	// B_RGB32 pictures; B_RGB24 takes the general loop. Wide enough for several stretches of
	// columns, with odd ends, clipped, through a drawing mode, and by barely more than one
	// (a tap of nearly all the weight): the pixels agree exactly.
	const int32 w = 301, h = 97;
	std::vector<uint32> bits32(w * h);
	std::vector<uint8> bits24(w * 3 * h);
	for (int32 i = 0; i < w * h; i++) {
		uint32 v = 0xff000000u | ((uint32)i * 2654435761u >> 8);
		bits32[i] = v;
		bits24[i * 3] = (uint8)v;
		bits24[i * 3 + 1] = (uint8)(v >> 8);
		bits24[i * 3 + 2] = (uint8)(v >> 16);
	}
	BPrivate::Surface rgb32(bits32.data(), w * 4, B_RGB32, w, h);
	BPrivate::Surface rgb24(bits24.data(), w * 3, B_RGB24, w, h);
	struct Case {
		BRect dest;
		drawing_mode mode;
		bool clipped;
	} cases[] = {
		{BRect(0, 0, 139, 39), B_OP_COPY, false},
		{BRect(5, 3, 84, 30), B_OP_COPY, false},
		{BRect(0, 0, 299, 95), B_OP_COPY, false},
		{BRect(-20, -5, 120, 40), B_OP_COPY, false},
		{BRect(0, 0, 150, 48), B_OP_BLEND, false},
		{BRect(2, 1, 180, 60), B_OP_COPY, true},
	};
	for (const Case& c : cases) {
		Canvas a(320, 100), b(320, 100);
		BRegion clip;
		clip.Include(BRect(0, 0, 40, 99));
		clip.Include(BRect(77, 10, 319, 50));
		for (Canvas* canvas : {&a, &b}) {
			canvas->painter.State().mode = c.mode;
			if (c.clipped)
				canvas->painter.SetClipping(&clip);
		}
		a.painter.DrawBitmap(rgb32, rgb32.Bounds(), c.dest);
		b.painter.DrawBitmap(rgb24, rgb24.Bounds(), c.dest);
		ASSERT_EQ(a.pixels, b.pixels) << c.dest.right << " x " << c.dest.bottom;
	}
}

TEST(Painter, ATransparentPixelChangesOnlyTheReducedPixelsOverIt)
{
	// A few transparent pixels in a picture reduced by less than four: the destination rows
	// over them take the general loop, the others the fast one; every pixel whose footprint
	// holds none of them is what the same picture without them gives.
	const int32 w = 301, h = 97, dw = 140, dh = 40;
	std::vector<uint32> opaque(w * h);
	for (int32 i = 0; i < w * h; i++)
		opaque[i] = 0xff000000u | ((uint32)i * 2654435761u >> 8);
	std::vector<uint32> holed = opaque;
	const int32 holes[][2] = {{0, 0}, {150, 40}, {151, 40}, {300, 96}, {77, 13}};
	for (const auto& hole : holes)
		holed[hole[1] * w + hole[0]] = B_TRANSPARENT_MAGIC_RGBA32;
	Canvas a(dw, dh), b(dw, dh);
	a.painter.DrawBitmap(BPrivate::Surface(opaque.data(), w * 4, B_RGB32, w, h),
		BRect(0, 0, w - 1, h - 1), BRect(0, 0, dw - 1, dh - 1));
	b.painter.DrawBitmap(BPrivate::Surface(holed.data(), w * 4, B_RGB32, w, h),
		BRect(0, 0, w - 1, h - 1), BRect(0, 0, dw - 1, dh - 1));
	// The source pixels under destination pixel i of an axis.
	auto covers = [](int32 i, int32 source, int32 dest, int32 p) {
		double f = (double)source / dest;
		int32 first = (int32)std::floor(i * f);
		int32 last = std::min(source - 1, (int32)std::ceil((i + 1) * f) - 1);
		return p >= first && p <= last;
	};
	int32 differing = 0;
	for (int32 y = 0; y < dh; y++) {
		for (int32 x = 0; x < dw; x++) {
			bool over = false;
			for (const auto& hole : holes)
				over = over || (covers(x, w, dw, hole[0]) && covers(y, h, dh, hole[1]));
			if (!over)
				ASSERT_EQ(a.At(x, y), b.At(x, y)) << x << "," << y;
			else
				differing += a.At(x, y) != b.At(x, y);
		}
	}
	EXPECT_GT(differing, 0);
}

TEST(Painter, VectorisedModesMatchTheirPixelRules)
{
	// Rows long enough for the vectorised loops, with odd starts and ends: B_OP_BLEND fills
	// average down in every channel, B_OP_OVER copies keep the destination under transparent
	// pixels.
	const int32 w = 45, h = 3;
	Canvas c(w, h);
	std::vector<uint32> before(w * h);
	for (int32 i = 0; i < w * h; i++)
		before[i] = (uint32)i * 2246822519u;
	memcpy(c.pixels.data(), before.data(), before.size() * 4);
	c.painter.State().mode = B_OP_BLEND;
	c.painter.State().high = make_color(201, 13, 100, 77);
	c.painter.FillRect(BRect(1, 0, 42, 2));
	const uint8* d = reinterpret_cast<const uint8*>(before.data());
	for (int32 i = 0; i < w * h; i++) {
		int32 x = i % w;
		const uint8 s[4] = {100, 13, 201, 77};
		for (int32 ch = 0; ch < 4; ch++) {
			uint8 expected = x >= 1 && x <= 42 ? (uint8)((d[i * 4 + ch] + s[ch]) >> 1)
											   : d[i * 4 + ch];
			ASSERT_EQ(c.pixels[i * 4 + ch], expected) << i << " channel " << ch;
		}
	}

	std::vector<uint32> source(w * h);
	for (int32 i = 0; i < w * h; i++)
		source[i] = i % 3 == 0 ? B_TRANSPARENT_MAGIC_RGBA32 : 0xff000000u | (uint32)i * 7919u;
	BPrivate::Surface bitmap(source.data(), w * 4, B_RGB32, w, h);
	memcpy(c.pixels.data(), before.data(), before.size() * 4);
	c.painter.State().mode = B_OP_OVER;
	c.painter.DrawBitmap(bitmap, BRect(0, 0, w - 3, h - 1), BRect(2, 0, w - 1, h - 1));
	const uint32* after = reinterpret_cast<const uint32*>(c.pixels.data());
	for (int32 y = 0; y < h; y++) {
		for (int32 x = 0; x < w; x++) {
			uint32 expected = before[y * w + x];
			if (x >= 2 && source[y * w + x - 2] != B_TRANSPARENT_MAGIC_RGBA32)
				expected = source[y * w + x - 2];
			ASSERT_EQ(after[y * w + x], expected) << x << ", " << y;
		}
	}
}
