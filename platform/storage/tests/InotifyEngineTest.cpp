// The node monitor's engine on real files: what each change reports, moves, other processes'
// attribute writes, overflow and the fallback to polling.
#include "storage/monitor/InotifyEngine.h"

#include "testing/TestHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace kits::monitor;

namespace {

class CollectingSink : public Sink
{
public:
	void Deliver(std::vector<Delivery>& batch) override
	{
		std::lock_guard<std::mutex> guard(fLock);
		for (Delivery& d : batch)
			fDeliveries.push_back(d);
		fChanged.notify_all();
	}

	// Waits (up to a few seconds; never part of what is checked) until `done` holds for the
	// deliveries so far.
	bool WaitFor(const std::function<bool(const std::vector<Delivery>&)>& done)
	{
		std::unique_lock<std::mutex> guard(fLock);
		return fChanged.wait_for(
		    guard, std::chrono::seconds(10), [&] { return done(fDeliveries); });
	}

	std::vector<Delivery> Take()
	{
		std::lock_guard<std::mutex> guard(fLock);
		std::vector<Delivery> all;
		all.swap(fDeliveries);
		return all;
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<Delivery> fDeliveries;
};

struct Node
{
	dev_t device;
	ino_t node;
};

Node
node_of(const std::string& path)
{
	struct stat st;
	EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
	return Node{st.st_dev, st.st_ino};
}

void
touch(const std::string& path)
{
	int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
	ASSERT_GE(fd, 0) << path;
	close(fd);
}

class InotifyEngineTest : public ::testing::Test
{
protected:
	static Engine& TheEngine()
	{
		// One engine for these tests, apart from the process's own.
		static Engine* sEngine = new Engine;
		return *sEngine;
	}

	void SetUp() override
	{
		fFolder = kits_testing::make_temp_dir("monitor");
		TheEngine().SetSink(&fSink);
	}

	void TearDown() override
	{
		TheEngine().StopAll(kSubscriber);
		TheEngine().StopAll(kOther);
		TheEngine().SetSink(nullptr);
		kits_testing::remove_tree(fFolder);
	}

	void WatchPath(uint64 subscriber, const std::string& path, uint32 flags)
	{
		Node n = node_of(path);
		ASSERT_EQ(TheEngine().Watch(subscriber, n.device, n.node, path, flags), B_OK) << path;
	}

	// The first delivery with this opcode for this subscriber, waiting for it to arrive.
	Notice Expect(int32 opcode, uint64 subscriber = kSubscriber)
	{
		Notice found;
		bool arrived = fSink.WaitFor([&](const std::vector<Delivery>& all) {
			for (const Delivery& d : all) {
				if (d.subscriber == subscriber && d.notice.opcode == opcode) {
					found = d.notice;
					return true;
				}
			}
			return false;
		});
		EXPECT_TRUE(arrived) << "no notice with opcode " << opcode;
		return found;
	}

