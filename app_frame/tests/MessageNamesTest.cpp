/*
 * Checks the code names, the item renderings and the four-character dump against tables of
 * expected text. The item tests go through render, which calls sprint_data on a marked buffer and
 * looks for writes past the promised size. Refs are tested in two ways: hand-built ones that must
 * show the path they carry, and a real file whose folder is renamed between two renderings.
 */
#include "app_frame/MessageNames.h"

#include <storage/Entry.h>
#include <testing/TestHome.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

TEST(MessageNames, SpecifiersByValue)
{
	const char* const expected[] = {"B_NO_SPECIFIER", "B_DIRECT_SPECIFIER", "B_INDEX_SPECIFIER",
	    "B_REVERSE_INDEX_SPECIFIER", "B_RANGE_SPECIFIER", "B_REVERSE_RANGE_SPECIFIER",
	    "B_NAME_SPECIFIER", "B_ID_SPECIFIER"};
	for (long value = 0; value < 8; value++)
		EXPECT_STREQ(name_of_specifier(value), expected[value]) << value;
	// The values just outside both ends of the range, then larger ones; 'PGET' names a command but
	// is no specifier.
	for (long value : {-1L, 8L, 128L, (long)'PGET'})
		EXPECT_STREQ(name_of_specifier(value), "???") << value;
}

TEST(MessageNames, CommandsFallBackToSpecifierNames)
{
	// After the named commands come small values that must take specifier names, then codes known
	// to neither table.
	struct
	{
		long code;
		const char* name;
	} const table[] = {
	    {'ARCV', "B_ARCHIVED_OBJECT"},
	    {'DATA', "B_SIMPLE_DATA"},
	    {'MNOT', "B_MESSAGE_NOT_UNDERSTOOD"},
	    {'PCNT', "B_COUNT_PROPERTIES"},
	    {'PCRT', "B_CREATE_PROPERTY"},
	    {'PDEL', "B_DELETE_PROPERTY"},
	    {'PEXE', "B_EXECUTE_PROPERTY"},
	    {'PGET', "B_GET_PROPERTY"},
	    {'PSET', "B_SET_PROPERTY"},
	    {'RPLY', "B_REPLY"},
	    {'SUIT', "B_GET_SUPPORTED_SUITES"},
	    {'_ABR', "B_ABOUT_REQUESTED"},
	    {'_QRQ', "B_QUIT_REQUESTED"},
	    {'_RRC', "B_REFS_RECEIVED"},
	    {0, "B_NO_SPECIFIER"},
	    {3, "B_REVERSE_INDEX_SPECIFIER"},
	    {7, "B_ID_SPECIFIER"},
	    {8, "???"},
	    {'kOpn', "???"},
	    {-1, "???"},
	};
	for (const auto& entry : table)
		EXPECT_STREQ(name_of_command(entry.code), entry.name) << entry.code;
	// The platform constants give the same names as their literals.
	EXPECT_STREQ(name_of_command(B_REFS_RECEIVED), "B_REFS_RECEIVED");
}

