/*
 * Renders a small set of built-in pictures to CMAP8 and serves them from a table built on the
 * first request. That first call of generic_icon runs one drawing function per kind on a 32-pixel
 * and a 16-pixel canvas. The functions paint back to front, so a later shape covers an earlier
 * one. The canvas collects straight-alpha RGBA and is turned into palette bytes once, at the end.
 * The drawing and name tables are indexed by the enum's value, so their order has to follow Kind.
 */
#include "tracker/icons/GenericIcons.h"

#include "tracker/icons/IconTheme.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

namespace kits::icons {

namespace {

// Sixteen samples per pixel, so coverage moves in steps of 1/16.
const int kSamples = 4; // per pixel and axis

struct Point
{
	float x, y;
};

struct Colour
{
	uint8 r, g, b;
};

// A straight-alpha RGBA canvas drawn with shapes given on the 32-unit grid.
class Painter
{
public:
	explicit Painter(int size) :
	    fSize(size), fUnit(32.0f / size), fPixels((size_t)size * size * 4, 0)
	{
	}

	// One output pixel's width in grid units: outlines stay one pixel wide at both sizes.
	float Pixel() const { return fUnit; }
	bool Small() const { return fSize < 32; }

	// Tests samples at sub-pixel centres, in grid units, and blends the colour over the canvas by
	// the share that falls inside. At size 16 a pixel is 2 units wide, so its first sample lies at
	// 0.25.
	void Shape(const std::function<bool(float, float)>& inside, Colour colour)
	{
		for (int y = 0; y < fSize; y++) {
			for (int x = 0; x < fSize; x++) {
				int hits = 0;
				for (int v = 0; v < kSamples; v++) {
					for (int u = 0; u < kSamples; u++) {
						float gx = (x + (u + 0.5f) / kSamples) * fUnit;
						float gy = (y + (v + 0.5f) / kSamples) * fUnit;
						hits += inside(gx, gy) ? 1 : 0;
					}
				}
				if (hits == 0)
					continue;
				float cover = (float)hits / (kSamples * kSamples);
				uint8* p = &fPixels[((size_t)y * fSize + x) * 4];
				// Straight alpha needs the division by the resulting alpha: half coverage over an
				// empty pixel gives alpha 0.5 and the colour itself, not a darkened one. That
				// alpha is above zero here because pixels without a hit were skipped.
				float below = p[3] / 255.0f;
				float alpha = cover + below * (1 - cover);
				auto mix = [&](uint8 top, uint8 under) {
					return (uint8)std::lround((top * cover + under * below * (1 - cover)) / alpha);
				};
				p[0] = mix(colour.r, p[0]);
				p[1] = mix(colour.g, p[1]);
				p[2] = mix(colour.b, p[2]);
				p[3] = (uint8)std::lround(alpha * 255);
			}
		}
	}

	void Polygon(std::vector<Point> points, Colour fill)
	{
		Shape([&](float x, float y) { return in_polygon(points, x, y); }, fill);
	}

	// The line is centred on the edge, so half a pixel of it lies outside the shape. An open
	// outline leaves out the segment from the last point back to the first.
	void Outline(std::vector<Point> points, Colour line, bool closed = true)
	{
		float half = fUnit / 2;
		Shape(
		    [&](float x, float y) {
			    size_t n = points.size();
			    for (size_t i = 0; i + (closed ? 0 : 1) < n; i++) {
				    if (near_segment(points[i], points[(i + 1) % n], x, y, half))
					    return true;
			    }
			    return false;
		    },
		    line);
	}

	// The outline goes on second, since the fill reaches to the middle of the line.
	void Framed(std::vector<Point> points, Colour fill, Colour line)
	{
		Polygon(points, fill);
		Outline(points, line);
	}

	void Line(Point a, Point b, float width, Colour colour)
	{
		Shape([&](float x, float y) { return near_segment(a, b, x, y, width / 2); }, colour);
	}

	void Disc(Point centre, float radius, Colour colour)
	{
		Shape([&](float x, float y) { return std::hypot(x - centre.x, y - centre.y) <= radius; },
		    colour);
	}

	// The width straddles the radius: radius 7 with width 2 covers distances from 6 to 8.
	void Ring(Point centre, float radius, float width, Colour colour)
	{
		Shape(
		    [&](float x, float y) {
			    return std::fabs(std::hypot(x - centre.x, y - centre.y) - radius) <= width / 2;
		    },
		    colour);
	}

	void Finish(uint8* bits) const { rgba_to_cmap8(fPixels.data(), fSize, bits); }

private:
	static bool in_polygon(const std::vector<Point>& points, float x, float y)
	{
		bool inside = false;
		for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
			const Point& a = points[i];
			const Point& b = points[j];
			// Even-odd rule along a horizontal ray. Using > for both ends counts a shared corner
			// once and drops horizontal edges, which keeps the divisor from being zero.
			if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
				inside = !inside;
		}
		return inside;
	}

	static bool near_segment(Point a, Point b, float x, float y, float distance)
	{
		float dx = b.x - a.x, dy = b.y - a.y;
		float length = dx * dx + dy * dy;
		// length is the squared length, so t is the position of the nearest point along the
		// segment. Clamping rounds the ends; a segment of no length is treated as its start point.
		float t = length > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / length : 0;
		t = std::clamp(t, 0.0f, 1.0f);
		return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy)) <= distance;
	}

	int fSize;
	float fUnit;
	std::vector<uint8> fPixels;
};

const Colour kInk = {48, 48, 56};
const Colour kPaper = {250, 250, 246};
const Colour kFold = {200, 200, 196};
const Colour kText = {150, 150, 160};

