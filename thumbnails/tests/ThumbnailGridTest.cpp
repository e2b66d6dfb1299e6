/*
 * Pins the grid's line breaking, frames, hit tests, item walk, drawing and JPEG snapshot to
 * numbers worked out by hand. A test fills a Grid with items of fixed size, runs UpdateThumbnail
 * with a wrap width and compares the result; apart from drawing and snapshots no view is needed,
 * so null is passed. Two sums recur: an item uses its width plus 1 when lines are broken, and a
 * line takes its tallest item plus 1, so a line of height 100 at 0 is followed by one at 101.
 */
#include "thumbnails/Thumbnail.h"

#include <interface/Bitmap.h>
#include <interface/View.h>
#include <storage/File.h>
#include <translation/TranslationUtils.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "TestItem.h"

namespace {

// A grid owning its items.
struct Grid : KThumbnail
{
	// Items are added without a layout pass, so each test runs UpdateThumbnail itself before
	// reading lines or frames.
	explicit Grid(const std::vector<std::pair<float, float>>& sizes, float spacing = 0)
	{
		SetItemSpacing(spacing);
		for (auto [w, h] : sizes)
			Add(w, h);
	}
	// Deletes whatever is still in the grid; an item taken out with RemoveItem is the test's to
	// delete.
	~Grid() override { MakeEmpty(true); }
	TestItem* Add(float w, float h, rgb_color color = {200, 0, 0, 255})
	{
		// The tag is the index the item is about to get.
		auto* item = new TestItem(w, h, color, CountItems());
		AddItem(item, -1);
		return item;
	}
	TestItem* Item(int32 i) const { return static_cast<TestItem*>(ItemAt(i)); }
	// "first-last" of every line, with "*" on the justified ones.
	std::string Lines() const
	{
		std::string out;
		for (int32 i = 0; i < CountLines(); i++) {
			const line_desc* line = LineAt(i);
			out += (out.empty() ? "" : " ") + std::to_string(line->first) + "-" +
			       std::to_string(line->last) + (line->justify ? "*" : "");
		}
		return out;
	}
};

std::vector<std::pair<float, float>>
Same(int count, float w, float h = 100)
{
	return std::vector<std::pair<float, float>>(count, {w, h});
}

std::string
TempPath(const char* name)
{
	const char* home = getenv("HOME");
	return std::string(home != nullptr ? home : "/tmp") + "/" + name;
}

} // namespace

TEST(ThumbnailGridTest, LayoutTable)
{
	struct Case
	{
		const char* what;
		std::vector<std::pair<float, float>> sizes;
		float wrap;
		float spacing;
		const char* lines;
		// The right edge is the widest line's item widths without the extra pixels, the bottom the
		// sum of the line heights plus 1 each. Seven items of 96 give 3 * 96 = 288 and 3 * 101 =
		// 303; with spacing 40, two to a line give 2 * 136 = 272.
		BRect bounds;
	} cases[] = {
	    {"empty grid", {}, 300, 0, "", BRect(0, 0, 0, 0)},
	    {"three of 96 to a line, a last short line", Same(7, 96), 300, 0, "0-2* 3-5* 6-6",
	        BRect(0, 0, 288, 303)},
	    {"a wide item first", {{400, 50}, {100, 50}}, 300, 0, "0-0* 1-1", BRect(0, 0, 400, 102)},
	    {"a wide item in the middle", {{100, 50}, {400, 60}, {100, 50}}, 300, 0, "0-0* 1-1* 2-2",
	        BRect(0, 0, 400, 163)},
	    {"one item alone wider than the wrap width", {{400, 50}}, 300, 0, "0-0*",
	        BRect(0, 0, 400, 51)},
	    {"spacing counts in every item", Same(4, 96), 300, 40, "0-1* 2-3", BRect(0, 0, 272, 202)},
	    {"wrapped lines start their edge without the first pixel", Same(5, 96), 290, 0, "0-1* 2-4",
	        BRect(0, 0, 288, 202)},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		Grid grid(c.sizes, c.spacing);
		grid.UpdateThumbnail(nullptr, c.wrap);
		EXPECT_EQ(grid.Lines(), c.lines);
		EXPECT_EQ(grid.GridBounds(), c.bounds);
		EXPECT_FALSE(grid.NeedsUpdate());
		EXPECT_EQ(grid.FirstDirty(), -1);
	}
}

