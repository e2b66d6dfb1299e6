// The outline entry list view on a headless window showing the 100 000-entry folder
// $CORPUS/big/flat (CORPUS defaults to /tmp/corpus): the time from SetDirectory to the first batch
// in the list (goal: under 50 ms), to all rows listed (goal: within 1.5x of a plain
// listing with stat of the same folder, BM_PlainListingWithStat), and the worst delay of the
// window answering a message while the listing runs (counter "worst_answer_ms", goal: under 50).
#include "corvale_lib/OutlineEntryListView.h"
#include "corvale_lib/Pooler.h"

#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/InterfaceDefs.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <storage/Directory.h>
#include <storage/Entry.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "testing/HeadlessApp.h"

namespace {

std::string
corpus_folder()
{
	const char* corpus = getenv("CORPUS");
	return std::string(corpus != nullptr && *corpus != '\0' ? corpus : "/tmp/corpus") + "/big/flat";
}

class TimedView : public KOutlineEntryListView
{
public:
	TimedView()
	    : KOutlineEntryListView(BRect(0, 0, 399, 299), "outline", B_MINI_ICON, LIST_UNFOLD,
	          B_FOLLOW_ALL, B_WILL_DRAW)
	{
		end = create_sem(0, "listed");
	}
	~TimedView() override { delete_sem(end); }
	void MessageReceived(BMessage* message) override
	{
		KOutlineEntryListView::MessageReceived(message);
		// The first rows are in the list (a batch may be held while more wait behind it).
		if (message->what == kFeederAdd && firstBatch.load() == 0 && FullListCountItems() > 0)
			firstBatch.store(system_time());
		if (message->what == kContentsEnd)
			release_sem(end);
	}
	std::atomic<bigtime_t> firstBatch{0};
	sem_id end;
};

struct Setup
{
	Setup()
	{
		main_pooler = new KPooler();
		window = new BWindow(BRect(20, 20, 419, 319), "bench", B_TITLED_WINDOW, 0);
		view = new TimedView();
		window->Lock();
		window->AddChild(view);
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
	}
	kits_testing::HeadlessApp app{800, 600};
	BWindow* window;
	TimedView* view;
};

void
BM_PlainListingWithStat(benchmark::State& state)
{
	std::string folder = corpus_folder();
	int64 count = 0;
	for (auto _ : state) {
		BDirectory directory(folder.c_str());
		if (directory.InitCheck() != B_OK) {
			state.SkipWithError(("no corpus folder at " + folder).c_str());
			return;
		}
		BEntry entry;
		struct stat st;
		count = 0;
		while (directory.GetNextEntry(&entry) == B_OK) {
			entry.GetStat(&st);
			count++;
		}
	}
	state.counters["entries"] = double(count);
}

void
BM_OutlineListing(benchmark::State& state)
{
	std::string folder = corpus_folder();
	entry_ref ref;
	if (get_ref_for_path(folder.c_str(), &ref) != B_OK || !BEntry(&ref).Exists()) {
		state.SkipWithError(("no corpus folder at " + folder).c_str());
		return;
	}
	Setup setup;
	double firstMs = 0, worstMs = 0, setMs = 0;
	int32 rows = 0;
	for (auto _ : state) {
		setup.view->firstBatch.store(0);
		std::atomic<bool> listing{true};
		bigtime_t worst = 0;
		bigtime_t start = system_time();
		setup.window->Lock();
		setup.view->SetDirectory(&ref, true);
		bigtime_t set = system_time() - start;
		setup.window->Unlock();
		// A client asking the window for an answer again and again while the listing runs.
		std::thread pinger([&] {
			BMessenger messenger(setup.window);
			while (listing.load()) {
				BMessage ping('ping'), reply;
				bigtime_t sent = system_time();
				messenger.SendMessage(&ping, &reply);
				worst = std::max(worst, system_time() - sent);
			}
		});
		acquire_sem(setup.view->end);
		bigtime_t all = system_time() - start;
		listing.store(false);
		pinger.join();
		state.SetIterationTime(double(all) / 1e6);
		firstMs = double(setup.view->firstBatch.load() - start) / 1000.0;
		worstMs = double(worst) / 1000.0;
		setMs = double(set) / 1000.0;
		setup.window->Lock();
		rows = setup.view->FullListCountItems();
		setup.window->Unlock();
	}
	state.counters["first_batch_ms"] = firstMs;
	state.counters["worst_answer_ms"] = worstMs;
	// Parts of the first batch's time: SetDirectory itself, and the feeder's pause before it
	// lists (half the click speed).
	state.counters["set_directory_ms"] = setMs;
	bigtime_t clickSpeed = 0;
	get_click_speed(&clickSpeed);
	state.counters["start_pause_ms"] = double(clickSpeed / 2) / 1000.0;
	state.counters["rows"] = rows;
}

} // namespace

BENCHMARK(BM_PlainListingWithStat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutlineListing)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();
