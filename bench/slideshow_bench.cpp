// The slide show's start: from asking for the show to the first 4000x3000 JPEG drawn on the
// (headless) screen, beside the decode of that picture alone in the same run (goal: the show's
// window and drawing add under 60 ms to the decode); and the decode of one picture inside the
// pulse. The picture is the first of $CORPUS/jpg (CORPUS defaults to /tmp/corpus).
#include "RatioReporter.h"

#include "slide_show/SlideShow.h"

#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/Window.h>
#include <storage/Entry.h>
#include <translation/TranslationUtils.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/HeadlessApp.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string>
corpus_jpegs()
{
	const char* corpus = getenv("CORPUS");
	fs::path folder = std::string(corpus != nullptr && *corpus != '\0' ? corpus : "/tmp/corpus") + "/jpg";
	std::error_code error;
	std::vector<std::string> files;
	for (auto& e : fs::directory_iterator(folder, error))
		files.push_back(e.path().string());
	std::sort(files.begin(), files.end());
	return files;
}

kits_testing::HeadlessApp* gApp = nullptr;

void
BM_DecodeAlone(benchmark::State& state)
{
	auto files = corpus_jpegs();
	if (files.empty()) {
		state.SkipWithError("no corpus JPEG");
		return;
	}
	for (auto _ : state) {
		std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmapFile(files[0].c_str()));
		benchmark::DoNotOptimize(bitmap.get());
	}
}

void
BM_ShowToFirstPicture(benchmark::State& state)
{
	auto files = corpus_jpegs();
	if (files.empty()) {
		state.SkipWithError("no corpus JPEG");
		return;
	}
	entry_ref ref;
	get_ref_for_path(files[0].c_str(), &ref);
	BMessage refs(B_REFS_RECEIVED);
	refs.AddRef("refs", &ref);
	for (auto _ : state) {
		auto* show = new KSlideShow(kSlideShowFollowLinks | kSlideShowWalkFolders, 0);
		BWindow* window = show->Go(nullptr, &refs, 60000000);
		gApp->WaitUntilIdle(); // drawn and on the screen
		state.PauseTiming();
		window->Lock();
		window->Quit();
		gApp->WaitUntilIdle();
		state.ResumeTiming();
	}
}

void
BM_NextPictureInThePulse(benchmark::State& state)
{
	auto files = corpus_jpegs();
	if (files.size() < 2) {
		state.SkipWithError("no corpus JPEGs");
		return;
	}
	BMessage refs(B_REFS_RECEIVED);
	for (int i = 0; i < 2; i++) {
		entry_ref ref;
		get_ref_for_path(files[size_t(i)].c_str(), &ref);
		refs.AddRef("refs", &ref);
	}
	auto* show = new KSlideShow(kSlideShowFollowLinks | kSlideShowWalkFolders, 0);
	BWindow* window = show->Go(nullptr, &refs, 60000000);
	gApp->WaitUntilIdle();
	for (auto _ : state) {
		window->Lock();
		show->Pulse();
		window->Unlock();
	}
	window->Lock();
	window->Quit();
	gApp->WaitUntilIdle();
}

BENCHMARK(BM_DecodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShowToFirstPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NextPictureInThePulse)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int
main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	auto files = corpus_jpegs();
	printf("bench_slideshow: picture %s\n", files.empty() ? "(none)" : files[0].c_str());
	gApp = new kits_testing::HeadlessApp(1920, 1080);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	double decode = reporter.Time("BM_DecodeAlone/real_time");
	double show = reporter.Time("BM_ShowToFirstPicture/real_time");
	double pulse = reporter.Time("BM_NextPictureInThePulse/real_time");
	if (decode > 0 && show > 0)
		printf("show to first picture - decode alone: %.1f ms (goal: under 60)\n", show - decode);
	if (pulse > 0)
		printf("next picture decoded and shown in the pulse: %.1f ms\n", pulse);
	delete gApp;
	benchmark::Shutdown();
	return 0;
}
