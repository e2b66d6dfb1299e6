// Under a private Xvfb: a real window, real input through XTest, and the screen read back.
#include <display/x11/X11Display.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testing/XvfbServer.h"

// Last: Xlib's macros (None, Bool ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef CursorShape

using namespace display;

namespace {

// A locked queue between the thread that delivers events and the test's own thread: DeliverEvent
// appends at the back, WaitFor takes from the front. Events stay in order of arrival, so a test
// can check a sequence by waiting for one type after another.
class Recorder : public EventSink
{
public:
	void DeliverEvent(const Event& event) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fEvents.push_back(event);
		fChanged.notify_all();
	}
	// Waits (bounded) until an event of the type arrived; returns it.
	bool WaitFor(Event::Type type, Event* out = nullptr)
	{
		std::unique_lock<std::mutex> lock(fLock);
		// The predicate is tried before the first sleep, so an event that arrived before the call
		// is found at once. It scans the whole list again at each wake-up, because an event of
		// another type also notifies.
		bool found = fChanged.wait_for(lock, std::chrono::seconds(10), [&] {
			for (const Event& e : fEvents) {
				if (e.type == type)
					return true;
			}
			return false;
		});
		if (found) {
			// The lock is held again once wait_for returns, so the event the predicate saw is
			// still in the list and this second scan must find it.
			for (size_t i = 0; i < fEvents.size(); i++) {
				if (fEvents[i].type == type) {
					if (out != nullptr)
						*out = fEvents[i];
					// Everything up to and including the match goes, not just the match. With
					// Activated, MouseDown, MouseUp queued, waiting for MouseDown leaves only
					// MouseUp; waiting for MouseUp first would lose the MouseDown. Tests must
					// therefore wait in the order in which they expect events.
					fEvents.erase(fEvents.begin(), fEvents.begin() + i + 1);
					break;
				}
			}
		}
		return found;
	}

	// After this, a WaitFor can be satisfied only by an event delivered later, not by one left
	// over from an earlier step.
	void Clear()
	{
		std::lock_guard<std::mutex> lock(fLock);
		fEvents.clear();
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<Event> fEvents;
};

} // namespace

