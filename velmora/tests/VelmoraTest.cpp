// Velmora loaded as an add-on into this process, as a host loads it: the show runs on its own
// window, stops, and process_refs returns.
#include <app/Application.h>
#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/Window.h>
#include <kernel/image.h>
#include <storage/Entry.h>

#include "slide_show/SlideShow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "testing/HeadlessApp.h"

#ifndef VELMORA_IMAGE
#error "VELMORA_IMAGE names the program image"
#endif

namespace fs = std::filesystem;

namespace {

typedef void (*process_refs_func)(entry_ref, BMessage*, void*);

void
write_image(const fs::path& path, int width)
{
	std::ofstream out(path, std::ios::binary);
	out << "P6\n" << width << " 10\n255\n" << std::string(size_t(width) * 30, char(0x20));
}

// The slide show window of the add-on, once it is shown.
BWindow*
find_show()
{
	for (int round = 0; round < 20000; round++) {
		for (int32 i = 0; i < BPrivate::count_windows(); i++) {
			BWindow* window = BPrivate::window_at(i);
			if (window != nullptr && strcmp(window->Title(), "slide_show") == 0)
				return window;
		}
		snooze(1000);
	}
	return nullptr;
}

} // namespace

TEST(VelmoraTest, AsAnAddOnTheShowRunsStopsAndReturns)
{
	kits_testing::HeadlessApp app(800, 600);
	char pattern[] = "/tmp/velmoraXXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	fs::path root = pattern;
	write_image(root / "a.ppm", 51);
	write_image(root / "b.ppm", 52);

	image_id image = load_add_on(VELMORA_IMAGE);
	ASSERT_GE(image, 0);
	process_refs_func process_refs = nullptr;
	ASSERT_EQ(get_image_symbol(image, "process_refs", B_SYMBOL_TYPE_TEXT,
	              reinterpret_cast<void**>(&process_refs)),
	    B_OK);
	entry_ref folder;
	get_ref_for_path(root.c_str(), &folder);
	BMessage refs(B_REFS_RECEIVED);
	for (const char* name : {"a.ppm", "b.ppm"}) {
		entry_ref ref;
		get_ref_for_path((root / name).c_str(), &ref);
		refs.AddRef("refs", &ref);
	}
	std::thread host([&] { process_refs(folder, &refs, nullptr); });

	BWindow* show = find_show();
	ASSERT_NE(show, nullptr);
	ASSERT_TRUE(app.WaitUntilIdle());
	show->Lock();
	BView* view = show->FindView("slide_show");
	ASSERT_NE(view, nullptr);
	show->Unlock();
	// The controller floats beside it (made right after the show's window).
	for (int round = 0; round < 20000 && BPrivate::count_windows() < 2; round++)
		snooze(1000);
	EXPECT_EQ(BPrivate::count_windows(), 2);

	BMessage stop(kSlideShowStop);
	show->PostMessage(&stop, view);
	host.join();
	ASSERT_TRUE(app.WaitUntilIdle());
	// The controller quits with the show, on its own thread.
	for (int round = 0; round < 20000 && BPrivate::count_windows() > 0; round++)
		snooze(1000);
	EXPECT_EQ(BPrivate::count_windows(), 0);
	EXPECT_EQ(unload_add_on(image), B_OK);
	fs::remove_all(root);
}