TEST(MessageNames, DataTypes)
{
	// The last rows must miss: an unlisted code, zero, and 'BOOL' with a bit set above the low 32,
	// which would match if the lookup cut its argument to 32 bits.
	struct
	{
		unsigned long code;
		const char* name;
	} const table[] = {
	    {'BOOL', "B_BOOL_TYPE"},
	    {'BPNT', "B_POINT_TYPE"},
	    {'BYTE', "B_INT8_TYPE"},
	    {'CHAR', "B_CHAR_TYPE"},
	    {'CLRB', "B_COLOR_8_BIT_TYPE"},
	    {'CSTR', "B_STRING_TYPE"},
	    {'DBLE', "B_DOUBLE_TYPE"},
	    {'FLOT', "B_FLOAT_TYPE"},
	    {'GRYB', "B_GRAYSCALE_8_BIT_TYPE"},
	    {'LLNG', "B_INT64_TYPE"},
	    {'LONG', "B_INT32_TYPE"},
	    {'MIME', "B_MIME_TYPE"},
	    {'MIMS', "B_MIME_STRING_TYPE"},
	    {'MNOB', "B_MONOCHROME_1_BIT_TYPE"},
	    {'MSGG', "B_MESSAGE_TYPE"},
	    {'MSNG', "B_MESSENGER_TYPE"},
	    {'OFFT', "B_OFF_T_TYPE"},
	    {'OPTR', "B_OBJECT_TYPE"},
	    {'PATN', "B_PATTERN_TYPE"},
	    {'PNTR', "B_POINTER_TYPE"},
	    {'RAWT', "B_RAW_TYPE"},
	    {'RECT', "B_RECT_TYPE"},
	    {'RGBB', "B_RGB_32_BIT_TYPE"},
	    {'RGBC', "B_RGB_COLOR_TYPE"},
	    {'RREF', "B_REF_TYPE"},
	    {'SHRT', "B_INT16_TYPE"},
	    {'SIZT', "B_SIZE_T_TYPE"},
	    {'SSZT', "B_SSIZE_T_TYPE"},
	    {'TIME', "B_TIME_TYPE"},
	    {'UBYT', "B_UINT8_TYPE"},
	    {'ULLG', "B_UINT64_TYPE"},
	    {'ULNG', "B_UINT32_TYPE"},
	    {'USHT', "B_UINT16_TYPE"},
	    {'ICON', "unknown data type"},
	    {0, "unknown data type"},
	    {0x100000000UL | 'BOOL', "unknown data type"},
	};
	for (const auto& entry : table)
		EXPECT_STREQ(name_of_data_type(entry.code), entry.name) << entry.code;
}

// A flattened ref (see entry_ref_flatten) that carries the given path.
std::vector<char>
flat_ref(const char* leaf, const std::string& path)
{
	// The expected texts depend on this device and directory pair not resolving, which makes
	// sprint_data fall back to the carried path.
	entry_ref ref(1, 2, leaf);
	std::vector<char> bytes((size_t)entry_ref_flattened_size(ref));
	EXPECT_EQ(entry_ref_flatten(ref, bytes.data(), bytes.size()), (ssize_t)bytes.size());
	// Removes the terminator of the empty path, so that the new path starts right after the leaf
	// name's terminator and brings its own.
	bytes.pop_back(); // the path the layer knew (none here)
	bytes.insert(bytes.end(), path.begin(), path.end());
	bytes.push_back('\0');
	return bytes;
}

std::string
render(BMessage& message, type_code type, const char* name, long index = 0)
{
	// A guard past the 256 bytes the caller promises shows any overrun.
	char buffer[300];
	// Filling with a known letter makes untouched bytes recognisable afterwards.
	memset(buffer, 'Z', sizeof buffer);
	sprint_data(buffer, (long)type, &message, name, index);
	for (size_t i = 256; i < sizeof buffer; i++)
		EXPECT_EQ(buffer[i], 'Z') << "written past 256 bytes at " << i;
	// The conversion to std::string stops at the first zero byte, so the text must have been
	// terminated.
	return buffer;
}

