/*
 * Tests entries and the refs that name them by device, folder inode and leaf name, together with
 * the registry that turns such a folder back into a path. The tests build trees with plain system
 * calls, then rename, move and flatten, sometimes behind the registry's back, and check that paths
 * and refs still agree. The registry is shared by the whole process, so what one call teaches it
 * affects later lookups. A few tests read its cache directly to see what was learned or forgotten.
 */
#include <gtest/gtest.h>

#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/File.h>
#include <storage/Path.h>
#include <storage/PathRegistry.h>
#include <support/TypeConstants.h>

#include "StorageTestSupport.h"
#include "testing/TestHome.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace storage_testing;

namespace {

class EntryTest : public ::testing::Test
{
protected:
	void SetUp() override { fDir = kits_testing::make_temp_dir("entry"); }
	void TearDown() override { kits_testing::remove_tree(fDir); }
	std::string In(const std::string& name) const { return fDir + "/" + name; }

	std::string fDir;
};

// An entry is valid when its folder exists, even if nothing has that name yet; Exists tells the
// two apart. A leaf under a missing folder and one under a plain file fail with different errors.
TEST_F(EntryTest, InitCheckNeedsTheFolderButNotTheLeaf)
{
	mkdir(In("sub").c_str(), 0755);
	write_file(In("file"));
	struct Case
	{
		std::string path;
		status_t status;
	} cases[] = {
	    {In("missing"), B_OK},
	    {In("sub"), B_OK},
	    {In("sub/"), B_OK},
	    {In("missing/leaf"), B_ENTRY_NOT_FOUND},
	    {In("file/leaf"), B_NOT_A_DIRECTORY},
	    {"", B_ENTRY_NOT_FOUND},
	};
	for (const Case& c : cases) {
		BEntry entry(c.path.c_str());
		EXPECT_EQ(c.status, entry.InitCheck()) << c.path;
	}
	BEntry missing(In("missing").c_str());
	EXPECT_FALSE(missing.Exists());
	EXPECT_TRUE(BEntry(In("sub").c_str()).Exists());
}

TEST_F(EntryTest, PathsAreResolvedToOneSpelling)
{
	mkdir(In("a").c_str(), 0755);
	mkdir(In("a/b").c_str(), 0755);
	symlink("a", In("link").c_str());
	// The spellings are relative, so the test's folder must be the current one.
	ASSERT_EQ(0, chdir(fDir.c_str()));
	const char* spellings[] = {"a/b", "./a/b", "a//b/", "a/b/../b", "link/b", "a/b/."};
	for (const char* spelling : spellings) {
		BEntry entry(spelling);
		ASSERT_EQ(B_OK, entry.InitCheck()) << spelling;
		BPath path;
		ASSERT_EQ(B_OK, entry.GetPath(&path));
		EXPECT_STREQ(In("a/b").c_str(), path.Path()) << spelling;
	}
	// Leaves the folder before TearDown removes it. The working directory belongs to the whole
	// process, and later tests would otherwise start in a deleted one.
	ASSERT_EQ(0, chdir("/"));
}

TEST_F(EntryTest, RootHasNoParent)
{
	BEntry root("/");
	ASSERT_EQ(B_OK, root.InitCheck());
	char name[B_FILE_NAME_LENGTH];
	ASSERT_EQ(B_OK, root.GetName(name));
	EXPECT_STREQ("/", name);
	BEntry parent;
	EXPECT_NE(B_OK, root.GetParent(&parent));

	// Walking up from any entry ends at the root.
	BEntry entry(In("x").c_str());
	int steps = 0;
	// The same object is both source and result, so GetParent must have finished reading the entry
	// before it overwrites it. The loop ends when the root refuses to give a parent.
	while (entry.GetParent(&entry) == B_OK)
		steps++;
	BPath path;
	ASSERT_EQ(B_OK, entry.GetPath(&path));
	EXPECT_STREQ("/", path.Path());
	EXPECT_GT(steps, 1);

	entry_ref ref;
	ASSERT_EQ(B_OK, root.GetRef(&ref));
	// The root has no leaf name within a parent, so its ref is "." inside the root folder itself,
	// and turning that ref into a path must give "/" and not "/.".
	EXPECT_STREQ(".", ref.name);
	EXPECT_EQ(B_OK, path.SetTo(&ref));
	EXPECT_STREQ("/", path.Path());
}

TEST_F(EntryTest, LinksAreEntriesUnlessTraversed)
{
	mkdir(In("folder").c_str(), 0755);
	symlink("folder", In("link").c_str());
	BEntry link(In("link").c_str());
	EXPECT_TRUE(link.IsSymLink());
	EXPECT_FALSE(link.IsDirectory());
	// The second argument asks for the link to be followed, so the entry becomes the folder and
	// its path no longer mentions the link.
	BEntry followed(In("link").c_str(), true);
	EXPECT_TRUE(followed.IsDirectory());
	BPath path(&followed);
	EXPECT_STREQ(In("folder").c_str(), path.Path());

	// A loop gives up instead of spinning.
	symlink("loop2", In("loop1").c_str());
	symlink("loop1", In("loop2").c_str());
	EXPECT_EQ(B_LINK_LIMIT, BEntry(In("loop1").c_str(), true).InitCheck());
	// Without traversal the link is never followed, so the loop does not matter.
	EXPECT_EQ(B_OK, BEntry(In("loop1").c_str(), false).InitCheck());
}

TEST_F(EntryTest, RefsRoundTripAndFollowAMovedFolder)
{
	mkdir(In("old").c_str(), 0755);
	write_file(In("old/file"), "x");
	BEntry entry(In("old/file").c_str());
	entry_ref ref;
	ASSERT_EQ(B_OK, entry.GetRef(&ref));
	EXPECT_STREQ("file", ref.name);
	struct stat st;
	ASSERT_EQ(0, stat(In("old").c_str(), &st));
	// Refs carry the id from stable_device_id, so the raw st_dev must be converted before the two
	// are compared.
	EXPECT_EQ(stable_device_id(st.st_dev), ref.device);
	EXPECT_EQ(st.st_ino, ref.directory);

	// Renamed behind the layer's back: the registry finds the folder again.
	ASSERT_EQ(0, rename(In("old").c_str(), In("new").c_str()));
	BPath path(&ref);
	ASSERT_EQ(B_OK, path.InitCheck());
	EXPECT_STREQ(In("new/file").c_str(), path.Path());

	// A flattened ref carries its path, so a process that never saw the folder resolves it.
	char buffer[1024];
	ssize_t size = entry_ref_flatten(ref, buffer, sizeof(buffer));
	ASSERT_GT(size, 0);
	// Stands in for another process: with the cached path gone, the path inside the flattened
	// bytes can teach the registry where the folder is.
	BPrivate::PathRegistry::Default().Forget(node_ref(ref.device, ref.directory));
	entry_ref back;
	ASSERT_EQ(B_OK, entry_ref_unflatten(&back, buffer, size));
	EXPECT_EQ(ref, back);
	EXPECT_EQ(B_OK, path.SetTo(&back));
	EXPECT_STREQ(In("new/file").c_str(), path.Path());

	// A ref made through a link to the folder names the real folder.
	ASSERT_EQ(0, symlink("new", In("link").c_str()));
	entry_ref throughLink;
	ASSERT_EQ(B_OK, ref_for_path(In("link/file").c_str(), &throughLink));
	// Equal refs show that the folder's own inode was recorded and not the link's.
	EXPECT_EQ(ref, throughLink);
	EXPECT_EQ(B_OK, path.SetTo(&throughLink));
	EXPECT_STREQ(In("new/file").c_str(), path.Path());

	// A folder on no mounted volume.
	entry_ref bogus((dev_t)0x3ffffff0, ref.directory, "x");
	EXPECT_EQ(B_ENTRY_NOT_FOUND, path.SetTo(&bogus));
	EXPECT_EQ(B_ENTRY_NOT_FOUND, BEntry(&bogus).InitCheck());
}

// The path inside a flattened ref is a hint from another process: one that does not name the
// ref's folder must teach the registry nothing and evict nothing it knew.
TEST_F(EntryTest, AFlattenedRefWithAWrongPathChangesNoCachedPath)
{
	mkdir(In("known").c_str(), 0755);
	mkdir(In("other").c_str(), 0755);
	write_file(In("known/file"));
	entry_ref good;
	// Making the refs is what puts both folders into the registry. "other/x" does not exist, but
	// its folder does, and that is enough.
	ASSERT_EQ(B_OK, get_ref_for_path(In("known/file").c_str(), &good));
	entry_ref otherRef;
	ASSERT_EQ(B_OK, get_ref_for_path(In("other/x").c_str(), &otherRef));
	node_ref known(good.device, good.directory);
	node_ref other(otherRef.device, otherRef.directory);
	BPrivate::PathRegistry& registry = BPrivate::PathRegistry::Default();
	ASSERT_EQ(In("known"), registry.CachedPath(known));

	struct Case
	{
		const char* label;
		ino_t directory;
		const char* name;
		std::string path;
	} cases[] = {
	    {"a made-up folder with a known folder's path", (ino_t)987654321, "file",
	        In("known/file")},
	    {"a made-up folder itself at a known path", (ino_t)987654322, ".", In("known")},
	    {"a known folder with another known folder's path", good.directory, "file",
	        In("other/file")},
	    {"a known folder with a path that does not exist", other.node, "x", In("gone/x")},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.label);
		// The flattened form: device, folder, name, path (see EntryRef.h).
		std::vector<char> bytes(12);
		// Built by hand because entry_ref_flatten would write the right path. The 12 bytes are 4
		// for the device and 8 for the folder, copied in the machine's own byte order.
		uint32 device = (uint32)good.device;
		uint64 directory = (uint64)c.directory;
		memcpy(bytes.data(), &device, 4);
		memcpy(bytes.data() + 4, &directory, 8);
		// The + 1 takes the terminating NUL along, which separates the name from the path after
		// it.
		bytes.insert(bytes.end(), c.name, c.name + strlen(c.name) + 1);
		bytes.insert(bytes.end(), c.path.c_str(), c.path.c_str() + c.path.size() + 1);
		entry_ref crafted;
		// A wrong path is no error: the device, folder and name are complete without it.
		ASSERT_EQ(B_OK, entry_ref_unflatten(&crafted, bytes.data(), bytes.size()));

		EXPECT_EQ(In("known"), registry.CachedPath(known));
		EXPECT_EQ(In("other"), registry.CachedPath(other));
		// Only for the made-up folders, which must not have gained a path. The two real ones must
		// keep theirs, as checked just above.
		if (c.directory != good.directory && c.directory != other.node) {
			EXPECT_EQ("", registry.CachedPath(node_ref(good.device, c.directory)));
		}
		BPath path(&good);
		EXPECT_STREQ(In("known/file").c_str(), path.Path());
	}
}

