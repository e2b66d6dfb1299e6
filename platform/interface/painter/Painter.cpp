/*
 * Turns lines, rectangles, round boxes, ellipses, arcs and polygons into horizontal pixel runs and
 * paints them through the clipping region into one surface. A call maps its coordinates to surface
 * pixels, collects the shape in a Spans bounded by the clip's frame, and _FillSpans merges the
 * runs before _Span cuts them by the clip's rectangles. _FillPixelRect then writes the pixels,
 * directly for some solid colours and through a Blender otherwise; filled rectangles and regions
 * go to it without runs. fClip is kept within the surface's bounds, and the pixel loops rely on
 * that instead of checking. Changing the surface or the scale resets fClip, so the clipping region
 * has to be set after both.
 */
#include <interface/painter/Painter.h>

#include <interface/painter/Blender.h>

#include <pixman.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace BPrivate {

namespace {

// Coordinates are clamped to this range before use, so that no arithmetic on them overflows
// and absurd shapes cost no more than the surface they touch.
constexpr float kLimit = 1 << 28;

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2.
int32
snap(float v)
{
	// Only NaN differs from itself. It would pass through the clamp and make the cast to int32
	// undefined.
	if (!(v == v))
		return 0;
	float r = std::floor(v + 0.5f);
	// 2^28 times the largest scale, 4, is 2^30, so scaled coordinates still fit an int32.
	return (int32)std::clamp(r, -kLimit, kLimit);
}

// Edges are inclusive: left == right is one column, and {0, 0, -1, -1} is an empty box.
bool
valid(const clipping_rect& r)
{
	return r.left <= r.right && r.top <= r.bottom;
}

// Boxes that do not meet give an inverted result (columns 0..4 and 6..9 give left 6, right 4), so
// callers test it with valid().
clipping_rect
intersect(const clipping_rect& a, const clipping_rect& b)
{
	return clipping_rect{std::max(a.left, b.left), std::max(a.top, b.top),
		std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// SetClipping gives a surface in any other space an empty clip, which makes the shape calls return
// before they reach a pixel.
bool
drawable_space(color_space space)
{
	switch (space) {
	case B_RGB32:
	case B_RGBA32:
	case B_RGB24:
	case B_RGB16:
	case B_RGB15:
	case B_RGBA15:
	case B_CMAP8:
	case B_GRAY8:
		return true;
	default:
		return false;
	}
}

// The surface pixels of a region of caller pixels at a scale.
BRegion
scale_region(const BRegion& region, int32 scale)
{
	if (scale == 1)
		return region;
	BRegion out;
	for (int32 i = 0; i < region.CountRects(); i++) {
		const clipping_rect& r = region.Rects()[i];
		auto up = [scale](int32 v) {
			return (int32)std::clamp((int64)v * scale, (int64)-kLimit * 4, (int64)kLimit * 4);
		};
		// Right and bottom move to the last pixel of their block: columns 1..3 at scale 2 become
		// 2..7.
		out.Include(clipping_rect{up(r.left), up(r.top), up(r.right) + scale - 1,
			up(r.bottom) + scale - 1});
	}
	return out;
}

// Rounds down where plain division rounds toward zero, so blocks left of or above zero keep their
// full size: -1 / 2 gives -1, not 0. b must be positive.
int32
floor_div(int32 a, int32 b)
{
	return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

// Pixel runs of one shape, collected before painting so that every pixel is painted once.
struct Painter::Spans {
	// Both ends are inclusive; x0 == x1 is a single pixel.
	struct Run {
		int32 y;
		int32 x0;
		int32 x1;
	};

	clipping_rect limit; // the clipping frame: runs outside it are dropped at once
	std::vector<Run> runs;

	explicit Spans(clipping_rect frame) : limit(frame) {}

	// Runs may arrive in any order and overlap. The limit is only the frame of the clip, so holes
	// in the region are left for _Span to cut out.
	void Add(int32 y, int32 x0, int32 x1)
	{
		if (y < limit.top || y > limit.bottom)
			return;
		x0 = std::max(x0, limit.left);
		x1 = std::min(x1, limit.right);
		if (x0 <= x1)
			runs.push_back({y, x0, x1});
	}

	// Sorts and merges the runs of each row.
	void Normalize()
	{
		// With rows in order and each row sorted by left edge, a run can only join the one kept
		// just before it, so a single pass is enough.
		std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
			return a.y != b.y ? a.y < b.y : a.x0 < b.x0;
		});
		size_t out = 0;
		for (size_t i = 0; i < runs.size(); i++) {
			// The + 1 also joins runs that merely touch: 0..3 and 4..6 become 0..6. The maximum
			// matters when a run lies wholly inside the previous one. Writing in place is fine
			// because out never passes i.
			if (out > 0 && runs[out - 1].y == runs[i].y && runs[i].x0 <= runs[out - 1].x1 + 1)
				runs[out - 1].x1 = std::max(runs[out - 1].x1, runs[i].x1);
			else
				runs[out++] = runs[i];
		}
		runs.resize(out);
	}
};

// The inverted box means that nothing has been drawn yet.
Painter::Painter() : fDirty{0, 0, -1, -1} {}

Painter::Painter(const Surface& surface) : fDirty{0, 0, -1, -1}
{
	SetSurface(surface);
}

void
Painter::SetSurface(const Surface& surface)
{
	fSurface = surface;
	// Reads fSurface, so the new surface has to be stored first. A clip made for the former
	// surface could reach outside this one.
	SetClipping(nullptr);
}

void
Painter::SetClipping(const BRegion* region)
{
	if (!fSurface.IsValid() || !drawable_space(fSurface.space)) {
		fClip.MakeEmpty();
		return;
	}
	clipping_rect bounds = {0, 0, fSurface.width - 1, fSurface.height - 1};
	if (region == nullptr) {
		fClip.Set(bounds);
		return;
	}
	// The region is stored already scaled, and the bounds are applied after scaling because they
	// are surface pixels.
	fClip = scale_region(*region, fScale);
	fClip.IntersectWith(bounds);
}

void
Painter::SetScale(int32 scale)
{
	fScale = std::clamp(scale, (int32)1, (int32)4);
	// The old clip was scaled by the former factor and no longer fits, so it is replaced by the
	// whole surface.
	SetClipping(nullptr);
}

BRect
Painter::DirtyBounds() const
{
	if (!valid(fDirty))
		return BRect();
	// Rounding both edges down names the blocks that hold them: surface columns 3..8 at scale 2
	// are caller columns 1..4.
	if (fScale != 1) {
		return BRect(floor_div(fDirty.left, fScale), floor_div(fDirty.top, fScale),
			floor_div(fDirty.right, fScale), floor_div(fDirty.bottom, fScale));
	}
	return BRect(fDirty.left, fDirty.top, fDirty.right, fDirty.bottom);
}

void
Painter::ResetDirty()
{
	fDirty = clipping_rect{0, 0, -1, -1};
}

void
Painter::_Touch(int32 left, int32 top, int32 right, int32 bottom)
{
	// The first box replaces the empty marker; a union with {0, 0, -1, -1} would drag the
	// surface's corner into the result.
	if (!valid(fDirty)) {
		fDirty = clipping_rect{left, top, right, bottom};
		return;
	}
	fDirty.left = std::min(fDirty.left, left);
	fDirty.top = std::min(fDirty.top, top);
	fDirty.right = std::max(fDirty.right, right);
	fDirty.bottom = std::max(fDirty.bottom, bottom);
}

// Rounds before scaling, so that every edge falls on a block boundary: 1.3 at scale 2 gives 2, not
// 3.
int32
Painter::_X(float x) const
{
	return snap(x + fState.origin.x) * fScale;
}

int32
Painter::_Y(float y) const
{
	return snap(y + fState.origin.y) * fScale;
}

// The last surface column of the block: caller column 4 at scale 3 ends at 4 * 3 + 2 = 14.
int32
Painter::_R(float x) const
{
	return snap(x + fState.origin.x) * fScale + fScale - 1;
}

int32
Painter::_B(float y) const
{
	return snap(y + fState.origin.y) * fScale + fScale - 1;
}

float
Painter::_Pen() const
{
	float pen = std::floor(fState.penSize + 0.5f);
	// Written as a negated comparison so that a NaN pen size also ends up as 1.
	if (!(pen >= 1.0f))
		return 1.0f;
	return std::min(pen, 4096.0f);
}

// #pragma mark - painting runs

void
Painter::_Span(int32 y, int32 x0, int32 x1, const pattern& p)
{
	// Cut the run by the clipping rectangles of its row.
	const clipping_rect* rects = fClip.Rects();
	int32 count = fClip.CountRects();
	const clipping_rect* end = rects + count;
	// Relies on the region keeping its rectangles in bands from top to bottom, so that their
	// bottoms never decrease. The search skips those that end above the row, and the loop stops at
	// the first that starts below it.
	const clipping_rect* it = std::lower_bound(rects, end, y,
		[](const clipping_rect& r, int32 row) { return r.bottom < row; });
	for (; it != end && it->top <= y; ++it) {
		int32 a = std::max(x0, it->left), b = std::min(x1, it->right);
		if (a <= b)
			_FillPixelRect(clipping_rect{a, y, b, y}, p);
	}
}

// Expects r to be valid and already cut to the clip, as nothing below checks bounds. The box is
// recorded as dirty before any path returns.
void
Painter::_FillPixelRect(clipping_rect r, const pattern& p)
{
	_Touch(r.left, r.top, r.right, r.bottom);
	// The pattern is anchored at the rounded origin, in caller pixels, so it moves along with what
	// is drawn.
	int32 ox = snap(fState.origin.x), oy = snap(fState.origin.y);
	int32 scale = fScale;
	bool solid = p == B_SOLID_HIGH || p == B_SOLID_LOW;
	bool high = p == B_SOLID_HIGH;

	// Fast paths: solid copies.
	if (solid && fState.mode == B_OP_COPY) {
		rgb_color c = high ? fState.high : fState.low;
		if (fSurface.space == B_RGB32 || fSurface.space == B_RGBA32) {
			uint32 word = (uint32)c.blue | (uint32)c.green << 8 | (uint32)c.red << 16
				| (uint32)c.alpha << 24;
			// pixman's fill is as fast as memset (rows start on 4-byte boundaries, as it needs);
			// narrow runs are cheaper done here.
			if (r.right - r.left >= 16 && fSurface.bytesPerRow % 4 == 0
				&& pixman_fill(reinterpret_cast<uint32_t*>(fSurface.bits), fSurface.bytesPerRow / 4,
					32, r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, word))
				return;
			// Reached by runs of up to 16 pixels, by strides that are not a multiple of 4, and
			// when pixman_fill returns false because it could not do the fill.
			for (int32 y = r.top; y <= r.bottom; y++) {
				uint32* row = reinterpret_cast<uint32*>(fSurface.Row(y)) + r.left;
				std::fill(row, row + (r.right - r.left + 1), word);
			}
			return;
		}
		if (fSurface.space == B_CMAP8 || fSurface.space == B_GRAY8) {
			// The colour is converted once for the whole box, since a plain copy stores the same
			// byte everywhere.
			uint8 v = fSurface.space == B_CMAP8 ? index_for_color(c) : gray_of(c);
			for (int32 y = r.top; y <= r.bottom; y++)
				memset(fSurface.Row(y) + r.left, v, r.right - r.left + 1);
			return;
		}
	}
	if (solid && fState.mode == B_OP_BLEND
		&& (fSurface.space == B_RGB32 || fSurface.space == B_RGBA32)) {
		rgb_color c = high ? fState.high : fState.low;
		uint32 word = (uint32)c.blue | (uint32)c.green << 8 | (uint32)c.red << 16
			| (uint32)c.alpha << 24;
		for (int32 y = r.top; y <= r.bottom; y++) {
			uint8* px = fSurface.Row(y) + r.left * 4;
			int32 x = r.left;
#if defined(__SSE2__)
			// (d + s) / 2 rounded down in every byte: the rounded-up average less the lost bit.
			const __m128i s4 = _mm_set1_epi32((int32)word), one = _mm_set1_epi8(1);
			// Takes four pixels at a time while four remain; unaligned loads and stores are needed
			// because r.left can be any column.
			for (; x + 3 <= r.right; x += 4, px += 16) {
				__m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
				// For bytes 10 and 13 the average is 12, the lowest bit of 10 ^ 13 is 1, and 12 -
				// 1 = 11, the same as (10 + 13) >> 1 in the loop below. Both loops must agree, or
				// the last columns would differ.
				__m128i avg = _mm_sub_epi8(_mm_avg_epu8(d, s4),
					_mm_and_si128(_mm_xor_si128(d, s4), one));
				_mm_storeu_si128(reinterpret_cast<__m128i*>(px), avg);
			}
#endif
			// Finishes the up to three pixels left over, or does the whole row without SSE2.
			for (; x <= r.right; x++, px += 4) {
				px[0] = (uint8)((px[0] + c.blue) >> 1);
				px[1] = (uint8)((px[1] + c.green) >> 1);
				px[2] = (uint8)((px[2] + c.red) >> 1);
				px[3] = (uint8)((px[3] + c.alpha) >> 1);
			}
		}
		return;
	}
	Blender blender(fState, fSurface.space);
	if (scale != 1) {
		// The pattern's bits are caller pixels: blocks of scale x scale surface pixels.
		for (int32 y = r.top; y <= r.bottom; y++) {
			uint8* row = fSurface.Row(y);
			// Surface rows 6 and 7 at scale 2 both come from caller row 3. The mask also works
			// left of and above the origin: -1 & 7 is 7, so the pattern carries on without a seam.
			uint8 bits = p.data[(floor_div(y, scale) - oy) & 7];
			for (int32 x = r.left; x <= r.right; x++)
				blender.Put(row, x, (bits & (0x80 >> ((floor_div(x, scale) - ox) & 7))) != 0);
		}
		return;
	}
	for (int32 y = r.top; y <= r.bottom; y++) {
		uint8* row = fSurface.Row(y);
		uint8 bits = p.data[(y - oy) & 7];
		// A row of equal bits needs no test per pixel.
		if (bits == 0xff || bits == 0) {
			bool set = bits == 0xff;
			for (int32 x = r.left; x <= r.right; x++)
				blender.Put(row, x, set);
		} else {
			// The highest bit is the leftmost pixel: column 0 tests 0x80, column 3 tests 0x10.
			for (int32 x = r.left; x <= r.right; x++)
				blender.Put(row, x, (bits & (0x80 >> ((x - ox) & 7))) != 0);
		}
	}
}

void
Painter::_FillSpans(Spans& spans, const pattern& p)
{
	// Without merging, a pixel covered by two parts of a shape would be painted twice, which in
	// B_OP_INVERT would turn it back.
	spans.Normalize();
	for (const Spans::Run& run : spans.runs)
		_Span(run.y, run.x0, run.x1, p);
}

// #pragma mark - shapes as runs

void
Painter::_AddLine(Spans& spans, int32 x0, int32 y0, int32 x1, int32 y1, float penSize)
{
	if (penSize <= 1.0f) {
		// Every pixel of the major axis gets the pixel nearest to the exact line (halves
		// toward the start point's side, the same way from both ends).
		int64 dx = (int64)x1 - x0, dy = (int64)y1 - y0;
		const clipping_rect& f = spans.limit;
		if (dx == 0 && dy == 0) {
			spans.Add(y0, x0, x0);
			return;
		}
		// Steps along the longer axis, so that neighbouring pixels of the line always touch.
		if (std::llabs(dx) >= std::llabs(dy)) {
			// Ordering the ends makes dx positive, which the division below needs, and gives the
			// same pixels whichever end comes first.
			if (dx < 0) {
				std::swap(x0, x1);
				std::swap(y0, y1);
				dx = -dx;
				dy = -dy;
			}
			if (dy == 0) {
				spans.Add(y0, x0, x1);
				return;
			}
			// Visits only columns inside the clip's frame. Each row is computed from x0 rather
			// than accumulated, so starting midway does not shift the line.
			int32 from = std::max(x0, f.left), to = std::min(x1, f.right);
			for (int32 x = from; x <= to; x++) {
				// q is floor((x - x0) * dy / dx + 1/2) in exact integers. From (0, 0) to (4, 2), x
				// = 1 gives num = 4 + 4 = 8 and q = 8 / 8 = 1; to (4, -2), x = 3 gives num = -8
				// and q = -1.
				int64 num = (int64)(x - x0) * 2 * dy + dx;
				int64 q = num >= 0 ? num / (2 * dx) : -((-num + 2 * dx - 1) / (2 * dx));
				spans.Add((int32)(y0 + q), x, x);
			}
		} else {
			if (dy < 0) {
				std::swap(x0, x1);
				std::swap(y0, y1);
				dx = -dx;
				dy = -dy;
			}
			if (dx == 0) {
				for (int32 y = std::max(y0, f.top); y <= std::min(y1, f.bottom); y++)
					spans.Add(y, x0, x0);
				return;
			}
			// The same calculation with the axes exchanged: one pixel for each row.
			int32 from = std::max(y0, f.top), to = std::min(y1, f.bottom);
			for (int32 y = from; y <= to; y++) {
				int64 num = (int64)(y - y0) * 2 * dx + dy;
				int64 q = num >= 0 ? num / (2 * dy) : -((-num + 2 * dy - 1) / (2 * dy));
				spans.Add(y, (int32)(x0 + q), (int32)(x0 + q));
			}
		}
		return;
	}

	_AddThickLine(spans, x0, y0, x1, y1, penSize, 0.5);
}

void
Painter::_AddThickLine(Spans& spans, double ax, double ay, double bx, double by, double penSize,
	double extend)
{
	// A thick line is the rectangle around the segment between the pixel centres, `extend`
	// longer at each end and penSize wide.
	double ux = bx - ax, uy = by - ay;
	double length = std::sqrt(ux * ux + uy * uy);
	double half = penSize / 2.0;
	float xs[4], ys[4];
	// A segment without length has no direction to divide by; it becomes an upright square of the
	// pen's size, and extend is not used.
	if (length == 0) {
		xs[0] = (float)(ax - half), ys[0] = (float)(ay - half);
		xs[1] = (float)(ax + half), ys[1] = (float)(ay - half);
		xs[2] = (float)(ax + half), ys[2] = (float)(ay + half);
		xs[3] = (float)(ax - half), ys[3] = (float)(ay + half);
	} else {
		ux /= length;
		uy /= length;
		// The normal is the direction turned by a quarter and half a pen long. A pen of 3 from (0,
		// 5) to (9, 5), extended by 0.5, gives corners at x -0.5 and 9.5 and y 3.5 and 6.5, which
		// _AddPolygon turns into columns 0..9 of rows 4..6.
		double nx = -uy * half, ny = ux * half;
		ax -= ux * extend;
		ay -= uy * extend;
		bx += ux * extend;
		by += uy * extend;
		// The corners go round the rectangle in order, so that its edges do not cross.
		xs[0] = (float)(ax + nx), ys[0] = (float)(ay + ny);
		xs[1] = (float)(bx + nx), ys[1] = (float)(by + ny);
		xs[2] = (float)(bx - nx), ys[2] = (float)(by - ny);
		xs[3] = (float)(ax - nx), ys[3] = (float)(ay - ny);
	}
	_AddPolygon(spans, xs, ys, 4);
}

void
Painter::_AddPolygon(Spans& spans, const float* xs, const float* ys, int32 count)
{
	// Scanlines through the pixel centres (integral coordinates in this space); a pixel is
	// inside when its centre is, edges counted from the top (y0 <= y < y1) and from the left
	// (x0 <= x < x1), so that shapes sharing an edge do not share pixels.
	if (count < 3)
		return;
	float minY = ys[0], maxY = ys[0];
	for (int32 i = 1; i < count; i++) {
		minY = std::min(minY, ys[i]);
		maxY = std::max(maxY, ys[i]);
	}
	int32 top = std::max((int32)std::ceil(std::max(minY, -kLimit)), spans.limit.top);
	// ceil - 1 leaves out a row lying exactly on the lowest edge: y from 2 to 5 gives rows 2..4.
	int32 bottom = std::min((int32)std::ceil(std::min(maxY, kLimit)) - 1, spans.limit.bottom);
	std::vector<float> crossings;
	for (int32 y = top; y <= bottom; y++) {
		crossings.clear();
		for (int32 i = 0; i < count; i++) {
			int32 j = (i + 1) % count;
			float ya = ys[i], yb = ys[j];
			// A horizontal edge crosses no scanline, and would divide by zero below; its
			// neighbours supply the crossings.
			if (ya == yb)
				continue;
			float lo = std::min(ya, yb), hi = std::max(ya, yb);
			// Counting only the upper end of an edge makes a vertex between two descending edges
			// count once, which keeps the number of crossings in a row even.
			if (y < lo || y >= hi)
				continue;
			float t = (y - ya) / (yb - ya);
			crossings.push_back(xs[i] + t * (xs[j] - xs[i]));
		}
		std::sort(crossings.begin(), crossings.end());
		// Sorted crossings are taken in pairs, so areas enclosed twice stay empty (the even-odd
		// rule).
		for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
			float a = std::clamp(crossings[k], -kLimit, kLimit);
			float b = std::clamp(crossings[k + 1], -kLimit, kLimit);
			// Crossings at 1.5 and 4 give columns 2..3: a centre exactly on the right edge is left
			// out.
			int32 x0 = (int32)std::ceil(a), x1 = (int32)std::ceil(b) - 1;
			if (x0 <= x1)
				spans.Add(y, x0, x1);
		}
	}
}

namespace {

// The columns of one row of a rounded box (the ellipse when the radii are half the sizes) in
// pixel-centre space: the shape covers [l - 0.5, r + 0.5] x [t - 0.5, b + 0.5] with corners of
// radii rx, ry.
bool
round_box_row(double l, double t, double r, double b, double rx, double ry, int32 y, int32* x0,
	int32* x1)
{
	double top = t - 0.5, bottom = b + 0.5, left = l - 0.5, right = r + 0.5;
	if (y < top || y > bottom || right < left)
		return false;
	double inset = 0;
	if (rx > 0 && ry > 0) {
		double dy = 0;
		// dy is how far the row's centre lies into a corner, measured from the corner's centre;
		// rows between the corners keep 0 and the full width.
		if (y < top + ry)
			dy = top + ry - y;
		else if (y > bottom - ry)
			dy = y - (bottom - ry);
		if (dy > 0) {
			// From the ellipse equation. A box 0..9 with radii 5 has dy = 4.5 in row 0, so q =
			// 0.19, the inset is about 2.82, and the row covers columns 3..6.
			double q = 1.0 - (dy / ry) * (dy / ry);
			if (q < 0)
				return false;
			inset = rx - rx * std::sqrt(q);
		}
	}
	// The small tolerance keeps pixels whose centre is on the boundary when rounding errors put it
	// just outside.
	double a = std::ceil(left + inset - 1e-9), z = std::floor(right - inset + 1e-9);
	if (a > z)
		return false;
	*x0 = (int32)a;
	*x1 = (int32)z;
	return true;
}

} // namespace

void
Painter::_AddRoundRect(Spans& spans, clipping_rect box, float rx, float ry, float inset,
	bool ring)
{
	double w = box.right - box.left + 1, h = box.bottom - box.top + 1;
	// Radii stop at half the size so that opposite corners cannot overlap; negative ones give
	// square corners.
	double xr = std::clamp((double)rx, 0.0, w / 2), yr = std::clamp((double)ry, 0.0, h / 2);
	int32 top = std::max(box.top, spans.limit.top);
	int32 bottom = std::min(box.bottom, spans.limit.bottom);
	for (int32 y = top; y <= bottom; y++) {
		int32 a, b;
		if (!round_box_row(box.left, box.top, box.right, box.bottom, xr, yr, y, &a, &b))
			continue;
		int32 c, d;
		// A row that misses the inner shape belongs to the top or bottom of the ring and is
		// painted whole. c and d are set only when the inner row exists. The inner radii shrink
		// with the box, so both curves share their corner centres until a radius reaches 0.
		if (!ring
			|| !round_box_row(box.left + inset, box.top + inset, box.right - inset,
				box.bottom - inset, std::max(0.0, xr - inset), std::max(0.0, yr - inset), y, &c,
				&d)) {
			spans.Add(y, a, b);
			continue;
		}
		// Each side keeps at least one pixel even where the inner shape starts in the same column
		// as the outer one. The two runs may then overlap, which Normalize resolves.
		spans.Add(y, a, std::max(a, c - 1));
		spans.Add(y, std::min(b, d + 1), b);
	}
}

void
Painter::_AddEllipse(Spans& spans, clipping_rect box, float inset, bool ring)
{
	float w = box.right - box.left + 1, h = box.bottom - box.top + 1;
	_AddRoundRect(spans, box, w / 2, h / 2, inset, ring);
}

// #pragma mark - primitives

void
Painter::StrokeLine(BPoint from, BPoint to, const pattern& p)
{
	if (fClip.CountRects() == 0)
		return;
	if (fScale != 1) {
		BPoint points[2] = {from, to};
		_ScaledLines(points, 2, false, p);
		return;
	}
	int32 x0 = _X(from.x), y0 = _Y(from.y), x1 = _X(to.x), y1 = _Y(to.y);
	float pen = _Pen();
	if (pen <= 1.0f && (x0 == x1 || y0 == y1)) {
		// A thin horizontal or vertical line is a rectangle one pixel wide: the same pixels as
		// its runs, painted by clipping rectangle.
		clipping_rect r = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1),
			std::max(y0, y1)};
		// One test against the frame avoids walking the whole region for a line that is out of
		// sight.
		if (!valid(intersect(r, fClip.FrameInt())))
			return;
		for (int32 i = 0; i < fClip.CountRects(); i++) {
			clipping_rect part = intersect(r, fClip.Rects()[i]);
			if (valid(part))
				_FillPixelRect(part, p);
		}
		return;
	}
	Spans spans(fClip.FrameInt());
	_AddLine(spans, x0, y0, x1, y1, pen);
	_FillSpans(spans, p);
}

