// The resource container, BResources on program and resource files, BAppFileInfo and the
// application's own set. The test programs' resources are those of programs/test_a.rdesc and
// programs/test_b.rdesc.
#include <app/AppDefs.h>
#include <app/Application.h>
#include <app/Message.h>
#include <interface/Bitmap.h>
#include <kernel/image.h>
#include <storage/AppFileInfo.h>
#include <storage/File.h>
#include <storage/Resources.h>
#include <storage/resources/ResourceFormat.h>
#include <support/DataIO.h>
#include <support/Errors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <testing/TestHome.h>

#include "StorageTestSupport.h"

using BPrivate::ResourceItem;

namespace {

// Three items that differ where an encoder could slip: text with its closing zero (6 bytes for
// "hello"), a negative id with no name, and a resource with a name but no data.
std::vector<ResourceItem>
sample_items()
{
	return {
	    {'CSTR', 1, "greeting", std::string("hello", 6)},
	    {'ICON', -7, "", std::string(1024, '\x2a')},
	    {'RAWT', 3, "empty", ""},
	};
}

// Overwrites four bytes at the given position, lowest byte first, so 0x7fffffff is stored as ff ff
// ff 7f. The string must already reach to at + 4, since nothing is appended.
void
put32(std::string* bytes, size_t at, uint32 value)
{
	for (int i = 0; i < 4; i++)
		(*bytes)[at + i] = char(value >> (8 * i));
}

// Only the contents go across, so a test can write attributes or resources to its copy while the
// built program stays as it is.
std::string
copy_of(const char* path, const std::string& folder, const char* name)
{
	std::string target = folder + "/" + name;
	storage_testing::write_file(target, storage_testing::read_file(path));
	return target;
}

} // namespace

TEST(ResourceFormatTest, ItemsSurviveEncodingExactly)
{
	std::vector<ResourceItem> items = sample_items();
	std::string bytes = BPrivate::encode_resources(items);
	std::vector<ResourceItem> decoded;
	ASSERT_TRUE(BPrivate::decode_resources(bytes.data(), bytes.size(), &decoded));
	ASSERT_EQ(decoded.size(), items.size());
	for (size_t i = 0; i < items.size(); i++) {
		EXPECT_EQ(decoded[i].type, items[i].type);
		EXPECT_EQ(decoded[i].id, items[i].id);
		EXPECT_EQ(decoded[i].name, items[i].name);
		EXPECT_EQ(decoded[i].data, items[i].data);
	}
	// Encoding the decoded items again gives the same bytes, so the container depends on nothing
	// but its items and their order.
	EXPECT_EQ(BPrivate::encode_resources(decoded), bytes);
	std::string none = BPrivate::encode_resources({});
	// An empty container is just the header of four 32-bit numbers: magic, version, item count and
	// total size.
	EXPECT_EQ(none.size(), 16u);
	// decoded still holds the three items from above, so this also shows that a successful decode
	// replaces what was in the list.
	EXPECT_TRUE(BPrivate::decode_resources(none.data(), none.size(), &decoded));
	EXPECT_TRUE(decoded.empty());
}

