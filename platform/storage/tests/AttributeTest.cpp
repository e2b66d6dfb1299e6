#include <gtest/gtest.h>

#include <storage/AttributeStore.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/File.h>
#include <storage/Node.h>
#include <storage/NodeInfo.h>
#include <support/String.h>
#include <support/TypeConstants.h>

#include "StorageTestSupport.h"
#include "testing/TestHome.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <linux/fs.h>
#include <set>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace storage_testing;
using BPrivate::AttributeStore;
using BPrivate::AttrTarget;
using BPrivate::XattrBackend;

namespace {

// A file system that refuses values: those larger than `limit` with `error`, or every xattr
// call with ENOTSUP (a file system without extended attributes).
class RefusingBackend : public XattrBackend
{
public:
	RefusingBackend(int error, size_t limit) : fError(error), fLimit(limit) {}

	ssize_t Get(int fd, const char* path, const char* name, void* value, size_t size) override
	{
		if (fError == ENOTSUP)
			return -ENOTSUP;
		return XattrBackend::Get(fd, path, name, value, size);
	}
	int Set(int fd, const char* path, const char* name, const void* value, size_t size,
	    int flags) override
	{
		if (fError == ENOTSUP || (fError != 0 && size > fLimit))
			return -fError;
		return XattrBackend::Set(fd, path, name, value, size, flags);
	}
	int Remove(int fd, const char* path, const char* name) override
	{
		if (fError == ENOTSUP)
			return -ENOTSUP;
		return XattrBackend::Remove(fd, path, name);
	}
	ssize_t List(int fd, const char* path, char* list, size_t size) override
	{
		if (fError == ENOTSUP)
			return -ENOTSUP;
		return XattrBackend::List(fd, path, list, size);
	}

private:
	int fError;
	size_t fLimit;
};

class AttributeTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		fDir = kits_testing::make_temp_dir("attr");
		fFile = fDir + "/file";
		write_file(fFile, "contents");
	}
	void TearDown() override
	{
		AttributeStore::Default().SetBackendForTesting(nullptr);
		kits_testing::remove_tree(fDir);
	}

	static std::string Pattern(size_t size, int seed)
	{
		std::string value(size, '\0');
		uint32 state = 2166136261u ^ (uint32)seed;
		for (size_t i = 0; i < size; i++) {
			state = state * 16777619u + 1;
			value[i] = (char)(state >> 24);
		}
		return value;
	}

	static std::vector<std::string> Names(BNode& node)
	{
		std::vector<std::string> names;
		node.RewindAttrs();
		char name[B_ATTR_NAME_LENGTH];
		while (node.GetNextAttrName(name) == B_OK)
			names.push_back(name);
		return names;
	}

	std::string fDir;
	std::string fFile;
};

// Values of every size keep their bytes and type, whether the file system takes them or the
// overflow store does.
TEST_F(AttributeTest, ValuesOfAnySizeRoundTrip)
{
	const size_t sizes[] = {0, 1, 100, 3000, 4100, 20000, 65536, 300000, 8 << 20};
	struct Backend
	{
		const char* name;
		int error;
		size_t limit;
	} backends[] = {
	    {"file system", 0, 0},
	    {"ENOSPC above 1000", ENOSPC, 1000},
	    {"E2BIG above 100", E2BIG, 100},
	    {"no xattrs", ENOTSUP, 0},
	};
	for (const Backend& backend : backends) {
		RefusingBackend refusing(backend.error, backend.limit);
		AttributeStore::Default().SetBackendForTesting(&refusing);
		BNode node(fFile.c_str());
		ASSERT_EQ(B_OK, node.InitCheck());
		int seed = 0;
		for (size_t size : sizes) {
			std::string name = "value " + std::to_string(size);
			std::string value = Pattern(size, ++seed);
			type_code type = 'T' << 24 | (uint32)seed;
			ASSERT_EQ((ssize_t)size, node.WriteAttr(name.c_str(), type, 0, value.data(), size))
			    << backend.name << " " << size;
			attr_info info;
			ASSERT_EQ(B_OK, node.GetAttrInfo(name.c_str(), &info)) << backend.name << " " << size;
			EXPECT_EQ(type, info.type);
			EXPECT_EQ((off_t)size, info.size);
			std::string back(size + 10, '\0');
			ASSERT_EQ(
			    (ssize_t)size, node.ReadAttr(name.c_str(), type, 0, back.data(), back.size()));
			back.resize(size);
			EXPECT_TRUE(back == value) << backend.name << " " << size;
		}
		// Shrinking a value that went to the overflow store back under the limit.
		ASSERT_EQ(2, node.WriteAttr("value 20000", B_STRING_TYPE, 0, "a", 2));
		char small[4] = {};
		EXPECT_EQ(2, node.ReadAttr("value 20000", B_STRING_TYPE, 0, small, sizeof(small)));
		EXPECT_STREQ("a", small);
		std::vector<std::string> names = Names(node);
		EXPECT_EQ(sizeof(sizes) / sizeof(sizes[0]),
		    std::set<std::string>(names.begin(), names.end()).size())
		    << backend.name;
		EXPECT_EQ(names.size(), std::set<std::string>(names.begin(), names.end()).size());
		for (size_t size : sizes) {
			std::string name = "value " + std::to_string(size);
			EXPECT_EQ(B_OK, node.RemoveAttr(name.c_str())) << backend.name << " " << size;
			attr_info info;
			EXPECT_EQ(B_ENTRY_NOT_FOUND, node.GetAttrInfo(name.c_str(), &info));
		}
		EXPECT_TRUE(Names(node).empty()) << backend.name;
		AttributeStore::Default().SetBackendForTesting(nullptr);
	}
}

TEST_F(AttributeTest, PartialReadsAndWrites)
{
	BNode node(fFile.c_str());
	ASSERT_EQ(5, node.WriteAttr("a", B_RAW_TYPE, 0, "hello", 5));
	ASSERT_EQ(3, node.WriteAttr("a", B_RAW_TYPE, 3, "LOW", 3));
	char buffer[16] = {};
	EXPECT_EQ(6, node.ReadAttr("a", B_RAW_TYPE, 0, buffer, sizeof(buffer)));
	EXPECT_STREQ("helLOW", buffer);
	memset(buffer, 0, sizeof(buffer));
	EXPECT_EQ(2, node.ReadAttr("a", B_RAW_TYPE, 4, buffer, 2));
	EXPECT_STREQ("OW", buffer);
	EXPECT_EQ(0, node.ReadAttr("a", B_RAW_TYPE, 100, buffer, 2));
	// Writing at offset 0 replaces the whole value.
	ASSERT_EQ(2, node.WriteAttr("a", B_RAW_TYPE, 0, "xy", 2));
	attr_info info;
	ASSERT_EQ(B_OK, node.GetAttrInfo("a", &info));
	EXPECT_EQ(2, info.size);
	// A write past the end of a missing value pads with zeros.
	ASSERT_EQ(1, node.WriteAttr("b", B_RAW_TYPE, 3, "z", 1));
	ASSERT_EQ(4, node.ReadAttr("b", B_RAW_TYPE, 0, buffer, sizeof(buffer)));
	EXPECT_EQ(0, memcmp("\0\0\0z", buffer, 4));
}

