// Node monitoring end to end: B_NODE_MONITOR messages in a looper, with the platform's fields.
#include <storage/Entry.h>
#include <storage/NodeMonitor.h>

#include <app/Handler.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <app/MessageFilter.h>
#include <storage/Directory.h>
#include <storage/Node.h>
#include <storage/PathRegistry.h>
#include <support/TypeConstants.h>

#include "testing/TestHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Keeps copies of the node-monitor messages it receives; a filter on it counts them first.
class Recorder : public BHandler
{
public:
	Recorder() : BHandler("recorder")
	{
		// The filter is bound to one what code, so the count leaves out other messages that reach
		// the handler.
		AddFilter(new BMessageFilter(B_NODE_MONITOR, &Recorder::Filter));
	}

	void MessageReceived(BMessage* message) override
	{
		// Messages of other kinds still go to the base class, which handles the standard ones.
		if (message->what != B_NODE_MONITOR) {
			BHandler::MessageReceived(message);
			return;
		}
		// This runs in the looper's thread while the test reads from its own, so fLock guards the
		// list and the counter.
		std::lock_guard<std::mutex> guard(fLock);
		// The list keeps a copy because the looper disposes of the original after dispatch.
		fMessages.push_back(*message);
		fChanged.notify_all();
	}

	static filter_result Filter(BMessage* message, BHandler** target, BMessageFilter*)
	{
		// A static function has no object of its own. The filter sits on a Recorder, so the target
		// is that Recorder and the cast holds.
		Recorder* recorder = static_cast<Recorder*>(*target);
		std::lock_guard<std::mutex> guard(recorder->fLock);
		recorder->fFiltered++;
		return B_DISPATCH_MESSAGE;
	}

	// The first message with this opcode (waiting up to a few seconds for it).
	bool WaitFor(
	    int32 opcode, BMessage* found, const std::function<bool(const BMessage&)>& also = nullptr)
	{
		std::unique_lock<std::mutex> guard(fLock);
		// The condition is tested before the first wait and with fLock held, so a message that
		// came earlier also counts. Matches stay in the list: a second wait for the same opcode
		// finds the old message unless Clear is called in between.
		return fChanged.wait_for(guard, std::chrono::seconds(10), [&] {
			for (const BMessage& m : fMessages) {
				int32 op = 0;
				if (m.FindInt32("opcode", &op) == B_OK && op == opcode && (!also || also(m))) {
					*found = m;
					return true;
				}
			}
			return false;
		});
	}

	// This looks at what has arrived so far and does not wait. A false result proves something
	// only after a later message is known to be in.
	bool Any(const std::function<bool(const BMessage&)>& test)
	{
		std::lock_guard<std::mutex> guard(fLock);
		for (const BMessage& m : fMessages) {
			if (test(m))
				return true;
		}
		return false;
	}

	// Only the messages go; the filter's count carries on.
	void Clear()
	{
		std::lock_guard<std::mutex> guard(fLock);
		fMessages.clear();
	}

	int32 Filtered()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fFiltered;
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<BMessage> fMessages;
	int32 fFiltered = 0;
};

// A folder's node_ref as the programs get it: from a BDirectory, which also teaches the
// path registry where the folder is.
node_ref
node_of(const std::string& path)
{
	BDirectory folder(path.c_str());
	// EXPECT is used because ASSERT needs a function that returns void. After a failure the
	// returned ref is not meaningful.
	EXPECT_EQ(folder.InitCheck(), B_OK) << path;
	node_ref ref;
	EXPECT_EQ(folder.GetNodeRef(&ref), B_OK);
	return ref;
}

int64
int64_field(const BMessage& m, const char* name)
{
	// The default of -2 means that the field is missing. It differs from -1, which the messages
	// use for a folder that is not watched.
	int64 value = -2;
	m.FindInt64(name, &value);
	return value;
}

class NodeMonitorTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		fFolder = kits_testing::make_temp_dir("nodemon");
		fLooper = new BLooper("node monitor test");
		// A looper must be locked while a handler is added. Its thread starts with Run, when the
		// recorder is already in place.
		fLooper->Lock();
		fRecorder = new Recorder;
		fLooper->AddHandler(fRecorder);
		fLooper->Unlock();
		fLooper->Run();
	}

	void TearDown() override
	{
		// Watching ends before the handler leaves the looper, since notifications are addressed to
		// that pair.
		EXPECT_EQ(stop_watching(fRecorder, fLooper), B_OK);
		fLooper->Lock();
		fLooper->RemoveHandler(fRecorder);
		// Quit needs the lock held, waits for the looper's thread to end and deletes the looper,
		// so there is no Unlock and no delete for it. The recorder was removed first and is
		// therefore deleted here, when no thread uses it any more.
		fLooper->Quit();
		delete fRecorder;
		kits_testing::remove_tree(fFolder);
	}

	std::string fFolder;
	BLooper* fLooper = nullptr;
	Recorder* fRecorder = nullptr;
};