TEST(ResourceFormatTest, BrokenContainersAreRefused)
{
	const std::string good = BPrivate::encode_resources(sample_items());
	// Item 0's fields start at 16: type, id, name offset, name length, data offset, data size.
	struct Case
	{
		const char* what;
		// The changes write to fixed positions. Six fields of 4 bytes make 24 per item, so item 0
		// takes bytes 16 to 39 and item 1 starts at 40. In "offset wraps" the data offset is
		// 0xffffffff with a size of 6; added in 32 bits that gives 5, which looks as if it were
		// inside the container, so a bounds check must not let the sum overflow.
		std::function<void(std::string*)> change;
	} cases[] = {
	    {"truncated", [](std::string* b) { b->resize(b->size() - 1); }},
	    {"longer",
	        [](std::string* b) {
		        b->push_back('x');
		        // The total size is corrected along with the extra byte. Otherwise the row would
		        // be refused for a wrong total and say nothing about bytes that belong to no item.
		        put32(b, 12, (uint32)b->size());
	        }},
	    {"magic", [](std::string* b) { (*b)[0] = 'X'; }},
	    {"version", [](std::string* b) { put32(b, 4, 2); }},
	    {"total size", [](std::string* b) { put32(b, 12, 5); }},
	    {"huge count", [](std::string* b) { put32(b, 8, 0x7fffffff); }},
	    {"name beyond the end", [](std::string* b) { put32(b, 16 + 12, 0xfffffff0); }},
	    {"data beyond the end", [](std::string* b) { put32(b, 16 + 20, (uint32)b->size()); }},
	    {"offset wraps", [](std::string* b) { put32(b, 16 + 16, 0xffffffff); }},
	    {"same type and id",
	        [](std::string* b) {
		        // Positions 40 and 44 are the type and id of item 1. With these values it has the
		        // same key as item 0, and a lookup could not tell them apart.
		        put32(b, 40, 'CSTR');
		        put32(b, 44, 1);
	        }},
	    {"zero in a name", [](std::string* b) { (*b)[(size_t)(uint8)(*b)[24]] = '\0'; }},
	    {"overlapping", [](std::string* b) { put32(b, 16 + 16, 16); }},
	};
	for (const Case& c : cases) {
		std::string bytes = good;
		c.change(&bytes);
		// The list goes in with one item, so a decoder that clears or fills it before it has
		// checked everything is noticed.
		std::vector<ResourceItem> decoded = {{'KEEP', 1, "", ""}};
		EXPECT_FALSE(BPrivate::decode_resources(bytes.data(), bytes.size(), &decoded)) << c.what;
		EXPECT_EQ(decoded.size(), 1u) << c.what; // untouched
	}
}

TEST(ResourcesTest, AProgramFileCarriesItsResourcesAndStaysAValidElfFile)
{
	BFile file(KITS_TEST_PROGRAM_A, B_READ_ONLY);
	ASSERT_EQ(file.InitCheck(), B_OK);
	BResources resources(&file);
	ASSERT_EQ(resources.InitCheck(), B_OK);
	size_t size = 0;
	const char* text = static_cast<const char*>(resources.LoadResource('CSTR', "test:text", &size));
	ASSERT_NE(text, nullptr);
	EXPECT_STREQ(text, "I am A");
	// Six letters and the closing zero.
	EXPECT_EQ(size, 7u);
	// The same address for the name and for the id: LoadResource lends out memory that the set
	// keeps, so the caller must not free it.
	EXPECT_EQ(resources.LoadResource('CSTR', 1, &size), text);
	EXPECT_EQ(resources.LoadResource('CSTR', "test:other", &size), nullptr);
	// Type and name have to match together. The name exists, but under another type.
	EXPECT_EQ(resources.LoadResource('MICN', "test:text", &size), nullptr);
	EXPECT_TRUE(resources.HasResource('MICN', "BEOS:M:STD_ICON"));
	EXPECT_TRUE(resources.HasResource('ICON', 101));
	EXPECT_FALSE(resources.HasResource('ICON', 102));

	int32 id;
	EXPECT_TRUE(resources.GetResourceInfo('CSTR', "test:text", &id, &size));
	EXPECT_EQ(id, 1);
	type_code type;
	const char* name;
	// This form goes the other way, from the pointer that LoadResource gave to the type, id, size
	// and name.
	EXPECT_TRUE(resources.GetResourceInfo(text, &type, &id, &size, &name));
	EXPECT_EQ(type, (type_code)'CSTR');
	EXPECT_STREQ(name, "test:text");
	int32 count = 0;
	// Indexes start at 0 and the first refusal marks the end.
	while (resources.GetResourceInfo(count, &type, &id, &name, &size))
		count++;
	EXPECT_EQ(count, 9); // as test_a.rdesc lists them, the version record included

	// FindResource hands over a copy instead, which belongs to the caller and has to be freed,
	// hence the different address.
	char* copy = static_cast<char*>(resources.FindResource('CSTR', "test:text", &size));
	ASSERT_NE(copy, nullptr);
	EXPECT_STREQ(copy, "I am A");
	EXPECT_NE(copy, text);
	free(copy);

	// The binary tools still read the file, and find the container as it was made.
	std::string folder = kits_testing::make_temp_dir("elf");
	std::string dumped = folder + "/section";
	ASSERT_EQ(storage_testing::run({"readelf", "-W", "-S", KITS_TEST_PROGRAM_A}), 0);
	// The second file name matters: with one name objcopy writes its result over the input, which
	// here is the program used by other tests.
	ASSERT_EQ(storage_testing::run({"objcopy", "--dump-section", ".corvale.rsrc=" + dumped,
	              KITS_TEST_PROGRAM_A, folder + "/copy"}),
	    0);
	std::string section = storage_testing::read_file(dumped);
	std::vector<ResourceItem> items;
	// The decoder refuses a container that is one byte too long or too short, so this also shows
	// that the section holds the container with no padding around it.
	EXPECT_TRUE(BPrivate::decode_resources(section.data(), section.size(), &items));
	EXPECT_EQ(items.size(), 9u);
	// A stripped copy keeps them.
	std::string stripped = folder + "/stripped";
	ASSERT_EQ(storage_testing::run({"strip", "-o", stripped, KITS_TEST_PROGRAM_A}), 0);
	// Stripping rewrites the file and moves its parts about, so the section has to be found again
	// by way of the new file's own tables.
	BResources fromStripped(stripped.c_str());
	EXPECT_STREQ(static_cast<const char*>(fromStripped.LoadResource('CSTR', 1, &size)), "I am A");
}

