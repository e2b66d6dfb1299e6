/*
 * Exercises folders, files, symbolic links and the stat data they share against a real file
 * system. Each test builds a small tree in a temporary folder with plain system calls, acts on it
 * through the storage classes, and compares the result with what the system reports or with known
 * bytes. The folder tests get their tree from a fixture, while the file, link and stat tests make
 * and remove their own.
 */
#include <gtest/gtest.h>

#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/File.h>
#include <storage/Path.h>
#include <storage/SymLink.h>

#include "StorageTestSupport.h"
#include "testing/TestHome.h"

#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace storage_testing;

namespace {

class DirectoryTest : public ::testing::Test
{
protected:
	void SetUp() override { fDir = kits_testing::make_temp_dir("dir"); }
	void TearDown() override { kits_testing::remove_tree(fDir); }
	std::string In(const std::string& name) const { return fDir + "/" + name; }

	std::string fDir;
};

// What readdir gives, without the dots, in the folder's own order.
std::vector<std::string>
system_listing(const std::string& folder)
{
	std::vector<std::string> names;
	DIR* dir = opendir(folder.c_str());
	while (struct dirent* entry = readdir(dir)) {
		// Compared as whole names, so that other names starting with a dot are kept.
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
			names.push_back(entry->d_name);
	}
	closedir(dir);
	return names;
}

// Reads one folder in three ways, as refs, as entries and as raw records, and expects the same
// names in the same order each time. The order is compared with readdir's, not sorted, so a
// listing that reorders fails.
TEST_F(DirectoryTest, ListsInTheFoldersOwnOrderWithoutDots)
{
	// Enough names to need several reads of the kernel's listing.
	for (int i = 0; i < 1500; i++)
		write_file(In("file-" + std::to_string(i) + std::string(40, 'x')));
	mkdir(In("sub").c_str(), 0755);
	symlink("sub", In("link").c_str());
	// Taken after the last entry is made, because adding a name can change the folder's order.
	std::vector<std::string> expected = system_listing(fDir);

	BDirectory dir(fDir.c_str());
	ASSERT_EQ(B_OK, dir.InitCheck());
	// 1502 entries: 1500 files, the folder and the link. Counting must not use up the listing,
	// since the loop below expects it to begin at the first entry.
	EXPECT_EQ((int32)expected.size(), dir.CountEntries());

	std::vector<std::string> refs;
	entry_ref ref;
	node_ref self;
	ASSERT_EQ(B_OK, dir.GetNodeRef(&self));
	while (dir.GetNextRef(&ref) == B_OK) {
		EXPECT_EQ(self.device, ref.device);
		EXPECT_EQ(self.node, ref.directory);
		refs.push_back(ref.name);
	}
	EXPECT_EQ(expected, refs);
	// Asking again after the end must give the same error, not start over.
	EXPECT_EQ(B_ENTRY_NOT_FOUND, dir.GetNextRef(&ref));

	// The listing stands at its end, so without a rewind the next loop would see nothing.
	ASSERT_EQ(B_OK, dir.Rewind());
	std::vector<std::string> entries;
	BEntry entry;
	while (dir.GetNextEntry(&entry) == B_OK) {
		char name[B_FILE_NAME_LENGTH];
		entry.GetName(name);
		entries.push_back(name);
		if (strcmp(name, "link") == 0) {
			// The entry was not asked to traverse, so it must still be the link and not the folder
			// behind it.
			EXPECT_TRUE(entry.IsSymLink());
		}
	}
	EXPECT_EQ(expected, entries);

	ASSERT_EQ(B_OK, dir.Rewind());
	std::vector<std::string> dirents;
	char buffer[4096];
	int32 count;
	// The result is the number of records placed in the buffer. The names alone take more than
	// 60,000 bytes, so this 4096-byte buffer has to be filled many times. Zero ends the loop, and
	// so does an error, which then shows as a list that is too short.
	while ((count = dir.GetNextDirents((struct dirent*)buffer, sizeof(buffer))) > 0) {
		size_t offset = 0;
		for (int32 i = 0; i < count; i++) {
			struct dirent* record = (struct dirent*)(buffer + offset);
			dirents.push_back(record->d_name);
			// Records differ in length with their names, so the next one is found by this record's
			// own length and not by the size of the struct.
			offset += record->d_reclen;
		}
	}
	EXPECT_EQ(expected, dirents);
}

TEST_F(DirectoryTest, TraversingListingFollowsLinks)
{
	mkdir(In("sub").c_str(), 0755);
	symlink("sub", In("link").c_str());
	BDirectory dir(fDir.c_str());
	BEntry entry;
	std::set<std::string> paths;
	while (dir.GetNextEntry(&entry, true) == B_OK)
		paths.insert(entry.FullPath());
	// The folder and the link to it both resolve to the same path, which the set holds once.
	EXPECT_EQ(std::set<std::string>{In("sub")}, paths);
}

TEST_F(DirectoryTest, CreateRefusesTakenNames)
{
	BDirectory dir(fDir.c_str());
	BDirectory made;
	ASSERT_EQ(B_OK, dir.CreateDirectory("New Folder", &made));
	EXPECT_EQ(B_OK, made.InitCheck());
	// The out object may be null when the caller wants only the status.
	EXPECT_EQ(B_FILE_EXISTS, dir.CreateDirectory("New Folder", nullptr));

	BFile file;
	ASSERT_EQ(B_OK, dir.CreateFile("data", &file));
	ASSERT_EQ(4, file.Write("abcd", 4));
	// The third argument asks for failure on a taken name. The refusal must also leave the four
	// bytes alone, which the next line checks.
	EXPECT_EQ(B_FILE_EXISTS, dir.CreateFile("data", nullptr, true));
	EXPECT_EQ("abcd", read_file(In("data")));
	// Without failIfExists, creating erases.
	ASSERT_EQ(B_OK, dir.CreateFile("data", &file));
	EXPECT_EQ("", read_file(In("data")));

	BSymLink link;
	ASSERT_EQ(B_OK, dir.CreateSymLink("link", "data", &link));
	char target[64];
	// The returned length leaves out the terminating NUL, but the buffer still gets one, as the
	// string comparison shows.
	EXPECT_EQ(4, link.ReadLink(target, sizeof(target)));
	EXPECT_STREQ("data", target);
	EXPECT_EQ(B_FILE_EXISTS, dir.CreateSymLink("link", "other", nullptr));
}

TEST_F(DirectoryTest, ContainsFindEntryAndRoots)
{
	mkdir(In("sub").c_str(), 0755);
	write_file(In("sub/file"));
	BDirectory dir(fDir.c_str());
	EXPECT_TRUE(dir.Contains("sub"));
	// With a node kind given, the entry must exist and be of that kind: the same path is found as
	// a file and refused as a folder.
	EXPECT_TRUE(dir.Contains("sub/file", B_FILE_NODE));
	EXPECT_FALSE(dir.Contains("sub/file", B_DIRECTORY_NODE));
	EXPECT_FALSE(dir.Contains("nothing"));
	// An absolute path is accepted if it lies inside the folder. "/etc" exists but lies outside,
	// so it is not contained.
	EXPECT_TRUE(dir.Contains(In("sub/file").c_str()));
	EXPECT_FALSE(dir.Contains("/etc"));

	BEntry entry;
	EXPECT_EQ(B_OK, dir.FindEntry("sub/file", &entry));
	EXPECT_EQ(In("sub/file"), entry.FullPath());
	EXPECT_EQ(B_ENTRY_NOT_FOUND, dir.FindEntry("nothing", &entry));

	EXPECT_FALSE(dir.IsRootDirectory());
	EXPECT_TRUE(BDirectory("/").IsRootDirectory());
	ASSERT_EQ(B_OK, dir.GetEntry(&entry));
	EXPECT_EQ(fDir, entry.FullPath());

	EXPECT_EQ(B_NOT_A_DIRECTORY, BDirectory(In("sub/file").c_str()).InitCheck());
	node_ref nref;
	ASSERT_EQ(B_OK, dir.GetNodeRef(&nref));
	// A folder can be opened from its node_ref alone, and the path found for it is the one it was
	// made with.
	EXPECT_EQ(fDir, BDirectory(&nref).FullPath());
}

// Each block closes its file before the next step opens it again, so every step starts from what
// the one before left on disk.
TEST(FileTest, OpenModes)
{
	std::string dir = kits_testing::make_temp_dir("file");
	std::string path = dir + "/f";
	EXPECT_EQ(B_ENTRY_NOT_FOUND, BFile(path.c_str(), B_READ_ONLY).InitCheck());
	{
		BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE);
		ASSERT_EQ(B_OK, file.InitCheck());
		EXPECT_TRUE(file.IsWritable());
		EXPECT_FALSE(file.IsReadable());
		EXPECT_EQ(6, file.Write("abcdef", 6));
	}
	EXPECT_EQ(B_FILE_EXISTS,
	    BFile(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS).InitCheck());
	{
		BFile file(path.c_str(), B_READ_ONLY);
		EXPECT_TRUE(file.IsReadable());
		EXPECT_FALSE(file.IsWritable());
		char buffer[8] = {};
		// Only two bytes remain from offset 4 of the six, so the read is short and not an error.
		// The buffer was zeroed, so "ef" is terminated.
		EXPECT_EQ(2, file.ReadAt(4, buffer, sizeof(buffer)));
		EXPECT_STREQ("ef", buffer);
		EXPECT_EQ(2, file.Seek(2, SEEK_SET));
		EXPECT_EQ(3, file.Read(buffer, 3));
		// Seek put the position at 2 and Read moved it on by 3.
		EXPECT_EQ(5, file.Position());
		EXPECT_LT(file.Write("x", 1), 0);
	}
	{
		// The write lands after the existing six bytes, so the file grows to seven instead of
		// having its first byte replaced.
		BFile file(path.c_str(), B_WRITE_ONLY | B_OPEN_AT_END);
		EXPECT_EQ(1, file.Write("g", 1));
	}
	EXPECT_EQ("abcdefg", read_file(path));
	{
		BFile file(path.c_str(), B_READ_WRITE | B_ERASE_FILE);
		// Starts at -1 so that a GetSize which leaves it untouched cannot pass for a size of zero.
		off_t size = -1;
		ASSERT_EQ(B_OK, file.GetSize(&size));
		EXPECT_EQ(0, size);
		EXPECT_EQ(B_OK, file.SetSize(100));
		ASSERT_EQ(B_OK, file.GetSize(&size));
		EXPECT_EQ(100, size);
	}
	EXPECT_EQ(B_IS_A_DIRECTORY, BFile(dir.c_str(), B_READ_ONLY).InitCheck());
	BFile unset;
	EXPECT_FALSE(unset.IsReadable());
	// A file that was never opened must be refused before the null buffer or the zero length
	// matters.
	EXPECT_EQ(B_NO_INIT, unset.Read(nullptr, 0));
	kits_testing::remove_tree(dir);
}

