// An open panel shown on $CORPUS/big/flat (100 000 entries; without the corpus a folder of
// 20 000 empty files is made): the time until the first rows are in the list
// ("first_rows_ms"), until the whole folder is ("all_rows_ms"), and the longest a message sent
// to the window meanwhile waited for its answer ("max_answer_ms"). Goals: first rows within
// 100 ms, every answer within 250 ms (the window never freezes), all rows within 3 s.
#include <benchmark/benchmark.h>

#include <app/Application.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <display/headless/HeadlessDisplay.h>
#include <kernel/OS.h>
#include <storage/Entry.h>
#include <tracker/FilePanel.h>

#include "tracker/panel/PanelList.h"
#include "tracker/panel/PanelWindow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <thread>

#include "storage_corpus.h"

namespace {

std::string
big_folder()
{
	std::string folder = bench_corpus::root() + "/big/flat";
	if (bench_corpus::count_entries(folder) >= 1000)
		return folder;
	char pattern[] = "/tmp/bench_panel_XXXXXX";
	folder = mkdtemp(pattern);
	for (int32 i = 0; i < 20000; i++) {
		char name[64];
		snprintf(name, sizeof(name), "%s/entry_%06d.txt", folder.c_str(), (int)i);
		close(open(name, O_CREAT | O_WRONLY, 0644));
	}
	fprintf(stderr, "no corpus at %s: using %s\n", bench_corpus::root().c_str(), folder.c_str());
	return folder;
}

void
BM_PanelOpensAHugeFolder(benchmark::State& state)
{
	display::Display::SetDefault(new display::HeadlessDisplay(900, 700));
	std::promise<BApplication*> made;
	auto ready = made.get_future();
	std::thread appThread([&made] {
		BApplication* a = new BApplication("application/x-vnd.corvale-bench");
		made.set_value(a);
		a->Run();
		delete a;
	});
	BApplication* app = ready.get();
	std::string folder = big_folder();
	BEntry entry(folder.c_str());
	entry_ref ref;
	entry.GetRef(&ref);

	double first = 0, all = 0, answer = 0;
	int64 rows = 0;
	for (auto _ : state) {
		bigtime_t start = system_time();
		BFilePanel panel(B_OPEN_PANEL, nullptr, &ref);
		auto* window = static_cast<BPrivate::PanelWindow*>(panel.Window());
		panel.Show();
		BMessenger messenger(window);
		bigtime_t firstAt = 0, longest = 0;
		while (true) {
			bigtime_t asked = system_time();
			BMessage ping('ping'), reply;
			messenger.SendMessage(&ping, &reply);
			bigtime_t now = system_time();
			longest = std::max(longest, now - asked);
			window->Lock();
			int32 count = window->List()->CountItems();
			bool loading = window->IsLoading();
			window->Unlock();
			if (count > 0 && firstAt == 0)
				firstAt = now;

			if (!loading) {
				rows = count;
				break;
			}
		}
		bigtime_t end = system_time();
		first += (firstAt - start) / 1000.0;
		all += (end - start) / 1000.0;
		answer = std::max(answer, longest / 1000.0);
	}
	state.counters["first_rows_ms"] = first / state.iterations();
	state.counters["all_rows_ms"] = all / state.iterations();
	state.counters["max_answer_ms"] = answer;
	state.counters["rows"] = double(rows);
	app->PostMessage(B_QUIT_REQUESTED);
	appThread.join();
	display::Display::SetDefault(nullptr);
}

} // namespace

BENCHMARK(BM_PanelOpensAHugeFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
