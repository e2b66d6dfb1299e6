// The narrow display interface under windows and views.
//
// A Display is the process's one connection to a screen: the headless back end (a virtual screen
// in memory, used by every test) or the X11 back end (what users get). The window kit asks it for
// top-level windows (DisplayWindow), each with a backing store the window's views draw into, and
// receives input and window-system events through an EventSink per window.
//
// Sources it serves: pointer (motion, buttons, wheel), keyboard (keys with the platform's bytes and
// modifiers), the window system (activation, moves and resizes made by the user, the close box,
// exposure, minimising) and, headless, events injected by tests.
//
// Threads: every call may come from any thread. Events are delivered by calling the window's
// EventSink from the display's event thread (X11) or from the injecting thread (headless); a sink
// only turns an event into a message and posts it to its window's looper, so it never blocks and
// never takes a window lock. Nested (modal) loops need nothing from here: a window thread that
// polls inside a hook reads the live pointer with GetPointer(), which never waits for event
// delivery. The clipboard and drops from other programs (X11) come through the same channels.
//
// Running until idle (tests): the headless back end delivers synchronously, so when an injecting
// call returns its messages are in the windows' queues; testing/HeadlessApp.h then waits until
// every window has handled its queue and has nothing left to draw or flush.
//
// Geometry is plain integers in screen pixels; DisplayRect is origin plus pixel counts (not the
// inclusive rectangles of the drawing kit). A window's frame is its content area: decorations the
// window manager adds lie outside it.
//
// Scale. A display of Scale() s > 1 (a HiDPI screen) shows each of the programs' pixels as s x s
// device pixels. All geometry here (frames, event positions, the pointer, the screen frame,
// flushed and exposed areas, capture areas) stays in the programs' pixels; only pixel blocks are
// at the device's resolution: a window's Buffer() and Shown() are s times as wide and high as
// its frame, and Capture() gives s times the area's size. The painter draws at that resolution.
//
// Pixels are 32-bit words 0xAARRGGBB (memory order blue, green, red, alpha: the drawing kit's
// B_RGB32), rows of `stride` words.
#pragma once

#include <support/SupportDefs.h>

#include <memory>
#include <string>
#include <vector>

namespace display {

struct DisplayRect
{
	int32 x = 0;
	int32 y = 0;
	int32 width = 0;
	int32 height = 0;

	bool IsEmpty() const { return width <= 0 || height <= 0; }
	bool Contains(int32 px, int32 py) const
	{
		return px >= x && py >= y && px < x + width && py < y + height;
	}
	DisplayRect Intersect(const DisplayRect& other) const;
	DisplayRect Union(const DisplayRect& other) const;
	bool operator==(const DisplayRect& o) const
	{
		return x == o.x && y == o.y && width == o.width && height == o.height;
	}
};

// A block of pixels owned by whoever made it.
struct PixelBuffer
{
	uint32* bits = nullptr;
	int32 width = 0;
	int32 height = 0;
	int32 stride = 0; // in pixels

	uint32* Row(int32 y) const { return bits + (size_t)y * stride; }
};

// An owned pixel block (screenshots, captures).
struct Image
{
	std::unique_ptr<uint32[]> pixels;
	int32 width = 0;
	int32 height = 0;

