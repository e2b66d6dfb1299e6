/*
 * Tests the icon cache on real files in a temporary folder: which sizes it takes, when it keeps or
 * drops its bitmap and darkened copy, and what it paints. An icon has to be looked up before it
 * can be tinted or drawn, and the darkened copy is made by passing the icon's 8-bit pixels through
 * a static table. That table is shared by the caches of the whole process, so the test of its
 * first filling skips itself if it comes too late. The drawing tests sync the view before they
 * compare pixels.
 */
#include "corvale_lib/IconCache.h"

#include <interface/Bitmap.h>
#include <interface/InterfaceDefs.h>
#include <interface/Screen.h>
#include <interface/View.h>
#include <storage/Entry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class IconCacheTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/icon-cache-XXXXXX";
		// mkdtemp() writes the real name over the X's, so the pattern must be a writable array and
		// is the folder's path afterwards.
		ASSERT_NE(mkdtemp(pattern), nullptr);
		fDir = pattern;
		// A mix of kinds: plain text, an image by name, an empty file, a folder, a link.
		std::ofstream(fDir + "/notes.txt") << "some text";
		std::ofstream(fDir + "/picture.png") << "not really";
		std::ofstream(fDir + "/empty");
		fs::create_directory(fDir + "/folder");
		fs::create_symlink("notes.txt", fDir + "/link");
		for (const char* name : {"notes.txt", "picture.png", "empty", "folder", "link"})
			fNames.push_back(name);
	}
	void TearDown() override { fs::remove_all(fDir); }

	entry_ref Ref(const std::string& name)
	{
		entry_ref ref;
		// The entry is not told to follow links, so the ref for "link" names the link itself and
		// not notes.txt.
		BEntry(std::string(fDir + "/" + name).c_str()).GetRef(&ref);
		return ref;
	}

	std::string fDir;
	std::vector<std::string> fNames;
};

// Every pixel of the tinted copy is the table's image of the icon's pixel; transparent stays so.
void
expect_tinted(const BBitmap* icon, const BBitmap* tinted)
{
	// A failed ASSERT returns from this helper only; the calling test goes on.
	ASSERT_NE(icon, nullptr);
	ASSERT_NE(tinted, nullptr);
	ASSERT_EQ(tinted->ColorSpace(), B_CMAP8);
	ASSERT_EQ(tinted->BitsLength(), icon->BitsLength());
	const uint8* from = (const uint8*)icon->Bits();
	const uint8* to = (const uint8*)tinted->Bits();
	for (int32 i = 0; i < icon->BitsLength(); i++) {
		if (from[i] == B_TRANSPARENT_8_BIT)
			ASSERT_EQ(to[i], B_TRANSPARENT_8_BIT) << i;
		else
			ASSERT_EQ(to[i], KIconCache::tint_table[from[i]]) << i;
	}
}

} // namespace

TEST_F(IconCacheTest, AnInvalidScreenLeavesTheTintsToALaterCall)
{
	// The table stays filled for the life of the process, so the failing path can be seen only
	// before anything has been tinted.
	if (KIconCache::tint_table_initialized)
		GTEST_SKIP() << "the table was filled by an earlier test of this process";
	EXPECT_FALSE(KIconCache::init_tint_table(B_DARKEN_2_TINT, screen_id{7}));
	// The flag must stay false after a failure; it is what lets the next call, with a valid
	// screen, fill the table.
	EXPECT_FALSE(KIconCache::tint_table_initialized);
	EXPECT_TRUE(KIconCache::init_tint_table(B_DARKEN_2_TINT));
	EXPECT_TRUE(KIconCache::tint_table_initialized);

	BScreen screen;
	for (int32 i = 0; i < 256; i++) {
		// The transparent index has no colour to darken. It must map to itself, or the see-through
		// parts of an icon would turn solid.
		if (i == B_TRANSPARENT_8_BIT)
			continue;
		rgb_color dark = tint_color(screen.ColorForIndex((uint8)i), B_DARKEN_2_TINT);
		EXPECT_EQ(KIconCache::tint_table[i], screen.IndexForColor(dark)) << i;
	}
	EXPECT_EQ(KIconCache::tint_table[B_TRANSPARENT_8_BIT], B_TRANSPARENT_8_BIT);
}

