// The X11 display: what users get, on Xlib.
//
// One connection per process (Xlib made thread-safe with XInitThreads), one event thread that
// reads it and delivers to the windows' sinks, backing stores put on screen with MIT-SHM (plain
// XPutImage when the server is remote or refuses shared memory), Xrandr for the screen frame,
// EWMH hints for full-screen, floating, modal and utility windows, override-redirect windows for
// menus, pointer grabs, application-wide cursors and captures of the root window.
//
// Keyboard: bytes come through the input method (XIM) when there is one; the platform's Command
// key is Ctrl, its Control key is Alt and its Option key is Super. While Command, Control or Option
// is held a key gives its plain byte (Ctrl+Q gives "q" with the Command modifier), so shortcuts
// read like the platform's.
//
// Events another thread's round trip or flush reads off the connection wait in Xlib's queue,
// where the event thread's poll cannot see them: that thread wakes it (through Xlib's
// after-request function, and after the back end's own XSync and XFlush).
//
// Owned by Display (the process default). Thread rules as in Display.h.
#pragma once

#include <display/Display.h>

#include <functional>

namespace display {

class X11Display : public Display
{
public:
	// Null when the display cannot be opened or has no true-colour visual.
	static X11Display* Open(const char* name);

	// Tests: displays opened while a hook is set call it on their event thread before each
	// wait for the server or a wake-up, and then wait without a time limit. Null removes it.
	static void SetWaitHookForTests(std::function<void()> hook);

protected:
	X11Display() = default;
};

} // namespace display