	static const uint64 kSubscriber = 1;
	static const uint64 kOther = 2;
	std::string fFolder;
	CollectingSink fSink;
};

} // namespace

TEST_F(InotifyEngineTest, CreateRenameAndRemoveInAWatchedFolder)
{
	Node folder = node_of(fFolder);
	WatchPath(kSubscriber, fFolder, kWatchDirectory);

	std::string a = fFolder + "/a.txt";
	touch(a);
	Notice created = Expect(kEntryCreated);
	Node file = node_of(a);
	EXPECT_EQ(created.device, folder.device);
	EXPECT_EQ(created.directory, folder.node);
	EXPECT_EQ(created.node, file.node);
	EXPECT_EQ(created.name, "a.txt");

	ASSERT_EQ(rename(a.c_str(), (fFolder + "/b.txt").c_str()), 0);
	Notice moved = Expect(kEntryMoved);
	EXPECT_EQ(moved.fromDirectory, folder.node);
	EXPECT_EQ(moved.toDirectory, folder.node);
	EXPECT_EQ(moved.node, file.node);
	EXPECT_EQ(moved.name, "b.txt");

	ASSERT_EQ(unlink((fFolder + "/b.txt").c_str()), 0);
	Notice removed = Expect(kEntryRemoved);
	EXPECT_EQ(removed.directory, folder.node);
	EXPECT_EQ(removed.node, file.node); // from the name cache: the file is gone by now

	// An entry that was there before the watch started is known too.
	touch(fFolder + "/old");
	Expect(kEntryCreated);
	fSink.Take();
	TheEngine().StopAll(kSubscriber);
	Node old = node_of(fFolder + "/old");
	WatchPath(kSubscriber, fFolder, kWatchDirectory);
	ASSERT_EQ(unlink((fFolder + "/old").c_str()), 0);
	EXPECT_EQ(Expect(kEntryRemoved).node, old.node);
}

TEST_F(InotifyEngineTest, MovesBetweenWatchedAndUnwatchedFolders)
{
	std::string one = fFolder + "/one", two = fFolder + "/two", elsewhere = fFolder + "/else";
	ASSERT_EQ(mkdir(one.c_str(), 0755), 0);
	ASSERT_EQ(mkdir(two.c_str(), 0755), 0);
	ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
	Node oneNode = node_of(one), twoNode = node_of(two);
	touch(one + "/f");
	Node file = node_of(one + "/f");
	WatchPath(kSubscriber, one, kWatchDirectory);
	WatchPath(kSubscriber, two, kWatchDirectory);
	WatchPath(kOther, two, kWatchDirectory);

	// Between two watched folders: one notice per subscriber, with both folders.
	ASSERT_EQ(rename((one + "/f").c_str(), (two + "/g").c_str()), 0);
	Notice moved = Expect(kEntryMoved);
	EXPECT_EQ(moved.fromDirectory, oneNode.node);
	EXPECT_EQ(moved.toDirectory, twoNode.node);
	EXPECT_EQ(moved.node, file.node);
	EXPECT_EQ(moved.name, "g");
	Notice other = Expect(kEntryMoved, kOther);
	EXPECT_EQ(other.fromDirectory, oneNode.node);
	std::vector<Delivery> all = fSink.Take();
	int forFirst = 0;
	for (const Delivery& d : all)
		forFirst += d.subscriber == kSubscriber ? 1 : 0;
	EXPECT_EQ(forFirst, 1);

	// Out to a folder nobody watches: a move whose destination is unknown.
	ASSERT_EQ(rename((two + "/g").c_str(), (elsewhere + "/g").c_str()), 0);
	moved = Expect(kEntryMoved);
	EXPECT_EQ(moved.fromDirectory, twoNode.node);
	EXPECT_EQ(moved.toDirectory, kUnknownNode);
	EXPECT_EQ(moved.node, file.node);
	fSink.Take();

	// In from one: a move whose origin is unknown.
	ASSERT_EQ(rename((elsewhere + "/g").c_str(), (one + "/h").c_str()), 0);
	moved = Expect(kEntryMoved);
	EXPECT_EQ(moved.fromDirectory, kUnknownNode);
	EXPECT_EQ(moved.toDirectory, oneNode.node);
	EXPECT_EQ(moved.node, file.node);
	EXPECT_EQ(moved.name, "h");
}

TEST_F(InotifyEngineTest, AttributeWrittenByAnotherProcessAndStatChanges)
{
	std::string path = fFolder + "/file";
	touch(path);
	Node file = node_of(path);
	WatchPath(kSubscriber, path, kWatchAttr | kWatchStat);

	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0)
		_exit(setxattr(path.c_str(), "user.test", "v", 1, 0) == 0 ? 0 : 1);
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		GTEST_SKIP() << "this file system refuses user attributes";
	Notice attr = Expect(kAttrChanged);
	EXPECT_EQ(attr.node, file.node);
	EXPECT_EQ(attr.device, file.device);

	fSink.Take();
	ASSERT_EQ(chmod(path.c_str(), 0600), 0);
	EXPECT_EQ(Expect(kStatChanged).node, file.node);
	FILE* f = fopen(path.c_str(), "a");
	ASSERT_NE(f, nullptr);
	fputs("more", f);
	fclose(f);
	Expect(kStatChanged);

