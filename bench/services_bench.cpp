// Storage services: a name-and-size query over a large tree, timed against find(1) with the
// same test; the node monitor's delivery rate for a burst of creations; watching every folder
// of the tree against inotifywait -r on it (time and memory); and a burst big enough to
// overflow the kernel's queue, whose creation notices must number the creations exactly.
//
// The tree is the corpus's $CORPUS/tree (bench/storage_corpus.h: 200 000 files in 5 400
// folders); without it a smaller tree is made under /tmp and the run says so. Each benchmark
// prints the folder it used and how many entries it had.
#include <app/Handler.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <storage/Directory.h>
#include <storage/NodeMonitor.h>

#include "storage/monitor/InotifyEngine.h"
#include "storage/query/VolumeWalk.h"

#include <benchmark/benchmark.h>

#include "storage_corpus.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <mutex>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char kOwnTree[] = "/tmp/corvale-services-bench-tree";
const char kPredicate[] = "name == \"f*7*.dat\" && size < 1024";

std::string
tree_root()
{
	static std::string root;
	if (!root.empty())
		return root;
	struct stat st;
	std::string corpus = bench_corpus::root() + "/tree";
	if (stat(corpus.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
		root = corpus;
		return root;
	}
	fprintf(stderr,
	    "bench_services: no tree at %s (make-corpus DIR tree, then CORPUS=DIR); "
	    "using a smaller tree of 20 000 files in %s\n",
	    corpus.c_str(), kOwnTree);
	root = kOwnTree;
	if (stat((root + "/done").c_str(), &st) == 0)
		return root;
	std::filesystem::remove_all(root);
	std::string zero(4096, '\0');
	unsigned seed = 42;
	for (int i = 0; i < 20000; i++) {
		std::string folder =
		    root + "/dir" + std::to_string(i % 16) + "/sub" + std::to_string(i % 97);
		std::filesystem::create_directories(folder);
		char name[32];
		snprintf(name, sizeof name, "/f%06d.dat", i);
		int fd = open((folder + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		seed = seed * 1103515245 + 12345;
		size_t size = (seed >> 16) % 4096;
		if (fd >= 0) {
			if (write(fd, zero.data(), size) < 0)
				perror("write");
			close(fd);
		}
	}
	close(open((root + "/done").c_str(), O_WRONLY | O_CREAT, 0644));
	return root;
}

int64
run_query(const std::string& root)
{
	std::unique_ptr<kits::query::Predicate> parsed;
	kits::query::Predicate::Parse(kPredicate, &parsed, nullptr);
	kits::query::VolumeWalk walk(
	    std::shared_ptr<const kits::query::Predicate>(std::move(parsed)), root, nullptr, nullptr);
	kits::query::WalkMatch match;
	int64 count = 0;
	while (walk.Next(&match) == B_OK)
		count++;
	return count;
}

double
run_find(const std::string& root)
{
	// find ROOT -xdev -name 'f*7*.dat' -size -1024c, output thrown away; no shell.
	const char* argv[] = {
	    "find", root.c_str(), "-xdev", "-name", "f*7*.dat", "-size", "-1024c", nullptr};
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	auto start = Clock::now();
	pid_t pid;
	if (posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
		return -1;
	int status;
	waitpid(pid, &status, 0);
	posix_spawn_file_actions_destroy(&actions);
	return std::chrono::duration<double>(Clock::now() - start).count();
}

// Prints the tree once: its path, files and folders.
void
describe_tree(const std::string& root)
{
	static bool said = false;
	if (said)
		return;
	said = true;
	long files = 0;
	size_t folders = bench_corpus::folders_of(root, &files).size();
	printf("tree: %s (%ld files, %zu folders)\n", root.c_str(), files, folders);
	fflush(stdout);
}

void
BM_QueryNameAndSizeAgainstFind(benchmark::State& state)
{
	std::string root = tree_root();
	describe_tree(root);
	run_query(root); // warm the caches for both
	run_find(root);
	double ours = 0, theirs = 0;
	int64 matches = 0;
	for (auto _ : state) {
		auto start = Clock::now();
		matches = run_query(root);
		double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
		state.SetIterationTime(elapsed);
		ours += elapsed;
		theirs += run_find(root);
	}
	state.counters["matches"] = (double)matches;
	state.counters["find_s"] = theirs / state.iterations();
	state.counters["query_s"] = ours / state.iterations();
	state.counters["ratio_to_find"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_QueryNameAndSizeAgainstFind)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

class CountingSink : public kits::monitor::Sink
{
public:
	void Deliver(std::vector<kits::monitor::Delivery>& batch) override
	{
		std::lock_guard<std::mutex> guard(fLock);
		fCount += (int64)batch.size();
		fChanged.notify_all();
	}
	void WaitFor(int64 count)
	{
		std::unique_lock<std::mutex> guard(fLock);
		fChanged.wait_for(guard, std::chrono::seconds(30), [&] { return fCount >= count; });
	}
	int64 Count()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fCount;
	}
	void Reset()
	{
		std::lock_guard<std::mutex> guard(fLock);
		fCount = 0;
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	int64 fCount = 0;
};

void
BM_MonitorBurstOf20000Creations(benchmark::State& state)
{
	const int kFiles = 20000;
	// An engine of its own, so that the process's (which watch_node uses) keeps its sink.
	static kits::monitor::Engine* sEngine = new kits::monitor::Engine;
	kits::monitor::Engine& engine = *sEngine;
	CountingSink sink;
	engine.SetSink(&sink);
	int64 delivered = 0;
	printf("monitor burst: %d files created in a new folder under /tmp\n", kFiles);
	fflush(stdout);
	for (auto _ : state) {
		state.PauseTiming();
		char folder[] = "/tmp/corvale-monitor-bench-XXXXXX";
		if (mkdtemp(folder) == nullptr) {
			state.SkipWithError("mkdtemp");
			break;
		}
		struct stat st;
		stat(folder, &st);
		sink.Reset();
		engine.Watch(1, st.st_dev, st.st_ino, folder, kits::monitor::kWatchDirectory);
		state.ResumeTiming();
		std::string base = std::string(folder) + "/f";
		for (int i = 0; i < kFiles; i++)
			close(open((base + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644));
		sink.WaitFor(kFiles);
		state.PauseTiming();
		delivered += sink.Count();
		engine.StopAll(1);
		std::filesystem::remove_all(folder);
		state.ResumeTiming();
	}
	engine.SetSink(nullptr);
	state.counters["notices_per_s"] =
	    benchmark::Counter((double)delivered, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MonitorBurstOf20000Creations)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same burst through watch_node: B_NODE_MONITOR messages into a looper's handler.
class CountingHandler : public BHandler
{
public:
	void MessageReceived(BMessage* message) override
	{
		if (message->what != B_NODE_MONITOR)
			return BHandler::MessageReceived(message);
		std::lock_guard<std::mutex> guard(fLock);
		fCount++;
		fChanged.notify_all();
	}
	void WaitFor(int64 count)
	{
		std::unique_lock<std::mutex> guard(fLock);
		fChanged.wait_for(guard, std::chrono::seconds(30), [&] { return fCount >= count; });
	}
	int64 Reset()
	{
		std::lock_guard<std::mutex> guard(fLock);
		int64 count = fCount;
		fCount = 0;
		return count;
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	int64 fCount = 0;
};

void
BM_NodeMonitorBurstToALooper(benchmark::State& state)
{
	const int kFiles = 20000;
	BLooper* looper = new BLooper("bench");
	CountingHandler* handler = new CountingHandler;
	looper->Lock();
	looper->AddHandler(handler);
	looper->Unlock();
	looper->Run();
	int64 delivered = 0;
	printf("looper burst: %d files created in a new folder under /tmp\n", kFiles);
	fflush(stdout);
	for (auto _ : state) {
		state.PauseTiming();
		char folder[] = "/tmp/corvale-monitor-bench-XXXXXX";
		if (mkdtemp(folder) == nullptr) {
			state.SkipWithError("mkdtemp");
			break;
		}
		BDirectory directory(folder);
		node_ref ref;
		directory.GetNodeRef(&ref);
		handler->Reset();
		watch_node(&ref, B_WATCH_DIRECTORY, handler);
		state.ResumeTiming();
		std::string base = std::string(folder) + "/f";
		for (int i = 0; i < kFiles; i++)
			close(open((base + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644));
		handler->WaitFor(kFiles);
		state.PauseTiming();
		delivered += handler->Reset();
		stop_watching(handler);
		std::filesystem::remove_all(folder);
		state.ResumeTiming();
	}
	looper->Lock();
	looper->RemoveHandler(handler);
	looper->Quit();
	delete handler;
	state.counters["messages_per_s"] =
	    benchmark::Counter((double)delivered, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NodeMonitorBurstToALooper)->Unit(benchmark::kMillisecond)->Iterations(3);

// Heap bytes in use (what the process allocated and has not freed).
size_t
heap_in_use()
{
	struct mallinfo2 info = mallinfo2();
	return info.uordblks + info.hblkhd;
}

// inotifywait -r -m on the tree until it says its watches are established: seconds, and its
// resident memory then (kB). -1 when it cannot be run.
double
run_inotifywait(const std::string& root, long* residentKb)
{
	int pipeFds[2];
	if (pipe2(pipeFds, O_CLOEXEC) != 0)
		return -1;
	const char* argv[] = {"inotifywait", "-r", "-m", "-e", "create", root.c_str(), nullptr};
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
	auto start = Clock::now();
	pid_t pid;
	int spawned =
	    posix_spawnp(&pid, "inotifywait", &actions, nullptr, const_cast<char**>(argv), environ);
	posix_spawn_file_actions_destroy(&actions);
	close(pipeFds[1]);
	if (spawned != 0) {
		close(pipeFds[0]);
		return -1;
	}
	std::string said;
	char buffer[512];
	double elapsed = -1;
	for (;;) {
		ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
		if (got <= 0)
			break;
		said.append(buffer, (size_t)got);
		if (said.find("Watches established") != std::string::npos) {
			elapsed = std::chrono::duration<double>(Clock::now() - start).count();
			break;
		}
	}
	*residentKb = -1;
	std::string status = "/proc/" + std::to_string(pid) + "/status";
	if (FILE* file = fopen(status.c_str(), "r")) {
		char line[256];
		while (fgets(line, sizeof line, file)) {
			if (sscanf(line, "VmRSS: %ld", residentKb) == 1)
				break;
		}
		fclose(file);
	}
	kill(pid, SIGTERM);
	int ignored;
	waitpid(pid, &ignored, 0);
	close(pipeFds[0]);
	return elapsed;
}

// Watching every folder of the tree for its entries through watch_node, as an outline view
// with every folder unfolded would: walk the tree, take each folder's node_ref and watch it.
// Against inotifywait -r setting up its watches on the same tree. Goal: within 2x.
void
BM_WatchEveryFolderAgainstInotifywait(benchmark::State& state)
{
	std::string root = tree_root();
	describe_tree(root);
	BLooper* looper = new BLooper("watch bench");
	CountingHandler* handler = new CountingHandler;
	looper->Lock();
	looper->AddHandler(handler);
	looper->Unlock();
	looper->Run();
	long files = 0;
	bench_corpus::folders_of(root, &files); // warm the caches for both
	double ours = 0, theirs = 0;
	size_t heap = 0;
	long theirKb = 0;
	int watched = 0;
	for (auto _ : state) {
		size_t before = heap_in_use();
		auto start = Clock::now();
		watched = 0;
		std::vector<std::string> folders{root};
		for (size_t i = 0; i < folders.size(); i++) {
			BDirectory directory(folders[i].c_str());
			node_ref ref;
			if (directory.GetNodeRef(&ref) == B_OK &&
			    watch_node(&ref, B_WATCH_DIRECTORY, handler) == B_OK)
				watched++;
			// Its subfolders, found as inotifywait finds them (a view lists its folder anyway).
			if (DIR* dir = opendir(folders[i].c_str())) {
				while (struct dirent* entry = readdir(dir)) {
					if (entry->d_type == DT_DIR && strcmp(entry->d_name, ".") != 0 &&
					    strcmp(entry->d_name, "..") != 0)
						folders.push_back(folders[i] + "/" + entry->d_name);
				}
				closedir(dir);
			}
		}
		double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
		state.SetIterationTime(elapsed);
		ours += elapsed;
		heap = heap_in_use() - before;
		stop_watching(handler);
		long kb = 0;
		theirs += run_inotifywait(root, &kb);
		theirKb = kb;
	}
	looper->Lock();
	looper->RemoveHandler(handler);
	looper->Quit();
	delete handler;
	double ratio = theirs > 0 ? ours / theirs : 0;
	state.counters["folders"] = watched;
	state.counters["ratio_to_inotifywait"] = ratio;
	printf("watching %d folders of %s (%ld files): %.3f s, inotifywait -r %.3f s, "
	       "ratio %.2f (goal: at most 2.00)\n",
	    watched, root.c_str(), files, ours / state.iterations(), theirs / state.iterations(), ratio);
	printf("  memory: %.1f MB of heap while watching (%.0f bytes per entry of the watched "
	       "folders), inotifywait -r %.1f MB resident\n",
	    heap / 1e6, (double)heap / (double)(files + (long)watched), theirKb / 1e3);
	fflush(stdout);
}
BENCHMARK(BM_WatchEveryFolderAgainstInotifywait)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Counts creation notices by name.
class NamingSink : public kits::monitor::Sink
{
public:
	void Deliver(std::vector<kits::monitor::Delivery>& batch) override
	{
		std::lock_guard<std::mutex> guard(fLock);
		for (const kits::monitor::Delivery& d : batch) {
			if (d.notice.opcode != kits::monitor::kEntryCreated)
				continue;
			fCreated++;
			fNames[d.notice.name]++;
		}
		fChanged.notify_all();
	}
	bool WaitFor(const std::string& name)
	{
		std::unique_lock<std::mutex> guard(fLock);
		return fChanged.wait_for(
		    guard, std::chrono::seconds(60), [&] { return fNames.count(name) != 0; });
	}
	void Take(int64* created, int64* distinct)
	{
		std::lock_guard<std::mutex> guard(fLock);
		*created = fCreated;
		*distinct = (int64)fNames.size();
		fCreated = 0;
		fNames.clear();
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	int64 fCreated = 0;
	std::map<std::string, int> fNames;
};

// 100 000 creations in one folder, the first 20 000 while the engine does not read, so that
// the kernel's queue overflows for real and the folder is listed again while creations go
// on. Goal: creation notices / files created = 1 (none lost, none twice).
void
BM_OverflowingBurstReportsEachCreationOnce(benchmark::State& state)
{
	const int kFiles = 100000, kPaused = 20000;
	static kits::monitor::Engine* sEngine = new kits::monitor::Engine;
	kits::monitor::Engine& engine = *sEngine;
	NamingSink sink;
	engine.SetSink(&sink);
	struct stat shm, tmp;
	bool onShm = stat("/dev/shm", &shm) == 0 && stat("/tmp", &tmp) == 0 &&
	             access("/dev/shm", W_OK) == 0 && shm.st_dev != tmp.st_dev;
	std::string base = onShm ? "/dev/shm" : "/tmp";
	printf("overflowing burst: %d files created in a new folder under %s\n", kFiles, base.c_str());
	fflush(stdout);
	int64 created = 0, distinct = 0, files = 0;
	for (auto _ : state) {
		state.PauseTiming();
		std::string folder = base + "/corvale-overflow-bench-XXXXXX";
		if (mkdtemp(folder.data()) == nullptr) {
			state.SkipWithError("mkdtemp");
			break;
		}
		struct stat st;
		stat(folder.c_str(), &st);
		engine.Watch(1, st.st_dev, st.st_ino, folder, kits::monitor::kWatchDirectory);
		state.ResumeTiming();
		std::string prefix = folder + "/f";
		engine.PauseForTesting(true);
		for (int i = 0; i < kFiles; i++) {
			if (i == kPaused)
				engine.PauseForTesting(false);
			close(open((prefix + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644));
		}
		close(open((folder + "/last").c_str(), O_WRONLY | O_CREAT, 0644));
		sink.WaitFor("last");
		// Anything still queued behind it comes before this one.
		close(open((folder + "/end").c_str(), O_WRONLY | O_CREAT, 0644));
		sink.WaitFor("end");
		state.PauseTiming();
		int64 c = 0, d = 0;
		sink.Take(&c, &d);
		created += c - 2;
		distinct += d - 2;
		files += kFiles;
		engine.StopAll(1);
		std::filesystem::remove_all(folder);
		state.ResumeTiming();
	}
	engine.SetSink(nullptr);
	double ratio = files > 0 ? (double)created / (double)files : 0;
	state.counters["notices_per_creation"] = ratio;
	printf("creation notices / files created: %.4f (goal: 1.0000); %lld of %lld files "
	       "reported\n",
	    ratio, (long long)distinct, (long long)files);
	fflush(stdout);
}
BENCHMARK(BM_OverflowingBurstReportsEachCreationOnce)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
