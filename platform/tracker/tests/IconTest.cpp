// File icons: the lookup order, the icon theme (inheritance, sizes, SVG, hicolor), the
// generic icons of the platform's kinds, a node's own icon attributes, and threads.
#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/Window.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/MimeType.h>
#include <storage/Node.h>
#include <storage/NodeInfo.h>
#include <support/TypeConstants.h>

#include "storage/EntryLook.h"
#include "storage/mime/SharedMimeInfo.h"
#include "testing/HeadlessApp.h"
#include "testing/TestHome.h"
#include "tracker/icons/GenericIcons.h"
#include "tracker/icons/IconLookup.h"
#include "tracker/icons/IconTheme.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using kits::icons::Kind;

namespace {

// The flat test colours. An icon filled with one colour stays that colour at any scale, so a
// single palette index tells which source supplied it. kBlue's 230 is the e6 and kGreen's 200 the
// c8 in the hex literals further down.
const rgb_color kRed = {220, 0, 0, 255};
const rgb_color kGreen = {0, 200, 0, 255};
const rgb_color kBlue = {0, 0, 230, 255};
const rgb_color kOrange = {255, 140, 0, 255};

void
make_dirs(const std::string& path)
{
	// Each prefix that ends at a slash or at the end of the path is made in turn: "/a/b" gives
	// "/a" at i = 2 and "/a/b" at i = 4. Starting at 1 skips the leading slash. The result of
	// mkdir is ignored, so folders that exist already do no harm, and an empty path makes nothing.
	for (size_t i = 1; i <= path.size(); i++) {
		if (i == path.size() || path[i] == '/')
			mkdir(path.substr(0, i).c_str(), 0755);
	}
}

// The path must contain a slash, since everything before the last one is created as folders.
// Binary mode keeps the bytes as given, which the copies of /bin/true rely on; an existing file is
// replaced.
void
write_file(const std::string& path, const std::string& text)
{
	make_dirs(path.substr(0, path.rfind('/')));
	std::ofstream(path, std::ios::binary) << text;
}

// A square PNG of one colour.
void
write_png(const std::string& path, int size, rgb_color colour)
{
	make_dirs(path.substr(0, path.rfind('/')));
	std::vector<uint8> pixels((size_t)size * size * 4);
	for (size_t i = 0; i < pixels.size(); i += 4) {
		pixels[i] = colour.red;
		pixels[i + 1] = colour.green;
		pixels[i + 2] = colour.blue;
		pixels[i + 3] = colour.alpha;
	}
	// libpng's simplified API wants the structure zeroed and its version set before any other use.
	png_image image;
	memset(&image, 0, sizeof image);
	image.version = PNG_IMAGE_VERSION;
	image.width = size;
	image.height = size;
	image.format = PNG_FORMAT_RGBA;
	// The row stride of 0 lets libpng work it out from the width. A failed ASSERT here leaves only
	// this helper; the calling test carries on, marked as failed.
	ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr));
}

// Every test theme gets the same four folders, and a file put anywhere else in a theme is not
// listed by its index. A Fixed folder stands for exactly its own size, while the scalable one
// covers 8 to 512 pixels and so both icon sizes. With a null inherits the theme names no parent.
std::string
theme_index(const char* name, const char* inherits)
{
	std::string text = std::string("[Icon Theme]\nName=") + name + "\n";
	if (inherits != nullptr)
		text += std::string("Inherits=") + inherits + "\n";
	text += "Directories=16x16/mimetypes,32x32/mimetypes,48x48/mimetypes,scalable/mimetypes\n"
	        "[16x16/mimetypes]\nSize=16\nType=Fixed\n"
	        "[32x32/mimetypes]\nSize=32\nType=Fixed\n"
	        "[48x48/mimetypes]\nSize=48\nType=Fixed\n"
	        "[scalable/mimetypes]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\n";
	return text;
}