TEST_F(AttributeTest, NamesAndErrors)
{
	BNode node(fFile.c_str());
	std::string longest(B_ATTR_NAME_LENGTH - 1, 'n');
	std::string tooLong(B_ATTR_NAME_LENGTH, 'n');
	const char* odd[] = {"!bang", "!c.id", "mime_type", "xdg.tags", "with/slash", "a\nb",
	    "\xff\xfe", longest.c_str()};
	const std::set<std::string> expected = {"!bang", "!c.id", "mime_type", "xdg.tags", "with/slash",
	    "a\nb", "\xff\xfe", longest, "text"};
	for (const char* name : odd)
		ASSERT_EQ(2, node.WriteAttr(name, B_STRING_TYPE, 0, "v", 2)) << name;
	for (const char* name : odd) {
		char value[4] = {};
		EXPECT_EQ(2, node.ReadAttr(name, B_STRING_TYPE, 0, value, sizeof(value))) << name;
	}
	EXPECT_EQ(B_NAME_TOO_LONG, node.WriteAttr(tooLong.c_str(), B_STRING_TYPE, 0, "v", 2));
	EXPECT_EQ(B_BAD_VALUE, node.WriteAttr("", B_STRING_TYPE, 0, "v", 2));
	char buffer[4];
	EXPECT_EQ(B_ENTRY_NOT_FOUND, node.ReadAttr("missing", B_STRING_TYPE, 0, buffer, 4));
	EXPECT_EQ(B_ENTRY_NOT_FOUND, node.RemoveAttr("missing"));

	BString text("a string");
	ASSERT_EQ(B_OK, node.WriteAttrString("text", &text));
	BString back;
	ASSERT_EQ(B_OK, node.ReadAttrString("text", &back));
	EXPECT_STREQ("a string", back.String());
	EXPECT_EQ(B_ENTRY_NOT_FOUND, node.ReadAttrString("missing", &back));

	std::vector<std::string> names = Names(node);
	EXPECT_EQ(expected, std::set<std::string>(names.begin(), names.end()));
	EXPECT_EQ(expected.size(), names.size());

	ASSERT_EQ(B_OK, node.RenameAttr("!bang", "renamed"));
	attr_info info;
	EXPECT_EQ(B_ENTRY_NOT_FOUND, node.GetAttrInfo("!bang", &info));
	ASSERT_EQ(B_OK, node.GetAttrInfo("renamed", &info));
	EXPECT_EQ((uint32)B_STRING_TYPE, info.type);
}

// Standard names are where other Linux tools look; our own bookkeeping never shows.
TEST_F(AttributeTest, MirroredAndForeignNames)
{
	BNode node(fFile.c_str());
	ASSERT_EQ(11, node.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, "text/plain", 11));
	ASSERT_EQ(5, node.WriteAttr("META:comment", B_STRING_TYPE, 0, "note", 5));
	ASSERT_EQ(4, node.WriteAttr("meta:keywords", B_STRING_TYPE, 0, "a,b", 4));
	char raw[64] = {};
	EXPECT_EQ(10, getxattr(fFile.c_str(), "user.mime_type", raw, sizeof(raw)));
	EXPECT_STREQ("text/plain", raw);
	memset(raw, 0, sizeof(raw));
	EXPECT_EQ(4, getxattr(fFile.c_str(), "user.xdg.comment", raw, sizeof(raw)));
	EXPECT_EQ(3, getxattr(fFile.c_str(), "user.xdg.tags", raw, sizeof(raw)));

	// Another tool's values: a mirror written by hand, and an unknown xattr.
	ASSERT_EQ(0, setxattr(fFile.c_str(), "user.mime_type", "image/png", 9, 0));
	ASSERT_EQ(0, setxattr(fFile.c_str(), "user.xdg.origin.url", "http://x", 8, 0));
	char type[B_MIME_TYPE_LENGTH];
	BNodeInfo info(&node);
	ASSERT_EQ(B_OK, info.GetType(type));
	EXPECT_STREQ("image/png", type);
	attr_info ai;
	ASSERT_EQ(B_OK, node.GetAttrInfo("xdg.origin.url", &ai));
	EXPECT_EQ((uint32)B_RAW_TYPE, ai.type);
	EXPECT_EQ(8, ai.size);

	// A type with an inner NUL cannot be plain text: it keeps our typed form.
	ASSERT_EQ(4, node.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, "a\0b", 4));
	EXPECT_EQ(-1, getxattr(fFile.c_str(), "user.mime_type", raw, sizeof(raw)));
	ASSERT_EQ(B_OK, node.GetAttrInfo("BEOS:TYPE", &ai));
	EXPECT_EQ(4, ai.size);

	// A big value makes the store keep an id; it stays hidden.
	std::string big = Pattern(10000, 1);
	ASSERT_EQ(10000, node.WriteAttr("big", B_RAW_TYPE, 0, big.data(), big.size()));
	std::vector<std::string> names = Names(node);
	EXPECT_EQ((std::set<std::string>{
	              "BEOS:TYPE", "META:comment", "meta:keywords", "xdg.origin.url", "big"}),
	    std::set<std::string>(names.begin(), names.end()));
	EXPECT_EQ(names.size(), 5u);
	int32 change = 0;
	std::string last;
	AttrTarget target;
	ASSERT_EQ(B_OK, target.SetTo(fFile.c_str()));
	ASSERT_EQ(B_OK, AttributeStore::Default().ReadMarker(target, &change, &last));
	EXPECT_EQ(BPrivate::kAttrWritten, change);
	EXPECT_EQ("big", last);
}

