// A window: a looper with its own thread, a tree of views and a place on the display.
//
// The application owns its windows through their loopers: a window is deleted by Quit() (called
// locked, from any thread), which detaches and deletes its views. Its thread starts at the first
// Show(); before that the window can be built and locked from the thread that made it (and from
// any other). The window's Frame() is its content area in screen coordinates; whatever the window
// manager draws around it lies outside.
//
// Events. The display delivers input and window-system events by posting messages to the window
// (B_MOUSE_DOWN, B_MOUSE_MOVED, B_MOUSE_UP, B_MOUSE_WHEEL_CHANGED, B_KEY_DOWN, B_KEY_UP,
// B_MODIFIERS_CHANGED, B_WINDOW_ACTIVATED, B_QUIT_REQUESTED from the close box ...), in arrival
// order; DispatchMessage() routes them to the views: pointer events to the view that captured the
// pointer, else to the view under it; keys to the focus view after the window's shortcuts
// (Command+key); BView::KeyDown() turns an unhandled Tab into keyboard navigation. The mouse
// messages carry "where" (window coordinates), "be:view_where" (the target view's),
// "screen_where", "buttons", "modifiers", "clicks" (counted with the user's double-click speed)
// and "when"; hooks read them through CurrentMessage().
//
// Updates. Invalidated areas collect into one pending update that is drawn after the messages
// already queued, all at once (DisableUpdates() holds it back, EnableUpdates() lets it go, once);
// UpdateIfNeeded() draws it at once. After each message the window puts whatever was drawn on the
// screen.
#pragma once

#include <app/Looper.h>
#include <interface/InterfaceDefs.h>
#include <interface/Rect.h>
#include <interface/Region.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BBitmap;
class BButton;
class BMenuBar;
class BMessage;
class BMessageRunner;
class BView;
class BWindow;

namespace display {
class DisplayWindow;
}

namespace BPrivate {
class WindowSink;
class Painter;
class PulseClock;
bool window_idle_state(
    BWindow* window, uint64* dispatched, uint64* probes, bool* work, bool* running);
bool window_post_probe(BWindow* window);
BWindow* post_to_window_at(int32 x, int32 y, BMessage* message);
display::DisplayWindow* display_window_of(const BWindow* window);
// Whether an input message for window is to be dropped because an application-modal window
// is (or was, when the input was made) on screen; a click brings that window forward.
bool window_input_blocked(const BWindow* window, BMessage* message);
} // namespace BPrivate

enum window_type
{
	B_UNTYPED_WINDOW = 0,
	B_TITLED_WINDOW = 1,
	B_MODAL_WINDOW = 3,
	B_DOCUMENT_WINDOW = 11,
	B_BORDERED_WINDOW = 20,
	B_FLOATING_WINDOW = 21,
};

enum window_look
{
	B_BORDERED_WINDOW_LOOK = 20,
	B_NO_BORDER_WINDOW_LOOK = 19,
	B_TITLED_WINDOW_LOOK = 1,
	B_DOCUMENT_WINDOW_LOOK = 11,
	B_MODAL_WINDOW_LOOK = 3,
	B_FLOATING_WINDOW_LOOK = 7,
};

// Backed by int32: the layer's own feels (menu windows) are values of the type too.
enum window_feel : int32
{
	B_NORMAL_WINDOW_FEEL = 0,
	B_MODAL_SUBSET_WINDOW_FEEL = 2,
	B_MODAL_APP_WINDOW_FEEL = 1,
	B_MODAL_ALL_WINDOW_FEEL = 3,
	B_FLOATING_SUBSET_WINDOW_FEEL = 5,
	B_FLOATING_APP_WINDOW_FEEL = 4,
	B_FLOATING_ALL_WINDOW_FEEL = 6,
};

enum window_alignment
{
	B_BYTE_ALIGNMENT = 0,
	B_PIXEL_ALIGNMENT = 1,
};

// Window flags.
enum
{
	B_NOT_MOVABLE = 0x00000001,
	B_NOT_CLOSABLE = 0x00000020,
	B_NOT_ZOOMABLE = 0x00000040,
	B_NOT_MINIMIZABLE = 0x00004000,
	B_NOT_RESIZABLE = 0x00000002,
	B_NOT_H_RESIZABLE = 0x00000004,
	B_NOT_V_RESIZABLE = 0x00000008,
	B_AVOID_FRONT = 0x00000080,
	B_AVOID_FOCUS = 0x00002000,
	B_WILL_ACCEPT_FIRST_CLICK = 0x00000010,
	B_OUTLINE_RESIZE = 0x00001000,
	B_NO_WORKSPACE_ACTIVATION = 0x00000100,
	B_NOT_ANCHORED_ON_ACTIVATE = 0x00020000,
	B_ASYNCHRONOUS_CONTROLS = 0x00080000,
	B_QUIT_ON_WINDOW_CLOSE = 0x00100000,
	B_SAME_POSITION_IN_ALL_WORKSPACES = 0x00200000,
	B_AUTO_UPDATE_SIZE_LIMITS = 0x00400000,
	B_CLOSE_ON_ESCAPE = 0x00800000,
	B_NO_SERVER_SIDE_WINDOW_MODIFIERS = 0x00000200,
};