// A private icon theme "corvale-test" (user's data folder) inheriting "corvale-parent", and a
// hicolor of its own, in a data folder that is the only system one.
class IconTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The shared MIME-info database must be loaded from the real folders first: GIO keeps
		// the folders it saw, and the test then narrows XDG_DATA_DIRS for the icon theme only.
		kits::mime::system_icon_names("image/png");
		// An empty fSavedDirs stands for "was not set", which TearDown uses to choose between
		// unsetting the variable and restoring it.
		if (const char* dirs = getenv("XDG_DATA_DIRS"))
			fSavedDirs = dirs;
		fRoot = kits_testing::make_temp_dir("icons");
		// XDG_DATA_HOME must already be set by the test environment; the user's theme goes there,
		// while its parent and hicolor go under the private system folder.
		fUser = std::string(getenv("XDG_DATA_HOME")) + "/icons/corvale-test";
		fParent = fRoot + "/sys/icons/corvale-parent";
		fHicolor = fRoot + "/sys/icons/hicolor";
		write_file(fUser + "/index.theme", theme_index("corvale-test", "corvale-parent"));
		write_file(fParent + "/index.theme", theme_index("corvale-parent", nullptr));
		write_file(fHicolor + "/index.theme", theme_index("hicolor", nullptr));
		setenv("XDG_DATA_DIRS", (fRoot + "/sys").c_str(), 1);
		setenv("KITS_ICON_THEME", "corvale-test", 1);
		// Flushed last, once the index files and both variables are in place, so that nothing
		// looked up under the earlier settings is used by the test.
		kits::icons::flush_icon_cache();
	}

	void TearDown() override
	{
		if (fSavedDirs.empty())
			unsetenv("XDG_DATA_DIRS");
		else
			setenv("XDG_DATA_DIRS", fSavedDirs.c_str(), 1);
		unsetenv("KITS_ICON_THEME");
		// The source is global to the process, so one installed by a test would otherwise go on
		// answering in the tests that follow.
		kits::icons::set_application_icon_source(nullptr);
		kits::icons::flush_icon_cache();
		// The user's data folder outlives a single test, so the themed icons written there are
		// removed to keep them out of the next one.
		kits_testing::remove_tree(std::string(getenv("XDG_DATA_HOME")) + "/icons");
	}

	// Fetches the icon by both routes, GetTrackerIcon and a prior look_at_entry with
	// get_tracker_icon, and checks that they agree, so each test that calls this covers both. The
	// checks are EXPECT because ASSERT cannot be used in a function that returns a value.
	std::vector<uint8> TrackerIcon(const std::string& path, icon_size size)
	{
		BEntry entry(path.c_str());
		entry_ref ref;
		EXPECT_EQ(entry.GetRef(&ref), B_OK) << path;
		// BRect's edges are inclusive, hence size - 1: a right edge of 31 gives 32 pixels.
		BBitmap bitmap(BRect(0, 0, size - 1, size - 1), B_CMAP8);
		EXPECT_EQ(BNodeInfo::GetTrackerIcon(&ref, &bitmap, size), B_OK) << path;
		const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
		// CMAP8 has one byte per pixel, and rows of 16 or 32 bytes need no padding, so the icon is
		// size * size bytes in one run.
		std::vector<uint8> icon(bits, bits + (size_t)size * size);
		// From a look at the entry taken just before, the icon is the same.
		struct stat st;
		bool bare;
		EXPECT_EQ(BPrivate::look_at_entry(ref, &st, &bare), B_OK) << path;
		BBitmap looked(BRect(0, 0, size - 1, size - 1), B_CMAP8);
		EXPECT_EQ(BPrivate::get_tracker_icon(&ref, st, bare, &looked, size), B_OK) << path;
		const uint8* lookedBits = static_cast<const uint8*>(looked.Bits());
		EXPECT_EQ(std::vector<uint8>(lookedBits, lookedBits + (size_t)size * size), icon) << path;
		return icon;
	}

	static std::vector<uint8> Solid(uint8 index, icon_size size)
	{
		return std::vector<uint8>((size_t)size * size, index);
	}

	static std::vector<uint8> Generic(Kind kind, icon_size size)
	{
		const uint8* bits = kits::icons::generic_icon(kind, size);
		return std::vector<uint8>(bits, bits + (size_t)size * size);
	}

	std::string fSavedDirs;
	std::string fRoot, fUser, fParent, fHicolor;
};