TEST(X11Display, WindowShowsItsPixelsAndReceivesRealInput)
{
	// Declared first so that it is destroyed last: locals go in reverse order, so the display's
	// connection is closed while its server still exists. Without a server the test is skipped,
	// not failed.
	kits_testing::XvfbServer server(640, 480);
	if (!server.Running())
		GTEST_SKIP() << server.Why();

	X11Display* x11 = X11Display::Open(server.Name().c_str());
	ASSERT_NE(x11, nullptr);
	// Open hands back a raw pointer, and this takes ownership of it. The name is qualified because
	// Xlib has a global Display too, and with the using directive above a bare Display would be
	// ambiguous; the Xlib one is written ::Display throughout.
	std::unique_ptr<display::Display> owner(x11);
	EXPECT_EQ(x11->ScreenFrame(), (DisplayRect{0, 0, 640, 480}));

	Recorder sink;
	WindowAttributes a;
	a.frame = DisplayRect{100, 80, 200, 120};
	a.title = "x11 test";
	auto window = x11->CreateWindow(a, &sink);
	PixelBuffer b = window->Buffer();
	ASSERT_EQ(b.width, 200);
	// Columns 0 to 99 become opaque red and 100 to 199 opaque blue, so a shifted or mirrored
	// picture shows up in the samples taken below.
	for (int32 y = 0; y < b.height; y++)
		for (int32 x = 0; x < b.width; x++)
			b.Row(y)[x] = x < 100 ? 0xffff0000 : 0xff0000ff;
	window->Show();
	// The flush comes after the activation has been reported, so the pixels are not sent for a
	// window that is still on its way to the screen.
	ASSERT_TRUE(sink.WaitFor(Event::Activated));
	DisplayRect all{0, 0, 200, 120};
	window->Flush(&all, 1);
	x11->Sync();

	Image shot;
	ASSERT_EQ(x11->Capture(DisplayRect{0, 0, 640, 480}, false, &shot), B_OK);
	// The window's corner is at screen (100, 80), so buffer column = screen x - 100. Screen x 100
	// is column 0, red; 200 is column 100, the first blue one; (299, 199) is column 199, row 119,
	// the last pixel. Screen x 99 lies just outside and must not be red.
	EXPECT_EQ(shot.At(100, 80), 0xffff0000u);
	EXPECT_EQ(shot.At(200, 80), 0xff0000ffu);
	EXPECT_EQ(shot.At(299, 80), 0xff0000ffu);
	EXPECT_EQ(shot.At(200, 199), 0xff0000ffu);
	EXPECT_EQ(shot.At(299, 199), 0xff0000ffu);
	EXPECT_NE(shot.At(99, 80), 0xffff0000u);

	// Real input from the server's test extension, on a connection of the test's own.
	::Display* input = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(input, nullptr);
	// The -1 means the screen the pointer is already on. The point is in screen coordinates and
	// falls at (50, 20) inside the window, in the red half.
	XTestFakeMotionEvent(input, -1, 150, 100, CurrentTime);
	XTestFakeButtonEvent(input, 1, True, CurrentTime);
	XTestFakeButtonEvent(input, 1, False, CurrentTime);
	// The XTest requests wait in Xlib's output buffer until something flushes it. Without this
	// call the server would not see the input and the wait below would run out.
	XFlush(input);
	Event down, up;
	ASSERT_TRUE(sink.WaitFor(Event::MouseDown, &down));
	// Events carry screen coordinates: the click is at (50, 20) within the window, yet 150 and 100
	// are expected.
	EXPECT_EQ(down.x, 150);
	EXPECT_EQ(down.y, 100);
	EXPECT_EQ(down.buttons, kPrimaryButton);
	ASSERT_TRUE(sink.WaitFor(Event::MouseUp, &up));
	// An X button event reports the buttons as they were just before it, so a release still has
	// its own button set in the raw state. The delivered event must already have it removed.
	EXPECT_EQ(up.buttons, 0u);
	int32 px, py;
	uint32 buttons;
	x11->GetPointer(&px, &py, &buttons);
	EXPECT_EQ(px, 150);
	EXPECT_EQ(py, 100);
	// The cursor is in a capture only when asked for.
	Image with, without;
	// The 40 by 40 area starts at (130, 80), which puts the pointer at (150, 100) on pixel (20,
	// 20), the middle. A cursor image reaching out from its hot spot in any direction is therefore
	// partly inside.
	ASSERT_EQ(x11->Capture(DisplayRect{130, 80, 40, 40}, true, &with), B_OK);
	ASSERT_EQ(x11->Capture(DisplayRect{130, 80, 40, 40}, false, &without), B_OK);
	int differ = 0;
	for (int32 i = 0; i < 40 * 40; i++)
		differ += with.pixels[i] != without.pixels[i];
	EXPECT_GT(differ, 0);
	// Pixel (20, 20) is the pointer's own position. It must show the window's red there, which
	// proves that the second capture read what lies under the cursor.
	EXPECT_EQ(without.At(20, 20), 0xffff0000u);

	// Ctrl+Q is the Command shortcut: the plain byte with the Command modifier.
	KeyCode ctrl = XKeysymToKeycode(input, XK_Control_L), q = XKeysymToKeycode(input, XK_q);
	// XTest presses keys, not characters, so the key codes are looked up in the server's current
	// keymap first. Control goes down before Q and comes up after it, so both Q events happen
	// while it is held.
	XTestFakeKeyEvent(input, ctrl, True, CurrentTime);
	XTestFakeKeyEvent(input, q, True, CurrentTime);
	XTestFakeKeyEvent(input, q, False, CurrentTime);
	XTestFakeKeyEvent(input, ctrl, False, CurrentTime);
	KeyCode a_key = XKeysymToKeycode(input, XK_a), esc = XKeysymToKeycode(input, XK_Escape);
	// Control has been released by now, so this A must arrive without the Command modifier; a
	// modifier that stuck after the shortcut would show here.
	XTestFakeKeyEvent(input, a_key, True, CurrentTime);
	XTestFakeKeyEvent(input, a_key, False, CurrentTime);
	XTestFakeKeyEvent(input, esc, True, CurrentTime);
	XTestFakeKeyEvent(input, esc, False, CurrentTime);
	XFlush(input);
	Event key;
	// The first KeyDown must already be the Q. If pressing Control alone produced a KeyDown, it
	// would be returned here and the byte check would fail.
	ASSERT_TRUE(sink.WaitFor(Event::KeyDown, &key));
	EXPECT_STREQ(key.bytes, "q");
	// Masking with both bits and comparing with one checks two things: Command is set, and Control
	// is not reported beside it.
	EXPECT_EQ(key.modifiers & (kCommandKey | kControlKey), (uint32)kCommandKey);
	ASSERT_TRUE(sink.WaitFor(Event::KeyDown, &key));
	EXPECT_STREQ(key.bytes, "a");
	EXPECT_EQ(key.modifiers & kCommandKey, 0u);
	ASSERT_TRUE(sink.WaitFor(Event::KeyDown, &key));
	// Escape comes through as its ASCII control byte, 0x1b, not as an empty string.
	EXPECT_EQ(key.bytes[0], 0x1b);
	KeyCode space = XKeysymToKeycode(input, XK_space);
	XTestFakeKeyEvent(input, space, True, CurrentTime);
	XTestFakeKeyEvent(input, space, False, CurrentTime);
	XFlush(input);
	ASSERT_TRUE(sink.WaitFor(Event::KeyDown, &key));
	EXPECT_STREQ(key.bytes, " ");
	XCloseDisplay(input);

	// The window goes before the sink it delivers to and before the display that created it.
	window.reset();
}

