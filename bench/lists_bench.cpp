// A list view in a 400x600 window on the headless display, with 1 000 and 100 000 string rows:
// adding all in one call, sorting, selecting a row, scrolling by a page, redrawing the rows in
// view, removing all. Goals: scrolling and redrawing do not grow with the rows held; the others
// stay within n log n (the 100 000 figure at most ~170 times the 1 000 one).
#include <benchmark/benchmark.h>

#include <app/Application.h>
#include <display/headless/HeadlessDisplay.h>
#include <interface/ListView.h>
#include <interface/ScrollView.h>
#include <interface/Window.h>
#include <support/List.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <random>
#include <thread>
#include <vector>

namespace {

// Fixture for one run: the application loop runs on its own thread, while the benchmark thread
// builds the window, fills the list and drives it under the window lock. The items vector owns the
// rows; the list only borrows them, so the same rows can be added and removed repeatedly.
struct Setup
{
	std::thread appThread;
	BApplication* app = nullptr;
	BWindow* window = nullptr;
	BListView* list = nullptr;
	std::vector<BListItem*> items;

	explicit Setup(int32 rows)
	{
		display::Display::SetDefault(new display::HeadlessDisplay(800, 700));
		// The application is created on the thread that runs its loop; waiting on the future keeps
		// the window from being built before it exists.
		std::promise<BApplication*> made;
		auto ready = made.get_future();
		appThread = std::thread([&made] {
			BApplication* a = new BApplication("application/x-vnd.corvale-bench");
			made.set_value(a);
			a->Run();
			delete a;
		});
		app = ready.get();
		window = new BWindow(BRect(0, 0, 399, 599), "lists", B_NO_BORDER_WINDOW_LOOK,
		    B_NORMAL_WINDOW_FEEL, 0);
		list = new BListView(BRect(0, 0, 384, 599), "list", B_MULTIPLE_SELECTION_LIST,
		    B_FOLLOW_ALL);
		window->AddChild(new BScrollView("scroll", list, B_FOLLOW_ALL, 0, false, true,
		    B_NO_BORDER));
		window->Show();
		// The fixed seed gives the same rows in each run; the 1 000 rows are the first 1 000 of
		// the 100 000.
		std::mt19937 random(7);
		char text[64];
		for (int32 i = 0; i < rows; i++) {
			snprintf(text, sizeof(text), "entry %08u.txt", unsigned(random()));
			items.push_back(new BStringItem(text));
		}
	}
	// The caller holds the window lock and starts with an empty list, or rows would appear twice.
	// The batch carries only pointers and can go once AddList returns.
	void Fill()
	{
		BList batch(int32(items.size()));
		for (BListItem* item : items)
			batch.AddItem(item);
		list->AddList(&batch);
	}
	~Setup()
	{
		// Rows leave the list before the window takes the view down, and are deleted only
		// afterwards. Quit consumes the lock, so no Unlock follows.
		if (window->Lock()) {
			list->MakeEmpty();
			window->Quit();
		}
		for (BListItem* item : items)
			delete item;
		app->PostMessage(B_QUIT_REQUESTED);
		// Run returns on the quit message and the thread deletes the application; the display is
		// reset only after that.
		appThread.join();
		display::Display::SetDefault(nullptr);
	}
};

// The sort passes pointers to the list's slots, hence the extra dereference. The cast relies on
// each row being a BStringItem.
int
by_text(const void* a, const void* b)
{
	return strcmp((*(BStringItem* const*)a)->Text(), (*(BStringItem* const*)b)->Text());
}

void
BM_ListAddAll(benchmark::State& state)
{
	Setup setup(int32(state.range(0)));
	setup.window->Lock();
	for (auto _ : state) {
		setup.Fill();
		state.PauseTiming();
		// Emptied off the clock, so each pass adds to an empty list.
		setup.list->MakeEmpty();
		state.ResumeTiming();
	}
	setup.window->Unlock();
}

void
BM_ListRemoveAll(benchmark::State& state)
{
	Setup setup(int32(state.range(0)));
	setup.window->Lock();
	for (auto _ : state) {
		state.PauseTiming();
		setup.Fill();
		state.ResumeTiming();
		setup.list->MakeEmpty();
	}
	setup.window->Unlock();
}

void
BM_ListSort(benchmark::State& state)
{
	Setup setup(int32(state.range(0)));
	setup.window->Lock();
	setup.Fill();
	std::mt19937 random(3);
	for (auto _ : state) {
		// Stepping by 97 makes 11 swaps for 1 000 rows and 1 031 for 100 000, so passes sort a
		// list largely in order already.
		state.PauseTiming();
		// Shuffled again, so each sort has work to do.
		for (int32 i = setup.list->CountItems() - 1; i > 0; i -= 97)
			setup.list->SwapItems(i, int32(random() % (i + 1)));
		state.ResumeTiming();
		setup.list->SortItems(by_text);
	}
	setup.window->Unlock();
}

void
BM_ListSelect(benchmark::State& state)
{
	Setup setup(int32(state.range(0)));
	setup.window->Lock();
	setup.Fill();
	int32 count = setup.list->CountItems();
	int32 i = 0;
	for (auto _ : state) {
		setup.list->Select((i * 7919) % count);
		i++;
	}
	setup.window->Unlock();
}

void
BM_ListScrollPage(benchmark::State& state)
{
	Setup setup(int32(state.range(0)));
	setup.window->Lock();
	setup.Fill();
	// Draws what filling left pending, so the first timed scroll does not pay for it.
	setup.window->UpdateIfNeeded();
	float page = setup.list->Bounds().Height();
	for (auto _ : state) {
		// Returns to the top when another page would pass the last row, keeping each pass a real
		// scroll.
		if (setup.list->Bounds().bottom + page > setup.list->ItemFrame(setup.list->CountItems() - 1).bottom)
			setup.list->ScrollTo(BPoint(0, 0));
		setup.list->ScrollBy(0, page);
		setup.window->UpdateIfNeeded();
	}
	setup.window->Unlock();
}

void
BM_ListRedrawVisible(benchmark::State& state)
{
	Setup setup(int32(state.range(0)));
	setup.window->Lock();
	setup.Fill();
	// Starts at the middle row, 50 000 of 100 000, so a redraw that walked the rows above the view
	// would show in the time.
	setup.list->ScrollTo(BPoint(0, setup.list->ItemFrame(setup.list->CountItems() / 2).top));
	setup.window->UpdateIfNeeded();
	for (auto _ : state) {
		setup.list->Invalidate();
		setup.window->UpdateIfNeeded();
	}
	setup.window->Unlock();
}

} // namespace

BENCHMARK(BM_ListAddAll)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ListSort)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ListSelect)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ListScrollPage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ListRedrawVisible)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ListRemoveAll)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

int
main(int argc, char** argv)
{
	// Set before any Setup creates an application; the final 1 replaces an inherited value.
	setenv("KITS_DISPLAY", "headless", 1);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