TEST(ThumbnailGridTest, LineFramesAndItemFrames)
{
	Grid grid(Same(7, 96));
	grid.UpdateThumbnail(nullptr, 300);
	ASSERT_EQ(grid.CountLines(), 3);
	// The line's frame counts 97 per item, 291 for three, although the items themselves end at
	// 288.
	EXPECT_EQ(grid.LineAt(0)->frame, BRect(0, 0, 291, 100));
	EXPECT_EQ(grid.LineAt(1)->frame, BRect(0, 101, 291, 201));
	EXPECT_EQ(grid.LineAt(2)->frame, BRect(0, 202, 97, 302));
	// The widest justified line steps by 0; the last line (not justified) by 1.
	EXPECT_EQ(grid.ItemFrame(0), BRect(0, 0, 96, 100));
	// With a step of 0, neighbours share a column: item 0 ends and item 1 starts at 96.
	EXPECT_EQ(grid.ItemFrame(1), BRect(96, 0, 192, 100));
	EXPECT_EQ(grid.ItemFrame(5), BRect(192, 101, 288, 201));
	EXPECT_EQ(grid.ItemFrame(6), BRect(0, 202, 96, 302));
	// No line holds it: the last line's frame.
	EXPECT_EQ(grid.ItemFrame(99), BRect(0, 202, 97, 302));

	Grid empty({});
	empty.UpdateThumbnail(nullptr, 300);
	EXPECT_EQ(empty.ItemFrame(0), BRect(0, 0, 0, 0));
	// The zero frame of an empty grid must not count as a hit, not even at its own corner.
	EXPECT_EQ(empty.IndexOf(BPoint(0, 0)), -1);
	EXPECT_EQ(empty.IndexOf(BPoint(10, 10)), -1);
}

// Each addition dirties only the tail, so a pass picks up from lines already laid out. The outcome
// must not depend on how many passes there were; the width of 290 brings in the different start of
// later lines.
TEST(ThumbnailGridTest, PassesAfterEachAdditionGiveTheLinesOfOneFullPass)
{
	struct Case
	{
		std::vector<std::pair<float, float>> sizes;
		float wrap;
	} cases[] = {
	    {Same(7, 96), 290},
	    {Same(9, 96), 300},
	    {{{100, 10}, {400, 20}, {50, 30}, {50, 10}, {250, 5}, {10, 10}, {300, 40}}, 300},
	};
	for (const Case& c : cases) {
		Grid whole(c.sizes);
		whole.UpdateThumbnail(nullptr, c.wrap);
		Grid streamed({});
		for (auto [w, h] : c.sizes) {
			streamed.Add(w, h);
			streamed.UpdateThumbnail(nullptr, c.wrap);
		}
		EXPECT_EQ(streamed.Lines(), whole.Lines());
		EXPECT_EQ(streamed.GridBounds(), whole.GridBounds());
		for (int32 i = 0; i < whole.CountLines(); i++)
			EXPECT_EQ(streamed.LineAt(i)->frame, whole.LineAt(i)->frame);
	}
}

TEST(ThumbnailGridTest, RemovingTheLastItemsKeepsTheGridWidth)
{
	Grid grid({{100, 10}, {100, 10}, {400, 10}});
	grid.UpdateThumbnail(nullptr, 300);
	EXPECT_EQ(grid.GridBounds().right, 400);
	delete grid.RemoveItem(2L);
	grid.UpdateThumbnail(nullptr, 300);
	EXPECT_EQ(grid.Lines(), "0-1");
	// The two items left need only 200, yet the right edge stays at 400. The height does follow
	// the single remaining line, 10 + 1.
	EXPECT_EQ(grid.GridBounds(), BRect(0, 0, 400, 11));
}

TEST(ThumbnailGridTest, InvalidateKeepsTheLowestIndex)
{
	Grid grid(Same(3, 10));
	grid.UpdateThumbnail(nullptr, 300);
	// The return value is the lowest dirty index before the call: -1 on a clean grid, then 2. The
	// 5 changes nothing as it is higher, and the 1 takes over.
	EXPECT_EQ(grid.InvalidateItem(2), -1);
	EXPECT_EQ(grid.InvalidateItem(5), 2);
	EXPECT_EQ(grid.InvalidateItem(1), 2);
	EXPECT_EQ(grid.FirstDirty(), 1);
	EXPECT_TRUE(grid.NeedsUpdate());
}