TEST(X11Display, ClipboardTravelsBetweenConnections)
{
	kits_testing::XvfbServer server(320, 200);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	// Two connections stand for two programs.
	std::unique_ptr<display::Display> one(X11Display::Open(server.Name().c_str()));
	std::unique_ptr<display::Display> two(X11Display::Open(server.Name().c_str()));
	ASSERT_NE(one, nullptr);
	ASSERT_NE(two, nullptr);
	std::string got;
	// Nobody has set a clipboard on this new server, so asking must return an error instead of
	// waiting for an owner.
	EXPECT_EQ(two->GetClipboard("text/plain", &got), B_NAME_NOT_FOUND);
	// One call offers two types together. The text holds a two-byte UTF-8 character and the list
	// ends in CR LF, so any conversion of the bytes on the way would be noticed.
	ASSERT_EQ(
	    one->SetClipboard({{"text/plain", "caf\xc3\xa9"}, {"text/uri-list", "file:///tmp\r\n"}}),
	    B_OK);
	// There is no wait between the set and this read, so SetClipboard must already have taken
	// ownership on the server when it returns.
	ASSERT_EQ(two->GetClipboard("text/plain", &got), B_OK);
	EXPECT_EQ(got, "caf\xc3\xa9");
	ASSERT_EQ(two->GetClipboard("text/uri-list", &got), B_OK);
	EXPECT_EQ(got, "file:///tmp\r\n");
	// A type that the present owner does not offer gives the same error as a clipboard without an
	// owner.
	EXPECT_EQ(two->GetClipboard("image/png", &got), B_NAME_NOT_FOUND);
	// The owner reads its own without a round trip; a new owner takes over.
	ASSERT_EQ(one->GetClipboard("text/plain", &got), B_OK);
	ASSERT_EQ(two->SetClipboard({{"text/plain", "second"}}), B_OK);
	ASSERT_EQ(one->GetClipboard("text/plain", &got), B_OK);
	// The first connection held text of its own until a moment ago. Reading "second" shows that it
	// asks the new owner and does not answer from what it set earlier.
	EXPECT_EQ(got, "second");
}

namespace {

// Our window, found by its title among the root's children.
Window
find_window(::Display* dpy, const char* title)
{
	Window root, parent, *children = nullptr;
	unsigned int count = 0;
	Window found = None;
	// Only direct children of the root are listed. A window manager that put windows into frames
	// would hide them from this search; it relies on the bare private server.
	XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count);
	for (unsigned int i = 0; i < count && found == None; i++) {
		char* name = nullptr;
		// XFetchName fails on a window without a WM_NAME, and such windows are passed over. A
		// returned name belongs to the caller, so it is freed whether or not it matched.
		if (XFetchName(dpy, children[i], &name) && name != nullptr) {
			if (strcmp(name, title) == 0)
				found = children[i];
			XFree(name);
		}
	}
	if (children != nullptr)
		XFree(children);
	return found;
}

// The next event of a type on a connection, waiting a bounded time.
bool
next_event(::Display* dpy, int type, XEvent* out)
{
	// At most 5000 rounds with a sleep of one millisecond each, so the wait gives up after five
	// seconds or somewhat more.
	for (int i = 0; i < 5000; i++) {
		// XPending also flushes this connection's own requests, so a caller need not do so first.
		// Events of other types are taken off the queue and lost; callers must ask for types in
		// their order of arrival.
		while (XPending(dpy) > 0) {
			XNextEvent(dpy, out);
			if (out->type == type)
				return true;
		}
		usleep(1000);
	}
	return false;
}