TEST_F(AttributeTest, PermissionErrorsAreNeverOverflowed)
{
	BNode node(fFile.c_str());
	std::string big = Pattern(100000, 2);
	ASSERT_EQ(3, node.WriteAttr("kept", B_STRING_TYPE, 0, "ok", 3));

	// Refused by the file system itself (through the seam, so it works for root too).
	RefusingBackend denying(EACCES, 0);
	AttributeStore::Default().SetBackendForTesting(&denying);
	EXPECT_EQ(B_PERMISSION_DENIED, node.WriteAttr("small", B_STRING_TYPE, 0, "x", 2));
	AttributeStore::Default().SetBackendForTesting(nullptr);

	// An immutable file refuses even root; a value too big for xattrs must not slip into
	// the overflow store around that.
	if (run({"chattr", "+i", fFile}) != 0)
		GTEST_SKIP() << "chattr +i is not available here";
	EXPECT_EQ(B_PERMISSION_DENIED, node.WriteAttr("small", B_STRING_TYPE, 0, "x", 2));
	EXPECT_EQ(B_PERMISSION_DENIED, node.WriteAttr("big", B_RAW_TYPE, 0, big.data(), big.size()));
	EXPECT_EQ(B_PERMISSION_DENIED, node.RemoveAttr("kept"));
	run({"chattr", "-i", fFile});
	attr_info info;
	EXPECT_EQ(B_ENTRY_NOT_FOUND, node.GetAttrInfo("big", &info));
	EXPECT_EQ(B_OK, node.GetAttrInfo("kept", &info));
}

TEST_F(AttributeTest, LinksHaveTheirOwnAttributes)
{
	std::string link = fDir + "/link";
	ASSERT_EQ(0, symlink("file", link.c_str()));
	BNode linkNode(link.c_str());
	ASSERT_EQ(B_OK, linkNode.InitCheck());
	EXPECT_TRUE(linkNode.IsSymLink());
	ASSERT_EQ(6, linkNode.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, "a/lnk", 6));
	ASSERT_EQ(3, linkNode.WriteAttr("own", B_STRING_TYPE, 0, "me", 3));
	BNode target(fFile.c_str());
	attr_info info;
	EXPECT_EQ(B_ENTRY_NOT_FOUND, target.GetAttrInfo("own", &info));
	// Opening the link as a file gets the target's attributes.
	BFile throughLink(link.c_str(), B_READ_ONLY);
	EXPECT_EQ(B_ENTRY_NOT_FOUND, throughLink.GetAttrInfo("own", &info));
	EXPECT_EQ(fFile, throughLink.FullPath());

	// Renaming the link keeps them (keyed by the link's own inode).
	BEntry entry(link.c_str());
	ASSERT_EQ(B_OK, entry.Rename("moved-link"));
	BNode moved((fDir + "/moved-link").c_str());
	char value[8] = {};
	EXPECT_EQ(3, moved.ReadAttr("own", B_STRING_TYPE, 0, value, sizeof(value)));
	EXPECT_STREQ("me", value);
	std::vector<std::string> names = Names(moved);
	EXPECT_EQ((std::set<std::string>{"BEOS:TYPE", "own"}),
	    std::set<std::string>(names.begin(), names.end()));

	// Removing it through the layer frees its rows at once.
	AttrTarget movedTarget;
	ASSERT_EQ(B_OK, movedTarget.SetTo((fDir + "/moved-link").c_str()));
	EXPECT_EQ(2, AttributeStore::Default().CountOverflowValuesForTesting(movedTarget));
	ASSERT_EQ(B_OK, entry.Remove());
	ASSERT_EQ(0, symlink("file", (fDir + "/moved-link").c_str()));
	ASSERT_EQ(B_OK, movedTarget.SetTo((fDir + "/moved-link").c_str()));
	EXPECT_EQ(0, AttributeStore::Default().CountOverflowValuesForTesting(movedTarget));
}

TEST_F(AttributeTest, SurviveRenameAndMove)
{
	std::string big = Pattern(50000, 3);
	{
		BNode node(fFile.c_str());
		ASSERT_EQ(3, node.WriteAttr("small", B_STRING_TYPE, 0, "ok", 3));
		ASSERT_EQ(50000, node.WriteAttr("big", B_RAW_TYPE, 0, big.data(), big.size()));
	}
	mkdir((fDir + "/sub").c_str(), 0755);
	BEntry entry(fFile.c_str());
	BDirectory sub((fDir + "/sub").c_str());
	ASSERT_EQ(B_OK, entry.MoveTo(&sub, "renamed"));
	// And once more behind the layer's back.
	ASSERT_EQ(0, rename((fDir + "/sub").c_str(), (fDir + "/sub2").c_str()));
	BNode node((fDir + "/sub2/renamed").c_str());
	std::string back(50000, '\0');
	EXPECT_EQ(50000, node.ReadAttr("big", B_RAW_TYPE, 0, back.data(), back.size()));
	EXPECT_TRUE(back == big);
	char small[4] = {};
	EXPECT_EQ(3, node.ReadAttr("small", B_STRING_TYPE, 0, small, sizeof(small)));
}

// A node that can hold no xattr is keyed by device and inode, checked by its birth time; a
// node open while it is renamed must still pass that check through its descriptor.
TEST_F(AttributeTest, AnOpenNodeWithoutXattrsKeepsItsValuesWhenRenamed)
{
	RefusingBackend noXattrs(ENOTSUP, 0);
	AttributeStore::Default().SetBackendForTesting(&noXattrs);
	BNode node(fFile.c_str());
	ASSERT_EQ(B_OK, node.InitCheck());
	ASSERT_EQ(3, node.WriteAttr("first", B_STRING_TYPE, 0, "v1", 3));
	ASSERT_EQ(0, rename(fFile.c_str(), (fDir + "/renamed").c_str()));

	char value[4] = {};
	EXPECT_EQ(3, node.ReadAttr("first", B_STRING_TYPE, 0, value, sizeof(value)));
	ASSERT_EQ(3, node.WriteAttr("second", B_STRING_TYPE, 0, "v2", 3));
	EXPECT_EQ(3, node.ReadAttr("first", B_STRING_TYPE, 0, value, sizeof(value)));
	EXPECT_STREQ("v1", value);
	BNode renamed((fDir + "/renamed").c_str());
	EXPECT_EQ((std::vector<std::string>{"first", "second"}), Names(renamed));
}

