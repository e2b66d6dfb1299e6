/*
 * Checks volumes, well-known folders and the Trash against the live file system, with stat, lstat
 * and plain file reads as the reference. The Trash tests follow one route: a lookup gives the
 * Trash folder, an entry is moved into its files/ folder, and the .trashinfo record in the sibling
 * info/ folder is read back as text. Tests that use the home's Trash share it, so what one of them
 * moves or renames there has to be put back before it ends. The mount table test instead parses
 * text held in memory and compares the result with a stat of the root.
 */
#include <gtest/gtest.h>

#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/FindDirectory.h>
#include <storage/MountTable.h>
#include <storage/Path.h>
#include <storage/Trash.h>
#include <storage/Volume.h>
#include <storage/VolumeRoster.h>
#include <storage/fs_info.h>

#include "StorageTestSupport.h"
#include "testing/TestHome.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace storage_testing;

namespace {

// Ties the boot volume to the one holding HOME, then asks the same device through BVolume,
// BDirectory and fs_stat_dev, whose answers have to agree.
TEST(VolumeTest, TheBootVolumeHoldsHome)
{
	BVolumeRoster roster;
	BVolume boot;
	ASSERT_EQ(B_OK, roster.GetBootVolume(&boot));
	struct stat home;
	ASSERT_EQ(0, stat(getenv("HOME"), &home));
	BEntry homeEntry(getenv("HOME"));
	BVolume homeVolume;
	ASSERT_EQ(B_OK, homeEntry.GetVolume(&homeVolume));
	EXPECT_EQ(boot, homeVolume);

	off_t capacity = boot.Capacity();
	off_t free = boot.FreeBytes();
	EXPECT_GT(capacity, 0);
	EXPECT_GE(free, 0);
	EXPECT_LE(free, capacity);
	char name[B_FILE_NAME_LENGTH];
	ASSERT_EQ(B_OK, boot.GetName(name));
	EXPECT_NE('\0', name[0]);
	EXPECT_TRUE(boot.KnowsAttr());

	BDirectory root;
	ASSERT_EQ(B_OK, boot.GetRootDirectory(&root));
	EXPECT_TRUE(root.IsRootDirectory());
	// The first entry of a volume's root folder is on that volume.
	entry_ref ref;
	// An empty or unreadable root folder gives no entry, and the device check is then passed over
	// instead of failing.
	if (root.GetNextRef(&ref) == B_OK) {
		EXPECT_EQ(boot.Device(), ref.device);
	}

	fs_info info;
	ASSERT_EQ(B_OK, fs_stat_dev(boot.Device(), &info));
	EXPECT_EQ(boot.Device(), info.dev);
	EXPECT_NE('\0', info.device_name[0]);
	EXPECT_NE('\0', info.fsh_name[0]);
	// Capacity has to be the block count times the block size: 1000 blocks of 4096 bytes would
	// make 4096000.
	EXPECT_EQ(capacity, info.total_blocks * info.block_size);
	EXPECT_NE(0u, info.flags & B_FS_HAS_ATTR);
}

TEST(VolumeTest, RosterListsRealVolumesOnce)
{
	BVolumeRoster roster;
	BVolume boot, volume;
	ASSERT_EQ(B_OK, roster.GetBootVolume(&boot));
	std::vector<dev_t> seen;
	bool foundBoot = false;
	while (roster.GetNextVolume(&volume) == B_OK) {
		// Compares each device with those returned before it, so a file system mounted in several
		// places may be listed only once.
		for (dev_t other : seen)
			EXPECT_NE(other, volume.Device());
		seen.push_back(volume.Device());
		foundBoot = foundBoot || volume == boot;
		fs_info info;
		ASSERT_EQ(B_OK, fs_stat_dev(volume.Device(), &info));
		EXPECT_STRNE("proc", info.fsh_name);
		EXPECT_STRNE("sysfs", info.fsh_name);
		EXPECT_GE(volume.Device(), 0);
	}
	EXPECT_TRUE(foundBoot);
	// The loop ran the roster to its end. Without the rewind the next call would have no volume
	// left to return.
	roster.Rewind();
	EXPECT_EQ(B_OK, roster.GetNextVolume(&volume));

	EXPECT_EQ(B_BAD_VALUE, BVolume((dev_t)0x3fffff00).InitCheck());
	EXPECT_EQ(B_BAD_VALUE, fs_stat_dev((dev_t)0x3fffff00, nullptr));
}

TEST(FindDirectoryTest, FreedesktopFolders)
{
	std::string home = kits_testing::test_home();
	struct Case
	{
		directory_which which;
		std::string expected;
	} cases[] = {
	    {B_USER_DIRECTORY, home},
	    {B_USER_SETTINGS_DIRECTORY, home + "/config/corvale"},
	    {B_USER_DATA_DIRECTORY, home + "/data/corvale"},
	    {B_USER_ADDONS_DIRECTORY, home + "/data/corvale/add-ons"},
	    {B_USER_CACHE_DIRECTORY, home + "/cache/corvale"},
	    {B_TRASH_DIRECTORY, home + "/data/Trash/files"},
	};
	// The third argument asks for missing folders to be made, which is why each path can be
	// checked as an existing directory right after the lookup.
	for (const Case& c : cases) {
		BPath path;
		ASSERT_EQ(B_OK, find_directory(c.which, &path, true)) << c.which;
		EXPECT_EQ(c.expected, path.Path()) << c.which;
		EXPECT_TRUE(BEntry(path.Path()).IsDirectory()) << c.expected;
	}
	// Neither path is returned by a lookup above, yet both have to exist afterwards: a folder
	// inside add-ons, and the info/ folder that Trash records need beside files/.
	EXPECT_TRUE(exists(home + "/data/corvale/add-ons/Tracker"));
	EXPECT_TRUE(exists(home + "/data/Trash/info"));

	BPath system;
	ASSERT_EQ(B_OK, find_directory(B_BEOS_ADDONS_DIRECTORY, &system));
	EXPECT_NE(std::string::npos, std::string(system.Path()).find("corvale/add-ons"));
	EXPECT_EQ(B_ENTRY_NOT_FOUND, find_directory(B_USER_DESKBAR_DIRECTORY, &system));
}

TEST(FindDirectoryTest, MovesIntoTheTrashLeaveARecord)
{
	BPath trashPath;
	ASSERT_EQ(B_OK, find_directory(B_TRASH_DIRECTORY, &trashPath, true));
	std::string dir = kits_testing::make_temp_dir("trash");
	// The name holds a space, a percent sign and a newline: each has to be escaped in the record,
	// or the path could not be read back from its single line.
	std::string original = dir + "/a file%with odd\nname";
	write_file(original, "x");

	BEntry entry(original.c_str());
	BDirectory trash(trashPath.Path());
	ASSERT_EQ(B_OK, entry.MoveTo(&trash));
	std::string info = std::string(trashPath.Path()) + "/../info/a file%with odd\nname.trashinfo";
	std::string record = read_file(info);
	// Space becomes %20, the percent sign %25 and the newline %0A, while slashes stay. The folder
	// part is compared unescaped, so the temporary path must hold no character that needs
	// escaping.
	std::string expectedPath = dir + "/a%20file%25with%20odd%0Aname";
	EXPECT_EQ(0u, record.find("[Trash Info]\nPath=" + expectedPath + "\nDeletionDate=")) << record;
	// The first newline after DeletionDate= has to be the last byte of the record, so nothing
	// follows the date line.
	EXPECT_EQ(record.size(), record.find("\n", record.find("DeletionDate=")) + 1);

	// A second entry of that name stays out (the caller picks "name copy N").
	write_file(original, "y");
	BEntry second(original.c_str());
	EXPECT_EQ(B_FILE_EXISTS, second.MoveTo(&trash));

	// Restoring removes the record.
	BDirectory back(dir.c_str());
	// The entry has followed its file into the Trash, so the same object can move it out again.
	// The new name shows that the record is found by the name in files/, not by the restored one.
	ASSERT_EQ(B_OK, entry.MoveTo(&back, "restored"));
	EXPECT_FALSE(exists(info));
	kits_testing::remove_tree(dir);
}

// A move into the Trash succeeds only with its record written: a name too long to have a
// record beside it is shortened in files/ (the record keeps the whole original path), and a
// move whose record cannot be written (info/ is a link) is undone.
TEST(FindDirectoryTest, AMoveIntoTheTrashNeverSucceedsWithoutItsRecord)
{
	BPath trashPath;
	ASSERT_EQ(B_OK, find_directory(B_TRASH_DIRECTORY, &trashPath, true));
	std::string files = trashPath.Path();
	std::string infoFolder = files + "/../info";
	std::string dir = kits_testing::make_temp_dir("trash-long");
	// Bytes of 'n', then a two-byte character, then an extension: names that differ only
	// past the cut must not meet in files/.
	std::set<std::string> shortened;
	// A record's name is the stored name plus the 10 bytes of .trashinfo. With a NAME_MAX of 255,
	// a name of 245 bytes just fits and the three longer ones have to be cut.
	for (size_t length : {245, 246, 250, 255}) {
		SCOPED_TRACE(length);
		// The six bytes taken off are the two of the UTF-8 character and the four of .txt, so the
		// name comes to exactly the wanted length: 245 gives 239 n's.
		std::string name = std::string(length - 6, 'n') + "\xc3\xa9.txt";
		ASSERT_EQ(length, name.size());
		std::string original = dir + "/" + name;
		write_file(original, "x");
		BEntry entry(original.c_str());
		BDirectory trash(files.c_str());
		ASSERT_EQ(B_OK, entry.MoveTo(&trash));
		char leaf[B_FILE_NAME_LENGTH];
		// The name is asked of the entry after the move, since a shortened name cannot be known
		// beforehand.
		ASSERT_EQ(B_OK, entry.GetName(leaf));
		std::string stored = leaf;
		EXPECT_LE(stored.size() + strlen(".trashinfo"), (size_t)NAME_MAX);
		EXPECT_TRUE(exists(files + "/" + stored));
		EXPECT_EQ(".txt", stored.substr(stored.size() - 4));
		if (length <= 245)
			EXPECT_EQ(name, stored);
		else
			shortened.insert(stored);
		std::string record = read_file(infoFolder + "/" + stored + ".trashinfo");
		EXPECT_NE(std::string::npos,
		    record.find("Path=" + dir + "/" + std::string(length - 6, 'n') + "%C3%A9.txt\n"))
		    << record;
		// Taken out again, it loses the record.
		BDirectory back(dir.c_str());
		ASSERT_EQ(B_OK, entry.MoveTo(&back, "restored"));
		EXPECT_FALSE(exists(infoFolder + "/" + stored + ".trashinfo"));
		// Frees the name "restored" for the next length, whose move back would otherwise meet an
		// existing file.
		unlink((dir + "/restored").c_str());
	}

	// Lengths 246, 250 and 255 were cut. Had two of them come to the same stored name, the set
	// would hold fewer than three.
	EXPECT_EQ(3u, shortened.size());

	// info/ replaced by a link: the move is refused and the file stays where it was.
	std::string victim = dir + "/victim";
	ASSERT_EQ(0, mkdir(victim.c_str(), 0755));
	std::string savedInfo = files + "/../info-saved";
	// The real info/ is set aside, not deleted, because later tests use the same Trash. The last
	// steps remove the link and rename the folder back.
	ASSERT_EQ(0, rename(infoFolder.c_str(), savedInfo.c_str()));
	ASSERT_EQ(0, symlink(victim.c_str(), infoFolder.c_str()));
	std::string original = dir + "/doomed";
	write_file(original, "x");
	BEntry entry(original.c_str());
	BDirectory trash(files.c_str());
	EXPECT_NE(B_OK, entry.MoveTo(&trash));
	EXPECT_TRUE(exists(original));
	// Both halves are checked: the file is back under its old name with no copy left in files/,
	// and the link's target received no record.
	EXPECT_FALSE(exists(files + "/doomed"));
	EXPECT_FALSE(exists(victim + "/doomed.trashinfo"));
	ASSERT_EQ(0, unlink(infoFolder.c_str()));
	ASSERT_EQ(0, rename(savedInfo.c_str(), infoFolder.c_str()));
	kits_testing::remove_tree(dir);
}

// What another volume's Trash may find at its place: nothing made through a link planted
// there, nothing used that is not a real folder of the user's.
TEST(FindDirectoryTest, AVolumeTrashIsNeverMadeThroughALink)
{
	std::string uid = std::to_string(getuid());
	// One state of a volume's root: plant builds it, create says whether missing folders may be
	// made, and folder is the expected result, or null when the lookup has to fail.
	struct Case
	{
		const char* what;
		std::function<void(const std::string& top, const std::string& victim)> plant;
		bool create;
		status_t status;
		const char* folder; // the Trash folder, relative to the volume's root
	} cases[] = {
	    {"nothing there", [](auto&, auto&) {}, true, B_OK, ".Trash-$uid"},
	    {"nothing there, not made", [](auto&, auto&) {}, false, B_ENTRY_NOT_FOUND, nullptr},
	    {"a link as the user's Trash",
	        [&](auto& top, auto& victim) {
		        ASSERT_EQ(0, symlink(victim.c_str(), (top + "/.Trash-" + uid).c_str()));
	        },
	        true, B_NOT_ALLOWED, nullptr},
	    {"a link as files/",
	        [&](auto& top, auto& victim) {
		        ASSERT_EQ(0, mkdir((top + "/.Trash-" + uid).c_str(), 0700));
		        ASSERT_EQ(0, symlink(victim.c_str(), (top + "/.Trash-" + uid + "/files").c_str()));
	        },
	        true, B_NOT_ALLOWED, nullptr},
	    {"a shared sticky .Trash",
	        [](auto& top, auto&) {
		        ASSERT_EQ(0, mkdir((top + "/.Trash").c_str(), 0777));
		        // mkdir's mode is narrowed by the umask, so chmod sets the exact bits, including
		        // the sticky one that the shared .Trash needs to be accepted.
		        ASSERT_EQ(0, chmod((top + "/.Trash").c_str(), 01777));
	        },
	        true, B_OK, ".Trash/$uid"},
	    {"a link as the user's folder in the shared .Trash",
	        [&](auto& top, auto& victim) {
		        ASSERT_EQ(0, mkdir((top + "/.Trash").c_str(), 0777));
		        ASSERT_EQ(0, chmod((top + "/.Trash").c_str(), 01777));
		        // The shared .Trash itself is acceptable here and only the user's place in it is a
		        // link. The lookup has to fall back to .Trash-$uid instead of failing.
		        ASSERT_EQ(0, symlink(victim.c_str(), (top + "/.Trash/" + uid).c_str()));
	        },
	        true, B_OK, ".Trash-$uid"},
	    {"a link as the user's folder in the shared .Trash, not made",
	        [&](auto& top, auto& victim) {
		        ASSERT_EQ(0, mkdir((top + "/.Trash").c_str(), 0777));
		        ASSERT_EQ(0, chmod((top + "/.Trash").c_str(), 01777));
		        ASSERT_EQ(0, symlink(victim.c_str(), (top + "/.Trash/" + uid).c_str()));
		        // With create off nothing may be made, so the fallback folder is complete
		        // beforehand. This shows that a plain lookup passes over the link as well.
		        ASSERT_EQ(0, mkdir((top + "/.Trash-" + uid).c_str(), 0700));
		        ASSERT_EQ(0, mkdir((top + "/.Trash-" + uid + "/files").c_str(), 0700));
		        ASSERT_EQ(0, mkdir((top + "/.Trash-" + uid + "/info").c_str(), 0700));
	        },
	        false, B_OK, ".Trash-$uid"},
	    {"a link as the shared .Trash",
	        [](auto& top, auto& victim) {
		        // The target gets the sticky mode a shared .Trash needs, so being a link is the
		        // only ground left for turning it down.
		        ASSERT_EQ(0, chmod(victim.c_str(), 01777));
		        ASSERT_EQ(0, symlink(victim.c_str(), (top + "/.Trash").c_str()));
	        },
	        true, B_OK, ".Trash-$uid"},
	    {"a shared .Trash that is not sticky",
	        [](auto& top, auto&) { ASSERT_EQ(0, mkdir((top + "/.Trash").c_str(), 0777)); }, true,
	        B_OK, ".Trash-$uid"},
	};
	std::string base = kits_testing::make_temp_dir("volume-trash");
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		std::string top = base + "/top";
		std::string victim = base + "/victim";
		// Each case starts from a fresh top and an empty victim. Both are removed at the end of
		// the pass, or the next mkdir would fail.
		ASSERT_EQ(0, mkdir(top.c_str(), 0755));
		ASSERT_EQ(0, mkdir(victim.c_str(), 0755));
		c.plant(top, victim);
		std::string folder;
		EXPECT_EQ(c.status, BPrivate::trash_folder(top, false, c.create, &folder));
		if (c.folder != nullptr) {
			std::string expected = top + "/" + c.folder;
			// Puts the real user id in place of the four characters $uid: for user 1000,
			// .Trash/$uid becomes .Trash/1000.
			expected.replace(expected.find("$uid"), 4, uid);
			EXPECT_EQ(expected, folder);
			EXPECT_TRUE(exists(expected + "/files") && exists(expected + "/info"));
		}
		DIR* dir = opendir(victim.c_str());
		ASSERT_NE(nullptr, dir);
		int entries = 0;
		// Each comparison result adds 0 or 1, so only names other than "." and ".." are counted.
		// This runs for failing cases too, as a refused lookup must not leave anything behind
		// either.
		while (struct dirent* entry = readdir(dir))
			entries += strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0;
		closedir(dir);
		EXPECT_EQ(0, entries) << "something was made through the link";
		kits_testing::remove_tree(top);
		kits_testing::remove_tree(victim);
	}

