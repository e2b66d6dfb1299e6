// Thumbnail entry items made from the corpus's JPEGs ($CORPUS/jpg, CORPUS defaults to
// /tmp/corpus): on one core against gdk-pixbuf-thumbnailer on the same files in the same run
// (goal: faster than it), and on all cores against decoding the same files at 1/8 scale with
// libjpeg-turbo on all cores (goal: at least 0.95 of its speed), and the pane reading the folder
// with its window answering within 50 ms throughout. Stored thumbnails are ignored and
// nothing is written, so every item decodes its file.
#include "RatioReporter.h"

#include "corvale_lib/Pooler.h"
#include "testing/HeadlessApp.h"
#include "thumbnails/ThumbnailEntryItem.h"
#include "thumbnails/ThumbnailPaneView.h"
#include "thumbnails/ThumbnailView.h"

#include <app/Messenger.h>
#include <interface/Window.h>

#include <interface/Bitmap.h>
#include <storage/Entry.h>
#include <translation/TranslationPrivate.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::vector<std::string>&
corpus_files()
{
	static std::vector<std::string> files = [] {
		const char* corpus = getenv("CORPUS");
		fs::path folder =
		    std::string(corpus != nullptr && *corpus != '\0' ? corpus : "/tmp/corpus") + "/jpg";
		std::vector<std::string> out;
		std::error_code error;
		for (auto& e : fs::directory_iterator(folder, error)) {
			if (e.path().extension() == ".jpg")
				out.push_back(e.path().string());
		}
		std::sort(out.begin(), out.end());
		return out;
	}();
	return files;
}

void
make_item(const std::string& path)
{
	entry_ref ref;
	BEntry(path.c_str()).GetRef(&ref);
	KThumbnailEntryItem item(&ref, preview_info(96, true, kPreviewIgnoreStored), 10);
	benchmark::DoNotOptimize(item.HasPreview());
}

// Runs work over every file on threads workers, each taking the next file.
template <class Work>
void
on_workers(unsigned threads, Work work)
{
	const auto& files = corpus_files();
	std::atomic<size_t> next{0};
	std::vector<std::thread> workers;
	for (unsigned t = 0; t < threads; t++) {
		workers.emplace_back([&] {
			for (size_t i = next++; i < files.size(); i = next++)
				work(files[i]);
		});
	}
	for (auto& w : workers)
		w.join();
}

unsigned
cores()
{
	unsigned n = std::thread::hardware_concurrency();
	return n > 0 ? n : 1;
}

bool
have_corpus(benchmark::State& state)
{
	if (corpus_files().empty()) {
		state.SkipWithError("no corpus JPEGs");
		return false;
	}
	return true;
}

void
BM_ItemsOneCore(benchmark::State& state)
{
	if (!have_corpus(state))
		return;
	for (auto _ : state)
		on_workers(1, make_item);
	state.counters["files"] = double(corpus_files().size());
}

void
BM_GdkPixbufThumbnailer(benchmark::State& state)
{
	if (!have_corpus(state))
		return;
	if (system("command -v gdk-pixbuf-thumbnailer > /dev/null 2>&1") != 0) {
		state.SkipWithError("no gdk-pixbuf-thumbnailer");
		return;
	}
	std::string out = (fs::temp_directory_path() / "bench-thumbpane.png").string();
	for (auto _ : state) {
		for (const std::string& file : corpus_files()) {
			std::string command =
			    "gdk-pixbuf-thumbnailer -s 96 '" + file + "' '" + out + "' > /dev/null 2>&1";
			benchmark::DoNotOptimize(system(command.c_str()));
		}
	}
	fs::remove(out);
}

void
BM_ItemsAllCores(benchmark::State& state)
{
	if (!have_corpus(state))
		return;
	for (auto _ : state)
		on_workers(cores(), make_item);
}