// Deletes the type's record when the scope ends, also when a failed ASSERT returns early, so test
// types do not pile up in the MIME database. The constructor only names the type; the setters
// called by the tests fill it in.
struct ScopedType
{
	explicit ScopedType(const char* name) : type(name) {}
	~ScopedType() { type.Delete(); }
	BMimeType type;
};

} // namespace

// An icon is placed at every level, each in its own colour, then the levels are removed from the
// top down: orange from the file, green from its type, blue from the preferred application, red
// from the theme, and at last the generic file icon.
TEST_F(IconTest, LookupOrderOwnTypeApplicationThemeGeneric)
{
	ScopedType type("application/x-corvale-order");
	ScopedType app("application/x-vnd.corvale-orderapp");
	std::string folder = kits_testing::make_temp_dir("order");
	std::string path = folder + "/document";
	write_file(path, "some words");
	BNode node(path.c_str());
	BNodeInfo info(&node);
	ASSERT_EQ(info.SetType("application/x-corvale-order"), B_OK);

	// 1024 bytes hold a 32 by 32 icon; the mini size uses the first 256 of them.
	uint8 typeBits[1024], appBits[1024];
	for (icon_size size : {B_LARGE_ICON, B_MINI_ICON}) {
		memset(typeBits, index_for_color(kGreen), sizeof typeBits);
		memset(appBits, index_for_color(kBlue), sizeof appBits);
		ASSERT_EQ(type.type.SetIconData(typeBits, size), B_OK);
		ASSERT_EQ(app.type.SetIconData(appBits, size), B_OK);
		BBitmap own(BRect(0, 0, size - 1, size - 1), B_CMAP8);
		memset(own.Bits(), index_for_color(kOrange), own.BitsLength());
		ASSERT_EQ(info.SetIcon(&own, size), B_OK);
	}
	// This link is what lets a file of the first type reach the application's icon.
	ASSERT_EQ(type.type.SetPreferredApp("application/x-vnd.corvale-orderapp"), B_OK);

	for (icon_size size : {B_LARGE_ICON, B_MINI_ICON}) {
		SCOPED_TRACE(size);
		// The theme has the type's icon at this size only.
		std::string themed = fUser + "/" + std::to_string(size) + "x" + std::to_string(size) +
		                     "/mimetypes/application-x-corvale-order.png";
		write_png(themed, size, kRed);
		// Theme files are changed behind the cache's back, so a flush follows each such change. No
		// flush follows the changes to the attribute and the MIME records below, so those have to
		// show at once.
		kits::icons::flush_icon_cache();
		EXPECT_EQ(TrackerIcon(path, size), Solid(index_for_color(kOrange), size));
		ASSERT_EQ(info.SetIcon(nullptr, size), B_OK);
		EXPECT_EQ(TrackerIcon(path, size), Solid(index_for_color(kGreen), size));
		ASSERT_EQ(type.type.SetIconData(nullptr, size), B_OK);
		EXPECT_EQ(TrackerIcon(path, size), Solid(index_for_color(kBlue), size));
		ASSERT_EQ(app.type.SetIconData(nullptr, size), B_OK);
		EXPECT_EQ(TrackerIcon(path, size), Solid(index_for_color(kRed), size));
		ASSERT_EQ(unlink(themed.c_str()), 0);
		kits::icons::flush_icon_cache();
		EXPECT_EQ(TrackerIcon(path, size), Generic(Kind::File, size));
	}
}

