// Under a private Xvfb: what the desktop's tools see of our windows (xprop), the window
// manager's ping, the launcher's startup notification, and shortcuts under non-Latin layouts.
#include <display/x11/X11Display.h>
#include <interface/font/FontEngine.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "testing/XvfbServer.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef CursorShape

using namespace display;

namespace {

// Keeps delivered events in order under a lock. WaitFor drops everything up to and including its
// match, so repeated waits for KeyDown give the presses one by one and skip the releases between
// them.
class Recorder : public EventSink
{
public:
	void DeliverEvent(const Event& event) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fEvents.push_back(event);
		fChanged.notify_all();
	}
	bool WaitFor(Event::Type type, Event* out = nullptr)
	{
		std::unique_lock<std::mutex> lock(fLock);
		bool found = fChanged.wait_for(lock, std::chrono::seconds(10), [&] {
			for (const Event& e : fEvents) {
				if (e.type == type)
					return true;
			}
			return false;
		});
		for (size_t i = 0; found && i < fEvents.size(); i++) {
			if (fEvents[i].type == type) {
				if (out != nullptr)
					*out = fEvents[i];
				fEvents.erase(fEvents.begin(), fEvents.begin() + i + 1);
				break;
			}
		}
		return found;
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<Event> fEvents;
};

// Runs a shell command and returns its standard output. The exit status is not looked at; if the
// command cannot be started the result is empty, and a search for expected text in it fails.
std::string
run(const std::string& command)
{
	std::string out;
	if (FILE* pipe = popen(command.c_str(), "r")) {
		char buffer[4096];
		size_t n;
		while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
			out.append(buffer, n);
		pclose(pipe);
	}
	return out;
}

Window
find_window(::Display* dpy, const char* name)
{
	Window root, parent, *children = nullptr;
	unsigned int count = 0;
	Window found = None;
	// The search uses the UTF-8 name, not WM_NAME, because the titles here go beyond Latin-1 and
	// can then be compared byte for byte.
	Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
	XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count);
	for (unsigned int i = 0; i < count && found == None; i++) {
		Atom type;
		int format;
		unsigned long n, after;
		unsigned char* data = nullptr;
		// 256 units of four bytes allow for a title of 1024 bytes. For this 8-bit property n
		// counts bytes, so it serves as the string's length.
		if (XGetWindowProperty(dpy, children[i], netName, 0, 256, False, AnyPropertyType, &type,
		        &format, &n, &after, &data) == Success &&
		    data != nullptr) {
			if (std::string((char*)data, n) == name)
				found = children[i];
			XFree(data);
		}
	}
	if (children != nullptr)
		XFree(children);
	return found;
}

// The next event on the connection that satisfies `match`, waiting up to ten seconds.
template <typename F>
bool
next_event(::Display* dpy, XEvent* out, F match)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (std::chrono::steady_clock::now() < deadline) {
		// Xlib's own queue is emptied before the poll, because events already read from the socket
		// would not make it readable. Events that do not match are dropped.
		while (XPending(dpy) > 0) {
			XNextEvent(dpy, out);
			if (match(*out))
				return true;
		}
		pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
		// The poll ends after at most 100 milliseconds, so the deadline is checked again even when
		// nothing arrives.
		poll(&fd, 1, 100);
	}
	return false;
}

} // namespace