#define B_CURRENT_WORKSPACE 0
#define B_ALL_WORKSPACES 0xffffffff

class BWindow : public BLooper
{
public:
	BWindow(BRect frame, const char* title, window_type type, uint32 flags,
	    uint32 workspace = B_CURRENT_WORKSPACE);
	BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
	    uint32 workspace = B_CURRENT_WORKSPACE);
	~BWindow() override;

	// Hooks.
	virtual void WindowActivated(bool active);
	virtual void FrameMoved(BPoint newPosition);
	virtual void FrameResized(float newWidth, float newHeight);
	virtual void WorkspacesChanged(uint32 oldWorkspaces, uint32 newWorkspaces);
	virtual void WorkspaceActivated(int32 workspace, bool state);
	virtual void ScreenChanged(BRect screenFrame, color_space depth);
	virtual void Minimize(bool minimize);
	virtual void Zoom(BPoint origin, float width, float height);
	virtual void MenusBeginning();
	virtual void MenusEnded();
	virtual void Show();
	virtual void Hide();
	virtual void SetTitle(const char* title);

	void DispatchMessage(BMessage* message, BHandler* target) override;
	void MessageReceived(BMessage* message) override;
	bool QuitRequested() override;
	void Quit() override;

	// The top view's children.
	void AddChild(BView* child, BView* before = nullptr);
	bool RemoveChild(BView* child);
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* FindView(const char* name) const;
	BView* FindView(BPoint point) const;
	BView* CurrentFocus() const { return fFocus; }
	// The view that last got the pointer (the one under it).
	BView* LastMouseMovedView() const { return fLastMouseMoved; }

	// Appearance.
	status_t SetType(window_type type);
	window_type Type() const;
	status_t SetLook(window_look look);
	window_look Look() const { return fLook; }
	status_t SetFeel(window_feel feel);
	window_feel Feel() const { return fFeel; }
	status_t SetFlags(uint32 flags);
	uint32 Flags() const { return fFlags; }
	uint32 Workspaces() const { return fWorkspaces; }
	void SetWorkspaces(uint32 workspaces);
	const char* Title() const;

	bool IsHidden() const;
	bool IsMinimized() const;
	void Activate(bool active = true);
	bool IsActive() const { return fActive; }
	bool IsFront() const;
	bool IsModal() const;
	bool IsFloating() const;

	// Geometry: content area in screen coordinates.
	BRect Frame() const;
	BRect Bounds() const;
	void MoveTo(BPoint where);
	void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
	void MoveBy(float dx, float dy);
	void ResizeTo(float width, float height);
	void ResizeBy(float dx, float dy);
	void CenterOnScreen();
	void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);
	void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight) const;
	void SetZoomLimits(float maxWidth, float maxHeight);

	BPoint ConvertToScreen(BPoint point) const;
	void ConvertToScreen(BPoint* point) const { *point = ConvertToScreen(*point); }
	BRect ConvertToScreen(BRect rect) const;
	void ConvertToScreen(BRect* rect) const { *rect = ConvertToScreen(*rect); }
	BPoint ConvertFromScreen(BPoint point) const;
	void ConvertFromScreen(BPoint* point) const { *point = ConvertFromScreen(*point); }
	BRect ConvertFromScreen(BRect rect) const;
	void ConvertFromScreen(BRect* rect) const { *rect = ConvertFromScreen(*rect); }

	// Updates.
	void DisableUpdates();
	void EnableUpdates();
	void UpdateIfNeeded();
	bool NeedsUpdate() const;
	void Flush() const;
	void Sync() const;

	// Pulses for the views with B_PULSE_NEEDED (0 stops them; 500 ms by default).
	void SetPulseRate(bigtime_t rate);
	bigtime_t PulseRate() const { return fPulseRate; }

	// Shortcuts: Command + key (+ the given modifiers) posts a copy of the message to the target
	// (the window when null). Command+W closes and Command+Q quits the application unless a
	// shortcut or a menu claims them.
	void AddShortcut(uint32 key, uint32 modifiers, BMessage* message);
	void AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target);
	void RemoveShortcut(uint32 key, uint32 modifiers);
	bool HasShortcut(uint32 key, uint32 modifiers);

	void SetDefaultButton(BButton* button) { fDefaultButton = button; }
	BButton* DefaultButton() const { return fDefaultButton; }
	BMenuBar* KeyMenuBar() const { return fKeyMenuBar; }
	void SetKeyMenuBar(BMenuBar* bar) { fKeyMenuBar = bar; }