TEST(MessageNames, SprintDataRendersEachType)
{
	BMessage message;
	// One character more than the rendering keeps, to show exactly where it cuts.
	const std::string sixtyOne(61, 'x');
	const std::string longPath = "/" + std::string(70, 'p');
	// Only its address is used, as a pointer value to store and print.
	int anchor;
	BMessage nested(B_REFS_RECEIVED);
	BMessage unknownNested('kOpn');
	const uint8 color[4] = {1, 2, 3, 255};
	// Added below with its size alone, so a rendering that looked for a terminator would read too
	// far.
	const std::string mime(70, 'm'); // raw, no terminator
	std::vector<char> ref = flat_ref("file", "/home/user/file");
	std::vector<char> longRef = flat_ref("p", longPath);
	const char raw[5] = {1, 2, 3, 4, 5};

	ASSERT_EQ(message.AddBool("bool", true), B_OK);
	// A second value under the same name becomes index 1, which the table below asks for.
	ASSERT_EQ(message.AddBool("bool", false), B_OK);
	ASSERT_EQ(message.AddPoint("point", BPoint(1.5f, -2)), B_OK);
	ASSERT_EQ(message.AddInt8("int8", -5), B_OK);
	ASSERT_EQ(message.AddInt16("int16", -300), B_OK);
	ASSERT_EQ(message.AddInt32("int32", 123456), B_OK);
	ASSERT_EQ(message.AddInt64("int64", 5000000000LL), B_OK);
	// Minus 2 to the power 40, which needs more than 32 bits and appears below as -1099511627776.
	ASSERT_EQ(message.AddInt64("int64", -(1LL << 40)), B_OK);
	ASSERT_EQ(message.AddFloat("float", 1.5f), B_OK);
	ASSERT_EQ(message.AddDouble("double", -0.25), B_OK);
	ASSERT_EQ(message.AddDouble("huge", 1e300), B_OK);
	ASSERT_EQ(message.AddString("string", "short"), B_OK);
	ASSERT_EQ(message.AddString("string", sixtyOne.c_str()), B_OK);
	ASSERT_EQ(message.AddData("mime", B_MIME_TYPE, mime.data(), (ssize_t)mime.size()), B_OK);
	ASSERT_EQ(message.AddMessage("message", &nested), B_OK);
	ASSERT_EQ(message.AddMessage("message", &unknownNested), B_OK);
	ASSERT_EQ(message.AddPointer("pointer", &anchor), B_OK);
	ASSERT_EQ(message.AddRect("rect", BRect(0, 1.5f, 99, 49)), B_OK);
	ASSERT_EQ(message.AddData("color", B_RGB_COLOR_TYPE, color, 4), B_OK);
	// The false argument declares items of varying size; the two refs under this name differ in
	// length.
	ASSERT_EQ(message.AddData("ref", B_REF_TYPE, ref.data(), (ssize_t)ref.size(), false), B_OK);
	ASSERT_EQ(
	    message.AddData("ref", B_REF_TYPE, longRef.data(), (ssize_t)longRef.size(), false), B_OK);
	ASSERT_EQ(message.AddData("raw", B_RAW_TYPE, raw, 5), B_OK);

	char pointerText[32];
	// The text of %p depends on the C library, so the expected string is made with the same
	// format.
	snprintf(pointerText, sizeof pointerText, "%p", (void*)&anchor);
	const void* rawData;
	ssize_t rawSize;
	// Read after the last item is added, and the message is not changed afterwards, so that
	// sprint_data's own lookup should report the same address.
	ASSERT_EQ(message.FindData("raw", B_RAW_TYPE, &rawData, &rawSize), B_OK);
	char rawText[64];
	snprintf(rawText, sizeof rawText, "5 bytes at %p", rawData);

	// Each row asks for one item under a type. The last four cover a missing name, an index past
	// the end, a type other than the stored one, and a negative index.
	struct
	{
		type_code type;
		const char* name;
		long index;
		std::string expected;
	} const table[] = {
	    {B_BOOL_TYPE, "bool", 0, "true"},
	    {B_BOOL_TYPE, "bool", 1, "false"},
	    {B_POINT_TYPE, "point", 0, "1.5,-2.0"},
	    {B_INT8_TYPE, "int8", 0, "-5"},
	    {B_INT16_TYPE, "int16", 0, "-300"},
	    {B_INT32_TYPE, "int32", 0, "123456"},
	    {B_INT64_TYPE, "int64", 0, "5000000000"},
	    {B_INT64_TYPE, "int64", 1, "-1099511627776"},
	    {B_FLOAT_TYPE, "float", 0, "1.500000"},
	    {B_DOUBLE_TYPE, "double", 0, "-0.250000"},
	    {B_STRING_TYPE, "string", 0, "[short]"},
	    {B_STRING_TYPE, "string", 1, "[" + std::string(60, 'x') + "]"},
	    {B_MIME_TYPE, "mime", 0, std::string(60, 'm')},
	    {B_MESSAGE_TYPE, "message", 0, "B_REFS_RECEIVED"},
	    {B_MESSAGE_TYPE, "message", 1, "???"},
	    {B_POINTER_TYPE, "pointer", 0, pointerText},
	    {B_RECT_TYPE, "rect", 0, "0.0,1.5,99.0,49.0"},
	    {B_RGB_COLOR_TYPE, "color", 0, "R1 G2 B3 A255"},
	    {B_REF_TYPE, "ref", 0, "[/home/user/file]"},
	    {B_REF_TYPE, "ref", 1, "[" + longPath.substr(0, 60) + "]"},
	    {B_RAW_TYPE, "raw", 0, rawText},
	    // Items that cannot be found as asked give nothing.
	    {B_RAW_TYPE, "missing", 0, ""},
	    {B_RAW_TYPE, "raw", 1, ""},
	    {B_INT64_TYPE, "int32", 0, ""},
	    {B_INT32_TYPE, "int32", -1, ""},
	};
	for (const auto& entry : table) {
		// Adds the field name and index to a failure message, since the rows share one check.
		SCOPED_TRACE(std::string(entry.name) + " #" + std::to_string(entry.index));
		EXPECT_EQ(render(message, entry.type, entry.name, entry.index), entry.expected);
	}
	// A double too large for the buffer is cut, not written past it.
	std::string huge = render(message, B_DOUBLE_TYPE, "huge");
	// In %f form 1e300 has 301 digits before the point, so the text fills the 256 bytes: 255
	// characters and the terminator.
	EXPECT_EQ(huge.size(), 255u);
	EXPECT_EQ(huge.substr(0, 4), "1000");
}

