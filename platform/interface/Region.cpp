/*
 * Stores a set of pixels as a sorted list of inclusive integer rectangles and does set arithmetic
 * on it. The list is banded: rectangles of one band share top and bottom and run left to right,
 * and the bands run downwards without sharing rows. Float rectangles come in through ToClipping,
 * which snaps them to the grid. The including, excluding and intersecting calls settle null and
 * empty operands themselves and leave the rest to _Combine, which builds a new list. Searches rely
 * on the band order, and fFrame has to be brought up to date whenever fRects changes.
 */
#include <interface/Region.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Coordinates beyond this are clamped, so that arithmetic on edges (right + 1) never overflows.
constexpr int32 kLimit = 1 << 29;

// Rounds to the nearest integer with halves going up: 2.5 gives 3 and -2.5 gives -2. The limits
// are tested before the cast because converting a float outside the int32 range is undefined.
int32
snap(float v)
{
	if (!(v == v)) // NaN
		return 0;
	float r = std::floor(v + 0.5f);
	if (r < -kLimit)
		return -kLimit;
	if (r > kLimit)
		return kLimit;
	return (int32)r;
}

int32
clampInt(int64 v)
{
	return (int32)std::clamp<int64>(v, -kLimit, kLimit);
}

bool
valid(const clipping_rect& r)
{
	return r.left <= r.right && r.top <= r.bottom;
}

const clipping_rect kEmpty = {0, 0, -1, -1};

struct Span {
	int32 x0; // half-open [x0, x1)
	int32 x1;
	bool operator==(const Span& o) const { return x0 == o.x0 && x1 == o.x1; }
};

// Walks the bands of a banded rectangle list as y grows.
class BandCursor
{
public:
	// Keeps a reference, so the list must outlive the cursor and stay unchanged while it is in
	// use.
	explicit BandCursor(const std::vector<clipping_rect>& rects) : fRects(rects) {}

	// The spans covering row y (y never decreases between calls).
	void SpansAt(int32 y, std::vector<Span>& out)
	{
		out.clear();
		// Bands passed here are never looked at again, which is why y may not go back. A y in a
		// gap between bands stops at the next band and yields no spans.
		while (fIndex < fRects.size() && fRects[fIndex].bottom < y)
			fIndex++;
		size_t i = fIndex;
		if (i >= fRects.size() || fRects[i].top > y)
			return;
		int32 top = fRects[i].top;
		// Adding 1 turns the inclusive right edge into a half-open end: columns 0 to 9 become [0,
		// 10).
		for (; i < fRects.size() && fRects[i].top == top; i++)
			out.push_back({fRects[i].left, fRects[i].right + 1});
	}

private:
	const std::vector<clipping_rect>& fRects;
	size_t fIndex = 0;
};

// Merges two sorted span lists under a rule. Index i counts end points, not spans: even values
// open span i / 2 and odd ones close it, so inA and inB follow from parity. The rule keep says
// whether a column belongs to the result given its presence in each list, and a span is written
// when that answer goes from true to false. For a = [0, 10) and b = [5, 15), "a and not b" gives
// [0, 5).
template<typename Keep>
void
combine_spans(const std::vector<Span>& a, const std::vector<Span>& b, Keep keep,
	std::vector<Span>& out)
{
	out.clear();
	size_t i = 0, j = 0;
	bool inA = false, inB = false;
	bool inside = false;
	int32 start = 0;
	// Sweep over the end points of both lists in order.
	while (i < a.size() * 2 || j < b.size() * 2) {
		// INT32_MAX marks a list that has run out; clamped edges stay far below it, so it never
		// ties with a real end point.
		int32 xa = i < a.size() * 2 ? (i % 2 == 0 ? a[i / 2].x0 : a[i / 2].x1) : INT32_MAX;
		int32 xb = j < b.size() * 2 ? (j % 2 == 0 ? b[j / 2].x0 : b[j / 2].x1) : INT32_MAX;
		int32 x = std::min(xa, xb);
		if (xa == x) {
			inA = i % 2 == 0;
			i++;
		}
		if (xb == x) {
			inB = j % 2 == 0;
			j++;
		}
		bool now = keep(inA, inB);
		if (now != inside) {
			if (now) {
				start = x;
			} else if (x > start) {
				// Touching input spans close and reopen at the same x, so [0, 5) and [5, 9) are
				// joined here into [0, 9). The x > start test above drops the empty spans that
				// such a reopening can produce.
				if (!out.empty() && out.back().x1 == start)
					out.back().x1 = x;
				else
					out.push_back({start, x});
			}
			inside = now;
		}
	}
}

} // namespace