	// A folder of another user's at the user's place is refused (root can make one).
	std::string top = base + "/top";
	ASSERT_EQ(0, mkdir(top.c_str(), 0755));
	std::string theirs = top + "/.Trash-" + uid;
	ASSERT_EQ(0, mkdir(theirs.c_str(), 0777));
	// Giving a folder away needs privilege, so without it this check is passed over. The group
	// argument of -1 leaves the group unchanged.
	if (chown(theirs.c_str(), getuid() + 1, (gid_t)-1) == 0) {
		std::string folder;
		EXPECT_EQ(B_NOT_ALLOWED, BPrivate::trash_folder(top, false, true, &folder));
		EXPECT_FALSE(exists(theirs + "/files"));
	}

	// A record is never written through a link planted as info/.
	kits_testing::remove_tree(top);
	ASSERT_EQ(0, mkdir(top.c_str(), 0755));
	std::string victim = base + "/victim";
	ASSERT_EQ(0, mkdir(victim.c_str(), 0755));
	std::string trash;
	ASSERT_EQ(B_OK, BPrivate::trash_folder(top, false, true, &trash));
	// The Trash is first made properly and only then has its info/ swapped for a link, so the
	// write itself has to notice the change, not the earlier lookup.
	kits_testing::remove_tree(trash + "/info");
	ASSERT_EQ(0, symlink(victim.c_str(), (trash + "/info").c_str()));
	EXPECT_NE(B_OK, BPrivate::write_trash_info(trash, top, "doomed", top + "/doomed"));
	EXPECT_FALSE(exists(victim + "/doomed.trashinfo"));
	kits_testing::remove_tree(base);
}

