/*
 * Checks that a BBitmap comes back from its archive with the same bounds, colour space, row length
 * and bytes, and that damaged archives are refused. One helper sends a bitmap through the whole
 * chain of archiving, flattening, unflattening and instantiating; the other makes a small valid
 * archive that each damage case alters in one respect. Refusal is checked both through
 * Instantiate() and through the constructor that takes a message.
 */
#include <interface/Bitmap.h>

#include <app/Message.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Archives, flattens, unflattens and instantiates again, as a thumbnail attribute does.
std::unique_ptr<BBitmap>
round_trip(const BBitmap& bitmap, ssize_t* flatSize = nullptr)
{
	BMessage archive;
	EXPECT_EQ(bitmap.Archive(&archive, false), B_OK);
	ssize_t size = archive.FlattenedSize();
	if (flatSize != nullptr)
		*flatSize = size;
	std::vector<char> buffer(size);
	EXPECT_EQ(archive.Flatten(buffer.data(), size), B_OK);
	BMessage back;
	EXPECT_EQ(back.Unflatten(buffer.data(), size), B_OK);
	// The object is made from the class name in the archive, so this also tests that BBitmap can
	// be found by name. The cast gives null when nothing was made, and callers must check for that
	// before using the result.
	BArchivable* object = instantiate_object(&back);
	return std::unique_ptr<BBitmap>(dynamic_cast<BBitmap*>(object));
}

// A valid archive of a 4 x 2 CMAP8 bitmap, to damage field by field.
BMessage
good_archive()
{
	// Rows are 4 bytes long and there are two, so the pixels take 8 bytes; the damage cases below
	// pick their wrong sizes against that number.
	BBitmap bitmap(BRect(0, 0, 3, 1), B_CMAP8);
	memset(bitmap.Bits(), 7, bitmap.BitsLength());
	BMessage archive;
	bitmap.Archive(&archive, false);
	return archive;
}

} // namespace

// The cases cover rows that end in padding, a row length longer than needed and bounds away from
// the origin. In the 12-byte case 5 pixels would fit in 8 bytes, so a reader that worked out the
// row length afresh would fail.
TEST(BitmapArchive, EverySpaceRoundTripsExactly)
{
	struct Case {
		color_space space;
		BRect bounds;
		int32 bytesPerRow;
	} cases[] = {
		{B_RGB32, BRect(0, 0, 95, 71), B_ANY_BYTES_PER_ROW},
		{B_RGBA32, BRect(0, 0, 6, 4), B_ANY_BYTES_PER_ROW},
		{B_CMAP8, BRect(0, 0, 31, 31), B_ANY_BYTES_PER_ROW},
		{B_CMAP8, BRect(0, 0, 4, 2), 12}, // padded rows are kept
		{B_GRAY8, BRect(0, 0, 9, 3), B_ANY_BYTES_PER_ROW},
		{B_RGB16, BRect(0, 0, 5, 5), B_ANY_BYTES_PER_ROW},
		{B_RGB15, BRect(0, 0, 5, 5), B_ANY_BYTES_PER_ROW},
		{B_RGB24, BRect(0, 0, 5, 5), B_ANY_BYTES_PER_ROW},
		{B_GRAY1, BRect(0, 0, 40, 2), B_ANY_BYTES_PER_ROW},
		{B_RGB32, BRect(10, 20, 12, 21), B_ANY_BYTES_PER_ROW}, // bounds not at the origin
	};
	for (const Case& c : cases) {
		BBitmap bitmap(c.bounds, 0, c.space, c.bytesPerRow);
		ASSERT_EQ(bitmap.InitCheck(), B_OK);
		uint8* bits = static_cast<uint8*>(bitmap.Bits());
		// A fixed seed gives the same noise on every run. It fills the padding as well, so the
		// comparison below covers each byte of the buffer and not just the visible pixels.
		uint32 state = 12345;
		for (int32 i = 0; i < bitmap.BitsLength(); i++) {
			state = state * 1103515245 + 12345;
			bits[i] = (uint8)(state >> 16);
		}
		std::unique_ptr<BBitmap> back = round_trip(bitmap);
		ASSERT_NE(back, nullptr) << "space " << c.space;
		EXPECT_EQ(back->Bounds(), bitmap.Bounds());
		EXPECT_EQ(back->ColorSpace(), c.space);
		EXPECT_EQ(back->BytesPerRow(), bitmap.BytesPerRow());
		ASSERT_EQ(back->BitsLength(), bitmap.BitsLength());
		EXPECT_EQ(memcmp(back->Bits(), bitmap.Bits(), bitmap.BitsLength()), 0);
	}
}

// All bytes are alike, so the pixels shrink to almost nothing. The limit applies to the whole
// flattened message, with its field names and the other fields included.
TEST(BitmapArchive, FlatPicturesAreStoredCompressed)
{
	BBitmap thumbnail(BRect(0, 0, 95, 71), B_RGB32);
	memset(thumbnail.Bits(), 0x80, thumbnail.BitsLength());
	ssize_t size = 0;
	std::unique_ptr<BBitmap> back = round_trip(thumbnail, &size);
	ASSERT_NE(back, nullptr);
	EXPECT_LT(size, 2000); // 27 648 bytes of pixels
	EXPECT_EQ(memcmp(back->Bits(), thumbnail.Bits(), thumbnail.BitsLength()), 0);
	BMessage archive;
	thumbnail.Archive(&archive);
	const char* name = nullptr;
	EXPECT_EQ(archive.FindString("class", &name), B_OK);
	EXPECT_STREQ(name, "BBitmap");
}

