/*
 * Checks three separate helpers: the text forms of a byte count, the reading of one attribute
 * description out of a message, and the background computation of a folder's size. The first two
 * are plain calls on local data. For the third, a fixture builds trees under a temporary root,
 * requests a computation and waits for the single result message at a recording looper. Worker
 * threads do the walk, so the test that replaces a running request uses a static folder hook and
 * two globals to hold the first walk at a known place.
 */
#include "FeederTestSupport.h"

#include "corvale_lib/AttrInfo.h"
#include "corvale_lib/DirectorySize.h"
#include "corvale_lib/SizeFormat.h"

#include <app/Message.h>
#include <interface/InterfaceDefs.h>
#include <storage/Entry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace feeder_testing;
namespace fs = std::filesystem;

TEST(SizeTextTest, UnitBoundariesInBothForms)
{
	// Each limit still belongs to the smaller unit: 1024 stays in bytes and 1048576 stays 1024 K.
	// K drops the fraction, so 2047 / 1024 gives 1 K. The larger units show about four significant
	// digits: 1049600 / 1048576 = 1.00098 becomes 1.001 MB, and 1073742848 bytes, just over 1 GB,
	// rounds to 1 GB.
	struct {
		int64 size;
		const char* shortText;
		const char* longText;
	} cases[] = {
	    {0, "0 bytes", "0 bytes"},
	    {-5, "-5 bytes", "-5 bytes"},
	    {1024, "1024 bytes", "1024 bytes"},
	    {1025, "1 K", "1 K (1025 bytes)"},
	    {2047, "1 K", "1 K (2047 bytes)"},
	    {1048576, "1024 K", "1024 K (1048576 bytes)"},
	    {1049600, "1.001 MB", "1.001 MB (1049600 bytes)"},
	    {1073741824, "1024 MB", "1024 MB (1073741824 bytes)"},
	    {1073742848, "1 GB", "1 GB (1073742848 bytes)"},
	    {INT64_MAX, "8.59e+09 GB", "8.59e+09 GB (9223372036854775807 bytes)"},
	};
	for (const auto& c : cases) {
		char buffer[kSizeTextLength];
		// The return value is the length of the text without its terminating null.
		EXPECT_EQ(strfsizeshort(buffer, c.size), int32(strlen(c.shortText))) << c.size;
		EXPECT_STREQ(buffer, c.shortText);
		// A file count of 0 leaves out the "for N files" part.
		EXPECT_EQ(strfsize(buffer, c.size, 0), int32(strlen(c.longText))) << c.size;
		EXPECT_STREQ(buffer, c.longText);
	}
}

TEST(SizeTextTest, FileCounts)
{
	char buffer[kSizeTextLength];
	strfsize(buffer, 2048, 3);
	EXPECT_STREQ(buffer, "2 K (2048 bytes) for 3 files");
	strfsize(buffer, 2048, 1);
	EXPECT_STREQ(buffer, "2 K (2048 bytes) for 1 file");
	// A negative count is treated like 0, and the file part is left out.
	strfsize(buffer, 2048, -4);
	EXPECT_STREQ(buffer, "2 K (2048 bytes)");
	// The longest text there is still fits.
	int32 length = strfsize(buffer, INT64_MAX, INT32_MAX);
	EXPECT_EQ(length, int32(strlen(buffer)));
	EXPECT_STREQ(buffer, "8.59e+09 GB (9223372036854775807 bytes) for 2147483647 files");
}