TEST_F(IconTest, ApplicationIconSourceFeedsThePreferredApplicationStep)
{
	ScopedType type("application/x-corvale-fed");
	ASSERT_EQ(type.type.SetPreferredApp("application/x-vnd.corvale-fedapp"), B_OK);
	// The source answers only for this one pair of signature and type. Returning false, as it also
	// does when no type is given, passes the lookup on to the next step.
	kits::icons::set_application_icon_source(
	    [](const char* signature, const char* forType, icon_size size, uint8* bits) {
		    if (strcmp(signature, "application/x-vnd.corvale-fedapp") != 0 || forType == nullptr ||
		        strcmp(forType, "application/x-corvale-fed") != 0)
			    return false;
		    // 42 is just a palette index that is easy to recognise in the result.
		    memset(bits, 42, (size_t)size * size);
		    return true;
	    });
	uint8 bits[256];
	// The type has no icon record of its own, so the lookup gets as far as the application step.
	// No file is involved here.
	kits::icons::type_icon("application/x-corvale-fed", B_MINI_ICON, bits);
	EXPECT_EQ(std::vector<uint8>(bits, bits + 256), Solid(42, B_MINI_ICON));

	// A program file with a signature shows its application's icon: the source's when it has
	// one (it has none for this type here), else the signature's record icon.
	ScopedType app("application/x-vnd.corvale-prog");
	uint8 appIcon[256];
	memset(appIcon, index_for_color(kBlue), sizeof appIcon);
	ASSERT_EQ(app.type.SetIconData(appIcon, B_MINI_ICON), B_OK);
	std::string folder = kits_testing::make_temp_dir("prog");
	// A copy of a real executable, given its execute bits below, so that the file counts as a
	// program.
	std::ifstream program("/bin/true", std::ios::binary);
	write_file(folder + "/prog", std::string(std::istreambuf_iterator<char>(program), {}));
	chmod((folder + "/prog").c_str(), 0755);
	BNode node((folder + "/prog").c_str());
	const char signature[] = "application/x-vnd.corvale-prog";
	// sizeof counts the closing NUL, so the attribute holds the string with its terminator, and
	// WriteAttr must report that same length.
	ASSERT_EQ(node.WriteAttr("BEOS:APP_SIG", B_MIME_STRING_TYPE, 0, signature, sizeof signature),
	    (ssize_t)sizeof signature);
	EXPECT_EQ(
	    TrackerIcon(folder + "/prog", B_MINI_ICON), Solid(index_for_color(kBlue), B_MINI_ICON));
}

TEST_F(IconTest, ThemeChainSizesAndFormats)
{
	// Only in the inherited theme; only in hicolor; only as 48 pixels; only as SVG; a name
	// missing from the first theme but its generic name present there.
	write_png(fParent + "/32x32/mimetypes/application-x-corvale-inherited.png", 32, kGreen);
	write_png(fHicolor + "/32x32/mimetypes/application-x-corvale-hicolor.png", 32, kBlue);
	write_png(fUser + "/48x48/mimetypes/application-x-corvale-big.png", 48, kOrange);
	write_file(fUser + "/scalable/mimetypes/application-x-corvale-vector.svg",
	    "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>"
	    "<rect width='64' height='64' fill='#0000e6'/></svg>");
	write_png(fUser + "/32x32/mimetypes/application-x-corvale-faint.png", 32, {220, 0, 0, 100});
	struct Case
	{
		const char* type;
		uint8 expected;
	} cases[] = {
	    {"application/x-corvale-inherited", index_for_color(kGreen)},
	    {"application/x-corvale-hicolor", index_for_color(kBlue)},
	    {"application/x-corvale-big", index_for_color(kOrange)},
	    {"application/x-corvale-vector", index_for_color(kBlue)},
	    {"application/x-corvale-faint", B_TRANSPARENT_8_BIT}, // alpha below half
	};
	for (const Case& c : cases) {
		uint8 bits[1024];
		kits::icons::type_icon(c.type, B_LARGE_ICON, bits);
		EXPECT_EQ(std::vector<uint8>(bits, bits + 1024), Solid(c.expected, B_LARGE_ICON)) << c.type;
	}
	// The SVG at 16 pixels too; the user's theme wins over its parent for the same name.
	uint8 mini[256];
	kits::icons::type_icon("application/x-corvale-vector", B_MINI_ICON, mini);
	EXPECT_EQ(std::vector<uint8>(mini, mini + 256), Solid(index_for_color(kBlue), B_MINI_ICON));
	// The parent now has an exact 32 pixel icon while the user's theme has only 48 pixels. Orange
	// must still win: the order of themes comes before the best fit in size.
	write_png(fParent + "/32x32/mimetypes/application-x-corvale-big.png", 32, kRed);
	kits::icons::flush_icon_cache();
	uint8 bits[1024];
	kits::icons::type_icon("application/x-corvale-big", B_LARGE_ICON, bits);
	EXPECT_EQ(bits[0], index_for_color(kOrange));
	// Confirms that the theme named in KITS_ICON_THEME is the one in use.
	EXPECT_EQ(kits::icons::IconTheme::Default().ThemeName(), "corvale-test");
}