TEST(SymLinkTest, ReadsAndResolvesRelativeToItsFolder)
{
	std::string dir = kits_testing::make_temp_dir("link");
	mkdir((dir + "/sub").c_str(), 0755);
	// The target is never created: reading a link and building its path need only the link's text.
	symlink("../target", (dir + "/sub/relative").c_str());
	symlink("/etc/hostname", (dir + "/sub/absolute").c_str());

	BSymLink relative((dir + "/sub/relative").c_str());
	ASSERT_EQ(B_OK, relative.InitCheck());
	EXPECT_FALSE(relative.IsAbsolute());
	char text[4];
	// The full length of "../target" is returned although four bytes hold just "../" and the NUL.
	// A caller can tell from a result of 4 or more that this buffer was too small.
	EXPECT_EQ(9, relative.ReadLink(text, sizeof(text)));
	EXPECT_STREQ("../", text);
	BPath path;
	BDirectory sub((dir + "/sub").c_str());
	// The text is taken relative to the folder given: "../target" seen from sub becomes target
	// beside sub. The result is the length of the path made.
	ssize_t length = relative.MakeLinkedPath(&sub, &path);
	EXPECT_EQ((ssize_t)(dir + "/target").size(), length);
	EXPECT_STREQ((dir + "/target").c_str(), path.Path());

	BSymLink absolute((dir + "/sub/absolute").c_str());
	EXPECT_TRUE(absolute.IsAbsolute());
	// An absolute link ignores the folder given, which need not exist.
	EXPECT_GT(absolute.MakeLinkedPath("/anywhere", &path), 0);
	EXPECT_STREQ("/etc/hostname", path.Path());

	BSymLink notALink(sub.FullPath().c_str());
	EXPECT_EQ(B_BAD_VALUE, notALink.ReadLink(text, sizeof(text)));
	kits_testing::remove_tree(dir);
}

