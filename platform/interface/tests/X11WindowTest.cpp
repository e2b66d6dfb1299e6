// A window on a private Xvfb: real clicks and keys through XTest, and the screen read back.
#include <interface/Window.h>

#include <app/Application.h>
#include <app/Message.h>
#include <display/x11/X11Display.h>
#include <interface/Bitmap.h>
#include <interface/Screen.h>
#include <interface/View.h>
#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "testing/XvfbServer.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef CursorShape

namespace {

// Paints itself red and turns green on a click, so the test can tell from screen pixels alone that
// the click reached the view. The hooks run on the window's thread while the test thread reads the
// results, hence the lock and the atomics.
class Target : public BView
{
public:
	Target(BRect frame) : BView(frame, "target", B_FOLLOW_ALL, B_WILL_DRAW | B_NAVIGABLE)
	{
		SetViewColor(200, 30, 30);
	}
	void MouseDown(BPoint where) override
	{
		// Held for the whole hook: a caller of Down() that arrives early waits until the focus and
		// the new colour are set as well.
		std::lock_guard<std::mutex> lock(fLock);
		fDown = where;
		int32 buttons = 0;
		Window()->CurrentMessage()->FindInt32("buttons", &buttons);
		fButtons = buttons;
		// Raised after fDown and fButtons are stored, because the test waits on this counter and
		// then reads the other two.
		fDowns++;
		// KeyDown() goes to the focus view, so the key part of the test depends on this click
		// having come first.
		MakeFocus();
		SetViewColor(30, 160, 60);
		Invalidate();
	}
	void KeyDown(const char* bytes, int32) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fKeys += bytes;
	}
	BPoint Down()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fDown;
	}
	std::string Keys()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fKeys;
	}

	std::atomic<int> fDowns{0};
	std::atomic<int> fButtons{0};

private:
	std::mutex fLock;
	BPoint fDown;
	std::string fKeys;
};

// Polls about once a millisecond for up to 10000 tries, so a condition that stays false costs ten
// seconds or more. The condition runs on the calling thread and is evaluated again each time, so
// it must be cheap and repeatable.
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

// Reads one pixel as 0xAARRGGBB. A failed capture gives 0, which can't be mistaken for an expected
// colour, since those have 0xff in the top byte.
uint32
screen_pixel(int32 x, int32 y)
{
	display::Image image;
	display::Display::Default()->Capture(display::DisplayRect{x, y, 1, 1}, false, &image);
	return image.width == 1 ? image.pixels[0] : 0;
}

// An application running on its own thread, on the X11 display of a private Xvfb.
class X11App
{
public:
	explicit X11App(const kits_testing::XvfbServer& server)
	{
		// If the display can't be opened, fApp stays null and no thread starts; Running() reports
		// that and the destructor skips the join.
		display::X11Display* x11 = display::X11Display::Open(server.Name().c_str());
		if (x11 == nullptr)
			return;
		// Set before the thread starts, so that the application finds this display as the default.
		display::Display::SetDefault(x11);
		std::promise<BApplication*> made;
		auto ready = made.get_future();
		// The application is created, run and deleted on the same thread. The promise is captured
		// by reference, which works because the constructor stays in ready.get() until the value
		// is set.
		fThread = std::thread([&made] {
			BApplication* app = new BApplication("application/x-vnd.corvale-x11-test");
			made.set_value(app);
			app->Run();
			delete app;
		});
		fApp = ready.get();
	}
	~X11App()
	{
		if (fApp != nullptr) {
			// Run() returns after the quit request and the thread then deletes the application.
			// The join comes before the default display is taken away, so the application never
			// runs without one.
			fApp->PostMessage(B_QUIT_REQUESTED);
			fThread.join();
		}
		display::Display::SetDefault(nullptr);
	}
	bool Running() const { return fApp != nullptr; }

private:
	BApplication* fApp = nullptr;
	std::thread fThread;
};

// Reads the frame under the window's lock, as the window's own thread may be changing it. If the
// lock fails the result is a default BRect, which matches none of the expected frames.
BRect
locked_frame(BWindow* window)
{
	BRect frame;
	if (window->Lock()) {
		frame = window->Frame();
		window->Unlock();
	}
	return frame;
}

} // namespace

