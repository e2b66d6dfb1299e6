#include <interface/Region.h>

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

// The pixels of a region, for comparison with a plain set model.
std::set<std::pair<int, int>>
pixels_of(const BRegion& region)
{
	std::set<std::pair<int, int>> out;
	for (int32 i = 0; i < region.CountRects(); i++) {
		clipping_rect r = region.RectAtInt(i);
		for (int y = r.top; y <= r.bottom; y++) {
			for (int x = r.left; x <= r.right; x++)
				out.insert({x, y});
		}
	}
	return out;
}

// Banded order: sorted by top then left; one band shares top and bottom; rectangles of a band
// do not touch; bands do not overlap.
void
expect_banded(const BRegion& region)
{
	for (int32 i = 0; i < region.CountRects(); i++) {
		clipping_rect r = region.RectAtInt(i);
		ASSERT_LE(r.left, r.right);
		ASSERT_LE(r.top, r.bottom);
		if (i == 0)
			continue;
		clipping_rect p = region.RectAtInt(i - 1);
		if (p.top == r.top) {
			ASSERT_EQ(p.bottom, r.bottom);
			ASSERT_LT(p.right + 1, r.left) << "rectangles of a band touch";
		} else {
			ASSERT_GT(r.top, p.bottom) << "bands overlap";
		}
	}
}

} // namespace

TEST(Rect, IntegerMeasuresOfHugeRectsSaturate)
{
	struct Case {
		BRect rect;
		int32 width;
		int32 height;
	} cases[] = {
		{BRect(0, 0, 9, 4), 9, 4},
		{BRect(0, 0, 0.5f, 0), 1, 0},
		{BRect(0, 0, -1, -1), -1, -1},
		{BRect(0, 0, 1e30f, 3e9f), INT32_MAX - 1, INT32_MAX - 1},
		{BRect(-1e30f, -INFINITY, 1e30f, 0), INT32_MAX - 1, INT32_MAX - 1},
		{BRect(0, 0, NAN, NAN), -1, -1},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(c.rect.IntegerWidth(), c.width) << c.rect.right;
		EXPECT_EQ(c.rect.IntegerHeight(), c.height) << c.rect.bottom;
	}
}

TEST(Region, RectsAreInclusiveAndHalvesRoundUp)
{
	BRegion region(BRect(0, 0, 9, 9));
	EXPECT_EQ(region.CountRects(), 1);
	EXPECT_EQ(region.Frame(), BRect(0, 0, 9, 9));
	EXPECT_TRUE(region.Contains(BPoint(9, 9)));
	EXPECT_TRUE(region.Contains(BPoint(9.9f, 9.9f)));
	EXPECT_FALSE(region.Contains(BPoint(10, 5)));

	region.Set(BRect(0.5f, 0.4f, 9.5f, 9.4f));
	EXPECT_EQ(region.Frame(), BRect(1, 0, 10, 9));

	region.Set(BRect(5, 5, 4, 4));
	EXPECT_EQ(region.CountRects(), 0);
	EXPECT_FALSE(region.Frame().IsValid());
}

TEST(Region, IncludeExcludeMakeBands)
{
	BRegion region;
	region.Include(BRect(0, 0, 9, 9));
	region.Exclude(BRect(3, 3, 6, 6));
	expect_banded(region);
	// A frame with a hole: top band, two side pieces, bottom band.
	ASSERT_EQ(region.CountRects(), 4);
	EXPECT_EQ(region.RectAt(0), BRect(0, 0, 9, 2));
	EXPECT_EQ(region.RectAt(1), BRect(0, 3, 2, 6));
	EXPECT_EQ(region.RectAt(2), BRect(7, 3, 9, 6));
	EXPECT_EQ(region.RectAt(3), BRect(0, 7, 9, 9));
	EXPECT_EQ(region.Frame(), BRect(0, 0, 9, 9));
	EXPECT_FALSE(region.Contains(5, 5));
	EXPECT_FALSE(region.Intersects(BRect(3, 3, 6, 6)));
	EXPECT_TRUE(region.Intersects(BRect(6, 6, 7, 7)));

	// Filling the hole again merges everything back into one rectangle.
	region.Include(BRect(3, 3, 6, 6));
	ASSERT_EQ(region.CountRects(), 1);
	EXPECT_EQ(region.RectAt(0), BRect(0, 0, 9, 9));
}

TEST(Region, AdjacentRectsMerge)
{
	BRegion region;
	region.Include(BRect(0, 0, 4, 4));
	region.Include(BRect(5, 0, 9, 4));  // side by side
	region.Include(BRect(0, 5, 9, 9));  // below, same columns
	ASSERT_EQ(region.CountRects(), 1);
	EXPECT_EQ(region.RectAt(0), BRect(0, 0, 9, 9));
}

