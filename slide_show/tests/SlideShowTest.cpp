#include "slide_show/SlideShow.h"

#include <app/Application.h>
#include <interface/Bitmap.h>
#include <interface/InterfaceDefs.h>
#include <interface/Window.h>
#include <storage/Directory.h>
#include <storage/Entry.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testing/HeadlessApp.h"

namespace fs = std::filesystem;

namespace {

// Long enough that no pulse comes by itself during a test: the tests drive the pulses.
const bigtime_t kInterval = 60000000;

// A picture of its own width, so that the one shown tells which file it was.
void
write_image(const fs::path& path, int width, int height = 10)
{
	std::ofstream out(path, std::ios::binary);
	out << "P6\n" << width << " " << height << "\n255\n";
	out << std::string(size_t(width) * height * 3, char(0x40));
}

class SlideShowTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/slideshowXXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		fRoot = pattern;
	}
	void TearDown() override
	{
		if (fWindow != nullptr && fWindow->Lock())
			fWindow->Quit();
		fs::remove_all(fRoot);
	}

	void Start(uint32 options, const std::vector<fs::path>& paths)
	{
		BMessage refs(B_REFS_RECEIVED);
		for (const fs::path& path : paths) {
			entry_ref ref;
			ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
			refs.AddRef("refs", &ref);
		}
		fShow = new KSlideShow(options, 0);
		fWindow = fShow->Go(nullptr, &refs, kInterval);
		ASSERT_NE(fWindow, nullptr);
		ASSERT_TRUE(fApp.WaitUntilIdle());
	}

	// The width of the picture shown (0: none), after one more pulse when asked.
	int Shown(bool pulse = false)
	{
		fWindow->Lock();
		if (pulse)
			fShow->Pulse();
		const BBitmap* bitmap = fShow->Bitmap();
		int width = bitmap != nullptr ? bitmap->Bounds().IntegerWidth() + 1 : 0;
		fWindow->Unlock();
		return width;
	}

	kits_testing::HeadlessApp fApp{800, 600};
	fs::path fRoot;
	KSlideShow* fShow = nullptr;
	BWindow* fWindow = nullptr;
};

// The images under folder in the order a walk meets them: each folder's entries in directory
// order, entering subfolders as they come.
void
walk_order(const fs::path& folder, std::vector<int>* widths)
{
	BDirectory directory(folder.c_str());
	entry_ref ref;
	while (directory.GetNextRef(&ref) == B_OK) {
		fs::path path = folder / ref.name;
		if (fs::is_directory(fs::symlink_status(path)))
			walk_order(path, widths);
		else if (path.extension() == ".ppm")
			widths->push_back(std::stoi(path.stem().string()));
	}
}

} // namespace

TEST_F(SlideShowTest, RefsAreShownInOrderAndAgain)
{
	std::vector<fs::path> paths;
	for (int width : {11, 12, 13}) {
		paths.push_back(fRoot / (std::to_string(width) + ".ppm"));
		write_image(paths.back(), width);
	}
	Start(12, paths);
	EXPECT_EQ(Shown(), 11); // at once, without waiting for a pulse
	EXPECT_EQ(Shown(true), 12);
	EXPECT_EQ(Shown(true), 13);
	EXPECT_EQ(Shown(true), 13); // the end of the list: the next pulse starts it over
	EXPECT_EQ(Shown(true), 11);
	EXPECT_EQ(fShow->State(), 1);
}