TEST(X11Window, ClicksAndKeysArriveAndTheScreenShowsTheViews)
{
	kits_testing::XvfbServer server(800, 600);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	// Declared after the server and so destroyed before it: the application shuts down while its X
	// server still runs.
	X11App app(server);
	ASSERT_TRUE(app.Running());

	BWindow* window = new BWindow(BRect(100, 100, 299, 199), "x11", B_TITLED_WINDOW, 0);
	// The view fills the 200 x 100 content area, so view coordinates are screen coordinates less
	// (100, 100).
	Target* target = new Target(BRect(0, 0, 199, 99));
	window->AddChild(target);
	window->Show();
	// 0xffc81e1e is the view colour (200, 30, 30) with full alpha.
	EXPECT_TRUE(wait_until([] { return screen_pixel(150, 150) == 0xffc81e1eu; }))
	    << std::hex << screen_pixel(150, 150);
	EXPECT_EQ(BScreen().Frame(), BRect(0, 0, 799, 599));
	// The window is drawn before the server's focus notice arrives; a click before that would
	// meet an inactive window, and an activating click is not delivered.
	ASSERT_TRUE(wait_until([&] {
		bool active = false;
		if (window->Lock()) {
			active = window->IsActive();
			window->Unlock();
		}
		return active;
	}));

	::Display* input = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(input, nullptr);
	// The screen number -1 means the screen the pointer is on. The last argument is a delay, and
	// CurrentTime is 0, so the events happen at once.
	XTestFakeMotionEvent(input, -1, 130, 120, CurrentTime);
	XTestFakeButtonEvent(input, 1, True, CurrentTime);
	XTestFakeButtonEvent(input, 1, False, CurrentTime);
	// Xlib buffers requests; without the flush the wait below could run out with the click still
	// unsent.
	XFlush(input);
	ASSERT_TRUE(wait_until([&] { return target->fDowns == 1; }));
	// Screen (130, 120) less the window's corner (100, 100) gives (30, 20).
	EXPECT_EQ(target->Down(), BPoint(30, 20));
	EXPECT_EQ(target->fButtons, (int)B_PRIMARY_MOUSE_BUTTON);
	EXPECT_TRUE(wait_until([] { return screen_pixel(150, 150) == 0xff1ea03cu; }))
	    << std::hex << screen_pixel(150, 150);

	for (KeySym sym : {XK_o, XK_k}) {
		// XTest takes key codes, not symbols, and the code depends on the server's keyboard map.
		// Both letters are lower case, so no shift key is needed.
		KeyCode code = XKeysymToKeycode(input, sym);
		XTestFakeKeyEvent(input, code, True, CurrentTime);
		XTestFakeKeyEvent(input, code, False, CurrentTime);
	}
	XFlush(input);
	EXPECT_TRUE(wait_until([&] { return target->Keys() == "ok"; })) << target->Keys();

	// The screenshot of the screen shows the window's view where it belongs.
	BBitmap* shot = nullptr;
	// The area starts at (90, 90), so row 60, column 60 of the shot is screen pixel (150, 150).
	// Bytes lie as blue, green, red, alpha, and p[1] is the green 160 that MouseDown() set.
	BRect area(90, 90, 309, 209);
	ASSERT_EQ(BScreen().GetBitmap(&shot, false, &area), B_OK);
	std::unique_ptr<BBitmap> owner(shot);
	const uint8* p = (const uint8*)shot->Bits() + 60 * shot->BytesPerRow() + 60 * 4;
	EXPECT_EQ(p[1], 0xa0);
	XCloseDisplay(input);

	// A borderless box laid over the window captures the screen under it, not itself.
	BBitmap* under = nullptr;
	std::atomic<bool> captured{false};
	class Box : public BWindow
	{
	public:
		Box(BRect frame, BBitmap** shot, std::atomic<bool>* done) :
		    BWindow(frame, "box", B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0), fShot(shot),
		    fDone(done)
		{
			BView* blue = new BView(Bounds(), "blue", B_FOLLOW_ALL, 0);
			blue->SetViewColor(0, 0, 255);
			AddChild(blue);
		}
		void WindowActivated(bool active) override
		{
			// Takes the shot on the first activation only; a later one would capture the box's own
			// blue and replace the pointer the test has read.
			if (active && !*fDone) {
				BRect frame = Frame();
				BScreen().GetBitmap(fShot, false, &frame);
				*fDone = true;
			}
		}

	private:
		BBitmap** fShot;
		std::atomic<bool>* fDone;
	};
	// One pixel larger than the window's content on each side. Row 50, column 50 of the capture is
	// screen pixel (149, 149), inside the green view.
	BWindow* box = new Box(BRect(99, 99, 300, 200), &under, &captured);
	box->Show();
	ASSERT_TRUE(wait_until([&] { return captured.load(); }));
	ASSERT_NE(under, nullptr);
	std::unique_ptr<BBitmap> underOwner(under);
	const uint8* q = (const uint8*)under->Bits() + 50 * under->BytesPerRow() + 50 * 4;
	EXPECT_EQ(q[1], 0xa0); // the green view below
	EXPECT_EQ(q[0], 0x3c);
	EXPECT_TRUE(wait_until([] { return screen_pixel(150, 150) == 0xff0000ffu; }));
	if (box->Lock())
		box->Quit();

	if (window->Lock())
		window->Quit();
}