TEST_F(IconTest, GenericIconsOfThePlatformKinds)
{
	// No theme knows any of these: each kind gets its own generic icon, all distinct.
	std::string folder = kits_testing::make_temp_dir("kinds");
	write_file(folder + "/plain.txt", "text");
	mkdir((folder + "/sub").c_str(), 0755);
	symlink("plain.txt", (folder + "/link").c_str());
	write_file(folder + "/saved", "");
	{
		BNode node((folder + "/saved").c_str());
		ASSERT_EQ(BNodeInfo(&node).SetType(B_QUERY_MIME_TYPE), B_OK);
	}
	std::ifstream program("/bin/true", std::ios::binary);
	write_file(folder + "/tool", std::string(std::istreambuf_iterator<char>(program), {}));
	chmod((folder + "/tool").c_str(), 0755);
	std::string trash = std::string(getenv("XDG_DATA_HOME")) + "/Trash";
	make_dirs(trash + "/files");
	make_dirs(trash + "/info");

	struct Case
	{
		std::string path;
		Kind kind;
	} cases[] = {
	    {folder + "/plain.txt", Kind::File},
	    {folder + "/sub", Kind::Folder},
	    {folder + "/link", Kind::Link},
	    {folder + "/saved", Kind::Query},
	    {folder + "/tool", Kind::Program},
	    {"/", Kind::Volume},
	    {trash + "/files", Kind::TrashEmpty},
	};
	for (const Case& c : cases) {
		for (icon_size size : {B_LARGE_ICON, B_MINI_ICON})
			EXPECT_EQ(TrackerIcon(c.path, size), Generic(c.kind, size)) << c.path << " " << size;
	}
	// One file in the folder turns the Trash from empty to full. There is no flush in between, so
	// the state must be seen afresh.
	write_file(trash + "/files/thrown", "x");
	EXPECT_EQ(TrackerIcon(trash + "/files", B_LARGE_ICON), Generic(Kind::TrashFull, B_LARGE_ICON));

	// Compares each pair of kinds once, which relies on Kind running from 0 to Count without gaps.
	for (int a = 0; a < (int)Kind::Count; a++) {
		for (int b = a + 1; b < (int)Kind::Count; b++)
			EXPECT_NE(Generic((Kind)a, B_MINI_ICON), Generic((Kind)b, B_MINI_ICON)) << a << b;
		// Drawn, with a transparent background.
		std::vector<uint8> large = Generic((Kind)a, B_LARGE_ICON);
		// The corner pixel stands for the background, and more than 200 of the 1024 pixels must be
		// drawn, so a blank or nearly blank icon fails.
		EXPECT_EQ(large[0], B_TRANSPARENT_8_BIT);
		EXPECT_GT(std::count_if(
		              large.begin(), large.end(), [](uint8 i) { return i != B_TRANSPARENT_8_BIT; }),
		    200);
	}

	// The theme's folder and Trash icons win over ours.
	write_png(fUser + "/32x32/mimetypes/folder.png", 32, kGreen);
	// The full variant is the one to replace, since "thrown" is still in the Trash.
	write_png(fUser + "/32x32/mimetypes/user-trash-full.png", 32, kBlue);
	kits::icons::flush_icon_cache();
	EXPECT_EQ(
	    TrackerIcon(folder + "/sub", B_LARGE_ICON), Solid(index_for_color(kGreen), B_LARGE_ICON));
	EXPECT_EQ(
	    TrackerIcon(trash + "/files", B_LARGE_ICON), Solid(index_for_color(kBlue), B_LARGE_ICON));
}

