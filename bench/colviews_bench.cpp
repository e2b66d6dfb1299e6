// A column list view under its header in a 600x600 window on the headless display, with 1 000
// and 100 000 rows of four columns (name, size, date, kind). Goals: sorting 100 000 rows by a
// column takes under 5 times std::sort of their keys; scrolling by a page and redrawing the rows
// in view take the same time at 1 000 and 100 000 rows; resizing a column redraws only what is in
// view.
#include "RatioReporter.h"

#include "column_list/Column.h"
#include "column_list/ColumnListItem.h"
#include "column_list/ColumnListView.h"
#include "column_list/HeaderView.h"
#include "layout/Packer.h"

#include <app/Application.h>
#include <display/headless/HeadlessDisplay.h>
#include <interface/Window.h>
#include <support/List.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// These IDs double as positions: Setup adds the columns in this order, so ColumnAt(kSize) finds
// the size column. They are also benchmark arguments, so main() looks up sort by size under a name
// containing "/1". Reordering them means changing the AddColumn calls and those names too.
enum
{
	kName,
	kSize,
	kDate,
	kKind
};

// A row whose cells are drawn and compared by column ID, with a numeric shortcut in SortKey for
// size and date. Compare and SortKey must put those two columns in the same order.
class BenchRow : public KColumnListItem
{
public:
	BenchRow(std::string name, int64 size, int32 date, std::string kind) :
	    name(std::move(name)), size(size), date(date), kind(std::move(kind))
	{
	}
	// Fills the background on a complete redraw or when the row is selected; otherwise the text
	// goes over what is already there. The text comes either from the local buffer or straight
	// from the row's string, so names and kinds are not copied.
	void DrawCell(uint32, KColumn* column, BView* owner, BRect frame, bool complete) override
	{
		if (complete || IsSelected()) {
			owner->SetLowColor(IsSelected() ? rgb_color{180, 180, 220, 255} : owner->ViewColor());
			owner->FillRect(frame, B_SOLID_LOW);
		}
		// Large enough for any int64: at most 19 digits, a sign and the terminator.
		char text[32];
		const char* shown = text;
		switch (column->ID()) {
		case kName:
			shown = name.c_str();
			break;
		case kSize:
			snprintf(text, sizeof(text), "%lld", (long long)size);
			break;
		case kDate:
			snprintf(text, sizeof(text), "%d", int(date));
			break;
		default:
			shown = kind.c_str();
			break;
		}
		owner->SetHighColor(0, 0, 0);
		BRect line = frame;
		// The fill above used the full frame; the text gets one that ends 3 pixels higher.
		line.bottom -= 3;
		column->DrawAdjustedString(owner, line, shown);
	}
	int32 Compare(KColumn* column, BListItem* other) override
	{
		auto* row = static_cast<BenchRow*>(other);
		// With no column given, rows compare by name.
		switch (column == nullptr ? kName : column->ID()) {
		case kName:
			return name.compare(row->name);
		case kSize:
			// Compared in steps because the sizes are int64 and the result is int32, which a
			// difference might not fit.
			return size < row->size ? -1 : (size > row->size ? 1 : 0);
		case kDate:
			// The subtraction cannot overflow with Setup's dates, which run from 0 to 99 999.
			// Dates of opposite sign near the int32 limits would need a comparison like the one
			// for sizes.
			return date - row->date;
		default:
			return kind.compare(row->kind);
		}
	}
	// Returns false for the text columns and for no column, leaving the key untouched; those have
	// just Compare to order them. A date is widened to int64.
	bool SortKey(KColumn* column, int64* key) override
	{
		if (column == nullptr || (column->ID() != kSize && column->ID() != kDate))
			return false;
		*key = column->ID() == kSize ? size : date;
		return true;
	}
	std::string name;
	int64 size;
	int32 date;
	std::string kind;
};

// Owns the application thread and the rows. The benchmarks lock the window themselves and must
// unlock it before this object is destroyed.
struct Setup
{
	std::thread appThread;
	BApplication* app = nullptr;
	BWindow* window = nullptr;
	KColumnListView* list = nullptr;
	KHeaderView* header = nullptr;
	std::vector<BListItem*> rows;