TEST(X11Identity, XpropSeesTheProgramsIdentityAndTheWindowAnswersPings)
{
	kits_testing::XvfbServer server(640, 480);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	if (!kits_testing::have_program("xprop"))
		GTEST_SKIP() << "xprop is not installed";
	::Display* dpy = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(dpy, nullptr);
	Window root = DefaultRootWindow(dpy);
	// The startup message and the answer to the ping are sent to the root, and the server does not
	// keep them for late listeners. So the selection is made, and synced, before the display is
	// opened.
	XSelectInput(dpy, root, SubstructureNotifyMask | PropertyChangeMask);
	XSync(dpy, False);

	// The id must be in the environment before Open, which takes it out again. The number after
	// _TIME is a timestamp, which is why 4242 is expected as the window's first user time below.
	setenv("DESKTOP_STARTUP_ID", "test-launch_TIME4242", 1);
	std::unique_ptr<display::Display> x11(X11Display::Open(server.Name().c_str()));
	ASSERT_NE(x11, nullptr);
	EXPECT_EQ(getenv("DESKTOP_STARTUP_ID"), nullptr); // consumed, not inherited

	Recorder sink;
	WindowAttributes a;
	a.frame = DisplayRect{40, 30, 200, 150};
	a.title = "Grüße Привет";
	a.minWidth = 120;
	a.minHeight = 80;
	auto window = x11->CreateWindow(a, &sink);
	window->Show();
	x11->Sync();
	Window w = find_window(dpy, a.title);
	ASSERT_NE(w, (Window)None);

	char host[256] = {};
	// One byte less than the zeroed buffer, so the name stays terminated even if it is cut off.
	gethostname(host, sizeof(host) - 1);
	std::string props = run("xprop -display " + server.Name() + " -id " + std::to_string(w));
	std::string name = program_invocation_short_name;
	std::string className = name;
	// The class is the program's name with its first letter in upper case, so "tests" would give
	// "Tests". The cast matters because toupper is undefined for negative values.
	className[0] = toupper((unsigned char)className[0]);
	// The title contains Cyrillic, which Latin-1 cannot hold, so the old WM_NAME must be
	// COMPOUND_TEXT while _NET_WM_NAME carries the title as UTF-8.
	for (std::string expected : {
	         "WM_CLASS(STRING) = \"" + name + "\", \"" + className + "\"",
	         std::string("WM_NAME(COMPOUND_TEXT) = "),
	         std::string("_NET_WM_NAME(UTF8_STRING) = \"Grüße Привет\""),
	         "WM_CLIENT_MACHINE(STRING) = \"" + std::string(host) + "\"",
	         "_NET_WM_PID(CARDINAL) = " + std::to_string(getpid()),
	         std::string("_NET_WM_USER_TIME(CARDINAL) = 4242"),
	         std::string("_NET_STARTUP_ID(UTF8_STRING) = \"test-launch_TIME4242\""),
	         std::string("WM_DELETE_WINDOW, _NET_WM_PING"),
	         std::string("user specified location: 40, 30"),
	         std::string("program specified minimum size: 120 by 80"),
	     }) {
		EXPECT_NE(props.find(expected), std::string::npos) << expected << "\n" << props;
	}

	// A title that Latin-1 holds is a plain STRING.
	window->SetTitle("Grüße");
	x11->Sync();
	props = run("xprop -display " + server.Name() + " -id " + std::to_string(w) + " WM_NAME");
	EXPECT_NE(props.find("WM_NAME(STRING)"), std::string::npos) << props;

	// The launch is complete: the startup id's "remove" message went to the root.
	std::string message;
	XEvent e;
	Atom begin = XInternAtom(dpy, "_NET_STARTUP_INFO_BEGIN", False);
	Atom more = XInternAtom(dpy, "_NET_STARTUP_INFO", False);
	// The text arrives in pieces of 20 bytes, the first marked by the BEGIN type, and a zero byte
	// ends it. The 31 characters expected here take two messages: 20, then 11 and the terminator.
	// A timeout in next_event also ends the loop.
	while (message.find('\0') == std::string::npos &&
	       next_event(dpy, &e, [&](const XEvent& x) {
		       return x.type == ClientMessage &&
		              (x.xclient.message_type == begin || x.xclient.message_type == more);
	       })) {
		message.append(e.xclient.data.b, 20);
	}
	// Comparing as a C string stops at the terminator, so the unused bytes of the last message do
	// not count.
	EXPECT_STREQ(message.c_str(), "remove: ID=test-launch_TIME4242");

	// _NET_WM_PING comes back to the root, unchanged.
	XEvent ping{};
	ping.xclient.type = ClientMessage;
	ping.xclient.window = w;
	ping.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
	ping.xclient.format = 32;
	ping.xclient.data.l[0] = XInternAtom(dpy, "_NET_WM_PING", False);
	ping.xclient.data.l[1] = 98765;
	ping.xclient.data.l[2] = w;
	XSendEvent(dpy, w, False, NoEventMask, &ping);
	XFlush(dpy);
	// The answer is the same message with its window field changed to the root. The pinged window
	// can then be told only from the third data value, which is checked next.
	ASSERT_TRUE(next_event(dpy, &e, [&](const XEvent& x) {
		return x.type == ClientMessage && x.xclient.window == root &&
		       x.xclient.data.l[1] == 98765;
	}));
	EXPECT_EQ((Window)e.xclient.data.l[2], w);

	// A click is the window's latest user time.
	XTestFakeMotionEvent(dpy, -1, 100, 100, CurrentTime);
	XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
	XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
	XFlush(dpy);
	// The event shows that the click has been handled, and the sync that follows brings the
	// property change to the server before xprop reads it over its own connection.
	ASSERT_TRUE(sink.WaitFor(Event::MouseUp));
	x11->Sync();
	props = run("xprop -display " + server.Name() + " -id " + std::to_string(w) +
	            " _NET_WM_USER_TIME");
	// The server's time at the click cannot be foretold, so the check is only that the value from
	// the launch has been replaced.
	EXPECT_EQ(props.find("= 4242"), std::string::npos) << props;

	window.reset();
	XCloseDisplay(dpy);
}