// Moves by the window manager (here another connection, as one would) are taken also when they
// go back to a place the window had before, or one the program asked for itself earlier.
TEST(X11Window, FrameFollowsMovesByOthersAlsoBackToEarlierPlaces)
{
	kits_testing::XvfbServer server(800, 600);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	X11App app(server);
	ASSERT_TRUE(app.Running());
	BWindow* window = new BWindow(BRect(100, 100, 299, 199), "moved", B_TITLED_WINDOW, 0);
	window->Show();
	::Display* other = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(other, nullptr);
	::Window xid = None;
	// Looks for the window among the root's direct children by its size, 200 x 100, and by being
	// viewable. The tree is read afresh on each try because the window is mapped asynchronously.
	ASSERT_TRUE(wait_until([&] {
		::Window root, parent, *children = nullptr;
		unsigned int count = 0;
		XQueryTree(other, DefaultRootWindow(other), &root, &parent, &children, &count);
		for (unsigned int i = 0; i < count; i++) {
			XWindowAttributes a;
			if (XGetWindowAttributes(other, children[i], &a) && a.map_state == IsViewable &&
			    a.width == 200 && a.height == 100)
				xid = children[i];
		}
		if (children != nullptr)
			XFree(children);
		return xid != None;
	}));
	// Asks the server itself, apart from what the program believes. BRect edges are inclusive: x
	// 140 and width 200 give right = 139 + 200 = 339.
	auto serverFrame = [&] {
		::Window root;
		int x, y;
		unsigned int w, h, border, depth;
		XGetGeometry(other, xid, &root, &x, &y, &w, &h, &border, &depth);
		return BRect(x, y, x + (int)w - 1, y + (int)h - 1);
	};

	struct Step
	{
		bool byProgram; // MoveTo/ResizeTo from the program, else a move by the other connection
		BRect frame;
	} steps[] = {
	    {false, BRect(140, 100, 339, 199)}, // nudged right
	    {false, BRect(100, 100, 299, 199)}, // and back
	    {false, BRect(140, 100, 339, 199)}, // right again: where the window was a moment ago
	    {true, BRect(200, 150, 399, 249)},
	    {false, BRect(260, 150, 459, 249)},
	    {false, BRect(200, 150, 399, 249)}, // back where the program put it
	    {false, BRect(200, 150, 449, 279)}, // resized
	    {false, BRect(200, 150, 399, 249)}, // and back
	    {true, BRect(200, 150, 449, 279)},  // the program resizes to an earlier size
	    {false, BRect(200, 150, 399, 249)},
	};
	for (const Step& step : steps) {
		SCOPED_TRACE(testing::Message()
		             << (step.byProgram ? "program " : "other ") << step.frame.left << ","
		             << step.frame.top << " " << step.frame.Width() + 1 << "x"
		             << step.frame.Height() + 1);
		if (step.byProgram) {
			ASSERT_TRUE(window->Lock());
			window->MoveTo(step.frame.LeftTop());
			// ResizeTo() takes the BRect width, 199 for 200 pixels, whereas XMoveResizeWindow()
			// below takes the pixel count, hence the + 1 there.
			window->ResizeTo(step.frame.Width(), step.frame.Height());
			window->Unlock();
		} else {
			XMoveResizeWindow(other, xid, (int)step.frame.left, (int)step.frame.top,
			    (unsigned)step.frame.Width() + 1, (unsigned)step.frame.Height() + 1);
			XSync(other, False);
		}
		// Server and program must both have arrived before the next step, or a step could pass on
		// the frame left by an earlier one.
		ASSERT_TRUE(wait_until([&] { return serverFrame() == step.frame; }));
		ASSERT_TRUE(wait_until([&] { return locked_frame(window) == step.frame; }))
		    << locked_frame(window).left << "," << locked_frame(window).top;
	}
	XCloseDisplay(other);
	if (window->Lock())
		window->Quit();
}

