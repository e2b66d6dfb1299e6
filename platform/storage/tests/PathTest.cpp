/*
 * Builds BPath objects, takes them apart and turns them into bytes and back, comparing the
 * resulting string or status with the one expected. The first test works on a real temporary
 * folder with a symbolic link, because normalising looks at the disk, and it changes the working
 * folder of the whole process for a while. The other two use paths that need not exist.
 */
#include <gtest/gtest.h>

#include <storage/Path.h>
#include <support/TypeConstants.h>

#include "testing/TestHome.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(PathTest, CleanPathsAreKeptAndOthersNormalised)
{
	std::string dir = kits_testing::make_temp_dir("path");
	mkdir((dir + "/a").c_str(), 0755);
	// The target is relative to the link's own folder, so link leads to dir/a. No x is created in
	// it: the last part of a path may be missing.
	symlink("a", (dir + "/link").c_str());
	struct Case
	{
		std::string path;
		const char* leaf;
		bool normalize;
		std::string expected; // "" for failure
	} cases[] = {
	    // Clean and absolute: kept as written, even when nothing is there.
	    {"/no/such/place", nullptr, false, "/no/such/place"},
	    {dir + "/link/x", nullptr, false, dir + "/link/x"},
	    // Normalising resolves the folder part on disk.
	    {dir + "/link/x", nullptr, true, dir + "/a/x"},
	    {dir + "/a/./x", nullptr, false, dir + "/a/x"},
	    {dir + "//a/x/", nullptr, false, dir + "/a/x"},
	    {dir + "/a/..", nullptr, false, dir},
	    {dir, "a/x", false, dir + "/a/x"},
	    {dir, "", false, dir},
	    {"/no/such/./place", nullptr, false, ""},
	    {dir, "/absolute-leaf", false, ""},
	    {"/", nullptr, false, "/"},
	};
	for (const Case& c : cases) {
		BPath path(c.path.c_str(), c.leaf, c.normalize);
		if (c.expected.empty()) {
			EXPECT_NE(B_OK, path.InitCheck()) << c.path;
			EXPECT_EQ(nullptr, path.Path());
		} else {
			ASSERT_EQ(B_OK, path.InitCheck()) << c.path;
			EXPECT_STREQ(c.expected.c_str(), path.Path()) << c.path;
		}
	}

	ASSERT_EQ(0, chdir(dir.c_str()));
	BPath relative("a/x");
	EXPECT_STREQ((dir + "/a/x").c_str(), relative.Path());
	// Leave the folder before it is deleted, or later code in this process would run in a working
	// folder that is gone.
	ASSERT_EQ(0, chdir("/"));
	kits_testing::remove_tree(dir);
}

TEST(PathTest, LeafParentAndAppend)
{
	BPath path("/one/two/three");
	EXPECT_STREQ("three", path.Leaf());
	BPath parent;
	ASSERT_EQ(B_OK, path.GetParent(&parent));
	EXPECT_STREQ("/one/two", parent.Path());
	ASSERT_EQ(B_OK, parent.Append("four"));
	EXPECT_STREQ("/one/two/four", parent.Path());
	EXPECT_EQ(B_OK, parent.Append(""));
	EXPECT_STREQ("/one/two/four", parent.Path());

	BPath root("/");
	EXPECT_STREQ("/", root.Leaf());
	EXPECT_EQ(B_ENTRY_NOT_FOUND, root.GetParent(&parent));
	BPath top("/top");
	ASSERT_EQ(B_OK, top.GetParent(&parent));
	EXPECT_STREQ("/", parent.Path());

	BPath unset;
	EXPECT_EQ(B_NO_INIT, unset.InitCheck());
	EXPECT_EQ(nullptr, unset.Leaf());
	EXPECT_EQ(B_BAD_VALUE, unset.Append("x"));
}

TEST(PathTest, FlattensAsAPlainString)
{
	const char name[] = "/a path/with\nodd \xff bytes";
	BPath path(name);
	ASSERT_EQ(B_STRING_TYPE, path.TypeCode());
	ssize_t size = path.FlattenedSize();
	// sizeof counts the closing zero, so the flattened form must include it.
	ASSERT_EQ((ssize_t)sizeof(name), size);
	std::string buffer(size, 'x');
	ASSERT_EQ(B_OK, path.Flatten(buffer.data(), size));
	EXPECT_EQ(0, memcmp(name, buffer.data(), sizeof(name)));
	BPath back;
	ASSERT_EQ(B_OK, back.Unflatten(B_STRING_TYPE, buffer.data(), size));
	EXPECT_EQ(path, back);
	EXPECT_EQ(B_BAD_VALUE, back.Unflatten(B_REF_TYPE, buffer.data(), size));
	// The first five bytes, "no te", hold no zero.
	EXPECT_EQ(B_BAD_DATA, back.Unflatten(B_STRING_TYPE, "no terminator", 5));
}

} // namespace