	// In-process writes are told at once, with the attribute's name.
	fSink.Take();
	TheEngine().AttributeChanged(file.device, file.node, "META:email");
	attr = Expect(kAttrChanged);
	EXPECT_EQ(attr.attribute, "META:email");
}

TEST_F(InotifyEngineTest, WatchingANameReportsItsOwnRenameAndRemoval)
{
	std::string sub = fFolder + "/sub";
	ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
	std::string path = sub + "/watched";
	touch(path);
	Node file = node_of(path), subNode = node_of(sub);
	WatchPath(kSubscriber, path, kWatchName);

	// A rename in its own folder is complete (the engine follows that folder for it).
	ASSERT_EQ(rename(path.c_str(), (sub + "/new name").c_str()), 0);
	Notice renamed = Expect(kEntryMoved);
	EXPECT_EQ(renamed.node, file.node);
	EXPECT_EQ(renamed.fromDirectory, subNode.node);
	EXPECT_EQ(renamed.toDirectory, subNode.node);
	EXPECT_EQ(renamed.name, "new name");
	EXPECT_EQ(fSink.Take().size(), 1u); // and nothing about the folder itself
	path = sub + "/new name";

	// Out to a folder nobody watches: the new place is not known.
	ASSERT_EQ(rename(path.c_str(), (fFolder + "/moved").c_str()), 0);
	Notice moved = Expect(kEntryMoved);
	EXPECT_EQ(moved.node, file.node);
	EXPECT_EQ(moved.fromDirectory, subNode.node);
	EXPECT_EQ(moved.toDirectory, kUnknownNode);
	fSink.Take();

	// With its folder watched by someone in the process, a rename is complete.
	Node top = node_of(fFolder);
	WatchPath(kOther, fFolder, kWatchDirectory);
	ASSERT_EQ(rename((fFolder + "/moved").c_str(), (fFolder + "/renamed").c_str()), 0);
	moved = Expect(kEntryMoved);
	EXPECT_EQ(moved.fromDirectory, top.node);
	EXPECT_EQ(moved.toDirectory, top.node);
	EXPECT_EQ(moved.name, "renamed");
	fSink.Take();

	ASSERT_EQ(unlink((fFolder + "/renamed").c_str()), 0);
	Notice removed = Expect(kEntryRemoved);
	EXPECT_EQ(removed.node, file.node);
	EXPECT_EQ(removed.directory, top.node);
}

TEST_F(InotifyEngineTest, BurstOfCreationsEndsWithAConsistentPicture)
{
	WatchPath(kSubscriber, fFolder, kWatchDirectory);
	const int kCount = 20000;
	for (int i = 0; i < kCount; i++) {
		touch(fFolder + "/f" + std::to_string(i));
		// A few renames and removals mixed in.
		if (i % 1000 == 999) {
			ASSERT_EQ(rename((fFolder + "/f" + std::to_string(i)).c_str(),
			              (fFolder + "/r" + std::to_string(i)).c_str()),
			    0);
		}
		if (i % 1000 == 500) {
			ASSERT_EQ(unlink((fFolder + "/f" + std::to_string(i - 1)).c_str()), 0);
		}
	}
	std::set<std::string> expected;
	for (int i = 0; i < kCount; i++) {
		std::string name = (i % 1000 == 999 ? "r" : "f") + std::to_string(i);
		if (i % 1000 != 499)
			expected.insert(name);
	}

	// The picture a view keeps from the notices alone.
	std::set<std::string> picture;
	bool converged = fSink.WaitFor([&](const std::vector<Delivery>& all) {
		picture.clear();
		std::map<ino_t, std::string> byNode;
		for (const Delivery& d : all) {
			const Notice& n = d.notice;
			if (n.opcode == kEntryCreated) {
				byNode[n.node] = n.name;
			} else if (n.opcode == kEntryRemoved) {
				byNode.erase(n.node);
			} else if (n.opcode == kEntryMoved) {
				if (n.toDirectory == kUnknownNode)
					byNode.erase(n.node);
				else
					byNode[n.node] = n.name;
			}
		}
		for (const auto& [node, name] : byNode)
			picture.insert(name);
		return picture == expected;
	});
	EXPECT_TRUE(converged) << picture.size() << " entries seen, " << expected.size() << " expected";
}