// Follows one file, recognised by its content "A", through refused and allowed moves. A refusal
// must leave both the source and the file in the way as they were.
TEST_F(EntryTest, MovesNeverReplaceUnlessAsked)
{
	write_file(In("a"), "A");
	write_file(In("b"), "B");
	mkdir(In("dir").c_str(), 0755);
	write_file(In("dir/a"), "old");

	BEntry a(In("a").c_str());
	EXPECT_EQ(B_FILE_EXISTS, a.Rename("b"));
	EXPECT_EQ("B", read_file(In("b")));
	BDirectory dir(In("dir").c_str());
	EXPECT_EQ(B_FILE_EXISTS, a.MoveTo(&dir));
	EXPECT_EQ("old", read_file(In("dir/a")));
	EXPECT_EQ("A", read_file(In("a")));

	// A null name keeps the entry's own name, and the last argument allows the existing dir/a to
	// be replaced.
	EXPECT_EQ(B_OK, a.MoveTo(&dir, nullptr, true));
	EXPECT_EQ("A", read_file(In("dir/a")));
	EXPECT_FALSE(exists(In("a")));
	// The object follows its file, so the next moves start from the new place without setting it
	// again.
	BPath path(&a);
	EXPECT_STREQ(In("dir/a").c_str(), path.Path());

	EXPECT_EQ(B_OK, a.MoveTo(&dir, "renamed"));
	EXPECT_EQ("A", read_file(In("dir/renamed")));
	// A relative path is taken from the entry's own folder, so "../top" moves the file out of dir
	// and renames it in one step.
	EXPECT_EQ(B_OK, a.Rename("../top"));
	EXPECT_EQ("A", read_file(In("top")));
	EXPECT_EQ(B_OK, a.Remove());
	EXPECT_FALSE(exists(In("top")));
}

