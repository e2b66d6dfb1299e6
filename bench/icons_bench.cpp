// File icons: 100 000 tracker-icon look-ups of mixed types (BNodeInfo::GetTrackerIcon, 16
// pixels, on the corpus's $CORPUS/big/flat folder of 100 000 entries: pictures, texts, sources,
// archives, folders, extension-less files), as a feeder thread does them; first with the cache
// cold (every type resolved through records, the desktop's icon theme and, for extension-less
// files, one sniff), then warm; and the cached type-icon step alone. Each prints the
// per-lookup time ("per_lookup_us"); without the corpus a folder of 2 000 mixed entries is made
// under /tmp and the run says so. The floor beside them is an lstat and an llistxattr per
// entry, what reading the entry's type costs any listing.
#include <interface/Bitmap.h>
#include <storage/Entry.h>
#include <storage/NodeInfo.h>
#include <storage/Path.h>

#include "tracker/icons/IconLookup.h"

#include <benchmark/benchmark.h>

#include "storage_corpus.h"

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

namespace {

const size_t kLookups = 100000;

std::vector<entry_ref>
folder_refs()
{
	std::string folder = bench_corpus::root() + "/big/flat";
	if (bench_corpus::count_entries(folder) < 1000) {
		folder = "/tmp/bench-icons-mixed";
		mkdir(folder.c_str(), 0755);
		const char* extensions[] = {".png", ".jpg", ".txt", ".cpp", ".h", ".gz", ".mp3", ""};
		for (int i = 0; i < 2000; i++) {
			std::string path = folder + "/entry_" + std::to_string(i) + extensions[i % 8];
			if (i % 50 == 0)
				mkdir(path.c_str(), 0755);
			else
				std::ofstream(path) << "content " << i;
		}
		fprintf(
		    stderr, "no corpus at %s: using %s\n", bench_corpus::root().c_str(), folder.c_str());
	}
	std::vector<entry_ref> refs;
	DIR* dir = opendir(folder.c_str());
	while (dir != nullptr) {
		struct dirent* entry = readdir(dir);
		if (entry == nullptr)
			break;
		if (entry->d_name[0] == '.')
			continue;
		entry_ref ref;
		if (get_ref_for_path((folder + "/" + entry->d_name).c_str(), &ref) == B_OK)
			refs.push_back(ref);
	}
	if (dir != nullptr)
		closedir(dir);
	fprintf(stderr, "%s: %zu entries\n", folder.c_str(), refs.size());
	return refs;
}

const std::vector<entry_ref>&
refs()
{
	static std::vector<entry_ref> sRefs = folder_refs();
	return sRefs;
}

void
run_lookups(benchmark::State& state, bool cold)
{
	const std::vector<entry_ref>& all = refs();
	BBitmap icon(BRect(0, 0, 15, 15), B_CMAP8);
	double seconds = 0;
	for (auto _ : state) {
		if (cold) {
			state.PauseTiming();
			kits::icons::flush_icon_cache();
			state.ResumeTiming();
		}
		auto start = std::chrono::steady_clock::now();
		for (size_t i = 0; i < kLookups; i++) {
			status_t status = BNodeInfo::GetTrackerIcon(&all[i % all.size()], &icon, B_MINI_ICON);
			benchmark::DoNotOptimize(status);
		}
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	}
	state.counters["per_lookup_us"] = seconds * 1e6 / ((double)state.iterations() * kLookups);
	state.counters["lookups"] = (double)kLookups;
}

void
BM_TrackerIcons_Cold(benchmark::State& state)
{
	run_lookups(state, true);
}

void
BM_TrackerIcons_Warm(benchmark::State& state)
{
	BBitmap icon(BRect(0, 0, 15, 15), B_CMAP8);
	for (const entry_ref& ref : refs())
		BNodeInfo::GetTrackerIcon(&ref, &icon, B_MINI_ICON);
	run_lookups(state, false);
}

void
BM_CachedTypeIcon(benchmark::State& state)
{
	const char* types[] = {"image/png", "image/jpeg", "text/plain", "text/x-c++src",
	    "application/gzip", "audio/mpeg", "application/x-vnd.Be-directory", "text/x-chdr"};
	uint8 bits[256];
	size_t i = 0;
	auto start = std::chrono::steady_clock::now();
	for (auto _ : state) {
		kits::icons::type_icon(types[i++ % 8], B_MINI_ICON, bits);
		benchmark::DoNotOptimize(bits);
	}
	double seconds =
	    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	state.counters["per_lookup_us"] = seconds * 1e6 / (double)state.iterations();
}

// The floor: what any listing pays per entry anyway, the entry's lstat and the list of its
// extended attributes (paths made beforehand, so not even the ref's folder is looked up).
void
BM_Floor_StatAndListXattr(benchmark::State& state)
{
	std::vector<std::string> paths;
	for (const entry_ref& ref : refs()) {
		BEntry entry(&ref);
		BPath path;
		entry.GetPath(&path);
		paths.push_back(path.Path());
	}
	double seconds = 0;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		for (size_t i = 0; i < kLookups; i++) {
			struct stat st;
			char names[1024];
			const char* path = paths[i % paths.size()].c_str();
			benchmark::DoNotOptimize(lstat(path, &st));
			benchmark::DoNotOptimize(llistxattr(path, names, sizeof names));
		}
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	}
	state.counters["per_lookup_us"] = seconds * 1e6 / ((double)state.iterations() * kLookups);
}

} // namespace

BENCHMARK(BM_Floor_StatAndListXattr)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrackerIcons_Cold)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrackerIcons_Warm)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CachedTypeIcon)->UseRealTime();

BENCHMARK_MAIN();
