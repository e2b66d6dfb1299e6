// An application on a private headless screen, for tests that drive windows like a user.
//
// The constructor installs a headless display of the given size as the process's display and
// runs a BApplication on a thread of its own; windows are made and shown from the test thread.
// Every input call injects the event and then waits until the application and its windows are
// idle: the application has handled what was queued for it, each window has handled everything
// posted to it so far (checked with probe messages, round after round until a round in which no
// window did anything else) and has no update or flush left. One instance at a
// time, used from the test's thread.
#pragma once

#include <display/headless/HeadlessDisplay.h>
#include <interface/Point.h>
#include <interface/Rect.h>

#include <functional>
#include <string>
#include <thread>

class BApplication;

namespace kits_testing {

class HeadlessApp
{
public:
	explicit HeadlessApp(int32 width = 800, int32 height = 600,
	    const char* signature = "application/x-vnd.corvale-test");
	// With an application of the test's own class, made on the application's thread.
	HeadlessApp(int32 width, int32 height, std::function<BApplication*()> makeApplication);
	~HeadlessApp();

	display::HeadlessDisplay* Screen() const { return fScreen; }
	BApplication* App() const { return fApp; }

	// False when the windows did not settle within a generous bound (a hang).
	bool WaitUntilIdle();

	// Screen coordinates.
	void MoveTo(BPoint where);
	void Press(uint32 buttons = 1);
	void Release(uint32 buttons = 1);
	void Click(BPoint where, uint32 buttons = 1);
	void DoubleClick(BPoint where, uint32 buttons = 1);
	void Drag(BPoint from, BPoint to, int32 steps = 4, uint32 buttons = 1);
	// Types each character of UTF-8 text as one key press and release.
	void Type(const char* text, uint32 modifiers = 0);
	// One key: its bytes (a special key's byte, such as "\x1b") with modifiers.
	void Key(const char* bytes, uint32 modifiers = 0, int32 key = 0);

	uint32 PixelAt(BPoint where);
	status_t Screenshot(const std::string& path);

private:
	display::HeadlessDisplay* fScreen;
	BApplication* fApp;
	std::thread fThread;
};

} // namespace kits_testing