TEST_F(IconTest, OwnIconAttributes)
{
	std::string folder = kits_testing::make_temp_dir("own");
	std::string path = folder + "/picture.png";
	// The type can come only from the name here, as the content is plain text.
	write_file(path, "not really a picture");
	BNode node(path.c_str());
	BNodeInfo info(&node);
	BBitmap large(BRect(0, 0, 31, 31), B_CMAP8);
	EXPECT_EQ(info.GetIcon(&large, B_LARGE_ICON), B_ENTRY_NOT_FOUND);

	// Set from an RGB32 bitmap: kept as CMAP8 in the attribute of the platform's form.
	BBitmap rgb(BRect(0, 0, 31, 31), B_RGB32);
	uint32* pixels = static_cast<uint32*>(rgb.Bits());
	// 512 pixels are 16 rows of 32, so the top half is blue and the bottom half green. The first
	// and last pixels checked below therefore show that the whole bitmap was converted in order.
	for (int i = 0; i < 32 * 32; i++)
		pixels[i] = i < 512 ? 0xff0000e6 : 0xff00c800; // blue, then green (B, G, R, A)
	ASSERT_EQ(info.SetIcon(&rgb, B_LARGE_ICON), B_OK);
	attr_info attr;
	ASSERT_EQ(node.GetAttrInfo("BEOS:L:STD_ICON", &attr), B_OK);
	EXPECT_EQ(attr.type, (type_code)B_LARGE_ICON_TYPE);
	EXPECT_EQ(attr.size, 1024);
	ASSERT_EQ(info.GetIcon(&large, B_LARGE_ICON), B_OK);
	const uint8* bits = static_cast<const uint8*>(large.Bits());
	EXPECT_EQ(bits[0], index_for_color(make_color(0, 0, 0xe6)));
	EXPECT_EQ(bits[1023], index_for_color(make_color(0, 0xc8, 0)));
	std::vector<uint8> shown = TrackerIcon(path, B_LARGE_ICON);
	EXPECT_EQ(std::vector<uint8>(bits, bits + 1024), shown);

	// Wrong sizes are refused; an attribute of the wrong length is no icon.
	BBitmap wrong(BRect(0, 0, 15, 15), B_CMAP8);
	EXPECT_EQ(info.SetIcon(&wrong, B_LARGE_ICON), B_BAD_VALUE);
	EXPECT_EQ(info.GetIcon(&wrong, B_LARGE_ICON), B_BAD_VALUE);
	EXPECT_EQ(info.GetIcon(&wrong, (icon_size)24), B_BAD_VALUE);
	// Five bytes instead of 256. GetIcon reports the bad data, but the tracker's lookup passes
	// over the attribute and shows the icon of the type, as compared below.
	ASSERT_EQ(node.WriteAttr("BEOS:M:STD_ICON", B_MINI_ICON_TYPE, 0, "short", 5), 5);
	EXPECT_EQ(info.GetIcon(&wrong, B_MINI_ICON), B_BAD_DATA);
	uint8 typeIcon[256];
	kits::icons::type_icon("image/png", B_MINI_ICON, typeIcon);
	EXPECT_EQ(TrackerIcon(path, B_MINI_ICON), std::vector<uint8>(typeIcon, typeIcon + 256));
	ASSERT_EQ(info.SetIcon(nullptr, B_LARGE_ICON), B_OK);
	EXPECT_EQ(info.GetIcon(&large, B_LARGE_ICON), B_ENTRY_NOT_FOUND);
	// Removing an icon that is already gone still succeeds.
	EXPECT_EQ(info.SetIcon(nullptr, B_LARGE_ICON), B_OK);
}