// Runs on a real second file system, where the record's Path is relative to the volume's root
// instead of absolute as in the home's Trash.
TEST(FindDirectoryTest, OtherVolumesHaveTheirOwnTrash)
{
	std::string other = other_volume_folder();
	if (other.empty())
		GTEST_SKIP() << "no second writable file system";
	BVolume volume;
	ASSERT_EQ(B_OK, BEntry(other.c_str()).GetVolume(&volume));
	BDirectory root;
	ASSERT_EQ(B_OK, volume.GetRootDirectory(&root));
	std::string trashFolder = root.FullPath() + "/.Trash-" + std::to_string(getuid());
	// Remembered before the lookup can make the folder, so the cleanup deletes only a Trash this
	// test created and not one the user already had.
	bool existed = exists(trashFolder);

	BPath path;
	ASSERT_EQ(B_OK, find_directory(B_TRASH_DIRECTORY, &path, true, &volume));
	EXPECT_EQ(trashFolder + "/files", path.Path());
	write_file(other + "/doomed", "x");
	BEntry entry((other + "/doomed").c_str());
	BDirectory trash(path.Path());
	// The entry changes its name on the way in: the record's file is named after doomed-test,
	// while its Path still has to give the original name, doomed.
	ASSERT_EQ(B_OK, entry.MoveTo(&trash, "doomed-test"));
	std::string record = read_file(trashFolder + "/info/doomed-test.trashinfo");
	// Relative to the volume's root.
	std::string relative = other.substr(root.FullPath().size() + 1) + "/doomed";
	EXPECT_EQ(0u, record.find("[Trash Info]\nPath=" + relative + "\n")) << record;
	// Deleting the entry from the Trash has to take its record along, just as moving it out does.
	ASSERT_EQ(B_OK, entry.Remove());
	EXPECT_FALSE(exists(trashFolder + "/info/doomed-test.trashinfo"));

	if (!existed)
		kits_testing::remove_tree(trashFolder);
	kits_testing::remove_tree(other);
}

} // namespace

