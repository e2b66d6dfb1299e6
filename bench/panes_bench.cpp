// A universal pane on a headless window showing a folder of 10 000 files switches its kind (the
// message its pop-up sends): the time from the message to the new kind's first rows on screen
// (goal: under 100 ms), for every pair of kinds. The folder is made once under $TMPDIR (or /tmp)
// as "corvale-panes-10000".
#include "corvale/CorvalePrefs.h"
#include "corvale/UniversalListView.h"
#include "corvale_lib/OutlineEntryListView.h"
#include "corvale_lib/Pooler.h"
#include "thumbnails/ThumbnailPaneView.h"
#include "thumbnails/ThumbnailView.h"

#include <app/Message.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <storage/Entry.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "testing/HeadlessApp.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 10000;

fs::path
bench_folder()
{
	const char* tmp = getenv("TMPDIR");
	fs::path folder =
	    fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "corvale-panes-10000";
	fs::path last = folder / ("file" + std::to_string(kEntries - 1));
	if (!fs::exists(last)) {
		fs::create_directories(folder);
		for (int i = 0; i < kEntries; i++) {
			char name[32];
			snprintf(name, sizeof name, "file%d", i);
			std::ofstream(folder / name) << "x";
		}
	}
	return folder;
}

int32
shown_rows(KUniversalListView* pane)
{
	if (auto* single = dynamic_cast<KSingleListView*>(pane->InnerPane()))
		return single->EntryList()->FullListCountItems();
	if (auto* thumbnails = dynamic_cast<KThumbnailPaneView*>(pane->InnerPane()))
		return thumbnails->ThumbnailView()->CountItems();
	return 0;
}

bool
listed(KUniversalListView* pane)
{
	if (auto* single = dynamic_cast<KSingleListView*>(pane->InnerPane()))
		return single->EntryList()->CountPendingListings() == 0 &&
		       single->EntryList()->FullListCountItems() == kEntries;
	if (auto* thumbnails = dynamic_cast<KThumbnailPaneView*>(pane->InnerPane()))
		return thumbnails->PendingWork() == 0 &&
		       thumbnails->ThumbnailView()->CountItems() == kEntries;
	return false;
}

// A window that, after each dispatch, checks the condition it was given and notes when it first
// holds.
class TimingWindow : public BWindow
{
public:
	TimingWindow() : BWindow(BRect(20, 20, 619, 469), "bench", B_TITLED_WINDOW, 0)
	{
		fDone = create_sem(0, "condition");
	}
	~TimingWindow() override { delete_sem(fDone); }

	void DispatchMessage(BMessage* message, BHandler* target) override
	{
		BWindow::DispatchMessage(message, target);
		Check();
	}
	// With the window locked.
	void Expect(std::function<bool()> condition)
	{
		fCondition = std::move(condition);
		Check();
	}
	void Wait() { acquire_sem(fDone); }
	bigtime_t when = 0;

private:
	void Check()
	{
		if (fCondition && fCondition()) {
			fCondition = nullptr;
			when = system_time();
			release_sem(fDone);
		}
	}

	std::function<bool()> fCondition;
	sem_id fDone;
};

struct Setup
{
	Setup()
	{
		main_pooler = new KPooler();
		main_prefs = new KCorvalePrefs();
		window = new TimingWindow();
		pane = new KUniversalListView(
		    window->Bounds(), "universal", PANE_LIST, 0, B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
		window->Lock();
		window->AddChild(pane);
		window->Unlock();
		window->Show();
		app.WaitUntilIdle();
	}
	~Setup()
	{
		window->Lock();
		thread_id thread = window->Thread();
		window->Quit();
		status_t result;
		wait_for_thread(thread, &result);
		delete main_pooler;
		main_pooler = nullptr;
		delete main_prefs;
		main_prefs = nullptr;
	}
	// Switches as the pop-up does, and waits until condition holds.
	void Switch(pane_type kind, std::function<bool()> condition)
	{
		window->Lock();
		BMessage choose(kPaneChooseKind);
		choose.AddInt32("pane_type", kind);
		window->PostMessage(&choose, pane->PaneInfoView());
		window->Expect(std::move(condition));
		window->Unlock();
		window->Wait();
	}

	kits_testing::HeadlessApp app{800, 600};
	TimingWindow* window;
	KUniversalListView* pane;
};

void
BM_SwitchKind(benchmark::State& state)
{
	entry_ref folder;
	get_ref_for_path(bench_folder().c_str(), &folder);
	pane_type from = pane_type(state.range(0)), to = pane_type(state.range(1));
	Setup setup;
	setup.window->Lock();
	setup.pane->SetDirectory(&folder, false);
	setup.window->Unlock();
	for (auto _ : state) {
		setup.Switch(from, [&] { return setup.pane->PaneType() == from && listed(setup.pane); });
		bigtime_t start = system_time();
		setup.Switch(
		    to, [&] { return setup.pane->PaneType() == to && shown_rows(setup.pane) > 0; });
		state.SetIterationTime(double(setup.window->when - start) / 1e6);
		// The rest of the listing is not part of the switch.
		setup.Switch(to, [&] { return listed(setup.pane); });
	}
}

} // namespace

BENCHMARK(BM_SwitchKind)
    ->ArgNames({"from", "to"})
    ->Args({PANE_LIST, PANE_THUMBNAILS})
    ->Args({PANE_THUMBNAILS, PANE_LIST})
    ->Args({PANE_LIST, PANE_OUTLINE})
    ->Args({PANE_OUTLINE, PANE_LIST})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

BENCHMARK_MAIN();