BRegion::BRegion() : fFrame(kEmpty) {}

BRegion::BRegion(const BRegion& other) : fRects(other.fRects), fFrame(other.fFrame) {}

BRegion::BRegion(BRect rect) : fFrame(kEmpty)
{
	Set(rect);
}

BRegion::BRegion(const clipping_rect& rect) : fFrame(kEmpty)
{
	Set(rect);
}

BRegion::~BRegion() = default;

BRegion&
BRegion::operator=(const BRegion& other)
{
	fRects = other.fRects;
	fFrame = other.fFrame;
	return *this;
}

// Comparing the lists is enough because _Combine joins touching spans and equal neighbouring
// bands, so the same pixels give the same rectangles.
bool
BRegion::operator==(const BRegion& other) const
{
	if (fRects.size() != other.fRects.size())
		return false;
	for (size_t i = 0; i < fRects.size(); i++) {
		const clipping_rect& a = fRects[i];
		const clipping_rect& b = other.fRects[i];
		if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom)
			return false;
	}
	return true;
}

clipping_rect
BRegion::ToClipping(BRect rect)
{
	if (!rect.IsValid())
		return kEmpty;
	clipping_rect r = {snap(rect.left), snap(rect.top), snap(rect.right), snap(rect.bottom)};
	return r;
}

void
BRegion::Set(BRect rect)
{
	Set(ToClipping(rect));
}

void
BRegion::Set(clipping_rect rect)
{
	fRects.clear();
	if (valid(rect)) {
		// Integer rectangles have not been through snap, so they are limited here; clamping keeps
		// the order of the edges, and the rectangle stays valid.
		rect.left = clampInt(rect.left);
		rect.top = clampInt(rect.top);
		rect.right = clampInt(rect.right);
		rect.bottom = clampInt(rect.bottom);
		fRects.push_back(rect);
	}
	_UpdateFrame();
}

void
BRegion::MakeEmpty()
{
	fRects.clear();
	fFrame = kEmpty;
}

BRect
BRegion::Frame() const
{
	if (fRects.empty())
		return BRect();
	return BRect(fFrame.left, fFrame.top, fFrame.right, fFrame.bottom);
}

clipping_rect
BRegion::FrameInt() const
{
	return fFrame;
}

BRect
BRegion::RectAt(int32 index) const
{
	if (index < 0 || index >= CountRects())
		return BRect();
	const clipping_rect& r = fRects[index];
	return BRect(r.left, r.top, r.right, r.bottom);
}

clipping_rect
BRegion::RectAtInt(int32 index) const
{
	if (index < 0 || index >= CountRects())
		return kEmpty;
	return fRects[index];
}

bool
BRegion::Intersects(BRect rect) const
{
	return Intersects(ToClipping(rect));
}

bool
BRegion::Intersects(clipping_rect rect) const
{
	if (!valid(rect) || fRects.empty())
		return false;
	if (rect.right < fFrame.left || rect.left > fFrame.right || rect.bottom < fFrame.top
		|| rect.top > fFrame.bottom)
		return false;
	for (const clipping_rect& r : fRects) {
		// Tops never decrease along the list, so no later rectangle can reach up to rect.
		if (r.top > rect.bottom)
			break;
		if (r.left <= rect.right && rect.left <= r.right && r.top <= rect.bottom
			&& rect.top <= r.bottom)
			return true;
	}
	return false;
}

bool
BRegion::Contains(BPoint point) const
{
	// A point is in the pixel that holds it.
	if (!(point.x == point.x) || !(point.y == point.y))
		return false;
	// Uses floor where snap would round: x = 2.7 lies in pixel 2, although a rectangle edge at 2.7
	// snaps to 3.
	float fx = std::floor(point.x), fy = std::floor(point.y);
	if (fx < -kLimit || fx > kLimit || fy < -kLimit || fy > kLimit)
		return false;
	return Contains((int32)fx, (int32)fy);
}

bool
BRegion::Contains(int32 x, int32 y) const
{
	if (fRects.empty() || x < fFrame.left || x > fFrame.right || y < fFrame.top
		|| y > fFrame.bottom)
		return false;
	// Binary search for the first rectangle whose band reaches row y.
	auto it = std::lower_bound(fRects.begin(), fRects.end(), y,
		[](const clipping_rect& r, int32 row) { return r.bottom < row; });
	// The bands share no rows, so this visits one band at most and stops at the next, whose top is
	// greater than y.
	for (; it != fRects.end() && it->top <= y; ++it) {
		if (x >= it->left && x <= it->right)
			return true;
	}
	return false;
}

