/*
 * Tests the image calls on the test process itself: its executable, the kits library it is linked
 * with, and paths that must not load. Most tests take a full walk with all_images and pick the
 * library out of it with find_image. The pointer find_image gives points into the vector it was
 * handed, so each test keeps that vector unchanged while it uses the entry.
 */
#include <kernel/image.h>

#include <support/Errors.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <testing/TestHome.h>

namespace {

std::vector<image_info>
all_images()
{
	std::vector<image_info> images;
	int32 cookie = 0;
	image_info info;
	// The cookie carries the position from call to call; the walk ends at the first status other
	// than B_OK.
	while (get_next_image_info(0, &cookie, &info) == B_OK)
		images.push_back(info);
	return images;
}

const image_info*
find_image(const std::vector<image_info>& images, const char* part)
{
	for (const image_info& info : images) {
		if (strstr(info.name, part) != nullptr)
			return &info;
	}
	return nullptr;
}

// Only the address matters: it lies in the code of the test executable, not in a library.
void
local_function()
{
}

} // namespace

TEST(ImageTest, WalkGivesTheExecutableFirstThenTheLibrariesWithUniqueIds)
{
	std::vector<image_info> images = all_images();
	ASSERT_GE(images.size(), 3u);
	char executable[PATH_MAX];
	// readlink writes no terminating null, so one byte of the buffer is kept back for it.
	ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
	ASSERT_GT(length, 0);
	executable[length] = '\0';
	EXPECT_STREQ(images[0].name, executable);
	EXPECT_EQ(images[0].type, B_APP_IMAGE);

	const image_info* kits = find_image(images, "libcorvale-kits.so");
	ASSERT_NE(kits, nullptr);
	EXPECT_EQ(kits->type, B_LIBRARY_IMAGE);
	EXPECT_NE(kits->text, nullptr);
	EXPECT_GT(kits->text_size, 0);
	struct stat st;
	ASSERT_EQ(stat(kits->name, &st), 0);
	// Comparing inodes shows that the entry describes the very file its name leads to.
	EXPECT_EQ(kits->node, st.st_ino);

	std::set<image_id> ids;
	for (const image_info& info : images) {
		EXPECT_GT(info.id, 0);
		// The set refuses a value it already holds, so a repeated id makes second false.
		EXPECT_TRUE(ids.insert(info.id).second) << info.name;
		// Every image named has a file (no vDSO).
		EXPECT_EQ(info.name[0], '/') << info.name;
	}
	// A second walk gives the same ids.
	std::vector<image_info> again = all_images();
	ASSERT_EQ(again.size(), images.size());
	// Index by index, so the order must hold as well as the ids.
	for (size_t i = 0; i < images.size(); i++)
		EXPECT_EQ(again[i].id, images[i].id);

	image_info info;
	ASSERT_EQ(get_image_info(kits->id, &info), B_OK);
	EXPECT_STREQ(info.name, kits->name);
	EXPECT_EQ(get_image_info(INT32_MAX, &info), B_BAD_IMAGE_ID);
	int32 cookie = 0;
	// Any team other than the caller's is refused, whether or not such a process exists.
	EXPECT_EQ(get_next_image_info(current_team() + 1, &cookie, &info), B_BAD_TEAM_ID);
	EXPECT_EQ(get_next_image_info(current_team(), &cookie, &info), B_OK);
}

TEST(ImageTest, AnAddressIsFoundInItsImage)
{
	std::vector<image_info> images = all_images();
	const image_info* kits = find_image(images, "libcorvale-kits.so");
	ASSERT_NE(kits, nullptr);
	EXPECT_EQ(BPrivate::image_for_address((const void*)&get_next_image_info), kits->id);
	// The executable is the first entry of the walk, so its id is that of images[0].
	EXPECT_EQ(BPrivate::image_for_address((const void*)&local_function), images[0].id);
	EXPECT_EQ(BPrivate::image_for_address(nullptr), B_BAD_VALUE);
}

TEST(ImageTest, FilesThatAreNoAddOnsAreRefused)
{
	std::string folder = kits_testing::make_temp_dir("image");
	std::string text = folder + "/notes.txt";
	std::ofstream(text) << "not a shared object\n";
	char executable[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
	ASSERT_GT(length, 0);
	executable[length] = '\0';
	// Four paths that fail in different ways: nothing there, a folder, a plain text file, and a
	// valid ELF file that is a program instead of an add-on.
	struct Case
	{
		std::string path;
		status_t expected;
	} cases[] = {
	    {folder + "/missing.so", B_ENTRY_NOT_FOUND}, {folder, B_NOT_AN_EXECUTABLE},
	    {text, B_NOT_AN_EXECUTABLE},
	    {executable, B_NOT_AN_EXECUTABLE}, // a running position-independent executable
	};
	// Equal counts before and after show that a refused file leaves no image behind.
	size_t before = all_images().size();
	for (const Case& c : cases)
		EXPECT_EQ(load_add_on(c.path.c_str()), c.expected) << c.path;
	EXPECT_EQ(load_add_on(nullptr), B_BAD_VALUE);
	EXPECT_EQ(all_images().size(), before);
}

TEST(ImageTest, OnlyLoadedAddOnsUnload)
{
	std::vector<image_info> images = all_images();
	const image_info* kits = find_image(images, "libcorvale-kits.so");
	ASSERT_NE(kits, nullptr);
	// Both images are loaded and have valid ids, but load_add_on did not give them, so unloading
	// must be refused just as for -1.
	EXPECT_EQ(unload_add_on(kits->id), B_BAD_IMAGE_ID);
	EXPECT_EQ(unload_add_on(images[0].id), B_BAD_IMAGE_ID);
	EXPECT_EQ(unload_add_on(-1), B_BAD_IMAGE_ID);
}

TEST(ImageTest, SymbolsAreThoseTheImageDefinesOfTheKindAsked)
{
	std::vector<image_info> images = all_images();
	const image_info* kits = find_image(images, "libcorvale-kits.so");
	ASSERT_NE(kits, nullptr);
	// The layer's calls have C++ linkage.
	const char* function = "_Z19get_next_image_infoiPiP10image_info";
	void* location = nullptr;
	// One function is asked for as text, as any kind and as data; only the last must fail, which
	// shows that the kind filters the result and not just the name.
	ASSERT_EQ(get_image_symbol(kits->id, function, B_SYMBOL_TYPE_TEXT, &location), B_OK);
	EXPECT_EQ(location, (void*)&get_next_image_info);
	EXPECT_EQ(get_image_symbol(kits->id, function, B_SYMBOL_TYPE_ANY, &location), B_OK);
	EXPECT_EQ(
	    get_image_symbol(kits->id, function, B_SYMBOL_TYPE_DATA, &location), B_ENTRY_NOT_FOUND);
	// A variable, to cover the data kind with a symbol that is found.
	EXPECT_EQ(get_image_symbol(kits->id, "be_app", B_SYMBOL_TYPE_DATA, &location), B_OK);
	// The C library's, not the kits'.
	EXPECT_EQ(
	    get_image_symbol(kits->id, "malloc", B_SYMBOL_TYPE_ANY, &location), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(get_image_symbol(kits->id, "no_such_symbol", B_SYMBOL_TYPE_ANY, &location),
	    B_ENTRY_NOT_FOUND);
	// An unknown image is reported as such, not as a missing symbol.
	EXPECT_EQ(get_image_symbol(INT32_MAX, "malloc", B_SYMBOL_TYPE_ANY, &location), B_BAD_IMAGE_ID);
}