void
Painter::StrokePolyline(const BPoint* points, int32 count, bool closed, const pattern& p)
{
	if (fClip.CountRects() == 0 || points == nullptr || count <= 0)
		return;
	if (fScale != 1) {
		_ScaledLines(points, count, closed, p);
		return;
	}
	// All segments share one Spans, so joints and crossings are painted once.
	Spans spans(fClip.FrameInt());
	float pen = _Pen();
	// A single point has no segment, so it is drawn as a line of no length: a dot of the pen's
	// size.
	if (count == 1)
		_AddLine(spans, _X(points[0].x), _Y(points[0].y), _X(points[0].x), _Y(points[0].y), pen);
	for (int32 i = 0; i + 1 < count; i++) {
		_AddLine(spans, _X(points[i].x), _Y(points[i].y), _X(points[i + 1].x),
			_Y(points[i + 1].y), pen);
	}
	// With two points the closing line would only retrace the first.
	if (closed && count > 2) {
		_AddLine(spans, _X(points[count - 1].x), _Y(points[count - 1].y), _X(points[0].x),
			_Y(points[0].y), pen);
	}
	_FillSpans(spans, p);
}

void
Painter::FillRect(BRect rect, const pattern& p)
{
	if (!rect.IsValid() || fClip.CountRects() == 0)
		return;
	clipping_rect r = {_X(rect.left), _Y(rect.top), _R(rect.right), _B(rect.bottom)};
	clipping_rect frame = fClip.FrameInt();
	if (!valid(intersect(r, frame)))
		return;
	for (int32 i = 0; i < fClip.CountRects(); i++) {
		clipping_rect part = intersect(r, fClip.Rects()[i]);
		if (valid(part))
			_FillPixelRect(part, p);
	}
}