TEST(ThumbnailGridTest, HitTestsOnEdgesAndGaps)
{
	// Line 0 of height 120, line 1 of height 100.
	{
		Grid grid({{96, 120}, {96, 80}, {96, 100}});
		grid.UpdateThumbnail(nullptr, 200);
		ASSERT_EQ(grid.Lines(), "0-1* 2-2");
		struct
		{
			BPoint point;
			int32 index;
		} hits[] = {
		    {BPoint(10, 119), 0},
		    {BPoint(10, 120), -1}, // line 0's bottom edge belongs to the next line
		    {BPoint(10, 120.5), -1},
		    {BPoint(10, 121), 2},
		    {BPoint(10, 220.5), 2},
		    {BPoint(10, 221), -1}, // the last line's bottom edge: no line follows
		    {BPoint(96, 50), 0},   // the shared column of a widest line: the first frame
		    {BPoint(97, 50), 1},
		    {BPoint(-1, 50), -1},
		};
		for (auto hit : hits) {
			SCOPED_TRACE(testing::Message() << hit.point.x << "," << hit.point.y);
			EXPECT_EQ(grid.IndexOf(hit.point), hit.index);
		}
	}
	// A justified line narrower than the grid has gaps of the spacing between its frames.
	Grid grid({{140, 10}, {140, 10}, {100, 10}, {100, 10}, {150, 10}});
	// The first line makes the grid 280 wide. The second holds only 200, and the spare 80 shared
	// by its two items puts 40 after each, so item 3 starts at 140.
	grid.UpdateThumbnail(nullptr, 300);
	ASSERT_EQ(grid.Lines(), "0-1* 2-3* 4-4");
	EXPECT_EQ(grid.ItemFrame(2), BRect(0, 11, 100, 21));
	EXPECT_EQ(grid.ItemFrame(3), BRect(140, 11, 240, 21));
	struct
	{
		float x;
		int32 index;
	} hits[] = {{0, 2}, {100, 2}, {100.5, -1}, {120, -1}, {139.9, -1}, {140, 3}, {240, 3},
	    {241, -1}, {279, -1}};
	// Both edges of a frame, such as 100 and 140, still hit; anything between them falls in the
	// gap.
	for (auto hit : hits) {
		SCOPED_TRACE(hit.x);
		BRect frame;
		int32 index = grid.IndexOf(BPoint(hit.x, 15), &frame);
		EXPECT_EQ(index, hit.index);
		if (index >= 0)
			EXPECT_EQ(frame, grid.ItemFrame(index));
	}
	// The last line (not justified) steps by 1.
	Grid last({{100, 10}, {100, 10}});
	last.UpdateThumbnail(nullptr, 300);
	// One pixel of step: 100 + 1 = 101.
	EXPECT_EQ(last.ItemFrame(1), BRect(101, 0, 201, 10));
}