TEST_F(InotifyEngineTest, QueueOverflowRescansAndReportsWhatChanged)
{
	touch(fFolder + "/kept");
	touch(fFolder + "/doomed");
	Node doomed = node_of(fFolder + "/doomed");
	WatchPath(kSubscriber, fFolder, kWatchDirectory);

	// With the engine not reading, more events than the kernel queues (16384 by default).
	TheEngine().PauseForTesting(true);
	int queued = 16384;
	if (FILE* f = fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
		if (fscanf(f, "%d", &queued) != 1)
			queued = 16384;
		fclose(f);
	}
	ASSERT_LE(queued, 100000) << "queue too long to overflow in a unit test";
	ASSERT_EQ(unlink((fFolder + "/doomed").c_str()), 0);
	for (int i = 0; i < queued + 100; i++)
		touch(fFolder + "/n" + std::to_string(i));
	TheEngine().PauseForTesting(false);

	std::set<std::string> created;
	bool removedDoomed = false;
	bool done = fSink.WaitFor([&](const std::vector<Delivery>& all) {
		created.clear();
		removedDoomed = false;
		for (const Delivery& d : all) {
			if (d.notice.opcode == kEntryCreated)
				created.insert(d.notice.name);
			if (d.notice.opcode == kEntryRemoved && d.notice.node == doomed.node)
				removedDoomed = true;
		}
		return removedDoomed && (int)created.size() == queued + 100;
	});
	EXPECT_TRUE(done) << created.size() << " created, doomed removed: " << removedDoomed;
	EXPECT_EQ(created.count("kept"), 0u); // unchanged entries are not reported again
}

// A file moved away behind the engine's back keeps its kernel watch; when one of its two
// watchers stops, the watch must not be re-aimed at whatever now has the old path, and when
// the last stops nothing of it may remain.
TEST_F(InotifyEngineTest, StoppingAfterAMoveAwayLeavesNoWatchBehind)
{
	std::string here = fFolder + "/here", away = fFolder + "/away";
	ASSERT_EQ(mkdir(here.c_str(), 0755), 0);
	ASSERT_EQ(mkdir(away.c_str(), 0755), 0);
	std::string path = here + "/f";
	touch(path);
	Node file = node_of(path);
	int32 before = 0;
	TheEngine().CountWatches(&before, nullptr);
	WatchPath(kSubscriber, path, kWatchStat);
	WatchPath(kOther, path, kWatchStat | kWatchAttr);

	ASSERT_EQ(rename(path.c_str(), (away + "/f").c_str()), 0);
	touch(path); // another node under the old path
	TheEngine().Watch(kOther, file.device, file.node, std::string(), 0);
	TheEngine().Watch(kSubscriber, file.device, file.node, std::string(), 0);
	int32 kernel = -1;
	TheEngine().CountWatches(&kernel, nullptr);
	EXPECT_EQ(kernel, before);

	// Events of the moved file find nothing of the old watch.
	FILE* f = fopen((away + "/f").c_str(), "a");
	ASSERT_NE(f, nullptr);
	fputs("more", f);
	fclose(f);
	WatchPath(kSubscriber, fFolder, kWatchDirectory);
	touch(fFolder + "/after");
	EXPECT_EQ(Expect(kEntryCreated).name, "after");
	for (const Delivery& d : fSink.Take())
		EXPECT_NE(d.notice.node, file.node) << "opcode " << d.notice.opcode;
}

