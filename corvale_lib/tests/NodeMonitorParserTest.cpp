/*
 * Checks that node monitor messages turn into hook calls with the right fields, first with
 * hand-built messages and then with real changes in a temporary folder. Host runs a looper with
 * two handlers: one carries the filter and writes each hook call as a text line, the other has no
 * filter and counts the raw notices it gets. The hooks run in the looper's thread while the test
 * runs in its own, so the lines are kept under a mutex, and a test waits for lines or for an idle
 * looper before it compares.
 */
#include "FeederTestSupport.h"

#include "corvale_lib/NodeMonitorParser.h"

#include <app/Handler.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <storage/Entry.h>
#include <storage/Node.h>
#include <storage/NodeMonitor.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace feeder_testing;
namespace fs = std::filesystem;

namespace {

// Writes each hook call as a line; counts what reaches MessageReceived.
class ParsingHandler : public BHandler, public KNodeMonitorParser
{
public:
	// The filter sits on this handler and not on the looper, so notices addressed to another
	// handler of the same looper still arrive there as plain messages.
	ParsingHandler() : BHandler("parser") { AddFilter(new KNodeMonitorFilter); }

	void MessageReceived(BMessage* message) override
	{
		std::lock_guard<std::mutex> guard(lock);
		if (message->what == B_NODE_MONITOR)
			leaked++;
		else
			others++;
	}
	void EntryCreated(entry_ref ref) override
	{
		Log("created " + Ref(ref));
	}
	void EntryRemoved(int64 node, node_ref directory) override
	{
		Log("removed " + std::to_string(node) + " from " + Node(directory));
	}
	void EntryMoved(int64 node, entry_ref ref, node_ref to, node_ref from) override
	{
		Log("moved " + std::to_string(node) + " to " + Ref(ref) + " " + Node(to) + " from "
		    + Node(from));
	}
	void AttrChanged(node_ref* node) override { Log("attr " + Node(*node)); }

	std::vector<std::string> Lines()
	{
		std::lock_guard<std::mutex> guard(lock);
		return lines;
	}
	bool WaitForLines(size_t count)
	{
		// Polls every 2 ms. Lines() takes and drops the lock on each turn, so Log() can add lines
		// in between. True means at least count lines, so a test that wants an exact number must
		// check the size itself.
		for (bigtime_t waited = 0; waited < kHangGuard; waited += 2000) {
			if (Lines().size() >= count)
				return true;
			snooze(2000);
		}
		return false;
	}

	std::mutex lock;
	std::vector<std::string> lines;
	int leaked = 0;
	int others = 0;

private:
	static std::string Ref(const entry_ref& ref)
	{
		// The casts make a missing id print as -1 even where the platform's type is unsigned. A
		// null name needs the placeholder, since a std::string must not be built from a null
		// pointer.
		return std::to_string(int64(ref.device)) + ":" + std::to_string(int64(ref.directory)) + ":"
		    + (ref.name != nullptr ? ref.name : "(none)");
	}
	static std::string Node(const node_ref& ref)
	{
		return std::to_string(int64(ref.device)) + ":" + std::to_string(int64(ref.node));
	}
	void Log(const std::string& line)
	{
		std::lock_guard<std::mutex> guard(lock);
		lines.push_back(line);
	}
};

class PlainHandler : public BHandler
{
public:
	void MessageReceived(BMessage* message) override
	{
		if (message->what == B_NODE_MONITOR)
			reached++;
	}
	// Atomic because the looper's thread writes it and the test reads it without a lock.
	std::atomic<int> reached{0};
};

struct Host {
	Host() : looper(new BLooper("parser host"))
	{
		looper->AddHandler(&parser);
		looper->AddHandler(&plain);
		looper->Run();
	}
	~Host()
	{
		// The handlers are members of Host, and a looper deletes the handlers it still has, so
		// both are removed first. Quit() must be called with the looper locked and destroys it,
		// hence no Unlock() or delete afterwards.
		looper->Lock();
		looper->RemoveHandler(&parser);
		looper->RemoveHandler(&plain);
		looper->Quit();
	}
	void Post(BMessage* message, BHandler* to) { looper->PostMessage(message, to); }
	void Idle() { BPrivate::wait_for_idle(BMessenger(looper), kHangGuard); }

	BLooper* looper;
	ParsingHandler parser;
	PlainHandler plain;
};

BMessage
notice(int32 opcode)
{
	BMessage m(B_NODE_MONITOR);
	m.AddInt32("opcode", opcode);
	return m;
}

} // namespace