TEST(ResourcesTest, FilesWithoutResourcesGiveAnEmptySetOrAnError)
{
	std::string folder = kits_testing::make_temp_dir("rsrc");
	std::string program = copy_of(KITS_TEST_PROGRAM_A, folder, "program");
	std::string text = folder + "/text";
	storage_testing::write_file(text, "plain words");
	std::string empty = folder + "/empty";
	// An empty file counts as an empty set and not as damage, which is what lets a new resource
	// file start from nothing, as the next test does.
	storage_testing::write_file(empty, "");
	std::string library = folder + "/plain.so";
	ASSERT_EQ(storage_testing::run(
	              {"objcopy", "--remove-section", ".corvale.rsrc", KITS_TEST_PROGRAM_A, library}),
	    0);
	std::string whole = storage_testing::read_file(KITS_TEST_PROGRAM_A);
	// Linkers usually put the section table near the end of an ELF file. In half a file the header
	// is whole but points past the end.
	std::string truncated = folder + "/truncated";
	storage_testing::write_file(truncated, whole.substr(0, whole.size() / 2));
	// Forty bytes are less than an ELF header, which has 64 in its 64-bit form, so the start looks
	// right but the later fields are not there.
	std::string headerOnly = folder + "/header";
	storage_testing::write_file(headerOnly, whole.substr(0, 40));

	struct Case
	{
		std::string path;
		status_t status;
	} cases[] = {
	    {text, B_BAD_DATA},
	    {empty, B_OK},
	    {library, B_OK}, // a program without the section
	    {truncated, B_BAD_DATA},
	    {headerOnly, B_BAD_DATA},
	    {folder + "/missing", B_ENTRY_NOT_FOUND},
	};
	for (const Case& c : cases) {
		BResources resources(c.path.c_str());
		EXPECT_EQ(resources.InitCheck(), c.status) << c.path;
		type_code type;
		// Even after a failed start the object can be asked, and it answers as an empty set. The
		// null arguments show that a caller may leave out values it does not want.
		EXPECT_FALSE(resources.GetResourceInfo(0, &type, nullptr, nullptr, nullptr)) << c.path;
	}
	BResources none;
	EXPECT_EQ(none.InitCheck(), B_OK);
	EXPECT_EQ(none.LoadResource('CSTR', "test:text", nullptr), nullptr);
}

