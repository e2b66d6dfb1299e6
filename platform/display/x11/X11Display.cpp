#include <display/x11/X11Display.h>

#include "display/x11/ProgramIcon.h"
#include <interface/font/FontEngine.h>

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
// X.h names a size class so; we mean our cursor record.
#undef CursorShape

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <errno.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace display {

namespace {

bigtime_t
now_us()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (bigtime_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// Xlib's default error handler ends the process; ours records the error for the few calls that
// trap it (shared memory attach, focus on a window not yet viewable) and keeps going otherwise.
std::atomic<int> sTrappedError{0};
thread_local bool tTrapping = false;

int
x_error_handler(::Display* display, XErrorEvent* error)
{
	if (tTrapping) {
		sTrappedError = error->error_code;
		return 0;
	}
	char text[128];
	XGetErrorText(display, error->error_code, text, sizeof(text));
	fprintf(stderr, "X11: %s (request %d.%d)\n", text, error->request_code, error->minor_code);
	return 0;
}

int
x_io_error_handler(::Display*)
{
	fprintf(stderr, "X11: the connection to the X server was lost\n");
	_exit(1);
}

// Set on the display's event thread.
thread_local bool tEventThread = false;

// The tests' hook, taken by the displays opened while it is set.
std::mutex sWaitHookLock;
std::function<void()> sWaitHook;

// Xlib calls the after-request function for neither XSync nor XFlush: ours go through these.
void wake_if_queued(::Display* dpy);

void
sync_display(::Display* dpy)
{
	XSync(dpy, False);
	wake_if_queued(dpy);
}

void
flush_display(::Display* dpy)
{
	XFlush(dpy);
	wake_if_queued(dpy);
}

class X11DisplayImpl;

// The open displays, for Xlib's after-request function (which is given only the connection).
std::mutex&
displays_lock()
{
	static std::mutex* lock = new std::mutex;
	return *lock;
}

std::vector<X11DisplayImpl*>&
displays()
{
	static auto* list = new std::vector<X11DisplayImpl*>;
	return *list;
}

uint32
modifiers_from_state(unsigned int state)
{
	uint32 m = 0;
	if (state & ShiftMask)
		m |= kShiftKey | kLeftShiftKey;
	if (state & ControlMask)
		m |= kCommandKey | kLeftCommandKey;
	if (state & Mod1Mask)
		m |= kControlKey | kLeftControlKey;
	if (state & Mod4Mask)
		m |= kOptionKey | kLeftOptionKey;
	if (state & LockMask)
		m |= kCapsLock;
	if (state & Mod2Mask)
		m |= kNumLock;
	return m;
}

// The modifier bit a key itself stands for (0 for ordinary keys).
uint32
modifier_of_keysym(KeySym sym)
{
	switch (sym) {
	case XK_Shift_L:
		return kShiftKey | kLeftShiftKey;
	case XK_Shift_R:
		return kShiftKey | kRightShiftKey;
	case XK_Control_L:
		return kCommandKey | kLeftCommandKey;
	case XK_Control_R:
		return kCommandKey | kRightCommandKey;
	case XK_Alt_L:
	case XK_Meta_L:
		return kControlKey | kLeftControlKey;
	case XK_Alt_R:
	case XK_Meta_R:
	case XK_ISO_Level3_Shift:
		return kControlKey | kRightControlKey;
	case XK_Super_L:
		return kOptionKey | kLeftOptionKey;
	case XK_Super_R:
		return kOptionKey | kRightOptionKey;
	case XK_Caps_Lock:
		return kCapsLock;
	}
	return 0;
}

uint32
buttons_from_state(unsigned int state)
{
	uint32 b = 0;
	if (state & Button1Mask)
		b |= kPrimaryButton;
	if (state & Button3Mask)
		b |= kSecondaryButton;
	if (state & Button2Mask)
		b |= kTertiaryButton;
	return b;
}

uint32
button_of(unsigned int button)
{
	switch (button) {
	case Button1:
		return kPrimaryButton;
	case Button2:
		return kTertiaryButton;
	case Button3:
		return kSecondaryButton;
	}
	return 0;
}

int
put_utf8(uint32 c, char* out)
{
	if (c < 0x80) {
		out[0] = c;
		return 1;
	}
	if (c < 0x800) {
		out[0] = 0xc0 | (c >> 6);
		out[1] = 0x80 | (c & 0x3f);
		return 2;
	}
	if (c < 0x10000) {
		out[0] = 0xe0 | (c >> 12);
		out[1] = 0x80 | ((c >> 6) & 0x3f);
		out[2] = 0x80 | (c & 0x3f);
		return 3;
	}
	out[0] = 0xf0 | (c >> 18);
	out[1] = 0x80 | ((c >> 12) & 0x3f);
	out[2] = 0x80 | ((c >> 6) & 0x3f);
	out[3] = 0x80 | (c & 0x3f);
	return 4;
}

// The platform's byte for the keys that do not type text; 0 for the others.
uint8
special_byte(KeySym sym, int32* key)
{
	switch (sym) {
	case XK_BackSpace:
		return 0x08;
	case XK_Tab:
	case XK_ISO_Left_Tab:
		return 0x09;
	case XK_Return:
	case XK_KP_Enter:
		return 0x0a;
	case XK_Escape:
		return 0x1b;
	case XK_Left:
	case XK_KP_Left:
		return 0x1c;
	case XK_Right:
	case XK_KP_Right:
		return 0x1d;
	case XK_Up:
	case XK_KP_Up:
		return 0x1e;
	case XK_Down:
	case XK_KP_Down:
		return 0x1f;
	case XK_Insert:
	case XK_KP_Insert:
		return 0x05;
	case XK_Delete:
	case XK_KP_Delete:
		return 0x7f;
	case XK_Home:
	case XK_KP_Home:
		return 0x01;
	case XK_End:
	case XK_KP_End:
		return 0x04;
	case XK_Page_Up:
	case XK_KP_Page_Up:
		return 0x0b;
	case XK_Page_Down:
	case XK_KP_Page_Down:
		return 0x0c;
	}
	if (sym >= XK_F1 && sym <= XK_F12) {
		// Function keys say which one through the key code (F1 is 2).
		*key = 2 + (int32)(sym - XK_F1);
		return 0x10;
	}
	return 0;
}

uint32
keysym_to_unicode(KeySym sym)
{
	if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
		return (uint32)sym;
	if ((sym & 0xff000000) == 0x01000000)
		return (uint32)(sym & 0x00ffffff);
	if (sym >= XK_KP_0 && sym <= XK_KP_9)
		return '0' + (uint32)(sym - XK_KP_0);
	switch (sym) {
	case XK_KP_Space:
		return ' ';
	case XK_KP_Add:
		return '+';
	case XK_KP_Subtract:
		return '-';
	case XK_KP_Multiply:
		return '*';
	case XK_KP_Divide:
		return '/';
	case XK_KP_Decimal:
		return '.';
	case XK_KP_Equal:
		return '=';
	}
	return 0;
}

// One pixel format conversion: from 0xAARRGGBB to the visual's masks, when they are not the
// common 0xff0000/0xff00/0xff.
struct Format
{
	unsigned long red, green, blue;
	int redShift, greenShift, blueShift;
	int redBits, greenBits, blueBits;
	bool direct;
};

// Whether a keysym types a letter of a script other than Latin.
bool
non_latin_keysym(KeySym sym)
{
	if ((sym & 0xff000000) == 0x01000000) // Unicode keysyms
		return (sym & 0x00ffffff) >= 0x0370 && (sym & 0x00ffffff) < 0x2000;
	return sym >= 0x0600 && sym < 0x1000; // Cyrillic, Greek, Arabic, Hebrew, Thai ... keysyms
}

// Whether a layout group types Latin letters (judged by its A key, evdev code 38).
bool
latin_group(::Display* dpy, int group)
{
	KeySym a = XkbKeycodeToKeysym(dpy, 38, group, 0);
	return a != NoSymbol && !non_latin_keysym(a);
}

// The Latin keysym of a key pressed while a non-Latin layout (Russian, Greek...) is active:
// that of the first layout group that types Latin letters, else the key's own on the US
// layout (evdev codes), so that Command-Q works with a layout list that has no Latin group
// too. NoSymbol when the active group is Latin or the key has no Latin keysym.
KeySym
latin_keysym(::Display* dpy, unsigned int keycode, unsigned int state)
{
	int active = XkbGroupForCoreState(state);
	if (latin_group(dpy, active))
		return NoSymbol;
	for (int group = 0; group < 4; group++) {
		if (group == active || !latin_group(dpy, group))
			continue;
		KeySym candidate = XkbKeycodeToKeysym(dpy, keycode, group, 0);
		if (candidate >= 0x20 && candidate < 0x7f)
			return candidate;
		if (candidate != NoSymbol)
			return NoSymbol;
	}
	static const char* const kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`",
	    "zxcvbnm,./"};
	static const unsigned int kRowStart[] = {10, 24, 38, 52};
	for (size_t row = 0; row < B_COUNT_OF(kRows); row++) {
		size_t length = strlen(kRows[row]);
		if (keycode >= kRowStart[row] && keycode < kRowStart[row] + length)
			return (KeySym)(unsigned char)kRows[row][keycode - kRowStart[row]];
	}
	return NoSymbol;
}

int
lowest_bit(unsigned long mask)
{
	int n = 0;
	while (mask != 0 && !(mask & 1)) {
		mask >>= 1;
		n++;
	}
	return n;
}

int
bit_count(unsigned long mask)
{
	return __builtin_popcountl(mask);
}

class X11DisplayImpl;

} // namespace

class X11Window;

namespace {

struct Atoms
{
	Atom wmProtocols, wmDelete, wmState, netWmName, utf8, netWmState, stateAbove, stateFullscreen,
	    stateModal, stateSkipTaskbar, stateHidden, windowType, typeNormal, typeUtility, typeDialog,
	    typePopupMenu, motifHints, netActiveWindow, netWmPid, netSupportingWmCheck, xdndAware,
	    xdndEnter, xdndPosition, xdndStatus, xdndLeave, xdndDrop, xdndFinished, xdndSelection,
	    xdndTypeList, xdndActionCopy, uriList, dndProperty, netWmPing, netWmIcon, netWmUserTime,
	    netStartupId, startupInfoBegin, startupInfo, netWmIconName;
};

int32
floor_div(int32 a, int32 b)
{
	return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Program pixels to device pixels, and back (rounding outward).
DisplayRect
to_device(const DisplayRect& r, int32 scale)
{
	return DisplayRect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

DisplayRect
to_program(const DisplayRect& r, int32 scale)
{
	if (scale == 1)
		return r;
	int32 x = floor_div(r.x, scale), y = floor_div(r.y, scale);
	int32 right = floor_div(r.x + r.width + scale - 1, scale);
	int32 bottom = floor_div(r.y + r.height + scale - 1, scale);
	return DisplayRect{x, y, right - x, bottom - y};
}

WindowAttributes
to_device(const WindowAttributes& a, int32 scale)
{
	WindowAttributes out = a;
	if (scale == 1)
		return out;
	out.frame = to_device(a.frame, scale);
	out.minWidth = a.minWidth * scale;
	out.minHeight = a.minHeight * scale;
	out.maxWidth = std::min<int64>((int64)a.maxWidth * scale, 32768);
	out.maxHeight = std::min<int64>((int64)a.maxHeight * scale, 32768);
	return out;
}

class X11DisplayImpl : public X11Display
{
public:
	X11DisplayImpl(::Display* display);
	~X11DisplayImpl() override;
	bool Init();

	const char* Name() const override { return "x11"; }
	// The kit's side speaks in program pixels; X in device pixels (the scale times as many).
	// Every geometry crossing between them is converted here: DeviceScreenFrame() and the
	// windows' own state are in device pixels.
	DisplayRect ScreenFrame() override;
	DisplayRect DeviceScreenFrame();
	int32 Scale() const override { return fScale; }
	int32 fScale = 1;
	uint32 DesktopColor() override { return 0xff336698; }
	std::unique_ptr<DisplayWindow> CreateWindow(
	    const WindowAttributes& attributes, EventSink* sink) override;
	void GetPointer(int32* x, int32* y, uint32* buttons) override;
	DisplayWindow* WindowAt(int32 x, int32 y) override;
	uint32 Modifiers() override;
	void SetCursor(const CursorShape* shape) override;
	void ShowCursor(bool show) override;
	status_t Capture(const DisplayRect& area, bool withCursor, Image* out,
	    DisplayWindow* without = nullptr) override;
	status_t CaptureRoot(const DisplayRect& area, Image* out);
	void Sync() override;
	status_t SetClipboard(const std::vector<ClipboardItem>& items) override;
	status_t GetClipboard(const char* mimeType, std::string* data) override;
	status_t SetPrimary(const std::string& text) override;
	status_t GetPrimary(std::string* text) override;
	void DragOut(
	    DisplayWindow* source, int32 x, int32 y, const std::vector<ClipboardItem>* offer) override;
	bool DropOut(DisplayWindow* source, int32 x, int32 y) override;

	void Register(X11Window* window);
	void Unregister(X11Window* window);
	void EventLoop();
	void Handle(XEvent& event);
	// Ends the event thread's wait. Unless forced, only when no wake-up is on its way already.
	void Wake(bool force = false);
	// Xlib calls this after every request of every thread (XSetAfterFunction).
	static int AfterRequest(::Display* display);
	bool HasWindowManager();
	bool ProbeWindowManager();
	// The selection protocol, on the event thread.
	void HandleSelection(XEvent& event);
	std::vector<Atom> AtomsFor(const std::string& type);
	status_t ConvertClipboard(Atom selection, Atom target, std::string* data);
	status_t GetSelection(Atom selection, const char* mimeType, std::string* data);
	status_t OfferSelection(Atom selection, const std::vector<ClipboardItem>& items);
	// Large answers go in chunks (INCR): the next one when the requestor deleted the last.
	bool ContinueTransfer(XPropertyEvent& event);
	// What floating and modal windows are transient for: a shown full-screen window of ours
	// (so they stay above it), else the group leader.
	Window TransientParent(X11Window* window);
	void UpdateTransients();
	void ApplyCursor(Window xid);
	void DrawOutline(const DisplayRect& rect);

	::Display* fDisplay;
	int fScreen;
	Window fRoot;
	Visual* fVisual;
	int fDepth;
	Colormap fColormap;
	Format fFormat{};
	Atoms fAtoms{};
	bool fShm = false;
	bool fRandr = false;
	bool fHasWindowManager = false;
	Window fLeader = None;
	int fRandrEvent = 0;

	// The desktop's Xft.* resources: glyph rendering (and the screen's dpi).
	void ReadResources();
	std::string fXftDpi;

	// Who the windows belong to: WM_CLASS, the host, the icon, and the launcher's startup id.
	void ApplyIdentity(Window window);
	// The startup-notification id the launcher gave (once: the first window shown takes it).
	std::string TakeStartupId();
	void CompleteStartup(const std::string& id);
	std::string fProgramName, fProgramClass, fHost;
	std::mutex fIdentityLock;
	std::string fStartupId;
	bool fIconLoaded = false;
	std::vector<unsigned long> fIcon;
	std::atomic<unsigned long> fUserTime{0};
	XIM fIM = nullptr;

	std::mutex fWindowsLock;
	std::map<Window, X11Window*> fWindows;

	std::mutex fCursorLock;
	Cursor fCursor = None; // the current application cursor (None: default)
	Cursor fBlankCursor = None;
	bool fCursorShown = true;

	std::mutex fOutlineLock;
	DisplayRect fOutline;
	GC fOutlineGC = nullptr;

	// The clipboard: what we offer while we own CLIPBOARD, and the answer to our own request.
	std::mutex fClipLock;
	std::condition_variable fClipAnswer;
	std::vector<ClipboardItem> fClipItems;
	bool fClipOwned = false;
	std::vector<ClipboardItem> fPrimaryItems; // the PRIMARY selection, likewise
	bool fPrimaryOwned = false;
	uint64 fClipChunks = 0; // new values of our property (chunks of an INCR answer)
	struct Transfer
	{
		Window requestor;
		Atom property;
		Atom type;
		std::string data;
		size_t offset;
	};
	std::vector<Transfer> fTransfers; // INCR answers under way (the event thread's)
	size_t fChunkSize = 0;
	bool fClipAnswered = false;
	Atom fClipResult = None;
	std::mutex fClipRequestLock; // one request at a time
	Atom fClipboard = None, fTargets = None, fText = None, fClipProperty = None, fIncr = None,
	     fTextPlain = None, fTextPlainUtf8 = None;

	int fWake[2] = {-1, -1};
	std::atomic<bool> fWakePending{false};
	std::function<void()> fWaitHook;
	std::atomic<bool> fQuit{false};
	std::thread fThread;
};

} // namespace

class X11Window : public DisplayWindow
{
public:
	X11Window(X11DisplayImpl* display, const WindowAttributes& attributes, EventSink* sink);
	~X11Window() override;

	PixelBuffer Buffer() override;
	void Flush(const DisplayRect* rects, int32 count) override;
	void SetTitle(const char* title) override;
	void SetFrame(const DisplayRect& frame) override;
	DisplayRect Frame() const override;
	void SetAttributes(const WindowAttributes& attributes) override;
	void Show() override;
	void Hide() override;
	void Minimize(bool minimize) override;
	void Activate() override;
	bool IsActive() const override { return fActive; }
	bool PassesPointer() const { return fAttributes.options & kNoInput; }
	// Puts what lay under this window when it was shown over its place in a capture of area.
	void PasteUnder(const DisplayRect& area, Image* image);
	// A shown full-screen window: window managers put it above everything but its transients.
	bool IsFullScreen() const { return fShown && FullScreen(); }
	// The time of the user's last press in this window, for _NET_WM_USER_TIME.
	void NoteUserTime(Time time);
	bool IsFloatingOrModal() const
	{
		return fAttributes.level != Level::Normal && fAttributes.decor != Decor::Menu;
	}
	void GrabPointer(bool untilRelease) override;
	void UngrabPointer() override;
	void SetTrackingOutline(const DisplayRect& rect) override;

	// Event thread.
	void Handle(XEvent& event);
	void ScreenChanged(const DisplayRect& frame)
	{
		Event event;
		event.type = Event::ScreenChanged;
		event.frame = frame;
		Deliver(event);
	}

	Window fWindow = None;

private:
	void Allocate(int32 width, int32 height);
	void Release();
	void PutLocked(int32 x, int32 y, int32 width, int32 height);
	void ShapeLocked();
	void ApplyHints();
	void ApplyState(bool mapped);
	bool FullScreen() const;
	void Deliver(Event& event);
	void KeyEvent(XKeyEvent& event);

	X11DisplayImpl* fDisplay;
	EventSink* fSink;
	WindowAttributes fAttributes;
	GC fGC = nullptr;
	XIC fIC = nullptr;

	mutable std::mutex fLock; // the backing store and the frame
	DisplayRect fFrame;
	XImage* fImage = nullptr;
	std::unique_ptr<XShmSegmentInfo> fShmInfo;
	bool fUsesShm = false;
	std::unique_ptr<uint32[]> fConverted; // for visuals of another format
	PixelBuffer fBuffer;
	// Borderless windows are laid over others: what they cover is kept from before they showed.
	Image fUnder;
	DisplayRect fUnderFrame;
	// The frames asked of the server and not seen back yet: each ConfigureNotify that brings one
	// back ends it, so only other changes are news for the window kit (see Handle).
	struct Request
	{
		DisplayRect frame;
		unsigned long serial; // of the configure request
		bigtime_t when;
	};
	static constexpr size_t kMaxRequests = 16;
	static constexpr bigtime_t kRequestLife = 2000000;
	std::vector<Request> fRequests;
	// The frame the server last reported, and the one the window kit holds or is about to hold
	// (its own last request, or the last change told to it).
	DisplayRect fReported;
	DisplayRect fBelieved;
	Window fParent = None; // a reparenting window manager's frame, or the root

	std::atomic<bool> fActive{false};
	std::atomic<bool> fShown{false};
	std::atomic<bool> fMapped{false};
	std::atomic<bool> fMinimized{false};
	std::atomic<bool> fGrabUntilRelease{false};
	std::atomic<bool> fGrabbed{false};
	std::atomic<bool> fKeyboardGrabbed{false};
	bool fSwallowClick = false;

	// Another program's drag over this window (the drag-and-drop protocol of X, version 5).
	void DndMessage(XClientMessageEvent& message);
	void DndSelection(XSelectionEvent& event);
	void DndFinish(bool accepted);
	Window fDndSource = None;
	bool fDndAcceptable = false;
	int32 fDndX = 0, fDndY = 0;

public:
	// Our own drag out to another program, with this window as the source.
	void DragOutTo(int32 x, int32 y, const std::vector<ClipboardItem>* offer);
	bool DropOutAt(int32 x, int32 y);

private:
	Window AwareWindowAt(int32 x, int32 y);
	void SendToTarget(Atom type, long l1, long l2, long l3, long l4);
	void AnswerSelection(XSelectionRequestEvent& request);
	std::mutex fOutLock; // the offer is read by the event thread
	std::condition_variable fOutAnswered;
	bool fOutPositionPending = false;
	std::vector<ClipboardItem> fOutOffer;
	Window fOutTarget = None;
	bool fOutAccepted = false;
	bool fOutOwning = false;
};

// #pragma mark - display

X11DisplayImpl::X11DisplayImpl(::Display* display) : fDisplay(display)
{
	fScreen = DefaultScreen(display);
	fRoot = RootWindow(display, fScreen);
	fVisual = DefaultVisual(display, fScreen);
	fDepth = DefaultDepth(display, fScreen);
	fColormap = DefaultColormap(display, fScreen);
}

bool
X11DisplayImpl::Init()
{
	if (fVisual->c_class != TrueColor || fDepth < 15)
		return false;
	fFormat.red = fVisual->red_mask;
	fFormat.green = fVisual->green_mask;
	fFormat.blue = fVisual->blue_mask;
	fFormat.redShift = lowest_bit(fFormat.red);
	fFormat.greenShift = lowest_bit(fFormat.green);
	fFormat.blueShift = lowest_bit(fFormat.blue);
	fFormat.redBits = bit_count(fFormat.red);
	fFormat.greenBits = bit_count(fFormat.green);
	fFormat.blueBits = bit_count(fFormat.blue);
	fFormat.direct = fFormat.red == 0xff0000 && fFormat.green == 0xff00 && fFormat.blue == 0xff &&
	                 ImageByteOrder(fDisplay) == LSBFirst;

	const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_STATE", "_NET_WM_NAME",
	    "UTF8_STRING", "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_FULLSCREEN",
	    "_NET_WM_STATE_MODAL", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_HIDDEN",
	    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_UTILITY",
	    "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_MOTIF_WM_HINTS",
	    "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_SUPPORTING_WM_CHECK", "XdndAware", "XdndEnter",
	    "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop", "XdndFinished", "XdndSelection",
	    "XdndTypeList", "XdndActionCopy", "text/uri-list", "KITS_DND", "_NET_WM_PING",
	    "_NET_WM_ICON", "_NET_WM_USER_TIME", "_NET_STARTUP_ID", "_NET_STARTUP_INFO_BEGIN",
	    "_NET_STARTUP_INFO", "_NET_WM_ICON_NAME"};
	Atom atoms[B_COUNT_OF(names)];
	XInternAtoms(fDisplay, const_cast<char**>(names), B_COUNT_OF(names), False, atoms);
	Atom* out = &fAtoms.wmProtocols;
	for (size_t i = 0; i < B_COUNT_OF(names); i++)
		out[i] = atoms[i];

	// Shared memory only works with a local server; the attach is tried once here.
	if (getenv("KITS_X11_NO_SHM") == nullptr && XShmQueryExtension(fDisplay)) {
		XShmSegmentInfo info{};
		info.shmid = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
		if (info.shmid >= 0) {
			info.shmaddr = (char*)shmat(info.shmid, nullptr, 0);
			if (info.shmaddr != (char*)-1) {
				info.readOnly = False;
				tTrapping = true;
				sTrappedError = 0;
				if (XShmAttach(fDisplay, &info)) {
					sync_display(fDisplay);
					if (sTrappedError == 0) {
						fShm = true;
						XShmDetach(fDisplay, &info);
						sync_display(fDisplay);
					}
				}
				tTrapping = false;
				shmdt(info.shmaddr);
			}
			shmctl(info.shmid, IPC_RMID, nullptr);
		}
	}

	int errorBase;
	if (XRRQueryExtension(fDisplay, &fRandrEvent, &errorBase)) {
		fRandr = true;
		XRRSelectInput(fDisplay, fRoot, RRScreenChangeNotifyMask);
	}

	fHasWindowManager = ProbeWindowManager();
	ReadResources();
	fScale = scale_from_environment(atof(fXftDpi.c_str()));

	// The program's name as the desktop entry knows it (the launcher's file name, or the
	// ICCCM RESOURCE_NAME); the class is the name with a capital, as toolkits make it.
	const char* resourceName = getenv("RESOURCE_NAME");
	fProgramName = resourceName != nullptr && *resourceName ? resourceName
	                                                        : program_invocation_short_name;
	if (fProgramName.empty())
		fProgramName = "corvale";
	fProgramClass = fProgramName;
	fProgramClass[0] = toupper((unsigned char)fProgramClass[0]);
	char host[256] = {};
	if (gethostname(host, sizeof(host) - 1) == 0)
		fHost = host;
	// The launcher's startup notification: ours to complete, not our children's to inherit.
	if (const char* id = getenv("DESKTOP_STARTUP_ID")) {
		fStartupId = id;
		unsetenv("DESKTOP_STARTUP_ID");
	}
	XSetLocaleModifiers("");
	fIM = XOpenIM(fDisplay, nullptr, nullptr, nullptr);

	XGCValues values;
	values.function = GXxor;
	values.foreground = WhitePixel(fDisplay, fScreen) ^ BlackPixel(fDisplay, fScreen);
	values.subwindow_mode = IncludeInferiors;
	values.line_width = 1;
	fOutlineGC = XCreateGC(
	    fDisplay, fRoot, GCFunction | GCForeground | GCSubwindowMode | GCLineWidth, &values);

	// The group leader: never mapped; every window of the process belongs to its group, and
	// floating and modal windows are transient for it, so window managers keep them above the
	// process's other windows.
	fLeader = XCreateSimpleWindow(fDisplay, fRoot, 0, 0, 1, 1, 0, 0, 0);
	fClipboard = XInternAtom(fDisplay, "CLIPBOARD", False);
	fTargets = XInternAtom(fDisplay, "TARGETS", False);
	fText = XInternAtom(fDisplay, "TEXT", False);
	fClipProperty = XInternAtom(fDisplay, "KITS_CLIPBOARD", False);
	fIncr = XInternAtom(fDisplay, "INCR", False);
	// Our property's changes tell when the next chunk of a large answer has come.
	XSelectInput(fDisplay, fLeader, PropertyChangeMask);
	{
		long max = XExtendedMaxRequestSize(fDisplay);
		if (max <= 0)
			max = XMaxRequestSize(fDisplay);
		// Bytes of a property change, less room for the request itself; at most 256 KiB.
		fChunkSize = std::min<size_t>(size_t(max) * 4 - 128, 256 * 1024);
	}
	fTextPlain = XInternAtom(fDisplay, "text/plain", False);
	fTextPlainUtf8 = XInternAtom(fDisplay, "text/plain;charset=utf-8", False);

	static const char blank[8] = {};
	Pixmap pixmap = XCreateBitmapFromData(fDisplay, fRoot, blank, 8, 8);
	XColor black{};
	fBlankCursor = XCreatePixmapCursor(fDisplay, pixmap, pixmap, &black, &black, 0, 0);
	XFreePixmap(fDisplay, pixmap);

	if (pipe2(fWake, O_CLOEXEC | O_NONBLOCK) != 0)
		return false;
	{
		std::lock_guard<std::mutex> lock(sWaitHookLock);
		fWaitHook = sWaitHook;
	}
	{
		std::lock_guard<std::mutex> lock(displays_lock());
		displays().push_back(this);
	}
	XSetAfterFunction(fDisplay, AfterRequest);
	flush_display(fDisplay);
	fThread = std::thread([this] { EventLoop(); });
	return true;
}

X11DisplayImpl::~X11DisplayImpl()
{
	{
		std::lock_guard<std::mutex> lock(displays_lock());
		auto& list = displays();
		list.erase(std::remove(list.begin(), list.end(), this), list.end());
	}
	fQuit = true;
	Wake(true);
	if (fThread.joinable())
		fThread.join();
	XSetAfterFunction(fDisplay, nullptr);
	if (fIM != nullptr)
		XCloseIM(fIM);
	if (fOutlineGC != nullptr)
		XFreeGC(fDisplay, fOutlineGC);
	XCloseDisplay(fDisplay);
	for (int fd : fWake) {
		if (fd >= 0)
			close(fd);
	}
}

X11Display*
X11Display::Open(const char* name)
{
	if (name == nullptr || *name == '\0')
		return nullptr;
	XInitThreads();
	::Display* display = XOpenDisplay(name);
	if (display == nullptr)
		return nullptr;
	XSetErrorHandler(x_error_handler);
	XSetIOErrorHandler(x_io_error_handler);
	auto* impl = new X11DisplayImpl(display);
	if (!impl->Init()) {
		fprintf(stderr, "X11: the display \"%s\" has no true-colour visual\n", name);
		delete impl;
		return nullptr;
	}
	return impl;
}

void
X11Display::SetWaitHookForTests(std::function<void()> hook)
{
	std::lock_guard<std::mutex> lock(sWaitHookLock);
	sWaitHook = std::move(hook);
}

void
X11DisplayImpl::Wake(bool force)
{
	if (fWakePending.exchange(true) && !force)
		return;
	char c = 1;
	if (write(fWake[1], &c, 1) < 0 && errno != EAGAIN)
		perror("X11 wake");
}

int
X11DisplayImpl::AfterRequest(::Display* dpy)
{
	wake_if_queued(dpy);
	return 0;
}

namespace {

// A round trip (XSync, XQueryPointer, a property read ...) reads what the server sent before its
// answer, events included, into Xlib's queue, and so may a flush: the socket then shows nothing,
// and the event thread would sleep on them. The thread that read them wakes it.
void
wake_if_queued(::Display* dpy)
{
	if (tEventThread || XEventsQueued(dpy, QueuedAlready) == 0)
		return;
	std::lock_guard<std::mutex> lock(displays_lock());
	for (X11DisplayImpl* display : displays()) {
		if (display->fDisplay == dpy)
			display->Wake();
	}
}

} // namespace

void
X11DisplayImpl::EventLoop()
{
	tEventThread = true;
	pollfd fds[2] = {{ConnectionNumber(fDisplay), POLLIN, 0}, {fWake[0], POLLIN, 0}};
	while (!fQuit) {
		while (XPending(fDisplay) > 0) {
			XEvent event;
			XNextEvent(fDisplay, &event);
			// An input context's filter runs with the display unlocked: a window thread must not
			// destroy that context meanwhile (its windows destroy theirs under the same lock).
			bool filtered;
			{
				std::lock_guard<std::mutex> lock(fWindowsLock);
				filtered = XFilterEvent(&event, None);
			}
			if (filtered)
				continue;
			// Motion is coalesced: only the newest position of a burst matters.
			if (event.type == MotionNotify) {
				XEvent next;
				while (XCheckTypedWindowEvent(fDisplay, event.xmotion.window, MotionNotify, &next))
					event = next;
			}
			Handle(event);
		}
		if (fQuit)
			break;
		// Events another thread's round trip read in since are handled before any wait.
		if (XEventsQueued(fDisplay, QueuedAlready) > 0)
			continue;
		if (fWaitHook)
			fWaitHook();
		// Such a thread also wakes the wait (wake_if_queued); the timeout is only a net for the
		// odd Xlib call that reads without passing there. Tests that hook the wait have no net,
		// so only traffic or a wake-up ends it.
		poll(fds, 2, fWaitHook ? -1 : 50);
		if (fds[1].revents & POLLIN) {
			char buffer[64];
			while (read(fWake[0], buffer, sizeof(buffer)) > 0) {
			}
			// After the reading: a wake-up asked for since then writes again.
			fWakePending = false;
		}
	}
}

void
X11DisplayImpl::Handle(XEvent& event)
{
	if (fRandr && event.type == fRandrEvent + RRScreenChangeNotify) {
		XRRUpdateConfiguration(&event);
		DisplayRect frame = DeviceScreenFrame();
		std::lock_guard<std::mutex> lock(fWindowsLock);
		for (auto& [xid, window] : fWindows)
			window->ScreenChanged(frame);
		return;
	}
	if (event.xany.window == fLeader &&
	    (event.type == SelectionRequest || event.type == SelectionNotify ||
	        event.type == SelectionClear)) {
		HandleSelection(event);
		return;
	}
	if (event.type == PropertyNotify) {
		if (event.xany.window == fLeader) {
			if (event.xproperty.atom == fClipProperty && event.xproperty.state == PropertyNewValue) {
				std::lock_guard<std::mutex> lock(fClipLock);
				fClipChunks++;
				fClipAnswer.notify_all();
			}
			return;
		}
		if (ContinueTransfer(event.xproperty))
			return;
	}
	if (event.type == MappingNotify) {
		// Tools that type for the user remap spare key codes on the fly.
		XRefreshKeyboardMapping(&event.xmapping);
		return;
	}
	std::lock_guard<std::mutex> lock(fWindowsLock);
	auto it = fWindows.find(event.xany.window);
	if (it != fWindows.end())
		it->second->Handle(event);
}

void
X11DisplayImpl::Register(X11Window* window)
{
	std::lock_guard<std::mutex> lock(fWindowsLock);
	fWindows[window->fWindow] = window;
}

void
X11DisplayImpl::Unregister(X11Window* window)
{
	std::lock_guard<std::mutex> lock(fWindowsLock);
	fWindows.erase(window->fWindow);
}

Window
X11DisplayImpl::TransientParent(X11Window* window)
{
	std::lock_guard<std::mutex> lock(fWindowsLock);
	for (auto& [xid, w] : fWindows) {
		if (w != window && !w->IsFloatingOrModal() && w->IsFullScreen())
			return xid;
	}
	return fLeader;
}

void
X11DisplayImpl::UpdateTransients()
{
	std::vector<Window> floating;
	Window parent = fLeader;
	{
		std::lock_guard<std::mutex> lock(fWindowsLock);
		for (auto& [xid, w] : fWindows) {
			if (w->IsFloatingOrModal())
				floating.push_back(xid);
			else if (w->IsFullScreen())
				parent = xid;
		}
	}
	for (Window w : floating) {
		XSetTransientForHint(fDisplay, w, parent);
		XRaiseWindow(fDisplay, w);
	}
	flush_display(fDisplay);
}

bool
X11DisplayImpl::HasWindowManager()
{
	return fHasWindowManager;
}

bool
X11DisplayImpl::ProbeWindowManager()
{
	Atom type;
	int format;
	unsigned long count, after;
	unsigned char* data = nullptr;
	bool has = false;
	if (XGetWindowProperty(fDisplay, fRoot, fAtoms.netSupportingWmCheck, 0, 1, False, XA_WINDOW,
	        &type, &format, &count, &after, &data) == Success &&
	    data != nullptr) {
		has = count == 1;
	}
	if (data != nullptr)
		XFree(data);
	return has;
}

DisplayRect
X11DisplayImpl::ScreenFrame()
{
	return to_program(DeviceScreenFrame(), fScale);
}

DisplayRect
X11DisplayImpl::DeviceScreenFrame()
{
	DisplayRect frame{0, 0, DisplayWidth(fDisplay, fScreen), DisplayHeight(fDisplay, fScreen)};
	if (!fRandr)
		return frame;
	// The primary monitor, or the first one lit, is the screen the programs know of.
	XRRScreenResources* res = XRRGetScreenResourcesCurrent(fDisplay, fRoot);
	if (res == nullptr)
		return frame;
	RROutput primary = XRRGetOutputPrimary(fDisplay, fRoot);
	RRCrtc crtc = 0;
	for (int i = 0; i < res->noutput && crtc == 0; i++) {
		if (primary != 0 && res->outputs[i] != primary)
			continue;
		XRROutputInfo* info = XRRGetOutputInfo(fDisplay, res, res->outputs[i]);
		if (info != nullptr) {
			crtc = info->crtc;
			XRRFreeOutputInfo(info);
		}
	}
	if (crtc == 0 && res->ncrtc > 0)
		crtc = res->crtcs[0];
	if (crtc != 0) {
		XRRCrtcInfo* info = XRRGetCrtcInfo(fDisplay, res, crtc);
		if (info != nullptr) {
			if (info->width > 0 && info->height > 0)
				frame = DisplayRect{info->x, info->y, (int32)info->width, (int32)info->height};
			XRRFreeCrtcInfo(info);
		}
	}
	XRRFreeScreenResources(res);
	return frame;
}

std::unique_ptr<DisplayWindow>
X11DisplayImpl::CreateWindow(const WindowAttributes& attributes, EventSink* sink)
{
	return std::make_unique<X11Window>(this, to_device(attributes, fScale), sink);
}

void
X11DisplayImpl::GetPointer(int32* x, int32* y, uint32* buttons)
{
	Window root, child;
	int rx = 0, ry = 0, wx, wy;
	unsigned int mask = 0;
	XQueryPointer(fDisplay, fRoot, &root, &child, &rx, &ry, &wx, &wy, &mask);
	if (x != nullptr)
		*x = floor_div(rx, fScale);
	if (y != nullptr)
		*y = floor_div(ry, fScale);
	if (buttons != nullptr)
		*buttons = buttons_from_state(mask);
}

DisplayWindow*
X11DisplayImpl::WindowAt(int32 x, int32 y)
{
	x *= fScale;
	y *= fScale;
	// The root's children from the top down: the first that is shown and holds the point decides,
	// unless it is one of ours that lets the pointer through. Inside a window manager's frame,
	// ours is a descendant.
	Window root, parent, *children = nullptr;
	unsigned int count = 0;
	if (!XQueryTree(fDisplay, fRoot, &root, &parent, &children, &count))
		return nullptr;
	X11Window* found = nullptr;
	std::lock_guard<std::mutex> lock(fWindowsLock);
	for (int i = (int)count - 1; i >= 0 && found == nullptr; i--) {
		XWindowAttributes a;
		if (!XGetWindowAttributes(fDisplay, children[i], &a) || a.map_state != IsViewable)
			continue;
		if (x < a.x || y < a.y || x >= a.x + a.width + 2 * a.border_width ||
		    y >= a.y + a.height + 2 * a.border_width)
			continue;
		auto it = fWindows.find(children[i]);
		if (it != fWindows.end()) {
			if (it->second->PassesPointer())
				continue;
			found = it->second;
			break;
		}
		// A frame: look for ours among its descendants.
		std::vector<Window> stack{children[i]};
		while (!stack.empty() && found == nullptr) {
			Window w = stack.back();
			stack.pop_back();
			Window r, p, *kids = nullptr;
			unsigned int n = 0;
			if (!XQueryTree(fDisplay, w, &r, &p, &kids, &n))
				continue;
			for (unsigned int k = 0; k < n && found == nullptr; k++) {
				auto mine = fWindows.find(kids[k]);
				if (mine != fWindows.end())
					found = mine->second;
				else
					stack.push_back(kids[k]);
			}
			if (kids != nullptr)
				XFree(kids);
		}
		break;
	}
	if (children != nullptr)
		XFree(children);
	return found;
}

uint32
X11DisplayImpl::Modifiers()
{
	Window root, child;
	int rx, ry, wx, wy;
	unsigned int mask = 0;
	XQueryPointer(fDisplay, fRoot, &root, &child, &rx, &ry, &wx, &wy, &mask);
	return modifiers_from_state(mask);
}

void
X11DisplayImpl::ApplyCursor(Window xid)
{
	if (!fCursorShown)
		XDefineCursor(fDisplay, xid, fBlankCursor);
	else if (fCursor != None)
		XDefineCursor(fDisplay, xid, fCursor);
	else
		XUndefineCursor(fDisplay, xid);
}

void
X11DisplayImpl::SetCursor(const CursorShape* shape)
{
	Cursor made = None;
	if (shape != nullptr) {
		// X bitmaps are least significant bit first; our rows have the leftmost pixel on top.
		// On a scaled screen each of the shape's pixels is a block of the cursor's.
		const int size = 16 * fScale, stride = (size + 7) / 8;
		std::vector<unsigned char> source((size_t)stride * size), mask((size_t)stride * size);
		for (int y = 0; y < size; y++) {
			int row = y / fScale;
			uint16 img = shape->image[row], msk = shape->image[row] | shape->mask[row];
			for (int x = 0; x < size; x++) {
				uint16 from = 0x8000 >> (x / fScale);
				if (img & from)
					source[(size_t)y * stride + x / 8] |= 1 << (x % 8);
				if (msk & from)
					mask[(size_t)y * stride + x / 8] |= 1 << (x % 8);
			}
		}
		Pixmap sp = XCreateBitmapFromData(fDisplay, fRoot, (char*)source.data(), size, size);
		Pixmap mp = XCreateBitmapFromData(fDisplay, fRoot, (char*)mask.data(), size, size);
		XColor black{}, white{};
		white.red = white.green = white.blue = 0xffff;
		made = XCreatePixmapCursor(fDisplay, sp, mp, &black, &white,
		    std::clamp<int>(shape->hotX, 0, 15) * fScale + fScale / 2,
		    std::clamp<int>(shape->hotY, 0, 15) * fScale + fScale / 2);
		XFreePixmap(fDisplay, sp);
		XFreePixmap(fDisplay, mp);
	}
	std::lock_guard<std::mutex> cursorLock(fCursorLock);
	Cursor old = fCursor;
	fCursor = made;
	{
		std::lock_guard<std::mutex> lock(fWindowsLock);
		for (auto& [xid, window] : fWindows)
			ApplyCursor(xid);
	}
	if (old != None)
		XFreeCursor(fDisplay, old);
	flush_display(fDisplay);
}

void
X11DisplayImpl::ShowCursor(bool show)
{
	std::lock_guard<std::mutex> cursorLock(fCursorLock);
	fCursorShown = show;
	std::lock_guard<std::mutex> lock(fWindowsLock);
	for (auto& [xid, window] : fWindows)
		ApplyCursor(xid);
	flush_display(fDisplay);
}

status_t
X11DisplayImpl::Capture(
    const DisplayRect& programArea, bool withCursor, Image* out, DisplayWindow* without)
{
	const DisplayRect area = to_device(programArea, fScale);
	status_t status = CaptureRoot(area, out);
	if (status != B_OK)
		return status;
	DisplayRect screen{0, 0, DisplayWidth(fDisplay, fScreen), DisplayHeight(fDisplay, fScreen)};
	DisplayRect a = area.Intersect(screen);
	// The window left out: what was under it when it was shown.
	if (without != nullptr)
		static_cast<X11Window*>(without)->PasteUnder(a, out);
	// The root's pixels never hold the cursor; the server gives its picture.
	int eventBase, errorBase;
	if (withCursor && XFixesQueryExtension(fDisplay, &eventBase, &errorBase)) {
		XFixesCursorImage* cursor = XFixesGetCursorImage(fDisplay);
		if (cursor != nullptr) {
			for (int y = 0; y < cursor->height; y++) {
				for (int x = 0; x < cursor->width; x++) {
					int32 sx = cursor->x - cursor->xhot + x - a.x;
					int32 sy = cursor->y - cursor->yhot + y - a.y;
					if (sx < 0 || sy < 0 || sx >= out->width || sy >= out->height)
						continue;
					// Premultiplied ARGB over the screen's pixel.
					uint32 c = (uint32)cursor->pixels[y * cursor->width + x];
					uint32 alpha = c >> 24;
					uint32& d = out->pixels[(size_t)sy * out->width + sx];
					uint32 result = 0xff000000;
					for (int shift = 0; shift < 24; shift += 8) {
						uint32 s = (c >> shift) & 0xff, dv = (d >> shift) & 0xff;
						result |= std::min<uint32>(255, s + (dv * (255 - alpha) + 127) / 255)
						          << shift;
					}
					d = result;
				}
			}
			XFree(cursor);
		}
	}
	return B_OK;
}

status_t
X11DisplayImpl::CaptureRoot(const DisplayRect& area, Image* out)
{
	if (out == nullptr)
		return B_BAD_VALUE;
	DisplayRect screen{0, 0, DisplayWidth(fDisplay, fScreen), DisplayHeight(fDisplay, fScreen)};
	DisplayRect a = area.Intersect(screen);
	if (a.IsEmpty()) {
		out->pixels.reset(new uint32[0]);
		out->width = out->height = 0;
		return B_OK;
	}
	tTrapping = true;
	sTrappedError = 0;
	XImage* image = XGetImage(fDisplay, fRoot, a.x, a.y, a.width, a.height, AllPlanes, ZPixmap);
	tTrapping = false;
	if (image == nullptr)
		return B_ERROR;
	out->width = a.width;
	out->height = a.height;
	out->pixels.reset(new uint32[(size_t)a.width * a.height]);
	for (int32 y = 0; y < a.height; y++) {
		for (int32 x = 0; x < a.width; x++) {
			unsigned long p = XGetPixel(image, x, y);
			auto channel = [](unsigned long p, int shift, int bits) -> uint32 {
				uint32 v = (p >> shift) & ((1u << bits) - 1);
				return bits >= 8 ? v >> (bits - 8) : (v << (8 - bits)) | (v >> (2 * bits - 8));
			};
			uint32 r = channel(p, fFormat.redShift, fFormat.redBits);
			uint32 g = channel(p, fFormat.greenShift, fFormat.greenBits);
			uint32 b = channel(p, fFormat.blueShift, fFormat.blueBits);
			out->pixels[(size_t)y * a.width + x] = 0xff000000 | (r << 16) | (g << 8) | b;
		}
	}
	XDestroyImage(image);
	return B_OK;
}

void
X11DisplayImpl::Sync()
{
	sync_display(fDisplay);
}

// #pragma mark - clipboard

std::vector<Atom>
X11DisplayImpl::AtomsFor(const std::string& type)
{
	if (type == "text/plain")
		return {fAtoms.utf8, fTextPlainUtf8, fTextPlain, XA_STRING, fText};
	return {XInternAtom(fDisplay, type.c_str(), False)};
}

status_t
X11DisplayImpl::SetClipboard(const std::vector<ClipboardItem>& items)
{
	return OfferSelection(fClipboard, items);
}

status_t
X11DisplayImpl::SetPrimary(const std::string& text)
{
	return OfferSelection(XA_PRIMARY, {{"text/plain", text}});
}

status_t
X11DisplayImpl::GetPrimary(std::string* text)
{
	return GetSelection(XA_PRIMARY, "text/plain", text);
}

status_t
X11DisplayImpl::OfferSelection(Atom selection, const std::vector<ClipboardItem>& items)
{
	{
		std::lock_guard<std::mutex> lock(fClipLock);
		if (selection == fClipboard) {
			fClipItems = items;
			fClipOwned = true;
		} else {
			fPrimaryItems = items;
			fPrimaryOwned = true;
		}
	}
	XSetSelectionOwner(fDisplay, selection, fLeader, CurrentTime);
	bool owner = XGetSelectionOwner(fDisplay, selection) == fLeader;
	flush_display(fDisplay);
	return owner ? B_OK : B_ERROR;
}

bool
X11DisplayImpl::ContinueTransfer(XPropertyEvent& event)
{
	if (event.state != PropertyDelete)
		return false;
	for (auto it = fTransfers.begin(); it != fTransfers.end(); ++it) {
		if (it->requestor != event.window || it->property != event.atom)
			continue;
		size_t size = std::min(fChunkSize, it->data.size() - it->offset);
		// The last chunk is empty: it ends the transfer.
		XChangeProperty(fDisplay, it->requestor, it->property, it->type, 8, PropModeReplace,
		    (const unsigned char*)it->data.data() + it->offset, (int)size);
		it->offset += size;
		if (size == 0) {
			XSelectInput(fDisplay, it->requestor, NoEventMask);
			fTransfers.erase(it);
		}
		flush_display(fDisplay);
		return true;
	}
	return false;
}

void
X11DisplayImpl::HandleSelection(XEvent& event)
{
	if (event.type == SelectionClear) {
		std::lock_guard<std::mutex> lock(fClipLock);
		if (event.xselectionclear.selection == fClipboard) {
			fClipOwned = false;
			fClipItems.clear();
		} else if (event.xselectionclear.selection == XA_PRIMARY) {
			fPrimaryOwned = false;
			fPrimaryItems.clear();
		}
		return;
	}
	if (event.type == SelectionNotify) {
		std::lock_guard<std::mutex> lock(fClipLock);
		fClipAnswered = true;
		fClipResult = event.xselection.property;
		fClipAnswer.notify_all();
		return;
	}
	XSelectionRequestEvent& request = event.xselectionrequest;
	XEvent reply{};
	reply.xselection.type = SelectionNotify;
	reply.xselection.requestor = request.requestor;
	reply.xselection.selection = request.selection;
	reply.xselection.target = request.target;
	reply.xselection.time = request.time;
	reply.xselection.property = None;
	// Old clients name no property: the target then serves as one.
	Atom property = request.property != None ? request.property : request.target;
	std::lock_guard<std::mutex> lock(fClipLock);
	bool clipboard = fClipOwned && request.selection == fClipboard;
	bool primary = fPrimaryOwned && request.selection == XA_PRIMARY;
	const std::vector<ClipboardItem>& offered = clipboard ? fClipItems : fPrimaryItems;
	if (clipboard || primary) {
		if (request.target == fTargets) {
			std::vector<Atom> targets{fTargets};
			for (const ClipboardItem& item : offered) {
				for (Atom a : AtomsFor(item.type))
					targets.push_back(a);
			}
			XChangeProperty(fDisplay, request.requestor, property, XA_ATOM, 32, PropModeReplace,
			    (unsigned char*)targets.data(), (int)targets.size());
			reply.xselection.property = property;
		} else {
			for (const ClipboardItem& item : offered) {
				std::vector<Atom> atoms = AtomsFor(item.type);
				if (std::find(atoms.begin(), atoms.end(), request.target) == atoms.end())
					continue;
				Atom type = request.target == fText ? fAtoms.utf8 : request.target;
				if (item.data.size() > fChunkSize) {
					// Too large for one request: announce an incremental transfer, whose
					// chunks follow each deletion of the property by the requestor.
					XSelectInput(fDisplay, request.requestor, PropertyChangeMask);
					long size = long(item.data.size());
					XChangeProperty(fDisplay, request.requestor, property, fIncr, 32,
					    PropModeReplace, (const unsigned char*)&size, 1);
					fTransfers.push_back({request.requestor, property, type, item.data, 0});
				} else {
					XChangeProperty(fDisplay, request.requestor, property, type, 8,
					    PropModeReplace, (const unsigned char*)item.data.data(),
					    (int)item.data.size());
				}
				reply.xselection.property = property;
				break;
			}
		}
	}
	XSendEvent(fDisplay, request.requestor, False, 0, &reply);
	flush_display(fDisplay);
}

status_t
X11DisplayImpl::ConvertClipboard(Atom selection, Atom target, std::string* data)
{
	{
		std::lock_guard<std::mutex> lock(fClipLock);
		fClipAnswered = false;
		fClipResult = None;
	}
	XDeleteProperty(fDisplay, fLeader, fClipProperty);
	XConvertSelection(fDisplay, selection, target, fClipProperty, fLeader, CurrentTime);
	flush_display(fDisplay);
	{
		std::unique_lock<std::mutex> lock(fClipLock);
		if (!fClipAnswer.wait_for(lock, std::chrono::seconds(1), [this] { return fClipAnswered; }))
			return B_TIMED_OUT;
		if (fClipResult == None)
			return B_NAME_NOT_FOUND;
	}
	Atom type;
	int format;
	unsigned long count, after;
	unsigned char* bytes = nullptr;
	if (XGetWindowProperty(fDisplay, fLeader, fClipProperty, 0, LONG_MAX / 4, True, AnyPropertyType,
	        &type, &format, &count, &after, &bytes) != Success ||
	    bytes == nullptr) {
		return B_ERROR;
	}
	status_t status = B_OK;
	if (type == fIncr) {
		// Deleting the property (done by the read) asks for the first chunk; each chunk read
		// (and deleted) asks for the next, until an empty one. The owner gets a second for each.
		XFree(bytes);
		bytes = nullptr;
		data->clear();
		flush_display(fDisplay);
		uint64 chunks;
		{
			std::lock_guard<std::mutex> lock(fClipLock);
			chunks = fClipChunks;
		}
		for (;;) {
			if (XGetWindowProperty(fDisplay, fLeader, fClipProperty, 0, LONG_MAX / 4, True,
			        AnyPropertyType, &type, &format, &count, &after, &bytes) != Success)
				return B_ERROR;
			if (type != None) {
				size_t size = count * (format / 8);
				if (bytes != nullptr)
					data->append((const char*)bytes, size);
				if (bytes != nullptr)
					XFree(bytes);
				bytes = nullptr;
				flush_display(fDisplay);
				if (size == 0)
					break;
				continue;
			}
			if (bytes != nullptr)
				XFree(bytes);
			bytes = nullptr;
			std::unique_lock<std::mutex> lock(fClipLock);
			if (!fClipAnswer.wait_for(lock, std::chrono::seconds(1),
			        [&] { return fClipChunks != chunks; }))
				return B_TIMED_OUT;
			chunks = fClipChunks;
		}
		if (type == XA_STRING) {
			std::string latin;
			latin.swap(*data);
			for (unsigned char c : latin) {
				char out[4];
				data->append(out, put_utf8(c, out));
			}
		}
		return B_OK;
	} else if (type == XA_STRING) {
		// Latin-1 to UTF-8.
		data->clear();
		for (unsigned long i = 0; i < count; i++) {
			char out[4];
			int n = put_utf8(bytes[i], out);
			data->append(out, n);
		}
	} else {
		data->assign((const char*)bytes, count * (format / 8));
	}
	XFree(bytes);
	return status;
}

status_t
X11DisplayImpl::GetClipboard(const char* mimeType, std::string* data)
{
	return GetSelection(fClipboard, mimeType, data);
}

status_t
X11DisplayImpl::GetSelection(Atom selection, const char* mimeType, std::string* data)
{
	if (mimeType == nullptr || data == nullptr)
		return B_BAD_VALUE;
	if (XGetSelectionOwner(fDisplay, selection) == fLeader) {
		std::lock_guard<std::mutex> lock(fClipLock);
		for (const ClipboardItem& item : selection == fClipboard ? fClipItems : fPrimaryItems) {
			if (item.type == mimeType) {
				*data = item.data;
				return B_OK;
			}
		}
		return B_NAME_NOT_FOUND;
	}
	if (XGetSelectionOwner(fDisplay, selection) == None)
		return B_NAME_NOT_FOUND;
	std::lock_guard<std::mutex> request(fClipRequestLock);
	status_t status = B_NAME_NOT_FOUND;
	for (Atom target : AtomsFor(mimeType)) {
		status = ConvertClipboard(selection, target, data);
		if (status != B_NAME_NOT_FOUND)
			break;
	}
	return status;
}

void
X11DisplayImpl::DrawOutline(const DisplayRect& rect)
{
	std::lock_guard<std::mutex> lock(fOutlineLock);
	// Xor drawing: the same rectangle drawn twice leaves the screen as it was.
	if (!fOutline.IsEmpty())
		XDrawRectangle(fDisplay, fRoot, fOutlineGC, fOutline.x, fOutline.y, fOutline.width - 1,
		    fOutline.height - 1);
	fOutline = rect;
	if (!fOutline.IsEmpty())
		XDrawRectangle(fDisplay, fRoot, fOutlineGC, fOutline.x, fOutline.y, fOutline.width - 1,
		    fOutline.height - 1);
	flush_display(fDisplay);
}

// #pragma mark - window

void
X11DisplayImpl::ReadResources()
{
	std::map<std::string, std::string> values;
	if (const char* text = XResourceManagerString(fDisplay)) {
		XrmInitialize();
		XrmDatabase database = XrmGetStringDatabase(text);
		for (const char* name : {"antialias", "hinting", "hintstyle", "rgba", "dpi"}) {
			std::string full = std::string("Xft.") + name;
			char* type = nullptr;
			XrmValue value{};
			if (XrmGetResource(database, full.c_str(), "Xft.Value", &type, &value) &&
			    value.addr != nullptr)
				values[name] = std::string(value.addr, strnlen(value.addr, value.size));
		}
		if (database != nullptr)
			XrmDestroyDatabase(database);
	}
	fXftDpi = values["dpi"];
	BPrivate::set_font_rendering(BPrivate::desktop_font_rendering(values["antialias"].c_str(),
	    values["hinting"].c_str(), values["hintstyle"].c_str(), values["rgba"].c_str()));
}

void
X11DisplayImpl::ApplyIdentity(Window window)
{
	XClassHint classHint{const_cast<char*>(fProgramName.c_str()),
	    const_cast<char*>(fProgramClass.c_str())};
	XSetClassHint(fDisplay, window, &classHint);
	if (!fHost.empty()) {
		XTextProperty text{};
		char* list[] = {const_cast<char*>(fHost.c_str())};
		if (XStringListToTextProperty(list, 1, &text) != 0) {
			XSetWMClientMachine(fDisplay, window, &text);
			XFree(text.value);
		}
	}
	long pid = getpid();
	XChangeProperty(fDisplay, window, fAtoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
	    (unsigned char*)&pid, 1);
	std::vector<unsigned long> icon;
	{
		std::lock_guard<std::mutex> lock(fIdentityLock);
		if (!fIconLoaded) {
			fIcon = BPrivate::program_icon_property();
			fIconLoaded = true;
		}
		icon = fIcon;
	}
	if (!icon.empty()) {
		XChangeProperty(fDisplay, window, fAtoms.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
		    (unsigned char*)icon.data(), icon.size());
	}
}

std::string
X11DisplayImpl::TakeStartupId()
{
	std::lock_guard<std::mutex> lock(fIdentityLock);
	std::string id;
	id.swap(fStartupId);
	return id;
}

// The startup-notification "remove" message: the launch is complete, the spinner stops.
void
X11DisplayImpl::CompleteStartup(const std::string& id)
{
	std::string message = "remove: ID=";
	for (char c : id) {
		if (c == ' ' || c == '"' || c == '\\')
			message += '\\';
		message += c;
	}
	message.push_back('\0');
	Window sender = XCreateSimpleWindow(fDisplay, fRoot, -100, -100, 1, 1, 0, 0, 0);
	XEvent e{};
	e.xclient.type = ClientMessage;
	e.xclient.window = sender;
	e.xclient.format = 8;
	e.xclient.message_type = fAtoms.startupInfoBegin;
	for (size_t at = 0; at < message.size(); at += 20) {
		memset(e.xclient.data.b, 0, 20);
		memcpy(e.xclient.data.b, message.data() + at, std::min<size_t>(20, message.size() - at));
		XSendEvent(fDisplay, fRoot, False, PropertyChangeMask, &e);
		e.xclient.message_type = fAtoms.startupInfo;
	}
	XDestroyWindow(fDisplay, sender);
}

void
X11Window::NoteUserTime(Time time)
{
	if (time == CurrentTime)
		return;
	fDisplay->fUserTime = time;
	long value = (long)time;
	XChangeProperty(fDisplay->fDisplay, fWindow, fDisplay->fAtoms.netWmUserTime, XA_CARDINAL, 32,
	    PropModeReplace, (unsigned char*)&value, 1);
}

X11Window::X11Window(X11DisplayImpl* display, const WindowAttributes& attributes, EventSink* sink) :
    fDisplay(display), fSink(sink), fAttributes(attributes), fFrame(attributes.frame)
{
	fAttributes.title = nullptr;
	fFrame.width = std::max<int32>(fFrame.width, 1);
	fFrame.height = std::max<int32>(fFrame.height, 1);
	fReported = fBelieved = fFrame;
	fParent = display->fRoot;
	::Display* dpy = display->fDisplay;

	XSetWindowAttributes wa{};
	wa.background_pixmap = None;
	wa.border_pixel = 0;
	wa.colormap = display->fColormap;
	wa.override_redirect = attributes.decor == Decor::Menu;
	wa.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
	                ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask |
	                StructureNotifyMask | FocusChangeMask | PropertyChangeMask;
	fWindow = XCreateWindow(dpy, display->fRoot, fFrame.x, fFrame.y, fFrame.width, fFrame.height, 0,
	    display->fDepth, InputOutput, display->fVisual,
	    CWBackPixmap | CWBorderPixel | CWColormap | CWOverrideRedirect | CWEventMask, &wa);
	fGC = XCreateGC(dpy, fWindow, 0, nullptr);

	Atom protocols[] = {display->fAtoms.wmDelete, display->fAtoms.netWmPing};
	XSetWMProtocols(dpy, fWindow, protocols, 2);
	long dndVersion = 5;
	XChangeProperty(dpy, fWindow, display->fAtoms.xdndAware, XA_ATOM, 32, PropModeReplace,
	    (unsigned char*)&dndVersion, 1);
	display->ApplyIdentity(fWindow);
	if (display->fIM != nullptr) {
		fIC = XCreateIC(display->fIM, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
		    XNClientWindow, fWindow, XNFocusWindow, fWindow, nullptr);
	}
	SetTitle(attributes.title);
	ApplyHints();
	{
		std::lock_guard<std::mutex> lock(display->fCursorLock);
		display->ApplyCursor(fWindow);
	}
	Allocate(fFrame.width, fFrame.height);
	display->Register(this);
}

X11Window::~X11Window()
{
	::Display* dpy = fDisplay->fDisplay;
	{
		// Gone from the event thread's sight, and the input context with it, in one step.
		std::lock_guard<std::mutex> lock(fDisplay->fWindowsLock);
		fDisplay->fWindows.erase(fWindow);
		if (fIC != nullptr) {
			XDestroyIC(fIC);
			fIC = nullptr;
		}
	}
	if (fGrabbed)
		XUngrabPointer(dpy, CurrentTime);
	{
		std::lock_guard<std::mutex> lock(fLock);
		Release();
	}
	XFreeGC(dpy, fGC);
	XDestroyWindow(dpy, fWindow);
	flush_display(dpy);
}

void
X11Window::Allocate(int32 width, int32 height)
{
	::Display* dpy = fDisplay->fDisplay;
	XImage* image = nullptr;
	// The image keeps a pointer to its segment record: it must live as long as the image.
	auto shmInfo = std::make_unique<XShmSegmentInfo>();
	XShmSegmentInfo& info = *shmInfo;
	bool shm = false;
	if (fDisplay->fShm) {
		image = XShmCreateImage(
		    dpy, fDisplay->fVisual, fDisplay->fDepth, ZPixmap, nullptr, &info, width, height);
		if (image != nullptr) {
			info.shmid =
			    shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * height, IPC_CREAT | 0600);
			if (info.shmid >= 0) {
				info.shmaddr = image->data = (char*)shmat(info.shmid, nullptr, 0);
				info.readOnly = False;
				if (info.shmaddr != (char*)-1 && XShmAttach(dpy, &info)) {
					sync_display(dpy);
					shm = true;
				}
				// Marked for removal now: it goes when both sides have detached.
				shmctl(info.shmid, IPC_RMID, nullptr);
			}
			if (!shm) {
				if (info.shmaddr != nullptr && info.shmaddr != (char*)-1)
					shmdt(info.shmaddr);
				image->data = nullptr;
				XDestroyImage(image);
				image = nullptr;
			}
		}
	}
	if (image == nullptr) {
		int bpp = fDisplay->fDepth > 16 ? 32 : 16;
		char* data = (char*)calloc((size_t)width * height, bpp / 8);
		image = XCreateImage(
		    dpy, fDisplay->fVisual, fDisplay->fDepth, ZPixmap, 0, data, width, height, bpp, 0);
	}

	// Our pixels: the image itself when the formats agree, else a separate 32-bit buffer.
	PixelBuffer buffer;
	std::unique_ptr<uint32[]> converted;
	if (fDisplay->fFormat.direct && image->bits_per_pixel == 32) {
		buffer = PixelBuffer{(uint32*)image->data, width, height, image->bytes_per_line / 4};
	} else {
		converted.reset(new uint32[(size_t)width * height]);
		buffer = PixelBuffer{converted.get(), width, height, width};
	}
	for (int32 y = 0; y < height; y++)
		std::fill_n(buffer.Row(y), width, 0xffffffff);
	if (fBuffer.bits != nullptr) {
		int32 w = std::min(width, fBuffer.width), h = std::min(height, fBuffer.height);
		for (int32 y = 0; y < h; y++)
			memcpy(buffer.Row(y), fBuffer.Row(y), (size_t)w * 4);
	}
	Release();
	fImage = image;
	fShmInfo = std::move(shmInfo);
	fUsesShm = shm;
	fConverted = std::move(converted);
	fBuffer = buffer;
}

void
X11Window::Release()
{
	if (fImage == nullptr)
		return;
	::Display* dpy = fDisplay->fDisplay;
	if (fUsesShm) {
		XShmDetach(dpy, fShmInfo.get());
		sync_display(dpy);
		shmdt(fShmInfo->shmaddr);
		fImage->data = nullptr;
	}
	XDestroyImage(fImage);
	fImage = nullptr;
	fConverted.reset();
	fBuffer = PixelBuffer{};
}

PixelBuffer
X11Window::Buffer()
{
	std::lock_guard<std::mutex> lock(fLock);
	return fBuffer;
}

void
X11Window::PutLocked(int32 x, int32 y, int32 width, int32 height)
{
	DisplayRect r = DisplayRect{x, y, width, height}.Intersect(
	    DisplayRect{0, 0, fBuffer.width, fBuffer.height});
	if (r.IsEmpty() || fImage == nullptr)
		return;
	if (fConverted) {
		const Format& f = fDisplay->fFormat;
		for (int32 row = r.y; row < r.y + r.height; row++) {
			const uint32* src = fBuffer.Row(row);
			for (int32 col = r.x; col < r.x + r.width; col++) {
				uint32 p = src[col];
				unsigned long v =
				    (((p >> 16) & 0xff) >> (8 - std::min(8, f.redBits))) << f.redShift |
				    (((p >> 8) & 0xff) >> (8 - std::min(8, f.greenBits))) << f.greenShift |
				    ((p & 0xff) >> (8 - std::min(8, f.blueBits))) << f.blueShift;
				XPutPixel(fImage, col, row, v);
			}
		}
	}
	::Display* dpy = fDisplay->fDisplay;
	if (fUsesShm)
		XShmPutImage(dpy, fWindow, fGC, fImage, r.x, r.y, r.x, r.y, r.width, r.height, False);
	else
		XPutImage(dpy, fWindow, fGC, fImage, r.x, r.y, r.x, r.y, r.width, r.height);
}

// A translucent window where nothing composes: the pixels whose opacity beats a 4 x 4 ordered
// dither show, the others are shaped out (fully transparent ones always, half transparent ones
// every other pixel).
void
X11Window::ShapeLocked()
{
	static const uint8 kBayer[4][4] = {
	    {8, 136, 40, 168}, {200, 72, 232, 104}, {56, 184, 24, 152}, {248, 120, 216, 88}};
	int32 width = fBuffer.width, height = fBuffer.height;
	if (width <= 0 || height <= 0 || fBuffer.bits == nullptr)
		return;
	int32 bytesPerRow = (width + 7) / 8;
	std::vector<char> bits((size_t)bytesPerRow * height, 0);
	for (int32 y = 0; y < height; y++) {
		const uint32* row = fBuffer.Row(y);
		for (int32 x = 0; x < width; x++) {
			if ((row[x] >> 24) > kBayer[y & 3][x & 3])
				bits[(size_t)y * bytesPerRow + x / 8] |= (char)(1 << (x & 7));
		}
	}
	::Display* dpy = fDisplay->fDisplay;
	Pixmap mask =
	    XCreateBitmapFromData(dpy, fWindow, bits.data(), (unsigned)width, (unsigned)height);
	XShapeCombineMask(dpy, fWindow, ShapeBounding, 0, 0, mask, ShapeSet);
	XFreePixmap(dpy, mask);
}

void
X11Window::Flush(const DisplayRect* rects, int32 count)
{
	std::lock_guard<std::mutex> lock(fLock);
	if (fAttributes.options & kTranslucent)
		ShapeLocked();
	if (!fMapped && !fShown)
		return;
	for (int32 i = 0; i < count; i++) {
		DisplayRect r = to_device(rects[i], fDisplay->fScale);
		PutLocked(r.x, r.y, r.width, r.height);
	}
	// The server reads shared memory later: wait for it before the caller draws again.
	if (fUsesShm)
		sync_display(fDisplay->fDisplay);
	else
		flush_display(fDisplay->fDisplay);
}

void
X11Window::SetTitle(const char* title)
{
	const char* t = title != nullptr ? title : "";
	::Display* dpy = fDisplay->fDisplay;
	for (Atom name : {fDisplay->fAtoms.netWmName, fDisplay->fAtoms.netWmIconName}) {
		XChangeProperty(dpy, fWindow, name, fDisplay->fAtoms.utf8, 8, PropModeReplace,
		    (const unsigned char*)t, strlen(t));
	}
	// WM_NAME for older window managers: STRING (Latin-1) when the title fits in it, else
	// COMPOUND_TEXT, never UTF-8 bytes labelled as Latin-1.
	XTextProperty text{};
	char* list[] = {const_cast<char*>(t)};
	if (Xutf8TextListToTextProperty(dpy, list, 1, XStdICCTextStyle, &text) >= Success) {
		XSetWMName(dpy, fWindow, &text);
		XSetWMIconName(dpy, fWindow, &text);
		XFree(text.value);
	}
	flush_display(dpy);
}

void
X11Window::SetFrame(const DisplayRect& frame)
{
	DisplayRect f = to_device(frame, fDisplay->fScale);
	f.width = std::max<int32>(f.width, 1);
	f.height = std::max<int32>(f.height, 1);
	bool wasFull, isFull;
	{
		std::lock_guard<std::mutex> lock(fLock);
		wasFull = FullScreen();
		bool resized = f.width != fFrame.width || f.height != fFrame.height;
		fFrame = f;
		if (resized)
			Allocate(f.width, f.height);
		isFull = FullScreen();
	}
	ApplyHints();
	::Display* dpy = fDisplay->fDisplay;
	{
		std::lock_guard<std::mutex> lock(fLock);
		fBelieved = f;
		// X reports nothing for a configure that changes nothing, so the frame the window has
		// (the window manager's move, applied back by the window kit) is not asked for again:
		// its echo would never come and would swallow a later move to the same place.
		if (!fRequests.empty() || !(f == fReported)) {
			// The request's serial comes back in its ConfigureNotify.
			XLockDisplay(dpy);
			unsigned long serial = NextRequest(dpy);
			XMoveResizeWindow(dpy, fWindow, f.x, f.y, f.width, f.height);
			XUnlockDisplay(dpy);
			if (fRequests.size() == kMaxRequests)
				fRequests.erase(fRequests.begin());
			fRequests.push_back(Request{f, serial, now_us()});
		}
	}
	if (wasFull != isFull && fMapped)
		ApplyState(true);
	flush_display(fDisplay->fDisplay);
}

DisplayRect
X11Window::Frame() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return to_program(fFrame, fDisplay->fScale);
}

bool
X11Window::FullScreen() const
{
	DisplayRect screen = fDisplay->DeviceScreenFrame();
	return fAttributes.decor == Decor::NoBorder && fFrame.x <= screen.x && fFrame.y <= screen.y &&
	       fFrame.x + fFrame.width >= screen.x + screen.width &&
	       fFrame.y + fFrame.height >= screen.y + screen.height;
}

void
X11Window::ApplyHints()
{
	::Display* dpy = fDisplay->fDisplay;
	const Atoms& atoms = fDisplay->fAtoms;
	DisplayRect frame = Frame();

	XSizeHints* hints = XAllocSizeHints();
	// The program's own place is honoured (USPosition); a window the program let the window
	// manager place says nothing about its position.
	hints->flags = USSize | PSize | PMinSize | PMaxSize | PWinGravity;
	if (fAttributes.placed)
		hints->flags |= USPosition | PPosition;
	hints->x = frame.x;
	hints->y = frame.y;
	hints->width = frame.width;
	hints->height = frame.height;
	hints->win_gravity = StaticGravity;
	if (fAttributes.options & kNotResizable) {
		hints->min_width = hints->max_width = frame.width;
		hints->min_height = hints->max_height = frame.height;
	} else {
		hints->min_width = std::max<int32>(fAttributes.minWidth, 1);
		hints->min_height = std::max<int32>(fAttributes.minHeight, 1);
		hints->max_width = std::max<int32>(fAttributes.maxWidth, hints->min_width);
		hints->max_height = std::max<int32>(fAttributes.maxHeight, hints->min_height);
	}
	XSetWMNormalHints(dpy, fWindow, hints);
	XFree(hints);

	XWMHints* wm = XAllocWMHints();
	wm->flags = InputHint | StateHint | WindowGroupHint;
	wm->window_group = fDisplay->fLeader;
	wm->input = !(fAttributes.options & kAvoidFocus) && fAttributes.decor != Decor::Menu;
	wm->initial_state = NormalState;
	XSetWMHints(dpy, fWindow, wm);
	XFree(wm);

	// Motif hints: which decorations and functions the window manager offers.
	long motif[5] = {3, 0, 0, 0, 0};
	long functions = 1 << 2 | 1 << 1; // move, resize
	long decorations = 0;
	switch (fAttributes.decor) {
	case Decor::Titled:
	case Decor::Document:
	case Decor::Modal:
	case Decor::Floating:
		decorations = 1 << 1 | 1 << 3 | 1 << 2; // border, title, resize handles
		break;
	case Decor::Bordered:
		decorations = 1 << 1;
		break;
	case Decor::NoBorder:
	case Decor::Menu:
		decorations = 0;
		break;
	}
	if (fAttributes.options & kNotResizable)
		functions &= ~(1 << 1);
	if (!(fAttributes.options & kNotMinimizable))
		functions |= 1 << 3, decorations |= fAttributes.decor <= Decor::Floating ? 1 << 5 : 0;
	if (!(fAttributes.options & kNotZoomable) && !(fAttributes.options & kNotResizable))
		functions |= 1 << 4, decorations |= fAttributes.decor <= Decor::Floating ? 1 << 6 : 0;
	if (!(fAttributes.options & kNotClosable))
		functions |= 1 << 5;
	motif[1] = functions;
	motif[2] = decorations;
	XChangeProperty(dpy, fWindow, atoms.motifHints, atoms.motifHints, 32, PropModeReplace,
	    (unsigned char*)motif, 5);

	Atom type = atoms.typeNormal;
	if (fAttributes.decor == Decor::Menu)
		type = atoms.typePopupMenu;
	else if (fAttributes.level == Level::Floating || fAttributes.decor == Decor::Floating)
		type = atoms.typeUtility;
	else if (fAttributes.level == Level::Modal)
		type = atoms.typeDialog;
	XChangeProperty(
	    dpy, fWindow, atoms.windowType, XA_ATOM, 32, PropModeReplace, (unsigned char*)&type, 1);
	if (fAttributes.level != Level::Normal && fAttributes.decor != Decor::Menu)
		XSetTransientForHint(dpy, fWindow, fDisplay->TransientParent(this));
	else
		XDeleteProperty(dpy, fWindow, XA_WM_TRANSIENT_FOR);
	if (!fMapped)
		ApplyState(false);
}

// _NET_WM_STATE: set as a property before mapping, asked of the window manager afterwards.
void
X11Window::ApplyState(bool mapped)
{
	::Display* dpy = fDisplay->fDisplay;
	const Atoms& atoms = fDisplay->fAtoms;
	struct
	{
		Atom atom;
		bool on;
	} states[] = {
	    {atoms.stateAbove, fAttributes.level != Level::Normal},
	    {atoms.stateModal, fAttributes.level == Level::Modal},
	    {atoms.stateFullscreen, FullScreen()},
	    {atoms.stateSkipTaskbar, fAttributes.level == Level::Floating},
	};
	if (!mapped) {
		Atom list[4];
		int n = 0;
		for (auto& s : states) {
			if (s.on)
				list[n++] = s.atom;
		}
		XChangeProperty(
		    dpy, fWindow, atoms.netWmState, XA_ATOM, 32, PropModeReplace, (unsigned char*)list, n);
		return;
	}
	for (auto& s : states) {
		XEvent e{};
		e.xclient.type = ClientMessage;
		e.xclient.window = fWindow;
		e.xclient.message_type = atoms.netWmState;
		e.xclient.format = 32;
		e.xclient.data.l[0] = s.on ? 1 : 0;
		e.xclient.data.l[1] = s.atom;
		e.xclient.data.l[3] = 1;
		XSendEvent(
		    dpy, fDisplay->fRoot, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
	}
}

void
X11Window::SetAttributes(const WindowAttributes& attributes)
{
	bool overrideChanged = (attributes.decor == Decor::Menu) != (fAttributes.decor == Decor::Menu);
	fAttributes = to_device(attributes, fDisplay->fScale);
	fAttributes.title = nullptr;
	if (overrideChanged) {
		XSetWindowAttributes wa{};
		wa.override_redirect = attributes.decor == Decor::Menu;
		XChangeWindowAttributes(fDisplay->fDisplay, fWindow, CWOverrideRedirect, &wa);
	}
	ApplyHints();
	if (fMapped)
		ApplyState(true);
	flush_display(fDisplay->fDisplay);
}

void
X11Window::Show()
{
	if (fShown.exchange(true))
		return;
	::Display* dpy = fDisplay->fDisplay;
	if (fAttributes.decor == Decor::NoBorder) {
		std::lock_guard<std::mutex> lock(fLock);
		fUnderFrame = fFrame;
		if (fDisplay->CaptureRoot(fFrame, &fUnder) != B_OK)
			fUnder = Image();
		else
			fUnderFrame = fFrame.Intersect(DisplayRect{
			    0, 0, DisplayWidth(dpy, fDisplay->fScreen), DisplayHeight(dpy, fDisplay->fScreen)});
	}
	ApplyHints();
	std::string startup;
	if (fAttributes.decor != Decor::Menu)
		startup = fDisplay->TakeStartupId();
	if (!startup.empty()) {
		XChangeProperty(dpy, fWindow, fDisplay->fAtoms.netStartupId, fDisplay->fAtoms.utf8, 8,
		    PropModeReplace, (const unsigned char*)startup.data(), startup.size());
	}
	// _NET_WM_USER_TIME: 0 asks not to be activated; otherwise the last input we had, or the
	// launch's time from the startup id ("..._TIME<n>").
	unsigned long userTime = fDisplay->fUserTime;
	size_t mark = startup.rfind("_TIME");
	if (mark != std::string::npos)
		userTime = strtoul(startup.c_str() + mark + 5, nullptr, 10);
	bool setTime = userTime != 0 || (fAttributes.options & kNoActivateOnShow);
	if (fAttributes.options & kNoActivateOnShow)
		userTime = 0;
	if (setTime && fAttributes.decor != Decor::Menu) {
		long value = (long)userTime;
		XChangeProperty(dpy, fWindow, fDisplay->fAtoms.netWmUserTime, XA_CARDINAL, 32,
		    PropModeReplace, (unsigned char*)&value, 1);
	}
	XMapRaised(dpy, fWindow);
	if (!startup.empty())
		fDisplay->CompleteStartup(startup);
	flush_display(dpy);
	if (!IsFloatingOrModal() && FullScreen())
		fDisplay->UpdateTransients();
}

void
X11Window::PasteUnder(const DisplayRect& area, Image* image)
{
	std::lock_guard<std::mutex> lock(fLock);
	if (fUnder.pixels == nullptr || !fShown)
		return;
	DisplayRect r = fUnderFrame.Intersect(area).Intersect(fFrame);
	for (int32 y = r.y; y < r.y + r.height; y++) {
		const uint32* src = fUnder.pixels.get() + (size_t)(y - fUnderFrame.y) * fUnder.width +
		                    (r.x - fUnderFrame.x);
		uint32* dst = image->pixels.get() + (size_t)(y - area.y) * image->width + (r.x - area.x);
		memcpy(dst, src, (size_t)r.width * 4);
	}
}

void
X11Window::Hide()
{
	if (!fShown.exchange(false))
		return;
	XUnmapWindow(fDisplay->fDisplay, fWindow);
	flush_display(fDisplay->fDisplay);
}

void
X11Window::Minimize(bool minimize)
{
	::Display* dpy = fDisplay->fDisplay;
	if (minimize)
		XIconifyWindow(dpy, fWindow, fDisplay->fScreen);
	else if (fShown) {
		XMapRaised(dpy, fWindow);
		Activate();
	}
	flush_display(dpy);
}

void
X11Window::Activate()
{
	::Display* dpy = fDisplay->fDisplay;
	if (fDisplay->HasWindowManager()) {
		XEvent e{};
		e.xclient.type = ClientMessage;
		e.xclient.window = fWindow;
		e.xclient.message_type = fDisplay->fAtoms.netActiveWindow;
		e.xclient.format = 32;
		e.xclient.data.l[0] = 1; // from an application
		e.xclient.data.l[1] = CurrentTime;
		XSendEvent(
		    dpy, fDisplay->fRoot, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
	} else if (fMapped) {
		XRaiseWindow(dpy, fWindow);
		tTrapping = true;
		XSetInputFocus(dpy, fWindow, RevertToPointerRoot, CurrentTime);
		sync_display(dpy);
		tTrapping = false;
	}
	flush_display(dpy);
}

void
X11Window::GrabPointer(bool untilRelease)
{
	fGrabUntilRelease = untilRelease;
	bool menu = !untilRelease && fAttributes.decor == Decor::Menu;
	// A menu just mapped may not be viewable yet, or another grab may be ending: a menu tries
	// again for a moment, since without the grabs it would never see its keys or a click outside.
	int result = GrabNotViewable;
	for (int attempt = 0; attempt < (menu ? 20 : 1); attempt++) {
		if (attempt > 0)
			usleep(5000);
		result = XGrabPointer(fDisplay->fDisplay, fWindow, False,
		    ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync,
		    None, None, CurrentTime);
		if (result == GrabSuccess)
			break;
	}
	fGrabbed = result == GrabSuccess;
	// A menu holding the pointer holds the keyboard too: its window never takes the focus.
	for (int attempt = 0; menu && fGrabbed && attempt < 20; attempt++) {
		if (attempt > 0)
			usleep(5000);
		fKeyboardGrabbed = XGrabKeyboard(fDisplay->fDisplay, fWindow, False, GrabModeAsync,
		                       GrabModeAsync, CurrentTime) == GrabSuccess;
		if (fKeyboardGrabbed)
			break;
	}
	flush_display(fDisplay->fDisplay);
}

void
X11Window::UngrabPointer()
{
	if (!fGrabbed.exchange(false))
		return;
	XUngrabPointer(fDisplay->fDisplay, CurrentTime);
	if (fKeyboardGrabbed.exchange(false))
		XUngrabKeyboard(fDisplay->fDisplay, CurrentTime);
	flush_display(fDisplay->fDisplay);
}

void
X11Window::SetTrackingOutline(const DisplayRect& rect)
{
	fDisplay->DrawOutline(to_device(rect, fDisplay->fScale));
}

void
X11Window::Deliver(Event& event)
{
	if (event.when == 0)
		event.when = now_us();
	// Positions and areas in program pixels.
	int32 scale = fDisplay->fScale;
	if (scale != 1) {
		event.x = floor_div(event.x, scale);
		event.y = floor_div(event.y, scale);
		if (!event.frame.IsEmpty())
			event.frame = to_program(event.frame, scale);
	}
	if (fSink != nullptr)
		fSink->DeliverEvent(event);
}

void
X11Window::KeyEvent(XKeyEvent& xkey)
{
	Event event;
	event.type = xkey.type == KeyPress ? Event::KeyDown : Event::KeyUp;
	event.x = xkey.x_root;
	event.y = xkey.y_root;
	event.buttons = buttons_from_state(xkey.state);
	event.modifiers = modifiers_from_state(xkey.state);
	event.key = xkey.keycode;

	KeySym sym = NoSymbol;
	char text[32] = {};
	int length = 0;
	bool shortcut = xkey.state & (ControlMask | Mod1Mask | Mod4Mask);
	if (xkey.type == KeyPress && fIC != nullptr && !shortcut) {
		Status status;
		length = Xutf8LookupString(fIC, &xkey, text, sizeof(text) - 1, &sym, &status);
		if (status != XLookupChars && status != XLookupBoth)
			length = 0;
		if (status == XLookupChars)
			sym = NoSymbol;
		if (status == XBufferOverflow)
			length = 0;
	}
	if (sym == NoSymbol) {
		// Without the shortcut modifiers, so that Ctrl+Q reads as "q" with Command held.
		XKeyEvent plain = xkey;
		plain.state &= ~(ControlMask | Mod1Mask | Mod4Mask);
		char latin[8];
		XLookupString(&plain, latin, sizeof(latin), &sym, nullptr);
	}
	// Shortcuts under a non-Latin layout (Russian, Greek...) read the key's Latin letter.
	KeySym latinSym = NoSymbol;
	if (shortcut && xkey.type == KeyPress)
		latinSym = latin_keysym(fDisplay->fDisplay, xkey.keycode, xkey.state);
	if (latinSym != NoSymbol)
		sym = latinSym;

	uint32 self = modifier_of_keysym(sym);
	if (self != 0) {
		uint32 now = event.modifiers;
		if (xkey.type == KeyPress)
			now |= self;
		else
			now &= ~self;
		if (now != event.modifiers) {
			Event change = event;
			change.type = Event::ModifiersChanged;
			change.oldModifiers = event.modifiers;
			change.modifiers = now;
			Deliver(change);
		}
		return;
	}

	int32 key = event.key;
	uint8 special = special_byte(sym, &key);
	event.key = key;
	if (special != 0) {
		event.bytes[0] = special;
		event.rawChar = special;
	} else if (length > 0 && (uint8)text[0] >= 0x20 && text[0] != 0x7f) {
		memcpy(event.bytes, text, std::min<int>(length, sizeof(event.bytes) - 1));
		event.rawChar = (uint8)text[0];
	} else {
		uint32 c = keysym_to_unicode(sym);
		if (c == 0)
			return;
		int n = put_utf8(c, event.bytes);
		event.bytes[n] = '\0';
		event.rawChar = c < 0x80 ? c : 0;
	}
	// The raw byte is the key's own one, before Shift.
	KeySym base = latinSym != NoSymbol ? latinSym : XLookupKeysym(&xkey, 0);
	uint32 baseChar = keysym_to_unicode(base);
	if (special == 0 && baseChar > 0 && baseChar < 0x80)
		event.rawChar = baseChar;
	Deliver(event);
}

void
X11Window::Handle(XEvent& xevent)
{
	switch (xevent.type) {
	case Expose: {
		std::lock_guard<std::mutex> lock(fLock);
		PutLocked(xevent.xexpose.x, xevent.xexpose.y, xevent.xexpose.width, xevent.xexpose.height);
		if (xevent.xexpose.count == 0)
			flush_display(fDisplay->fDisplay);
		break;
	}
	case ButtonPress:
	case ButtonRelease: {
		XButtonEvent& b = xevent.xbutton;
		if (xevent.type == ButtonPress)
			NoteUserTime(b.time);
		Event event;
		event.x = b.x_root;
		event.y = b.y_root;
		event.modifiers = modifiers_from_state(b.state);
		uint32 before = buttons_from_state(b.state);
		if (b.button >= 4 && b.button <= 7) {
			if (xevent.type == ButtonRelease)
				break;
			event.type = Event::MouseWheel;
			event.buttons = before;
			if (b.button == 4)
				event.wheelY = -1;
			else if (b.button == 5)
				event.wheelY = 1;
			else if (b.button == 6)
				event.wheelX = -1;
			else
				event.wheelX = 1;
			Deliver(event);
			break;
		}
		uint32 which = button_of(b.button);
		if (xevent.type == ButtonPress) {
			if (before == 0) {
				bool focusable =
				    !(fAttributes.options & kAvoidFocus) && fAttributes.decor != Decor::Menu;
				fSwallowClick = focusable && !fActive && !(fAttributes.options & kAcceptFirstClick);
				if (focusable && !fActive && !fDisplay->HasWindowManager())
					Activate();
			}
			event.type = Event::MouseDown;
			event.buttons = before | which;
		} else {
			event.type = Event::MouseUp;
			event.buttons = before & ~which;
		}
		bool swallow = fSwallowClick;
		if (xevent.type == ButtonRelease && event.buttons == 0) {
			fSwallowClick = false;
			if (fGrabbed && fGrabUntilRelease)
				UngrabPointer();
		}
		if (!swallow)
			Deliver(event);
		break;
	}
	case MotionNotify:
	case EnterNotify:
	case LeaveNotify: {
		Event event;
		event.type = Event::MouseMoved;
		if (xevent.type == MotionNotify) {
			event.x = xevent.xmotion.x_root;
			event.y = xevent.xmotion.y_root;
			event.buttons = buttons_from_state(xevent.xmotion.state);
			event.modifiers = modifiers_from_state(xevent.xmotion.state);
		} else {
			event.x = xevent.xcrossing.x_root;
			event.y = xevent.xcrossing.y_root;
			event.buttons = buttons_from_state(xevent.xcrossing.state);
			event.modifiers = modifiers_from_state(xevent.xcrossing.state);
		}
		Deliver(event);
		break;
	}
	case KeyPress:
	case KeyRelease:
		if (xevent.type == KeyPress)
			NoteUserTime(xevent.xkey.time);
		KeyEvent(xevent.xkey);
		break;
	case FocusIn:
	case FocusOut: {
		XFocusChangeEvent& f = xevent.xfocus;
		if (f.detail == NotifyPointer || f.detail == NotifyInferior)
			break;
		bool active = xevent.type == FocusIn;
		if (fIC != nullptr) {
			if (active)
				XSetICFocus(fIC);
			else
				XUnsetICFocus(fIC);
		}
		if (fActive.exchange(active) == active)
			break;
		Event event;
		event.type = Event::Activated;
		event.active = active;
		Deliver(event);
		break;
	}
	case MapNotify: {
		fMapped = true;
		if (fMinimized.exchange(false)) {
			Event event;
			event.type = Event::Minimized;
			event.active = false;
			Deliver(event);
		}
		if (fAttributes.decor != Decor::Menu && !(fAttributes.options & kAvoidFocus) &&
		    !(fAttributes.options & kNoActivateOnShow) && !fDisplay->HasWindowManager())
			Activate();
		// The first exposure may come before the window was drawn; put what we have.
		std::lock_guard<std::mutex> lock(fLock);
		PutLocked(0, 0, fBuffer.width, fBuffer.height);
		flush_display(fDisplay->fDisplay);
		break;
	}
	case UnmapNotify: {
		fMapped = false;
		if (fShown && !fMinimized.exchange(true)) {
			Event event;
			event.type = Event::Minimized;
			event.active = true;
			Deliver(event);
		}
		break;
	}
	case ReparentNotify:
		fParent = xevent.xreparent.parent;
		break;
	case ConfigureNotify: {
		// Where the content is: the event says so in root coordinates unless a window manager
		// framed the window (then its synthetic notices still do).
		XConfigureEvent& c = xevent.xconfigure;
		int x = c.x, y = c.y;
		if (!c.send_event && fParent != fDisplay->fRoot) {
			Window child;
			XTranslateCoordinates(
			    fDisplay->fDisplay, fWindow, fDisplay->fRoot, 0, 0, &x, &y, &child);
		}
		DisplayRect now{x, y, c.width, c.height};
		bool changed = false;
		{
			// The frames we asked for come back here too; only other changes are news. The
			// backing store is resized by the window thread when it applies the change.
			std::lock_guard<std::mutex> lock(fLock);
			fReported = now;
			unsigned long serial = c.serial; // the last of our requests the server had seen
			bigtime_t t = now_us();
			// A window manager may grant a request otherwise, or not at all: never seen back.
			while (!fRequests.empty() && t - fRequests.front().when > kRequestLife)
				fRequests.erase(fRequests.begin());
			auto echo = std::find_if(fRequests.begin(), fRequests.end(),
			    [&](const Request& r) { return r.frame == now && r.serial <= serial; });
			if (echo != fRequests.end()) {
				// One of ours, seen back once; those asked before it will not come any more.
				fRequests.erase(fRequests.begin(), echo + 1);
			} else if (!fRequests.empty() && serial < fRequests.back().serial) {
				// Made before the server saw our latest request, which puts the window elsewhere.
			} else {
				changed = !(now == fBelieved);
			}
			// Without a window manager the server answers in order: a request it had seen by
			// now and did not bring back changed nothing.
			bool managed = fAttributes.decor != Decor::Menu && fDisplay->HasWindowManager();
			if (!managed) {
				fRequests.erase(std::remove_if(fRequests.begin(), fRequests.end(),
				                    [&](const Request& r) { return r.serial < serial; }),
				    fRequests.end());
			}
			if (changed)
				fBelieved = now;
		}
		if (changed) {
			Event event;
			event.type = Event::FrameChanged;
			event.frame = now;
			Deliver(event);
		}
		break;
	}
	case SelectionNotify:
		DndSelection(xevent.xselection);
		break;
	case SelectionRequest:
		AnswerSelection(xevent.xselectionrequest);
		break;
	case ClientMessage: {
		if (xevent.xclient.message_type == fDisplay->fAtoms.wmProtocols &&
		    (Atom)xevent.xclient.data.l[0] == fDisplay->fAtoms.netWmPing) {
			// The window manager asks whether we still answer: back to the root, unchanged.
			XEvent reply = xevent;
			reply.xclient.window = fDisplay->fRoot;
			XSendEvent(fDisplay->fDisplay, fDisplay->fRoot, False,
			    SubstructureNotifyMask | SubstructureRedirectMask, &reply);
			flush_display(fDisplay->fDisplay);
			break;
		}
		DndMessage(xevent.xclient);
		if (xevent.xclient.message_type == fDisplay->fAtoms.wmProtocols &&
		    (Atom)xevent.xclient.data.l[0] == fDisplay->fAtoms.wmDelete) {
			Event event;
			event.type = Event::CloseRequested;
			Deliver(event);
		}
		break;
	}
	}
}

// #pragma mark - drops from other programs

void
X11Window::DndMessage(XClientMessageEvent& message)
{
	const Atoms& atoms = fDisplay->fAtoms;
	::Display* dpy = fDisplay->fDisplay;
	Atom type = message.message_type;
	if (type == atoms.xdndEnter) {
		fDndSource = (Window)message.data.l[0];
		fDndAcceptable = false;
		if (message.data.l[1] & 1) {
			// More than three types: the full list is on the source.
			Atom actual;
			int format;
			unsigned long count, after;
			unsigned char* data = nullptr;
			// The source is another program: only a list of atoms is read as one (Xlib
			// gives format 32 as longs; other formats are shorter items).
			if (XGetWindowProperty(dpy, fDndSource, atoms.xdndTypeList, 0, 1024, False, XA_ATOM,
			        &actual, &format, &count, &after, &data) == Success &&
			    data != nullptr && actual == XA_ATOM && format == 32) {
				for (unsigned long i = 0; i < count; i++) {
					if (((Atom*)data)[i] == atoms.uriList)
						fDndAcceptable = true;
				}
			}
			if (data != nullptr)
				XFree(data);
		} else {
			for (int i = 2; i <= 4; i++) {
				if ((Atom)message.data.l[i] == atoms.uriList)
					fDndAcceptable = true;
			}
		}
	} else if (type == atoms.xdndPosition) {
		fDndSource = (Window)message.data.l[0];
		fDndX = (int32)((message.data.l[2] >> 16) & 0xffff);
		fDndY = (int32)(message.data.l[2] & 0xffff);
		XEvent status{};
		status.xclient.type = ClientMessage;
		status.xclient.window = fDndSource;
		status.xclient.message_type = atoms.xdndStatus;
		status.xclient.format = 32;
		status.xclient.data.l[0] = (long)fWindow;
		// Accepted, and tell us of every move (no rectangle to stay quiet in).
		status.xclient.data.l[1] = fDndAcceptable ? 3 : 2;
		status.xclient.data.l[4] = fDndAcceptable ? (long)atoms.xdndActionCopy : None;
		XSendEvent(dpy, fDndSource, False, NoEventMask, &status);
		flush_display(dpy);
		if (fDndAcceptable) {
			Event event;
			event.type = Event::ExternalDragMoved;
			event.x = fDndX;
			event.y = fDndY;
			Deliver(event);
		}
	} else if (type == atoms.xdndLeave) {
		Event event;
		event.type = Event::ExternalDragExited;
		event.x = fDndX;
		event.y = fDndY;
		Deliver(event);
		fDndSource = None;
	} else if (type == atoms.xdndStatus) {
		std::lock_guard<std::mutex> lock(fOutLock);
		if ((Window)message.data.l[0] == fOutTarget) {
			fOutAccepted = message.data.l[1] & 1;
			fOutPositionPending = false;
			fOutAnswered.notify_all();
		}
	} else if (type == atoms.xdndFinished) {
		std::lock_guard<std::mutex> lock(fOutLock);
		fOutOffer.clear();
	} else if (type == atoms.xdndDrop) {
		fDndSource = (Window)message.data.l[0];
		if (!fDndAcceptable) {
			DndFinish(false);
			return;
		}
		XConvertSelection(dpy, atoms.xdndSelection, atoms.uriList, atoms.dndProperty, fWindow,
		    (Time)message.data.l[2]);
		flush_display(dpy);
	}
}

void
X11Window::DndSelection(XSelectionEvent& selection)
{
	const Atoms& atoms = fDisplay->fAtoms;
	if (selection.selection != atoms.xdndSelection || fDndSource == None)
		return;
	std::string data;
	if (selection.property != None) {
		Atom type;
		int format;
		unsigned long count, after;
		unsigned char* bytes = nullptr;
		if (XGetWindowProperty(fDisplay->fDisplay, fWindow, atoms.dndProperty, 0, LONG_MAX / 4,
		        True, AnyPropertyType, &type, &format, &count, &after, &bytes) == Success &&
		    bytes != nullptr && format == 8)
			data.assign((const char*)bytes, count);
		if (bytes != nullptr)
			XFree(bytes);
	}
	if (!data.empty()) {
		Event event;
		event.type = Event::ExternalDrop;
		event.x = fDndX;
		event.y = fDndY;
		event.data = data;
		Deliver(event);
	}
	DndFinish(!data.empty());
}

void
X11Window::DndFinish(bool accepted)
{
	const Atoms& atoms = fDisplay->fAtoms;
	XEvent finished{};
	finished.xclient.type = ClientMessage;
	finished.xclient.window = fDndSource;
	finished.xclient.message_type = atoms.xdndFinished;
	finished.xclient.format = 32;
	finished.xclient.data.l[0] = (long)fWindow;
	finished.xclient.data.l[1] = accepted ? 1 : 0;
	finished.xclient.data.l[2] = accepted ? (long)atoms.xdndActionCopy : None;
	XSendEvent(fDisplay->fDisplay, fDndSource, False, NoEventMask, &finished);
	flush_display(fDisplay->fDisplay);
	fDndSource = None;
}

// #pragma mark - drags out to other programs

void
X11DisplayImpl::DragOut(
    DisplayWindow* source, int32 x, int32 y, const std::vector<ClipboardItem>* offer)
{
	if (source != nullptr)
		static_cast<X11Window*>(source)->DragOutTo(x * fScale, y * fScale, offer);
}

bool
X11DisplayImpl::DropOut(DisplayWindow* source, int32 x, int32 y)
{
	return source != nullptr &&
	       static_cast<X11Window*>(source)->DropOutAt(x * fScale, y * fScale);
}

// The window under the point that speaks the drag-and-drop protocol: the top-level one, or
// the client window inside a window manager's frame.
Window
X11Window::AwareWindowAt(int32 x, int32 y)
{
	::Display* dpy = fDisplay->fDisplay;
	Window root = fDisplay->fRoot;
	// The top-level window under the point, our own drag image left out.
	Window parent, *children = nullptr, top = None;
	unsigned int count = 0;
	if (!XQueryTree(dpy, root, &root, &parent, &children, &count))
		return None;
	{
		std::lock_guard<std::mutex> lock(fDisplay->fWindowsLock);
		for (int i = (int)count - 1; i >= 0 && top == None; i--) {
			XWindowAttributes a;
			if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable)
				continue;
			if (x < a.x || y < a.y || x >= a.x + a.width + 2 * a.border_width ||
			    y >= a.y + a.height + 2 * a.border_width)
				continue;
			auto it = fDisplay->fWindows.find(children[i]);
			if (it != fDisplay->fWindows.end() && it->second->PassesPointer())
				continue;
			top = children[i];
		}
	}
	if (children != nullptr)
		XFree(children);
	// It, or the client window inside a window manager's frame, speaks the protocol.
	for (Window w = top; w != None;) {
		Atom type;
		int format;
		unsigned long n, after;
		unsigned char* data = nullptr;
		bool aware = XGetWindowProperty(dpy, w, fDisplay->fAtoms.xdndAware, 0, 1, False,
		                 AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
		             type != None;
		if (data != nullptr)
			XFree(data);
		if (aware)
			return w;
		Window child = None;
		int cx, cy;
		if (!XTranslateCoordinates(dpy, root, w, x, y, &cx, &cy, &child))
			return None;
		w = child;
	}
	return None;
}

void
X11Window::SendToTarget(Atom type, long l1, long l2, long l3, long l4)
{
	XEvent e{};
	e.xclient.type = ClientMessage;
	e.xclient.window = fOutTarget;
	e.xclient.message_type = type;
	e.xclient.format = 32;
	e.xclient.data.l[0] = (long)fWindow;
	e.xclient.data.l[1] = l1;
	e.xclient.data.l[2] = l2;
	e.xclient.data.l[3] = l3;
	e.xclient.data.l[4] = l4;
	XSendEvent(fDisplay->fDisplay, fOutTarget, False, NoEventMask, &e);
}

void
X11Window::DragOutTo(int32 x, int32 y, const std::vector<ClipboardItem>* offer)
{
	::Display* dpy = fDisplay->fDisplay;
	const Atoms& atoms = fDisplay->fAtoms;
	Window target = offer != nullptr ? AwareWindowAt(x, y) : None;
	std::lock_guard<std::mutex> lock(fOutLock);
	if (offer != nullptr && !fOutOwning) {
		fOutOffer = *offer;
		fOutOwning = true;
		XSetSelectionOwner(dpy, atoms.xdndSelection, fWindow, CurrentTime);
		std::vector<Atom> types;
		for (const ClipboardItem& item : fOutOffer)
			types.push_back(XInternAtom(dpy, item.type.c_str(), False));
		XChangeProperty(dpy, fWindow, atoms.xdndTypeList, XA_ATOM, 32, PropModeReplace,
		    (unsigned char*)types.data(), (int)types.size());
	}
	if (target != fOutTarget) {
		if (fOutTarget != None)
			SendToTarget(atoms.xdndLeave, 0, 0, 0, 0);
		fOutTarget = target;
		fOutAccepted = false;
		if (target != None) {
			long types[3] = {None, None, None};
			for (size_t i = 0; i < fOutOffer.size() && i < 3; i++)
				types[i] = (long)XInternAtom(dpy, fOutOffer[i].type.c_str(), False);
			long more = fOutOffer.size() > 3 ? 1 : 0;
			SendToTarget(atoms.xdndEnter, (5L << 24) | more, types[0], types[1], types[2]);
		}
	}
	if (fOutTarget != None) {
		SendToTarget(atoms.xdndPosition, 0, ((long)x << 16) | (y & 0xffff), CurrentTime,
		    (long)atoms.xdndActionCopy);
		fOutPositionPending = true;
	}
	flush_display(dpy);
}

bool
X11Window::DropOutAt(int32 x, int32 y)
{
	const Atoms& atoms = fDisplay->fAtoms;
	std::unique_lock<std::mutex> lock(fOutLock);
	bool dropped = false;
	// The target's answer to the last position decides; give it a moment to come.
	if (fOutTarget != None && fOutPositionPending)
		fOutAnswered.wait_for(
		    lock, std::chrono::milliseconds(500), [this] { return !fOutPositionPending; });
	if (fOutTarget != None) {
		if (fOutAccepted) {
			// The offer stays until the target has fetched it (XdndFinished).
			SendToTarget(atoms.xdndDrop, 0, CurrentTime, 0, 0);
			dropped = true;
		} else {
			SendToTarget(atoms.xdndLeave, 0, 0, 0, 0);
		}
	}
	if (!dropped)
		fOutOffer.clear();
	fOutTarget = None;
	fOutAccepted = false;
	fOutOwning = false;
	flush_display(fDisplay->fDisplay);
	return dropped;
}

void
X11Window::AnswerSelection(XSelectionRequestEvent& request)
{
	::Display* dpy = fDisplay->fDisplay;
	XEvent reply{};
	reply.xselection.type = SelectionNotify;
	reply.xselection.requestor = request.requestor;
	reply.xselection.selection = request.selection;
	reply.xselection.target = request.target;
	reply.xselection.time = request.time;
	reply.xselection.property = None;
	Atom property = request.property != None ? request.property : request.target;
	{
		std::lock_guard<std::mutex> lock(fOutLock);
		if (request.selection == fDisplay->fAtoms.xdndSelection) {
			for (const ClipboardItem& item : fOutOffer) {
				if (XInternAtom(dpy, item.type.c_str(), False) != request.target)
					continue;
				XChangeProperty(dpy, request.requestor, property, request.target, 8,
				    PropModeReplace, (const unsigned char*)item.data.data(), (int)item.data.size());
				reply.xselection.property = property;
				break;
			}
		}
	}
	XSendEvent(dpy, request.requestor, False, 0, &reply);
	flush_display(dpy);
}

} // namespace display
