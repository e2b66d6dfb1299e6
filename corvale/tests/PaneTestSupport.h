// A headless window for the pane tests: it records the messages that reach it and wakes the test
// each time it has dispatched anything, so that tests wait for conditions, never for time.
#pragma once

#include "corvale/CorvalePrefs.h"
#include "corvale_lib/OutlineEntryListView.h"
#include "corvale_lib/Pooler.h"

#include <app/Message.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <storage/Entry.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/HeadlessApp.h"

namespace pane_testing {

namespace fs = std::filesystem;

// Only a guard against hangs.
constexpr auto kHangGuard = std::chrono::seconds(60);

struct Signal
{
	std::mutex lock;
	std::condition_variable changed;
	int64 count = 0;
	void Bump()
	{
		std::lock_guard<std::mutex> guard(lock);
		count++;
		changed.notify_all();
	}
};

class RecordingWindow : public BWindow
{
public:
	explicit RecordingWindow(Signal* signal) :
	    BWindow(BRect(40, 40, 839, 539), "panes", B_TITLED_WINDOW, 0), fSignal(signal)
	{
	}
	void MessageReceived(BMessage* message) override
	{
		received.push_back(*message);
		BWindow::MessageReceived(message);
	}
	void DispatchMessage(BMessage* message, BHandler* target) override
	{
		BWindow::DispatchMessage(message, target);
		fSignal->Bump();
	}
	// The messages of that kind the window itself received (read with the window locked).
	std::vector<BMessage> Received(uint32 what) const
	{
		std::vector<BMessage> found;
		for (const BMessage& message : received) {
			if (message.what == what)
				found.push_back(message);
		}
		return found;
	}

	std::vector<BMessage> received;

private:
	Signal* fSignal;
};

inline void
touch(const fs::path& path)
{
	std::ofstream(path) << "x";
}

inline entry_ref
ref_of(const fs::path& path)
{
	entry_ref ref;
	get_ref_for_path(path.c_str(), &ref);
	return ref;
}

// The rows' names of an entry list, top level, in order.
inline std::vector<std::string>
row_names(KOutlineEntryListView* list)
{
	std::vector<std::string> names;
	for (int32 i = 0; i < list->FullListCountItems(); i++) {
		auto* row = dynamic_cast<KDirectoryEntryItem*>(list->FullListItemAt(i));
		if (row != nullptr && row->OutlineLevel() == 0)
			names.push_back(row->Name());
	}
	return names;
}

// Selects the row of ref as a click does (the list announces it); false when it is not listed.
inline bool
user_select(KOutlineEntryListView* list, const entry_ref& ref)
{
	for (int32 i = 0; i < list->CountItems(); i++) {
		auto* row = dynamic_cast<KDirectoryEntryItem*>(list->ItemAt(i));
		if (row != nullptr && *row->Ref() == ref) {
			list->Select(i, false);
			return true;
		}
	}
	return false;
}

class PaneTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		fApp = std::make_unique<kits_testing::HeadlessApp>(900, 700);
		main_pooler = new KPooler();
		main_prefs = new KCorvalePrefs();
		fRoot = fs::path(getenv("HOME")) / ("panes-" + std::to_string(getpid()));
		fs::remove_all(fRoot);
		fs::create_directories(fRoot);
	}
	void TearDown() override
	{
		if (fWindow != nullptr && fWindow->Lock()) {
			thread_id thread = fWindow->Thread();
			fWindow->Quit();
			status_t result;
			wait_for_thread(thread, &result);
		}
		delete main_pooler;
		main_pooler = nullptr;
		delete main_prefs;
		main_prefs = nullptr;
		fApp.reset();
		fs::remove_all(fRoot);
	}

	// Puts view into a new shown window, filling it.
	void Show(BView* view)
	{
		fWindow = new RecordingWindow(&fSignal);
		fWindow->Lock();
		view->ResizeTo(fWindow->Bounds().Width(), fWindow->Bounds().Height());
		fWindow->AddChild(view);
		fWindow->Unlock();
		fWindow->Show();
		EXPECT_TRUE(fApp->WaitUntilIdle());
	}

	// Runs action with the window locked.
	void Locked(const std::function<void()>& action)
	{
		fWindow->Lock();
		action();
		fWindow->Unlock();
	}

	// Waits until the predicate holds with the window locked, woken by each dispatch (false
	// after the hang guard).
	bool WaitFor(const std::function<bool()>& predicate)
	{
		auto deadline = std::chrono::steady_clock::now() + kHangGuard;
		for (;;) {
			int64 seen;
			{
				std::lock_guard<std::mutex> guard(fSignal.lock);
				seen = fSignal.count;
			}
			fWindow->Lock();
			bool done = predicate();
			fWindow->Unlock();
			if (done)
				return true;
			std::unique_lock<std::mutex> guard(fSignal.lock);
			if (!fSignal.changed.wait_until(guard, deadline, [&] { return fSignal.count != seen; }))
				return false;
		}
	}

	void Post(BMessage* message, BHandler* handler)
	{
		fWindow->PostMessage(message, handler);
		EXPECT_TRUE(fApp->WaitUntilIdle());
	}

	std::unique_ptr<kits_testing::HeadlessApp> fApp;
	Signal fSignal;
	fs::path fRoot;
	RecordingWindow* fWindow = nullptr;
};

} // namespace pane_testing