	PixelBuffer Buffer() const { return PixelBuffer{pixels.get(), width, height, width}; }
	uint32 At(int32 x, int32 y) const { return pixels[(size_t)y * width + x]; }
};

// How a window looks and where it stacks; the window kit maps its looks and feels onto these.
enum class Decor : uint8
{
	Titled,   // title bar, border
	Document, // title bar, border, resize corner
	Modal,    // dialog frame
	Floating, // small title bar (tool palette)
	Bordered, // a thin border only
	NoBorder, // nothing: full-screen windows, about boxes
	Menu,     // a pop-up menu or tool tip: no decoration, never managed, never takes focus
};

enum class Level : uint8
{
	Normal,
	Floating, // above the application's normal windows
	Modal,    // above everything of the application, blocks it
};

enum window_options : uint32
{
	kNotResizable = 0x0001,
	kNotClosable = 0x0002,
	kNotZoomable = 0x0004,
	kNotMinimizable = 0x0008,
	kAvoidFocus = 0x0010,
	kAcceptFirstClick = 0x0020,
	kNoActivateOnShow = 0x0040,
	kNoInput = 0x0080, // the pointer passes through (drag images)
	// The buffer's fourth byte is the pixel's opacity: the window is composed over what lies
	// below it. Where nothing composes (X11 without a compositing manager) the window is shaped
	// instead: an ordered dither of the opacity decides which pixels show.
	kTranslucent = 0x0100,
};

struct WindowAttributes
{
	DisplayRect frame; // content area, screen coordinates
	const char* title = "";
	Decor decor = Decor::Titled;
	Level level = Level::Normal;
	uint32 options = 0;
	int32 minWidth = 1, minHeight = 1;
	int32 maxWidth = 32768, maxHeight = 32768;
	// The program chose the window's place (the window manager keeps it); false lets the
	// window manager place it.
	bool placed = true;
};

// Mouse buttons and modifier bits carry the platform's values, so the window kit passes them on
// unchanged.
enum : uint32
{
	kPrimaryButton = 1,
	kSecondaryButton = 2,
	kTertiaryButton = 4,
};

enum : uint32
{
	kShiftKey = 0x00000001,
	kCommandKey = 0x00000002,
	kControlKey = 0x00000004,
	kCapsLock = 0x00000008,
	kScrollLock = 0x00000010,
	kNumLock = 0x00000020,
	kOptionKey = 0x00000040,
	kMenuKey = 0x00000080,
	kLeftShiftKey = 0x00000100,
	kRightShiftKey = 0x00000200,
	kLeftCommandKey = 0x00000400,
	kRightCommandKey = 0x00000800,
	kLeftControlKey = 0x00001000,
	kRightControlKey = 0x00002000,
	kLeftOptionKey = 0x00004000,
	kRightOptionKey = 0x00008000,
};

struct Event
{
	enum Type : uint8
	{
		MouseDown,
		MouseUp,
		MouseMoved,
		MouseWheel, // wheelX, wheelY in steps
		KeyDown,    // bytes (UTF-8), key, rawChar
		KeyUp,
		ModifiersChanged, // modifiers, oldModifiers
		Activated,        // active = whether the window got or lost activation
		FrameChanged,     // frame: the window manager moved or resized the window
		CloseRequested,   // the close box
		Exposed,          // frame: area of the content to put on screen again (window coordinates)
		Minimized,        // active = minimised or restored
		ScreenChanged,    // frame: the new screen frame
		// Another program drags over the window (x, y) or leaves it; a drop brings its data:
		// the dragged files as a text/uri-list.
		ExternalDragMoved,
		ExternalDragExited,
		ExternalDrop,
	};

	Type type = MouseMoved;
	bigtime_t when = 0;
	// Pointer position in screen coordinates (mouse events; also the last position for keys).
	int32 x = 0;
	int32 y = 0;
	uint32 buttons = 0;
	uint32 modifiers = 0;
	uint32 oldModifiers = 0;
	float wheelX = 0;
	float wheelY = 0;
	bool active = false;
	bool repeat = false; // key auto-repeat
	char bytes[8] = {};  // NUL-terminated UTF-8 of a key
	int32 key = 0;       // the key's code (the X keycode, or what a test injected)
	int32 rawChar = 0;   // the byte the key gives without modifiers
	DisplayRect frame;
	std::string data; // ExternalDrop: the text/uri-list
};

// Where a window's events go. Implemented by the window kit; called from the delivering thread.
class EventSink
{
public:
	virtual ~EventSink() = default;
	virtual void DeliverEvent(const Event& event) = 0;
};

// A 16x16 two-colour cursor with hot spot: image bit → black, mask-only bit → white, neither →
// transparent (row-major, leftmost pixel in the highest bit of each 16-bit row).
struct CursorShape
{
	uint16 image[16];
	uint16 mask[16];
	int32 hotX;
	int32 hotY;
};

struct ClipboardItem
{
	std::string type;
	std::string data;
};

// One top-level window on the display. Made by Display::CreateWindow, owned by the window kit,
// used from the owning window's thread (or whoever holds that window's lock) except where noted.
class DisplayWindow
{
public:
	virtual ~DisplayWindow() = default;

	// The backing store: content-sized, kept across Show/Hide, resized (content kept top-left) by
	// SetFrame. Valid until the next SetFrame.
	virtual PixelBuffer Buffer() = 0;
	// Puts the given window-coordinate areas of the backing store on the screen.
	virtual void Flush(const DisplayRect* rects, int32 count) = 0;
	// Lets a display that keeps its own copy of the screen take the whole backing store for the
	// screen, instead of copying it, when a Flush covers all of it: Buffer() then hands out
	// another buffer, whose pixels are older than the screen's. The owner promises to bring
	// the parts it does not paint over up to date from Shown() before it reads or draws them.
	virtual void AllowSwappingFlush(bool allow) {}
	// The pixels the screen shows for this window, for owners of swapping flushes (empty when
	// the display does not swap).
	virtual PixelBuffer Shown() { return PixelBuffer{}; }