void
send_client(::Display* dpy, Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
{
	XEvent e{};
	e.xclient.type = ClientMessage;
	e.xclient.window = to;
	e.xclient.message_type = type;
	// Format 32 means five items, which Xlib keeps in longs even where a long has 64 bits; only 32
	// bits of each travel.
	e.xclient.format = 32;
	long values[5] = {l0, l1, l2, l3, l4};
	for (int i = 0; i < 5; i++)
		e.xclient.data.l[i] = values[i];
	// With an empty event mask the server delivers the event to the client that created the
	// window, whatever that client selected. This is how a message reaches the other connection.
	XSendEvent(dpy, to, False, NoEventMask, &e);
	XFlush(dpy);
}

} // namespace

TEST(X11Display, FilesDraggedByAnotherProgramAreDropped)
{
	kits_testing::XvfbServer server(320, 200);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	std::unique_ptr<display::Display> x11(X11Display::Open(server.Name().c_str()));
	ASSERT_NE(x11, nullptr);
	Recorder sink;
	WindowAttributes a;
	a.frame = DisplayRect{20, 20, 100, 100};
	a.title = "drop here";
	auto window = x11->CreateWindow(a, &sink);
	window->Show();
	ASSERT_TRUE(sink.WaitFor(Event::Activated));

	// The other program: a window of its own that owns the drag's selection.
	::Display* src = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(src, nullptr);
	Window target = find_window(src, "drop here");
	ASSERT_NE(target, (Window)None);
	// The window is not mapped. It serves only as the drag's address: it owns the selection, and
	// replies are sent to it.
	Window source = XCreateSimpleWindow(src, DefaultRootWindow(src), 0, 0, 1, 1, 0, 0, 0);
	Atom selection = XInternAtom(src, "XdndSelection", False);
	Atom uriList = XInternAtom(src, "text/uri-list", False);
	Atom copy = XInternAtom(src, "XdndActionCopy", False);
	// Ownership has to be in place before the drop, because the target then asks for this
	// selection and the server passes the request on to its owner.
	XSetSelectionOwner(src, selection, source, CurrentTime);
	// The top byte of the second value is the protocol version, 5. Its lowest bit is clear, which
	// says that the types, three at most, are in the message itself; here it is uri-list alone.
	send_client(
	    src, target, XInternAtom(src, "XdndEnter", False), source, 5L << 24, uriList, None, None);
	// The position is packed as x in the upper 16 bits and y in the lower: (60 << 16) | 50 is the
	// screen point (60, 50), inside the window that spans 20 to 119 both ways.
	send_client(src, target, XInternAtom(src, "XdndPosition", False), source, 0, (60L << 16) | 50,
	    CurrentTime, copy);
	XEvent e;
	ASSERT_TRUE(next_event(src, ClientMessage, &e));
	EXPECT_EQ(e.xclient.message_type, XInternAtom(src, "XdndStatus", False));
	EXPECT_EQ(e.xclient.data.l[1] & 1, 1); // accepted
	Event moved;
	ASSERT_TRUE(sink.WaitFor(Event::ExternalDragMoved, &moved));
	EXPECT_EQ(moved.x, 60);
	EXPECT_EQ(moved.y, 50);

	send_client(src, target, XInternAtom(src, "XdndDrop", False), source, 0, CurrentTime, 0, 0);
	// The drop message carries no data. The target has to ask for the selection, and that request
	// arrives here because this connection's window owns it.
	ASSERT_TRUE(next_event(src, SelectionRequest, &e));
	XSelectionRequestEvent request = e.xselectionrequest;
	EXPECT_EQ(request.target, uriList);
	// The %20 and the final CR LF must come out of the drop as they went in: the event is compared
	// with this very string, not with a decoded path.
	const char* uris = "file:///tmp/a%20b\r\n";
	// The data must be on the requestor's window before the notification goes out, since that
	// tells the requestor to read it. Both use one connection, so the server handles them in this
	// order.
	XChangeProperty(src, request.requestor, request.property, uriList, 8, PropModeReplace,
	    (const unsigned char*)uris, strlen(uris));
	// The answer repeats the request's own fields, by which the requestor can tell which of its
	// conversions is done.
	XEvent notify{};
	notify.xselection.type = SelectionNotify;
	notify.xselection.requestor = request.requestor;
	notify.xselection.selection = request.selection;
	notify.xselection.target = request.target;
	notify.xselection.property = request.property;
	notify.xselection.time = request.time;
	XSendEvent(src, request.requestor, False, 0, &notify);
	XFlush(src);
	Event drop;
	ASSERT_TRUE(sink.WaitFor(Event::ExternalDrop, &drop));
	EXPECT_EQ(drop.data, uris);
	ASSERT_TRUE(next_event(src, ClientMessage, &e));
	// The finishing message ends the exchange and tells the source that its data is no longer
	// needed; the 1 checked next is the flag for an accepted drop.
	EXPECT_EQ(e.xclient.message_type, XInternAtom(src, "XdndFinished", False));
	EXPECT_EQ(e.xclient.data.l[1], 1);
	XCloseDisplay(src);
	window.reset();
}