TEST_F(AttributeTest, ACopyDivergesOnItsFirstWrite)
{
	std::string original = Pattern(30000, 4);
	{
		BNode node(fFile.c_str());
		ASSERT_EQ(30000, node.WriteAttr("big", B_RAW_TYPE, 0, original.data(), original.size()));
	}
	std::string copy = fDir + "/copy";
	ASSERT_EQ(0, run({"cp", "-a", fFile, copy}));

	BNode source(fFile.c_str());
	BNode duplicate(copy.c_str());
	std::string back(30000, '\0');
	// Until it writes, the copy sees what the original had.
	ASSERT_EQ(30000, duplicate.ReadAttr("big", B_RAW_TYPE, 0, back.data(), back.size()));
	EXPECT_TRUE(back == original);

	std::string changed = Pattern(30000, 5);
	ASSERT_EQ(30000, duplicate.WriteAttr("big", B_RAW_TYPE, 0, changed.data(), changed.size()));
	ASSERT_EQ(3, duplicate.WriteAttr("only-copy", B_STRING_TYPE, 0, "cp", 3));
	ASSERT_EQ(30000, source.ReadAttr("big", B_RAW_TYPE, 0, back.data(), back.size()));
	EXPECT_TRUE(back == original);
	attr_info info;
	EXPECT_EQ(B_ENTRY_NOT_FOUND, source.GetAttrInfo("only-copy", &info));
	ASSERT_EQ(30000, duplicate.ReadAttr("big", B_RAW_TYPE, 0, back.data(), back.size()));
	EXPECT_TRUE(back == changed);

	// And the original writing afterwards does not reach the copy either.
	ASSERT_EQ(3, source.WriteAttr("big", B_STRING_TYPE, 0, "sm", 3));
	ASSERT_EQ(30000, duplicate.ReadAttr("big", B_RAW_TYPE, 0, back.data(), back.size()));
	EXPECT_TRUE(back == changed);
}

// The store's record of the original's path goes stale when it is renamed behind the
// layer's back; the copy's first write must still fork, not take over the original's values.
TEST_F(AttributeTest, ACopyOfARenamedOriginalStillDiverges)
{
	std::string original = Pattern(30000, 8);
	{
		BNode node(fFile.c_str());
		ASSERT_EQ(30000, node.WriteAttr("big", B_RAW_TYPE, 0, original.data(), original.size()));
	}
	std::string renamed = fDir + "/renamed";
	ASSERT_EQ(0, rename(fFile.c_str(), renamed.c_str()));
	std::string copy = fDir + "/copy";
	ASSERT_EQ(0, run({"cp", "-a", renamed, copy}));

	std::string changed = Pattern(30000, 9);
	BNode duplicate(copy.c_str());
	ASSERT_EQ(30000, duplicate.WriteAttr("big", B_RAW_TYPE, 0, changed.data(), changed.size()));
	BNode source(renamed.c_str());
	std::string back(30000, '\0');
	ASSERT_EQ(30000, source.ReadAttr("big", B_RAW_TYPE, 0, back.data(), back.size()));
	EXPECT_TRUE(back == original);
	ASSERT_EQ(30000, duplicate.ReadAttr("big", B_RAW_TYPE, 0, back.data(), back.size()));
	EXPECT_TRUE(back == changed);
}

// A writer that dies the moment a copy's node takes its own id: the rows that id names must
// already be there, or the copy loses every value it shared with the original.
TEST_F(AttributeTest, ACopyKilledWhileForkingKeepsItsValues)
{
	class DyingBackend : public XattrBackend
	{
	public:
		int Set(int fd, const char* path, const char* name, const void* value, size_t size,
		    int flags) override
		{
			int result = XattrBackend::Set(fd, path, name, value, size, flags);
			if (strcmp(name, "user.!c.id") == 0 && (flags & XATTR_REPLACE) != 0)
				_exit(0);
			return result;
		}
	};

	std::string shared = Pattern(30000, 10);
	{
		BNode node(fFile.c_str());
		ASSERT_EQ(30000, node.WriteAttr("big", B_RAW_TYPE, 0, shared.data(), shared.size()));
	}
	std::string copy = fDir + "/copy";
	ASSERT_EQ(0, run({"cp", "-a", fFile, copy}));

	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		static DyingBackend backend;
		AttributeStore::Default().SetBackendForTesting(&backend);
		BNode duplicate(copy.c_str());
		duplicate.WriteAttr("more", B_RAW_TYPE, 0, shared.data(), shared.size());
		_exit(1);
	}
	int status = 0;
	ASSERT_EQ(child, waitpid(child, &status, 0));
	ASSERT_TRUE(WIFEXITED(status));
	ASSERT_EQ(0, WEXITSTATUS(status)) << "the copy never took an id of its own";

	BNode duplicate(copy.c_str());
	std::string back(30000, '\0');
	ASSERT_EQ(30000, duplicate.ReadAttr("big", B_RAW_TYPE, 0, back.data(), back.size()));
	EXPECT_TRUE(back == shared);
}

TEST_F(AttributeTest, ACopyOfADeletedOriginalAdoptsItsValues)
{
	std::string value = Pattern(30000, 6);
	{
		BNode node(fFile.c_str());
		ASSERT_EQ(30000, node.WriteAttr("big", B_RAW_TYPE, 0, value.data(), value.size()));
	}
	std::string copy = fDir + "/copy";
	ASSERT_EQ(0, run({"cp", "-a", fFile, copy}));
	ASSERT_EQ(0, unlink(fFile.c_str()));
	int32 collected = -1;
	ASSERT_EQ(B_OK, AttributeStore::Default().Collect(fDir.c_str(), &collected));
	EXPECT_EQ(0, collected);
	BNode duplicate(copy.c_str());
	std::string back(30000, '\0');
	ASSERT_EQ(30000, duplicate.ReadAttr("big", B_RAW_TYPE, 0, back.data(), back.size()));
	EXPECT_TRUE(back == value);
}

TEST_F(AttributeTest, RowsOfDeletedFilesAreCollected)
{
	std::string value = Pattern(30000, 7);
	std::string kept = fDir + "/kept";
	write_file(kept);
	for (const std::string& path : {fFile, kept}) {
		BNode node(path.c_str());
		ASSERT_EQ(30000, node.WriteAttr("big", B_RAW_TYPE, 0, value.data(), value.size()));
	}
	// Deleted and renamed without the layer knowing: one is gone, the other only moved.
	ASSERT_EQ(0, unlink(fFile.c_str()));
	mkdir((fDir + "/sub").c_str(), 0755);
	ASSERT_EQ(0, rename(kept.c_str(), (fDir + "/sub/kept").c_str()));

	// A node is freed by the second collection that cannot find it, never by the first.
	for (int32 expected : {0, 1, 0}) {
		int32 collected = -1;
		ASSERT_EQ(B_OK, AttributeStore::Default().Collect(fDir.c_str(), &collected));
		EXPECT_EQ(expected, collected);
		BNode node((fDir + "/sub/kept").c_str());
		std::string back(30000, '\0');
		EXPECT_EQ(30000, node.ReadAttr("big", B_RAW_TYPE, 0, back.data(), back.size()));
	}
}