// A real program: its class is its launcher's name, its icon the one in its resources.
TEST(X11Identity, AProgramsWindowCarriesItsNameAndItsOwnIcon)
{
	kits_testing::XvfbServer server(640, 480);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	if (!kits_testing::have_program("xprop"))
		GTEST_SKIP() << "xprop is not installed";
	::Display* dpy = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(dpy, nullptr);
	// Selected before the program starts, so that the mapping of its window cannot be missed.
	XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
	XSync(dpy, False);

	const char* program = KITS_TEST_WINDOW_PROGRAM;
	char* argv[] = {const_cast<char*>(program), nullptr};
	pid_t pid;
	ASSERT_EQ(0, posix_spawn(&pid, program, nullptr, nullptr, argv, environ));
	Window w = None;
	XEvent e;
	// Each window mapped under the root prompts a new search by name, so other windows appearing
	// first do no harm. The loop ends without a window only when ten seconds pass with none being
	// mapped.
	while (w == None && next_event(dpy, &e, [](const XEvent& x) { return x.type == MapNotify; }))
		w = find_window(dpy, "identity window");
	ASSERT_NE(w, (Window)None);

	std::string props = run("xprop -display " + server.Name() + " -id " + std::to_string(w));
	for (const char* expected : {"WM_CLASS(STRING) = \"test_window_program\", "
	                             "\"Test_window_program\"",
	         "Icon (16 x 16):", "Icon (32 x 32):", "_NET_WM_PING"}) {
		EXPECT_NE(props.find(expected), std::string::npos) << expected << "\n" << props;
	}

	XEvent close{};
	close.xclient.type = ClientMessage;
	close.xclient.window = w;
	close.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
	close.xclient.format = 32;
	close.xclient.data.l[0] = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
	XSendEvent(dpy, w, False, NoEventMask, &close);
	// The flush has to come before waitpid, which blocks without a limit: an unsent close message
	// would leave both sides waiting.
	XFlush(dpy);
	int status = 0;
	ASSERT_EQ(pid, waitpid(pid, &status, 0));
	// The program must leave by itself with status 0; being killed by a signal does not count as
	// closing.
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	XCloseDisplay(dpy);
}

// Glyph rendering follows the desktop's Xft resources (as xrdb leaves them on the root).
TEST(X11Identity, GlyphRenderingFollowsTheXftResources)
{
	kits_testing::XvfbServer server(320, 200);
	if (!server.Running())
		GTEST_SKIP() << server.Why();
	::Display* dpy = XOpenDisplay(server.Name().c_str());
	ASSERT_NE(dpy, nullptr);
	const char resources[] = "Xft.antialias:\t0\nXft.hintstyle:\thintmedium\nXft.rgba:\tvrgb\n";
	// The length leaves out the terminating zero byte. The property is synced to the server before
	// Open, because the settings are checked as soon as the display is open.
	XChangeProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER, XA_STRING, 8,
	    PropModeReplace, (const unsigned char*)resources, sizeof(resources) - 1);
	XSync(dpy, False);
	std::unique_ptr<display::Display> x11(X11Display::Open(server.Name().c_str()));
	ASSERT_NE(x11, nullptr);
	BPrivate::font_rendering r = BPrivate::current_font_rendering();
	// The three settings map one by one: antialias 0 gives false, hintmedium gives kHintMedium,
	// and vrgb gives the subpixel value 3.
	EXPECT_FALSE(r.antialias);
	EXPECT_EQ(r.hinting, BPrivate::kHintMedium);
	EXPECT_EQ(r.subpixel, 3);
	x11.reset();
	// The rendering settings belong to the process and not to the display, so they outlast it and
	// are put back to their defaults for the tests that follow.
	BPrivate::set_font_rendering(BPrivate::font_rendering());
	XCloseDisplay(dpy);
}