TEST_F(IconCacheTest, ASizeOtherThan16Or32IsRefused)
{
	KIconCache cache;
	entry_ref ref = Ref("notes.txt");
	EXPECT_EQ(cache.IconWidth(), -1);
	// A refused size leaves no trace: the width remains -1, and tinting and drawing still answer
	// B_NO_INIT.
	EXPECT_EQ(cache.CacheTrackerIcon(&ref, (icon_size)24), B_BAD_VALUE);
	EXPECT_EQ(cache.IconWidth(), -1);
	EXPECT_EQ(cache.GetIcon(nullptr, true), B_NO_INIT);
	BBitmap target(BRect(0, 0, 31, 31), B_RGB32, true);
	BView* view = new BView(target.Bounds(), "v", 0, 0);
	target.AddChild(view);
	target.Lock();
	EXPECT_EQ(cache.DrawIcon(view, BPoint(0, 0)), B_NO_INIT);
	target.Unlock();
}

TEST_F(IconCacheTest, HitsReuseTheBitmapAndDropTheDarkenedCopy)
{
	KIconCache cache;
	entry_ref ref = Ref("notes.txt");
	ASSERT_EQ(cache.CacheTrackerIcon(&ref, B_LARGE_ICON), B_OK);
	const BBitmap* icon = cache.Icon();
	ASSERT_NE(icon, nullptr);
	EXPECT_EQ(icon->Bounds(), BRect(0, 0, 31, 31));
	EXPECT_EQ(cache.IconRect(), BRect(0, 0, 31, 31));
	EXPECT_EQ(cache.GetIcon(nullptr, true), B_OK);
	expect_tinted(cache.Icon(), cache.Highlighted());

	// The same file at the same size keeps the bitmap object, so the pointer is unchanged. The
	// darkened copy is dropped and has to be asked for again.
	ASSERT_EQ(cache.CacheTrackerIcon(&ref, B_LARGE_ICON), B_OK);
	EXPECT_EQ(cache.Icon(), icon);
	EXPECT_EQ(cache.Highlighted(), nullptr);

	// Another size needs another bitmap. BRect edges are inclusive, so 16 pixels span 0 to 15.
	ASSERT_EQ(cache.CacheTrackerIcon(&ref, B_MINI_ICON), B_OK);
	ASSERT_NE(cache.Icon(), nullptr);
	EXPECT_EQ(cache.Icon()->Bounds(), BRect(0, 0, 15, 15));
	EXPECT_EQ(cache.IconWidth(), 16);
}

TEST_F(IconCacheTest, AMissDropsTheBitmapAndTheNextHitMakesANewOne)
{
	KIconCache cache;
	entry_ref gone = Ref("notes.txt");
	ASSERT_EQ(cache.CacheTrackerIcon(&gone, B_MINI_ICON), B_OK);
	fs::remove(fDir + "/notes.txt");
	status_t status = cache.CacheTrackerIcon(&gone, B_MINI_ICON);
	ASSERT_NE(status, B_OK);
	EXPECT_EQ(cache.Icon(), nullptr);
	// The size asked for is remembered even though no bitmap is held. That is why drawing below
	// fails with B_ERROR and not with B_NO_INIT, as it does on a cache that never had a size.
	EXPECT_EQ(cache.IconWidth(), 16);
	BBitmap target(BRect(0, 0, 15, 15), B_RGB32, true);
	BView* view = new BView(target.Bounds(), "v", 0, 0);
	target.AddChild(view);
	target.Lock();
	EXPECT_EQ(cache.DrawIcon(view, BPoint(0, 0), true), B_ERROR);
	target.Unlock();

	entry_ref folder = Ref("folder");
	ASSERT_EQ(cache.CacheTrackerIcon(&folder, B_MINI_ICON), B_OK);
	ASSERT_NE(cache.Icon(), nullptr);
	EXPECT_EQ(cache.Icon()->Bounds(), BRect(0, 0, 15, 15));
}