// More than three types: the list is read from the source's window, and only a list of atoms
// (format 32) counts; any other format is a malformed list, however its bytes read.
TEST(X11Display, ALongTypeListIsReadOnlyWhenItIsAListOfAtoms)
{
	kits_testing::XvfbServer server(320, 200);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	std::unique_ptr<display::Display> x11(X11Display::Open(server.Name().c_str()));
	ASSERT_NE(x11, nullptr);
	Recorder sink;
	WindowAttributes a;
	a.frame = DisplayRect{20, 20, 100, 100};
	a.title = "drop here";
	auto window = x11->CreateWindow(a, &sink);
	window->Show();
	ASSERT_TRUE(sink.WaitFor(Event::Activated));

	::Display* src = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(src, nullptr);
	Window target = find_window(src, "drop here");
	ASSERT_NE(target, (Window)None);
	Window source = XCreateSimpleWindow(src, DefaultRootWindow(src), 0, 0, 1, 1, 0, 0, 0);
	Atom uriList = XInternAtom(src, "text/uri-list", False);
	Atom typeList = XInternAtom(src, "XdndTypeList", False);
	struct
	{
		int format;
		bool accepted;
	} cases[] = {{32, true}, {8, false}};
	for (auto& c : cases) {
		SCOPED_TRACE(c.format);
		// For format 32, Xlib expects an array of longs, not of 32-bit integers. The uri-list
		// stands fourth, one place beyond what an enter message can hold, so it can be found only
		// through the property.
		long atoms[4] = {(long)XA_STRING, (long)XA_INTEGER, (long)XA_WINDOW, (long)uriList};
		if (c.format == 32) {
			XChangeProperty(src, source, typeList, XA_ATOM, 32, PropModeReplace,
			    (const unsigned char*)atoms, 4);
		} else {
			// Bytes that would read as the uri-list atom if taken for a list of atoms.
			unsigned char bytes[sizeof(long)];
			memcpy(bytes, &atoms[3], sizeof(bytes));
			// The property's type is still XA_ATOM and its bytes hold the right atom; only the
			// format tells it from a valid list. The count is in bytes here, where it was in atoms
			// above.
			XChangeProperty(
			    src, source, typeList, XA_ATOM, 8, PropModeReplace, bytes, sizeof(bytes));
		}
		// The lowest bit of the flags is set this time, which sends the target to the type list on
		// the source's window. The three inline places are empty, so nothing there can lead to
		// acceptance.
		send_client(src, target, XInternAtom(src, "XdndEnter", False), source, (5L << 24) | 1, None,
		    None, None);
		send_client(src, target, XInternAtom(src, "XdndPosition", False), source, 0,
		    (60L << 16) | 50, CurrentTime, XInternAtom(src, "XdndActionCopy", False));
		XEvent e;
		ASSERT_TRUE(next_event(src, ClientMessage, &e));
		EXPECT_EQ(e.xclient.message_type, XInternAtom(src, "XdndStatus", False));
		// A refusal is an answer too: both cases get a status message, and only its lowest bit
		// differs.
		EXPECT_EQ((e.xclient.data.l[1] & 1) != 0, c.accepted);
		// Leaving ends this drag before the next case enters from the same source window. The exit
		// is expected even after a refused drag.
		send_client(src, target, XInternAtom(src, "XdndLeave", False), source, 0, 0, 0, 0);
		ASSERT_TRUE(sink.WaitFor(Event::ExternalDragExited));
	}
	XCloseDisplay(src);
	window.reset();
}

