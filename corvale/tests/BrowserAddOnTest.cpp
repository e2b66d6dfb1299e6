// Corvale loaded into this process as a host loads it: process_refs opens one window per
// selected entry (the last one first), or one on the host's folder, and returns only once its
// own last window has gone and that window's thread has ended, also beside a second call.
#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/ListView.h>
#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <interface/Window.h>
#include <kernel/image.h>
#include <storage/Entry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/HeadlessApp.h"
#include "testing/TestHome.h"

#ifndef CORVALE_IMAGE
#error "CORVALE_IMAGE names the program image"
#endif

namespace fs = std::filesystem;

namespace {

typedef void (*process_refs_func)(entry_ref, BMessage*, void*);

// The window titled title, once it is there (a bounded wait).
BWindow*
find_window(const std::string& title)
{
	bigtime_t deadline = system_time() + 30000000;
	do {
		for (int32 i = 0; i < BPrivate::count_windows(); i++) {
			BWindow* window = BPrivate::window_at(i);
			if (window != nullptr && window->Lock()) {
				bool found = title == window->Title();
				window->Unlock();
				if (found)
					return window;
			}
		}
		snooze(1000);
	} while (system_time() < deadline);
	return nullptr;
}

void
close(BWindow* window)
{
	BMessenger(window).SendMessage(B_QUIT_REQUESTED);
}

} // namespace

TEST(BrowserAddOnTest, OneWindowPerEntryAndEachCallReturnsAfterItsLastWindow)
{
	kits_testing::HeadlessApp app(1024, 768);
	fs::path root = kits_testing::make_temp_dir("addon");
	for (const char* name : {"one", "two", "three", "four"})
		fs::create_directory(root / name);

	image_id image = load_add_on(CORVALE_IMAGE);
	ASSERT_GE(image, 0);
	process_refs_func process_refs = nullptr;
	ASSERT_EQ(get_image_symbol(image, "process_refs", B_SYMBOL_TYPE_TEXT,
	              reinterpret_cast<void**>(&process_refs)),
	    B_OK);

	entry_ref folder;
	get_ref_for_path(root.c_str(), &folder);
	BMessage refs(B_REFS_RECEIVED);
	for (const char* name : {"one", "two", "three"}) {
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
	for (const char* name : {"three", "two", "one"}) {
		BWindow* window = find_window((root / name).string());
		ASSERT_NE(window, nullptr) << name;
		windows.push_back(window);
	}
	ASSERT_TRUE(app.WaitUntilIdle());
	// Opened from the last entry to the first, each 25 pixels right of and below the one
	// before; an add-on window's File menu ends with the add-ons, with no "Quit".
	for (size_t i = 0; i < windows.size(); i++) {
		ASSERT_TRUE(windows[i]->Lock());
		if (i > 0) {
			windows[i - 1]->Lock();
			EXPECT_EQ(windows[i]->Frame().LeftTop() - windows[i - 1]->Frame().LeftTop(),
			    BPoint(25, 25));
			windows[i - 1]->Unlock();
		}
		BMenuBar* bar = windows[i]->KeyMenuBar();
		BMenu* file = nullptr;
		for (int32 j = 0; bar != nullptr && j < bar->CountItems(); j++)
			if (std::string(bar->ItemAt(j)->Label()) == "File")
				file = bar->SubmenuAt(j);
		ASSERT_NE(file, nullptr);
		EXPECT_STREQ(file->ItemAt(file->CountItems() - 1)->Label(), "Add-Ons");
		windows[i]->Unlock();
	}

	// A second call without a selection: one window on the host's folder; closing it ends
	// that call alone.
	BMessage none(B_REFS_RECEIVED);
	std::thread second([&] {
		process_refs(folder, &none, nullptr);
		secondDone = true;
	});
	BWindow* folderWindow = find_window(root.string());
	ASSERT_NE(folderWindow, nullptr);
	// Its four rows listed before it closes (rows still on their way when a window goes are
	// the list's to free).
	bigtime_t deadline = system_time() + 30000000;
	for (;;) {
		ASSERT_TRUE(folderWindow->Lock());
		auto* list = dynamic_cast<BListView*>(folderWindow->FindView("dir_list"));
		int32 rows = list != nullptr ? list->CountItems() : 0;
		folderWindow->Unlock();
		if (rows == 4)
			break;
		ASSERT_LT(system_time(), deadline);
		ASSERT_TRUE(app.WaitUntilIdle());
		snooze(1000);
	}
	close(windows[0]);
	close(windows[1]);
	close(folderWindow);
	second.join();
	EXPECT_TRUE(secondDone);
	ASSERT_TRUE(app.WaitUntilIdle());
	EXPECT_FALSE(firstDone);

	close(windows[2]);
	first.join();
	EXPECT_TRUE(firstDone);
	EXPECT_TRUE(app.WaitUntilIdle());
	unload_add_on(image);
}