// A ref shows where its entry is now, not where it was when it was added.
TEST(MessageNames, SprintDataShowsARefsCurrentPath)
{
	std::string dir = kits_testing::make_temp_dir("names");
	ASSERT_EQ(mkdir((dir + "/before").c_str(), 0755), 0);
	// The unnamed stream closes at the end of this statement, so the file exists before its ref is
	// taken.
	std::ofstream(dir + "/before/photo.jpg") << "x";
	entry_ref ref;
	ASSERT_EQ(get_ref_for_path((dir + "/before/photo.jpg").c_str(), &ref), B_OK);
	BMessage message;
	ASSERT_EQ(message.AddRef("refs", &ref), B_OK);
	// (The private home may be deep; the rendering keeps 60 characters.)
	auto shown = [](const std::string& path) { return "[" + path.substr(0, 60) + "]"; };
	EXPECT_EQ(render(message, B_REF_TYPE, "refs"), shown(dir + "/before/photo.jpg"));

	BEntry folder((dir + "/before").c_str());
	// Renames the folder and not the file, so the leaf name in the ref stays right while the path
	// changes.
	ASSERT_EQ(folder.Rename("after"), B_OK);
	// The same message is rendered again without a new AddRef, so the new path can only come from
	// resolving the ref.
	EXPECT_EQ(render(message, B_REF_TYPE, "refs"), shown(dir + "/after/photo.jpg"));
}

// The expected strings hold for little-endian machines: 'kOpn' is 0x6b4f706e, stored as 6e 70 4f
// 6b, which reads "npOk".
TEST(MessageNames, SeewhatFollowsMemoryOrder)
{
	struct
	{
		unsigned long code;
		const char* expected;
	} const table[] = {
	    {'kOpn', "npOk"}, {'DATA', "ATAD"}, {0x61620064, "64006261"}, // a zero byte
	    {0x7f414243, "4342417f"},                                     // DEL is not printable
	    {0x20202020, "    "},                                         // spaces are
	    {0x80414243, "43424180"},                                     // nor is a byte above 0x7e
	    {0x1414243ffUL, "ff434241"} // only the four low bytes count
	};
	for (const auto& entry : table) {
		char buffer[12];
		memset(buffer, 'Z', sizeof buffer);
		seewhat(entry.code, buffer);
		EXPECT_STREQ(buffer, entry.expected) << std::hex << entry.code;
		// The longest result fills indexes 0 to 8, so index 9 is the first byte that must stay
		// untouched.
		EXPECT_EQ(buffer[9], 'Z');
	}
}

} // namespace