namespace {

std::vector<Atom>
atom_list(::Display* dpy, Window w, const char* property)
{
	Atom type;
	int format;
	unsigned long count, after;
	unsigned char* data = nullptr;
	std::vector<Atom> out;
	// Reads up to 64 atoms and leaves the property in place. If the property is missing or has
	// another type, no items come back and the result is an empty list, so a caller's lookup
	// simply fails.
	if (XGetWindowProperty(dpy, w, XInternAtom(dpy, property, False), 0, 64, False, XA_ATOM, &type,
	        &format, &count, &after, &data) == Success &&
	    data != nullptr) {
		// Items of format 32 are returned as longs, the size of an Atom, so the buffer can be
		// indexed as an array of atoms.
		for (unsigned long i = 0; i < count; i++)
			out.push_back(((Atom*)data)[i]);
	}
	if (data != nullptr)
		XFree(data);
	return out;
}

bool
has(const std::vector<Atom>& list, Atom atom)
{
	return std::find(list.begin(), list.end(), atom) != list.end();
}

} // namespace

TEST(X11Display, WindowKindsBecomeWindowManagerHintsAndTheCloseBoxIsAMessage)
{
	kits_testing::XvfbServer server(320, 200);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	std::unique_ptr<display::Display> x11(X11Display::Open(server.Name().c_str()));
	ASSERT_NE(x11, nullptr);
	::Display* dpy = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(dpy, nullptr);
	// Each row gives a window's attributes and the hints they must turn into. The fullscreen row
	// has no border and a frame equal to the whole 320 by 200 screen. The menu row is the one that
	// bypasses the window manager through override-redirect.
	struct
	{
		const char* title;
		DisplayRect frame;
		Decor decor;
		Level level;
		const char* type;
		const char* state; // expected in _NET_WM_STATE, or null
		bool overrideRedirect;
	} cases[] = {
	    {"plain", {10, 10, 50, 50}, Decor::Titled, Level::Normal, "_NET_WM_WINDOW_TYPE_NORMAL",
	        nullptr, false},
	    {"full", {0, 0, 320, 200}, Decor::NoBorder, Level::Normal, "_NET_WM_WINDOW_TYPE_NORMAL",
	        "_NET_WM_STATE_FULLSCREEN", false},
	    {"palette", {10, 10, 50, 50}, Decor::Floating, Level::Floating,
	        "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_STATE_ABOVE", false},
	    {"dialog", {10, 10, 50, 50}, Decor::Modal, Level::Modal, "_NET_WM_WINDOW_TYPE_DIALOG",
	        "_NET_WM_STATE_MODAL", false},
	    {"menu", {10, 10, 50, 50}, Decor::Menu, Level::Normal, "_NET_WM_WINDOW_TYPE_POPUP_MENU",
	        nullptr, true},
	};
	for (auto& c : cases) {
		SCOPED_TRACE(c.title);
		Recorder sink;
		WindowAttributes a;
		a.frame = c.frame;
		a.title = c.title;
		a.decor = c.decor;
		a.level = c.level;
		auto window = x11->CreateWindow(a, &sink);
		// X keeps requests in order only within one connection. Without this sync, the second
		// connection could look for the window before the server has created it. The window is not
		// shown, so the hints must be there from creation.
		x11->Sync();
		Window w = find_window(dpy, c.title);
		ASSERT_NE(w, (Window)None);
		EXPECT_TRUE(has(atom_list(dpy, w, "_NET_WM_WINDOW_TYPE"), XInternAtom(dpy, c.type, False)));
		if (c.state != nullptr) {
			EXPECT_TRUE(has(atom_list(dpy, w, "_NET_WM_STATE"), XInternAtom(dpy, c.state, False)));
		}
		XWindowAttributes attributes;
		XGetWindowAttributes(dpy, w, &attributes);
		EXPECT_EQ((bool)attributes.override_redirect, c.overrideRedirect);

		// The window manager's close box.
		XEvent e{};
		e.xclient.type = ClientMessage;
		e.xclient.window = w;
		e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
		e.xclient.format = 32;
		e.xclient.data.l[0] = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
		// This message only asks for closing; the server destroys nothing. The window is expected
		// to pass the request on as an event, for every kind in the table.
		XSendEvent(dpy, w, False, NoEventMask, &e);
		XFlush(dpy);
		EXPECT_TRUE(sink.WaitFor(Event::CloseRequested));
	}
	XCloseDisplay(dpy);
}

