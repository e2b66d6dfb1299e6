// The browser window on $CORPUS/big/flat (100 000 entries; CORPUS defaults to /tmp/corpus):
// - BM_LsF: `ls -f` on the folder, and BM_WindowStart: a window opened on an empty folder (its
//   start) — the two references;
// - BM_FirstRows: a window opened on the folder until its first rows are listed (goal: under
//   2x ls -f plus the window's start; the ratio is printed at the end);
// - BM_AnswerWhileLoading: the worst delay of the window answering a message while the folder
//   loads (counter "worst_answer_ms", goal: under 50);
// - BM_AnswerWhileStalled: the same while the folder opened is on a stalled FUSE mount (goal:
//   under 50 ms; skipped where FUSE cannot be mounted).
#include "corvale/CorvalePrefs.h"
#include "corvale/MyWindow.h"
#include "corvale/UniversalListView.h"
#include "corvale/tests/StalledMount.h"
#include "corvale_lib/EntryInfoView.h"
#include "corvale_lib/EntryListPane.h"
#include "corvale_lib/Pooler.h"

#include <app/Message.h>
#include <app/Messenger.h>
#include <kernel/OS.h>
#include <storage/Entry.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>

#include "RatioReporter.h"
#include "testing/HeadlessApp.h"
#include "testing/TestHome.h"