void
Painter::StrokeRect(BRect rect, const pattern& p)
{
	if (!rect.IsValid() || fClip.CountRects() == 0)
		return;
	clipping_rect r = {_X(rect.left), _Y(rect.top), _R(rect.right), _B(rect.bottom)};
	int32 pen = (int32)_Pen();
	// A pen wider than 1 grows the ring outward and inward around the outline (in caller
	// pixels, scaled).
	int32 out = (pen - 1) / 2 * fScale, in = (pen - 1 - (pen - 1) / 2) * fScale + fScale - 1;
	clipping_rect o = {r.left - out, r.top - out, r.right + out, r.bottom + out};
	clipping_rect i = {r.left + in + 1, r.top + in + 1, r.right - in - 1, r.bottom - in - 1};
	Spans spans(fClip.FrameInt());
	for (int32 y = std::max(o.top, spans.limit.top); y <= std::min(o.bottom, spans.limit.bottom);
		y++) {
		// i is the hole of the ring. Rows above or below it, or every row when the pen leaves no
		// hole, are filled from side to side.
		if (y < i.top || y > i.bottom || i.left > i.right) {
			spans.Add(y, o.left, o.right);
		} else {
			spans.Add(y, o.left, i.left - 1);
			spans.Add(y, i.right + 1, o.right);
		}
	}
	_FillSpans(spans, p);
}

