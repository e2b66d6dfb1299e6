// Attribute descriptions and file extensions in their message form.
#include <storage/MimeType.h>

#include <app/Message.h>
#include <support/TypeConstants.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Passes BMessage objects through BMimeType and checks the message form of attribute descriptions
// and file extensions. A message holds parallel arrays, so element i of each "attr:" field
// describes the same attribute, while extensions are one plain string array. The helper turns one
// named string array into a vector, which the tests then compare whole or search. The tests that
// write to the user's store delete their type first and last, so a record from an earlier run
// cannot change the result.
std::vector<std::string>
strings(const BMessage& message, const char* name)
{
	std::vector<std::string> out;
	const char* s = nullptr;
	// FindString fails at the first index past the end, which ends the loop; a field that is
	// absent gives an empty vector.
	for (int32 i = 0; message.FindString(name, i, &s) == B_OK; i++)
		out.push_back(s);
	return out;
}

} // namespace

TEST(MimeTypeMessages, ShippedTypesDescribeTheirAttributesInParallelArrays)
{
	struct Case
	{
		const char* type;
		std::vector<std::string> someNames;
	} cases[] = {
	    {"application/x-vnd.Be-query", {"_trk/qrystr"}},
	    {"image/jpeg", {"VOVAR:Width", "VOVAR:Height"}},
	    {"image/webp", {"VOVAR:Width", "VOVAR:Height"}},
	    {"image/x-portable-pixmap", {"VOVAR:Width", "VOVAR:Height"}}, // from "image"
	    {"text/x-email", {"MAIL:subject", "MAIL:from", "MAIL:to", "MAIL:when"}},
	    {"application/x-person", {"META:name", "META:email", "META:url", "META:phone"}},
	};
	for (const Case& c : cases) {
		// The message starts with a foreign what code and a stray field, to prove that GetAttrInfo
		// empties it before filling it.
		BMessage info('junk');
		info.AddString("left over", "x");
		ASSERT_EQ(BMimeType(c.type).GetAttrInfo(&info), B_OK) << c.type;
		EXPECT_EQ(info.GetInfo("left over", nullptr), B_NAME_NOT_FOUND);
		std::vector<std::string> names = strings(info, "attr:name");
		for (const std::string& name : c.someNames)
			EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
		// Every array has one element per attribute, with the stated types.
		const struct
		{
			const char* field;
			type_code type;
		} fields[] = {{"attr:public_name", B_STRING_TYPE}, {"attr:type", B_INT32_TYPE},
		    {"attr:viewable", B_BOOL_TYPE}, {"attr:editable", B_BOOL_TYPE},
		    {"attr:width", B_INT32_TYPE}, {"attr:alignment", B_INT32_TYPE}};
		for (const auto& f : fields) {
			type_code type = 0;
			int32 count = 0;
			ASSERT_EQ(info.GetInfo(f.field, &type, &count), B_OK) << c.type << " " << f.field;
			EXPECT_EQ(type, f.type) << f.field;
			// The number of names is the yardstick: a type with four names must have four elements
			// in each of the six other fields, or readers that walk them by index would pair the
			// wrong values.
			EXPECT_EQ(count, (int32)names.size()) << c.type << " " << f.field;
		}
	}

	BMessage info;
	ASSERT_EQ(BMimeType("image/png").GetAttrInfo(&info), B_OK);
	int32 type = 0;
	ASSERT_EQ(info.FindInt32("attr:type", 0, &type), B_OK);
	// The element is itself a type code stored as an int32, hence the cast; the first attribute
	// listed for image/png is an integer one.
	EXPECT_EQ((type_code)type, B_INT32_TYPE);
	// A type without attribute descriptions reports an error rather than an empty message with
	// B_OK.
	EXPECT_EQ(BMimeType(B_DIRECTORY_MIME_TYPE).GetAttrInfo(&info), B_ENTRY_NOT_FOUND);
}

TEST(MimeTypeMessages, SetAttrInfoRoundTripsAndNullRestoresTheShippedOnes)
{
	BMimeType type("application/x-person");
	// The result is ignored, since Delete fails with B_ENTRY_NOT_FOUND when the user has stored
	// nothing for the type.
	type.Delete();
	BMessage info;
	info.AddString("attr:name", "META:shoe");
	info.AddString("attr:public_name", "Shoe size");
	info.AddInt32("attr:type", B_INT32_TYPE);
	info.AddBool("attr:viewable", true);
	info.AddBool("attr:editable", true);
	info.AddInt32("attr:width", 40);
	info.AddInt32("attr:alignment", 1);
	info.AddString("attr:name", "META:hidden"); // missing elements take defaults
	ASSERT_EQ(type.SetAttrInfo(&info), B_OK);

	BMessage back;
	ASSERT_EQ(type.GetAttrInfo(&back), B_OK);
	EXPECT_EQ(strings(back, "attr:name"), (std::vector<std::string>{"META:shoe", "META:hidden"}));
	// The second attribute had no public name, so its own name stands in and the array keeps two
	// elements.
	EXPECT_EQ(
	    strings(back, "attr:public_name"), (std::vector<std::string>{"Shoe size", "META:hidden"}));
	int32 width = 0;
	ASSERT_EQ(back.FindInt32("attr:width", 0, &width), B_OK);
	EXPECT_EQ(width, 40);

	ASSERT_EQ(type.SetAttrInfo(nullptr), B_OK);
	ASSERT_EQ(type.GetAttrInfo(&back), B_OK);
	std::vector<std::string> names = strings(back, "attr:name");
	EXPECT_NE(std::find(names.begin(), names.end(), "META:email"), names.end());
	type.Delete();
}

TEST(MimeTypeMessages, FileExtensionsComeFromTheSharedDatabaseUnlessSet)
{
	BMessage extensions;
	ASSERT_EQ(BMimeType("image/jpeg").GetFileExtensions(&extensions), B_OK);
	std::vector<std::string> list = strings(extensions, "extensions");
	EXPECT_NE(std::find(list.begin(), list.end(), "jpg"), list.end());
	EXPECT_NE(std::find(list.begin(), list.end(), "jpeg"), list.end());

	BMimeType own("application/x-corvale-test-ext");
	own.Delete();
	EXPECT_EQ(own.GetFileExtensions(&extensions), B_ENTRY_NOT_FOUND);
	BMessage set;
	set.AddString("extensions", ".cvt");
	set.AddString("extensions", "corvale");
	ASSERT_EQ(own.SetFileExtensions(&set), B_OK);
	ASSERT_EQ(own.GetFileExtensions(&extensions), B_OK);
	// The leading dot of ".cvt" is dropped, "corvale" is kept as given, and the order is that of
	// the message.
	EXPECT_EQ(strings(extensions, "extensions"), (std::vector<std::string>{"cvt", "corvale"}));
	own.Delete();
}