TEST(X11Display, FilesDraggedOutReachAnotherProgram)
{
	kits_testing::XvfbServer server(320, 200);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	std::unique_ptr<display::Display> x11(X11Display::Open(server.Name().c_str()));
	ASSERT_NE(x11, nullptr);
	Recorder sink;
	WindowAttributes a;
	a.frame = DisplayRect{10, 10, 100, 100};
	a.title = "drag source";
	auto window = x11->CreateWindow(a, &sink);
	window->Show();
	ASSERT_TRUE(sink.WaitFor(Event::Activated));

	// The other program: a window that takes drops.
	::Display* dst = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(dst, nullptr);
	Window target = XCreateSimpleWindow(dst, DefaultRootWindow(dst), 150, 10, 100, 100, 0, 0, 0);
	// Xlib takes format 32 data from a long. The property marks the window as one that takes drops
	// and gives the protocol version it speaks.
	long version = 5;
	XChangeProperty(dst, target, XInternAtom(dst, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
	    (unsigned char*)&version, 1);
	XMapWindow(dst, target);
	// The window and its property must be on the server before DragOut runs, since that works
	// through another connection. The window covers x 150 to 249 and y 10 to 109, so the point
	// (200, 60) is inside.
	XSync(dst, False);
	Atom uriList = XInternAtom(dst, "text/uri-list", False);

	std::vector<ClipboardItem> offer{{"text/uri-list", "file:///tmp/x.jpg\r\n"}};
	x11->DragOut(window.get(), 200, 60, &offer);
	XEvent e;
	ASSERT_TRUE(next_event(dst, ClientMessage, &e));
	EXPECT_EQ(e.xclient.message_type, XInternAtom(dst, "XdndEnter", False));
	EXPECT_EQ((Atom)e.xclient.data.l[2], uriList);
	// The enter message names the source window, to which the status and the finish must be sent.
	Window source = (Window)e.xclient.data.l[0];
	ASSERT_TRUE(next_event(dst, ClientMessage, &e));
	EXPECT_EQ(e.xclient.message_type, XInternAtom(dst, "XdndPosition", False));
	EXPECT_EQ(e.xclient.data.l[2], (200L << 16) | 60);
	// The 1 accepts the drag. It is sent before DropOut, which is expected to return true for a
	// target that has accepted.
	send_client(dst, source, XInternAtom(dst, "XdndStatus", False), target, 1, 0, 0,
	    XInternAtom(dst, "XdndActionCopy", False));

	EXPECT_TRUE(x11->DropOut(window.get(), 200, 60));
	ASSERT_TRUE(next_event(dst, ClientMessage, &e));
	EXPECT_EQ(e.xclient.message_type, XInternAtom(dst, "XdndDrop", False));
	Atom property = XInternAtom(dst, "DROPPED", False);
	// The target names a property on its own window in which it wants the data; the owner writes
	// there and then notifies.
	XConvertSelection(
	    dst, XInternAtom(dst, "XdndSelection", False), uriList, property, target, CurrentTime);
	XFlush(dst);
	ASSERT_TRUE(next_event(dst, SelectionNotify, &e));
	// A refused conversion is reported with None as the property, so this check comes before the
	// read.
	ASSERT_EQ(e.xselection.property, property);
	Atom type;
	int format;
	unsigned long count, after;
	unsigned char* data = nullptr;
	// The length is in units of four bytes, so up to 4096 bytes are read. True deletes the
	// property once it has been read, as a requestor should.
	ASSERT_EQ(XGetWindowProperty(dst, target, property, 0, 1024, True, AnyPropertyType, &type,
	              &format, &count, &after, &data),
	    Success);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(std::string((const char*)data, count), "file:///tmp/x.jpg\r\n");
	XFree(data);
	send_client(dst, source, XInternAtom(dst, "XdndFinished", False), target, 1, 0, 0, 0);
	XCloseDisplay(dst);
	window.reset();
}

namespace {

// Holds the display's event thread just before it waits, when armed.
class Gate
{
public:
	// The event thread.
	void Pass()
	{
		std::unique_lock<std::mutex> lock(fLock);
		if (!fArmed)
			return;
		// The gate disarms itself, so one Arm holds one pass and the event thread is free again
		// afterwards.
		fArmed = false;
		fHeld = true;
		fChanged.notify_all();
		// Bounded, so that a test which fails before opening the gate does not leave the event
		// thread held for good.
		fChanged.wait_for(lock, std::chrono::seconds(10), [this] { return fOpen; });
		// Both flags are cleared by the held thread on its way out, which readies the gate for the
		// next Arm, WaitHeld and Open.
		fHeld = fOpen = false;
	}
	void Arm()
	{
		std::lock_guard<std::mutex> lock(fLock);
		fArmed = true;
	}
	bool WaitHeld()
	{
		std::unique_lock<std::mutex> lock(fLock);
		return fChanged.wait_for(lock, std::chrono::seconds(10), [this] { return fHeld; });
	}
	void Open()
	{
		std::lock_guard<std::mutex> lock(fLock);
		// Opening also disarms, so a thread that has not yet reached the gate passes instead of
		// being held later.
		fArmed = false;
		fOpen = true;
		fChanged.notify_all();
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	bool fArmed = false, fHeld = false, fOpen = false;
};

} // namespace

// An event that another thread's round trip read off the connection is delivered without more
// traffic: the wait of the event thread has no time limit here, only a wake-up ends it.
TEST(X11Display, EventsReadByAnotherThreadsRoundTripAreDelivered)
{
	kits_testing::XvfbServer server(320, 200);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	Gate gate;
	// The hook keeps the gate by reference and runs on the event thread, so the gate is declared
	// before the display and outlives it.
	X11Display::SetWaitHookForTests([&gate] { gate.Pass(); });
	std::unique_ptr<display::Display> x11(X11Display::Open(server.Name().c_str()));
	X11Display::SetWaitHookForTests(nullptr);
	ASSERT_NE(x11, nullptr);
	Recorder sink;
	WindowAttributes a;
	a.frame = DisplayRect{10, 10, 60, 40};
	a.title = "woken";
	auto window = x11->CreateWindow(a, &sink);
	window->Show();
	x11->Sync();
	::Display* other = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(other, nullptr);
	Window w = find_window(other, "woken");
	ASSERT_NE(w, (Window)None);

	// Each row is a call that uses the display's connection from the test's thread and may read
	// waiting events off it while the event thread is held.
	struct
	{
		const char* name;
		std::function<void()> roundTrip;
	} cases[] = {
	    {"pointer", [&] { x11->GetPointer(nullptr, nullptr, nullptr); }},
	    {"capture",
	        [&] {
		        Image image;
		        x11->Capture(DisplayRect{0, 0, 4, 4}, false, &image);
	        }},
	    {"cursor", [&] { x11->ShowCursor(true); }}, // a flush only
	    {"flush",
	        [&] {
		        DisplayRect all{0, 0, 60, 40};
		        window->Flush(&all, 1);
	        }},
	};
	for (auto& c : cases) {
		SCOPED_TRACE(c.name);
		// Some traffic brings the event thread round to its next wait, where it is held.
		gate.Arm();
		const char* bytes = c.name;
		XChangeProperty(other, w, XInternAtom(other, "KITS_TEST", False), XA_STRING, 8,
		    PropModeReplace, (const unsigned char*)bytes, strlen(bytes));
		XFlush(other);
		// The thread must be known to be held before the close message is sent. Otherwise it could
		// read the message itself, and the case would pass without testing anything.
		ASSERT_TRUE(gate.WaitHeld());
		sink.Clear(); // what came before (a case that failed) counts no more
		// The close box; this thread's round trip reads it in before its own answer.
		XEvent e{};
		e.xclient.type = ClientMessage;
		e.xclient.window = w;
		e.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
		e.xclient.format = 32;
		e.xclient.data.l[0] = XInternAtom(other, "WM_DELETE_WINDOW", False);
		XSendEvent(other, w, False, NoEventMask, &e);
		// When this returns, the server has handled the send, so the close message is queued for
		// the display's connection ahead of any reply to the call that follows.
		XSync(other, False);
		c.roundTrip();
		// Only now does the event thread go on into its wait. If the message has already been read
		// off the socket, watching the socket alone would not show it.
		gate.Open();
		EXPECT_TRUE(sink.WaitFor(Event::CloseRequested));
	}
	// Disarms the gate, so the event thread is not held while the window and the display are taken
	// down.
	gate.Open();
	XCloseDisplay(other);
	window.reset();
}