// A folder whose path went stale is resolved through the Sink, which may search for long:
// meanwhile the engine must go on serving watch calls, and then use the path it was given.
TEST_F(InotifyEngineTest, ASlowResolutionHoldsUpNoWatchCall)
{
	class SlowSink : public CollectingSink
	{
	public:
		bool ResolveFolder(dev_t device, ino_t node, std::string* path) override
		{
			std::unique_lock<std::mutex> guard(fGate);
			fEntered = true;
			fChanged.notify_all();
			fChanged.wait(guard, [&] { return fOpen; });
			*path = fAnswer;
			return true;
		}
		bool WaitUntilEntered()
		{
			std::unique_lock<std::mutex> guard(fGate);
			return fChanged.wait_for(guard, std::chrono::seconds(10), [&] { return fEntered; });
		}
		void Open()
		{
			std::lock_guard<std::mutex> guard(fGate);
			fOpen = true;
			fChanged.notify_all();
		}
		void Close()
		{
			std::lock_guard<std::mutex> guard(fGate);
			fEntered = fOpen = false;
			Take();
		}
		std::string fAnswer;

	private:
		std::mutex fGate;
		std::condition_variable fChanged;
		bool fEntered = false;
		bool fOpen = false;
	};
	// Never destroyed: the monitor thread may still be on its way out of a call.
	static SlowSink* sink = new SlowSink;
	sink->Close();
	TheEngine().SetSink(sink);

	std::string parent = fFolder + "/parent", watched = parent + "/watched";
	ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
	ASSERT_EQ(mkdir(watched.c_str(), 0755), 0);
	WatchPath(kSubscriber, watched, kWatchDirectory);
	// Renamed where no watch sees it: the engine's path of the watched folder goes stale.
	ASSERT_EQ(rename(parent.c_str(), (fFolder + "/renamed").c_str()), 0);
	sink->fAnswer = fFolder + "/renamed/watched";
	touch(sink->fAnswer + "/new");
	ASSERT_TRUE(sink->WaitUntilEntered());

	std::string other = fFolder + "/other";
	ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
	Node otherNode = node_of(other);
	auto watching = std::async(std::launch::async, [&] {
		return TheEngine().Watch(kOther, otherNode.device, otherNode.node, other, kWatchDirectory);
	});
	bool returned = watching.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
	sink->Open();
	EXPECT_TRUE(returned) << "Watch waited for the Sink's search";
	EXPECT_EQ(watching.get(), B_OK);

	Node created = node_of(sink->fAnswer + "/new");
	bool arrived = sink->WaitFor([&](const std::vector<Delivery>& all) {
		for (const Delivery& d : all) {
			if (d.subscriber == kSubscriber && d.notice.opcode == kEntryCreated &&
			    d.notice.name == "new" && d.notice.node == created.node)
				return true;
		}
		return false;
	});
	EXPECT_TRUE(arrived) << "no creation reported in the resolved folder";
	TheEngine().SetSink(&fSink);
}

// A sink that answers searches for stale folder paths from a table, and counts them.
class SearchingSink : public CollectingSink
{
public:
	bool ResolveFolder(dev_t device, ino_t node, std::string* path) override
	{
		std::lock_guard<std::mutex> guard(fTableLock);
		fSearches++;
		auto it = fTable.find(node);
		if (it == fTable.end())
			return false;
		*path = it->second;
		return true;
	}
	void Answer(ino_t node, const std::string& path)
	{
		std::lock_guard<std::mutex> guard(fTableLock);
		fTable[node] = path;
	}
	int Searches()
	{
		std::lock_guard<std::mutex> guard(fTableLock);
		return fSearches;
	}

private:
	std::mutex fTableLock;
	std::map<ino_t, std::string> fTable;
	int fSearches = 0;
};

