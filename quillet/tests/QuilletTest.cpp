// Quillet loaded as an add-on into this process, as a host loads it: one window per entry,
// placed 20 pixels apart, and process_refs returns once its own windows are closed, also when
// a second call runs beside it.
#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/Window.h>
#include <kernel/image.h>
#include <storage/Entry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/HeadlessApp.h"

#ifndef QUILLET_IMAGE
#error "QUILLET_IMAGE names the program image"
#endif

namespace fs = std::filesystem;

namespace {

typedef void (*process_refs_func)(entry_ref, BMessage*, void*);

BWindow*
find_window(const std::string& title)
{
	for (int round = 0; round < 20000; round++) {
		for (int32 i = 0; i < BPrivate::count_windows(); i++) {
			BWindow* window = BPrivate::window_at(i);
			if (window != nullptr && title == window->Title())
				return window;
		}
		snooze(1000);
	}
	return nullptr;
}

void
close(BWindow* window)
{
	BMessenger(window).SendMessage(B_QUIT_REQUESTED);
}

} // namespace

TEST(QuilletTest, AsAnAddOnOneWindowPerEntryAndEachCallWaitsForItsOwn)
{
	kits_testing::HeadlessApp app(800, 600);
	char pattern[] = "/tmp/quilletXXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	fs::path root = pattern;
	for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
		std::ofstream(root / name) << name;

	image_id image = load_add_on(QUILLET_IMAGE);
	ASSERT_GE(image, 0);
	process_refs_func process_refs = nullptr;
	ASSERT_EQ(get_image_symbol(image, "process_refs", B_SYMBOL_TYPE_TEXT,
	              reinterpret_cast<void**>(&process_refs)),
	    B_OK);
	entry_ref folder;
	get_ref_for_path(root.c_str(), &folder);
	BMessage refs(B_REFS_RECEIVED);
	for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
		entry_ref ref;
		get_ref_for_path((root / name).c_str(), &ref);
		refs.AddRef("refs", &ref);
	}
	std::atomic<bool> firstDone{false}, secondDone{false};
	std::thread first([&] {
		process_refs(folder, &refs, nullptr);
		firstDone = true;
	});
	std::vector<BWindow*> windows;
	for (const char* name : {"c.txt", "b.txt", "a.txt"}) {
		BWindow* window = find_window(std::string(name) + " info");
		ASSERT_NE(window, nullptr) << name;
		windows.push_back(window);
	}
	ASSERT_TRUE(app.WaitUntilIdle());
	// Opened from the last ref to the first, each 20 pixels right of and below the one before.
	for (size_t i = 1; i < windows.size(); i++) {
		windows[i]->Lock();
		windows[i - 1]->Lock();
		EXPECT_EQ(
		    windows[i]->Frame().LeftTop() - windows[i - 1]->Frame().LeftTop(), BPoint(20, 20));
		windows[i - 1]->Unlock();
		windows[i]->Unlock();
	}

	// A second call beside the first: closing its window ends it alone.
	BMessage more(B_REFS_RECEIVED);
	entry_ref d;
	get_ref_for_path((root / "d.txt").c_str(), &d);
	more.AddRef("refs", &d);
	std::thread second([&] {
		process_refs(folder, &more, nullptr);
		secondDone = true;
	});
	BWindow* dWindow = find_window("d.txt info");
	ASSERT_NE(dWindow, nullptr);
	close(windows[0]);
	close(dWindow);
	second.join();
	EXPECT_TRUE(secondDone);
	ASSERT_TRUE(app.WaitUntilIdle());
	EXPECT_FALSE(firstDone);

	close(windows[1]);
	close(windows[2]);
	first.join();
	EXPECT_TRUE(firstDone);
	fs::remove_all(root);
}
