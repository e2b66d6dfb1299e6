// Redrawing a 1024x768 window full of controls (buttons, check boxes, radio buttons, sliders,
// status bars, boxes, a scroll view): the whole window, and one check box toggled. Headless and
// on X11 (a private Xvfb, skipped when Xvfb is missing). Goal: a full redraw within a 60 Hz
// frame (16.7 ms).
#include <benchmark/benchmark.h>

#include <app/Application.h>
#include <display/headless/HeadlessDisplay.h>
#include <display/x11/X11Display.h>
#include <interface/Box.h>
#include <interface/Button.h>
#include <interface/CheckBox.h>
#include <interface/RadioButton.h>
#include <interface/ScrollBar.h>
#include <interface/ScrollView.h>
#include <interface/Slider.h>
#include <interface/StatusBar.h>
#include <interface/StringView.h>
#include <interface/Window.h>

#include <cstdio>
#include <future>
#include <thread>

#include "testing/XvfbServer.h"

namespace {

// The application on its own thread and one window full of controls, whichever display is the
// default when Start() is called. A started Setup must be stopped: destroying a std::thread that
// was never joined ends the process. The view pointers belong to the window and are dead after
// Stop().
struct Setup
{
	std::thread appThread;
	BApplication* app = nullptr;
	BWindow* window = nullptr;
	BView* top = nullptr;
	BCheckBox* toggled = nullptr;
	int32 controls = 0;

	void Start()
	{
		std::promise<BApplication*> made;
		auto ready = made.get_future();
		// The application is created, run and deleted on this thread, as Run() does not return
		// until it quits. Start() waits for the pointer before making the window.
		appThread = std::thread([&made] {
			BApplication* a = new BApplication("application/x-vnd.corvale-bench");
			made.set_value(a);
			a->Run();
			delete a;
		});
		app = ready.get();
		window = new BWindow(BRect(0, 0, 1023, 767), "controls", B_NO_BORDER_WINDOW_LOOK,
		    B_NORMAL_WINDOW_FEEL, 0);
		top = new BView(window->Bounds(), "top", B_FOLLOW_ALL, B_WILL_DRAW);
		window->AddChild(top);
		// Four columns of boxes, each with a column of controls.
		for (int col = 0; col < 4; col++) {
			for (int row = 0; row < 2; row++) {
				// Boxes repeat every 254 pixels across and 300 down: column 1, row 1 gives (262,
				// 308, 508, 600). The controls inside are placed relative to their box.
				BBox* box = new BBox(BRect(8 + col * 254, 8 + row * 300, 254 + col * 254, 300 + row * 300), "box");
				box->SetLabel("Group of controls");
				top->AddChild(box);
				char label[64];
				for (int i = 0; i < 4; i++) {
					snprintf(label, sizeof(label), "Button %d", i);
					box->AddChild(new BButton(BRect(10, 22 + i * 30, 115, 46 + i * 30), "b", label, nullptr));
					snprintf(label, sizeof(label), "Option %d", i);
					BCheckBox* check = new BCheckBox(BRect(125, 24 + i * 30, 236, 42 + i * 30), "c", label, nullptr);
					// Every second check box starts switched on, so both looks are drawn.
					check->SetValue(i % 2);
					box->AddChild(check);
					// Keeps the first check box, "Option 0" of the top left group, which starts
					// off.
					if (toggled == nullptr)
						toggled = check;
					snprintf(label, sizeof(label), "Choice %d", i);
					box->AddChild(new BRadioButton(BRect(10, 144 + i * 20, 115, 162 + i * 20), "r", label, nullptr));
					controls += 3;
				}
				// The upper row of boxes gets block thumbs, the lower row triangles.
				BSlider* slider = new BSlider(BRect(125, 144, 236, 200), "s", "Level", nullptr, 0, 100, row ? B_TRIANGLE_THUMB : B_BLOCK_THUMB);
				slider->SetHashMarks(B_HASH_MARKS_BOTH);
				slider->SetHashMarkCount(6);
				slider->SetLimitLabels("low", "high");
				slider->SetValue(30 + col * 10);
				box->AddChild(slider);
				BStatusBar* status = new BStatusBar(BRect(10, 232, 236, 262), "p", "Progress: ", "items");
				// Update() adds to the current value, which is 0 in a new bar, so the four columns
				// show 40, 50, 60 and 70.
				status->Update(40 + col * 10, nullptr, "4 / 10 ");
				box->AddChild(status);
				box->AddChild(new BStringView(BRect(10, 268, 236, 284), "t", "A line of text under the bar"));
				// Slider, status bar and text line. With the 12 from the loop that makes 15 a box
				// and 120 in the window, the boxes themselves not counted.
				controls += 3;
			}
		}
		window->Show();
	}