void
touch(const std::string& path)
{
	// The file is created empty and closed at once. An existing file is left as it is, because
	// O_TRUNC is not given.
	close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
}

} // namespace

TEST_F(NodeMonitorTest, FolderChangesArriveWithThePlatformsFields)
{
	std::string other = fFolder + "/other", away = fFolder + "/away";
	ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
	ASSERT_EQ(mkdir(away.c_str(), 0755), 0);
	node_ref folder = node_of(fFolder), otherFolder = node_of(other);
	// The first call leaves the looper to be found from the handler and the second names it; both
	// must deliver to the same recorder.
	ASSERT_EQ(watch_node(&folder, B_WATCH_DIRECTORY, fRecorder), B_OK);
	ASSERT_EQ(watch_node(&otherFolder, B_WATCH_DIRECTORY, fRecorder, fLooper), B_OK);

	touch(fFolder + "/new.txt");
	BMessage m;
	ASSERT_TRUE(fRecorder->WaitFor(B_ENTRY_CREATED, &m));
	EXPECT_EQ(m.what, (uint32)B_NODE_MONITOR);
	int32 device = 0;
	ASSERT_EQ(m.FindInt32("device", &device), B_OK);
	EXPECT_EQ(device, (int32)folder.device);
	EXPECT_EQ(int64_field(m, "directory"), (int64)folder.node);
	const char* name = nullptr;
	ASSERT_EQ(m.FindString("name", &name), B_OK);
	EXPECT_STREQ(name, "new.txt");
	struct stat st;
	ASSERT_EQ(lstat((fFolder + "/new.txt").c_str(), &st), 0);
	// The inode number stays the same through the renames below, so it identifies the file in each
	// message while the name changes.
	int64 node = (int64)st.st_ino;
	EXPECT_EQ(int64_field(m, "node"), node);
	EXPECT_GE(fRecorder->Filtered(), 1); // the handler's filter saw it first

	// Rename in place, then into the other watched folder, then out to an unwatched one.
	ASSERT_EQ(rename((fFolder + "/new.txt").c_str(), (fFolder + "/renamed.txt").c_str()), 0);
	ASSERT_TRUE(fRecorder->WaitFor(B_ENTRY_MOVED, &m));
	EXPECT_EQ(int64_field(m, "from directory"), (int64)folder.node);
	EXPECT_EQ(int64_field(m, "to directory"), (int64)folder.node);
	EXPECT_EQ(int64_field(m, "node"), node);
	fRecorder->Clear();

	ASSERT_EQ(rename((fFolder + "/renamed.txt").c_str(), (other + "/moved.txt").c_str()), 0);
	// A move between two watched folders must arrive as one message with both folders, not as a
	// removal and a creation.
	ASSERT_TRUE(fRecorder->WaitFor(B_ENTRY_MOVED, &m));
	EXPECT_EQ(int64_field(m, "from directory"), (int64)folder.node);
	EXPECT_EQ(int64_field(m, "to directory"), (int64)otherFolder.node);
	ASSERT_EQ(m.FindString("name", &name), B_OK);
	EXPECT_STREQ(name, "moved.txt");
	fRecorder->Clear();

	ASSERT_EQ(rename((other + "/moved.txt").c_str(), (away + "/gone.txt").c_str()), 0);
	ASSERT_TRUE(fRecorder->WaitFor(B_ENTRY_MOVED, &m));
	EXPECT_EQ(int64_field(m, "from directory"), (int64)otherFolder.node);
	// The target folder is not watched, so its place holds -1, but the field is still present: a
	// missing one would read as -2.
	EXPECT_EQ(int64_field(m, "to directory"), -1);
	EXPECT_EQ(int64_field(m, "node"), node);
	fRecorder->Clear();

	ASSERT_EQ(rename((away + "/gone.txt").c_str(), (fFolder + "/back.txt").c_str()), 0);
	ASSERT_TRUE(fRecorder->WaitFor(B_ENTRY_MOVED, &m));
	// The mirror case: the source is unknown and the target known, and the message is still a move
	// rather than a creation.
	EXPECT_EQ(int64_field(m, "from directory"), -1);
	EXPECT_EQ(int64_field(m, "to directory"), (int64)folder.node);

	ASSERT_EQ(unlink((fFolder + "/back.txt").c_str()), 0);
	ASSERT_TRUE(fRecorder->WaitFor(B_ENTRY_REMOVED, &m));
	// The file can no longer be examined at this point, so the message itself has to carry the
	// node number.
	EXPECT_EQ(int64_field(m, "node"), node);
	EXPECT_EQ(int64_field(m, "directory"), (int64)folder.node);

	// Stopping one watch leaves the other.
	ASSERT_EQ(watch_node(&folder, B_STOP_WATCHING, fRecorder), B_OK);
	fRecorder->Clear();
	// The unwatched folder is touched first. Were its watch still active, "unseen" would be the
	// first creation found and the name check below would fail.
	touch(fFolder + "/unseen");
	touch(other + "/seen");
	ASSERT_TRUE(fRecorder->WaitFor(B_ENTRY_CREATED, &m));
	ASSERT_EQ(m.FindString("name", &name), B_OK);
	EXPECT_STREQ(name, "seen");
}