	explicit Setup(int32 count)
	{
		// The display is in place before the application and the window are created.
		display::Display::SetDefault(new display::HeadlessDisplay(800, 700));
		std::promise<BApplication*> made;
		auto ready = made.get_future();
		// Run() blocks until the application quits, so it gets its own thread, which also creates
		// and deletes the application. The promise hands the pointer back, and the window is not
		// built until it has arrived.
		appThread = std::thread([&made] {
			BApplication* a = new BApplication("application/x-vnd.corvale-bench");
			made.set_value(a);
			a->Run();
			delete a;
		});
		app = ready.get();
		window = new BWindow(
		    BRect(0, 0, 599, 599), "colviews", B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
		list = new KColumnListView(
		    BRect(0, 0, 100, 100), "list", B_MULTIPLE_SELECTION_LIST, B_FOLLOW_ALL, B_WILL_DRAW);
		int32 flags = COLUMN_SELECTABLE | COLUMN_MOVABLE | COLUMN_RESIZABLE | COLUMN_HIDDABLE;
		list->AddColumn(
		    new KColumn("Name", kName, 220, flags, ACTION_SORT_ON_SELECT, B_ALIGN_LEFT, true));
		list->AddColumn(
		    new KColumn("Size", kSize, 90, flags, ACTION_SORT_ON_SELECT, B_ALIGN_RIGHT, true));
		list->AddColumn(
		    new KColumn("Date", kDate, 110, flags, ACTION_SORT_ON_SELECT, B_ALIGN_RIGHT, true));
		list->AddColumn(
		    new KColumn("Kind", kKind, 120, flags, ACTION_SORT_ON_SELECT, B_ALIGN_LEFT, true));
		BView* panel = new BView(window->Bounds(), "panel", B_FOLLOW_ALL, B_WILL_DRAW);
		panel->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
		panel->AddChild(pack_column_list(panel->Bounds(), "packer", list, true, true, B_NO_BORDER));
		window->AddChild(panel);
		header = list->HeaderView();
		window->Show();
		// The fixed seed gives the same names in each run, and BM_KeySort repeats it to sort the
		// same ones.
		std::mt19937 random(7);
		const char* kinds[] = {"text", "image", "folder", "query", "application"};
		char text[64];
		for (int32 i = 0; i < count; i++) {
			// Eight is the minimum width, not a limit: 42 becomes "entry 00000042.txt", but
			// 4294967295 keeps its ten digits. Name order is therefore not numeric order.
			snprintf(text, sizeof(text), "entry %08u.txt", unsigned(random()));
			rows.push_back(new BenchRow(
			    text, int64(random() % 10000000), int32(random() % 100000), kinds[random() % 5]));
		}
		// The window is already shown and has its own thread, so the list is changed under its
		// lock. Adding the rows in one batch and updating here keeps the first drawing out of the
		// measurements.
		window->Lock();
		BList batch(count);
		for (BListItem* row : rows)
			batch.AddItem(row);
		list->AddList(&batch);
		window->UpdateIfNeeded();
		window->Unlock();
	}
	~Setup()
	{
		if (window->Lock()) {
			// Emptying the list does not delete its items, so the rows are still ours to free.
			// They go after the window, when no view can draw them.
			list->MakeEmpty();
			// Quit() deletes the window and its views and gives up the lock, hence no Unlock().
			window->Quit();
		}
		for (BListItem* row : rows)
			delete row;
		// Ends Run(); the join then also waits for the application's deletion, before the default
		// display is cleared.
		app->PostMessage(B_QUIT_REQUESTED);
		appThread.join();
		display::Display::SetDefault(nullptr);
	}
	// Swaps about one row in 97 with a random row at or before it, so the list stays largely in
	// order. With 1 000 rows, i runs 999, 902, ... 29, which is 11 swaps; with 100 000 rows it is
	// 1 031.
	void Shuffle(std::mt19937& random)
	{
		for (int32 i = list->CountItems() - 1; i > 0; i -= 97)
			list->SwapItems(i, int32(random() % (i + 1)));
	}
};

void
BM_ColSort(benchmark::State& state)
{
	Setup setup(int32(state.range(0)));
	// Held through the whole loop, so the window's own thread cannot handle messages or draw
	// during a sort.
	setup.window->Lock();
	KColumn* column = setup.list->ColumnAt(int32(state.range(1)));
	setup.list->Select(column);
	std::mt19937 random(3);
	for (auto _ : state) {
		// Sorting leaves the list in order, so it is disturbed again before each pass, off the
		// clock.
		state.PauseTiming();
		setup.Shuffle(random);
		state.ResumeTiming();
		setup.list->SortColumn(column);
	}
	setup.window->Unlock();
}

// The baseline: std::sort of the same keys, shuffled the same way.
void
BM_KeySort(benchmark::State& state)
{
	int32 count = int32(state.range(0));
	std::mt19937 random(7);
	char text[64];
	std::vector<std::string> names;
	std::vector<int64> sizes;
	for (int32 i = 0; i < count; i++) {
		snprintf(text, sizeof(text), "entry %08u.txt", unsigned(random()));
		names.push_back(text);
		sizes.push_back(int64(random() % 10000000));
		// Two values are thrown away because a row in Setup uses four: name, size, date and kind.
		// Without this the names would drift from Setup's after the first.
		random();
		random();
	}
	// Sorted once up front, so the timed sorts start from an ordered list with some swaps, as in
	// BM_ColSort.
	std::sort(names.begin(), names.end());
	std::sort(sizes.begin(), sizes.end());
	std::mt19937 shuffle(3);
	for (auto _ : state) {
		state.PauseTiming();
		for (int32 i = count - 1; i > 0; i -= 97) {
			// Same seed, step and formula as Setup::Shuffle, so the same pairs of positions are
			// swapped.
			int32 j = int32(shuffle() % (i + 1));
			std::swap(names[i], names[j]);
			std::swap(sizes[i], sizes[j]);
		}
		state.ResumeTiming();
		if (state.range(1) == kName)
			std::sort(names.begin(), names.end());
		else
			std::sort(sizes.begin(), sizes.end());
	}
}

void
BM_ColReverse(benchmark::State& state)
{
	Setup setup(int32(state.range(0)));
	setup.window->Lock();
	// Selected once before timing, so each timed call selects a column that is already the
	// selected one.
	setup.list->Select(setup.list->ColumnAt(kName));
	for (auto _ : state)
		setup.list->Select(setup.list->ColumnAt(kName));
	setup.window->Unlock();
}

void
BM_ColScrollPage(benchmark::State& state)
{
	Setup setup(int32(state.range(0)));
	setup.window->Lock();
	float page = setup.list->Bounds().Height();
	float end = setup.list->ItemFrame(setup.list->CountItems() - 1).bottom;
	for (auto _ : state) {
		// Goes back to the top when another page would pass the last row. With a page of 500 and
		// an end of 1 200, a bottom of 500 moves to 1 000; next, 1 500 is too far, so the view
		// returns to the top and scrolls to 1 000 again.
		if (setup.list->Bounds().bottom + page > end)
			setup.list->ScrollTo(BPoint(0, 0));
		setup.list->ScrollBy(0, page);
		setup.window->UpdateIfNeeded();
	}
	setup.window->Unlock();
}

void
BM_ColRedrawVisible(benchmark::State& state)
{
	Setup setup(int32(state.range(0)));
	setup.window->Lock();
	// Starts in the middle, at row 50 000 of 100 000, so a cost that grows with the rows above the
	// view would show. The update that follows keeps this scroll's drawing out of the loop.
	setup.list->ScrollTo(BPoint(0, setup.list->ItemFrame(setup.list->CountItems() / 2).top));
	setup.window->UpdateIfNeeded();
	for (auto _ : state) {
		setup.list->Invalidate();
		setup.window->UpdateIfNeeded();
	}
	setup.window->Unlock();
}

// The size column's border dragged back and forth by 40 pixels, heads and rows redrawn at once.
void
BM_ColResize(benchmark::State& state)
{
	Setup setup(int32(state.range(0)));
	setup.window->Lock();
	KColumn* column = setup.list->ColumnAt(kSize);
	float left = column->LeftBorder();
	int32 i = 0;
	for (auto _ : state) {
		// Alternates between 70 and 110 pixels from the column's left edge, so each pass really
		// changes the width; even the first differs from the initial 90.
		setup.header->ResizeColumn(column, BPoint(left + 70 + (i++ % 2) * 40, 5));
		setup.window->UpdateIfNeeded();
	}
	setup.window->Unlock();
}

void
sort_args(benchmark::internal::Benchmark* b)
{
	// Yields four runs, named by their arguments: 1000/0, 1000/1, 100000/0 and 100000/1.
	for (int64 rows : {1000, 100000})
		for (int64 column : {kName, kSize})
			b->Args({rows, column});
}

} // namespace