TEST(NodeMonitorParserTest, EachOpcodeReachesItsHookWithItsFields)
{
	Host host;
	BMessage created = notice(B_ENTRY_CREATED);
	created.AddInt32("device", 7);
	created.AddInt64("directory", 11);
	created.AddInt64("node", 12);
	created.AddString("name", "new file");
	BMessage removed = notice(B_ENTRY_REMOVED);
	removed.AddInt32("device", 7);
	removed.AddInt64("directory", 11);
	removed.AddInt64("node", 13);
	BMessage moved = notice(B_ENTRY_MOVED);
	moved.AddInt32("device", 7);
	moved.AddInt64("node", 14);
	moved.AddInt64("to directory", 21);
	moved.AddInt64("from directory", 11);
	moved.AddString("name", "renamed");
	BMessage attr = notice(B_ATTR_CHANGED);
	attr.AddInt32("device", 7);
	attr.AddInt64("node", 15);
	attr.AddString("attr", "META:comment");
	BMessage stat = notice(B_STAT_CHANGED);
	stat.AddInt32("device", 7);
	stat.AddInt64("node", 15);
	// Without an opcode there is no hook to choose. The notice must still be swallowed: no line,
	// and leaked stays 0.
	BMessage bare(B_NODE_MONITOR);
	// The platform may leave fields out: -1 and a ref without a name, and the hook still runs.
	BMessage sparse = notice(B_ENTRY_MOVED);
	sparse.AddInt64("node", 16);
	BMessage other('othr');
	for (BMessage* m : {&created, &removed, &moved, &attr, &stat, &bare, &sparse, &other})
		host.Post(m, &host.parser);
	host.Post(&created, &host.plain);
	// leaked and others are read below without the lock, so the looper has to be done with every
	// post by then.
	host.Idle();

	// Eight messages give five lines: the stat and bare notices log nothing, and 'othr' only
	// raises others. In the first move, directory 21 shows up twice, as the ref's directory and as
	// the target node.
	EXPECT_EQ(host.parser.Lines(), (std::vector<std::string>{
	                                   "created 7:11:new file",
	                                   "removed 13 from 7:11",
	                                   "moved 14 to 7:21:renamed 7:21 from 7:11",
	                                   "attr 7:15",
	                                   "moved 16 to -1:-1:(none) -1:-1 from -1:-1",
	                               }));
	EXPECT_EQ(host.parser.leaked, 0);
	EXPECT_EQ(host.parser.others, 1);
	EXPECT_EQ(host.plain.reached.load(), 1);
}

TEST(NodeMonitorParserTest, RealChangesOfAWatchedFolder)
{
	// A writable array, because mkdtemp() fills in the X's in place.
	char pattern[] = "/tmp/parserXXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	std::string root = pattern;
	std::string watched = root + "/watched";
	std::string elsewhere = root + "/elsewhere";
	fs::create_directories(watched);
	fs::create_directories(elsewhere);
	// Made before the watch starts and outside the watched folder, so it adds no line until it is
	// moved in.
	std::ofstream(elsewhere + "/incoming");

	Host host;
	node_ref folder;
	BNode(watched.c_str()).GetNodeRef(&folder);
	ASSERT_EQ(watch_node(&folder, B_WATCH_DIRECTORY, &host.parser), B_OK);

	// Each change waits for its notice, so that the monitor sees every entry while it exists.
	std::ofstream(watched + "/a");
	ASSERT_TRUE(host.parser.WaitForLines(1));
	struct stat st;
	ASSERT_EQ(stat((watched + "/a").c_str(), &st), 0);
	// A rename within one volume keeps the inode, so this number identifies the file in both of
	// the next two moves.
	ino_t a = st.st_ino;
	fs::rename(watched + "/a", watched + "/b");
	ASSERT_TRUE(host.parser.WaitForLines(2));
	fs::rename(watched + "/b", elsewhere + "/b");
	ASSERT_TRUE(host.parser.WaitForLines(3));
	ASSERT_EQ(stat((elsewhere + "/incoming").c_str(), &st), 0);
	ino_t incoming = st.st_ino;
	fs::rename(elsewhere + "/incoming", watched + "/incoming");
	ASSERT_TRUE(host.parser.WaitForLines(4));
	fs::remove(watched + "/incoming");
	ASSERT_TRUE(host.parser.WaitForLines(5)) << ::testing::PrintToString(host.parser.Lines());
	host.Idle();

	std::string dir = std::to_string(int64(folder.device)) + ":" + std::to_string(int64(folder.node));
	std::vector<std::string> lines = host.parser.Lines();
	ASSERT_EQ(lines.size(), 5u);
	EXPECT_EQ(lines[0], "created " + dir + ":a");
	EXPECT_EQ(lines[1], "moved " + std::to_string(a) + " to " + dir + ":b " + dir + " from " + dir);
	// Out to a folder nobody watches, and in from one.
	EXPECT_EQ(lines[2].rfind("moved " + std::to_string(a) + " to ", 0), 0u) << lines[2];
	EXPECT_NE(lines[2].find(" from " + dir), std::string::npos) << lines[2];
	// The entry must be named by its new place in the watched folder; where it came from is left
	// unchecked.
	EXPECT_EQ(lines[3].rfind("moved " + std::to_string(incoming) + " to " + dir + ":incoming", 0), 0u)
	    << lines[3];
	EXPECT_EQ(lines[4], "removed " + std::to_string(incoming) + " from " + dir);

	// A burst: every creation arrives as its own call.
	for (int i = 0; i < 500; i++)
		std::ofstream(watched + "/burst" + std::to_string(i));
	// The 5 lines from before plus 500 creations. The exact size is checked once the looper is
	// idle, so a doubled notice would show as well as a lost one.
	ASSERT_TRUE(host.parser.WaitForLines(505));
	host.Idle();
	lines = host.parser.Lines();
	EXPECT_EQ(lines.size(), 505u);
	EXPECT_EQ(lines.back(), "created " + dir + ":burst499");

	// Watching ends before the tree is deleted, so the removals send this handler no further
	// notices.
	host.looper->Lock();
	stop_watching(&host.parser);
	host.looper->Unlock();
	fs::remove_all(root);
}
