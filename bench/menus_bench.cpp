// Opening a 1 000-item pop-up menu on the headless display: from Go() until the menu window has
// laid the items out, drawn and put itself on the screen (goal: under 30 ms).
#include <benchmark/benchmark.h>

#include <app/Message.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/Window.h>

#include <memory>
#include <string>

#include "testing/HeadlessApp.h"

namespace {

BPopUpMenu*
make_menu(int32 count)
{
	auto* menu = new BPopUpMenu("", false, false);
	for (int32 i = 0; i < count; i++) {
		std::string label = "Item number " + std::to_string(i) + " of the long menu";
		menu->AddItem(new BMenuItem(label.c_str(), new BMessage('item'), i < 26 ? 'a' + i : 0));
	}
	return menu;
}

// A new menu each time (every label measured), or the same one opened again.
void
BM_OpenThousandItemMenu(benchmark::State& state)
{
	auto app = std::make_unique<kits_testing::HeadlessApp>(1280, 1024);
	bool fresh = state.range(1) != 0;
	BPopUpMenu* menu = make_menu((int32)state.range(0));
	for (auto _ : state) {
		menu->Go(BPoint(10, 10), false, true, true);
		app->WaitUntilIdle();
		state.PauseTiming();
		app->Key("\x1b");
		if (fresh) {
			delete menu;
			menu = make_menu((int32)state.range(0));
		}
		state.ResumeTiming();
	}
	delete menu;
	app.reset();
}
BENCHMARK(BM_OpenThousandItemMenu)
    ->ArgNames({"items", "fresh"})
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