TEST_F(SlideShowTest, FoldersAreWalkedInDirectoryOrderOncePerPass)
{
	fs::create_directories(fRoot / "album/sub");
	write_image(fRoot / "album/21.ppm", 21);
	write_image(fRoot / "album/22.ppm", 22);
	write_image(fRoot / "album/sub/23.ppm", 23);
	std::ofstream(fRoot / "album/notes.txt") << "not an image";
	// A link back to the album: followed, but the album is walked once per pass.
	fs::create_directory_symlink(fRoot / "album", fRoot / "album/sub/loop");
	std::vector<int> expected;
	walk_order(fRoot / "album", &expected);
	ASSERT_EQ(expected.size(), 3u);

	Start(12, {fRoot / "album"});
	std::vector<int> shown{Shown()};
	for (int i = 0; i < 2; i++)
		shown.push_back(Shown(true));
	EXPECT_EQ(shown, expected);
	// The pass ends; the next one walks the folder again, from its start.
	Shown(true);
	std::vector<int> again{Shown(true)};
	for (int i = 0; i < 2; i++)
		again.push_back(Shown(true));
	EXPECT_EQ(again, expected);
}

TEST_F(SlideShowTest, WhatIsNotAnImageIsDropped)
{
	write_image(fRoot / "31.ppm", 31);
	std::ofstream(fRoot / "text.txt") << "words";
	write_image(fRoot / "32.ppm", 32);
	fs::create_directories(fRoot / "folder");
	write_image(fRoot / "folder/33.ppm", 33);
	// Without folder walking a folder is no image either.
	Start(4, {fRoot / "31.ppm", fRoot / "text.txt", fRoot / "32.ppm", fRoot / "folder"});
	EXPECT_EQ(Shown(), 31);
	EXPECT_EQ(Shown(true), 32); // the text file is passed over in the same pulse
	Shown(true);                // the folder is dropped; the end of the list
	EXPECT_EQ(Shown(true), 31);
	EXPECT_EQ(Shown(true), 32);
	EXPECT_EQ(Shown(true), 32);
	EXPECT_EQ(Shown(true), 31);
}

TEST_F(SlideShowTest, PauseTheSliderAndEscape)
{
	write_image(fRoot / "41.ppm", 41);
	write_image(fRoot / "42.ppm", 42);
	Start(12, {fRoot / "41.ppm", fRoot / "42.ppm"});
	BMessage pause(kSlideShowPause);
	fWindow->PostMessage(&pause, fShow);
	ASSERT_TRUE(fApp.WaitUntilIdle());
	EXPECT_EQ(fShow->State(), 2);
	EXPECT_EQ(Shown(true), 41);
	BMessage resume(kSlideShowContinue);
	fWindow->PostMessage(&resume, fShow);
	ASSERT_TRUE(fApp.WaitUntilIdle());
	EXPECT_EQ(Shown(true), 42);

	BMessage fastest(kSlideShowDelay);
	fastest.AddInt32("be:value", 500000);
	fWindow->PostMessage(&fastest, fShow);
	ASSERT_TRUE(fApp.WaitUntilIdle());
	fWindow->Lock();
	EXPECT_EQ(fWindow->PulseRate(), 500000);
	fWindow->Unlock();

	// Escape in the full-screen window ends the show and its controller.
	fWindow->Lock();
	fWindow->Activate(true);
	fWindow->Unlock();
	ASSERT_TRUE(fApp.WaitUntilIdle());
	int32 before = be_app->CountWindows();
	EXPECT_GE(before, 2);
	fApp.Key("\x1b", 0, B_ESCAPE);
	ASSERT_TRUE(fApp.WaitUntilIdle());
	// The controller quits on its own thread, after the show's window.
	for (int round = 0; round < 20000 && be_app->CountWindows() > before - 2; round++)
		snooze(1000);
	EXPECT_EQ(be_app->CountWindows(), before - 2);
	fWindow = nullptr;
}

TEST_F(SlideShowTest, AnImageLargerThanTheScreenIsCentredWithANegativeOrigin)
{
	write_image(fRoot / "1000.ppm", 1000, 700);
	Start(12, {fRoot / "1000.ppm"});
	fWindow->Lock();
	BPoint origin = fShow->Origin();
	fWindow->Unlock();
	EXPECT_EQ(origin, BPoint((799 - 999) * 0.5f, (599 - 699) * 0.5f));
}