TEST(AttrInfoTest, ExtractsOneElementOfEachField)
{
	// The fields are parallel lists: element i of each one describes attribute i. Some get two
	// elements here and others one, so index 1 meets both present and absent values.
	BMessage info;
	info.AddString("attr:name", "META:name");
	info.AddString("attr:name", "META:email");
	info.AddString("attr:public_name", "Name");
	info.AddInt32("attr:type", B_STRING_TYPE);
	info.AddInt32("attr:type", B_STRING_TYPE);
	info.AddBool("attr:viewable", true);
	info.AddBool("attr:viewable", false);
	info.AddBool("attr:editable", true);
	info.AddInt32("attr:width", 120);
	info.AddInt32("attr:alignment", B_ALIGN_RIGHT);
	info.AddInt32("attr:alignment", B_ALIGN_CENTER);

	// These values are what stays when a field has no element at the index asked for. The width of
	// 77 differs from the 120 stored at index 0, so falling back to the first element would show.
	extended_attr_info out{"default", "Default", 0, false, false, 77, 0};
	ASSERT_EQ(extract_attr_info(&info, 1, &out), 0);
	EXPECT_STREQ(out.name, "META:email");
	EXPECT_STREQ(out.public_name, "Default"); // no second public name: kept
	EXPECT_EQ(out.type, int32(B_STRING_TYPE));
	EXPECT_FALSE(out.viewable);
	// Only index 0 holds an editable value, and it is true; the false from the initialiser has to
	// survive.
	EXPECT_FALSE(out.editable);
	EXPECT_EQ(out.width, 77);
	EXPECT_EQ(out.alignment, int32(B_ALIGN_CENTER));

	extended_attr_info before = out;
	// No field has a third element, so index 2 fails, and a failed call must leave the output as
	// it was, byte for byte.
	EXPECT_EQ(extract_attr_info(&info, 2, &out), -1);
	EXPECT_EQ(memcmp(&before, &out, sizeof(out)), 0);
}

namespace {

class DirectorySizeTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// mkdtemp() writes the chosen name into its argument, so this has to be a writable array.
		char pattern[] = "/tmp/dirsizeXXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		fRoot = pattern;
	}
	void TearDown() override
	{
		// The hook is static and would otherwise stay set for the tests that follow.
		KComputeDirectorySize::SetFolderHook(nullptr);
		fs::permissions(fRoot, fs::perms::all, fs::perm_options::add);
		std::error_code error;
		// Gives the owner back access to folders that a test closed, or remove_all() could not
		// empty them. The iterator yields a folder before it descends into it, so rights added in
		// the loop body already count for the next step down.
		for (auto& e : fs::recursive_directory_iterator(
		         fRoot, fs::directory_options::skip_permission_denied, error)) {
			// Links are left alone because fs::permissions() follows them and would change the
			// target.
			if (e.is_directory(error) && !e.is_symlink(error))
				fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, error);
		}
		fs::remove_all(fRoot, error);
	}

	void Write(const std::string& path, size_t bytes)
	{
		fs::create_directories(fs::path(path).parent_path());
		std::ofstream(path) << std::string(bytes, 'x');
	}

	// Computes the size of folder with the given number of threads; the result message.
	BMessage Compute(const std::string& folder, int32 workers)
	{
		RecordingLooper looper;
		// Declared after the looper, so it is destroyed first, while the recorder it reports to
		// still exists.
		KComputeDirectorySize size(new BMessage('cdsz'), &looper.recorder, nullptr);
		size.SetWorkerCount(workers);
		entry_ref ref;
		EXPECT_EQ(get_ref_for_path(folder.c_str(), &ref), B_OK);
		size.RequestComputation(&ref);
		EXPECT_TRUE(looper.recorder.WaitFor('cdsz'));
		looper.Idle();
		auto messages = looper.recorder.Messages();
		// A second result for one request would show up here.
		EXPECT_EQ(messages.size(), 1u);
		return messages.empty() ? BMessage() : messages[0];
	}

	std::string fRoot;
};

} // namespace

TEST_F(DirectorySizeTest, CountsEveryNonFolderEntryAtItsOwnSize)
{
	std::string empty = fRoot + "/empty";
	fs::create_directories(empty);
	for (int32 workers : {1, 4}) {
		BMessage result = Compute(empty, workers);
		// Starting at -1 shows that ExtractResult() really stores the zeros.
		int64 total = -1;
		int32 count = -1;
		ASSERT_EQ(KComputeDirectorySize::ExtractResult(&result, &total, &count), B_OK);
		EXPECT_EQ(total, 0);
		EXPECT_EQ(count, 0);
	}

	std::string tree = fRoot + "/tree";
	Write(tree + "/a", 100);
	Write(tree + "/sub/b", 2000);
	Write(tree + "/sub/deeper/c", 30);
	fs::create_directories(tree + "/sub/void");
	// A hard link is counted again under its second name, so the 100 bytes of a enter the total
	// twice.
	fs::create_hard_link(tree + "/a", tree + "/sub/a-again");
	// Links count at their own size and are never followed, also into a cycle.
	fs::create_symlink("..", tree + "/sub/up");
	fs::create_symlink(tree + "/sub", tree + "/sub-link");
	// A link's own size is the length of its target text: 2 for "..", and 27 for the 18 characters
	// of the root followed by "/tree/sub".
	int64 linkSizes = int64(fs::read_symlink(tree + "/sub/up").string().size()
	    + fs::read_symlink(tree + "/sub-link").string().size());
	for (int32 workers : {1, 3}) {
		BMessage result = Compute(tree, workers);
		// The files give 100 + 2000 + 30 + 100 = 2230, and the links add 29, for 2259 in all. The
		// six entries are a, b, c, a-again, up and sub-link; folders, the empty one included, add
		// nothing.
		EXPECT_EQ(result.GetInt64("total", -1), 100 + 2000 + 30 + 100 + linkSizes) << workers;
		EXPECT_EQ(result.GetInt32("count", -1), 6) << workers;
		entry_ref folder, expected;
		EXPECT_EQ(result.FindRef("folder", &folder), B_OK);
		get_ref_for_path(tree.c_str(), &expected);
		EXPECT_EQ(folder, expected);
	}
}