TEST(StatableTest, StatDataOfTheNodeItself)
{
	std::string dir = kits_testing::make_temp_dir("stat");
	std::string file = dir + "/file";
	write_file(file, std::string(1234, 'x'));
	symlink("file", (dir + "/link").c_str());

	BEntry link((dir + "/link").c_str());
	off_t size = 0;
	ASSERT_EQ(B_OK, link.GetSize(&size));
	EXPECT_EQ(4, size); // the link's own size: its text

	BNode node(file.c_str());
	ASSERT_EQ(B_OK, node.GetSize(&size));
	EXPECT_EQ(1234, size);
	EXPECT_EQ(B_OK, node.SetPermissions(0640));
	mode_t mode = 0;
	ASSERT_EQ(B_OK, node.GetPermissions(&mode));
	EXPECT_EQ(0640u, mode);
	// Set through one object and read through another, here and for the access time below, so the
	// value must have reached the file and not just the object.
	EXPECT_EQ(B_OK, node.SetModificationTime(1000000000));
	time_t when = 0;
	ASSERT_EQ(B_OK, BEntry(file.c_str()).GetModificationTime(&when));
	EXPECT_EQ(1000000000, when);
	EXPECT_EQ(B_OK, BEntry(file.c_str()).SetAccessTime(999));
	ASSERT_EQ(B_OK, node.GetAccessTime(&when));
	EXPECT_EQ(999, when);

	// Birth time where the file system keeps it (ext4, btrfs, tmpfs), else an error.
	status_t status = node.GetCreationTime(&when);
	if (status == B_OK)
		EXPECT_GT(when, 1000000000);
	else
		EXPECT_EQ(B_UNSUPPORTED, status);
	EXPECT_EQ(B_UNSUPPORTED, node.SetCreationTime(0));

	node_ref a, b;
	ASSERT_EQ(B_OK, node.GetNodeRef(&a));
	ASSERT_EQ(B_OK, BEntry(file.c_str()).GetNodeRef(&b));
	EXPECT_EQ(a, b);
	ASSERT_EQ(B_OK, link.GetNodeRef(&b));
	// The link has an inode of its own, so its node_ref differs from that of the file it points
	// to.
	EXPECT_NE(a, b);
	kits_testing::remove_tree(dir);
}

} // namespace
