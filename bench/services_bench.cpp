// Storage services: a name-and-size query over a large tree, timed against find(1) with the
// same test, and the node monitor's delivery rate for a burst of creations.
//
// The tree is the benchmark corpus (/work/shared/tools/make-corpus /tmp/corvale-corpus tree,
// 200 000 files); without it a smaller tree is made under /tmp and the run says so.
#include <app/Handler.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <storage/Directory.h>
#include <storage/NodeMonitor.h>

#include "storage/monitor/InotifyEngine.h"
#include "storage/query/VolumeWalk.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char kCorpusTree[] = "/tmp/corvale-corpus/tree";
const char kOwnTree[] = "/tmp/corvale-services-bench-tree";
const char kPredicate[] = "name == \"f*7*.dat\" && size < 1024";

std::string
tree_root()
{
	static std::string root;
	if (!root.empty())
		return root;
	struct stat st;
	if (stat(kCorpusTree, &st) == 0 && S_ISDIR(st.st_mode)) {
		root = kCorpusTree;
		return root;
	}
	fprintf(stderr,
	    "bench_services: no corpus at %s (make it with make-corpus /tmp/corvale-corpus tree); "
	    "using a smaller tree of 20 000 files in %s\n",
	    kCorpusTree, kOwnTree);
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

void
BM_QueryNameAndSizeAgainstFind(benchmark::State& state)
{
	std::string root = tree_root();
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

} // namespace

BENCHMARK_MAIN();
