// The thumbnail grid. Goals: a layout pass of 10 000 items after a wrap-width change under
// 10 ms; a hit test in microseconds; the redraw of one screenful (1024 x 768) the same whatever
// the number of items held (compare the arguments); selecting and deselecting n items linear in n.
#include <benchmark/benchmark.h>

#include "thumbnails/Thumbnail.h"
#include "thumbnails/ThumbnailView.h"

#include <interface/Bitmap.h>
#include <interface/View.h>

#include <memory>
#include <random>
#include <vector>

namespace {

struct Item : KThumbnailItem
{
	Item(float w, float h) : w(w), h(h) {}
	void Draw(BView* view, BRect frame, bool, bool, bool) override
	{
		view->SetHighColor(120, 30, 30);
		view->FillRect(BRect(frame.left, frame.top, frame.left + w - 1, frame.top + h - 1));
	}
	void Update(BView*, BFont*) override
	{
		SetWidth(w);
		SetHeight(h);
	}
	float w, h;
};

// Items 64 to 96 pixels on a side (thumbnails of assorted shapes with a label).
template <class Grid>
void
Fill(Grid& grid, int64 count)
{
	std::mt19937 random(7);
	std::uniform_int_distribution<int> side(64, 96);
	for (int64 i = 0; i < count; i++)
		grid.AddItem(new Item((float)side(random), (float)side(random) + 16), -1);
}

struct Grid : KThumbnail
{
	~Grid() override { MakeEmpty(true); }
};

void
BM_LayoutAfterWrapWidthChange(benchmark::State& state)
{
	Grid grid;
	Fill(grid, state.range(0));
	grid.UpdateThumbnail(nullptr, 1014);
	float widths[2] = {790, 1014};
	int turn = 0;
	for (auto _ : state) {
		grid.InvalidateItem(0);
		grid.UpdateThumbnail(nullptr, widths[turn ^= 1]);
	}
	state.counters["lines"] = grid.CountLines();
}
BENCHMARK(BM_LayoutAfterWrapWidthChange)->Arg(10000)->Unit(benchmark::kMillisecond);

void
BM_HitTest(benchmark::State& state)
{
	Grid grid;
	Fill(grid, state.range(0));
	grid.UpdateThumbnail(nullptr, 1014);
	std::mt19937 random(11);
	std::uniform_real_distribution<float> x(0, grid.GridBounds().right);
	std::uniform_real_distribution<float> y(0, grid.GridBounds().bottom);
	std::vector<BPoint> points;
	for (int i = 0; i < 1024; i++)
		points.emplace_back(x(random), y(random));
	size_t next = 0;
	for (auto _ : state) {
		BRect frame;
		benchmark::DoNotOptimize(grid.IndexOf(points[next++ & 1023], &frame));
	}
}
BENCHMARK(BM_HitTest)->Arg(10000);

// One screenful in the middle of the grid, drawn into a bitmap of the screen's size.
void
BM_RedrawScreenful(benchmark::State& state)
{
	Grid grid;
	Fill(grid, state.range(0));
	grid.UpdateThumbnail(nullptr, 1014);
	BBitmap canvas(BRect(0, 0, 1023, 767), B_BITMAP_ACCEPTS_VIEWS, B_RGB32);
	auto* view = new BView(canvas.Bounds(), "canvas", B_FOLLOW_NONE, B_WILL_DRAW);
	canvas.AddChild(view);
	canvas.Lock();
	float top = std::floor(grid.GridBounds().bottom / 2);
	view->SetOrigin(0, -top);
	BRect update(0, top, 1023, top + 767);
	for (auto _ : state)
		grid.Draw(update, view, true, true);
	canvas.Unlock();
}
BENCHMARK(BM_RedrawScreenful)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A view on no window: the selection bookkeeping alone.
void
BM_SelectAndClear(benchmark::State& state)
{
	KThumbnailView view(
	    BRect(0, 0, 1023, 767), "grid", B_MULTIPLE_SELECTION_LIST, B_FOLLOW_NONE, 0);
	Fill(view, state.range(0));
	view.UpdateThumbnail();
	for (auto _ : state) {
		for (int32 i = 0; i < view.CountItems(); i++)
			view.AddItemToSelection(view.ItemAt(i));
		for (int32 i = 0; i < view.CountItems(); i += 2)
			view.RemoveItemFromSelection(view.ItemAt(i));
		benchmark::DoNotOptimize(view.CurrentSelection(0));
		view.MakeSelectionEmpty();
	}
	view.MakeEmpty(true);
	state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SelectAndClear)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

BENCHMARK_MAIN();
