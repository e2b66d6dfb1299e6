// Quillet's start: from process_refs on a file with 50 attributes of mixed types to its window
// drawn on the (headless) screen, beside the same time for the frame example program in the same
// run (goal: under 2x the example's). Both programs are loaded as add-ons, as a host loads them.
#include "RatioReporter.h"

#include "app_frame/StandardPrefs.h"

#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/Window.h>
#include <kernel/image.h>
#include <storage/Entry.h>
#include <storage/Node.h>
#include <support/TypeConstants.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/HeadlessApp.h"

namespace fs = std::filesystem;

namespace {

// Times how long a program loaded as an add-on takes from its process_refs entry point to a drawn
// window, for two programs fed the same generated file. The main function creates the headless
// application and the file first, because every launch reads both through the globals gApp and
// gRoot. Each round then calls the entry point on a thread of its own, finds the window by title,
// waits for the application to go idle, and closes the window with the clock stopped. After the
// runs, the two mean times give the printed ratio.
typedef void (*process_refs_func)(entry_ref, BMessage*, void*);

kits_testing::HeadlessApp* gApp = nullptr;
fs::path gRoot;

process_refs_func
load(const char* path)
{
	image_id image = load_add_on(path);
	process_refs_func function = nullptr;
	if (image < 0 || get_image_symbol(image, "process_refs", B_SYMBOL_TYPE_TEXT,
	                     reinterpret_cast<void**>(&function)) != B_OK)
		return nullptr;
	return function;
}

BWindow*
find_window(const std::string& title)
{
	// Polls the window list, yielding between passes, since the window is created while this
	// thread is already looking. There is no time limit, so the title must match the program's
	// window exactly.
	for (;;) {
		for (int32 i = 0; i < BPrivate::count_windows(); i++) {
			BWindow* window = BPrivate::window_at(i);
			if (window != nullptr && title == window->Title())
				return window;
		}
		std::this_thread::yield();
	}
}

void
launch_to_drawn(benchmark::State& state, const char* image, const char* title)
{
	process_refs_func process_refs = load(image);
	if (process_refs == nullptr) {
		state.SkipWithError("cannot load the program image");
		return;
	}
	entry_ref folder, file;
	get_ref_for_path(gRoot.c_str(), &folder);
	get_ref_for_path((gRoot / "file.txt").c_str(), &file);
	BMessage refs(B_REFS_RECEIVED);
	refs.AddRef("refs", &file);
	for (auto _ : state) {
		// The call runs beside this thread, so the window can be found and timed before
		// process_refs has returned.
		std::thread host([&] { process_refs(folder, &refs, nullptr); });
		BWindow* window = find_window(title);
		gApp->WaitUntilIdle(); // drawn and on the screen
		state.PauseTiming();
		if (window->Lock()) {
			state.counters["window_height"] = window->Bounds().Height(); // shows all rows
			window->Unlock();
		}
		BMessenger(window).SendMessage(B_QUIT_REQUESTED);
		host.join();
		// Lets the closing settle before the clock resumes, so that it is not charged to the next
		// launch.
		gApp->WaitUntilIdle();
		state.ResumeTiming();
	}
}

void
BM_FrameExampleToDrawnWindow(benchmark::State& state)
{
	launch_to_drawn(state, FRAME_EXAMPLE_IMAGE, "Frame example");
}

void
BM_QuilletFiftyAttributesToDrawnWindow(benchmark::State& state)
{
	launch_to_drawn(state, QUILLET_IMAGE, "file.txt info");
}

BENCHMARK(BM_FrameExampleToDrawnWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuilletFiftyAttributesToDrawnWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void
make_file()
{
	// A writable array, because mkdtemp replaces the X characters in place.
	char pattern[] = "/tmp/quilletbenchXXXXXX";
	if (mkdtemp(pattern) == nullptr)
		return;
	gRoot = pattern;
	std::ofstream(gRoot / "file.txt") << "data";
	BNode node((gRoot / "file.txt").c_str());
	// The remainder by 3 picks the type: 17 integers, 17 strings and 16 raw blocks of 100 bytes.
	// Strings grow with i: attribute 1 has 41 characters and is written as 42 bytes, with its
	// terminating null.
	for (int i = 0; i < 50; i++) {
		char name[32];
		snprintf(name, sizeof(name), "bench:attr%02d", i);
		if (i % 3 == 0) {
			int64 value = i;
			node.WriteAttr(name, B_INT64_TYPE, 0, &value, sizeof(value));
		} else if (i % 3 == 1) {
			std::string value(40 + i, 'q');
			node.WriteAttr(name, B_STRING_TYPE, 0, value.c_str(), value.size() + 1);
		} else {
			std::vector<char> value(100, char(i));
			node.WriteAttr(name, B_RAW_TYPE, 0, value.data(), value.size());
		}
	}
	// Saved options with private attributes shown, so that all 50 are rows.
	struct SavedOptions : StandardPrefs
	{
		SavedOptions() : StandardPrefs("quillet_settings") {}
		status_t BeforeSaving() override
		{
			BMessage settings;
			settings.AddInt32("quillet::mode", 7);
			return AddMessage("quillet_setting", &settings);
		}
	} prefs;
	prefs.Save();
}

} // namespace

int
main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	gApp = new kits_testing::HeadlessApp(1024, 768);
	make_file();
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	// UseRealTime adds the "/real_time" suffix to a benchmark's name, so the lookups must include
	// it.
	double example = reporter.Time("BM_FrameExampleToDrawnWindow/real_time");
	double quillet = reporter.Time("BM_QuilletFiftyAttributesToDrawnWindow/real_time");
	if (example > 0 && quillet > 0)
		printf("quillet / frame example, launch to drawn window: %.2fx (goal: under 2x)\n",
		    quillet / example);
	fs::remove_all(gRoot);
	delete gApp;
	benchmark::Shutdown();
	return 0;
}
