/*
 * Checks how feeders list folders and query files, posting rows in batches and then an end
 * message. The List helper lets a KPooler run a TestFeeder that posts to a recording looper, and
 * returns the recorded messages in order. Rows travel as bare pointers inside the messages, so
 * whoever receives them must free them, and gItems counts the living ones to show that none is
 * left. The last test needs no listing and looks at how KListAtOnce affects feeders made on its
 * thread.
 */
#include "FeederTestSupport.h"

#include "corvale_lib/AbstractEntry.h"
#include "corvale_lib/ContentsFeeder.h"
#include "corvale_lib/Pooler.h"

#include <interface/InterfaceDefs.h>
#include <interface/ListItem.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/File.h>
#include <storage/Node.h>
#include <storage/NodeInfo.h>
#include <storage/Path.h>
#include <storage/SymLink.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

using namespace feeder_testing;
namespace fs = std::filesystem;

namespace {

// Atomic because the feeder makes rows on its own thread while the tests delete them on theirs.
std::atomic<int> gItems{0};

class NamedItem : public BListItem
{
public:
	explicit NamedItem(const char* name) : name(name) { gItems++; }
	~NamedItem() override { gItems--; }
	void DrawItem(BView*, BRect, bool) override {}
	std::string name;
};

// Makes a row per ref; refuses names starting with "skip"; may park at the n-th ref until stopped.
class TestFeeder : public KContentsFeeder
{
public:
	TestFeeder(BHandler* owner, BMessage* message, KAbstractEntry* entry, int32 batch)
	    : KContentsFeeder(owner, message, entry, batch)
	{
	}
	BListItem* MakeItem(entry_ref* ref) override
	{
		if (strncmp(ref->name, "skip", 4) == 0)
			return nullptr;
		// Only accepted refs are counted, as refused ones have returned above. The count is at
		// least 1 here, so the default parkAt of -1 never matches.
		if (++made == parkAt) {
			release_sem(parked);
			// Holds the feeder in the middle of a listing until it is told to stop. The row for
			// this ref is still made afterwards.
			while (State() == kFeederRunning)
				snooze(500);
		}
		return new NamedItem(ref->name);
	}
	int made = 0;
	int parkAt = -1;
	sem_id parked = -1;
};

class ContentsFeederTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		get_click_speed(&fClickSpeed);
		// The click speed is a system-wide setting, so the old value is kept and put back in
		// TearDown.
		set_click_speed(2);
		// A small volume of its own when there is one, so that queries walk little.
		char pattern[] = "/dev/shm/contents-feederXXXXXX";
		if (mkdtemp(pattern) == nullptr) {
			// The fallback pattern is shorter than the first one, so it fits into the same array.
			strcpy(pattern, "/tmp/contents-feederXXXXXX");
			ASSERT_NE(mkdtemp(pattern), nullptr);
		}
		fRoot = pattern;
	}
	void TearDown() override
	{
		set_click_speed(fClickSpeed);
		fs::remove_all(fRoot);
	}

	std::string MakeFolder(const char* name, int files, const char* prefix = "f")
	{
		fs::path folder = fs::path(fRoot) / name;
		fs::create_directories(folder);
		for (int i = 0; i < files; i++)
			std::ofstream(folder / (prefix + std::to_string(i)));
		return folder;
	}

	// Lists path through a feeder with the given batch size; returns the messages, in order.
	std::vector<BMessage> List(const std::string& path, int32 batch, TestFeeder** out = nullptr)
	{
		RecordingLooper looper;
		BEntry entry(path.c_str());
		KAbstractEntry abstract(&entry);
		BMessage model('kFad');
		model.AddInt32("momentum", 42);
		KPooler pooler;
		auto* feeder = new TestFeeder(&looper.recorder, &model, &abstract, batch);
		pooler.AddFeeder(feeder);
		EXPECT_TRUE(looper.recorder.WaitFor(kContentsEnd));
		// Everything posted has to be received, and the feeders stopped, before the messages are
		// read and their rows freed.
		looper.Idle();
		pooler.StopAll(nullptr);
		auto messages = looper.recorder.Messages();
		// From here on the "items" pointers in the returned messages are dangling. Callers may
		// count them, as BatchSizes does, but must not follow them.
		Free(messages);
		return messages;
	}

	static std::vector<int32> BatchSizes(const std::vector<BMessage>& messages)
	{
		std::vector<int32> sizes;
		for (const BMessage& m : messages) {
			// Batches carry the code of the model message given to the feeder, which tells them
			// from the end message.
			if (m.what != 'kFad')
				continue;
			int32 count = 0;
			m.GetInfo("items", nullptr, &count);
			sizes.push_back(count);
		}
		return sizes;
	}

	static void Free(const std::vector<BMessage>& messages)
	{
		for (const BMessage& m : messages) {
			void* item;
			// Walks the indexes until FindPointer fails, so a message without rows, such as the
			// end message, is passed over.
			for (int32 i = 0; m.FindPointer("items", i, &item) == B_OK; i++)
				delete static_cast<NamedItem*>(item);
		}
	}

	bigtime_t fClickSpeed = 0;
	std::string fRoot;
};

} // namespace

