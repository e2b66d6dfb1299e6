// A pop-up menu on a private Xvfb: shown outside its window, answering real keys and clicks.
#include <interface/PopUpMenu.h>

#include <app/Application.h>
#include <app/Message.h>
#include <display/x11/X11Display.h>
#include <interface/MenuItem.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "testing/XvfbServer.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef CursorShape

namespace {

// Runs a pop-up menu against a real X server and checks which item's message reaches the owner
// window. Synthetic XTest input travels through a second X connection, the menu sends the chosen
// item's message, and the window's thread records its number. Since the application, windows and
// test run on separate threads, each step is polled with a deadline: 10000 sleeps of 1000
// microseconds, about ten seconds. The menu opens twice, first for keys and then for a click.
template <typename F>
bool
wait_until(F condition)
{
	for (int i = 0; i < 10000; i++) {
		if (condition())
			return true;
		snooze(1000);
	}
	return false;
}

uint32
screen_pixel(int32 x, int32 y)
{
	display::Image image;
	display::Display::Default()->Capture(display::DisplayRect{x, y, 1, 1}, false, &image);
	// A capture that yields no pixel gives 0, which can't equal the opaque grey being waited for.
	return image.width == 1 ? image.pixels[0] : 0;
}

class Chosen : public BWindow
{
public:
	Chosen() : BWindow(BRect(50, 50, 149, 99), "owner", B_TITLED_WINDOW, 0) {}
	void MessageReceived(BMessage* message) override
	{
		// The last digit is the item number: 'it02' stores 2. Other messages go on to the base
		// class.
		if (message->what >= 'it00' && message->what <= 'it09')
			last = (int32)(message->what - 'it00');
		else
			BWindow::MessageReceived(message);
	}
	// Atomic because the window's thread writes it while the test polls it; -1 means nothing
	// chosen yet.
	std::atomic<int32> last{-1};
};

} // namespace

TEST(MenuX11, PopUpOutsideItsWindowTakesKeysAndClicks)
{
	kits_testing::XvfbServer server(800, 600);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	display::X11Display* x11 = display::X11Display::Open(server.Name().c_str());
	ASSERT_NE(x11, nullptr);
	display::Display::SetDefault(x11);
	std::promise<BApplication*> made;
	auto ready = made.get_future();
	std::thread appThread([&made] {
		BApplication* app = new BApplication("application/x-vnd.corvale-menu-x11-test");
		made.set_value(app);
		app->Run();
		delete app;
	});
	// Blocks until the application object exists, so no window is created before it.
	BApplication* app = ready.get();

	Chosen* window = new Chosen;
	window->Show();
	auto* menu = new BPopUpMenu("", false, false);
	for (int32 i = 0; i < 4; i++)
		menu->AddItem(new BMenuItem("Choice", new BMessage('it00' + i)));
	menu->SetTargetForItems(window);
	::Display* input = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(input, nullptr);
	XTestFakeMotionEvent(input, -1, 20, 500, CurrentTime); // off the menu
	XFlush(input);

	// Far from its window, drawn in the menu's grey.
	std::vector<thread_id> menuThreads;
	// Delivers the item's message and returns at once, leaving this thread free to send input.
	menu->Go(BPoint(400, 300), true, false, true);
	menuThreads.push_back(menu->Window()->Thread());
	ASSERT_TRUE(wait_until([] { return screen_pixel(404, 302) == 0xffd8d8d8u; }))
	    << std::hex << screen_pixel(404, 302);
	// The first Down selects item 0, the second item 1, so Return sends 'it01'.
	for (KeySym sym : {XK_Down, XK_Down, XK_Return}) {
		KeyCode code = XKeysymToKeycode(input, sym);
		XTestFakeKeyEvent(input, code, True, CurrentTime);
		XTestFakeKeyEvent(input, code, False, CurrentTime);
	}
	XFlush(input);
	EXPECT_TRUE(wait_until([&] { return window->last == 1; })) << window->last;
	// The menu must have closed before it can be opened again.
	ASSERT_TRUE(wait_until([&] { return !menu->IsOpen(); }));

	// Opened again: a click on the third item.
	window->last = -1;
	menu->Go(BPoint(400, 300), true, false, true);
	menuThreads.push_back(menu->Window()->Thread());
	ASSERT_TRUE(wait_until([] { return screen_pixel(404, 302) == 0xffd8d8d8u; }));
	BRect frame;
	ASSERT_TRUE(wait_until([&] {
		BWindow* w = menu->Window();
		// The item's frame is read under the window's lock; without a window or lock, the poll
		// tries again.
		if (w == nullptr || !w->Lock())
			return false;
		frame = menu->ConvertToScreen(menu->ItemAt(2)->Frame());
		w->Unlock();
		return true;
	}));
	XTestFakeMotionEvent(input, -1, (int)frame.left + 10, (int)frame.top + 4, CurrentTime);
	XTestFakeButtonEvent(input, 1, True, CurrentTime);
	XTestFakeButtonEvent(input, 1, False, CurrentTime);
	XFlush(input);
	EXPECT_TRUE(wait_until([&] { return window->last == 2; })) << window->last;
	ASSERT_TRUE(wait_until([&] { return !menu->IsOpen(); }));
	XCloseDisplay(input);

	delete menu;
	// The menus' windows end on their own threads; the display must outlive them.
	for (thread_id thread : menuThreads) {
		status_t result;
		wait_for_thread(thread, &result);
	}
	// Quit needs the lock held and deletes the window itself.
	if (window->Lock())
		window->Quit();
	app->PostMessage(B_QUIT_REQUESTED);
	appThread.join();
	display::Display::SetDefault(nullptr);
}