TEST_F(IconCacheTest, ASelectedIconIsDrawnDarkenedOverTheBackground)
{
	KIconCache cache;
	entry_ref ref = Ref("folder");
	ASSERT_EQ(cache.CacheTrackerIcon(&ref, B_LARGE_ICON), B_OK);
	BBitmap* bitmap = nullptr;
	// The bitmap comes back locked with the view inside it. The caller draws, syncs, unlocks and
	// finally deletes the bitmap, which takes the view along.
	BView* view = make_offscreen_view(BRect(0, 0, 31, 31), &bitmap, false, true);
	view->SetHighColor(10, 200, 30);
	view->FillRect(view->Bounds());
	// In this mode transparent pixels of the icon are not painted, so the fill colour has to show
	// through there.
	view->SetDrawingMode(B_OP_OVER);
	EXPECT_EQ(cache.DrawIcon(view, BPoint(0, 0), true), B_OK);
	view->Sync();
	bitmap->Unlock();

	BScreen screen;
	const uint8* icon = (const uint8*)cache.Highlighted()->Bits();
	int32 iconRow = cache.Highlighted()->BytesPerRow();
	const uint8* bits = (const uint8*)bitmap->Bits();
	int32 opaque = 0;
	for (int32 y = 0; y < 32; y++) {
		for (int32 x = 0; x < 32; x++) {
			// Four bytes make a pixel, with blue first, then green and red.
			const uint8* p = bits + y * bitmap->BytesPerRow() + x * 4;
			uint8 index = icon[y * iconRow + x];
			rgb_color want = index == B_TRANSPARENT_8_BIT ? rgb_color{10, 200, 30, 255}
			                                              : screen.ColorForIndex(index);
			ASSERT_EQ(p[2], want.red) << x << "," << y;
			ASSERT_EQ(p[1], want.green) << x << "," << y;
			ASSERT_EQ(p[0], want.blue) << x << "," << y;
			opaque += index != B_TRANSPARENT_8_BIT;
		}
	}
	// Guards against an icon that is transparent throughout, for which the loop would pass without
	// having looked at one darkened pixel.
	EXPECT_GT(opaque, 0);
	expect_tinted(cache.Icon(), cache.Highlighted());
	delete bitmap;
}

TEST_F(IconCacheTest, AnOffscreenViewCoversItsBitmapAndStartsTransparent)
{
	BBitmap* bitmap = nullptr;
	// The frame is offset on purpose: it spans 16 by 8 pixels, and the view must still begin at
	// (0, 0) to cover the bitmap.
	BView* view = make_offscreen_view(BRect(10, 20, 25, 27), &bitmap, true, true);
	ASSERT_NE(bitmap, nullptr);
	EXPECT_TRUE(bitmap->IsLocked());
	EXPECT_EQ(view->Bounds(), BRect(0, 0, 15, 7));
	view->Sync();
	bitmap->Unlock();
	const uint8* bits = (const uint8*)bitmap->Bits();
	for (int32 y = 0; y < 8; y++) {
		for (int32 x = 0; x < 16; x++) {
			const uint8* p = bits + y * bitmap->BytesPerRow() + x * 4;
			ASSERT_EQ(p[2], B_TRANSPARENT_32_BIT.red) << x << "," << y;
			ASSERT_EQ(p[1], B_TRANSPARENT_32_BIT.green) << x << "," << y;
			ASSERT_EQ(p[0], B_TRANSPARENT_32_BIT.blue) << x << "," << y;
		}
	}
	// One Unlock() is enough, so the bitmap was handed over locked just once.
	EXPECT_FALSE(bitmap->IsLocked());
	delete bitmap;
}

TEST_F(IconCacheTest, ManyThreadsLookUpAndTintAtOnce)
{
	const int kThreads = 8;
	std::atomic<int> ready{0};
	std::atomic<int> failures{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++) {
		threads.emplace_back([&, t] {
			std::vector<entry_ref> refs;
			for (const std::string& name : fNames)
				refs.push_back(Ref(name));
			ready++;
			// Holds the threads until the last one is ready, so that they enter the lookup and the
			// filling of the table together.
			while (ready.load() < kThreads) {
			}
			for (int round = 0; round < 20; round++) {
				for (size_t i = 0; i < refs.size(); i++) {
					// Each round has a cache of its own, so the threads meet only in what the
					// caches share, such as the tint table.
					KIconCache cache;
					// Neighbouring threads ask for different sizes: in round 0, thread 0 wants the
					// first file large while thread 1 wants it mini.
					icon_size size = (round + i + t) % 2 ? B_MINI_ICON : B_LARGE_ICON;
					if (cache.CacheTrackerIcon(&refs[i], size) != B_OK ||
					    cache.GetIcon(nullptr, true) != B_OK || cache.Highlighted() == nullptr ||
					    cache.Icon()->Bounds().IntegerWidth() + 1 != size) {
						// The threads only count what went wrong; the check is made once they have
						// been joined.
						failures++;
						continue;
					}
					const uint8* from = (const uint8*)cache.Icon()->Bits();
					const uint8* to = (const uint8*)cache.Highlighted()->Bits();
					for (int32 k = 0; k < cache.Icon()->BitsLength(); k++) {
						if (to[k] != KIconCache::tint_table[from[k]]) {
							failures++;
							break;
						}
					}
				}
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(failures.load(), 0);
	EXPECT_TRUE(KIconCache::tint_table_initialized);
	EXPECT_EQ(KIconCache::tint_table[B_TRANSPARENT_8_BIT], B_TRANSPARENT_8_BIT);
}