BENCHMARK(BM_ColSort)->Apply(sort_args)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_KeySort)->Apply(sort_args)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ColReverse)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ColScrollPage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ColRedrawVisible)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_ColResize)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

int
main(int argc, char** argv)
{
	setenv("KITS_DISPLAY", "headless", 1);
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	// Gives 0 when the divisor has no time, for instance if a filter left that benchmark out. Both
	// times of a pair are registered in the same unit, so the unit cancels.
	auto ratio = [&](const char* a, const char* b) {
		double tb = reporter.Time(b);
		return tb > 0 ? reporter.Time(a) / tb : 0.0;
	};
	// The names must match the registered ones exactly: function, arguments, then the "real_time"
	// that UseRealTime() adds.
	printf("sort by name, 100 000 rows / std::sort of the names: %.2f (goal < 5)\n",
	    ratio("BM_ColSort/100000/0/real_time", "BM_KeySort/100000/0/real_time"));
	printf("sort by size, 100 000 rows / std::sort of the sizes: %.2f (goal < 5)\n",
	    ratio("BM_ColSort/100000/1/real_time", "BM_KeySort/100000/1/real_time"));
	printf("scroll a page, 100 000 / 1 000 rows: %.2f (goal ~1)\n",
	    ratio("BM_ColScrollPage/100000/real_time", "BM_ColScrollPage/1000/real_time"));
	printf("redraw the rows in view, 100 000 / 1 000 rows: %.2f (goal ~1)\n",
	    ratio("BM_ColRedrawVisible/100000/real_time", "BM_ColRedrawVisible/1000/real_time"));
	printf("resize a column, 100 000 / 1 000 rows: %.2f (goal ~1)\n",
	    ratio("BM_ColResize/100000/real_time", "BM_ColResize/1000/real_time"));
	benchmark::Shutdown();
	return 0;
}