// Removing a watched tree whose folders had changes queued: the removals are in the events,
// so no folder is searched for (each search may walk a volume).
TEST_F(InotifyEngineTest, RemovingAWatchedTreeSearchesForNothing)
{
	static SearchingSink* sink = new SearchingSink; // the monitor thread may still use it
	TheEngine().SetSink(sink);
	const int kFolders = 300;
	std::string tree = fFolder + "/tree";
	ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
	std::vector<std::string> folders{tree};
	for (int i = 0; i < kFolders; i++) {
		std::string folder = folders[i / 3] + "/d" + std::to_string(i);
		ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
		folders.push_back(folder);
	}
	int32 before = 0;
	TheEngine().CountWatches(&before, nullptr);
	for (const std::string& folder : folders)
		WatchPath(kSubscriber, folder, kWatchDirectory);
	WatchPath(kOther, fFolder, kWatchDirectory);

	TheEngine().PauseForTesting(true);
	for (const std::string& folder : folders)
		touch(folder + "/new");
	kits_testing::remove_tree(tree);
	TheEngine().PauseForTesting(false);

	// The monitor goes on: a later change arrives, after everything queued before it.
	touch(fFolder + "/after");
	bool arrived = sink->WaitFor([&](const std::vector<Delivery>& all) {
		for (const Delivery& d : all) {
			if (d.subscriber == kOther && d.notice.opcode == kEntryCreated &&
			    d.notice.name == "after")
				return true;
		}
		return false;
	});
	EXPECT_TRUE(arrived);
	EXPECT_EQ(sink->Searches(), 0);
	int32 kernel = 0;
	TheEngine().CountWatches(&kernel, nullptr);
	EXPECT_EQ(kernel, before + 1); // only fFolder's is left
	sink->Take();
	TheEngine().SetSink(&fSink);
}

// An unwatched folder above many watched ones is renamed: one search finds the outermost
// watched folder, and those below it follow from the engine's own caches.
TEST_F(InotifyEngineTest, ARenamedAncestorIsSearchedForOnce)
{
	static SearchingSink* sink = new SearchingSink;
	TheEngine().SetSink(sink);
	const int kFolders = 50;
	std::string above = fFolder + "/above", top = above + "/top";
	ASSERT_EQ(mkdir(above.c_str(), 0755), 0);
	ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
	WatchPath(kSubscriber, top, kWatchDirectory);
	for (int i = 0; i < kFolders; i++) {
		std::string folder = top + "/s" + std::to_string(i);
		ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
		WatchPath(kSubscriber, folder, kWatchDirectory);
	}
	// The folders' own creations are handled before the rename, with paths still right.
	std::string last = "s" + std::to_string(kFolders - 1);
	ASSERT_TRUE(sink->WaitFor([&](const std::vector<Delivery>& all) {
		for (const Delivery& d : all) {
			if (d.notice.opcode == kEntryCreated && d.notice.name == last)
				return true;
		}
		return false;
	}));
	std::string renamed = fFolder + "/renamed";
	ASSERT_EQ(rename(above.c_str(), renamed.c_str()), 0);
	sink->Answer(node_of(renamed + "/top").node, renamed + "/top");
	std::set<ino_t> expected;
	for (int i = 0; i < kFolders; i++) {
		std::string file = renamed + "/top/s" + std::to_string(i) + "/new";
		touch(file);
		expected.insert(node_of(file).node);
	}
	std::set<ino_t> created;
	bool all = sink->WaitFor([&](const std::vector<Delivery>& deliveries) {
		created.clear();
		for (const Delivery& d : deliveries) {
			if (d.notice.opcode == kEntryCreated && d.notice.name == "new")
				created.insert(d.notice.node);
		}
		return created == expected;
	});
	EXPECT_TRUE(all) << created.size() << " of " << expected.size() << " creations reported";
	EXPECT_EQ(sink->Searches(), 1);
	sink->Take();
	TheEngine().SetSink(&fSink);
}

// A real overflow of the kernel's queue while files keep coming: the listing after it and the
// events queued behind it overlap, and still every created entry is reported exactly once.
TEST_F(InotifyEngineTest, AfterAnOverflowEachCreatedEntryIsReportedOnce)
{
	WatchPath(kSubscriber, fFolder, kWatchDirectory);
	int queued = 16384;
	if (FILE* f = fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
		if (fscanf(f, "%d", &queued) != 1)
			queued = 16384;
		fclose(f);
	}
	ASSERT_LE(queued, 100000) << "queue too long to overflow in a unit test";
	TheEngine().PauseForTesting(true);
	int count = 0;
	for (; count < queued + 100; count++)
		touch(fFolder + "/f" + std::to_string(count));
	TheEngine().PauseForTesting(false);
	// More files while the engine lists the folder and reads what queued behind the overflow.
	const int kMore = 20000;
	for (int i = 0; i < kMore; i++, count++)
		touch(fFolder + "/f" + std::to_string(count));
	touch(fFolder + "/last");

	std::map<std::string, int> reported;
	bool done = fSink.WaitFor([&](const std::vector<Delivery>& all) {
		reported.clear();
		for (const Delivery& d : all) {
			if (d.notice.opcode == kEntryCreated)
				reported[d.notice.name]++;
		}
		return reported.count("last") != 0 && (int)reported.size() == count + 1;
	});
	EXPECT_TRUE(done) << reported.size() << " names of " << count + 1;
	int twice = 0;
	for (const auto& [name, times] : reported)
		twice += times > 1 ? 1 : 0;
	EXPECT_EQ(twice, 0) << "entries reported more than once";
}