void
Painter::InvertRect(BRect rect)
{
	// The mode is borrowed for this one call. A solid high pattern has every bit set, so the whole
	// rectangle is inverted.
	drawing_mode mode = fState.mode;
	fState.mode = B_OP_INVERT;
	FillRect(rect, B_SOLID_HIGH);
	fState.mode = mode;
}

void
Painter::StrokeRoundRect(BRect rect, float xRadius, float yRadius, const pattern& p)
{
	if (!rect.IsValid() || fClip.CountRects() == 0)
		return;
	clipping_rect box = {_X(rect.left), _Y(rect.top), _R(rect.right), _B(rect.bottom)};
	Spans spans(fClip.FrameInt());
	// The ring lies wholly inside the box, its thickness measured inward, unlike StrokeRect, whose
	// wide pens grow both ways. Radii and pen are scaled here because the box is already in
	// surface pixels.
	_AddRoundRect(spans, box, xRadius * fScale, yRadius * fScale, _Pen() * fScale, true);
	_FillSpans(spans, p);
}

void
Painter::FillRoundRect(BRect rect, float xRadius, float yRadius, const pattern& p)
{
	if (!rect.IsValid() || fClip.CountRects() == 0)
		return;
	clipping_rect box = {_X(rect.left), _Y(rect.top), _R(rect.right), _B(rect.bottom)};
	Spans spans(fClip.FrameInt());
	_AddRoundRect(spans, box, xRadius * fScale, yRadius * fScale, 0, false);
	_FillSpans(spans, p);
}