// A file moved during a collection's walk, from a folder not walked yet into one already
// walked, is missed by that walk: it must not lose its values for that.
TEST_F(AttributeTest, AFileMovedBehindTheCollectionsWalkKeepsItsValues)
{
	// Moves the file of the second of x/ and y/ the walk reaches into the first, which
	// (with its sub/) is walked by then.
	class MovingBackend : public XattrBackend
	{
	public:
		MovingBackend(const std::string& dir) : fDir(dir) {}
		ssize_t Get(int fd, const char* path, const char* name, void* value, size_t size) override
		{
			std::string p = path;
			if (!fMoved && (p == fDir + "/x/sub" || p == fDir + "/y/sub")) {
				std::string folder = p.substr(0, p.size() - 4);
				if (fFirst.empty())
					fFirst = folder;
				else if (folder != fFirst) {
					fMovedTo = fFirst + "/moved";
					fMoved = rename((folder + "/sub/f2").c_str(), fMovedTo.c_str()) == 0;
				}
			}
			return XattrBackend::Get(fd, path, name, value, size);
		}
		std::string fDir;
		std::string fFirst;
		std::string fMovedTo;
		bool fMoved = false;
	};

	std::string value = Pattern(30000, 11);
	for (const char* folder : {"x", "y"}) {
		std::string top = fDir + "/" + folder;
		std::string sub = top + "/sub";
		ASSERT_EQ(0, mkdir(top.c_str(), 0755));
		ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
		write_file(sub + "/f");
		BNode node((sub + "/f").c_str());
		ASSERT_EQ(30000, node.WriteAttr("big", B_RAW_TYPE, 0, value.data(), value.size()));
		// Renamed behind the layer's back: the collection has to look for it.
		ASSERT_EQ(0, rename((sub + "/f").c_str(), (sub + "/f2").c_str()));
	}

	MovingBackend moving(fDir);
	AttributeStore::Default().SetBackendForTesting(&moving);
	int32 collected = -1;
	ASSERT_EQ(B_OK, AttributeStore::Default().Collect(fDir.c_str(), &collected));
	AttributeStore::Default().SetBackendForTesting(nullptr);
	ASSERT_TRUE(moving.fMoved);
	EXPECT_EQ(0, collected);
	// The next collection finds it at its new place.
	ASSERT_EQ(B_OK, AttributeStore::Default().Collect(fDir.c_str(), &collected));
	EXPECT_EQ(0, collected);
	ASSERT_EQ(B_OK, AttributeStore::Default().Collect(fDir.c_str(), &collected));
	EXPECT_EQ(0, collected);
	BNode node(moving.fMovedTo.c_str());
	std::string back(30000, '\0');
	ASSERT_EQ(30000, node.ReadAttr("big", B_RAW_TYPE, 0, back.data(), back.size()));
	EXPECT_TRUE(back == value);
}

TEST_F(AttributeTest, ListenersHearEveryChange)
{
	struct Heard
	{
		node_ref node;
		std::string name;
		int32 change;
	};
	std::vector<Heard> heard;
	auto listener = [](const node_ref& node, const char* name, int32 change, void* cookie) {
		static_cast<std::vector<Heard>*>(cookie)->push_back({node, name, change});
	};
	AttributeStore::Default().AddListener(listener, &heard);
	BNode node(fFile.c_str());
	std::string big = Pattern(20000, 8);
	node.WriteAttr("a", B_STRING_TYPE, 0, "x", 2);
	node.WriteAttr("b", B_RAW_TYPE, 0, big.data(), big.size());
	node.RemoveAttr("b");
	node.RemoveAttr("missing");
	AttributeStore::Default().RemoveListener(listener, &heard);
	node.WriteAttr("c", B_STRING_TYPE, 0, "x", 2);

	node_ref self;
	ASSERT_EQ(B_OK, node.GetNodeRef(&self));
	ASSERT_EQ(3u, heard.size());
	EXPECT_EQ(self, heard[0].node);
	EXPECT_EQ("a", heard[0].name);
	EXPECT_EQ(BPrivate::kAttrWritten, heard[1].change);
	EXPECT_EQ("b", heard[2].name);
	EXPECT_EQ(BPrivate::kAttrRemoved, heard[2].change);
}

TEST_F(AttributeTest, TypesStoredAndGuessed)
{
	mkdir((fDir + "/folder").c_str(), 0755);
	write_file(fDir + "/photo.JPG");
	write_file(fDir + "/noextension");
	struct Case
	{
		std::string path;
		const char* type; // null: no type
	} cases[] = {
	    {fDir + "/folder", "application/x-vnd.Be-directory"},
	    {fDir + "/photo.JPG", "image/jpeg"},
	    {fDir + "/noextension", nullptr},
	};
	for (const Case& c : cases) {
		BNode node(c.path.c_str());
		BNodeInfo info(&node);
		char type[B_MIME_TYPE_LENGTH];
		if (c.type == nullptr)
			EXPECT_EQ(B_ENTRY_NOT_FOUND, info.GetType(type)) << c.path;
		else {
			ASSERT_EQ(B_OK, info.GetType(type)) << c.path;
			EXPECT_STREQ(c.type, type);
		}
	}
	// A stored type wins over the guess, and is what other tools see.
	BNode node((fDir + "/photo.JPG").c_str());
	BNodeInfo info(&node);
	ASSERT_EQ(B_OK, info.SetType("application/x-vnd.Be-query"));
	char type[B_MIME_TYPE_LENGTH];
	ASSERT_EQ(B_OK, info.GetType(type));
	EXPECT_STREQ("application/x-vnd.Be-query", type);
	char raw[64] = {};
	EXPECT_EQ(26, getxattr((fDir + "/photo.JPG").c_str(), "user.mime_type", raw, sizeof(raw)));
	ASSERT_EQ(B_OK, info.SetType(nullptr));
	ASSERT_EQ(B_OK, info.GetType(type));
	EXPECT_STREQ("image/jpeg", type);
}

} // namespace

namespace {

std::string
read_value(BNode& node, const char* name)
{
	attr_info info;
	if (node.GetAttrInfo(name, &info) != B_OK)
		return "<missing>";
	std::string value(info.size, '\0');
	ssize_t got = node.ReadAttr(name, B_RAW_TYPE, 0, value.data(), value.size());
	value.resize(got > 0 ? got : 0);
	return value;
}

std::set<std::string>
name_set(BNode& node)
{
	std::set<std::string> names;
	node.RewindAttrs();
	char name[B_ATTR_NAME_LENGTH];
	while (node.GetNextAttrName(name) == B_OK)
		names.insert(name);
	return names;
}

} // namespace

