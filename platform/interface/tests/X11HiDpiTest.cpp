// A window on a private Xvfb whose Xft.dpi is 144: drawn at scale 2, twice the size on the
// screen with text rendered at twice the size, while the program keeps its own coordinates.
#include <interface/Window.h>

#include <app/Application.h>
#include <display/x11/X11Display.h>
#include <interface/Bitmap.h>
#include <interface/Font.h>
#include <interface/Screen.h>
#include <interface/View.h>
#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "testing/XvfbServer.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef CursorShape

namespace {

const BRect kFrame(50, 40, 249, 139);
const char* kText = "Hg";

class Canvas : public BView
{
public:
	Canvas() : BView(kFrame.OffsetToCopy(0, 0), "canvas", B_FOLLOW_ALL, B_WILL_DRAW)
	{
		SetViewColor(255, 255, 255);
		SetLowColor(255, 255, 255);
	}
	void Draw(BRect) override
	{
		SetHighColor(0, 0, 0);
		BFont font(be_plain_font);
		font.SetSize(12);
		SetFont(&font);
		DrawString(kText, BPoint(20, 50));
	}
	void MouseDown(BPoint where) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fDown = where;
		fDowns++;
	}
	BPoint Down()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fDown;
	}
	std::atomic<int> fDowns{0};

private:
	std::mutex fLock;
	BPoint fDown;
};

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

// The window's own pixels on the screen (device pixels), or an empty image.
display::Image
capture(BRect frame)
{
	display::Image image;
	display::Display::Default()->Capture(display::DisplayRect{(int32)frame.left,
	                                         (int32)frame.top, frame.IntegerWidth() + 1,
	                                         frame.IntegerHeight() + 1},
	    false, &image);
	return image;
}

} // namespace

TEST(X11HiDpi, AWindowOnA144DpiScreenIsDrawnAtTwiceItsSizeWithCrispText)
{
	kits_testing::XvfbServer server(800, 600);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	unsetenv("KITS_SCALE");
	unsetenv("GDK_SCALE");
	// The desktop's resources, as xrdb leaves them.
	::Display* other = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(other, nullptr);
	const char resources[] = "Xft.dpi:\t144\n";
	XChangeProperty(other, DefaultRootWindow(other), XA_RESOURCE_MANAGER, XA_STRING, 8,
	    PropModeReplace, (const unsigned char*)resources, strlen(resources));
	XSync(other, False);

	display::X11Display* x11 = display::X11Display::Open(server.Name().c_str());
	ASSERT_NE(x11, nullptr);
	display::Display::SetDefault(x11);
	ASSERT_EQ(x11->Scale(), 2);
	std::promise<BApplication*> made;
	auto ready = made.get_future();
	std::thread thread([&made] {
		BApplication* app = new BApplication("application/x-vnd.corvale-x11-hidpi-test");
		made.set_value(app);
		app->Run();
		delete app;
	});
	BApplication* app = ready.get();

	// The program sees a screen of half the device's pixels.
	EXPECT_EQ(BScreen().Frame(), BRect(0, 0, 399, 299));
	BWindow* window = new BWindow(kFrame, "hidpi", B_TITLED_WINDOW, 0);
	Canvas* canvas = new Canvas;
	window->AddChild(canvas);
	window->Show();

	// The X window is twice the size, at twice the place.
	::Window xid = None;
	ASSERT_TRUE(wait_until([&] {
		::Window root, parent, *children = nullptr;
		unsigned int count = 0;
		XQueryTree(other, DefaultRootWindow(other), &root, &parent, &children, &count);
		for (unsigned int i = 0; i < count && xid == None; i++) {
			char* name = nullptr;
			if (XFetchName(other, children[i], &name) && name != nullptr) {
				if (strcmp(name, "hidpi") == 0)
					xid = children[i];
				XFree(name);
			}
		}
		if (children != nullptr)
			XFree(children);
		return xid != None;
	}));
	XWindowAttributes attributes{};
	ASSERT_TRUE(wait_until([&] {
		XGetWindowAttributes(other, xid, &attributes);
		return attributes.map_state == IsViewable;
	}));
	EXPECT_EQ(attributes.x, 100);
	EXPECT_EQ(attributes.y, 80);
	EXPECT_EQ(attributes.width, 400);
	EXPECT_EQ(attributes.height, 200);
	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(window->Frame(), kFrame);
	EXPECT_EQ(canvas->Bounds(), kFrame.OffsetToCopy(0, 0));
	window->Unlock();

	// The text as the same painter draws it at twice the size from twice the pen: the same
	// pixels, anti-aliased at the device's resolution, not 2 x 2 blocks.
	BRect bounds(0, 0, 399, 199);
	BBitmap reference(bounds, B_RGB32, true);
	BView* view = new BView(bounds, "reference", B_FOLLOW_NONE, 0);
	reference.AddChild(view);
	ASSERT_TRUE(reference.Lock());
	view->SetHighColor(255, 255, 255);
	view->FillRect(bounds);
	view->SetHighColor(0, 0, 0);
	view->SetLowColor(255, 255, 255);
	BFont big(be_plain_font);
	big.SetSize(24);
	view->SetFont(&big);
	view->DrawString(kText, BPoint(40, 100));
	view->Sync();
	reference.Unlock();
	auto matches = [&](const display::Image& shot) {
		if (shot.width != 400 || shot.height != 200)
			return false;
		for (int32 y = 0; y < 200; y++) {
			const uint32* row = (const uint32*)((const uint8*)reference.Bits() +
			                                    (size_t)y * reference.BytesPerRow());
			for (int32 x = 0; x < 400; x++) {
				if ((shot.At(x, y) | 0xff000000u) != (row[x] | 0xff000000u))
					return false;
			}
		}
		return true;
	};
	display::Image shot;
	EXPECT_TRUE(wait_until([&] {
		shot = capture(kFrame);
		return matches(shot);
	}));
	EXPECT_EQ(shot.width, 400);
	EXPECT_EQ(shot.height, 200);
	// Crisp: the glyphs' ink is not made of 2 x 2 blocks.
	int32 inked = 0;
	bool blocky = true;
	for (int32 y = 0; y + 1 < shot.height; y += 2) {
		for (int32 x = 0; x + 1 < shot.width; x += 2) {
			uint32 a = shot.At(x, y);
			if (a != 0xffffffffu)
				inked++;
			if (a != shot.At(x + 1, y) || a != shot.At(x, y + 1))
				blocky = false;
		}
	}
	EXPECT_GT(inked, 20);
	EXPECT_FALSE(blocky);

	// A click at device pixel (2x + 1, 2y + 1) arrives at (x, y) of the view.
	ASSERT_TRUE(wait_until([&] {
		bool active = false;
		if (window->Lock()) {
			active = window->IsActive();
			window->Unlock();
		}
		return active;
	}));
	XTestFakeMotionEvent(other, -1, 2 * (50 + 30) + 1, 2 * (40 + 20) + 1, CurrentTime);
	XTestFakeButtonEvent(other, 1, True, CurrentTime);
	XTestFakeButtonEvent(other, 1, False, CurrentTime);
	XFlush(other);
	ASSERT_TRUE(wait_until([&] { return canvas->fDowns == 1; }));
	EXPECT_EQ(canvas->Down(), BPoint(30, 20));

	if (window->Lock())
		window->Quit();
	XCloseDisplay(other);
	app->PostMessage(B_QUIT_REQUESTED);
	thread.join();
	display::Display::SetDefault(nullptr);
}