namespace {

std::string
corpus_folder()
{
	const char* corpus = getenv("CORPUS");
	return std::string(corpus != nullptr && *corpus != '\0' ? corpus : "/tmp/corpus") + "/big/flat";
}


struct Browser
{
	Browser()
	{
		main_pooler = new KPooler;
		main_prefs = new KCorvalePrefs;
	}
	~Browser()
	{
		Close();
		delete main_pooler;
		main_pooler = nullptr;
		delete main_prefs;
		main_prefs = nullptr;
	}
	void Open(const std::string& path)
	{
		Close();
		reset_next_window_frame();
		BEntry entry(path.c_str(), false);
		window = new MyWindow("corvale_window", &entry, B_MINI_ICON);
		window->Show();
	}
	void Close()
	{
		if (window == nullptr || !window->Lock())
			return;
		thread_id thread = window->Thread();
		window->Quit();
		status_t ignored;
		wait_for_thread(thread, &ignored);
		window = nullptr;
	}
	int32 Rows()
	{
		int32 rows = 0;
		if (window->Lock()) {
			auto* pane = dynamic_cast<KUniversalListView*>(window->CurrentPane());
			if (pane != nullptr && pane->PaneInfoView() != nullptr)
				rows = pane->PaneInfoView()->Contents();
			window->Unlock();
		}
		return rows;
	}
	kits_testing::HeadlessApp app{1024, 768};
	MyWindow* window = nullptr;
};

// A client asking the window for an answer again and again until told to stop; the worst wait.
class Pinger
{
public:
	explicit Pinger(BWindow* window)
	    : fThread([this, window] {
		      BMessenger messenger(window);
		      while (fRunning.load()) {
			      BMessage ping('ping'), reply;
			      bigtime_t sent = system_time();
			      messenger.SendMessage(&ping, &reply);
			      fWorst = std::max(fWorst.load(), system_time() - sent);
		      }
	      })
	{
	}
	bigtime_t Stop()
	{
		fRunning.store(false);
		fThread.join();
		return fWorst.load();
	}

private:
	std::atomic<bool> fRunning{true};
	std::atomic<bigtime_t> fWorst{0};
	std::thread fThread;
};

void
BM_LsF(benchmark::State& state)
{
	std::string folder = corpus_folder();
	for (auto _ : state) {
		bigtime_t start = system_time();
		int status = system(("ls -f '" + folder + "' > /dev/null").c_str());
		if (status != 0) {
			state.SkipWithError("ls -f failed (no corpus?)");
			return;
		}
		state.SetIterationTime(double(system_time() - start) / 1e6);
	}
}

void
BM_WindowStart(benchmark::State& state)
{
	std::string empty = kits_testing::make_temp_dir("empty");
	Browser browser;
	for (auto _ : state) {
		bigtime_t start = system_time();
		browser.Open(empty);
		browser.app.WaitUntilIdle();
		state.SetIterationTime(double(system_time() - start) / 1e6);
		state.PauseTiming();
		browser.Close();
		state.ResumeTiming();
	}
}

void
BM_FirstRows(benchmark::State& state)
{
	std::string folder = corpus_folder();
	if (!BEntry(folder.c_str()).Exists()) {
		state.SkipWithError(("no corpus folder at " + folder).c_str());
		return;
	}
	Browser browser;
	for (auto _ : state) {
		bigtime_t start = system_time();
		browser.Open(folder);
		while (browser.Rows() == 0)
			snooze(200);
		state.SetIterationTime(double(system_time() - start) / 1e6);
		state.PauseTiming();
		browser.Close();
		state.ResumeTiming();
	}
}

void
BM_AnswerWhileLoading(benchmark::State& state)
{
	std::string folder = corpus_folder();
	if (!BEntry(folder.c_str()).Exists()) {
		state.SkipWithError(("no corpus folder at " + folder).c_str());
		return;
	}
	Browser browser;
	bigtime_t worst = 0;
	int32 rows = 0;
	for (auto _ : state) {
		std::string empty = kits_testing::make_temp_dir("start");
		browser.Open(empty);
		browser.app.WaitUntilIdle();
		entry_ref ref;
		get_ref_for_path(folder.c_str(), &ref);
		bigtime_t start = system_time();
		Pinger pinger(browser.window);
		BMessage open(kOpenMessage);
		open.AddRef("refs", &ref);
		browser.window->PostMessage(&open);
		// Until the rows stop coming (the whole folder is listed).
		int32 last = -1;
		for (;;) {
			snooze(100000);
			rows = browser.Rows();
			if (rows > 0 && rows == last)
				break;
			last = rows;
		}
		worst = pinger.Stop();
		state.SetIterationTime(double(system_time() - start) / 1e6);
		state.PauseTiming();
		browser.Close();
		state.ResumeTiming();
	}
	state.counters["worst_answer_ms"] = double(worst) / 1000.0;
	state.counters["rows"] = rows;
}

void
BM_AnswerWhileStalled(benchmark::State& state)
{
	StalledMount mount(1000);
	if (!mount.Mounted()) {
		state.SkipWithError(mount.Why().c_str());
		return;
	}
	Browser browser;
	bigtime_t worst = 0;
	for (auto _ : state) {
		std::string empty = kits_testing::make_temp_dir("start");
		browser.Open(empty);
		browser.app.WaitUntilIdle();
		entry_ref ref;
		get_ref_for_path(mount.Stalled().c_str(), &ref);
		mount.HoldStats(true);
		bigtime_t start = system_time();
		Pinger pinger(browser.window);
		BMessage open(kOpenMessage);
		open.AddRef("refs", &ref);
		browser.window->PostMessage(&open);
		mount.WaitForWaiting(1);
		// A user's half second of input against the stalled folder.
		snooze(500000);
		worst = std::max(worst, pinger.Stop());
		mount.HoldStats(false);
		state.SetIterationTime(double(system_time() - start) / 1e6);
		state.PauseTiming();
		browser.Close();
		state.ResumeTiming();
	}
	state.counters["worst_answer_ms"] = double(worst) / 1000.0;
}

} // namespace

BENCHMARK(BM_LsF)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WindowStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AnswerWhileLoading)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AnswerWhileStalled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

int
main(int argc, char** argv)
{
	kits_testing::setup_test_home();
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	double ls = reporter.Time("BM_LsF/iterations:3/manual_time");
	double start = reporter.Time("BM_WindowStart/iterations:3/manual_time");
	double rows = reporter.Time("BM_FirstRows/iterations:3/manual_time");
	if (ls > 0 && start > 0 && rows > 0)
		printf("first rows / (ls -f + window start): %.2fx (goal: under 2x)\n", rows / (ls + start));
	benchmark::Shutdown();
	return 0;
}