// A cp -a copy shares the original's overflow rows: whichever of them changes first, the
// other keeps what it had, including copies made between changes and after the original is
// gone.
TEST_F(AttributeTest, CopiesKeepTheirOwnValuesWhateverChangesFirst)
{
	std::string a = Pattern(30000, 20), b = Pattern(30000, 21), g = Pattern(30000, 22),
	            n = Pattern(30000, 23);
	BNode original(fFile.c_str());
	ASSERT_EQ(30000, original.WriteAttr("big", B_RAW_TYPE, 0, a.data(), a.size()));
	ASSERT_EQ(30000, original.WriteAttr("gone", B_RAW_TYPE, 0, g.data(), g.size()));
	std::string early = fDir + "/early", late = fDir + "/late";
	ASSERT_EQ(0, run({"cp", "-a", fFile, early}));

	// The original changes first: a write, a removal, a new name, a value moving back into
	// the xattrs.
	ASSERT_EQ(30000, original.WriteAttr("big", B_RAW_TYPE, 0, b.data(), b.size()));
	ASSERT_EQ(B_OK, original.RemoveAttr("gone"));
	ASSERT_EQ(30000, original.WriteAttr("new", B_RAW_TYPE, 0, n.data(), n.size()));
	ASSERT_EQ(30000, original.WriteAttr("small", B_RAW_TYPE, 0, a.data(), a.size()));
	ASSERT_EQ(2, original.WriteAttr("small", B_RAW_TYPE, 0, "s", 2));
	ASSERT_EQ(0, run({"cp", "-a", fFile, late}));

	struct Expected
	{
		const char* name;
		std::string early, late;
	} expected[] = {
	    {"big", a, b},
	    {"gone", g, "<missing>"},
	    {"new", "<missing>", n},
	    {"small", "<missing>", std::string("s", 2)},
	};
	auto check = [&](const char* when) {
		SCOPED_TRACE(when);
		BNode earlyNode(early.c_str()), lateNode(late.c_str());
		for (const Expected& e : expected) {
			EXPECT_TRUE(read_value(earlyNode, e.name) == e.early) << "early " << e.name;
			EXPECT_TRUE(read_value(lateNode, e.name) == e.late) << "late " << e.name;
		}
		EXPECT_EQ((std::set<std::string>{"big", "gone"}), name_set(earlyNode));
		EXPECT_EQ((std::set<std::string>{"big", "new", "small"}), name_set(lateNode));
	};
	check("after the original changed");
	EXPECT_TRUE(read_value(original, "big") == b);

	// The early copy writes (and so forks what it saw); the original changes again.
	{
		BNode earlyNode(early.c_str());
		ASSERT_EQ(3, earlyNode.WriteAttr("mine", B_STRING_TYPE, 0, "cp", 3));
		ASSERT_EQ(B_OK, earlyNode.RemoveAttr("mine"));
	}
	ASSERT_EQ(30000, original.WriteAttr("big", B_RAW_TYPE, 0, g.data(), g.size()));
	check("after the early copy wrote");

	// The original is deleted: the copies take the rows over, each as it saw them.
	ASSERT_EQ(0, unlink(fFile.c_str()));
	for (int i = 0; i < 3; i++) {
		int32 collected = -1;
		ASSERT_EQ(B_OK, AttributeStore::Default().Collect(fDir.c_str(), &collected));
		check("after a collection");
	}
}

// A database file deleted (or replaced) under a process that has it open: later writes go to
// the one now at its place, where other processes find them.
TEST_F(AttributeTest, ADeletedDatabaseIsNoticed)
{
	std::string value = Pattern(30000, 24);
	BNode node(fFile.c_str());
	ASSERT_EQ(30000, node.WriteAttr("before", B_RAW_TYPE, 0, value.data(), value.size()));
	std::string database = AttributeStore::Default().DatabasePath();
	struct Case
	{
		const char* what;
		std::function<void()> change;
	} cases[] = {
	    {"deleted with its journal",
	        [&] {
		        for (const char* suffix : {"", "-wal", "-shm"})
			        unlink((database + suffix).c_str());
	        }},
	    {"deleted alone", [&] { ASSERT_EQ(0, unlink(database.c_str())); }},
	    {"replaced",
	        [&] {
		        std::string other = fDir + "/other.db";
		        sqlite3* db = nullptr;
		        ASSERT_EQ(SQLITE_OK, sqlite3_open(other.c_str(), &db));
		        sqlite3_close(db);
		        ASSERT_EQ(0, rename(other.c_str(), database.c_str()));
	        }},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		c.change();
		std::string name = std::string("after ") + c.what;
		ASSERT_EQ(30000, node.WriteAttr(name.c_str(), B_RAW_TYPE, 0, value.data(), value.size()));
		EXPECT_TRUE(exists(database));
		pid_t child = fork();
		ASSERT_GE(child, 0);
		if (child == 0) {
			BNode fresh(fFile.c_str());
			_exit(read_value(fresh, name.c_str()) == value ? 0 : 1);
		}
		int status = 0;
		ASSERT_EQ(child, waitpid(child, &status, 0));
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process lost it";
		EXPECT_TRUE(read_value(node, name.c_str()) == value);
	}
}

// Another process holding the database: a write gives up after a bounded wait with an error
// the caller sees, and reads of other nodes go on meanwhile.
TEST_F(AttributeTest, AHeldDatabaseNeverHangsTheProcess)
{
	class SignallingBackend : public XattrBackend
	{
	public:
		int Set(int fd, const char* path, const char* name, const void* value, size_t size,
		    int flags) override
		{
			if (size > 1000) {
				if (!fSignalled.exchange(true))
					fRefused.set_value();
				return -ENOSPC;
			}
			return XattrBackend::Set(fd, path, name, value, size, flags);
		}
		std::promise<void> fRefused;
		std::atomic<bool> fSignalled{false};
	};

	std::string value = Pattern(30000, 25);
	std::string other = fDir + "/other";
	write_file(other);
	{
		BNode node(other.c_str());
		ASSERT_EQ(30000, node.WriteAttr("big", B_RAW_TYPE, 0, value.data(), value.size()));
	}
	// Another process holds a write transaction for as long as the test runs.
	int toChild[2], fromChild[2];
	ASSERT_EQ(0, pipe(toChild));
	ASSERT_EQ(0, pipe(fromChild));
	std::string database = AttributeStore::Default().DatabasePath();
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		sqlite3* db = nullptr;
		char done;
		if (sqlite3_open(database.c_str(), &db) != SQLITE_OK ||
		    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
			_exit(1);
		if (write(fromChild[1], "h", 1) != 1 || read(toChild[0], &done, 1) < 0)
			_exit(2);
		_exit(0);
	}
	char held;
	ASSERT_EQ(1, read(fromChild[0], &held, 1));

	SignallingBackend backend;
	AttributeStore::Default().SetBackendForTesting(&backend);
	std::future<ssize_t> write = std::async(std::launch::async, [&] {
		BNode node(fFile.c_str());
		return node.WriteAttr("blocked", B_RAW_TYPE, 0, value.data(), value.size());
	});
	backend.fRefused.get_future().wait();
	// The writer waits for the database now; a read of another node must not wait with it.
	std::future<std::string> read = std::async(std::launch::async, [&] {
		BNode node(other.c_str());
		return read_value(node, "big");
	});
	ASSERT_EQ(std::future_status::ready, read.wait_for(std::chrono::seconds(60)));
	EXPECT_TRUE(read.get() == value);
	ASSERT_EQ(std::future_status::ready, write.wait_for(std::chrono::seconds(60)));
	EXPECT_EQ(B_BUSY, write.get());

	ASSERT_EQ(1, ::write(toChild[1], "d", 1));
	int status = 0;
	ASSERT_EQ(child, waitpid(child, &status, 0));
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
		close(fd);
	// Once the other process is done, the write goes through.
	BNode node(fFile.c_str());
	ASSERT_EQ(30000, node.WriteAttr("blocked", B_RAW_TYPE, 0, value.data(), value.size()));
}

