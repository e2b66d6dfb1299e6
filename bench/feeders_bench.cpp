// Listing a 100 000-entry folder through a contents feeder into a handler of another thread (in
// batches of 10, as the lists use, and of 100 to show the cost per message),
// against plain GetNextRef over the same folder (goal: within 1.3x); and how long stopping that
// listing takes while it runs (goal: under 50 ms). The folder is the corpus's $CORPUS/big/flat
// (CORPUS defaults to /tmp/corpus; tools/make-corpus makes it); without it the benchmark says so
// and skips.
#include "RatioReporter.h"

#include "corvale_lib/AbstractEntry.h"
#include "corvale_lib/ContentsFeeder.h"
#include "corvale_lib/Pooler.h"

#include <app/Handler.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <interface/InterfaceDefs.h>
#include <interface/ListItem.h>
#include <kernel/OS.h>
#include <storage/Directory.h>
#include <storage/Entry.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string
corpus_folder()
{
	const char* corpus = getenv("CORPUS");
	return std::string(corpus != nullptr && *corpus != '\0' ? corpus : "/tmp/corpus") + "/big/flat";
}

int32
entries_in(const std::string& folder)
{
	BDirectory directory(folder.c_str());
	return directory.InitCheck() == B_OK ? directory.CountEntries() : 0;
}

class Row : public BListItem
{
public:
	void DrawItem(BView*, BRect, bool) override {}
};

class RowFeeder : public KContentsFeeder
{
public:
	using KContentsFeeder::KContentsFeeder;
	BListItem* MakeItem(entry_ref*) override { return new Row; }
};

// Takes the batches (deleting the rows, as a list would take them) and signals the end.
class Sink : public BHandler
{
public:
	Sink() : BHandler("sink"), fEnd(create_sem(0, "end")), fFirst(create_sem(0, "first")) {}
	~Sink() override
	{
		delete_sem(fEnd);
		delete_sem(fFirst);
	}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == kContentsEnd) {
			release_sem(fEnd);
			return;
		}
		void* item;
		for (int32 i = 0; message->FindPointer("items", i, &item) == B_OK; i++) {
			delete static_cast<Row*>(item);
			rows++;
		}
		if (!fFirstSeen) {
			fFirstSeen = true;
			release_sem(fFirst);
		}
	}
	void Reset()
	{
		rows = 0;
		fFirstSeen = false;
	}
	void WaitEnd() { acquire_sem(fEnd); }
	void WaitFirst() { acquire_sem(fFirst); }
	int64 rows = 0;

private:
	sem_id fEnd;
	sem_id fFirst;
	bool fFirstSeen = false;
};

struct Setup {
	Setup() : looper(new BLooper("bench sink"))
	{
		set_click_speed(2); // the listing's start delay is a user setting, not what is measured
		looper->AddHandler(&sink);
		looper->Run();
	}
	~Setup()
	{
		looper->Lock();
		looper->RemoveHandler(&sink);
		looper->Quit();
	}
	BLooper* looper;
	Sink sink;
};

void
BM_GetNextRef(benchmark::State& state)
{
	std::string folder = corpus_folder();
	if (entries_in(folder) < 100000) {
		state.SkipWithError(("no corpus folder at " + folder).c_str());
		return;
	}
	int64 count = 0;
	for (auto _ : state) {
		BDirectory directory(folder.c_str());
		entry_ref ref;
		count = 0;
		while (directory.GetNextRef(&ref) == B_OK)
			count++;
	}
	state.counters["entries"] = double(count);
}

void
BM_ContentsFeeder(benchmark::State& state)
{
	std::string folder = corpus_folder();
	if (entries_in(folder) < 100000) {
		state.SkipWithError(("no corpus folder at " + folder).c_str());
		return;
	}
	Setup setup;
	KPooler pooler;
	BEntry entry(folder.c_str());
	KAbstractEntry abstract(&entry);
	BMessage model('kFad');
	for (auto _ : state) {
		setup.sink.Reset();
		pooler.AddFeeder(new RowFeeder(&setup.sink, &model, &abstract, state.range(0)));
		setup.sink.WaitEnd();
		BPrivate::wait_for_idle(BMessenger(setup.looper));
	}
	state.counters["entries"] = double(setup.sink.rows);
	pooler.StopAll(nullptr);
}

void
BM_StopAllMidListing(benchmark::State& state)
{
	std::string folder = corpus_folder();
	if (entries_in(folder) < 100000) {
		state.SkipWithError(("no corpus folder at " + folder).c_str());
		return;
	}
	Setup setup;
	KPooler pooler;
	BEntry entry(folder.c_str());
	KAbstractEntry abstract(&entry);
	BMessage model('kFad');
	for (auto _ : state) {
		state.PauseTiming();
		setup.sink.Reset();
		pooler.AddFeeder(new RowFeeder(&setup.sink, &model, &abstract, 10));
		setup.sink.WaitFirst();
		state.ResumeTiming();
		pooler.StopAll(&setup.sink);
		state.PauseTiming();
		BPrivate::wait_for_idle(BMessenger(setup.looper));
		state.ResumeTiming();
	}
}

BENCHMARK(BM_GetNextRef)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ContentsFeeder)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StopAllMidListing)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int
main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	std::string folder = corpus_folder();
	printf("bench_feeders: folder %s, %d entries\n", folder.c_str(), int(entries_in(folder)));
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	double plain = reporter.Time("BM_GetNextRef/real_time");
	double feeder = reporter.Time("BM_ContentsFeeder/10/real_time");
	double stop = reporter.Time("BM_StopAllMidListing/real_time");
	if (plain > 0 && feeder > 0)
		printf("contents feeder / GetNextRef: %.2f (goal: at most 1.30)\n", feeder / plain);
	if (stop > 0)
		printf("StopAll mid-listing: %.2f ms (goal: under 50)\n", stop);
	benchmark::Shutdown();
	return 0;
}
