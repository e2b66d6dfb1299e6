// A set of pixels, kept as disjoint rectangles.
//
// The rectangles are integral and inclusive (like BRect) and kept in y-x banded order: sorted by
// top, then left; rectangles of one band share their top and bottom, do not touch each other,
// and two vertically adjacent bands never have the same columns (they are merged). This is the
// form the rasteriser clips against, and it keeps the hundreds of rectangles of a busy window
// cheap to combine. A BRect is turned into pixels by rounding each edge to the nearest integer,
// halves up (the rasteriser's rule), so Include(BRect(0.5, 0, 9.4, 0)) covers columns 1 to 9.
// A region is a value: copy it freely; it is not thread-safe by itself.
#pragma once

#include <interface/Rect.h>

#include <vector>

struct clipping_rect {
	int32 left;
	int32 top;
	int32 right;
	int32 bottom;
};

class BRegion
{
public:
	BRegion();
	BRegion(const BRegion& other);
	BRegion(BRect rect);
	explicit BRegion(const clipping_rect& rect);
	~BRegion();

	BRegion& operator=(const BRegion& other);
	bool operator==(const BRegion& other) const;
	bool operator!=(const BRegion& other) const { return !(*this == other); }

	void Set(BRect rect);
	void Set(clipping_rect rect);
	void MakeEmpty();

	// The smallest rectangle holding every pixel; invalid (0, 0, -1, -1) when empty.
	BRect Frame() const;
	clipping_rect FrameInt() const;

	int32 CountRects() const { return (int32)fRects.size(); }
	BRect RectAt(int32 index) const;
	clipping_rect RectAtInt(int32 index) const;
	// The rectangles in banded order (CountRects() of them).
	const clipping_rect* Rects() const { return fRects.data(); }

	bool Intersects(BRect rect) const;
	bool Intersects(clipping_rect rect) const;
	bool Contains(BPoint point) const;
	bool Contains(int32 x, int32 y) const;

	// Moves the region; an offset that would carry it past the coordinate limits (±2^29)
	// saturates, moving the whole region as far as it can go.
	void OffsetBy(int32 dx, int32 dy);
	void OffsetBy(float dx, float dy) { OffsetBy(BPoint(dx, dy)); }
	void OffsetBy(BPoint delta);
	// Scales every rectangle about the origin (x' = x * scale), rounding outward.
	void ScaleBy(float scaleX, float scaleY);

	void Include(BRect rect);
	void Include(clipping_rect rect);
	void Include(const BRegion* region);

	void Exclude(BRect rect);
	void Exclude(clipping_rect rect);
	void Exclude(const BRegion* region);

	void IntersectWith(BRect rect);
	void IntersectWith(clipping_rect rect);
	void IntersectWith(const BRegion* region);
	// Keeps what is in exactly one of the two.
	void ExclusiveInclude(const BRegion* region);

	void PrintToStream() const;

	// The pixels of a rectangle as the region rounds them (empty: right < left).
	static clipping_rect ToClipping(BRect rect);

private:
	enum Op { kUnion, kIntersect, kSubtract, kXor };
	void _Combine(const BRegion& other, Op op);
	void _UpdateFrame();

	std::vector<clipping_rect> fRects;
	clipping_rect fFrame;
};