TEST_F(NodeMonitorTest, AttributesWrittenHereAndInAnotherProcess)
{
	std::string path = fFolder + "/file";
	touch(path);
	node_ref folder = node_of(fFolder);
	ASSERT_EQ(watch_node(&folder, B_WATCH_DIRECTORY, fRecorder), B_OK);
	struct stat st;
	ASSERT_EQ(lstat(path.c_str(), &st), 0);
	// This node_ref is put together from plain numbers and no path was ever given for it, so the
	// watch on the folder has to supply the place.
	node_ref file(folder.device, st.st_ino); // found through the folder's entries
	ASSERT_EQ(watch_node(&file, B_WATCH_ATTR, fRecorder), B_OK);

	BNode node(path.c_str());
	// Six bytes are the five characters and the terminating null.
	ASSERT_EQ(node.WriteAttr("META:email", B_STRING_TYPE, 0, "a@b.c", 6), 6);
	BMessage m;
	ASSERT_TRUE(fRecorder->WaitFor(B_ATTR_CHANGED, &m));
	EXPECT_EQ(int64_field(m, "node"), (int64)st.st_ino);
	const char* attr = nullptr;
	ASSERT_EQ(m.FindString("attr", &attr), B_OK);
	EXPECT_STREQ(attr, "META:email");
	// Without this the wait after the fork would be satisfied by the change just seen.
	fRecorder->Clear();

	// A large value goes to the overflow store; the other process's marker bump still shows.
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		// The child opens the file anew and reports through its exit status whether all 65536
		// bytes were written. _exit keeps it out of the fixture's teardown, whose looper thread
		// does not exist in a forked child.
		BNode other(path.c_str());
		std::string big(64 * 1024, 'z');
		_exit(other.WriteAttr("VOVAR:Thumbnail", B_MESSAGE_TYPE, 0, big.data(), big.size()) ==
		              (ssize_t)big.size()
		          ? 0
		          : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	ASSERT_TRUE(fRecorder->WaitFor(B_ATTR_CHANGED, &m));
	EXPECT_EQ(int64_field(m, "node"), (int64)st.st_ino);
	// For a change made by another process the attribute's name is optional, so it is checked only
	// when present. The node number is required either way.
	if (m.FindString("attr", &attr) == B_OK) {
		EXPECT_STREQ(attr, "VOVAR:Thumbnail");
	}
}

TEST_F(NodeMonitorTest, RefusalsAndStopping)
{
	node_ref missing(0, 12345);
	// Nothing is known about this node, and the test accepts whatever error is returned.
	EXPECT_NE(watch_node(&missing, B_WATCH_NAME, fRecorder), B_OK);
	// A folder watch needs a node. The mount watch further down is accepted without one.
	EXPECT_EQ(watch_node(nullptr, B_WATCH_DIRECTORY, fRecorder), B_BAD_VALUE);
	EXPECT_EQ(watch_node(nullptr, 0x40, fRecorder), B_BAD_VALUE); // no flag we know
	// Mounts alone, for a target that watched nothing before, and stopping them.
	EXPECT_EQ(watch_node(nullptr, B_WATCH_MOUNT, fRecorder), B_OK);
	EXPECT_EQ(watch_node(nullptr, B_STOP_WATCHING, fRecorder), B_OK);
	BHandler loose("not in a looper");
	node_ref folder = node_of(fFolder);
	// A handler that belongs to no looper has no thread to receive messages, so the watch is
	// refused.
	EXPECT_NE(watch_node(&folder, B_WATCH_DIRECTORY, &loose), B_OK);
	ASSERT_EQ(watch_node(&folder, B_WATCH_DIRECTORY, fRecorder), B_OK);
	// The looper is left out here and named in TearDown; both forms must work.
	EXPECT_EQ(stop_watching(fRecorder), B_OK);
	fRecorder->Clear();
	touch(fFolder + "/after-stop");
	// Anything already on its way is fine; nothing new may come. Watch again to have a marker.
	ASSERT_EQ(watch_node(&folder, B_WATCH_DIRECTORY, fRecorder), B_OK);
	touch(fFolder + "/marker");
	BMessage m;
	ASSERT_TRUE(fRecorder->WaitFor(B_ENTRY_CREATED, &m, [](const BMessage& message) {
		const char* name = nullptr;
		return message.FindString("name", &name) == B_OK && strcmp(name, "marker") == 0;
	}));
	// The marker was made after "after-stop" and has arrived, so a message about the earlier file
	// should be in the list by now if one was sent.
	EXPECT_FALSE(fRecorder->Any([](const BMessage& message) {
		const char* name = nullptr;
		return message.FindString("name", &name) == B_OK && strcmp(name, "after-stop") == 0;
	}));
}

TEST_F(NodeMonitorTest, MovedFoldersTeachThePathRegistryTheirNewPlace)
{
	std::string sub = fFolder + "/sub", deeper = fFolder + "/sub/deeper";
	ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
	ASSERT_EQ(mkdir(deeper.c_str(), 0755), 0);
	// The deeper folder is never watched. Asking for its node_ref is enough to put it into the
	// registry, which the check of its new path relies on.
	node_ref folder = node_of(fFolder), subRef = node_of(sub), deeperRef = node_of(deeper);
	ASSERT_EQ(watch_node(&folder, B_WATCH_DIRECTORY, fRecorder), B_OK);
	ASSERT_EQ(watch_node(&subRef, B_WATCH_DIRECTORY, fRecorder), B_OK);

	ASSERT_EQ(rename(sub.c_str(), (fFolder + "/renamed").c_str()), 0);
	BMessage m;
	ASSERT_TRUE(fRecorder->WaitFor(B_ENTRY_MOVED, &m));
	// The registry's own entries changed (no search of the disk needed), folders below too.
	EXPECT_EQ(BPrivate::PathRegistry::Default().CachedPath(subRef), fFolder + "/renamed");
	// Only the parent was renamed, so this entry has to be rewritten along with it: the part up to
	// "sub" changes and "/deeper" stays.
	EXPECT_EQ(BPrivate::PathRegistry::Default().CachedPath(deeperRef), fFolder + "/renamed/deeper");

	// The moved folder's watch goes on under its new name.
	touch(fFolder + "/renamed/inside");
	// The folder is matched by its node number, which the rename did not change, so the number
	// taken before the move is still right.
	ASSERT_TRUE(fRecorder->WaitFor(B_ENTRY_CREATED, &m, [&](const BMessage& message) {
		int64 directory = -2;
		message.FindInt64("directory", &directory);
		return directory == (int64)subRef.node;
	}));
}

TEST_F(NodeMonitorTest, AFileIsWatchedByTheNodeRefItsEntryGave)
{
	// No folder of this file is watched: the node_ref alone must be enough, as when the
	// information view watches the one file it shows.
	std::string path = fFolder + "/alone";
	touch(path);
	BEntry entry(path.c_str());
	node_ref file;
	ASSERT_EQ(entry.GetNodeRef(&file), B_OK);
	// Two kinds of change are asked for in one call by combining their flags.
	ASSERT_EQ(watch_node(&file, B_WATCH_ATTR | B_WATCH_STAT, fRecorder), B_OK);

	BNode node(path.c_str());
	// The length of 2 covers the single character and its terminating null, and the return value
	// is the number of bytes written.
	ASSERT_EQ(node.WriteAttr("META:url", B_STRING_TYPE, 0, "x", 2), 2);
	BMessage m;
	ASSERT_TRUE(fRecorder->WaitFor(B_ATTR_CHANGED, &m));
	EXPECT_EQ(int64_field(m, "node"), (int64)file.node);
}
