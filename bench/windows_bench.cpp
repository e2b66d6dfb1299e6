// Frames per second of a full 1920x1080 window redraw and of a small invalidated rectangle,
// on the headless display and on X11 (a private Xvfb, skipped when Xvfb is missing).
//
// The headless full redraw is timed side by side, in the same run, with writing the frame's
// bytes once (memset) and with a small program drawing the same picture into a plain display
// window with the painter and flushing it; the counters x_frame_write and x_plain_window are
// the ratios of the median times (ours / theirs).
#include <benchmark/benchmark.h>

#include <app/Application.h>
#include <display/headless/HeadlessDisplay.h>
#include <display/x11/X11Display.h>
#include <interface/View.h>
#include <interface/Window.h>
#include <interface/painter/Painter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "testing/XvfbServer.h"

namespace {

const BRect kFullArea(0, 0, 1919, 1079);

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

double
median(std::vector<double> v)
{
	std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
	return v[v.size() / 2];
}

// The view's picture drawn straight into a display window's backing store, then flushed.
void
draw_plain(display::DisplayWindow* window, BPrivate::Painter& painter)
{
	display::PixelBuffer b = window->Buffer();
	painter.SetSurface(BPrivate::Surface(b.bits, b.stride * 4, B_RGB32, b.width, b.height));
	BRect update(0, 0, b.width - 1, b.height - 1);
	BPrivate::DrawState& state = painter.State();
	state.high = make_color(230, 232, 236);
	painter.FillRect(update);
	state.high = make_color(90, 100, 120);
	for (float x = update.left; x <= update.right; x += 64)
		painter.StrokeLine(BPoint(x, update.top), BPoint(x, update.bottom));
	for (float y = update.top; y <= update.bottom; y += 64)
		painter.StrokeLine(BPoint(update.left, y), BPoint(update.right, y));
	painter.DrawString("Corvale", -1, BPoint(update.left + 10, update.top + 20));
	display::DisplayRect all{0, 0, b.width, b.height};
	window->Flush(&all, 1);
}

void
BM_HeadlessFullRedrawAgainstPeers(benchmark::State& state)
{
	display::HeadlessDisplay* screen = new display::HeadlessDisplay(1920, 1080);
	display::Display::SetDefault(screen);
	Setup setup;
	setup.Start();
	display::WindowAttributes attributes;
	attributes.frame = display::DisplayRect{0, 0, 1920, 1080};
	attributes.decor = display::Decor::NoBorder;
	std::unique_ptr<display::DisplayWindow> plain = screen->CreateWindow(attributes, nullptr);
	plain->Show();
	BPrivate::Painter painter;
	std::vector<uint32> frame((size_t)1920 * 1080);
	std::vector<double> ours, write, small;
	auto time = [](auto&& work) {
		auto start = std::chrono::steady_clock::now();
		work();
		benchmark::ClobberMemory();
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	};
	for (auto _ : state) {
		double t = time([&] {
			setup.window->Lock();
			setup.canvas->Invalidate(kFullArea);
			setup.window->UpdateIfNeeded();
			setup.window->Sync();
			setup.window->Unlock();
		});
		state.SetIterationTime(t);
		ours.push_back(t);
		write.push_back(time([&] { memset(frame.data(), 0xe6, frame.size() * 4); }));
		small.push_back(time([&] { draw_plain(plain.get(), painter); }));
	}
	state.counters["x_frame_write"] = median(ours) / median(write);
	state.counters["x_plain_window"] = median(ours) / median(small);
	plain.reset();
	setup.Stop();
	display::Display::SetDefault(nullptr);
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
BENCHMARK(BM_HeadlessFullRedrawAgainstPeers)->Unit(benchmark::kMillisecond)->UseManualTime();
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