	void Stop()
	{
		// Quit() needs the lock and releases it by deleting the window, so there is no Unlock().
		// The application is told to quit after that, and the join waits until its thread has
		// deleted it.
		if (window->Lock())
			window->Quit();
		app->PostMessage(B_QUIT_REQUESTED);
		appThread.join();
	}
};

// Shared by the four benchmarks; the caller must have set the default display, since Start() opens
// the window on it.
void
run(benchmark::State& state, bool whole)
{
	Setup setup;
	setup.Start();
	for (auto _ : state) {
		// Locked per pass rather than around the loop, so the window's own thread gets its turn
		// between passes.
		setup.window->Lock();
		if (whole)
			setup.top->Invalidate();
		else
			setup.toggled->SetValue(!setup.toggled->Value());
		setup.window->UpdateIfNeeded();
		// Waits for the display to finish what was sent; otherwise a pass could end with drawing
		// still queued, above all on X11.
		setup.window->Sync();
		setup.window->Unlock();
	}
	// A rate counter is divided by the elapsed time: 100 passes in 2 seconds show as 50.
	state.counters["fps"] =
	    benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
	state.counters["controls"] = setup.controls;
	setup.Stop();
}

void
headless(benchmark::State& state, bool whole)
{
	display::Display::SetDefault(new display::HeadlessDisplay(1024, 768));
	run(state, whole);
	display::Display::SetDefault(nullptr);
}

void
x11(benchmark::State& state, bool whole)
{
	// Lives until this function returns, so the server outlasts the window and the use of the
	// display.
	kits_testing::XvfbServer server(1024, 768);
	if (!server.Running()) {
		// Both early returns come before the timing loop and report the benchmark as skipped, with
		// the reason.
		state.SkipWithError(server.Why().c_str());
		return;
	}
	display::X11Display* display = display::X11Display::Open(server.Name().c_str());
	if (display == nullptr) {
		state.SkipWithError("cannot open the Xvfb display");
		return;
	}
	display::Display::SetDefault(display);
	run(state, whole);
	// Cleared after run() has stopped the application, while the server is still up.
	display::Display::SetDefault(nullptr);
}

void
BM_HeadlessControlsRedraw(benchmark::State& state)
{
	headless(state, true);
}
void
BM_HeadlessCheckBoxToggle(benchmark::State& state)
{
	headless(state, false);
}
void
BM_X11ControlsRedraw(benchmark::State& state)
{
	x11(state, true);
}
void
BM_X11CheckBoxToggle(benchmark::State& state)
{
	x11(state, false);
}

} // namespace

// Full redraws are shown in milliseconds to compare with the 16.7 ms frame, toggles in
// microseconds.
BENCHMARK(BM_HeadlessControlsRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeadlessCheckBoxToggle)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_X11ControlsRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_X11CheckBoxToggle)->Unit(benchmark::kMicrosecond)->UseRealTime();

int
main(int argc, char** argv)
{
	// Overrides a value already in the environment. The X11 benchmarks do not depend on it, as
	// they set their display themselves.
	setenv("KITS_DISPLAY", "headless", 1);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