TEST_F(ContentsFeederTest, FoldersArePostedInBatchesThenTheEnd)
{
	struct {
		int files;
		int32 batch;
		std::vector<int32> sizes;
	} cases[] = {
	    {0, 10, {}},
	    {10, 10, {10}},
	    {25, 10, {10, 10, 5}},
	    {3, 1, {1, 1, 1}},
	};
	// With 25 files and batches of 10 the sizes are 10, 10 and 5. Exactly 10 files give one batch
	// with no empty one after it, and an empty folder gives just the end message.
	for (const auto& c : cases) {
		std::string folder = MakeFolder(("n" + std::to_string(c.files)).c_str(), c.files);
		auto messages = List(folder, c.batch);
		EXPECT_EQ(BatchSizes(messages), c.sizes) << c.files << " files";
		ASSERT_FALSE(messages.empty());
		const BMessage& end = messages.back();
		EXPECT_EQ(end.what, uint32(kContentsEnd));
		EXPECT_EQ(end.GetInt32("error", 99), 0);
		entry_ref dir, expected;
		EXPECT_EQ(end.FindRef("dir", &dir), B_OK);
		get_ref_for_path(folder.c_str(), &expected);
		EXPECT_EQ(dir, expected);
		for (const BMessage& m : messages) {
			if (m.what == 'kFad') {
				// Fields of the model message must reach each batch, not just the first.
				EXPECT_EQ(m.GetInt32("momentum", 0), 42);
			}
		}
	}
	EXPECT_EQ(gItems.load(), 0);
}

TEST_F(ContentsFeederTest, RefusedRefsDoNotCountTowardABatch)
{
	std::string folder = MakeFolder("mixed", 12);
	for (int i = 0; i < 7; i++)
		std::ofstream(fs::path(folder) / ("skip" + std::to_string(i)));
	auto messages = List(folder, 5);
	// The folder holds 19 entries, of which 12 are accepted; these alone fill the batches, as 5, 5
	// and 2.
	EXPECT_EQ(BatchSizes(messages), (std::vector<int32>{5, 5, 2}));
}

TEST_F(ContentsFeederTest, AStoppedListingPostsWhatItGatheredButNoEnd)
{
	std::string folder = MakeFolder("big", 40);
	RecordingLooper looper;
	BEntry entry(folder.c_str());
	KAbstractEntry abstract(&entry);
	BMessage model('kFad');
	KPooler pooler;
	auto* feeder = new TestFeeder(&looper.recorder, &model, &abstract, 10);
	feeder->parkAt = 13;
	feeder->parked = create_sem(0, "parked");
	// Copied before AddFeeder, so that the lines after it need not touch a feeder that is already
	// running under the pooler.
	sem_id parked = feeder->parked;
	pooler.AddFeeder(feeder);
	// Once this returns, the feeder is held at its 13th ref, with the first batch of 10 complete.
	ASSERT_EQ(acquire_sem_etc(parked, 1, B_RELATIVE_TIMEOUT, kHangGuard), B_OK);
	pooler.StopAll(&looper.recorder);
	delete_sem(parked);
	looper.Idle();
	auto messages = looper.recorder.Messages();
	// The last 3 are refs 11 to 13, the parked one included, posted although the listing was
	// stopped.
	EXPECT_EQ(BatchSizes(messages), (std::vector<int32>{10, 3}));
	for (const BMessage& m : messages)
		EXPECT_NE(m.what, uint32(kContentsEnd));
	Free(messages);
	EXPECT_EQ(gItems.load(), 0);
}

TEST_F(ContentsFeederTest, EntriesAreClassifiedWithoutFollowingLinks)
{
	std::string folder = MakeFolder("kinds", 1);
	std::string file = folder + "/f0";
	std::string query = folder + "/query";
	std::string longer = folder + "/longer";
	std::ofstream(query.c_str());
	std::ofstream(longer.c_str());
	{
		BNode node(query.c_str());
		BNodeInfo(&node).SetType("application/x-vnd.Be-query");
		// This type only begins like the query type, so a comparison by prefix would wrongly take
		// the file for a query.
		BNode other(longer.c_str());
		BNodeInfo(&other).SetType("application/x-vnd.Be-query-plus");
	}
	fs::create_symlink(folder, folder + "/to-folder");
	fs::create_symlink(query, folder + "/to-query");

	// A query counts as a plain file and as something with contents. A link is neither a directory
	// nor a query, whatever it points to.
	struct {
		std::string path;
		int32 kind;
		bool contents, directory, link, plainFile;
	} cases[] = {
	    {folder, kAbstractDirectory, true, true, false, false},
	    {file, kAbstractOther, false, false, false, true},
	    {query, kAbstractQuery, true, false, false, true},
	    {longer, kAbstractOther, false, false, false, true},
	    {folder + "/to-folder", kAbstractOther, false, false, true, false},
	    {folder + "/to-query", kAbstractOther, false, false, true, false},
	};
	for (const auto& c : cases) {
		entry_ref ref;
		ASSERT_EQ(get_ref_for_path(c.path.c_str(), &ref), B_OK) << c.path;
		KAbstractEntry entry(&ref);
		EXPECT_EQ(entry.InitCheck(), B_OK) << c.path;
		EXPECT_EQ(entry.AbstractType(), c.kind) << c.path;
		EXPECT_EQ(entry.HasContents(), c.contents) << c.path;
		EXPECT_EQ(entry.IsDirectory(), c.directory) << c.path;
		EXPECT_EQ(entry.IsSymLink(), c.link) << c.path;
		EXPECT_EQ(entry.IsFile(), c.plainFile) << c.path;
		EXPECT_STREQ(entry.Name(), fs::path(c.path).filename().c_str());
	}

	// Exploring an entry without contents ends at once with -1.
	for (const char* path : {"/f0", "/to-folder"}) {
		auto messages = List(folder + path, 10);
		ASSERT_EQ(messages.size(), 1u) << path;
		EXPECT_EQ(messages[0].GetInt32("error", 0), -1) << path;
	}

	// An entry that does not exist is nothing to explore.
	entry_ref missing;
	get_ref_for_path((folder + "/missing").c_str(), &missing);
	KAbstractEntry gone(&missing);
	EXPECT_FALSE(gone.HasContents());
	EXPECT_FALSE(gone.IsFile() || gone.IsDirectory() || gone.IsSymLink());
	EXPECT_EQ(gone.AbstractType(), kAbstractOther);
}

