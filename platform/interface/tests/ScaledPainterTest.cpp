// The painter at scale 2: caller pixels become 2 x 2 blocks of the surface, shapes are
// rasterised at the surface's resolution.
#include "Canvas.h"

#include <gtest/gtest.h>

#include <functional>

using namespace graphics_testing;

namespace {

constexpr int32 kW = 12, kH = 10;

// Every pixel of a canvas repeated as a 2 x 2 block.
std::string
doubled(Canvas& c)
{
	std::string s;
	for (int32 y = 0; y < c.height * 2; y++) {
		for (int32 x = 0; x < c.width * 2; x++) {
			rgb_color p = c.At(x / 2, y / 2);
			s += p.red == 255 && p.green == 255 && p.blue == 255 ? '.'
				: p.red == 0 && p.green == 0 && p.blue == 0     ? '#'
																: 'o';
		}
		s += '\n';
	}
	return s;
}

using Draw = std::function<void(BPrivate::Painter&)>;

void
prepare(BPrivate::Painter& painter, int32 scale, const BRegion* clip = nullptr)
{
	painter.SetScale(scale);
	painter.SetClipping(clip);
	painter.State().origin = BPoint(1, 1);
}

} // namespace

TEST(ScaledPainter, BlockShapesCoverTheDoubledPixels)
{
	uint32 white = 0xffffffff;
	BPrivate::Surface uniform(&white, 4, B_RGB32, 1, 1);
	struct Case {
		const char* name;
		Draw draw;
	} cases[] = {
		{"fill", [](BPrivate::Painter& p) { p.FillRect(BRect(1, 1, 6, 4)); }},
		{"pattern", [](BPrivate::Painter& p) { p.FillRect(BRect(0, 0, 9, 7), B_MIXED_COLORS); }},
		{"stroke", [](BPrivate::Painter& p) { p.StrokeRect(BRect(1, 1, 8, 6)); }},
		{"thick stroke",
			[](BPrivate::Painter& p) {
				p.State().penSize = 3;
				p.StrokeRect(BRect(2, 2, 8, 6));
			}},
		{"invert", [](BPrivate::Painter& p) { p.InvertRect(BRect(3, 0, 5, 8)); }},
		{"lines",
			[](BPrivate::Painter& p) {
				BPoint corners[] = {BPoint(0, 0), BPoint(7, 0), BPoint(7, 5)};
				p.StrokePolyline(corners, 3, false);
				p.StrokeLine(BPoint(2, 7), BPoint(2, 2));
			}},
		{"region",
			[](BPrivate::Painter& p) {
				BRegion r(BRect(0, 0, 3, 3));
				r.Include(BRect(5, 4, 8, 7));
				p.FillRegion(r);
			}},
		{"bitmap",
			[&](BPrivate::Painter& p) {
				p.FillRect(BRect(0, 0, 9, 7));
				p.DrawBitmap(uniform, BRect(0, 0, 0, 0), BRect(2, 2, 4, 5));
			}},
		{"tiles",
			[&](BPrivate::Painter& p) {
				p.FillRect(BRect(0, 0, 9, 7));
				p.DrawTiledBitmap(uniform, BRect(0, 0, 0, 0), BRect(1, 3, 6, 4), BPoint(0, 0));
			}},
		{"copy bits",
			[](BPrivate::Painter& p) {
				p.FillRect(BRect(0, 0, 2, 1));
				p.CopyBits(BRect(0, 0, 2, 1), BRect(5, 5, 7, 6));
			}},
		{"clipped",
			[](BPrivate::Painter& p) {
				BRegion clip(BRect(2, 3, 6, 6)); // surface pixels of the caller's scale
				p.SetClipping(&clip);
				p.FillRect(BRect(0, 0, 9, 7));
			}},
	};
	for (auto& c : cases) {
		SCOPED_TRACE(c.name);
		Canvas one(kW, kH), two(kW * 2, kH * 2);
		prepare(one.painter, 1);
		prepare(two.painter, 2);
		c.draw(one.painter);
		c.draw(two.painter);
		EXPECT_EQ(two.Picture(), doubled(one));
		// What was drawn is told in the caller's pixels.
		EXPECT_EQ(two.painter.DirtyBounds(), one.painter.DirtyBounds());
	}
}

TEST(ScaledPainter, CurvesAreDrawnAtTheSurfacesResolution)
{
	// The same shape drawn at scale 1 from the doubled box, radii and pen.
	struct Case {
		const char* name;
		Draw scaled;
		Draw device;
	} cases[] = {
		{"ellipse", [](BPrivate::Painter& p) { p.FillEllipse(BRect(1, 1, 8, 6)); },
			[](BPrivate::Painter& p) { p.FillEllipse(BRect(4, 4, 19, 15)); }},
		{"ring", [](BPrivate::Painter& p) { p.StrokeEllipse(BRect(1, 1, 8, 6)); },
			[](BPrivate::Painter& p) {
				p.State().penSize = 2;
				p.StrokeEllipse(BRect(4, 4, 19, 15));
			}},
		{"round rect", [](BPrivate::Painter& p) { p.FillRoundRect(BRect(0, 0, 9, 7), 3, 2); },
			[](BPrivate::Painter& p) { p.FillRoundRect(BRect(2, 2, 21, 17), 6, 4); }},
		{"arc", [](BPrivate::Painter& p) { p.FillArc(BRect(0, 0, 9, 7), 30, 200); },
			[](BPrivate::Painter& p) { p.FillArc(BRect(2, 2, 21, 17), 30, 200); }},
	};
	for (auto& c : cases) {
		SCOPED_TRACE(c.name);
		Canvas two(kW * 2, kH * 2), device(kW * 2, kH * 2);
		prepare(two.painter, 2);
		c.scaled(two.painter);
		c.device(device.painter);
		EXPECT_EQ(two.Picture(), device.Picture());
	}
}

TEST(ScaledPainter, SlantedLinesArePenWideAndSymmetric)
{
	// A diagonal of pen 1 is a band of two surface pixels (the scaled pen) between the centres
	// of its end blocks: next to the doubled pixels of the line at scale 1, never further.
	Canvas one(kW, kH), two(kW * 2, kH * 2);
	prepare(one.painter, 1);
	prepare(two.painter, 2);
	one.painter.StrokeLine(BPoint(0, 0), BPoint(7, 7));
	two.painter.StrokeLine(BPoint(0, 0), BPoint(7, 7));
	auto inked = [](Canvas& c, int32 x, int32 y) {
		return x >= 0 && y >= 0 && x < c.width && y < c.height && c.At(x, y).red == 0;
	};
	int32 count = 0;
	for (int32 y = 0; y < kH * 2; y++) {
		for (int32 x = 0; x < kW * 2; x++) {
			if (!inked(two, x, y))
				continue;
			count++;
			bool near = false;
			for (int32 dy = -1; dy <= 1; dy++) {
				for (int32 dx = -1; dx <= 1; dx++)
					near = near || inked(one, (x + dx) / 2, (y + dy) / 2);
			}
			EXPECT_TRUE(near) << x << "," << y;
			EXPECT_TRUE(inked(two, y, x)) << x << "," << y; // symmetric about the diagonal
		}
	}
	// Both end blocks are painted, and the band is about twice as heavy as at scale 1.
	EXPECT_TRUE(inked(two, 2, 2) && inked(two, 3, 3));
	EXPECT_TRUE(inked(two, 16, 16) && inked(two, 17, 17));
	EXPECT_GE(count, 8 * 4);
	EXPECT_LE(count, 8 * 4 * 2);
}