TEST_F(DirectorySizeTest, UnreadableFoldersAreSkipped)
{
	if (geteuid() == 0)
		GTEST_SKIP() << "permissions do not bind root";
	std::string tree = fRoot + "/guarded";
	Write(tree + "/open/a", 10);
	Write(tree + "/closed/b", 1000);
	fs::permissions(tree + "/closed", fs::perms::none);
	BMessage result = Compute(tree, 2);
	// The 1000 bytes in the closed folder are left out without failing the rest of the walk.
	EXPECT_EQ(result.GetInt64("total", -1), 10);
	EXPECT_EQ(result.GetInt32("count", -1), 1);

	// When the requested folder itself cannot be read, a result must still arrive, with zeros,
	// since Compute() waits for one.
	fs::permissions(tree, fs::perms::none);
	result = Compute(tree, 2);
	EXPECT_EQ(result.GetInt64("total", -1), 0);
	EXPECT_EQ(result.GetInt32("count", -1), 0);
}

namespace {

// Set by a walking thread and polled by the test's thread, hence atomic. gHoldAt is a plain string
// and so has to be set before the request starts a walk.
std::atomic<bool> gHeld{false};
std::string gHoldAt;

// Holds the walk of one folder until it is cancelled.
void
hold_until_cancelled(const char* path, const std::atomic<bool>& keepGoing)
{
	// Other folders pass straight through, so the second request's walk is not held.
	if (gHoldAt != path)
		return;
	gHeld.store(true);
	// Nothing but cancellation ends this loop, so the test can only go on if the new request
	// really stops the old walk.
	while (keepGoing.load())
		snooze(500);
}

} // namespace

TEST_F(DirectorySizeTest, ANewRequestCancelsTheWalkUnderWay)
{
	std::string first = fRoot + "/first";
	std::string second = fRoot + "/second";
	Write(first + "/held/a", 10);
	Write(second + "/b", 20);
	gHoldAt = first + "/held";
	gHeld.store(false);
	KComputeDirectorySize::SetFolderHook(hold_until_cancelled);

	RecordingLooper looper;
	KComputeDirectorySize size(new BMessage('cdsz'), &looper.recorder, nullptr);
	entry_ref ref;
	get_ref_for_path(first.c_str(), &ref);
	size.RequestComputation(&ref);
	// Polls each millisecond until the first walk is inside the held folder. A second request made
	// earlier could miss the case of a walk already under way.
	for (bigtime_t waited = 0; !gHeld.load() && waited < kHangGuard; waited += 1000)
		snooze(1000);
	ASSERT_TRUE(gHeld.load());
	get_ref_for_path(second.c_str(), &ref);
	size.RequestComputation(&ref);
	ASSERT_TRUE(looper.recorder.WaitFor('cdsz'));
	size.KillThread();
	looper.Idle();
	auto messages = looper.recorder.Messages();
	ASSERT_EQ(messages.size(), 1u);
	// One message with 20 bytes means that the cancelled walk sent nothing and that its 10 bytes
	// did not leak into the new total.
	EXPECT_EQ(messages[0].GetInt64("total", -1), 20);

	// Cancelling with no walk, twice, is harmless.
	size.KillThread();
	size.KillThread();
}