private:
	friend class BView;
	friend class BBitmap;
	friend class BPrivate::WindowSink;
	friend class BPrivate::PulseClock;
	friend bool BPrivate::window_idle_state(BWindow*, uint64*, uint64*, bool*, bool*);
	friend BWindow* BPrivate::post_to_window_at(int32, int32, BMessage*);
	friend display::DisplayWindow* BPrivate::display_window_of(const BWindow*);
	friend bool BPrivate::window_input_blocked(const BWindow*, BMessage*);

	struct Shortcut;

	// Off-screen windows of bitmaps that accept views.
	BWindow(BBitmap* bitmap);

	void _Init(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
	    uint32 workspace);
	void _ApplyAttributes();
	void _SetFrame(BRect frame, bool fromDisplay);
	void _HandleMouse(BMessage* message);
	void _HandleKeyDown(BMessage* message);
	void _HandleKeyUp(BMessage* message);
	bool _HandleShortcut(BMessage* message, uint32 key, uint32 modifiers);
	void _Navigate(bool backward);
	void _HandleActivated(bool active);
	void _HandlePulse();
	void _PulseNeeded();
	void _Update();
	void _FlushDirty();
	void _MarkDirty(BRect windowRect);
	void _Invalidate(const BRegion& windowRegion);
	void _Invalidate(BRect windowRect);
	void _ViewRemoved(BView* view);
	void _SetFocus(BView* view);
	BPrivate::Painter* _Painter();
	void _RefreshSurface();
	// The backing store after a swapping flush holds older pixels than the screen in fStale:
	// _RestoreBacking brings area (all of it when null) up to date, _BackingOverwritten notes
	// that area is about to be painted over whole.
	void _RestoreBacking(const BRegion* area);
	void _BackingOverwritten(const BRegion& area);
	void _StartCapture(BView* view, uint32 mask, uint32 options);
	void _EndCapture();
	void _DragFromHere(BPoint screen, bool released);
	void _HandleDragMoved(BMessage* message);
	void _HandleDrop(BMessage* message);
	void _BeginTracking(BView* view, BRect screenRect, uint32 how);
	void _EndTracking();
	int32 _ShortcutKey(uint32 key) const;

	BView* fTopView;
	BView* fFocus;
	BView* fLastMouseMoved;
	BView* fCaptureView;
	uint32 fCaptureMask;
	uint32 fCaptureOptions;
	std::vector<BView*> fEventMaskViews;
	std::vector<BView*> fInsideViews; // following views the pointer is inside of

	window_look fLook;
	window_feel fFeel;
	uint32 fFlags;
	uint32 fWorkspaces;
	BRect fFrame;
	float fMinWidth, fMaxWidth, fMinHeight, fMaxHeight;
	float fMaxZoomWidth, fMaxZoomHeight;

	mutable std::mutex fTitleLock;
	std::string fTitle;

	int32 fShowLevel;
	bool fMinimized;
	bool fActive;
	bool fOffscreen = false;
	BBitmap* fBitmap = nullptr;

	std::unique_ptr<BPrivate::WindowSink> fSink;
	std::unique_ptr<display::DisplayWindow> fDisplayWindow;
	std::unique_ptr<BPrivate::Painter> fPainter;

	BRegion fPendingUpdate;
	std::atomic<bool> fUpdatePosted;
	int32 fUpdatesDisabled;
	bool fInUpdate;
	BRegion fCurrentUpdate;
	BRegion fDirty;
	BRegion fStale;
	// The view whose update still owes its background erase over fPendingErase (done by the
	// first use of the painter, or left out when a fill paints over all of it).
	BView* fPendingEraseView = nullptr;
	BRegion fPendingErase;
	std::atomic<bool> fFlushPosted;
	bool fInDispatch;
	uint32 fGeometryGeneration;

	bigtime_t fPulseRate;
	bool fPulsePending;
	bool fPulseIdle = false;
	std::atomic<uint64> fDispatched{0};
	std::atomic<uint64> fProbes{0};

	std::vector<Shortcut> fShortcuts;
	BView* fDragOver; // the view of this window the drag is over
	BView* fTrackingView;
	BRect fTrackingRect;
	uint32 fTrackingHow;
	BPoint fTrackingAnchor;
	BView* fPreparedView;
	uint32 fPreparedGeneration;
	BButton* fDefaultButton;
	BMenuBar* fKeyMenuBar;
};

namespace BPrivate {

// Lets the buttons take Enter as the window's default button: called in the window thread for an
// Enter key (without Command) while a default button is set; returns true when it took the key.
typedef bool (*default_button_hook)(BButton* button, BMessage* keyDown);
void set_default_button_hook(default_button_hook hook);

// The feel of pop-up menu windows: never managed, never focused, above everything.
constexpr window_feel kMenuWindowFeel = (window_feel)1025;

// Lets the menus claim Command shortcuts first: called in the window thread for a Command key
// press with the key (lower case) and modifiers; returns true when a menu item took it.
typedef bool (*menu_shortcut_hook)(BWindow* window, uint32 key, uint32 modifiers);
void set_menu_shortcut_hook(menu_shortcut_hook hook);

// The windows of this process, for BApplication (CountWindows, WindowAt, asking them to quit).
int32 count_windows();
BWindow* window_at(int32 index);

// For the test helpers: messages dispatched, idle probes handled, and whether the window still
// has an update or a flush to do. A probe is a kMsgIdleProbe message posted to the window.
enum
{
	kMsgIdleProbe = '_IDP'
};
uint64 window_dispatch_count(const BWindow* window);
uint64 window_probe_count(const BWindow* window);
bool window_has_work(BWindow* window);

} // namespace BPrivate