void
BM_DecodeEighthAllCores(benchmark::State& state)
{
	if (!have_corpus(state))
		return;
	for (auto _ : state) {
		on_workers(cores(), [](const std::string& path) {
			std::unique_ptr<BBitmap> bitmap(BPrivate::get_jpeg_bitmap_scaled(path.c_str(), 8));
			benchmark::DoNotOptimize(bitmap.get());
		});
	}
}

// A window that answers pings.
class PingWindow : public BWindow
{
public:
	PingWindow() : BWindow(BRect(20, 20, 820, 620), "pane", B_TITLED_WINDOW, 0) {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'ping') {
			BMessage reply('pong');
			message->SendReply(&reply);
			return;
		}
		BWindow::MessageReceived(message);
	}
};

// The pane reading the corpus folder (stored thumbnails ignored, nothing written) on all cores,
// while the window is pinged every 5 ms: the time to the last item, and the slowest answer.
void
BM_PaneReadsCorpus(benchmark::State& state)
{
	if (!have_corpus(state))
		return;
	kits_testing::HeadlessApp app(1000, 800);
	if (main_pooler == nullptr)
		main_pooler = new KPooler();
	auto* window = new PingWindow();
	auto* pane = new KThumbnailPaneView(BRect(0, 0, 799, 599), "thumbs", B_FOLLOW_ALL, 0);
	window->AddChild(pane);
	window->Show();
	app.WaitUntilIdle();
	BMessenger messenger(window);
	BMessage mode(kThumbnailCmdSetPreview);
	mode.AddBool("dither", true);
	mode.AddInt32("options", kPreviewIgnoreStored);
	// To the pane itself: nothing may be written into the corpus's files.
	BMessenger(pane, window).SendMessage(&mode);
	app.WaitUntilIdle();
	entry_ref folder;
	BEntry(fs::path(corpus_files().front()).parent_path().c_str()).GetRef(&folder);
	bigtime_t slowest = 0;
	for (auto _ : state) {
		window->Lock();
		pane->SetDirectory(&folder, true);
		window->Unlock();
		while (true) {
			BMessage ping('ping'), reply;
			bigtime_t start = system_time();
			messenger.SendMessage(&ping, &reply);
			slowest = std::max(slowest, system_time() - start);
			window->Lock();
			bool done = pane->PendingWork() == 0 && pane->Watching();
			window->Unlock();
			if (done)
				break;
			snooze(5000);
		}
	}
	state.counters["slowest_answer_ms"] = double(slowest) / 1000;
	window->Lock();
	state.counters["items"] = pane->ThumbnailView()->CountItems();
	window->Unlock();
	window->Lock();
	window->Quit();
	app.WaitUntilIdle();
}

BENCHMARK(BM_ItemsOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_GdkPixbufThumbnailer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ItemsAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DecodeEighthAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PaneReadsCorpus)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int
main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	printf("bench_thumbpane: %zu JPEGs, %u cores\n", corpus_files().size(), cores());
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	double one = reporter.Time("BM_ItemsOneCore/iterations:2/real_time");
	double gdk = reporter.Time("BM_GdkPixbufThumbnailer/iterations:1/real_time");
	double all = reporter.Time("BM_ItemsAllCores/iterations:3/real_time");
	double eighth = reporter.Time("BM_DecodeEighthAllCores/iterations:3/real_time");
	if (one > 0 && gdk > 0)
		printf("items on one core / gdk-pixbuf-thumbnailer: %.3f (goal: under 1)\n", one / gdk);
	if (all > 0 && eighth > 0)
		printf("speed of items on all cores / 1/8 decode on all cores: %.3f (goal: at least 0.95)\n",
		    eighth / all);
	double pane = reporter.Time("BM_PaneReadsCorpus/iterations:2/real_time");
	if (pane > 0 && eighth > 0)
		printf("speed of the pane reading the folder / 1/8 decode on all cores: %.3f (goal: at least "
		       "0.95; its window's slowest answer is the counter slowest_answer_ms, goal under 50)\n",
		    eighth / pane);
	benchmark::Shutdown();
	return 0;
}