TEST_F(InotifyEngineTest, OutOfWatchesFallsBackToPolling)
{
	TheEngine().SetPollIntervalForTesting(20);
	TheEngine().SetWatchLimitForTesting(0);
	testing::internal::CaptureStderr();
	WatchPath(kSubscriber, fFolder, kWatchDirectory);
	std::string said = testing::internal::GetCapturedStderr();
	int32 kernel = 0, polled = 0;
	TheEngine().CountWatches(&kernel, &polled);
	EXPECT_EQ(polled, 1);
	EXPECT_EQ(kernel, 0);

	touch(fFolder + "/polled");
	Notice created = Expect(kEntryCreated);
	EXPECT_EQ(created.name, "polled");
	EXPECT_EQ(created.node, node_of(fFolder + "/polled").node);
	ASSERT_EQ(unlink((fFolder + "/polled").c_str()), 0);
	EXPECT_EQ(Expect(kEntryRemoved).name, "polled");

	// Once watches are there again, the folder goes back to the kernel's notices.
	TheEngine().SetWatchLimitForTesting(-1);
	for (int i = 0; i < 500 && polled != 0; i++) {
		usleep(10000);
		TheEngine().CountWatches(&kernel, &polled);
	}
	EXPECT_EQ(polled, 0);
	EXPECT_EQ(kernel, 1);
	TheEngine().SetPollIntervalForTesting(0);
	fSink.Take();
	touch(fFolder + "/kernel");
	EXPECT_EQ(Expect(kEntryCreated).name, "kernel");
	(void)said; // said once per process, possibly by an earlier test
}

TEST(InotifyEngineMounts, MountAndUnmountAreReported)
{
	// In a child with a mount namespace of its own (needs the privilege; skipped without),
	// with an engine of its own: the parent's monitor threads do not exist there.
	std::string folder = kits_testing::make_temp_dir("mounts");
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		if (unshare(CLONE_NEWNS) != 0 ||
		    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
			_exit(77);
		CollectingSink sink;
		Engine* engine = new Engine;
		engine->SetSink(&sink);
		if (engine->WatchMounts(7, true) != B_OK)
			_exit(1);
		if (mount("tmpfs", folder.c_str(), "tmpfs", 0, nullptr) != 0)
			_exit(77);
		struct stat mounted;
		stat(folder.c_str(), &mounted);
		Notice seen;
		auto find = [&](int32 opcode) {
			return sink.WaitFor([&](const std::vector<Delivery>& all) {
				for (const Delivery& d : all) {
					if (d.subscriber == 7 && d.notice.opcode == opcode && d.notice.name == folder) {
						seen = d.notice;
						return true;
					}
				}
				return false;
			});
		};
		if (!find(kDeviceMounted) || seen.device != mounted.st_dev)
			_exit(2);
		if (umount(folder.c_str()) != 0)
			_exit(77);
		if (!find(kDeviceUnmounted) || seen.device != mounted.st_dev)
			_exit(3);
		_exit(0);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	kits_testing::remove_tree(folder);
	ASSERT_TRUE(WIFEXITED(status));
	if (WEXITSTATUS(status) == 77)
		GTEST_SKIP() << "cannot make a mount namespace here";
	EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refused, 2: no mount notice, 3: no unmount notice";
}