void
Painter::StrokeEllipse(BRect rect, const pattern& p)
{
	if (!rect.IsValid() || fClip.CountRects() == 0)
		return;
	clipping_rect box = {_X(rect.left), _Y(rect.top), _R(rect.right), _B(rect.bottom)};
	Spans spans(fClip.FrameInt());
	_AddEllipse(spans, box, _Pen() * fScale, true);
	_FillSpans(spans, p);
}

void
Painter::FillEllipse(BRect rect, const pattern& p)
{
	if (!rect.IsValid() || fClip.CountRects() == 0)
		return;
	clipping_rect box = {_X(rect.left), _Y(rect.top), _R(rect.right), _B(rect.bottom)};
	Spans spans(fClip.FrameInt());
	_AddEllipse(spans, box, 0, false);
	_FillSpans(spans, p);
}

void
Painter::StrokeArc(BRect rect, float startAngle, float arcAngle, const pattern& p)
{
	_Arc(rect, startAngle, arcAngle, false, p);
}

void
Painter::FillArc(BRect rect, float startAngle, float arcAngle, const pattern& p)
{
	_Arc(rect, startAngle, arcAngle, true, p);
}

void
Painter::_Arc(BRect rect, float startAngle, float arcAngle, bool fill, const pattern& p)
{
	if (!rect.IsValid() || fClip.CountRects() == 0 || !(startAngle == startAngle)
		|| !(arcAngle == arcAngle))
		return;
	clipping_rect box = {_X(rect.left), _Y(rect.top), _R(rect.right), _B(rect.bottom)};
	Spans shape(fClip.FrameInt());
	// Starts from the full ellipse or ring; the loop below keeps the pixels within the angles.
	_AddEllipse(shape, box, fill ? 0 : _Pen() * fScale, !fill);
	shape.Normalize();

	// A clockwise sweep becomes the same arc from its other end: start 90 and sweep -30 become
	// start 60 and sweep 30.
	if (arcAngle < 0) {
		startAngle += arcAngle;
		arcAngle = -arcAngle;
	}
	bool all = arcAngle >= 360;
	// fmod keeps the sign of its input, so a negative start needs another turn to reach 0..360.
	double start = std::fmod((double)startAngle, 360.0);
	if (start < 0)
		start += 360;
	// Taken from the box rather than the clipped runs, so clipping does not shift the angles.
	double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
	auto inside = [&](int32 x, int32 y) {
		if (all)
			return true;
		// The centre has no angle of its own; it belongs to a pie slice but not to an outline.
		if (x == cx && y == cy)
			return fill;
		// y is negated because rows grow downward while angles run counter-clockwise.
		double angle = std::atan2(-(y - cy), x - cx) * 180.0 / M_PI;
		// The 720 keeps the argument of fmod positive. With start 350 and sweep 20, a pixel at 5
		// degrees gives 375, then 15, and is inside although the arc passes zero.
		double d = std::fmod(angle - start + 720.0, 360.0);
		return d <= arcAngle + 1e-9;
	};
	Spans spans(fClip.FrameInt());
	for (const Spans::Run& run : shape.runs) {
		int32 runStart = -1;
		// Goes one column past the end so that a run still open there is closed by the same
		// branch. -1 can mark "no run" because clipped columns are never negative.
		for (int32 x = run.x0; x <= run.x1 + 1; x++) {
			bool in = x <= run.x1 && inside(x, run.y);
			if (in && runStart < 0)
				runStart = x;
			else if (!in && runStart >= 0) {
				spans.Add(run.y, runStart, x - 1);
				runStart = -1;
			}
		}
	}
	_FillSpans(spans, p);
}