	// Any thread.
	virtual void SetTitle(const char* title) = 0;
	virtual void SetFrame(const DisplayRect& frame) = 0;
	virtual DisplayRect Frame() const = 0;
	virtual void SetAttributes(const WindowAttributes& attributes) = 0;
	virtual void Show() = 0;
	virtual void Hide() = 0;
	virtual void Minimize(bool minimize) = 0;
	virtual void Activate() = 0;
	virtual bool IsActive() const = 0;

	// Pointer capture: all pointer events go to this window until released (or the buttons go up,
	// when untilRelease is set), wherever the pointer is.
	virtual void GrabPointer(bool untilRelease) = 0;
	virtual void UngrabPointer() = 0;

	// Outline feedback of rectangle tracking (screen coordinates); an empty rect removes it.
	virtual void SetTrackingOutline(const DisplayRect& rect) = 0;
};

class Display
{
public:
	virtual ~Display() = default;

	// The process's display, made on first use: KITS_DISPLAY=headless gives the virtual screen
	// (size from KITS_HEADLESS_SCREEN=WxH, 1024x768 by default); otherwise X11 on $DISPLAY. With no
	// display to open the process exits with a message naming the way out; it never falls back to
	// the headless screen by itself.
	static Display* Default();
	// Tests and benchmarks install their own before the first window (takes ownership; null
	// removes the current one).
	static void SetDefault(Display* display);
	// The one that exists, or null; never makes one.
	static Display* Current();

	virtual const char* Name() const = 0;
	virtual DisplayRect ScreenFrame() = 0;
	// Device pixels per program pixel, 1 to 4; fixed for the display's life.
	virtual int32 Scale() const { return 1; }
	virtual uint32 DesktopColor() = 0;

	virtual std::unique_ptr<DisplayWindow> CreateWindow(
	    const WindowAttributes& attributes, EventSink* sink) = 0;

	// The top window of this process at a screen point, windows with kNoInput left out (null:
	// none of ours, or another program's window covers it). Any thread.
	virtual DisplayWindow* WindowAt(int32 x, int32 y) = 0;

	// The live pointer, screen coordinates; answers at once from any thread.
	virtual void GetPointer(int32* x, int32* y, uint32* buttons) = 0;
	virtual uint32 Modifiers() = 0;

	// The application-wide cursor (null: the default arrow).
	virtual void SetCursor(const CursorShape* shape) = 0;
	virtual void ShowCursor(bool show) = 0;

	// A copy of the screen's pixels in `area` (clipped to the screen). With `without`, that
	// window is left out: what lies under it shows (on X11, as it was when the window was shown).
	virtual status_t Capture(
	    const DisplayRect& area, bool withCursor, Image* out, DisplayWindow* without = nullptr) = 0;

	// Makes sure everything asked of the display so far has been done (X11: XSync).
	virtual void Sync() = 0;

	// The desktop's clipboard (the CLIPBOARD selection on X11), shared with other programs. An
	// item is a MIME type and its bytes; "text/plain" is UTF-8 text. Setting replaces all items.
	// Getting asks the owner, which may be another program: it waits up to a second for the
	// answer (B_TIMED_OUT), B_NAME_NOT_FOUND when nothing of that type is offered. Any thread
	// but the display's own.
	virtual status_t SetClipboard(const std::vector<ClipboardItem>& items) = 0;
	virtual status_t GetClipboard(const char* mimeType, std::string* data) = 0;
	// The primary selection (PRIMARY on X11): the text selected last, which a middle click
	// pastes. Headless keeps it in the process. Any thread but the display's own.
	virtual status_t SetPrimary(const std::string& text);
	virtual status_t GetPrimary(std::string* text);

	// Dragging out to other programs, for a drag that started in `source` (which has the
	// pointer until release): the pointer is at (x, y) over no window of ours, offering these
	// items (text/uri-list for files); a null offer means it is back over one of ours. At
	// release, DropOut() gives the data to the program under the pointer if it took the offer
	// (true) and ends the drag either way. The window's thread.
	virtual void DragOut(DisplayWindow* source, int32 x, int32 y,
		const std::vector<ClipboardItem>* offer) = 0;
	virtual bool DropOut(DisplayWindow* source, int32 x, int32 y) = 0;
};

// The scale a screen of this resolution (dots per inch, 0 when unknown) is drawn at: KITS_SCALE,
// else GDK_SCALE (whole numbers, up to 4), else 2 or more from 144 dpi on (the nearest multiple
// of 96), else 1.
int32 scale_from_environment(double dpi = 0);

// Writes pixels as an 8-bit RGBA PNG file (alpha kept when keepAlpha, else opaque).
status_t write_png(const char* path, const PixelBuffer& pixels, bool keepAlpha = false);
// Reads a PNG file into 0xAARRGGBB pixels.
status_t read_png(const char* path, Image* out);

} // namespace display
