// The headless display: a virtual screen in memory.
//
// It plays both the screen and the window manager: windows stack by level (normal, floating,
// modal, menus on top) and, inside a level, in the order they were raised; showing or clicking a
// window activates and raises it (unless it avoids focus); a window's flushed backing store is what
// the screen shows. Tests inject pointer and keyboard input, which is delivered like the X11 back
// end delivers real input: to the pointer-grabbing window, else to the window whose buttons went
// down (implicit grab until all are released), else to the top window under the pointer; keys go to
// the active window, or to a menu window that holds the pointer. A click that activates a window is swallowed unless the window accepts the
// first click.
//
// Owned by Display (the process default) or by a test. Every member may be called from any thread;
// event sinks are called from the injecting thread with the display's lock held, so a sink must
// not wait for another thread that uses this display.
#pragma once

#include <display/Display.h>

#include <mutex>
#include <string>
#include <vector>

namespace display {

class HeadlessWindow;

class HeadlessDisplay : public Display
{
public:
	HeadlessDisplay(int32 width, int32 height);
	~HeadlessDisplay() override;

	const char* Name() const override { return "headless"; }
	DisplayRect ScreenFrame() override;
	int32 Scale() const override { return fScale; }
	// Device pixels per screen pixel (1..4), before the first window: the screen's pixel blocks
	// (buffers, captures, screenshots) grow by it, and positions of injected input and of
	// PixelAt() are then device pixels.
	void SetScale(int32 scale);
	uint32 DesktopColor() override;
	std::unique_ptr<DisplayWindow> CreateWindow(
	    const WindowAttributes& attributes, EventSink* sink) override;
	void GetPointer(int32* x, int32* y, uint32* buttons) override;
	uint32 Modifiers() override;
	void SetCursor(const CursorShape* shape) override;
	void ShowCursor(bool show) override;
	status_t Capture(const DisplayRect& area, bool withCursor, Image* out,
	    DisplayWindow* without = nullptr) override;
	void Sync() override {}
	status_t SetClipboard(const std::vector<ClipboardItem>& items) override;
	status_t GetClipboard(const char* mimeType, std::string* data) override;
	// No other programs here: drags out go nowhere.
	void DragOut(DisplayWindow*, int32, int32, const std::vector<ClipboardItem>*) override {}
	bool DropOut(DisplayWindow*, int32, int32) override { return false; }

	// Input, as a user would give it. Positions are screen coordinates (device pixels at a
	// scale: they are divided by it, as a HiDPI screen's pointer is).
	void MovePointer(int32 x, int32 y);
	void PressButtons(uint32 buttons);
	void ReleaseButtons(uint32 buttons);
	void Click(int32 x, int32 y, uint32 buttons = kPrimaryButton);
	void Wheel(float dx, float dy);
	// A key with the bytes it types (UTF-8) and its code; modifiers as the platform names them.
	void PressKey(const char* bytes, int32 key, uint32 modifiers, bool repeat = false);
	void ReleaseKey(const char* bytes, int32 key, uint32 modifiers);
	void SetModifiers(uint32 modifiers);
	// Another program's drag of files (a text/uri-list) over a point, dropped there.
	void DropFromOutside(int32 x, int32 y, const std::string& uriList);
	void SetDesktopColor(uint32 color);
	void SetScreenSize(int32 width, int32 height);

	// The window manager's side: the close box, minimising, a user move or resize (within the
	// window's limits), which the window's owner applies with SetFrame.
	void RequestClose(DisplayWindow* window);
	void UserSetFrame(DisplayWindow* window, const DisplayRect& frame);
	void UserMinimize(DisplayWindow* window, bool minimize);

	// What the screen shows.
	status_t Screenshot(const char* pngPath);
	uint32 PixelAt(int32 x, int32 y);
	// Windows from the bottom of the stack to the top, shown ones only.
	std::vector<DisplayWindow*> Stack();
	DisplayWindow* ActiveWindow();
	DisplayWindow* WindowAt(int32 x, int32 y) override;
	std::string TitleOf(DisplayWindow* window);
	DisplayRect TrackingOutline();
	bool HasCursor(CursorShape* shape = nullptr);
	// Number of Flush calls that put pixels on the screen, in total.
	int64 FlushCount();

private:
	friend class HeadlessWindow;

	void Register(HeadlessWindow* window);
	void Unregister(HeadlessWindow* window);
	void Forget(HeadlessWindow* window);
	void Raise(HeadlessWindow* window);
	void ActivateLocked(HeadlessWindow* window);
	void ActivateTopLocked();
	HeadlessWindow* WindowAtLocked(int32 x, int32 y);
	HeadlessWindow* PointerTargetLocked();
	HeadlessWindow* KeyTargetLocked();
	HeadlessWindow* TopModalLocked();
	void DeliverPointerLocked(Event& event);
	void Deliver(HeadlessWindow* window, Event& event);
	void CaptureLocked(
	    const DisplayRect& area, bool withCursor, Image* out, DisplayWindow* without = nullptr);

	std::recursive_mutex fLock;
	int32 fWidth;
	int32 fHeight;
	int32 fScale = 1;
	uint32 fDesktopColor = 0xff336698;
	std::vector<HeadlessWindow*> fStack; // bottom to top, hidden ones included
	HeadlessWindow* fActive = nullptr;
	HeadlessWindow* fGrab = nullptr; // explicit grab
	bool fGrabUntilRelease = false;
	HeadlessWindow* fImplicitGrab = nullptr; // where the buttons went down
	HeadlessWindow* fLastUnder = nullptr;    // for exits
	bool fSwallowClick = false;
	int32 fPointerX = 0;
	int32 fPointerY = 0;
	uint32 fButtons = 0;
	uint32 fModifiers = 0;
	bool fHasCursor = false;
	bool fCursorShown = true;
	CursorShape fCursor{};
	DisplayRect fTracking;
	int64 fFlushes = 0;
	std::vector<ClipboardItem> fClipboard;
};

} // namespace display
