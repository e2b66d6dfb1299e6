// An axis-aligned rectangle with inclusive edges.
//
// A rectangle covers its right column and its bottom row: BRect(0, 0, 9, 9) is 10 by 10 pixels,
// and Width() (right - left) is one less than the number of pixel columns it covers. A rectangle
// is valid when left <= right and top <= bottom; the default one, (0, 0, -1, -1), is not.
#pragma once

#include <interface/Point.h>

class BRect
{
public:
	float left;
	float top;
	float right;
	float bottom;

	constexpr BRect() : left(0), top(0), right(-1), bottom(-1) {}
	constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
	constexpr BRect(BPoint leftTop, BPoint rightBottom)
		: left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y)
	{
	}
	// A rectangle of the given measures (width = right - left) with its top-left at leftTop.
	constexpr BRect(BPoint leftTop, float width, float height)
		: left(leftTop.x), top(leftTop.y), right(leftTop.x + width), bottom(leftTop.y + height)
	{
	}

	void Set(float l, float t, float r, float b)
	{
		left = l;
		top = t;
		right = r;
		bottom = b;
	}

	BPoint LeftTop() const { return BPoint(left, top); }
	BPoint RightBottom() const { return BPoint(right, bottom); }
	BPoint LeftBottom() const { return BPoint(left, bottom); }
	BPoint RightTop() const { return BPoint(right, top); }
	void SetLeftTop(BPoint p)
	{
		left = p.x;
		top = p.y;
	}
	void SetRightBottom(BPoint p)
	{
		right = p.x;
		bottom = p.y;
	}
	void SetLeftBottom(BPoint p)
	{
		left = p.x;
		bottom = p.y;
	}
	void SetRightTop(BPoint p)
	{
		right = p.x;
		top = p.y;
	}

	// Grows (negative) or shrinks (positive) every edge.
	void InsetBy(float dx, float dy);
	void InsetBy(BPoint delta) { InsetBy(delta.x, delta.y); }
	BRect& InsetBySelf(float dx, float dy);
	BRect InsetByCopy(float dx, float dy) const;
	void OffsetBy(float dx, float dy);
	void OffsetBy(BPoint delta) { OffsetBy(delta.x, delta.y); }
	BRect& OffsetBySelf(float dx, float dy);
	BRect OffsetByCopy(float dx, float dy) const;
	void OffsetTo(float x, float y);
	void OffsetTo(BPoint p) { OffsetTo(p.x, p.y); }
	BRect& OffsetToSelf(float x, float y);
	BRect OffsetToCopy(float x, float y) const;

	bool IsValid() const { return left <= right && top <= bottom; }
	float Width() const { return right - left; }
	float Height() const { return bottom - top; }
	// Width() and Height() rounded up to whole pixels: like them, one less than the number of
	// pixel columns or rows covered (a 10-pixel-wide rectangle has IntegerWidth() 9; an
	// invalid one is negative). Saturated, so IntegerWidth() + 1 never overflows.
	int32 IntegerWidth() const;
	int32 IntegerHeight() const;

	bool Intersects(BRect r) const;
	bool Contains(BPoint p) const;
	bool Contains(BRect r) const;

	// Intersection; invalid when the two do not meet.
	BRect operator&(BRect r) const;
	// The smallest rectangle holding both (an invalid operand is ignored).
	BRect operator|(BRect r) const;

	bool operator==(BRect r) const;
	bool operator!=(BRect r) const { return !(*this == r); }

	void PrintToStream() const;
};