namespace {

// Drags a white 16 x 16 image half blended over what lies below.
class BlendSource : public BView
{
public:
	BlendSource(BRect frame) : BView(frame, "source", B_FOLLOW_ALL, B_WILL_DRAW)
	{
		SetViewColor(200, 30, 30);
	}
	void MouseDown(BPoint) override
	{
		// DragMessage() takes ownership of the image, so it is not deleted here.
		BBitmap* image = new BBitmap(BRect(0, 0, 15, 15), B_RGB32);
		memset(image->Bits(), 0xff, image->BitsLength());
		BMessage message(B_SIMPLE_DATA);
		DragMessage(&message, image, B_OP_BLEND, BPoint(0, 0));
		// Set once DragMessage() has returned, so the test moves the pointer only when the drag
		// exists.
		dragging = true;
	}
	std::atomic<bool> dragging{false};
};

} // namespace

TEST(X11Window, AHalfBlendedDragImageShowsWhatLiesBelowWithoutACompositor)
{
	kits_testing::XvfbServer server(800, 600);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	X11App app(server);
	ASSERT_TRUE(app.Running());
	BWindow* window = new BWindow(BRect(100, 100, 299, 199), "x11", B_TITLED_WINDOW, 0);
	BlendSource* source = new BlendSource(BRect(0, 0, 199, 99));
	window->AddChild(source);
	window->Show();
	ASSERT_TRUE(wait_until([] { return screen_pixel(150, 150) == 0xffc81e1eu; }));
	ASSERT_TRUE(wait_until([&] {
		bool active = false;
		if (window->Lock()) {
			active = window->IsActive();
			window->Unlock();
		}
		return active;
	}));
	::Display* input = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(input, nullptr);
	XTestFakeMotionEvent(input, -1, 120, 120, CurrentTime);
	// The button stays down until the pixels are checked: DragMessage() starts nothing without a
	// pressed button, and the release removes the image.
	XTestFakeButtonEvent(input, 1, True, CurrentTime);
	XFlush(input);
	ASSERT_TRUE(wait_until([&] { return source->dragging.load(); }));
	// With offset (0, 0) the image's corner follows the pointer, so it covers (160, 140) to (175,
	// 155), over the red view.
	XTestFakeMotionEvent(input, -1, 160, 140, CurrentTime);
	XFlush(input);
	// Within the image every other pixel is the image's, the others the window's below.
	auto mixed = [] {
		// The 4 x 4 block at (164, 144) lies well inside the image; of its 16 pixels 8 must be
		// white and 8 the view's red. Pixels are captured one by one, so a count taken during a
		// move may be off and is simply tried again.
		int white = 0, red = 0;
		for (int32 y = 144; y < 148; y++) {
			for (int32 x = 164; x < 168; x++) {
				uint32 p = screen_pixel(x, y);
				white += p == 0xffffffffu;
				red += p == 0xffc81e1eu;
			}
		}
		return white == 8 && red == 8;
	};
	EXPECT_TRUE(wait_until(mixed));
	XTestFakeButtonEvent(input, 1, False, CurrentTime);
	XFlush(input);
	XCloseDisplay(input);
	if (window->Lock())
		window->Quit();
}