void
page(Painter& p, Colour paper = kPaper)
{
	p.Framed({{7, 2}, {20, 2}, {26, 8}, {26, 30}, {7, 30}}, paper, kInk);
	p.Framed({{20, 2}, {20, 8}, {26, 8}}, kFold, kInk);
	// On the 16-pixel canvas a one-unit line is only half a pixel wide, so the text lines are left
	// out there.
	if (!p.Small()) {
		for (float y : {13.0f, 17.0f, 21.0f, 25.0f})
			p.Line({10, y}, {23, y}, 1, kText);
	}
}

void
draw_file(Painter& p)
{
	page(p);
}

void
draw_folder(Painter& p)
{
	const Colour back = {214, 160, 40}, front = {248, 200, 72}, line = {110, 76, 16};
	p.Framed({{2, 6}, {12, 6}, {15, 9}, {30, 9}, {30, 27}, {2, 27}}, back, line);
	// Covers the back from y 13 down, leaving the tab and a strip of it visible.
	p.Framed({{2, 13}, {30, 13}, {30, 27}, {2, 27}}, front, line);
}

void
draw_link(Painter& p)
{
	page(p, {236, 242, 250});
	// A bent arrow in a box at the lower left: "this leads elsewhere".
	p.Framed({{2, 17}, {16, 17}, {16, 31}, {2, 31}}, {255, 255, 255}, kInk);
	const Colour arrow = {30, 90, 200};
	p.Line({5, 28}, {12, 21}, p.Small() ? 2.5f : 2, arrow);
	p.Polygon({{8, 20}, {14, 19}, {13, 25}}, arrow);
}

void
draw_query(Painter& p)
{
	page(p);
	const Colour glass = {190, 220, 250}, rim = {40, 70, 120};
	p.Disc({14, 15}, 7, glass);
	p.Ring({14, 15}, 7, p.Small() ? 2.5f : 2, rim);
	p.Line({19, 20}, {27, 28}, p.Small() ? 4 : 3.5f, rim);
}

void
draw_program(Painter& p)
{
	const Colour face = {226, 226, 232}, bar = {60, 110, 200}, star = {240, 176, 0};
	p.Framed({{2, 5}, {30, 5}, {30, 27}, {2, 27}}, face, kInk);
	p.Framed({{2, 5}, {30, 5}, {30, 11}, {2, 11}}, bar, kInk);
	p.Framed({{16, 13}, {22, 19}, {16, 25}, {10, 19}}, star, {140, 90, 0});
}

void
draw_volume(Painter& p)
{
	const Colour body = {180, 182, 190}, front = {140, 142, 150}, light = {40, 200, 60};
	p.Framed({{4, 9}, {28, 9}, {30, 13}, {30, 24}, {2, 24}, {2, 13}}, body, kInk);
	p.Framed({{2, 18}, {30, 18}, {30, 24}, {2, 24}}, front, kInk);
	p.Polygon({{23, 20}, {27, 20}, {27, 22.5f}, {23, 22.5f}}, light);
}

void
bin(Painter& p)
{
	const Colour body = {168, 180, 194}, rib = {100, 112, 128};
	p.Framed({{7, 10}, {25, 10}, {23, 30}, {9, 30}}, body, kInk);
	if (!p.Small()) {
		for (float x : {12.0f, 16.0f, 20.0f})
			p.Line({x, 13}, {x, 27}, 1.5f, rib);
	}
}

void
draw_trash_empty(Painter& p)
{
	const Colour lid = {150, 162, 178};
	bin(p);
	p.Framed({{5, 6}, {27, 6}, {27, 10}, {5, 10}}, lid, kInk);
	p.Framed({{13, 3}, {19, 3}, {19, 6}, {13, 6}}, lid, kInk);
}

void
draw_trash_full(Painter& p)
{
	const Colour lid = {150, 162, 178};
	// Crumpled paper above the rim, the lid leaning beside it.
	p.Framed({{8, 11}, {9, 5}, {13, 7}, {16, 2}, {20, 6}, {24, 4}, {24, 11}}, kPaper, kInk);
	// Drawn after the paper to hide its lower edge: the paper ends at y 11, the bin starts at y
	// 10.
	bin(p);
	p.Framed({{26, 8}, {30, 9}, {28, 24}, {24, 23}}, lid, kInk);
}

using Drawing = void (*)(Painter&);

const Drawing kDrawings[(int)Kind::Count] = {draw_file, draw_folder, draw_link, draw_query,
    draw_program, draw_volume, draw_trash_empty, draw_trash_full};

// These names become part of the icon cache's keys, so two kinds must not share one.
const char* const kNames[(int)Kind::Count] = {
    "file", "folder", "link", "query", "program", "volume", "trash", "trash-full"};

} // namespace

const char*
kind_name(Kind kind)
{
	return (int)kind < (int)Kind::Count ? kNames[(int)kind] : "?";
}

const uint8*
generic_icon(Kind kind, icon_size size)
{
	struct Set
	{
		uint8 large[(int)Kind::Count][32 * 32];
		uint8 mini[(int)Kind::Count][16 * 16];
	};
	// Never freed, so the pointers handed out stay valid for the life of the process.
	static Set* sSet = nullptr;
	static std::once_flag sOnce;
	std::call_once(sOnce, [] {
		Set* set = new Set;
		for (int k = 0; k < (int)Kind::Count; k++) {
			Painter large(32), mini(16);
			kDrawings[k](large);
			kDrawings[k](mini);
			large.Finish(set->large[k]);
			mini.Finish(set->mini[k]);
		}
		sSet = set;
	});
	int index = std::clamp((int)kind, 0, (int)Kind::Count - 1);
	return size == B_MINI_ICON ? sSet->mini[index] : sSet->large[index];
}

} // namespace kits::icons