TEST(MountTableTest, AChrootsRootIsAVolumeThoughTheTableOmitsIt)
{
	// What /proc/self/mountinfo shows inside a chroot: only the mounts below its root.
	const char chrooted[] = "46 28 0:21 / /proc rw,relatime - proc proc rw\n"
	                        "50 48 0:28 / /dev/shm rw,relatime - tmpfs tmpfs rw\n";
	// The size leaves out the terminating null byte, so the parser sees only the two lines. The
	// stream is opened for reading, so the const text is not written to.
	FILE* file = fmemopen(const_cast<char*>(chrooted), sizeof chrooted - 1, "r");
	ASSERT_NE(file, nullptr);
	std::vector<BPrivate::MountEntry> table = BPrivate::read_mount_table_from(file);
	fclose(file);
	ASSERT_EQ(table.size(), 2u);
	BPrivate::add_root_if_missing(&table, "/");
	ASSERT_EQ(table.size(), 3u);
	struct stat root;
	ASSERT_EQ(stat("/", &root), 0);
	// The added root goes to the front of the table, and its device number has to come from the
	// running system, as the text has no line for it.
	EXPECT_EQ(table[0].mountPoint, "/");
	EXPECT_EQ(table[0].systemDevice, root.st_dev);
	EXPECT_FALSE(table[0].IsPseudo());

	// A table that lists "/" is left alone.
	BPrivate::add_root_if_missing(&table, "/");
	EXPECT_EQ(table.size(), 3u);
}