TEST_F(EntryTest, MovingAFolderKeepsRefsInsideItResolvable)
{
	mkdir(In("tree").c_str(), 0755);
	mkdir(In("tree/inner").c_str(), 0755);
	write_file(In("tree/inner/file"));
	entry_ref inner;
	// Puts tree/inner into the registry, so there is a cached path that the rename has to correct.
	ASSERT_EQ(B_OK, get_ref_for_path(In("tree/inner/file").c_str(), &inner));
	BEntry tree(In("tree").c_str());
	// Only the parent is renamed; the cached paths of folders below it have to change as well.
	ASSERT_EQ(B_OK, tree.Rename("moved"));
	// The registry learned the move: no search needed, the cached path is already right.
	EXPECT_EQ(In("moved/inner"),
	    BPrivate::PathRegistry::Default().CachedPath(node_ref(inner.device, inner.directory)));
	BPath path(&inner);
	EXPECT_STREQ(In("moved/inner/file").c_str(), path.Path());
}

TEST_F(EntryTest, MovesAcrossVolumesAreRefused)
{
	std::string other = other_volume_folder();
	if (other.empty())
		GTEST_SKIP() << "no second writable file system";
	write_file(In("file"), "data");
	BEntry entry(In("file").c_str());
	BDirectory target(other.c_str());
	// The move is refused instead of being turned into a copy and a delete, and the source stays
	// whole.
	EXPECT_EQ(B_CROSS_DEVICE_LINK, entry.MoveTo(&target));
	EXPECT_EQ("data", read_file(In("file")));
	kits_testing::remove_tree(other);
}