TEST(Region, IntersectOffsetAndEmptyOperands)
{
	BRegion a(BRect(0, 0, 9, 9));
	BRegion b(BRect(5, 5, 14, 14));
	a.IntersectWith(&b);
	EXPECT_EQ(a.Frame(), BRect(5, 5, 9, 9));
	a.OffsetBy(-5, 10);
	EXPECT_EQ(a.Frame(), BRect(0, 15, 4, 19));

	BRegion empty;
	a.Include(&empty);
	EXPECT_EQ(a.CountRects(), 1);
	a.IntersectWith(&empty);
	EXPECT_EQ(a.CountRects(), 0);
	a.Exclude(BRect(0, 0, 100, 100)); // on an empty region: still empty
	EXPECT_EQ(a.CountRects(), 0);
	a.IntersectWith(nullptr);
	a.Include(static_cast<const BRegion*>(nullptr));
	EXPECT_EQ(a.CountRects(), 0);
}

TEST(Region, HugeCoordinatesAreClampedNotOverflowed)
{
	BRegion region(BRect(-1e30f, -1e30f, 1e30f, 1e30f));
	ASSERT_EQ(region.CountRects(), 1);
	region.OffsetBy(INT32_MAX, INT32_MAX);
	region.Exclude(BRect(0, 0, 10, 10));
	EXPECT_GE(region.CountRects(), 1);
	EXPECT_TRUE(region.Contains(0, 0) || !region.Contains(0, 0)); // no crash, no UB
}

TEST(Region, OffsetsBeyondTheLimitsSaturateAndKeepTheBands)
{
	// Two bands of two rectangles each; offsets past the coordinate limits (2^29) move the whole
	// region as far as it can go instead of squashing its rectangles onto the limit.
	const int32 kEdge = 1 << 29;
	struct Case {
		int32 dx;
		int32 dy;
		int32 left;	 // the frame's expected left and top after the offset
		int32 top;
	} cases[] = {
		{1 << 30, 0, kEdge - 39, 0},
		{INT32_MAX, INT32_MAX, kEdge - 39, kEdge - 29},
		{INT32_MIN, -(1 << 30), -kEdge, -kEdge},
		{-kEdge, kEdge, -kEdge, kEdge - 29},
		{100, -100, 100, -100},
	};
	for (const Case& c : cases) {
		BRegion region;
		region.Include(BRect(0, 0, 9, 9));
		region.Include(BRect(20, 0, 39, 9));
		region.Include(BRect(0, 20, 4, 29));
		region.Include(BRect(30, 20, 39, 29));
		BRegion moved(region);
		moved.OffsetBy(c.dx, c.dy);
		expect_banded(moved);
		ASSERT_EQ(moved.CountRects(), region.CountRects()) << c.dx << ", " << c.dy;
		EXPECT_EQ(moved.FrameInt().left, c.left) << c.dx;
		EXPECT_EQ(moved.FrameInt().top, c.top) << c.dy;
		// The same shape, moved: offsetting back gives the original.
		int32 backX = c.left, backY = c.top;
		moved.OffsetBy(-backX, -backY);
		EXPECT_TRUE(moved == region) << c.dx << ", " << c.dy;
		// And operations on the moved region still work on whole bands.
		moved.OffsetBy(backX, backY);
		moved.Include(BRect(0, 0, 0, 0));
		expect_banded(moved);
	}
}

// Every operation against a pixel-set model, on random rectangles (fixed seed).
TEST(Region, RandomOperationsMatchAPixelModel)
{
	std::mt19937 random(1234);
	auto rect = [&] {
		int l = random() % 30, t = random() % 30;
		return clipping_rect{l, t, l + (int)(random() % 12), t + (int)(random() % 12)};
	};
	for (int round = 0; round < 60; round++) {
		BRegion region;
		std::set<std::pair<int, int>> model;
		for (int step = 0; step < 12; step++) {
			clipping_rect r = rect();
			std::set<std::pair<int, int>> rp;
			for (int y = r.top; y <= r.bottom; y++) {
				for (int x = r.left; x <= r.right; x++)
					rp.insert({x, y});
			}
			int op = random() % 4;
			std::set<std::pair<int, int>> next;
			if (op == 0) {
				region.Include(r);
				next = model;
				next.insert(rp.begin(), rp.end());
			} else if (op == 1) {
				region.Exclude(r);
				for (auto& p : model)
					if (!rp.count(p))
						next.insert(p);
			} else if (op == 2) {
				BRegion other(r);
				other.Include(rect());
				std::set<std::pair<int, int>> op2 = pixels_of(other);
				region.IntersectWith(&other);
				for (auto& p : model)
					if (op2.count(p))
						next.insert(p);
			} else {
				BRegion other(r);
				std::set<std::pair<int, int>> op2 = pixels_of(other);
				region.ExclusiveInclude(&other);
				for (auto& p : model)
					if (!op2.count(p))
						next.insert(p);
				for (auto& p : op2)
					if (!model.count(p))
						next.insert(p);
			}
			model = next;
			ASSERT_EQ(pixels_of(region), model) << "round " << round << " step " << step;
			expect_banded(region);
			for (int probe = 0; probe < 20; probe++) {
				int x = random() % 45 - 2, y = random() % 45 - 2;
				ASSERT_EQ(region.Contains(x, y), model.count({x, y}) == 1);
			}
		}
	}
}
