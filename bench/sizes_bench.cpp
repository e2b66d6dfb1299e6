// The size of the corpus tree ($CORPUS/tree, 200 000 files; CORPUS defaults to /tmp/corpus),
// warm: the folder-size walk on one thread against `du -sb` (goal: within 1.1x), and on all
// cores against a plain parallel walk written here with bare system calls (goal: within 1.5x).
#include "RatioReporter.h"

#include "corvale_lib/DirectorySize.h"

#include <app/Handler.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <kernel/OS.h>
#include <storage/Entry.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Times the same folder tree summed three ways: by KComputeDirectorySize, by a du subprocess and
// by parallel_walk. Each benchmark skips itself when the tree is missing. main first walks the
// tree once so that later runs find it cached, then runs the benchmarks and looks their times up
// by registered name to print the two ratios.
std::string
corpus_tree()
{
	const char* corpus = getenv("CORPUS");
	return std::string(corpus != nullptr && *corpus != '\0' ? corpus : "/tmp/corpus") + "/tree";
}

bool
have_tree()
{
	struct stat st;
	return stat(corpus_tree().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Turns the asynchronous reply into a blocking call: the looper's thread stores both numbers
// before it releases the semaphore, so whoever returns from Wait reads finished values.
class Waiter : public BHandler
{
public:
	Waiter() : BHandler("waiter"), fDone(create_sem(0, "done")) {}
	~Waiter() override { delete_sem(fDone); }
	void MessageReceived(BMessage* message) override
	{
		total = message->GetInt64("total", 0);
		count = message->GetInt32("count", 0);
		release_sem(fDone);
	}
	void Wait() { acquire_sem(fDone); }
	int64 total = 0;
	int32 count = 0;

private:
	sem_id fDone;
};

void
BM_FolderSize(benchmark::State& state)
{
	if (!have_tree()) {
		state.SkipWithError(("no corpus tree at " + corpus_tree()).c_str());
		return;
	}
	BLooper* looper = new BLooper("size sink");
	Waiter waiter;
	looper->AddHandler(&waiter);
	looper->Run();
	{
		// The inner scope destroys the computation, which was given pointers to the handler and
		// the looper, before either is torn down below.
		KComputeDirectorySize size(new BMessage('cdsz'), &waiter, looper);
		size.SetWorkerCount(int32(state.range(0)));
		entry_ref ref;
		get_ref_for_path(corpus_tree().c_str(), &ref);
		for (auto _ : state) {
			size.RequestComputation(&ref);
			waiter.Wait();
		}
	}
	state.counters["files"] = double(waiter.count);
	state.counters["MB"] = double(waiter.total) / 1e6;
	// Removing a handler and quitting both need the looper locked. Quit also deletes the looper,
	// so it must not be used or freed afterwards.
	looper->Lock();
	looper->RemoveHandler(&waiter);
	looper->Quit();
}

void
BM_du_sb(benchmark::State& state)
{
	if (!have_tree()) {
		state.SkipWithError(("no corpus tree at " + corpus_tree()).c_str());
		return;
	}
	std::string tree = corpus_tree();
	for (auto _ : state) {
		pid_t child = fork();
		if (child == 0) {
			int null = open("/dev/null", O_WRONLY);
			dup2(null, 1);
			execlp("du", "du", "-sb", tree.c_str(), static_cast<char*>(nullptr));
			// Reached only when exec fails; _exit leaves without flushing stdio buffers copied
			// from the parent, which would print their contents twice.
			_exit(127);
		}
		int status;
		waitpid(child, &status, 0);
	}
}

// A plain parallel walk: a shared stack of folder paths, each folder read with getdents64 and
// its files measured with fstatat.
void
parallel_walk(const std::string& root, int threads, int64* total, int64* files)
{
	std::mutex lock;
	std::condition_variable changed;
	std::vector<std::string> stack{root};
	// Counts folders taken off the stack whose subfolders have not been pushed yet. The walk is
	// over only when the stack is empty and this is 0. With just the root and 4 threads, one takes
	// it (busy 1) and three wait, since it may still bring more work.
	int busy = 0;
	std::atomic<int64> sum{0}, count{0};
	auto work = [&] {
		int64 mySum = 0, myCount = 0;
		alignas(8) char buffer[32768];
		while (true) {
			std::string folder;
			{
				std::unique_lock<std::mutex> guard(lock);
				changed.wait(guard, [&] { return !stack.empty() || busy == 0; });
				if (stack.empty())
					break;
				folder = std::move(stack.back());
				stack.pop_back();
				busy++;
			}
			std::vector<std::string> found;
			int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
			if (fd >= 0) {
				long bytes;
				while ((bytes = syscall(SYS_getdents64, fd, buffer, sizeof(buffer))) > 0) {
					for (long offset = 0; offset < bytes;) {
						auto* entry = reinterpret_cast<struct dirent64*>(buffer + offset);
						offset += entry->d_reclen;
						const char* name = entry->d_name;
						if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
							continue;
						if (entry->d_type == DT_DIR) {
							found.push_back(folder + "/" + name);
							continue;
						}
						struct stat st;
						// Measured relative to the open folder, which saves resolving the full
						// path; a symbolic link counts with its own size, not its target's.
						if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
							mySum += st.st_size;
							myCount++;
						}
					}
				}
				close(fd);
			}
			{
				std::lock_guard<std::mutex> guard(lock);
				// Push and decrement share one lock: if busy fell to 0 first, a waiting thread
				// could find the stack empty and leave too early.
				for (auto& path : found)
					stack.push_back(std::move(path));
				busy--;
			}
			changed.notify_all();
		}
		sum += mySum;
		count += myCount;
		changed.notify_all();
	};
	std::vector<std::thread> pool;
	for (int i = 0; i < threads; i++)
		pool.emplace_back(work);
	for (auto& t : pool)
		t.join();
	*total = sum;
	*files = count;
}

void
BM_PlainParallelWalk(benchmark::State& state)
{
	if (!have_tree()) {
		state.SkipWithError(("no corpus tree at " + corpus_tree()).c_str());
		return;
	}
	int64 total = 0, files = 0;
	for (auto _ : state)
		parallel_walk(corpus_tree(), int(std::thread::hardware_concurrency()), &total, &files);
	state.counters["files"] = double(files);
}

// Real time is needed because the work runs in other threads or processes. The argument is the
// worker count, 1 or 0 for all cores; it and UseRealTime shape names such as
// BM_FolderSize/1/real_time that main looks up.
BENCHMARK(BM_FolderSize)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_du_sb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainParallelWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int
main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	printf("bench_sizes: tree %s, %u cores\n", corpus_tree().c_str(),
	    std::thread::hardware_concurrency());
	// Warm the caches once so that every run measures the same thing.
	if (have_tree()) {
		int64 total, files;
		parallel_walk(corpus_tree(), 4, &total, &files);
		printf("bench_sizes: %lld files, %lld bytes\n", (long long)files, (long long)total);
	}
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	double one = reporter.Time("BM_FolderSize/1/real_time");
	double all = reporter.Time("BM_FolderSize/0/real_time");
	double du = reporter.Time("BM_du_sb/real_time");
	double plain = reporter.Time("BM_PlainParallelWalk/real_time");
	if (one > 0 && du > 0)
		printf("folder size on one thread / du -sb: %.2f (goal: at most 1.10)\n", one / du);
	if (all > 0 && plain > 0)
		printf("folder size on all cores / plain parallel walk: %.2f (goal: at most 1.50)\n",
		    all / plain);
	benchmark::Shutdown();
	return 0;
}
