/*
 * Checks a quick look at an entry that gives its stat data and whether it is bare, and the sharing
 * of open folders behind it. One test asks the same questions with the folder closed and with it
 * open, and expects the same answers. The other follows the process-wide count of held folders
 * while directories open and close and the folder is renamed. That count can include folders held
 * elsewhere, so both tests compare it with the value they started from.
 */
#include <gtest/gtest.h>

#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/EntryLook.h>
#include <storage/Node.h>
#include <support/TypeConstants.h>

#include "testing/TestHome.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace BPrivate;

namespace {

class EntryLookTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		fDir = kits_testing::make_temp_dir("look");
		FILE* file = fopen(In("plain").c_str(), "w");
		ASSERT_NE(file, nullptr);
		fclose(file);
		file = fopen(In("tagged").c_str(), "w");
		ASSERT_NE(file, nullptr);
		fclose(file);
		BNode tagged(In("tagged").c_str());
		// Two bytes are written: the "x" and its NUL.
		ASSERT_EQ(tagged.WriteAttr("test:tag", B_STRING_TYPE, 0, "x", 2), 2);
		ASSERT_EQ(mkdir(In("folder").c_str(), 0755), 0);
		ASSERT_EQ(symlink("plain", In("link").c_str()), 0);
		ASSERT_EQ(symlink("nowhere", In("broken").c_str()), 0);
	}
	void TearDown() override { kits_testing::remove_tree(fDir); }
	std::string In(const std::string& name) const { return fDir + "/" + name; }
	entry_ref Ref(const std::string& name) const
	{
		entry_ref ref;
		// An EXPECT, since a fatal ASSERT cannot be used in a function that returns a value. It
		// must also hold for "missing", because a ref needs only its folder to exist.
		EXPECT_EQ(get_ref_for_path(In(name).c_str(), &ref), B_OK) << name;
		return ref;
	}

	std::string fDir;
};

// The same answers through a folder held open and by path; a file with an attribute and links
// are never bare, a missing entry is not found.
TEST_F(EntryLookTest, StatAndBarenessWithAndWithoutTheFolderOpen)
{
	struct Case
	{
		const char* name;
		status_t status;
		mode_t kind;
		bool bare;
	} cases[] = {
	    {"plain", B_OK, S_IFREG, true},
	    {"tagged", B_OK, S_IFREG, false},
	    {"folder", B_OK, S_IFDIR, true},
	    {"link", B_OK, S_IFLNK, false},
	    {"broken", B_OK, S_IFLNK, false},
	    {"missing", B_ENTRY_NOT_FOUND, 0, false},
	};
	size_t held = count_open_folders();
	for (bool open : {false, true}) {
		BDirectory folder;
		if (open)
			ASSERT_EQ(folder.SetTo(fDir.c_str()), B_OK);
		EXPECT_EQ(count_open_folders(), held + (open ? 1 : 0));
		for (const Case& c : cases) {
			SCOPED_TRACE(std::string(c.name) + (open ? ", folder open" : ", by path"));
			entry_ref ref = Ref(c.name);
			struct stat st;
			// Starts as the opposite of the expected answer, so a call that leaves it unset fails.
			bool bare = !c.bare;
			ASSERT_EQ(look_at_entry(ref, &st, &bare), c.status);
			if (c.status != B_OK)
				continue;
			struct stat expected;
			// lstat, because the look must describe a link itself, even one whose target is
			// missing.
			ASSERT_EQ(lstat(In(c.name).c_str(), &expected), 0);
			EXPECT_EQ(st.st_ino, expected.st_ino);
			EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
			EXPECT_EQ(bare, c.bare);
		}
	}
	// The folder object left its scope at the end of the loop pass, and its hold must go with it.
	EXPECT_EQ(count_open_folders(), held);
}

// A folder is held once for all its open directories and let go with the last; while held, a
// ref made before the folder was renamed still names its entry.
TEST_F(EntryLookTest, HeldFolderFollowsItsNodeAndGoesWithTheLastDirectory)
{
	size_t held = count_open_folders();
	entry_ref ref = Ref("plain");
	// Allocated on the heap so the test decides when each directory goes away.
	auto* first = new BDirectory(fDir.c_str());
	auto* second = new BDirectory(fDir.c_str());
	ASSERT_EQ(second->InitCheck(), B_OK);
	// Two directories on the same folder share one hold, so the count rises by one.
	EXPECT_EQ(count_open_folders(), held + 1);
	std::string moved = fDir + "-moved";
	ASSERT_EQ(rename(fDir.c_str(), moved.c_str()), 0);
	struct stat st;
	bool bare = false;
	// No entry exists at the old path any more, so the ref can be answered only through the folder
	// itself.
	EXPECT_EQ(look_at_entry(ref, &st, &bare), B_OK);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	EXPECT_TRUE(bare);
	delete first;
	EXPECT_EQ(count_open_folders(), held + 1);
	second->Unset();
	EXPECT_EQ(count_open_folders(), held);
	delete second;
	// Unset already gave up the hold, and destroying the object must not release it a second time.
	EXPECT_EQ(count_open_folders(), held);
	// Moved back so that TearDown finds the tree at fDir and removes it.
	ASSERT_EQ(rename(moved.c_str(), fDir.c_str()), 0);
}

} // namespace