TEST(ThumbnailGridTest, WalkVisitsEveryItemOnceInOrder)
{
	Grid grid({{140, 10}, {140, 30}, {100, 10}, {100, 20}, {150, 10}, {400, 5}, {20, 5}});
	grid.UpdateThumbnail(nullptr, 300);
	long index = -1, lineIndex = -1;
	bool endOfLine = true;
	BRect frame, lineFrame;
	KThumbnailItem* item = nullptr;
	std::vector<long> visited;
	std::vector<long> lines;
	status_t status;
	while ((status = grid.GetNextItemLocation(
	            &index, &frame, &lineIndex, &lineFrame, &endOfLine, &item)) == B_OK) {
		visited.push_back(index);
		lines.push_back(lineIndex);
		EXPECT_EQ(item, grid.ItemAt(index));
		// The walk works out frames as it goes; they must agree with the direct lookup.
		EXPECT_EQ(frame, grid.ItemFrame(index));
		EXPECT_EQ(lineFrame, grid.LineAt((int32)lineIndex)->frame);
	}
	// Running out of items has its own status, apart from the failure for a missing line checked
	// below.
	EXPECT_EQ(status, K_THUMBNAIL_WALK_END);
	EXPECT_EQ(visited, (std::vector<long>{0, 1, 2, 3, 4, 5, 6}));
	EXPECT_EQ(grid.Lines(), "0-1* 2-3* 4-4* 5-5* 6-6");
	EXPECT_EQ(lines, (std::vector<long>{0, 0, 1, 1, 2, 3, 4}));

	// Skipping the rest of each line after its first item.
	index = -1, lineIndex = -1, endOfLine = true;
	visited.clear();
	while (grid.GetNextItemLocation(&index, &frame, &lineIndex, &lineFrame, &endOfLine, &item) ==
	       B_OK) {
		visited.push_back(index);
		// Setting the flag by hand makes the next call go to the following line, the shortcut the
		// view's rubber band uses.
		endOfLine = true;
	}
	EXPECT_EQ(visited, (std::vector<long>{0, 2, 4, 5, 6}));

	// A walk of an empty grid ends at once; a walk on a line that is gone fails.
	Grid empty({});
	empty.UpdateThumbnail(nullptr, 300);
	index = -1, lineIndex = -1, endOfLine = true;
	EXPECT_EQ(empty.GetNextItemLocation(&index, &frame, &lineIndex, &lineFrame, &endOfLine, &item),
	    K_THUMBNAIL_WALK_END);
	lineIndex = 3, endOfLine = false;
	EXPECT_EQ(empty.GetNextItemLocation(&index, &frame, &lineIndex, &lineFrame, &endOfLine, &item),
	    K_THUMBNAIL_WALK_NO_LINE);
}

TEST(ThumbnailGridTest, DrawTouchesOnlyTheItemsOfTheUpdate)
{
	Grid grid(Same(40, 96)); // 3 to a line at 300, lines 101 apart
	grid.UpdateThumbnail(nullptr, 300);
	BBitmap canvas(grid.GridBounds(), B_BITMAP_ACCEPTS_VIEWS, B_RGB32);
	// Once added, the view belongs to the bitmap and is deleted with it.
	auto* view = new BView(canvas.Bounds(), "canvas", B_FOLLOW_NONE, B_WILL_DRAW);
	canvas.AddChild(view);
	// A view attached to a bitmap may be drawn into only while the bitmap is locked.
	ASSERT_TRUE(canvas.Lock());
	// Line 2 (items 6 to 8), its second and third items only.
	grid.Draw(BRect(100, 210, 250, 290), view, true, true);
	canvas.Unlock();
	for (int32 i = 0; i < grid.CountItems(); i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(grid.Item(i)->draws, (i == 7 || i == 8) ? 1 : 0);
	}
}

