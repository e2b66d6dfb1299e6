/*
 * Runs a BApplication on its own thread against a headless display and feeds that display pointer
 * and key events. The input methods cut coordinates to whole pixels, inject their events and then
 * call WaitUntilIdle, so results can normally be checked as soon as they return. WaitUntilIdle
 * compares counters of the windows before and after a probe message, in rounds. Teardown has a
 * fixed order: settle, close the windows, quit the application, join its thread, then uninstall
 * the display.
 */
#include "testing/HeadlessApp.h"

#include <app/Application.h>
#include <app/Messenger.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <cstring>
#include <future>
#include <vector>

namespace kits_testing {

HeadlessApp::HeadlessApp(int32 width, int32 height, const char* signature) :
    HeadlessApp(width, height, [sig = std::string(signature)] { return new BApplication(sig.c_str()); })
{
}

HeadlessApp::HeadlessApp(int32 width, int32 height, std::function<BApplication*()> makeApplication) :
    fScreen(new display::HeadlessDisplay(width, height)), fApp(nullptr)
{
	// Installed before the thread starts, so the display is in place when the application is
	// constructed.
	display::Display::SetDefault(fScreen);
	std::promise<BApplication*> made;
	std::future<BApplication*> ready = made.get_future();
	fThread = std::thread([&made, makeApplication] {
		BApplication* app = makeApplication();
		made.set_value(app);
		app->Run();
		delete app;
	});
	// Blocks until the application object exists, so fApp is set before other methods can be
	// called.
	fApp = ready.get();
}

HeadlessApp::~HeadlessApp()
{
	WaitUntilIdle();
	// Windows left open by a test go with the application.
	for (int32 i = BPrivate::count_windows() - 1; i >= 0; i--) {
		// Going from the last index down keeps the lower indices valid as windows leave the list.
		BWindow* window = BPrivate::window_at(i);
		if (window != nullptr && window->Lock())
			window->Quit();
	}
	fApp->PostMessage(B_QUIT_REQUESTED);
	// The thread ends after Run has returned and the application is deleted, so the display is
	// still installed for all of that.
	fThread.join();
	display::Display::SetDefault(nullptr);
}

// A round notes the counters of each running window, posts a probe to it, waits for the probes and
// compares. It is quiet when each probed window dispatched the probe alone, has no work left, and
// no other window is running. Any other outcome starts a new round, until 20 seconds have passed.
// With no windows the first round succeeds once the wait for the application returns.
bool
HeadlessApp::WaitUntilIdle()
{
	const bigtime_t limit = system_time() + 20000000;
	while (system_time() < limit) {
		// The application first: what it posts to windows then lands before their probes.
		BPrivate::wait_for_idle(BMessenger(fApp), 5000000);
		struct Seen
		{
			BWindow* window;
			uint64 dispatched, probes;
			bool gone;
		};
		std::vector<Seen> seen;
		for (int32 i = 0; i < BPrivate::count_windows(); i++) {
			BWindow* w = BPrivate::window_at(i);
			uint64 dispatched, probes;
			bool work, running;
			if (w == nullptr ||
			    !BPrivate::window_idle_state(w, &dispatched, &probes, &work, &running) || !running)
				continue;
			// The counters were read before this post, so they are the baseline for the
			// comparison. A window that refuses the probe is not followed, but still counts as
			// running below.
			if (BPrivate::window_post_probe(w))
				seen.push_back(Seen{w, dispatched, probes, false});
		}
		// Messages are handled in order: once the probe is through, so is all that came before.
		for (Seen& s : seen) {
			for (;;) {
				uint64 dispatched, probes;
				bool work, running;
				// The window may be deleted at any moment, so its pointer is only handed to the
				// helper, whose false result is taken to mean that it is gone.
				if (!BPrivate::window_idle_state(s.window, &dispatched, &probes, &work, &running)) {
					s.gone = true;
					break;
				}
				// The time limit applies here too, so a window that hangs cannot hold this loop
				// forever.
				if (probes != s.probes || system_time() >= limit)
					break;
				snooze(200);
			}
		}
		bool quiet = true;
		int32 alive = 0;
		for (Seen& s : seen) {
			uint64 dispatched, probes;
			bool work, running;
			if (s.gone ||
			    !BPrivate::window_idle_state(s.window, &dispatched, &probes, &work, &running)) {
				// A window that vanished may have caused messages elsewhere, so the round does not
				// count.
				quiet = false;
				continue;
			}
			alive++;
			// If 7 messages were dispatched before the probe, 8 means the probe alone; 9 means
			// something else ran and may have posted more.
			if (dispatched != s.dispatched + 1 || work)
				quiet = false;
		}
		// A window that started running during the round needs a round of its own.
		int32 running = 0;
		for (int32 i = 0; i < BPrivate::count_windows(); i++) {
			uint64 dispatched, probes;
			bool work, isRunning;
			BWindow* w = BPrivate::window_at(i);
			if (w != nullptr &&
			    BPrivate::window_idle_state(w, &dispatched, &probes, &work, &isRunning) &&
			    isRunning)
				running++;
		}
		if (quiet && alive == (int32)seen.size() && running == alive)
			return true;
	}
	return false;
}

void
HeadlessApp::MoveTo(BPoint where)
{
	fScreen->MovePointer((int32)where.x, (int32)where.y);
	WaitUntilIdle();
}

void
HeadlessApp::Press(uint32 buttons)
{
	fScreen->PressButtons(buttons);
	WaitUntilIdle();
}

void
HeadlessApp::Release(uint32 buttons)
{
	fScreen->ReleaseButtons(buttons);
	WaitUntilIdle();
}

void
HeadlessApp::Click(BPoint where, uint32 buttons)
{
	// The three events go in together with one wait at the end, whereas Press followed by Release
	// would let the windows settle in between.
	fScreen->MovePointer((int32)where.x, (int32)where.y);
	fScreen->PressButtons(buttons);
	fScreen->ReleaseButtons(buttons);
	WaitUntilIdle();
}

void
HeadlessApp::DoubleClick(BPoint where, uint32 buttons)
{
	Click(where, buttons);
	Click(where, buttons);
}

void
HeadlessApp::Drag(BPoint from, BPoint to, int32 steps, uint32 buttons)
{
	fScreen->MovePointer((int32)from.x, (int32)from.y);
	fScreen->PressButtons(buttons);
	WaitUntilIdle();
	for (int32 i = 1; i <= steps; i++) {
		// From x 0 to 100 in 4 steps the pointer stops at 25, 50, 75 and 100. The wait after each
		// stop lets the windows handle it separately.
		float t = (float)i / steps;
		fScreen->MovePointer(
		    (int32)(from.x + (to.x - from.x) * t), (int32)(from.y + (to.y - from.y) * t));
		WaitUntilIdle();
	}
	fScreen->ReleaseButtons(buttons);
	WaitUntilIdle();
}

void
HeadlessApp::Key(const char* bytes, uint32 modifiers, int32 key)
{
	fScreen->PressKey(bytes, key, modifiers);
	fScreen->ReleaseKey(bytes, key, modifiers);
	// Cleared so that the modifiers do not carry over to later input.
	fScreen->SetModifiers(0);
	WaitUntilIdle();
}

void
HeadlessApp::Type(const char* text, uint32 modifiers)
{
	const unsigned char* p = (const unsigned char*)text;
	while (*p != 0) {
		// One character: its lead byte and continuation bytes.
		int length = *p < 0x80 ? 1 : *p < 0xe0 ? 2 : *p < 0xf0 ? 3 : 4;
		char bytes[8] = {};
		// strnlen stops at the terminator, so a character cut short at the end of the text is not
		// read past it. The array starts zeroed, so strlen below gives the number of bytes copied,
		// which is at least 1.
		memcpy(bytes, p, strnlen((const char*)p, length));
		fScreen->PressKey(bytes, 0, modifiers);
		fScreen->ReleaseKey(bytes, 0, modifiers);
		p += strlen(bytes);
	}
	fScreen->SetModifiers(0);
	WaitUntilIdle();
}

uint32
HeadlessApp::PixelAt(BPoint where)
{
	return fScreen->PixelAt((int32)where.x, (int32)where.y);
}

status_t
HeadlessApp::Screenshot(const std::string& path)
{
	return fScreen->Screenshot(path.c_str());
}

} // namespace kits_testing