// Command shortcuts read the key's Latin letter whatever layout is active: a layout with no
// Latin group at all, and a Latin group that is not the active one.
TEST(X11Identity, CommandShortcutsWorkUnderNonLatinLayouts)
{
	if (!kits_testing::have_program("setxkbmap"))
		GTEST_SKIP() << "setxkbmap is not installed";
	// Groups count from 0. With "us,ru" and group 1 locked, Russian is active and Latin comes
	// first; with "ru,us" Russian is active and Latin second. "ru" and "gr" alone have no Latin
	// group, so the letter cannot come from the keymap's other groups.
	struct Case
	{
		const char* layout;
		int lockGroup; // -1: leave the group alone
		const char* plainQ; // what the Q key types without Command
	} cases[] = {
	    {"ru", -1, "й"},
	    {"gr", -1, ";"},
	    {"us,ru", 1, "й"},
	    {"ru,us", -1, "й"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.layout);
		kits_testing::XvfbServer server(320, 200);
		if (!server.Running())
			GTEST_SKIP() << server.Why();
		// The layout is set before the display connects, on a server started for this case alone,
		// so neither the keymap nor a locked group carries over.
		ASSERT_EQ(0, system(("setxkbmap -display " + server.Name() + " -layout " + c.layout)
		                        .c_str()));
		::Display* input = XOpenDisplay(server.Name().c_str());
		ASSERT_NE(input, nullptr);
		if (c.lockGroup >= 0) {
			XkbLockGroup(input, XkbUseCoreKbd, c.lockGroup);
			XSync(input, False);
		}
		std::unique_ptr<display::Display> x11(X11Display::Open(server.Name().c_str()));
		ASSERT_NE(x11, nullptr);
		Recorder sink;
		WindowAttributes a;
		a.frame = DisplayRect{10, 10, 100, 80};
		a.title = "keys";
		auto window = x11->CreateWindow(a, &sink);
		window->Show();
		ASSERT_TRUE(sink.WaitFor(Event::Activated));

		// evdev key codes of Q, W and C on a PC keyboard.
		const unsigned int q = 24, w = 25, cKey = 54;
		KeyCode ctrl = XKeysymToKeycode(input, XK_Control_L);
		// Q is typed once without Control to show that the layout is in force, then Control is
		// held over all three keys. The codes name key positions, so the same keys are pressed
		// under each layout.
		XTestFakeKeyEvent(input, q, True, CurrentTime);
		XTestFakeKeyEvent(input, q, False, CurrentTime);
		XTestFakeKeyEvent(input, ctrl, True, CurrentTime);
		for (unsigned int key : {q, w, cKey}) {
			XTestFakeKeyEvent(input, key, True, CurrentTime);
			XTestFakeKeyEvent(input, key, False, CurrentTime);
		}
		XTestFakeKeyEvent(input, ctrl, False, CurrentTime);
		XFlush(input);
		Event key;
		ASSERT_TRUE(sink.WaitFor(Event::KeyDown, &key));
		if (strcmp(c.layout, "gr") != 0) // Greek's Q key differs between keymap versions
			EXPECT_STREQ(key.bytes, c.plainQ);
		EXPECT_EQ(key.modifiers & kCommandKey, 0u);
		// The waits follow the order of the presses. Both the bytes and rawChar must be the Latin
		// letter: under "ru" the first key typed "й" without Command and must now give "q".
		for (const char* expected : {"q", "w", "c"}) {
			ASSERT_TRUE(sink.WaitFor(Event::KeyDown, &key));
			EXPECT_STREQ(key.bytes, expected);
			EXPECT_EQ(key.rawChar, (uint32)expected[0]);
			EXPECT_NE(key.modifiers & kCommandKey, 0u);
		}
		// The window goes first, then its display, then the test's own connection, all before the
		// server of this case ends with the loop body.
		window.reset();
		x11.reset();
		XCloseDisplay(input);
	}
}