namespace {

rgb_color
PixelOf(const BBitmap* bitmap, int32 x, int32 y)
{
	const uint8* p = static_cast<const uint8*>(bitmap->Bits()) + y * bitmap->BytesPerRow() + 4 * x;
	// B_RGB32 stores blue first, then green and red, so the bytes are swapped back; the fourth is
	// ignored.
	return rgb_color{p[2], p[1], p[0], 255};
}

::testing::AssertionResult
Near(rgb_color got, rgb_color want)
{
	// JPEG is lossy, so each channel may be off by up to 24.
	auto off = [](uint8 a, uint8 b) { return std::abs(int(a) - int(b)) > 24; };
	if (off(got.red, want.red) || off(got.green, want.green) || off(got.blue, want.blue))
		return ::testing::AssertionFailure()
		       << "got " << int(got.red) << "," << int(got.green) << "," << int(got.blue)
		       << " want " << int(want.red) << "," << int(want.green) << "," << int(want.blue);
	return ::testing::AssertionSuccess();
}

// Gives -1 for a file that cannot be examined, so a missing file is not mistaken for an empty one.
off_t
SizeOf(const std::string& path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

} // namespace

TEST(ThumbnailGridTest, SnapshotDecodesBackWithItsSizeAndPixels)
{
	const rgb_color red{220, 20, 20, 255}, green{20, 200, 20, 255}, blue{20, 20, 220, 255};
	const rgb_color white{255, 255, 255, 255};
	Grid grid({}, 40);
	grid.Add(60, 50, red);
	grid.Add(60, 50, green);
	grid.Add(60, 50, red);
	grid.Add(60, 30, green);
	// Each item counts 60 + 40 = 100 wide, so two use 202 of 250 and a third would not fit. Both
	// lines are 50 high, giving 2 * 51 = 102.
	grid.UpdateThumbnail(nullptr, 250);
	ASSERT_EQ(grid.Lines(), "0-1* 2-3");
	ASSERT_EQ(grid.GridBounds(), BRect(0, 0, 200, 102));

	// A tile of one colour, so the expected background does not depend on where the tiling starts.
	BBitmap tile(BRect(0, 0, 15, 15), B_RGB32);
	for (int32 y = 0; y < 16; y++) {
		for (int32 x = 0; x < 16; x++) {
			uint8* p = static_cast<uint8*>(tile.Bits()) + y * tile.BytesPerRow() + 4 * x;
			p[0] = blue.blue, p[1] = blue.green, p[2] = blue.red, p[3] = 255;
		}
	}
	struct
	{
		const char* name;
		const BBitmap* background;
		// The colour expected where no item draws: white without a background, otherwise the
		// tile's.
		rgb_color empty;
	} cases[] = {{"plain.jpg", nullptr, white}, {"tiled.jpg", &tile, blue}};
	for (auto& c : cases) {
		SCOPED_TRACE(c.name);
		std::string path = TempPath(c.name);
		{
			// The inner scope closes the file before it is read back by its path.
			BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
			ASSERT_EQ(file.InitCheck(), B_OK);
			ASSERT_EQ(grid.SaveToFile(&file, c.background), B_OK);
		}
		std::unique_ptr<BBitmap> back(BTranslationUtils::GetBitmap(path.c_str()));
		ASSERT_NE(back, nullptr);
		ASSERT_EQ(back->Bounds(), BRect(0, 0, 200, 102));
		ASSERT_TRUE(back->ColorSpace() == B_RGB32 || back->ColorSpace() == B_RGBA32);
		EXPECT_TRUE(Near(PixelOf(back.get(), 50, 25), red));      // item 0
		EXPECT_TRUE(Near(PixelOf(back.get(), 150, 25), green));   // item 1
		EXPECT_TRUE(Near(PixelOf(back.get(), 50, 70), red));      // item 2 on line 1
		EXPECT_TRUE(Near(PixelOf(back.get(), 150, 70), green));   // item 3, 30 high
		EXPECT_TRUE(Near(PixelOf(back.get(), 150, 95), c.empty)); // below item 3's content
		EXPECT_TRUE(Near(PixelOf(back.get(), 196, 70), c.empty)); // right of the last line
	}
}

TEST(ThumbnailGridTest, SnapshotRefusesWithoutWriting)
{
	Grid grid(Same(2, 50));
	grid.UpdateThumbnail(nullptr, 300);
	std::string path = TempPath("refused.jpg");
	{
		BFile create(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
		ASSERT_EQ(create.InitCheck(), B_OK);
	}
	// Opened for reading only, so the snapshot cannot be written; the BFile below was never opened
	// at all.
	BFile readOnly(path.c_str(), B_READ_ONLY);
	ASSERT_EQ(readOnly.InitCheck(), B_OK);
	EXPECT_EQ(grid.SaveToFile(&readOnly, nullptr), B_ERROR);
	BFile unset;
	EXPECT_EQ(grid.SaveToFile(&unset, nullptr), B_ERROR);
	// The file was created empty and must still be empty after both refusals.
	EXPECT_EQ(SizeOf(path), 0);

	// Too tall for a JPEG image, and too large for one bitmap.
	Grid tall({{50, 70000}});
	// A JPEG side is limited to 65535 pixels, and this one is 70000 high.
	tall.UpdateThumbnail(nullptr, 300);
	Grid huge({{30000, 30000}, {30000, 30000}});
	// Both items fit on one line, about 60000 by 30000 pixels; at 4 bytes each that is some 7 GB.
	huge.UpdateThumbnail(nullptr, 100000);
	for (Grid* big : {&tall, &huge}) {
		// Writable this time, so the refusal can only come from the grid's size.
		BFile file(path.c_str(), B_WRITE_ONLY);
		ASSERT_EQ(file.InitCheck(), B_OK);
		status_t status = big->SaveToFile(&file, nullptr);
		// Which limit is met first may differ, so either status is accepted; what counts is that
		// nothing reached the file.
		EXPECT_TRUE(status == B_BAD_VALUE || status == B_NO_MEMORY) << status;
		EXPECT_EQ(SizeOf(path), 0);
	}
}
