// Listing a 100 000-entry folder: refs (no stat per entry) and entries with their stat data,
// against ls -f and ls -lU on the same folder (run as subprocesses, output thrown away), then
// the ratios. The folder is the corpus's $CORPUS/big/flat (bench/storage_corpus.h); without
// it the benchmark makes its own under /tmp once, keeps it, and says so. Each run prints the
// folder it listed and its number of entries. Goal: refs within 1.5x of ls -f.
// Also: collecting the attribute store's rows when many nodes with overflow values were
// renamed behind its back (each must be found again by a walk of their tree).
#include <storage/AttributeStore.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/Node.h>
#include <support/TypeConstants.h>

#include <benchmark/benchmark.h>

#include "storage_corpus.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int kEntries = 100000;

std::string
big_folder()
{
	static std::string folder;
	if (!folder.empty())
		return folder;
	std::string corpus = bench_corpus::root() + "/big/flat";
	long count = bench_corpus::count_entries(corpus);
	if (count >= kEntries) {
		folder = corpus;
		printf("listing folder: %s (%ld entries)\n", folder.c_str(), count);
		return folder;
	}
	folder = "/tmp/corvale-storage-bench/big";
	fprintf(stderr,
	    "bench_storage: %s has %ld entries, not %d (make-corpus DIR bigdir, then CORPUS=DIR); "
	    "using %s\n",
	    corpus.c_str(), count, kEntries, folder.c_str());
	count = bench_corpus::count_entries(folder);
	if (count >= kEntries) {
		printf("listing folder: %s (%ld entries)\n", folder.c_str(), count);
		return folder;
	}
	fprintf(stderr, "bench_storage: making %d entries in %s\n", kEntries, folder.c_str());
	create_directory(folder.c_str(), 0755);
	for (int i = 0; i < kEntries; i++) {
		std::string path = folder + "/entry-" + std::to_string(i) + ".dat";
		int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
		if (fd >= 0)
			close(fd);
	}
	printf("listing folder: %s (%ld entries)\n", folder.c_str(), bench_corpus::count_entries(folder));
	return folder;
}

void
BM_GetNextRef(benchmark::State& state)
{
	std::string folder = big_folder();
	int64 count = 0;
	for (auto _ : state) {
		BDirectory dir(folder.c_str());
		entry_ref ref;
		while (dir.GetNextRef(&ref) == B_OK)
			count++;
	}
	state.SetItemsProcessed(count);
}

void
BM_GetNextEntryAndStat(benchmark::State& state)
{
	std::string folder = big_folder();
	int64 count = 0;
	for (auto _ : state) {
		BDirectory dir(folder.c_str());
		BEntry entry;
		struct stat st;
		while (dir.GetNextEntry(&entry) == B_OK) {
			entry.GetStat(&st);
			benchmark::DoNotOptimize(st.st_size);
			count++;
		}
	}
	state.SetItemsProcessed(count);
}

void
run_ls(benchmark::State& state, const char* flags)
{
	std::string folder = big_folder();
	for (auto _ : state) {
		pid_t child = fork();
		if (child == 0) {
			int null = open("/dev/null", O_WRONLY);
			dup2(null, STDOUT_FILENO);
			execlp("ls", "ls", flags, folder.c_str(), (char*)nullptr);
			_exit(127);
		}
		int status;
		waitpid(child, &status, 0);
	}
}

void
BM_ls_f(benchmark::State& state)
{
	run_ls(state, "-f");
}

void
BM_ls_lU(benchmark::State& state)
{
	run_ls(state, "-lU");
}

// A tree of kCollectFolders × kCollectFiles files, every fourth with a value too big for its
// xattrs; the store lives in a data folder of the benchmark's own, never the user's.
const int kCollectFolders = 20;
const int kCollectFiles = 500;

std::string
collect_tree(std::vector<std::string>* valued)
{
	char temp[] = "/tmp/corvale-storage-bench-collect-XXXXXX";
	std::string root = mkdtemp(temp) ? temp : "";
	if (root.empty())
		return root;
	setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
	std::string value(5000, 'v');
	for (int f = 0; f < kCollectFolders; f++) {
		std::string folder = root + "/tree/folder-" + std::to_string(f);
		create_directory(folder.c_str(), 0755);
		for (int i = 0; i < kCollectFiles; i++) {
			std::string path = folder + "/file-" + std::to_string(i);
			int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
			if (fd >= 0)
				close(fd);
			if (i % 4 == 0) {
				BNode(path.c_str()).WriteAttr("big", B_RAW_TYPE, 0, value.data(), value.size());
				valued->push_back(path);
			}
		}
	}
	return root;
}

void
BM_CollectAfterRenames(benchmark::State& state)
{
	std::vector<std::string> valued;
	std::string root = collect_tree(&valued);
	if (root.empty()) {
		state.SkipWithError("no temporary folder");
		return;
	}
	std::string tree = root + "/tree";
	static bool said = false;
	if (!said) {
		said = true;
		printf("collect tree: a new tree under /tmp (%d folders of %d files, %zu with values in "
		       "the overflow store)\n",
		    kCollectFolders, kCollectFiles, valued.size());
		fflush(stdout);
	}
	bool renamed = false;
	for (auto _ : state) {
		state.PauseTiming();
		for (const std::string& path : valued) {
			std::string other = path + ".renamed";
			if (renamed)
				rename(other.c_str(), path.c_str());
			else
				rename(path.c_str(), other.c_str());
		}
		renamed = !renamed;
		state.ResumeTiming();
		int32 collected = 0;
		BPrivate::AttributeStore::Default().Collect(tree.c_str(), &collected);
		benchmark::DoNotOptimize(collected);
	}
	state.SetItemsProcessed(state.iterations() * (int64)valued.size());
	std::error_code ignored;
	std::filesystem::remove_all(root, ignored);
}

BENCHMARK(BM_GetNextRef)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ls_f)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetNextEntryAndStat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ls_lU)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CollectAfterRenames)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints as usual and remembers each benchmark's real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
	void ReportRuns(const std::vector<Run>& runs) override
	{
		ConsoleReporter::ReportRuns(runs);
		for (const Run& run : runs)
			fTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
	}
	double Time(const char* name) const
	{
		auto found = fTimes.find(name);
		return found == fTimes.end() ? 0 : found->second;
	}

private:
	std::map<std::string, double> fTimes;
};

} // namespace

int
main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	big_folder();
	fflush(stdout);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	double refs = reporter.Time("BM_GetNextRef/real_time");
	double lsF = reporter.Time("BM_ls_f/real_time");
	double entries = reporter.Time("BM_GetNextEntryAndStat/real_time");
	double lsLU = reporter.Time("BM_ls_lU/real_time");
	if (refs > 0 && lsF > 0)
		printf("GetNextRef / ls -f: %.2f (goal: at most 1.50)\n", refs / lsF);
	if (entries > 0 && lsLU > 0)
		printf("GetNextEntry + GetStat / ls -lU: %.2f\n", entries / lsLU);
	benchmark::Shutdown();
	return 0;
}
