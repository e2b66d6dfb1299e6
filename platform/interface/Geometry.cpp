/*
 * Float arithmetic on points and rectangles whose edges count as inside. InsetBy, OffsetBy and
 * OffsetTo change the rectangle in place; their Self forms return that same object and their Copy
 * forms work on a copy. Edges are never reordered, so a large inset can leave them crossed.
 */
#include <interface/Point.h>
#include <interface/Rect.h>

#include <cmath>
#include <cstdio>

const BPoint B_ORIGIN(0, 0);

void
BPoint::ConstrainTo(BRect rect)
{
	// The upper bound goes first, so if right is less than left the point ends at left.
	x = max_c(min_c(x, rect.right), rect.left);
	y = max_c(min_c(y, rect.bottom), rect.top);
}

void
BPoint::PrintToStream() const
{
	printf("BPoint(x:%.0f, y:%.0f)\n", x, y);
}

void
BRect::InsetBy(float dx, float dy)
{
	left += dx;
	right -= dx;
	top += dy;
	bottom -= dy;
}

BRect&
BRect::InsetBySelf(float dx, float dy)
{
	InsetBy(dx, dy);
	return *this;
}

BRect
BRect::InsetByCopy(float dx, float dy) const
{
	BRect copy(*this);
	copy.InsetBy(dx, dy);
	return copy;
}

void
BRect::OffsetBy(float dx, float dy)
{
	left += dx;
	right += dx;
	top += dy;
	bottom += dy;
}

BRect&
BRect::OffsetBySelf(float dx, float dy)
{
	OffsetBy(dx, dy);
	return *this;
}

BRect
BRect::OffsetByCopy(float dx, float dy) const
{
	BRect copy(*this);
	copy.OffsetBy(dx, dy);
	return copy;
}

void
BRect::OffsetTo(float x, float y)
{
	// The far edges come first because they need the old left and top to keep the size.
	right = x + (right - left);
	bottom = y + (bottom - top);
	left = x;
	top = y;
}

BRect&
BRect::OffsetToSelf(float x, float y)
{
	OffsetTo(x, y);
	return *this;
}

BRect
BRect::OffsetToCopy(float x, float y) const
{
	BRect copy(*this);
	copy.OffsetTo(x, y);
	return copy;
}

namespace {

// ceil(measure), saturated so that adding 1 (for a count of pixels) never overflows; NaN
// measures as -1 (no pixels).
int32
integer_measure(float measure)
{
	if (std::isnan(measure))
		return -1;
	double value = std::ceil((double)measure);
	// A double holds this limit exactly; a float would round it to 2147483648, which int32 cannot
	// hold. Ordinary measures round up, 9.2 to 10.
	const double limit = (double)INT32_MAX - 1;
	if (value > limit)
		return INT32_MAX - 1;
	if (value < -limit)
		return -(INT32_MAX - 1);
	return (int32)value;
}

} // namespace

int32
BRect::IntegerWidth() const
{
	return integer_measure(right - left);
}

int32
BRect::IntegerHeight() const
{
	return integer_measure(bottom - top);
}

bool
BRect::Intersects(BRect r) const
{
	if (!IsValid() || !r.IsValid())
		return false;
	// Touching edges count: spans 0..10 and 10..20 intersect.
	return left <= r.right && r.left <= right && top <= r.bottom && r.top <= bottom;
}

bool
BRect::Contains(BPoint p) const
{
	return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
}

bool
BRect::Contains(BRect r) const
{
	return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
}

BRect
BRect::operator&(BRect r) const
{
	// Rectangles that do not meet give crossed edges: spans 0..10 and 20..30 yield left 20, right
	// 10.
	return BRect(max_c(left, r.left), max_c(top, r.top), min_c(right, r.right),
		min_c(bottom, r.bottom));
}

BRect
BRect::operator|(BRect r) const
{
	// An invalid side adds nothing to the union; if both are invalid, r is returned.
	if (!IsValid())
		return r;
	if (!r.IsValid())
		return *this;
	return BRect(min_c(left, r.left), min_c(top, r.top), max_c(right, r.right),
		max_c(bottom, r.bottom));
}

bool
BRect::operator==(BRect r) const
{
	return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
}

void
BRect::PrintToStream() const
{
	printf("BRect(l:%.1f, t:%.1f, r:%.1f, b:%.1f)\n", left, top, right, bottom);
}