// On file systems without birth times and xattrs, keys are device + inode: a later node that
// gets a removed one's inode must not read its values. The later node is given the earlier
// one's inode number here, as the file system would on reuse.
TEST_F(AttributeTest, ANodeReusingAnInodeInheritsNothing)
{
	RefusingBackend noXattrs(ENOTSUP, 0);
	AttributeStore::Default().SetBackendForTesting(&noXattrs);
	AttributeStore::SetBirthTimesForTesting(false);
	struct Case
	{
		const char* what;
		std::function<void(const std::string&)> make;
		bool needsVersions; // files: only where the file system numbers inode generations
	} cases[] = {
	    {"link", [](const std::string& path) { ASSERT_EQ(0, symlink("target", path.c_str())); },
	        false},
	    {"file", [](const std::string& path) { write_file(path); }, true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		std::string earlier = fDir + "/earlier-" + c.what, later = fDir + "/later-" + c.what;
		c.make(earlier);
		AttrTarget old;
		ASSERT_EQ(B_OK, old.SetTo(earlier.c_str()));
		ASSERT_EQ(4, AttributeStore::Default().Write(old, "old", B_STRING_TYPE, 0, "old", 4));
		// It keeps its own values (renamed, too).
		ASSERT_EQ(0, rename(earlier.c_str(), (earlier + "-moved").c_str()));
		ASSERT_EQ(B_OK, old.SetTo((earlier + "-moved").c_str()));
		type_code type;
		std::string value;
		ASSERT_EQ(B_OK, AttributeStore::Default().ReadValue(old, "old", &type, &value));

		c.make(later);
		int fd = open(later.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
		int version = 0;
		bool versions = fd >= 0 && ioctl(fd, FS_IOC_GETVERSION, &version) == 0;
		if (fd >= 0)
			close(fd);
		if (c.needsVersions && !versions)
			continue;
		AttrTarget reused;
		ASSERT_EQ(B_OK, reused.SetTo(later.c_str()));
		reused.st.st_dev = old.st.st_dev;
		reused.st.st_ino = old.st.st_ino;
		EXPECT_EQ(
		    B_ENTRY_NOT_FOUND, AttributeStore::Default().ReadValue(reused, "old", &type, &value));
		std::vector<std::string> names;
		ASSERT_EQ(B_OK, AttributeStore::Default().ListNames(reused, &names));
		EXPECT_TRUE(names.empty());
		// Its first write drops the old node's values.
		ASSERT_EQ(4, AttributeStore::Default().Write(reused, "new", B_STRING_TYPE, 0, "new", 4));
		ASSERT_EQ(B_OK, AttributeStore::Default().ListNames(reused, &names));
		EXPECT_EQ(std::vector<std::string>{"new"}, names);
	}
	AttributeStore::SetBirthTimesForTesting(true);
}

// Xattrs other tools may leave: an id that is not one of ours (empty, malformed) is replaced
// by the first overflow write, and a name that stands for no attribute is never listed.
TEST_F(AttributeTest, OddXattrsOfOtherToolsAreRepairedOrIgnored)
{
	std::string value = Pattern(30000, 26);
	for (const std::string& id :
	    {std::string(), std::string("x"), std::string("n:1:2"), std::string(32, 'Z')}) {
		SCOPED_TRACE("id \"" + id + "\"");
		std::string file = fDir + "/odd-" + std::to_string(id.size()) + id.substr(0, 1);
		write_file(file);
		ASSERT_EQ(0, setxattr(file.c_str(), "user.!c.id", id.data(), id.size(), 0));
		ASSERT_EQ(0, setxattr(file.c_str(), "user.!=", "v", 1, 0));
		BNode node(file.c_str());
		EXPECT_EQ("<missing>", read_value(node, "big"));
		ASSERT_EQ(30000, node.WriteAttr("big", B_RAW_TYPE, 0, value.data(), value.size()));
		EXPECT_TRUE(read_value(node, "big") == value);
		EXPECT_EQ((std::set<std::string>{"big"}), name_set(node));
		ASSERT_EQ(3, node.WriteAttr("small", B_STRING_TYPE, 0, "ok", 3));
		EXPECT_EQ((std::set<std::string>{"big", "small"}), name_set(node));
	}
}

// The values an original replaced are kept for its copies only as long as a copy on its
// volume may still see them: collections over the whole volume forget the rest (a whole
// walk, so on the small second file system).
TEST_F(AttributeTest, ReplacedValuesAreKeptOnlyForCopiesThatSeeThem)
{
	std::string volume = other_volume_folder();
	if (volume.empty())
		GTEST_SKIP() << "no second writable file system";
	RefusingBackend small(ENOSPC, 1000);
	AttributeStore::Default().SetBackendForTesting(&small);
	std::string a = Pattern(3000, 30), b = Pattern(3000, 31), c = Pattern(3000, 32);
	std::string file = volume + "/file", first = volume + "/first", second = volume + "/second";
	write_file(file);
	BNode original(file.c_str());
	ASSERT_EQ(3000, original.WriteAttr("big", B_RAW_TYPE, 0, a.data(), a.size()));
	ASSERT_EQ(0, run({"cp", "-a", file, first}));
	ASSERT_EQ(3000, original.WriteAttr("big", B_RAW_TYPE, 0, b.data(), b.size()));
	ASSERT_EQ(0, run({"cp", "-a", file, second}));
	ASSERT_EQ(3000, original.WriteAttr("big", B_RAW_TYPE, 0, c.data(), c.size()));

	sqlite3* db = nullptr;
	ASSERT_EQ(SQLITE_OK, sqlite3_open(AttributeStore::Default().DatabasePath().c_str(), &db));
	auto kept = [db] {
		sqlite3_stmt* count = nullptr;
		sqlite3_prepare_v2(db, "SELECT count(*) FROM history", -1, &count, nullptr);
		int rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1;
		sqlite3_finalize(count);
		return rows;
	};
	auto check = [&](int expectedRows) {
		BNode firstNode(first.c_str()), secondNode(second.c_str());
		EXPECT_TRUE(read_value(firstNode, "big") == a);
		EXPECT_TRUE(read_value(secondNode, "big") == b);
		EXPECT_TRUE(read_value(original, "big") == c);
		EXPECT_EQ(expectedRows, kept());
	};
	EXPECT_EQ(2, kept());
	for (int i = 0; i < 2; i++) {
		ASSERT_EQ(B_OK, AttributeStore::Default().Collect());
		check(2);
	}
	// The first copy takes rows of its own: only the second still needs what it saw.
	{
		BNode firstNode(first.c_str());
		ASSERT_EQ(3000, firstNode.WriteAttr("own", B_RAW_TYPE, 0, c.data(), c.size()));
	}
	ASSERT_EQ(B_OK, AttributeStore::Default().Collect());
	check(2);
	ASSERT_EQ(B_OK, AttributeStore::Default().Collect());
	check(1);
	// And once it is gone too, nothing is kept.
	ASSERT_EQ(0, unlink(second.c_str()));
	for (int expectedRows : {1, 0}) {
		ASSERT_EQ(B_OK, AttributeStore::Default().Collect());
		BNode firstNode(first.c_str());
		EXPECT_TRUE(read_value(firstNode, "big") == a);
		EXPECT_TRUE(read_value(original, "big") == c);
		EXPECT_EQ(expectedRows, kept());
	}
	sqlite3_close(db);
	kits_testing::remove_tree(volume);
}

// A store made before rows had versions keeps its values and takes the new ones.
TEST_F(AttributeTest, AnOlderDatabaseIsMigrated)
{
	std::string database = AttributeStore::Default().DatabasePath();
	ASSERT_EQ(0, run({"mkdir", "-p", database.substr(0, database.rfind('/'))}));
	std::string id(32, 'a');
	ASSERT_EQ(0, setxattr(fFile.c_str(), "user.!c.id", id.data(), id.size(), 0));
	AttrTarget target;
	ASSERT_EQ(B_OK, target.SetTo(fFile.c_str()));
	node_ref node = target.NodeRef();
	sqlite3* db = nullptr;
	ASSERT_EQ(SQLITE_OK, sqlite3_open(database.c_str(), &db));
	std::string sql =
	    "PRAGMA journal_mode=WAL;"
	    "CREATE TABLE nodes(key TEXT PRIMARY KEY, device INTEGER NOT NULL, inode INTEGER NOT NULL,"
	    " generation INTEGER NOT NULL DEFAULT 0, path BLOB);"
	    "CREATE INDEX nodes_by_path ON nodes(path);"
	    "CREATE TABLE attrs(key TEXT NOT NULL, name BLOB NOT NULL, type INTEGER NOT NULL,"
	    " value BLOB NOT NULL, PRIMARY KEY(key, name));"
	    "CREATE TABLE missing(key TEXT PRIMARY KEY);"
	    "INSERT INTO nodes VALUES('" +
	    id + "', " + std::to_string((int64)node.device) + ", " + std::to_string((int64)node.node) +
	    ", 0, '" + fFile +
	    "');"
	    "INSERT INTO attrs VALUES('" +
	    id + "', CAST('old' AS BLOB), " + std::to_string((int64)B_STRING_TYPE) +
	    ", CAST('kept' AS BLOB));";
	ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
	sqlite3_close(db);

	BNode file(fFile.c_str());
	EXPECT_EQ("kept", read_value(file, "old"));
	std::string value = Pattern(30000, 27);
	ASSERT_EQ(30000, file.WriteAttr("old", B_RAW_TYPE, 0, value.data(), value.size()));
	EXPECT_TRUE(read_value(file, "old") == value);
	std::string copy = fDir + "/copy";
	ASSERT_EQ(0, run({"cp", "-a", fFile, copy}));
	ASSERT_EQ(3, file.WriteAttr("old", B_STRING_TYPE, 0, "new", 3));
	BNode copyNode(copy.c_str());
	EXPECT_TRUE(read_value(copyNode, "old") == value);
}

// A writer stopped in the middle of a write holds its node: others writing that node give up
// after a bounded wait with B_BUSY, other nodes are not held up, and the lock goes with the
// holder.
TEST_F(AttributeTest, AWriterStoppedMidWriteNeverHangsOthers)
{
	class StoppingBackend : public XattrBackend
	{
	public:
		int Set(int fd, const char* path, const char* name, const void* value, size_t size,
		    int flags) override
		{
			if (size > 1000)
				raise(SIGSTOP);
			return XattrBackend::Set(fd, path, name, value, size, flags);
		}
	};

	std::string value = Pattern(3000, 28);
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		// A group of its own: a stopped member of an orphaned group (a test run started in the
		// background) is sent a hang-up and continued whenever another member exits.
		setpgid(0, 0);
		static StoppingBackend backend;
		AttributeStore::Default().SetBackendForTesting(&backend);
		BNode node(fFile.c_str());
		node.WriteAttr("big", B_RAW_TYPE, 0, value.data(), value.size());
		_exit(0);
	}
	int status = 0;
	ASSERT_EQ(child, waitpid(child, &status, WUNTRACED));
	ASSERT_TRUE(WIFSTOPPED(status));

	BNode node(fFile.c_str());
	std::future<ssize_t> write = std::async(std::launch::async,
	    [&] { return node.WriteAttr("big", B_RAW_TYPE, 0, value.data(), value.size()); });
	std::string other = fDir + "/other";
	write_file(other);
	BNode otherNode(other.c_str());
	EXPECT_EQ(3000, otherNode.WriteAttr("big", B_RAW_TYPE, 0, value.data(), value.size()));
	ASSERT_EQ(std::future_status::ready, write.wait_for(std::chrono::seconds(60)));
	EXPECT_EQ(B_BUSY, write.get());

	kill(child, SIGKILL);
	ASSERT_EQ(child, waitpid(child, &status, 0));
	EXPECT_EQ(3000, node.WriteAttr("big", B_RAW_TYPE, 0, value.data(), value.size()));
	EXPECT_TRUE(read_value(node, "big") == value);
}