void
Painter::StrokeTriangle(BPoint a, BPoint b, BPoint c, BRect bounds, const pattern& p)
{
	BPoint points[3] = {a, b, c};
	if (!bounds.IsValid()) {
		StrokePolyline(points, 3, true, p);
		return;
	}
	// The polyline call reads fClip, so the bounds are applied by narrowing it for the call and
	// putting the saved copy back.
	BRegion saved = fClip;
	// The bounds are caller coordinates and the clip is surface pixels, hence the origin first and
	// then the scale.
	BRegion limit = scale_region(
		BRegion(BRect(bounds).OffsetByCopy(fState.origin.x, fState.origin.y)), fScale);
	fClip.IntersectWith(&limit);
	StrokePolyline(points, 3, true, p);
	fClip = saved;
}

void
Painter::FillTriangle(BPoint a, BPoint b, BPoint c, BRect bounds, const pattern& p)
{
	BPoint points[3] = {a, b, c};
	if (!bounds.IsValid()) {
		FillPolygon(points, 3, p);
		return;
	}
	BRegion saved = fClip;
	BRegion limit = scale_region(
		BRegion(BRect(bounds).OffsetByCopy(fState.origin.x, fState.origin.y)), fScale);
	fClip.IntersectWith(&limit);
	FillPolygon(points, 3, p);
	fClip = saved;
}

