// Entry views: rows for the 100 000 entries of $CORPUS/big/flat (CORPUS defaults to /tmp/corpus)
// with their mini icons and two attribute columns, against the plain listing with stat (goal:
// within 2x); a directory menu of a 10 000-entry folder opened in full (goal: under 100 ms);
// 100 000 icon look-ups over entries of mixed types.
#include "RatioReporter.h"

#include "corvale_lib/DirectoryMenu.h"
#include "corvale_lib/EntryItem.h"
#include "corvale_lib/IconCache.h"

#include <storage/Directory.h>
#include <storage/Entry.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string
corpus_flat()
{
	// An empty CORPUS counts as unset. With CORPUS=/data the folder is /data/big/flat.
	const char* corpus = getenv("CORPUS");
	return std::string(corpus != nullptr && *corpus != '\0' ? corpus : "/tmp/corpus") + "/big/flat";
}

// A folder of count entries of mixed kinds (made once per process, removed at exit).
const std::string&
mixed_folder(int count)
{
	static std::string path;
	static int made = 0;
	// Both callers ask for 10 000 entries, so the second gets the folder the first one made.
	// Another count would replace it, leaving earlier paths invalid.
	if (made == count)
		return path;
	if (!path.empty())
		fs::remove_all(path);
	// An array, not a pointer to a literal, because mkdtemp() writes the chosen name into it.
	char pattern[] = "/tmp/bench-entries-XXXXXX";
	path = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
	const char* kinds[] = {
	    ".txt", ".png", ".jpg", ".html", ".c", ".pdf", ".mp3", ".zip", "", ".sh"};
	for (int i = 0; i < count; i++) {
		char name[64];
		snprintf(name, sizeof(name), "/entry_%05d%s", i, kinds[i % 10]);
		// Entries 7, 57, 107 and so on become folders, and 9, 59, 109 and so on links, whatever
		// their extension: entry_00007.zip is a folder. Of 10 000 entries, 200 are folders, 200
		// links and 9 600 one-byte files. The links are relative to entry_00000.txt, which the
		// first pass has already made.
		if (i % 50 == 7)
			fs::create_directory(path + name);
		else if (i % 50 == 9)
			fs::create_symlink("entry_00000.txt", path + name);
		else
			std::ofstream(path + name) << "x";
	}
	made = count;
	// Constructed after path, so destroyed before it, and the destructor can still read the path.
	static struct Cleanup
	{
		~Cleanup()
		{
			if (!path.empty())
				fs::remove_all(path);
		}
	} cleanup;
	return path;
}

void
BM_PlainListingWithStat(benchmark::State& state)
{
	BDirectory folder(corpus_flat().c_str());
	if (folder.InitCheck() != B_OK) {
		state.SkipWithError("no corpus folder");
		return;
	}
	int64 entries = 0;
	for (auto _ : state) {
		// The folder is opened once and read again from its start in each pass.
		folder.Rewind();
		BEntry entry;
		struct stat st;
		while (folder.GetNextEntry(&entry) == B_OK) {
			entry.GetStat(&st);
			benchmark::DoNotOptimize(st.st_size);
			entries++;
		}
	}
	// Counted over all passes, so the reported rate is entries per second.
	state.SetItemsProcessed(entries);
}
BENCHMARK(BM_PlainListingWithStat)->Unit(benchmark::kMillisecond)->UseRealTime();

void
BM_EntryRows(benchmark::State& state)
{
	BDirectory folder(corpus_flat().c_str());
	if (folder.InitCheck() != B_OK) {
		state.SkipWithError("no corpus folder");
		return;
	}
	int64 entries = 0;
	for (auto _ : state) {
		folder.Rewind();
		BEntry entry;
		entry_ref ref;
		BString text;
		while (folder.GetNextEntry(&entry) == B_OK) {
			entry.GetRef(&ref);
			// Creating and deleting the row are both timed; no row outlives its entry.
			KEntryItem* row = new KEntryItem(&ref, B_MINI_ICON, 0);
			// The levels build on each other: 1 adds FinishInit(), 2 adds that and the two
			// attributes.
			if (state.range(0) >= 1)
				row->FinishInit();
			if (state.range(0) >= 2) {
				row->AttrText("META:keyw", &text);
				row->AttrText("BEOS:TYPE", &text);
			}
			benchmark::DoNotOptimize(text.String());
			delete row;
			entries++;
		}
	}
	state.SetItemsProcessed(entries);
}
// 0: the rows alone; 1: with their icons; 2: and two attribute columns.
BENCHMARK(BM_EntryRows)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void
BM_DirectoryMenu10000(benchmark::State& state)
{
	entry_ref ref;
	// The folder is made here, before the loop, so filling it is not timed.
	BEntry(mixed_folder(10000).c_str()).GetRef(&ref);
	for (auto _ : state) {
		// A new menu for each pass, so no pass starts with the items of the one before.
		KDirectoryMenu* menu =
		    new KDirectoryMenu(&ref, new BMessage('open'), DIR_MENU_TRAVERSE_LINKS);
		// The menu is filled in steps: an initial call, then B_PROCESSING calls until one returns
		// false.
		if (menu->AddDynamicItem(B_INITIAL_ADD)) {
			while (menu->AddDynamicItem(B_PROCESSING)) {
			}
		}
		// Laying the items out measures each one, as opening the menu does.
		float width, height;
		menu->GetPreferredSize(&width, &height);
		benchmark::DoNotOptimize(height);
		// Deleting the menu and its items is not part of opening it.
		state.PauseTiming();
		delete menu;
		state.ResumeTiming();
	}
}
BENCHMARK(BM_DirectoryMenu10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void
BM_IconLookups100000(benchmark::State& state)
{
	std::vector<entry_ref> refs;
	BDirectory folder(mixed_folder(10000).c_str());
	BEntry entry;
	for (int i = 0; i < 200 && folder.GetNextEntry(&entry) == B_OK; i++) {
		entry_ref ref;
		entry.GetRef(&ref);
		refs.push_back(ref);
	}
	// Kept across passes, so later passes start with the caches as the earlier ones left them.
	KIconCache caches[2];
	for (auto _ : state) {
		for (int i = 0; i < 100000; i++) {
			// Relies on refs not being empty. With 200 refs, each is looked up 500 times in a
			// pass.
			entry_ref& ref = refs[i % refs.size()];
			benchmark::DoNotOptimize(
			    caches[i & 1].CacheTrackerIcon(&ref, (i & 2) ? B_MINI_ICON : B_LARGE_ICON));
		}
	}
	state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_IconLookups100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int
main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	printf("bench_entries: folder %s\n", corpus_flat().c_str());
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	// The variant with icons and both attribute columns is the one held against the goal.
	double rows = reporter.Time("BM_EntryRows/2/real_time");
	double plain = reporter.Time("BM_PlainListingWithStat/real_time");
	double menu = reporter.Time("BM_DirectoryMenu10000/real_time");
	// A benchmark that was skipped or filtered out has no time to compare, so its line is left
	// out.
	if (rows > 0 && plain > 0)
		printf("entry rows with icons and two attribute columns / plain listing with stat: %.2f "
		       "(goal: at most 2.00)\n",
		    rows / plain);
	if (menu > 0)
		printf("directory menu of 10 000 entries: %.1f ms (goal: under 100 ms)\n", menu);
	benchmark::Shutdown();
	return 0;
}
