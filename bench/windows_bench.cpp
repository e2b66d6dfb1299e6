// Frames per second of a full 1920x1080 window redraw and of a small invalidated rectangle,
// on the headless display and on X11 (a private Xvfb, skipped when Xvfb is missing).
#include <benchmark/benchmark.h>

#include <app/Application.h>
#include <display/headless/HeadlessDisplay.h>
#include <display/x11/X11Display.h>
#include <interface/View.h>
#include <interface/Window.h>

#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "testing/XvfbServer.h"

namespace {

// A view that paints every pixel it is asked to: a fill, a grid of lines, some text.
class Canvas : public BView
{
public:
	Canvas(BRect frame) : BView(frame, "canvas", B_FOLLOW_ALL, B_WILL_DRAW) {}
	void Draw(BRect update) override
	{
		SetHighColor(230, 232, 236);
		FillRect(update);
		SetHighColor(90, 100, 120);
		for (float x = update.left - (int)update.left % 64; x <= update.right; x += 64)
			StrokeLine(BPoint(x, update.top), BPoint(x, update.bottom));
		for (float y = update.top - (int)update.top % 64; y <= update.bottom; y += 64)
			StrokeLine(BPoint(update.left, y), BPoint(update.right, y));
		DrawString("Corvale", BPoint(update.left + 10, update.top + 20));
	}
};

struct Setup
{
	std::thread appThread;
	BApplication* app = nullptr;
	BWindow* window = nullptr;
	Canvas* canvas = nullptr;

	void Start()
	{
		std::promise<BApplication*> made;
		auto ready = made.get_future();
		appThread = std::thread([&made] {
			BApplication* a = new BApplication("application/x-vnd.corvale-bench");
			made.set_value(a);
			a->Run();
			delete a;
		});
		app = ready.get();
		window = new BWindow(
		    BRect(0, 0, 1919, 1079), "bench", B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
		canvas = new Canvas(window->Bounds());
		window->AddChild(canvas);
		window->Show();
	}

	void Stop()
	{
		if (window->Lock())
			window->Quit();
		app->PostMessage(B_QUIT_REQUESTED);
		appThread.join();
	}
};

void
redraw(benchmark::State& state, BRect area)
{
	Setup setup;
	setup.Start();
	for (auto _ : state) {
		setup.window->Lock();
		setup.canvas->Invalidate(area);
		setup.window->UpdateIfNeeded();
		setup.window->Sync();
		setup.window->Unlock();
	}
	state.counters["fps"] =
	    benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
	setup.Stop();
}

void
headless(benchmark::State& state, BRect area)
{
	display::Display::SetDefault(new display::HeadlessDisplay(1920, 1080));
	redraw(state, area);
	display::Display::SetDefault(nullptr);
}

void
x11(benchmark::State& state, BRect area)
{
	kits_testing::XvfbServer server(1920, 1080);
	if (!server.Running()) {
		state.SkipWithError(server.Why().c_str());
		return;
	}
	display::X11Display* display = display::X11Display::Open(server.Name().c_str());
	if (display == nullptr) {
		state.SkipWithError("cannot open the Xvfb display");
		return;
	}
	display::Display::SetDefault(display);
	redraw(state, area);
	display::Display::SetDefault(nullptr);
}

const BRect kFull(0, 0, 1919, 1079);
const BRect kSmall(400, 300, 431, 331);

void
BM_HeadlessFullRedraw(benchmark::State& state)
{
	headless(state, kFull);
}
void
BM_HeadlessSmallUpdate(benchmark::State& state)
{
	headless(state, kSmall);
}
void
BM_X11FullRedraw(benchmark::State& state)
{
	x11(state, kFull);
}
void
BM_X11SmallUpdate(benchmark::State& state)
{
	x11(state, kSmall);
}

} // namespace

BENCHMARK(BM_HeadlessFullRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeadlessSmallUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_X11FullRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_X11SmallUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();

int
main(int argc, char** argv)
{
	// The headless runs use the display set up by each benchmark.
	setenv("KITS_DISPLAY", "headless", 1);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