void
Painter::StrokePolygon(const BPoint* points, int32 count, bool closed, const pattern& p)
{
	StrokePolyline(points, count, closed, p);
}

void
Painter::FillPolygon(const BPoint* points, int32 count, const pattern& p)
{
	if (fClip.CountRects() == 0 || points == nullptr || count <= 0)
		return;
	Spans spans(fClip.FrameInt());
	std::vector<float> xs(count), ys(count);
	std::vector<int32> ix(count), iy(count);
	if (fScale != 1) {
		// The polygon through the centres of its vertices' blocks, plus its outline one
		// caller pixel wide.
		double centre = (fScale - 1) / 2.0;
		// Half a block less half a pixel: at scale 4, caller column 2 is 8..11 and its centre is
		// 9.5.
		for (int32 i = 0; i < count; i++) {
			xs[i] = (float)(_X(points[i].x) + centre);
			ys[i] = (float)(_Y(points[i].y) + centre);
		}
		_AddPolygon(spans, xs.data(), ys.data(), count);
		for (int32 i = 0; i < count; i++) {
			int32 j = (i + 1) % count;
			_AddThickLine(spans, xs[i], ys[i], xs[j], ys[j], fScale, fScale / 2.0);
		}
		_FillSpans(spans, p);
		return;
	}
	for (int32 i = 0; i < count; i++) {
		ix[i] = _X(points[i].x);
		iy[i] = _Y(points[i].y);
		xs[i] = (float)ix[i];
		ys[i] = (float)iy[i];
	}
	_AddPolygon(spans, xs.data(), ys.data(), count);
	// The fill leaves out pixels on its right and bottom edges; the outline adds them. A square
	// from 0 to 4 is filled over 0..3 and gets column and row 4 here. One or two points have no
	// inside and are drawn by this loop alone.
	for (int32 i = 0; i < count; i++) {
		int32 j = (i + 1) % count;
		_AddLine(spans, ix[i], iy[i], ix[j], iy[j], 1.0f);
	}
	_FillSpans(spans, p);
}

void
Painter::FillRegion(const BRegion& region, const pattern& p)
{
	if (fClip.CountRects() == 0)
		return;
	BRegion r(region);
	// Works on a copy, leaving the caller's region as it was. The origin is in caller pixels, so
	// the shift comes before scaling.
	r.OffsetBy(snap(fState.origin.x), snap(fState.origin.y));
	r = scale_region(r, fScale);
	r.IntersectWith(&fClip);
	for (int32 i = 0; i < r.CountRects(); i++)
		_FillPixelRect(r.Rects()[i], p);
}

// #pragma mark - scaled drawing