TEST_F(ContentsFeederTest, QueryFilesAreListedLikeFolders)
{
	std::string folder = MakeFolder("queried", 0);
	for (const char* name : {"alpha.qtest", "beta.qtest", "gamma.other"})
		std::ofstream(fs::path(folder) / name);
	// Writes a query file. A null predicate leaves the attribute out, and the type code can be set
	// wrong on purpose, so that a valid predicate under the wrong type can be tried.
	auto writeQuery = [&](const char* name, const char* predicate, type_code type) {
		std::string path = folder + "/" + name;
		std::ofstream(path.c_str());
		BNode node(path.c_str());
		BNodeInfo(&node).SetType("application/x-vnd.Be-query");
		if (predicate != nullptr)
			node.WriteAttr("_trk/qrystr", type, 0, predicate, strlen(predicate) + 1);
		return path;
	};
	std::string good = writeQuery("good", "name == \"*.qtest\"", B_STRING_TYPE);
	std::string broken = writeQuery("broken", "name == (", B_STRING_TYPE);
	std::string untyped = writeQuery("untyped", "name == \"*.qtest\"", B_RAW_TYPE);
	std::string none = writeQuery("none", nullptr, B_STRING_TYPE);

	auto messages = List(good, 10);
	// The two matches are alpha.qtest and beta.qtest; the query files in the same folder do not
	// end in ".qtest".
	ASSERT_EQ(BatchSizes(messages), (std::vector<int32>{2}));
	EXPECT_EQ(messages.back().GetInt32("error", 99), 0);

	for (const std::string& path : {broken, untyped, none}) {
		messages = List(path, 10);
		ASSERT_EQ(messages.size(), 1u) << path;
		EXPECT_EQ(messages[0].what, uint32(kContentsEnd));
		EXPECT_EQ(messages[0].GetInt32("error", 0), -1) << path;
	}
}

TEST_F(ContentsFeederTest, AFolderRemovedBeforeTheListingEndsItWithoutAHang)
{
	std::string folder = MakeFolder("vanishing", 5);
	RecordingLooper looper;
	BEntry entry(folder.c_str());
	KAbstractEntry abstract(&entry);
	// The folder goes after the entry was made from it but before the feeder is added, so the
	// listing meets a folder that is no longer there.
	fs::remove_all(folder);
	BMessage model('kFad');
	KPooler pooler;
	pooler.AddFeeder(new TestFeeder(&looper.recorder, &model, &abstract, 10));
	ASSERT_TRUE(looper.recorder.WaitFor(kContentsEnd));
	auto messages = looper.recorder.Messages();
	EXPECT_TRUE(BatchSizes(messages).empty());
}

TEST(ContentsFeederAtOnceTest, FeedersMadeWhileAGuardStandsOnTheirThreadStartAtOnce)
{
	KAbstractEntry entry;
	// These feeders are never run, so they need no owner or message; each is asked once and
	// destroyed at the end of the expression.
	auto made = [&] { return std::make_unique<TestFeeder>(nullptr, nullptr, &entry, 1); };
	EXPECT_FALSE(made()->StartsAtOnce());
	{
		KListAtOnce outer;
		{
			KListAtOnce inner;
			EXPECT_TRUE(made()->StartsAtOnce());
		}
		// The end of the inner guard must leave the outer one in force, so guards have to nest.
		EXPECT_TRUE(made()->StartsAtOnce());
		// Starts as true so that the false expected below can only have come from the other
		// thread, where no guard stands.
		bool elsewhere = true;
		std::thread other([&] { elsewhere = made()->StartsAtOnce(); });
		other.join();
		EXPECT_FALSE(elsewhere);
	}
	EXPECT_FALSE(made()->StartsAtOnce());
}