TEST_F(IconTest, SameIconsFromManyThreads)
{
	std::string folder = kits_testing::make_temp_dir("threads");
	const char* names[] = {"a.png", "b.txt", "c.jpg", "d", "e.cpp"};
	for (const char* name : names)
		write_file(folder + "/" + name, "x");
	mkdir((folder + "/sub").c_str(), 0755);
	std::vector<std::string> paths;
	for (const char* name : names)
		paths.push_back(folder + "/" + name);
	paths.push_back(folder + "/sub");
	std::vector<std::vector<uint8>> expected;
	// The reference icons are fetched on one thread before the others start; the flush after this
	// makes the threads fill the cache again in competition.
	for (const std::string& path : paths)
		expected.push_back(TrackerIcon(path, B_MINI_ICON));
	kits::icons::flush_icon_cache();

	std::atomic<int> mismatches{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 6; t++) {
		// t is captured by value because the loop goes on changing it; the rest is shared by
		// reference and outlives the threads, which are joined below.
		threads.emplace_back([&, t] {
			for (int i = 0; i < 300; i++) {
				// The offset by t spreads the threads over the six paths: at i = 0 thread 0 takes
				// the first and thread 5 the last.
				size_t which = (size_t)(i + t) % paths.size();
				if (TrackerIcon(paths[which], B_MINI_ICON) != expected[which])
					mismatches++;
				// Thread 0 alone empties the cache, at rounds 50, 150 and 250, while the others
				// may be in the middle of a lookup.
				if (i % 100 == 50 && t == 0)
					kits::icons::flush_icon_cache();
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(mismatches.load(), 0);
}

namespace {

// A window that fetches a tracker icon on its own thread, as a list view drawing rows does.
class IconWindow : public BWindow
{
public:
	IconWindow() : BWindow(BRect(0, 0, 99, 99), "icons", B_TITLED_WINDOW, 0) {}

	void MessageReceived(BMessage* message) override
	{
		if (message->what != 'icon') {
			BWindow::MessageReceived(message);
			return;
		}
		BBitmap bitmap(BRect(0, 0, 15, 15), B_CMAP8);
		status = BNodeInfo::GetTrackerIcon(&ref, &bitmap, B_MINI_ICON);
		const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
		icon.assign(bits, bits + 256);
	}

	// The test sets ref before it posts a message and reads status and icon only after
	// WaitUntilIdle, so the two threads do not touch the fields at the same time. B_NO_INIT
	// remains if the message was never handled.
	entry_ref ref;
	status_t status = B_NO_INIT;
	std::vector<uint8> icon;
};

} // namespace

TEST_F(IconTest, WindowThreadsNeverSniffForIcons)
{
	write_png(fUser + "/16x16/mimetypes/image-png.png", 16, kGreen);
	std::string folder = kits_testing::make_temp_dir("sniff");
	std::string picture = folder + "/picture"; // a PNG whose name says nothing
	write_png(picture, 4, kRed);
	kits_testing::HeadlessApp app(200, 200);
	// Allocated with new because Quit, at the end of the test, deletes the window.
	IconWindow* window = new IconWindow;
	BEntry entry(picture.c_str());
	ASSERT_EQ(entry.GetRef(&window->ref), B_OK);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());

	// On the window's thread: nothing is read, the file is a file.
	window->PostMessage('icon');
	ASSERT_TRUE(app.WaitUntilIdle());
	EXPECT_EQ(window->status, B_OK);
	EXPECT_EQ(window->icon, Generic(Kind::File, B_MINI_ICON));
	// Elsewhere the content is sniffed once; then the window knows the type too.
	EXPECT_EQ(TrackerIcon(picture, B_MINI_ICON), Solid(index_for_color(kGreen), B_MINI_ICON));
	window->PostMessage('icon');
	ASSERT_TRUE(app.WaitUntilIdle());
	EXPECT_EQ(window->icon, Solid(index_for_color(kGreen), B_MINI_ICON));
	// Quit must be called with the window locked; the pointer is no longer valid afterwards.
	window->Lock();
	window->Quit();
}