void
BRegion::OffsetBy(int32 dx, int32 dy)
{
	if ((dx == 0 && dy == 0) || fRects.empty())
		return;
	// The offset saturates so that the whole region stays inside the coordinate limits: moving
	// each rectangle separately would clamp them onto each other and break the bands. Every
	// edge is within the limits, so the frame always fits and the allowed range is not empty.
	int64 x = std::clamp<int64>(dx, -(int64)kLimit - fFrame.left, (int64)kLimit - fFrame.right);
	// With kLimit 536870912 and a frame bottom of 536870902, a dy of 50 is cut to 10.
	int64 y = std::clamp<int64>(dy, -(int64)kLimit - fFrame.top, (int64)kLimit - fFrame.bottom);
	if (x == 0 && y == 0)
		return;
	for (clipping_rect& r : fRects) {
		r.left = (int32)(r.left + x);
		r.right = (int32)(r.right + x);
		r.top = (int32)(r.top + y);
		r.bottom = (int32)(r.bottom + y);
	}
	fFrame.left = (int32)(fFrame.left + x);
	fFrame.right = (int32)(fFrame.right + x);
	fFrame.top = (int32)(fFrame.top + y);
	fFrame.bottom = (int32)(fFrame.bottom + y);
}

void
BRegion::OffsetBy(BPoint delta)
{
	OffsetBy(snap(delta.x), snap(delta.y));
}

void
BRegion::ScaleBy(float scaleX, float scaleY)
{
	if (scaleX == 1.0f && scaleY == 1.0f)
		return;
	BRegion result;
	for (const clipping_rect& r : fRects) {
		float l = r.left * scaleX, t = r.top * scaleY;
		// Scales the exclusive edge and then steps back to the inclusive one: columns 0 to 9
		// scaled by 2 give 10 * 2 - 1 = 19, which makes 20 columns.
		float rr = (r.right + 1) * scaleX - 1, b = (r.bottom + 1) * scaleY - 1;
		clipping_rect s = {snap(std::floor(std::min(l, rr))), snap(std::floor(std::min(t, b))),
			snap(std::ceil(std::max(l, rr))), snap(std::ceil(std::max(t, b)))};
		// Rounding outwards can make neighbours overlap, so each rectangle is united with the
		// result instead of being appended, which would break the bands.
		result.Include(s);
	}
	*this = result;
}

void
BRegion::Include(BRect rect)
{
	Include(ToClipping(rect));
}

void
BRegion::Include(clipping_rect rect)
{
	if (!valid(rect))
		return;
	if (fRects.empty()) {
		Set(rect);
		return;
	}
	_Combine(BRegion(rect), kUnion);
}

void
BRegion::Include(const BRegion* region)
{
	if (region == nullptr || region->fRects.empty())
		return;
	if (fRects.empty()) {
		*this = *region;
		return;
	}
	_Combine(*region, kUnion);
}

void
BRegion::Exclude(BRect rect)
{
	Exclude(ToClipping(rect));
}

void
BRegion::Exclude(clipping_rect rect)
{
	if (!valid(rect) || fRects.empty())
		return;
	_Combine(BRegion(rect), kSubtract);
}

void
BRegion::Exclude(const BRegion* region)
{
	if (region == nullptr || region->fRects.empty() || fRects.empty())
		return;
	_Combine(*region, kSubtract);
}

void
BRegion::IntersectWith(BRect rect)
{
	IntersectWith(ToClipping(rect));
}

void
BRegion::IntersectWith(clipping_rect rect)
{
	if (!valid(rect)) {
		MakeEmpty();
		return;
	}
	_Combine(BRegion(rect), kIntersect);
}

void
BRegion::IntersectWith(const BRegion* region)
{
	// A null region counts as empty, so the intersection is empty too; Include and Exclude leave
	// the region alone in that case.
	if (region == nullptr || region->fRects.empty()) {
		MakeEmpty();
		return;
	}
	if (region == this)
		return;
	_Combine(*region, kIntersect);
}

void
BRegion::ExclusiveInclude(const BRegion* region)
{
	if (region == nullptr || region->fRects.empty())
		return;
	// A set combined with itself by exclusive or has nothing left.
	if (region == this) {
		MakeEmpty();
		return;
	}
	_Combine(*region, kXor);
}

void
BRegion::PrintToStream() const
{
	printf("BRegion(%d rects, frame l:%d t:%d r:%d b:%d)\n", (int)fRects.size(),
		(int)fFrame.left, (int)fFrame.top, (int)fFrame.right, (int)fFrame.bottom);
	for (const clipping_rect& r : fRects)
		printf("  (%d, %d, %d, %d)\n", (int)r.left, (int)r.top, (int)r.right, (int)r.bottom);
}