void
Painter::_ScaledLines(const BPoint* points, int32 count, bool closed, const pattern& p)
{
	// Thin horizontal and vertical lines are the blocks of their pixels; others are drawn as
	// thick lines between the centres of their end points' blocks, a caller pixel per pen unit.
	float pen = _Pen();
	double centre = (fScale - 1) / 2.0;
	Spans spans(fClip.FrameInt());
	auto add = [&](BPoint a, BPoint b) {
		int32 x0 = _X(a.x), y0 = _Y(a.y), x1 = _X(b.x), y1 = _Y(b.y);
		// From (1, 3) to (4, 3) at scale 2 this fills columns 2..9 of rows 6..7.
		if (pen <= 1.0f && (x0 == x1 || y0 == y1)) {
			// Limiting the rows first keeps a long vertical line from looping over rows that Add
			// would drop.
			int32 top = std::max(std::min(y0, y1), spans.limit.top);
			int32 bottom = std::min(std::max(y0, y1) + fScale - 1, spans.limit.bottom);
			for (int32 y = top; y <= bottom; y++)
				spans.Add(y, std::min(x0, x1), std::max(x0, x1) + fScale - 1);
			return;
		}
		_AddThickLine(spans, x0 + centre, y0 + centre, x1 + centre, y1 + centre,
			(double)pen * fScale, fScale / 2.0);
	};
	if (count == 1)
		add(points[0], points[0]);
	for (int32 i = 0; i + 1 < count; i++)
		add(points[i], points[i + 1]);
	if (closed && count > 2)
		add(points[count - 1], points[0]);
	_FillSpans(spans, p);
}

// Bitmaps at a scale go through the plain painter in surface pixels: the destination's blocks,
// with the origin and scale set aside for the call.
namespace {

// Restores the origin and scale in its destructor, so they return on every way out of the scope.
// It holds references into the painter and must not outlive the call.
struct SurfaceUnits {
	SurfaceUnits(DrawState& state, int32& scale)
		: fState(state), fScale(scale), fOrigin(state.origin), fSaved(scale)
	{
		// The members have already saved the old values at this point. Writing the scale directly,
		// not through SetScale, keeps the clipping region, which is in surface pixels already.
		state.origin = BPoint(0, 0);
		scale = 1;
	}
	~SurfaceUnits()
	{
		fState.origin = fOrigin;
		fScale = fSaved;
	}
	DrawState& fState;
	int32& fScale;
	BPoint fOrigin;
	int32 fSaved;
};

} // namespace

void
Painter::_ScaledBitmap(const Surface& bitmap, BRect source, BRect dest)
{
	if (!dest.IsValid())
		return;
	BRect d(_X(dest.left), _Y(dest.top), _R(dest.right), _B(dest.bottom));
	// Has to follow the mapping of dest: _X, _Y, _R and _B read the very origin and scale that are
	// set aside here.
	SurfaceUnits units(fState, fScale);
	DrawBitmap(bitmap, source, d);
}

void
Painter::_ScaledTiledBitmap(const Surface& bitmap, BRect source, BRect area, BPoint phase)
{
	// Tiles in caller pixels, each drawn scaled, limited to the area.
	int32 sl = std::max(0, snap(source.left)), st = std::max(0, snap(source.top));
	int32 sr = std::min(bitmap.width - 1, snap(source.right));
	int32 sb = std::min(bitmap.height - 1, snap(source.bottom));
	if (sl > sr || st > sb || !area.IsValid())
		return;
	int32 tw = sr - sl + 1, th = sb - st + 1;
	BRegion saved = fClip;
	BRegion limit
		= scale_region(BRegion(area.OffsetByCopy(fState.origin.x, fState.origin.y)), fScale);
	fClip.IntersectWith(&limit);
	if (fClip.CountRects() > 0) {
		clipping_rect f = fClip.FrameInt();
		// The visible frame and the phase in caller pixels of the surface.
		int32 fl = floor_div(f.left, fScale), ft = floor_div(f.top, fScale);
		int32 fr = floor_div(f.right, fScale), fb = floor_div(f.bottom, fScale);
		int32 ox = snap(phase.x + fState.origin.x), oy = snap(phase.y + fState.origin.y);
		auto floorDiv = [](int64 a, int64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
		// The first tile starts at or before the frame's left edge: with fl = 10 and tw = 4, ox =
		// 3 gives 7 and ox = 20 gives 8. Rounding down is what makes the second case work.
		int64 x0 = ox + floorDiv((int64)fl - ox, tw) * tw;
		int64 y0 = oy + floorDiv((int64)ft - oy, th) * th;
		BPoint origin = fState.origin;
		// The tile positions already include the origin; leaving it set would make _ScaledBitmap
		// add it again.
		fState.origin = BPoint(0, 0);
		for (int64 y = y0; y <= fb; y += th) {
			for (int64 x = x0; x <= fr; x += tw)
				_ScaledBitmap(bitmap, BRect(sl, st, sr, sb), BRect(x, y, x + tw - 1, y + th - 1));
		}
		fState.origin = origin;
	}
	fClip = saved;
}

void
Painter::_ScaledCopyBits(BRect source, BRect dest)
{
	if (!source.IsValid() || !dest.IsValid())
		return;
	BRect s(_X(source.left), _Y(source.top), _R(source.right), _B(source.bottom));
	BRect d(_X(dest.left), _Y(dest.top), _R(dest.right), _B(dest.bottom));
	// Both rectangles are mapped before this, while the origin and scale still hold the caller's
	// values.
	SurfaceUnits units(fState, fScale);
	CopyBits(s, d);
}

} // namespace BPrivate