TEST(ResourcesTest, AResourceFileIsWrittenAndReadBack)
{
	std::string folder = kits_testing::make_temp_dir("rsrc");
	std::string path = folder + "/set.rsrc";
	// The file has to exist first, since B_READ_WRITE alone does not create one.
	storage_testing::write_file(path, "");
	{
		// The inner block closes the set and the file before the path is opened again, so what is
		// read below comes from the disk and not from memory.
		BFile file(path.c_str(), B_READ_WRITE);
		BResources resources(&file);
		ASSERT_EQ(resources.InitCheck(), B_OK);
		// The length is that of "one" with its closing zero. AddResource goes by the length given
		// and not by the text.
		ASSERT_EQ(resources.AddResource('CSTR', 1, "one", 4, "first"), B_OK);
		ASSERT_EQ(resources.AddResource('CSTR', 2, "two", 4, "second"), B_OK);
		ASSERT_EQ(resources.AddResource('CSTR', 1, "uno", 4, "first"), B_OK); // replaces
		// Offset 4 is just past the stored "two" and its zero, so writing 2 bytes there makes the
		// resource grow from 4 to 6.
		ASSERT_EQ(resources.WriteResource('CSTR', 2, "!", 4, 2), B_OK);       // "two" 0 "!" 0
		ASSERT_EQ(resources.AddResource('GONE', 9, "x", 1), B_OK);
		ASSERT_EQ(resources.RemoveResource('GONE', 9), B_OK);
		EXPECT_EQ(resources.RemoveResource('GONE', 9), B_BAD_VALUE);
		ASSERT_EQ(resources.Sync(), B_OK);
	}
	BResources again(path.c_str());
	ASSERT_EQ(again.InitCheck(), B_OK);
	size_t size;
	EXPECT_STREQ(static_cast<const char*>(again.LoadResource('CSTR', "first", &size)), "uno");
	const char* second = static_cast<const char*>(again.LoadResource('CSTR', 2, &size));
	ASSERT_NE(second, nullptr);
	// The data has a zero in the middle, so it is compared by length. A plain string comparison
	// would stop after "two".
	EXPECT_EQ(std::string(second, size), std::string("two\0!\0", 6));
	EXPECT_FALSE(again.HasResource('GONE', 9));
	char buffer[3] = {};
	// Two bytes from offset 1 of "uno" are "no". The third byte of the buffer stays zero.
	EXPECT_EQ(again.ReadResource('CSTR', 1, buffer, 1, 2), B_OK);
	EXPECT_EQ(std::string(buffer, 2), "no");

	// A program file's resources are the build's.
	std::string program = copy_of(KITS_TEST_PROGRAM_A, folder, "program");
	BFile file(program.c_str(), B_READ_WRITE);
	BResources resources(&file);
	// Adding works on the set in memory, so it succeeds for a program file too. The refusal comes
	// from Sync, where the change would have to go into the file.
	ASSERT_EQ(resources.AddResource('CSTR', 5, "x", 2), B_OK);
	EXPECT_EQ(resources.Sync(), B_UNSUPPORTED);
}

TEST(AppFileInfoTest, AProgramFileTellsItsSignatureTypeFlagsVersionAndTypes)
{
	BFile file(KITS_TEST_PROGRAM_A, B_READ_ONLY);
	BAppFileInfo info(&file);
	ASSERT_EQ(info.InitCheck(), B_OK);
	char text[B_MIME_TYPE_LENGTH];
	ASSERT_EQ(info.GetSignature(text), B_OK);
	EXPECT_STREQ(text, "application/x-vnd.Corvale-TestProgramA");
	ASSERT_EQ(info.GetType(text), B_OK);
	EXPECT_STREQ(text, "application/x-vnd.Be-elfexecutable");
	// Starts from a value that is not the expected one, so a call that reports B_OK without
	// storing anything is noticed.
	uint32 flags = 99;
	ASSERT_EQ(info.GetAppFlags(&flags), B_OK);
	EXPECT_EQ(flags, (uint32)B_SINGLE_LAUNCH);

	version_info version;
	ASSERT_EQ(info.GetVersionInfo(&version, B_APP_VERSION_KIND), B_OK);
	EXPECT_EQ(version.major, 1u);
	EXPECT_EQ(version.middle, 2u);
	EXPECT_EQ(version.minor, 3u);
	EXPECT_EQ(version.variety, (uint32)B_VERSION_BETA);
	EXPECT_EQ(version.internal, 4u);
	EXPECT_STREQ(version.short_info, "1.2.3");
	EXPECT_STREQ(version.long_info, "Test program A, version 1.2.3");
	// The program describes its application version alone. The other kind is still answered with
	// B_OK, but as zeros, so a caller cannot take B_OK to mean that a version was given.
	ASSERT_EQ(info.GetVersionInfo(&version, B_SYSTEM_VERSION_KIND), B_OK);
	EXPECT_EQ(version.major, 0u);

	BMessage types;
	// The message goes in with an entry under the same name. If it were added to instead of
	// replaced, "left over" would turn up in the list.
	types.AddString("types", "left over");
	ASSERT_EQ(info.GetSupportedTypes(&types), B_OK);
	// Three places for two expected types: the last must end up null, which shows that the list
	// stops there.
	const char* listed[3] = {};
	for (int32 i = 0; i < 3; i++)
		types.FindString("types", i, &listed[i]);
	EXPECT_STREQ(listed[0], "image");
	EXPECT_STREQ(listed[1], "text/plain");
	EXPECT_EQ(listed[2], nullptr);

	BFile otherFile(KITS_TEST_PROGRAM_B, B_READ_ONLY);
	BAppFileInfo other(&otherFile);
	struct Case
	{
		const char* type;
		bool a; // A: "image", "text/plain"
		bool b; // B: "application/octet-stream"
		bool bSupports;
	} cases[] = {
	    {"image/png", true, true, false},
	    {"IMAGE/JPEG", true, true, false},
	    {"text/plain", true, true, false},
	    {"text/html", false, true, false},
	    {"imagery/x", false, true, false},
	    {"application/octet-stream", false, true, true},
	};
	for (const Case& c : cases) {
		// A bare "image" covers image/png and, with case ignored, IMAGE/JPEG. The part before the
		// slash has to match as a whole, so "imagery/x" is not covered although it begins with the
		// same letters.
		EXPECT_EQ(info.IsSupportedType(c.type), c.a) << c.type;
		EXPECT_EQ(other.IsSupportedType(c.type), c.b) << c.type;
		BMimeType mime(c.type);
		// Supports asks the narrower question. B's application/octet-stream makes IsSupportedType
		// true for all the types in this table, while Supports is true just for the type that B
		// lists itself.
		EXPECT_EQ(other.Supports(&mime), c.bSupports) << c.type;
	}
	EXPECT_EQ(other.GetType(text), B_ENTRY_NOT_FOUND); // B names no type, its name no glob
	EXPECT_EQ(other.GetVersionInfo(&version, B_APP_VERSION_KIND), B_ENTRY_NOT_FOUND);
	ASSERT_EQ(other.GetAppFlags(&flags), B_OK);
	EXPECT_EQ(flags, (uint32)B_MULTIPLE_LAUNCH);
}