void
BRegion::_Combine(const BRegion& other, Op op)
{
	// Fast paths for the common cases of clipping: a rectangle against a rectangle.
	if (op == kIntersect && fRects.size() == 1 && other.fRects.size() == 1) {
		clipping_rect a = fRects[0], b = other.fRects[0];
		// Rectangles that do not meet give left > right or top > bottom, which Set turns into an
		// empty region.
		clipping_rect r = {std::max(a.left, b.left), std::max(a.top, b.top),
			std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
		Set(r);
		return;
	}
	if (op == kIntersect || op == kSubtract) {
		const clipping_rect& f = other.fFrame;
		bool disjoint = other.fRects.empty() || f.right < fFrame.left || f.left > fFrame.right
			|| f.bottom < fFrame.top || f.top > fFrame.bottom;
		// When the frames do not meet, subtracting removes nothing and intersecting leaves
		// nothing, so the sweep is skipped.
		if (disjoint) {
			if (op == kIntersect)
				MakeEmpty();
			return;
		}
	}

	// Row boundaries of both regions: each slab between two of them is uniform in both.
	std::vector<int32> breaks;
	// Uniting (0, 0, 9, 9) with (5, 5, 14, 14) gives breaks 0, 5, 10, 15, and the slabs become (0,
	// 0, 9, 4), (0, 5, 14, 9) and (5, 10, 14, 14).
	breaks.reserve((fRects.size() + other.fRects.size()) * 2);
	for (const clipping_rect& r : fRects) {
		breaks.push_back(r.top);
		breaks.push_back(r.bottom + 1);
	}
	for (const clipping_rect& r : other.fRects) {
		breaks.push_back(r.top);
		breaks.push_back(r.bottom + 1);
	}
	std::sort(breaks.begin(), breaks.end());
	breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());

	std::vector<clipping_rect> result;
	result.reserve(fRects.size() + other.fRects.size());
	BandCursor cursorA(fRects), cursorB(other.fRects);
	std::vector<Span> spansA, spansB, spans, previous;
	size_t previousStart = 0;
	int32 previousBottom = 0;
	bool havePrevious = false;

	for (size_t k = 0; k + 1 < breaks.size(); k++) {
		int32 y0 = breaks[k], y1 = breaks[k + 1] - 1;
		// Testing the top row is enough, as no rectangle starts or ends inside a slab. The breaks
		// ascend, as the cursors need.
		cursorA.SpansAt(y0, spansA);
		cursorB.SpansAt(y0, spansB);
		switch (op) {
		case kUnion:
			combine_spans(spansA, spansB, [](bool a, bool b) { return a || b; }, spans);
			break;
		case kIntersect:
			combine_spans(spansA, spansB, [](bool a, bool b) { return a && b; }, spans);
			break;
		case kSubtract:
			combine_spans(spansA, spansB, [](bool a, bool b) { return a && !b; }, spans);
			break;
		case kXor:
			combine_spans(spansA, spansB, [](bool a, bool b) { return a != b; }, spans);
			break;
		}
		if (spans.empty()) {
			// An empty slab separates bands, so the next one must start afresh.
			havePrevious = false;
			continue;
		}
		if (havePrevious && previousBottom == y0 - 1 && spans == previous) {
			// Same columns as the band just above: grow that band.
			for (size_t i = previousStart; i < result.size(); i++)
				result[i].bottom = y1;
		} else {
			// Marks where the new band begins in result, so that a matching slab below can
			// lengthen all its rectangles together and they keep the same bottom.
			previousStart = result.size();
			for (const Span& s : spans)
				result.push_back({s.x0, y0, s.x1 - 1, y1});
			previous = spans;
		}
		previousBottom = y1;
		havePrevious = true;
	}
	// The swap comes last because the cursors read fRects until the sweep ends, and other may be
	// this same region.
	fRects.swap(result);
	_UpdateFrame();
}

void
BRegion::_UpdateFrame()
{
	if (fRects.empty()) {
		fFrame = kEmpty;
		return;
	}
	// Band order puts the smallest top first and the largest bottom last, but left and right can
	// be extreme in any band and need the full scan.
	fFrame = fRects.front();
	fFrame.bottom = fRects.back().bottom;
	for (const clipping_rect& r : fRects) {
		fFrame.left = std::min(fFrame.left, r.left);
		fFrame.right = std::max(fFrame.right, r.right);
	}
}