// Names are bytes: anything but '/' and NUL must work in every call.
TEST_F(EntryTest, NamesWithAnyBytes)
{
	const char* names[] = {"plain", "with space", " leading space", "-rf", "--", "a\nb",
	    "tab\there", "\xff\xfe invalid utf-8", "caf\xc3\xa9", "*?[x]", "'quote\"", "$HOME",
	    "trailing.", "..."};
	BDirectory dir(fDir.c_str());
	for (const char* name : names) {
		BFile file;
		// Failing on a taken name shows that each name makes a file of its own and none is altered
		// into another.
		ASSERT_EQ(B_OK, dir.CreateFile(name, &file, true)) << name;
		ASSERT_EQ(5, file.Write("hello", 5));
		// Three bytes: "ok" and its NUL. They are read back below through the listed ref, so the
		// ref must lead to this very file.
		ASSERT_EQ(3, file.WriteAttr("attr", B_STRING_TYPE, 0, "ok", 3)) << name;
	}
	// Listed first and handled after: renaming while listing may show a name twice.
	std::vector<entry_ref> refs;
	entry_ref ref;
	while (dir.GetNextRef(&ref) == B_OK)
		refs.push_back(ref);
	// No name may be lost, split or listed twice, or the two counts would differ.
	EXPECT_EQ(sizeof(names) / sizeof(names[0]), refs.size());
	for (const entry_ref& listed : refs) {
		BEntry entry(&listed);
		ASSERT_EQ(B_OK, entry.InitCheck()) << listed.name;
		EXPECT_TRUE(entry.Exists()) << listed.name;
		char name[B_FILE_NAME_LENGTH];
		ASSERT_EQ(B_OK, entry.GetName(name));
		EXPECT_STREQ(listed.name, name);
		BNode node(&listed);
		char value[8] = {};
		EXPECT_EQ(3, node.ReadAttr("attr", B_STRING_TYPE, 0, value, sizeof(value))) << listed.name;
		// A prefix keeps the odd bytes in the new name, so Rename has to cope with them as well:
		// "..." becomes "r...".
		std::string renamed = std::string("r") + listed.name;
		EXPECT_EQ(B_OK, entry.Rename(renamed.c_str())) << listed.name;
		EXPECT_EQ("hello", read_file(In(renamed)));
	}
}

} // namespace
