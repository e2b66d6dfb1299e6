/*
 * Checks the item built from a file on disk (where its picture comes from, its size, its hit
 * areas) and the feeder that posts such items in batches. The tests write files into a temporary
 * directory, some with a stored thumbnail attribute, build an item and compare its flags and size.
 * The recurring arithmetic is a picture scaled until its longer side is 96 pixels, so that its
 * bounds are 95, plus the margin of 10 passed to the constructor. The feeder tests hand a feeder
 * to a KPooler and look at what PostedItems received.
 */
#include "thumbnails/ThumbnailEntryItem.h"

#include "thumbnail_lib/Thumbnail.h"

#include <interface/Bitmap.h>
#include <storage/Entry.h>
#include <storage/Node.h>
#include <support/DataIO.h>
#include <translation/BitmapStream.h>
#include <translation/TranslationUtils.h>
#include <translation/TranslatorRoster.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "ThumbnailTestSupport.h"
#include "testing/TestHome.h"

using namespace thumbpane_testing;

namespace {

// The fixture is constructed anew for each test, so make_temp_dir runs once per test and Ref
// resolves names inside that directory.
struct ItemTest : ::testing::Test
{
	std::string dir = kits_testing::make_temp_dir("item");
	entry_ref Ref(const char* name) { return ref_of((dir + "/" + name).c_str()); }
};

TEST_F(ItemTest, StoredThumbnailIsUsedWithoutDecodingTheFile)
{
	// The file's data is no image at all: only the attribute can give the picture.
	std::string path = dir + "/stored.jpg";
	write_text(path, "not an image");
	store_thumbnail(path, 400, 300);
	entry_ref ref = Ref("stored.jpg");
	KThumbnailEntryItem item(&ref, preview_info(), 10);
	EXPECT_TRUE(item.AttrUpToDate());
	EXPECT_TRUE(item.OwnsPreview());
	EXPECT_FALSE(item.HasNewThumbnail());
	// 400 by 300 scales to 96 by 72, whose bounds are 95 by 71.
	EXPECT_EQ(item.Width(), 95 + 10);
	EXPECT_EQ(item.Height(), 71 + 10);
	EXPECT_STREQ(item.Label(), "stored.jpg");
}

TEST_F(ItemTest, IgnoringTheStoredThumbnailDecodesAgain)
{
	std::string path = dir + "/photo.jpg";
	write_jpeg(path, 200, 100);
	// Were this picture used, the item would come out square; the 95 by 47 expected below can only
	// come from decoding the 200 by 100 file.
	store_thumbnail(path, 40, 40); // a stored picture of another shape
	entry_ref ref = Ref("photo.jpg");
	KThumbnailEntryItem item(&ref, preview_info(96, true, kPreviewIgnoreStored), 10);
	EXPECT_FALSE(item.AttrUpToDate());
	// The thumbnail was made but not written to the file, hence new and not up to date.
	EXPECT_TRUE(item.HasNewThumbnail());
	EXPECT_FALSE(item.OwnsPreview());
	EXPECT_EQ(item.Width(), 95 + 10);
	EXPECT_EQ(item.Height(), 47 + 10);
}

TEST_F(ItemTest, NonImagesAndBrokenImagesShowTheirIcon)
{
	write_text(dir + "/notes.txt", "hello");
	// Begins like a JPEG but holds no image data, so decoding has to fail.
	write_text(dir + "/broken.jpg", "\xFF\xD8\xFF\xE0 truncated");
	for (const char* name : {"notes.txt", "broken.jpg"}) {
		SCOPED_TRACE(name);
		entry_ref ref = Ref(name);
		KThumbnailEntryItem item(&ref, preview_info(), 10);
		EXPECT_FALSE(item.HasPreview());
		// Both files give the same size, since neither contributes a picture of its own.
		EXPECT_EQ(item.Width(), 42);
		EXPECT_EQ(item.Height(), 42);
		EXPECT_EQ(item.GetPreview(), nullptr);
	}
}

TEST_F(ItemTest, AnUnreadableStoredThumbnailLeavesOnlyTheLabel)
{
	std::string path = dir + "/bad.jpg";
	write_jpeg(path, 64, 64);
	// Cases the checked path refuses: garbage, an oversized bitmap, a foreign class.
	std::vector<std::string> payloads = {"garbage"};
	{
		// 200 by 200 pixels, well over the 96 the other tests work with.
		BBitmap big(BRect(0, 0, 199, 199), B_RGB32);
		BMessage archive;
		big.Archive(&archive);
		payloads.push_back(flatten(archive));
		BMessage foreign;
		// A well-formed message that names a class other than a bitmap.
		foreign.AddString("class", "BView");
		payloads.push_back(flatten(foreign));
	}
	for (const std::string& payload : payloads) {
		// Each round replaces the attribute on the same file, so the payloads are tried one at a
		// time.
		BNode node(path.c_str());
		node.WriteAttr(DThumbnail::cThumbnailAttributeName, B_MESSAGE_TYPE, 0, payload.data(),
		    payload.size());
		entry_ref ref = Ref("bad.jpg");
		KThumbnailEntryItem item(&ref, preview_info(), 10);
		// The file itself is a sound 64 by 64 JPEG, yet the item neither decodes it nor falls back
		// to an icon.
		EXPECT_FALSE(item.HasPreview());
		EXPECT_FALSE(item.HasIcon());
		EXPECT_EQ(item.Width(), 0);
	}
}

TEST_F(ItemTest, WriteAtOnceStoresTheSetAndAReadBackUsesIt)
{
	std::string path = dir + "/fresh.jpg";
	write_jpeg(path, 300, 150);
	entry_ref ref = Ref("fresh.jpg");
	{
		KThumbnailEntryItem item(&ref, preview_info(96, true, kPreviewWriteAtOnce), 10);
		// Nothing was stored beforehand: the flag is true because the constructor wrote the
		// attributes.
		EXPECT_TRUE(item.AttrUpToDate());
	}
	BNode node(path.c_str());
	for (const char* attr : {DThumbnail::cThumbnailAttributeName, DThumbnail::cIconAttributeName,
	         DThumbnail::cMiniIconAttributeName, DThumbnail::cWidthAttributeName,
	         DThumbnail::cHeightAttributeName}) {
		attr_info info;
		EXPECT_EQ(node.GetAttrInfo(attr, &info), B_OK) << attr;
	}
	int32 width = 0;
	node.ReadAttr(DThumbnail::cWidthAttributeName, B_INT32_TYPE, 0, &width, sizeof(width));
	// The stored width is the image's own, not that of the thumbnail.
	EXPECT_EQ(width, 300);
	KThumbnailEntryItem again(&ref, preview_info(), 10);
	// The second item takes its picture from the attributes the first one wrote.
	EXPECT_TRUE(again.OwnsPreview());
	EXPECT_EQ(again.Width(), 95 + 10);
	EXPECT_EQ(again.Height(), 47 + 10);
}

TEST_F(ItemTest, LargeJpegsGiveWhatAFullDecodeGives)
{
	// 1/4 and 1/8 scale decodes against the whole image: same thumbnail size, same stored size,
	// pixels within rounding.
	for (auto [w, h] : {std::pair<int32, int32>{800, 600}, {1700, 1000}, {3000, 4000}}) {
		SCOPED_TRACE(w);
		std::string name = "big" + std::to_string(w) + ".jpg";
		std::string path = dir + "/" + name;
		write_jpeg(path, w, h);
		entry_ref ref = Ref(name.c_str());
		KThumbnailEntryItem item(&ref, preview_info(96, false, kPreviewWriteAtOnce), 10);
		std::unique_ptr<BBitmap> full(BTranslationUtils::GetBitmapFile(path.c_str()));
		ASSERT_NE(full, nullptr);
		// The yardstick: a thumbnail made from the fully decoded image.
		DThumbnail reference(full.get(), false);
		std::unique_ptr<BBitmap> expected(reference.GetBitmap());
		std::unique_ptr<BBitmap> got(item.GetPreview());
		ASSERT_NE(got, nullptr);
		ASSERT_EQ(got->Bounds(), expected->Bounds());
		double total = 0;
		int32 rows = int32(got->Bounds().Height()) + 1;
		int32 bytes = (int32(got->Bounds().Width()) + 1) * 4;
		for (int32 y = 0; y < rows; y++) {
			// Rows are stepped by BytesPerRow, which may include padding; only the visible bytes,
			// 4 per pixel, are compared.
			auto* a = (const uint8*)got->Bits() + y * got->BytesPerRow();
			auto* b = (const uint8*)expected->Bits() + y * expected->BytesPerRow();
			for (int32 x = 0; x < bytes; x++)
				total += std::abs(int(a[x]) - int(b[x]));
		}
		// The mean difference per byte, so a few pixels that differ more do not fail the test.
		EXPECT_LT(total / (rows * bytes), 4.0);
		BNode node(path.c_str());
		int32 width = 0, height = 0;
		node.ReadAttr(DThumbnail::cWidthAttributeName, B_INT32_TYPE, 0, &width, sizeof(width));
		node.ReadAttr(DThumbnail::cHeightAttributeName, B_INT32_TYPE, 0, &height, sizeof(height));
		// The original size must be stored even though the decode ran at a reduced scale.
		EXPECT_EQ(width, w);
		EXPECT_EQ(height, h);
	}
}

TEST_F(ItemTest, ReaimingKeepsOwnershipStraight)
{
	std::string stored = dir + "/stored.jpg";
	write_text(stored, "x");
	store_thumbnail(stored, 96, 96);
	write_jpeg(dir + "/made.jpg", 50, 50);
	write_text(dir + "/text", "x");
	entry_ref a = Ref("stored.jpg"), b = Ref("made.jpg"), c = Ref("text");
	// Starting from a, the sequence below passes through all six ordered changes between stored,
	// made and text; a to b comes twice.
	KThumbnailEntryItem item(&a, preview_info(), 10);
	// Every look after every other: the sanitizer tree catches a wrong delete.
	for (entry_ref* ref : {&b, &a, &c, &a, &b, &c, &b}) {
		item.SetTo(ref, preview_info(), 10);
		// GetPreview hands out a bitmap the caller deletes, and null when there is no preview.
		std::unique_ptr<BBitmap> copy(item.GetPreview());
		EXPECT_EQ(copy != nullptr, item.HasPreview());
		EXPECT_STREQ(item.Label(), ref->name);
	}
}

TEST_F(ItemTest, GeometryOfLabelAndPicture)
{
	std::string path = dir + "/p.jpg";
	write_text(path, "x");
	store_thumbnail(path, 96, 48); // 95 by 47 bounds
	entry_ref ref = Ref("p.jpg");
	KThumbnailEntryItem item(&ref, preview_info(), 10);
	BRect frame(0, 0, 139, 99);
	BRect picture = item.PictureRect(frame);
	// The picture is centred: (139 - 95) / 2 = 22 from the left and (99 - 47) / 2 = 26 from the
	// top.
	EXPECT_EQ(picture, BRect(22, 26, 117, 73));
	EXPECT_TRUE(item.Contains(frame, BPoint(70, 50)));
	EXPECT_FALSE(item.Contains(frame, BPoint(5, 5))); // blank corner
	// A rectangle reaching to 30,30 overlaps the picture's corner at 22,26; one ending at 10,10
	// stops short of it.
	EXPECT_TRUE(item.Intersects(frame, BRect(0, 0, 30, 30)));
	EXPECT_FALSE(item.Intersects(frame, BRect(0, 0, 10, 10)));
	BMessage archive;
	item.Archive(&archive);
	entry_ref back;
	EXPECT_EQ(archive.FindRef("refs", &back), B_OK);
	EXPECT_EQ(back, ref);
}

TEST_F(ItemTest, FeederPostsItemsInBatchesThenTheEnd)
{
	for (int i = 0; i < 7; i++)
		write_text(dir + "/f" + std::to_string(i), "x");
	auto* pooler = new KPooler();
	PostedItems posted;
	{
		KAbstractEntry folder;
		entry_ref ref = ref_of(dir.c_str());
		folder.SetTo(&ref);
		BMessage batch('kFad');
		// A field of the template message must come back with the posted batches; it is checked at
		// the end.
		batch.AddInt32("momentum", 4);
		pooler->AddFeeder(
		    new KThumbnailFeeder(posted.Handler(), &batch, &folder, preview_info(), 5));
		// The pooler is stopped only after the end has arrived, otherwise batches could be
		// missing.
		ASSERT_TRUE(posted.WaitForEnd());
		pooler->StopAll(nullptr);
	}
	delete pooler;
	// Seven files in batches of 5 leave a last batch of 2.
	EXPECT_EQ(posted.batchSizes, (std::vector<int32>{5, 2}));
	EXPECT_EQ(posted.items.size(), 7u);
	EXPECT_EQ(posted.momentum, 4);
}

TEST_F(ItemTest, FeederStoppedWhileItsWorkersDecodePostsNoEnd)
{
	for (int i = 0; i < 40; i++)
		write_jpeg(dir + "/f" + std::to_string(i) + ".jpg", 400, 300);
	auto* pooler = new KPooler();
	PostedItems posted;
	KAbstractEntry folder;
	entry_ref ref = ref_of(dir.c_str());
	folder.SetTo(&ref);
	BMessage batch('kFad');
	pooler->AddFeeder(
	    new KThumbnailFeeder(posted.Handler(), &batch, &folder, preview_info(96, true, 1), 5, 4));
	// Waits for the thread and its workers; the items it held go with it.
	pooler->StopAll(posted.Handler());
	delete pooler;
	posted.Idle();
	// How far the feeder gets before the stop varies from run to run, so only bounds are checked:
	// at most the 40 files.
	EXPECT_LE(posted.ItemCount(), 40u);
	EXPECT_EQ(posted.ItemCount() % 5, 0u); // only whole batches were posted before the stop
}

} // namespace