TEST(AppFileInfoTest, IconsComeFromTheProgramsResources)
{
	BFile file(KITS_TEST_PROGRAM_A, B_READ_ONLY);
	BAppFileInfo info(&file);
	struct Case
	{
		const char* type; // null: the program's own icon
		icon_size size;
		const char* artwork;
	} cases[] = {
	    {nullptr, B_LARGE_ICON, "velmora-32.cmap8"},
	    {nullptr, B_MINI_ICON, "velmora-16.cmap8"},
	    {"image/png", B_MINI_ICON, "play-16.cmap8"},
	    {"IMAGE/PNG", B_MINI_ICON, "play-16.cmap8"},
	};
	for (const Case& c : cases) {
		// The edges of a BRect are part of it, so 32 pixels run from 0 to 31. The icon_size value
		// serves as the side length in pixels.
		BBitmap icon(BRect(0, 0, c.size - 1, c.size - 1), B_CMAP8);
		status_t status = c.type == nullptr ? info.GetIcon(&icon, c.size)
		                                    : info.GetIconForType(c.type, &icon, c.size);
		ASSERT_EQ(status, B_OK) << c.artwork;
		std::string expected =
		    storage_testing::read_file(std::string(KITS_ARTWORK_FOLDER) + "/" + c.artwork);
		// The artwork has one byte per pixel and no padding, 1024 bytes for 32 by 32. Checking
		// this first keeps the row comparison below inside the string.
		ASSERT_EQ(expected.size(), (size_t)c.size * c.size);
		const uint8* bits = static_cast<const uint8*>(icon.Bits());
		// Compared row by row, because a bitmap row may be longer than its pixels. BytesPerRow
		// steps through the bitmap and c.size through the artwork.
		for (int32 y = 0; y < (int32)c.size; y++) {
			EXPECT_EQ(
			    memcmp(bits + y * icon.BytesPerRow(), expected.data() + y * c.size, c.size), 0)
			    << c.artwork << " row " << y;
		}
	}
	BBitmap large(BRect(0, 0, 31, 31), B_RGB32);
	EXPECT_EQ(info.GetIcon(&large, B_LARGE_ICON), B_OK); // converted
	// A has a small icon for image/png but no large one. The missing size is reported rather than
	// made by scaling the other, and the program's own icon does not stand in for it.
	EXPECT_EQ(info.GetIconForType("image/png", &large, B_LARGE_ICON), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(info.GetIconForType("text/plain", &large, B_LARGE_ICON), B_ENTRY_NOT_FOUND);
	BBitmap wrong(BRect(0, 0, 15, 15), B_CMAP8);
	// The bitmap has to be as large as the size asked for. A 16 pixel bitmap does not get a
	// reduced large icon.
	EXPECT_EQ(info.GetIcon(&wrong, B_LARGE_ICON), B_BAD_VALUE);
}

TEST(AppFileInfoTest, AttributesComeBeforeResourcesAndPlainFilesHaveOnlyThose)
{
	std::string folder = kits_testing::make_temp_dir("appinfo");
	std::string program = copy_of(KITS_TEST_PROGRAM_A, folder, "program");
	BFile file(program.c_str(), B_READ_WRITE);
	BAppFileInfo info(&file);
	// Sets flags that differ from the B_SINGLE_LAUNCH in the program's resources, so the value
	// read back tells which of the two places it came from.
	ASSERT_EQ(info.SetAppFlags(B_MULTIPLE_LAUNCH | B_ARGV_ONLY), B_OK);
	uint32 flags;
	ASSERT_EQ(info.GetAppFlags(&flags), B_OK);
	EXPECT_EQ(flags, (uint32)(B_MULTIPLE_LAUNCH | B_ARGV_ONLY));
	// From here on reading passes over the attribute, and the flags built into the program show
	// again. Writing is refused in this mode, since a program's resources cannot be changed here.
	info.SetInfoLocation(B_USE_RESOURCES);
	ASSERT_EQ(info.GetAppFlags(&flags), B_OK);
	EXPECT_EQ(flags, (uint32)B_SINGLE_LAUNCH);
	EXPECT_EQ(info.SetAppFlags(0), B_UNSUPPORTED);

	std::string document = folder + "/notes.txt";
	storage_testing::write_file(document, "words");
	BFile plain(document.c_str(), B_READ_WRITE);
	BAppFileInfo plainInfo(&plain);
	ASSERT_EQ(plainInfo.InitCheck(), B_OK);
	char text[B_MIME_TYPE_LENGTH];
	EXPECT_EQ(plainInfo.GetSignature(text), B_ENTRY_NOT_FOUND);
	version_info version;
	EXPECT_EQ(plainInfo.GetVersionInfo(&version, B_APP_VERSION_KIND), B_ENTRY_NOT_FOUND);
	// No type has been stored on this file, so the answer comes from the .txt in its name.
	ASSERT_EQ(plainInfo.GetType(text), B_OK);
	EXPECT_STREQ(text, "text/plain");

	ASSERT_EQ(plainInfo.SetSignature("application/x-vnd.Test-Notes"), B_OK);
	ASSERT_EQ(plainInfo.GetSignature(text), B_OK);
	EXPECT_STREQ(text, "application/x-vnd.Test-Notes");
	// Clears the whole record first, since all of it is handed over below and just two fields are
	// filled in.
	memset(&version, 0, sizeof version);
	version.major = 7;
	strcpy(version.long_info, "seven");
	ASSERT_EQ(plainInfo.SetVersionInfo(&version, B_SYSTEM_VERSION_KIND), B_OK);
	version_info read;
	ASSERT_EQ(plainInfo.GetVersionInfo(&read, B_SYSTEM_VERSION_KIND), B_OK);
	EXPECT_EQ(read.major, 7u);
	EXPECT_STREQ(read.long_info, "seven");
	// The same question gave B_ENTRY_NOT_FOUND before. Setting one kind creates a record that
	// answers for both, with zeros for the kind that was not set.
	ASSERT_EQ(plainInfo.GetVersionInfo(&read, B_APP_VERSION_KIND), B_OK);
	EXPECT_EQ(read.major, 0u);
	BMessage types;
	types.AddString("types", "text/plain");
	ASSERT_EQ(plainInfo.SetSupportedTypes(&types), B_OK);
	EXPECT_TRUE(plainInfo.IsSupportedType("text/plain"));
	EXPECT_FALSE(plainInfo.IsSupportedType("image/png"));
}

TEST(AppFileInfoTest, TheApplicationsResourcesAreThoseOfTheImageWithItsSignature)
{
	// Without an application: the executable's own (the test executable has none).
	BResources* own = BApplication::AppResources();
	ASSERT_NE(own, nullptr);
	// A second call gives the same object, so callers share one set and none of them may delete
	// it.
	EXPECT_EQ(own, BApplication::AppResources());
	EXPECT_FALSE(own->HasResource('CSTR', "test:text"));

	// An application whose program image is loaded (as a launcher loads it) gets its set.
	image_id image = load_add_on(KITS_TEST_PROGRAM_B);
	// Valid image ids are above zero; an error code is negative.
	ASSERT_GT(image, 0);
	{
		// The image has to be loaded before this point, because the set is chosen by finding a
		// loaded image with the application's signature. The block then ends the application
		// before that image is unloaded.
		BApplication app("application/x-vnd.Corvale-TestProgramB");
		BResources* resources = BApplication::AppResources();
		ASSERT_NE(resources, nullptr);
		size_t size;
		EXPECT_STREQ(static_cast<const char*>(resources->LoadResource('CSTR', "test:text", &size)),
		    "I am B");
		app_info info;
		ASSERT_EQ(app.GetAppInfo(&info), B_OK);
		// The mask keeps the bits that hold the launch mode, so other flags cannot disturb the
		// comparison.
		EXPECT_EQ(info.flags & B_LAUNCH_MASK, (uint32)B_MULTIPLE_LAUNCH);
	}
	EXPECT_EQ(unload_add_on(image), B_OK);
}

TEST(ResourceCompilerTest, DescriptionsWithMistakesMakeNoContainer)
{
	std::string folder = kits_testing::make_temp_dir("rc");
	storage_testing::write_file(folder + "/small.icon", std::string(255, '\x01'));
	// One mistake per entry, so a refusal can be traced to its cause. 'ICO' is a letter short of a
	// type code, the entry with two resources uses the same type and id twice, and 99999999999 is
	// beyond the 2147483647 that a 32-bit id can hold.
	const char* mistakes[] = {
	    "bogus 1",
	    "signature \"not a type\"",
	    "signature \"text/plain\"", // a signature is an application type
	    "app_flags B_FAST_LAUNCH",
	    "app_version 1 2 3 shiny 0 \"a\" \"b\"",
	    "large_icon \"missing.icon\"",
	    "mini_icon \"small.icon\"", // 255 bytes, not 256
	    "resource 'ICO' 1 \"x\" string \"y\"",
	    "resource 'CSTR' 1 \"x\" string \"unterminated",
	    "resource 'CSTR' 1 \"x\" string \"y\"\nresource 'CSTR' 1 \"z\" string \"w\"",
	    "resource 'CSTR' 99999999999 \"x\" int32 1",
	};
	for (const char* mistake : mistakes) {
		std::string description = folder + "/bad.rdesc";
		storage_testing::write_file(description, std::string(mistake) + "\n");
		std::string output = folder + "/bad.rsrc";
		EXPECT_NE(storage_testing::run({KITS_RESOURCE_COMPILER, "-o", output, description}), 0)
		    << mistake;
		// A failed run must leave no output behind, or a build could take it for a finished
		// container. All entries write to the same path, so a file left by one would also show up
		// in the entries after it.
		EXPECT_FALSE(storage_testing::exists(output)) << mistake;
	}
	std::string description = folder + "/good.rdesc";
	// The escapes pass through two readers. C++ turns \\t into a backslash and a t in the file,
	// and the resource compiler then has to turn those two characters into a tab. The quotes in
	// the resource name go the same way.
	storage_testing::write_file(description,
	    "# a comment\nsignature \"application/x-vnd.Test-Good\" # and another\n"
	    "resource 'CSTR' 7 \"say \\\"hi\\\"\" string \"tab\\there\"\n"
	    "resource 'LONG' 8 \"n\" int32 -2\n");
	std::string output = folder + "/good.rsrc";
	ASSERT_EQ(storage_testing::run({KITS_RESOURCE_COMPILER, "-o", output, description}), 0);
	BResources resources(output.c_str());
	size_t size;
	EXPECT_STREQ(
	    static_cast<const char*>(resources.LoadResource('CSTR', "say \"hi\"", &size)), "tab\there");
	const void* number = resources.LoadResource('LONG', 8, &size);
	ASSERT_NE(number, nullptr);
	int32 value;
	// Copied out byte by byte, since nothing promises that resource data is aligned for an int32.
	memcpy(&value, number, sizeof value);
	EXPECT_EQ(value, -2);
}