TEST(BitmapArchive, MalformedArchivesAreRefused)
{
	struct Case {
		const char* what;
		void (*damage)(BMessage&);
	} cases[] = {
		{"no frame", [](BMessage& m) { m.RemoveName("_frame"); }},
		{"inverted frame", [](BMessage& m) { m.ReplaceRect("_frame", BRect(0, 0, -1, 1)); }},
		{"huge frame", [](BMessage& m) { m.ReplaceRect("_frame", BRect(0, 0, 1e9f, 1e9f)); }},
		{"NaN frame", [](BMessage& m) { m.ReplaceRect("_frame", BRect(0, 0, NAN, 1)); }},
		{"no colour space", [](BMessage& m) { m.RemoveName("_cspace"); }},
		{"unknown colour space", [](BMessage& m) { m.ReplaceInt32("_cspace", 0x7777); }},
		{"big-endian colour space", [](BMessage& m) { m.ReplaceInt32("_cspace", B_RGB32_BIG); }},
		{"rows too short", [](BMessage& m) { m.ReplaceInt32("_rowbytes", 2); }},
		{"negative rows", [](BMessage& m) { m.ReplaceInt32("_rowbytes", -4); }},
		{"rows absurdly long", [](BMessage& m) { m.ReplaceInt32("_rowbytes", INT32_MAX); }},
		{"rows not on 4-byte boundaries",
			[](BMessage& m) {
				// Two rows of 5 bytes need 10, and 10 are supplied, so the size is consistent and
				// only the alignment can be the reason for refusal.
				m.ReplaceInt32("_rowbytes", 5);
				m.RemoveName("_data");
				m.RemoveName("_zdata");
				char bytes[10] = {};
				m.AddData("_data", B_RAW_TYPE, bytes, 10);
			}},
		{"no pixels", [](BMessage& m) { m.RemoveName("_data"); m.RemoveName("_zdata"); }},
		{"too few pixels",
			[](BMessage& m) {
				// Both pixel fields are removed first, so the case does not depend on which of
				// them the archive used.
				m.RemoveName("_data");
				m.RemoveName("_zdata");
				m.AddData("_data", B_RAW_TYPE, "\1\2\3", 3);
			}},
		{"too many pixels",
			[](BMessage& m) {
				m.RemoveName("_data");
				m.RemoveName("_zdata");
				char bytes[20] = {};
				m.AddData("_data", B_RAW_TYPE, bytes, 20);
			}},
		{"garbage compressed pixels",
			[](BMessage& m) {
				m.RemoveName("_data");
				m.RemoveName("_zdata");
				m.AddData("_zdata", B_RAW_TYPE, "not zlib at all", 15);
			}},
		{"compressed pixels of the wrong size",
			[](BMessage& m) {
				// This is a sound compressed stream, but it holds 64 x 64 = 4096 bytes where 8 are
				// expected. Only the size after unpacking gives it away.
				BBitmap other(BRect(0, 0, 63, 63), B_CMAP8);
				BMessage big;
				other.Archive(&big);
				const void* data;
				ssize_t size;
				ASSERT_EQ(big.FindData("_zdata", B_RAW_TYPE, &data, &size), B_OK);
				m.RemoveName("_data");
				m.RemoveName("_zdata");
				m.AddData("_zdata", B_RAW_TYPE, data, size);
			}},
		{"another class", [](BMessage& m) { m.ReplaceString("class", "BView"); }},
	};
	{
		// Without this control the cases below could pass merely because good_archive() was itself
		// unusable.
		BMessage archive = good_archive();
		std::unique_ptr<BArchivable> object(BBitmap::Instantiate(&archive));
		ASSERT_NE(object, nullptr) << "the undamaged archive must work";
	}
	for (const Case& c : cases) {
		// Each case starts from a fresh archive, since the damage is done in place and would
		// otherwise add up.
		BMessage archive = good_archive();
		c.damage(archive);
		std::unique_ptr<BArchivable> object(BBitmap::Instantiate(&archive));
		EXPECT_EQ(object, nullptr) << c.what;
		BBitmap direct(&archive);
		// The class name matters to Instantiate(), which has to choose whether to build the
		// object. The constructor is called for a known class, so nothing is asked of it in that
		// case.
		if (strcmp(c.what, "another class") != 0) {
			EXPECT_NE(direct.InitCheck(), B_OK) << c.what;
		}
	}
	// The cast picks the message constructor, as a bare nullptr would also match the one that
	// copies a bitmap.
	BBitmap none(static_cast<BMessage*>(nullptr));
	EXPECT_NE(none.InitCheck(), B_OK);
	// A null target is reported ahead of the bitmap's own failed state; with a real message the
	// failed state shows.
	EXPECT_EQ(none.Archive(nullptr), B_BAD_VALUE);
	BMessage into;
	EXPECT_EQ(none.Archive(&into), B_NO_INIT);
}
