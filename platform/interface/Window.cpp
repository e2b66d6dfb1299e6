// BWindow: construction, appearance, geometry, updates, pulses and quitting.
// Event routing is in window_events.cpp.
#include <interface/Window.h>

#include <app/Application.h>
#include <app/Message.h>
#include <display/Display.h>
#include <interface/Bitmap.h>
#include <interface/Cursor.h>
#include <interface/Screen.h>
#include <interface/View.h>
#include <interface/painter/Painter.h>
#include <support/Debug.h>

#include "interface/WindowPrivate.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <condition_variable>
#include <thread>

using BPrivate::Painter;

// One entry of fShortcuts. key and modifiers are kept in the normalised form AddShortcut() makes,
// so lookups can compare with plain ==. The entry owns its message, which is copied for each key
// press; the target is a plain pointer it does not own.
struct BWindow::Shortcut
{
	uint32 key;
	uint32 modifiers;
	std::unique_ptr<BMessage> message;
	BHandler* target;
};

namespace BPrivate {

// #pragma mark - window list

static std::mutex sWindowsLock;
// Guarded by sWindowsLock, and holds only windows with a display window, not offscreen ones.
// Functions given a window pointer look it up here before following it.
static std::vector<BWindow*> sWindows;

int32
count_windows()
{
	std::lock_guard<std::mutex> lock(sWindowsLock);
	return (int32)sWindows.size();
}

// The lock is gone once this returns, so the list may change between count_windows() and this
// call; an index that has become too large gives null.
BWindow*
window_at(int32 index)
{
	std::lock_guard<std::mutex> lock(sWindowsLock);
	if (index < 0 || index >= (int32)sWindows.size())
		return nullptr;
	return sWindows[index];
}

static void
add_window(BWindow* window)
{
	std::lock_guard<std::mutex> lock(sWindowsLock);
	sWindows.push_back(window);
}

static void
remove_window(BWindow* window)
{
	std::lock_guard<std::mutex> lock(sWindowsLock);
	sWindows.erase(std::remove(sWindows.begin(), sWindows.end(), window), sWindows.end());
}

// #pragma mark - application-modal windows

// The application-modal windows on screen, and when the last stretch with one began and ended:
// input the other windows got meanwhile is dropped, also when it is dispatched after the modal
// window went (the window was blocked waiting for it). Kept here rather than left to the window
// manager, which may not honour the modal hints (or there may be none).
static std::vector<BWindow*> sShownModals;
// Both are 0 until the first modal window shows, so no real event time falls inside the stretch.
// They change only when sShownModals goes from empty to filled and back.
static bigtime_t sModalSince = 0;
static bigtime_t sModalEnded = 0;

// Narrower than IsModal(): a window modal to a subset does not hold up the rest of the
// application.
static bool
blocks_application(const BWindow* window)
{
	return window->Feel() == B_MODAL_APP_WINDOW_FEEL || window->Feel() == B_MODAL_ALL_WINDOW_FEEL;
}

// Repeated calls with the same state change nothing, so Hide(), Quit() and the destructor can each
// report the window gone. Overlapping modals make one stretch: A shown at 100, B at 200, A gone at
// 300 and B gone at 400 gives 100 to 400.
static void
modal_shown(BWindow* window, bool shown)
{
	std::lock_guard<std::mutex> lock(sWindowsLock);
	auto it = std::find(sShownModals.begin(), sShownModals.end(), window);
	if (shown && it == sShownModals.end()) {
		if (sShownModals.empty())
			sModalSince = system_time();
		sShownModals.push_back(window);
	} else if (!shown && it != sShownModals.end()) {
		sShownModals.erase(it);
		if (sShownModals.empty())
			sModalEnded = system_time();
	}
}

// Whether input for window, made at when, is kept from it by a modal window; *modal is the
// modal window on screen, if any (to bring forward).
static bool
input_blocked(const BWindow* window, bigtime_t when, BWindow** modal)
{
	*modal = nullptr;
	// Modal windows of any kind and menus must keep getting input, or a modal window would block
	// itself and the menus opened from it.
	if (window->IsModal() || window->Feel() == kMenuWindowFeel)
		return false;
	std::lock_guard<std::mutex> lock(sWindowsLock);
	if (!sShownModals.empty()) {
		*modal = sShownModals.back();
		return true;
	}
	// No modal window is up any more, so the event's own time decides. With a stretch from 100 to
	// 400, a click made at 250 but dispatched at 450 is dropped, while one made at 450 passes.
	// Only the last stretch is remembered.
	return when >= sModalSince && when <= sModalEnded;
}

// #pragma mark - pulses

// One thread posts B_PULSE to every window at its rate; a window gets its next pulse only
// after it handled the last one, so a slow Pulse() delays the next instead of piling them up.
PulseClock&
PulseClock::Default()
{
	// Allocated and never deleted: Loop() does not end, and destroying a std::thread that is still
	// joinable would terminate the program at exit.
	static PulseClock* clock = new PulseClock;
	return *clock;
}

// Replaces the window's entry, so there is at most one for each window; a rate of 0 only removes
// it. The first pulse comes one full rate from now. The thread starts with the first entry and is
// then kept, and the notify makes it work out its waiting time again.
void
PulseClock::Set(BWindow* window, bigtime_t rate)
{
	std::lock_guard<std::mutex> lock(fLock);
	fEntries.erase(std::remove_if(fEntries.begin(), fEntries.end(),
	                   [&](const Entry& e) { return e.window == window; }),
	    fEntries.end());
	if (rate > 0) {
		fEntries.push_back(Entry{window, rate, system_time() + rate});
		if (!fThread.joinable())
			fThread = std::thread([this] { Loop(); });
	}
	fChanged.notify_all();
}

void
PulseClock::Remove(BWindow* window)
{
	Set(window, 0);
}

// Lets the window have its next pulse. With a rate of 500000 and a pulse posted at 1000000, the
// next is due at 1500000: handled at 1200000 that stays, handled at 2100000 it moves to 2100000,
// so the missed ones are not made up for.
void
PulseClock::Handled(BWindow* window)
{
	std::lock_guard<std::mutex> lock(fLock);
	for (Entry& e : fEntries) {
		if (e.window == window) {
			e.pending = false;
			e.next = std::max(e.next, system_time());
		}
	}
	fChanged.notify_all();
}

// fLock is held except while waiting, also while posting. Once Remove() has returned, the clock
// therefore posts nothing more to that window, which the destructor relies on.
void
PulseClock::Loop()
{
	std::unique_lock<std::mutex> lock(fLock);
	for (;;) {
		bigtime_t now = system_time();
		// With nothing due sooner the thread still looks again after one second. Entries with a
		// pulse pending do not shorten the wait; Handled() wakes the thread for them.
		bigtime_t wake = now + 1000000;
		for (Entry& e : fEntries) {
			if (e.pending)
				continue;
			if (e.next <= now) {
				e.pending = true;
				e.next = now + e.rate;
				e.window->PostMessage(B_PULSE);
			} else {
				wake = std::min(wake, e.next);
			}
		}
		// At least 100 microseconds, so that a pulse due almost at once does not make the loop
		// spin. An early wakeup does no harm, as each round checks the times afresh.
		fChanged.wait_for(lock, std::chrono::microseconds(std::max<bigtime_t>(wake - now, 100)));
	}
}

} // namespace BPrivate

// #pragma mark - construction

static void
look_and_feel_of(window_type type, window_look* look, window_feel* feel)
{
	*feel = B_NORMAL_WINDOW_FEEL;
	switch (type) {
	case B_TITLED_WINDOW:
	// Type() reads only the look, so a window made as B_UNTYPED_WINDOW later answers
	// B_TITLED_WINDOW.
	case B_UNTYPED_WINDOW:
		*look = B_TITLED_WINDOW_LOOK;
		break;
	case B_DOCUMENT_WINDOW:
		*look = B_DOCUMENT_WINDOW_LOOK;
		break;
	case B_MODAL_WINDOW:
		*look = B_MODAL_WINDOW_LOOK;
		*feel = B_MODAL_APP_WINDOW_FEEL;
		break;
	case B_FLOATING_WINDOW:
		*look = B_FLOATING_WINDOW_LOOK;
		*feel = B_FLOATING_APP_WINDOW_FEEL;
		break;
	case B_BORDERED_WINDOW:
		*look = B_BORDERED_WINDOW_LOOK;
		break;
	default:
		*look = B_TITLED_WINDOW_LOOK;
		break;
	}
}

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace) :
    BLooper(title)
{
	window_look look;
	window_feel feel;
	look_and_feel_of(type, &look, &feel);
	_Init(frame, title, look, feel, flags, workspace);
}

BWindow::BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
    uint32 workspace) :
    BLooper(title)
{
	_Init(frame, title, look, feel, flags, workspace);
}

// fOffscreen and fBitmap must be set before _Init(), which then makes no display window, leaves
// the window out of the lists and takes the bitmap's surface for the painter. The bitmap is not
// owned.
BWindow::BWindow(BBitmap* bitmap) : BLooper("offscreen")
{
	fOffscreen = true;
	fBitmap = bitmap;
	_Init(bitmap->Bounds(), "offscreen", B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0, 0);
	// It never runs: its lock is the bitmap's, free for whichever thread draws next.
	if (IsLocked())
		Unlock();
}

void
BWindow::_Init(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
    uint32 workspace)
{
	fLook = look;
	fFeel = feel;
	fFlags = flags;
	// Workspaces are a bit mask; the current workspace is taken as the first one, bit 0.
	fWorkspaces = workspace == B_CURRENT_WORKSPACE ? 1 : workspace;
	fFrame =
	    BRect(roundf(frame.left), roundf(frame.top), roundf(frame.right), roundf(frame.bottom));
	// A rect turned inside out collapses to width or height 0, which still covers one pixel
	// because both edges are inclusive.
	if (fFrame.Width() < 0)
		fFrame.right = fFrame.left;
	if (fFrame.Height() < 0)
		fFrame.bottom = fFrame.top;
	fMinWidth = fMinHeight = 0;
	fMaxWidth = fMaxHeight = 32768;
	fMaxZoomWidth = fMaxZoomHeight = 32768;
	fTitle = title != nullptr ? title : "";
	// Windows start hidden, one Show() away from level 0, the only level at which they are on
	// screen.
	fShowLevel = 1;
	fMinimized = false;
	fActive = false;
	fFocus = fLastMouseMoved = fCaptureView = nullptr;
	fCaptureMask = fCaptureOptions = 0;
	fUpdatePosted = false;
	fUpdatesDisabled = 0;
	fInUpdate = false;
	fFlushPosted = false;
	fInDispatch = false;
	// Starts apart from fPreparedGeneration, which is 0, so nothing counts as prepared yet.
	fGeometryGeneration = 1;
	fPulseRate = 500000;
	fPulsePending = false;
	fDefaultButton = nullptr;
	fKeyMenuBar = nullptr;
	fTrackingView = nullptr;
	fDragOver = nullptr;
	fTrackingHow = 0;
	fPreparedView = nullptr;
	fPreparedGeneration = 0;

	// The root of the view tree, at the window's own origin and following its size. The window's
	// child methods all pass through it, and FindView() never hands it out.
	fTopView = new BView(fFrame.OffsetToCopy(0, 0), "top view", B_FOLLOW_ALL, 0);
	fTopView->fViewColor = B_TRANSPARENT_COLOR;
	fTopView->_SetOwner(this);
	fTopView->_Attach(this);
	fTopView->_CallAllAttached();

	fPainter = std::make_unique<Painter>();
	// The sink must exist before the display window that reports to it. _RefreshSurface() comes
	// last because it needs the painter and, on screen, the display window's buffer.
	if (!fOffscreen) {
		fSink = std::make_unique<BPrivate::WindowSink>(this);
		display::WindowAttributes attributes = BPrivate::display_attributes(this);
		attributes.title = fTitle.c_str();
		fDisplayWindow = display::Display::Default()->CreateWindow(attributes, fSink.get());
		// A full redraw then goes to the screen without a copy (see _FlushDirty).
		fDisplayWindow->AllowSwappingFlush(true);
		BPrivate::add_window(this);
		BPrivate::register_window(this, this);
		BPrivate::install_cursor_hook();
	}
	_RefreshSurface();
}

// The window first leaves the lists, so that the functions checking them under sWindowsLock no
// longer find it, and then the pulse clock. Only after that are the views and the display window
// taken apart.
BWindow::~BWindow()
{
	if (!fOffscreen) {
		BPrivate::modal_shown(this, false);
		BPrivate::remove_window(this);
		BPrivate::unregister_window(this);
	}
	BPrivate::forget_drags_of(this);
	BPrivate::PulseClock::Default().Remove(this);
	_EndTracking();
	// The views' hooks may still draw and flush: the backing store stays until they are gone.
	if (fTopView != nullptr) {
		// A copy, because RemoveChild() changes fChildren while this loop runs.
		std::vector<BView*> children(fTopView->fChildren);
		for (BView* child : children) {
			fTopView->RemoveChild(child);
			delete child;
		}
		fTopView->_Detach();
		delete fTopView;
		fTopView = nullptr;
	}
	// No event may arrive for a window on its way out.
	fDisplayWindow.reset();
	// The bitmap may have been given another window meanwhile; only its link to this one is
	// cleared.
	if (fBitmap != nullptr && fBitmap->_Window() == this)
		fBitmap->_SetWindow(nullptr);
}

// To be called whenever the backing store may have been replaced or resized, since the painter
// keeps a pointer to its pixels. What was prepared for a view belongs to the old surface and is
// dropped.
void
BWindow::_RefreshSurface()
{
	if (fOffscreen) {
		fPainter->SetSurface(fBitmap->_Surface());
	} else {
		// The backing store is at the display's resolution; the painter scales the views'
		// drawing to it, and everything else (regions, updates, flushes) stays in window
		// coordinates.
		display::PixelBuffer b = fDisplayWindow->Buffer();
		int32 scale = display::Display::Default()->Scale();
		fPainter->SetSurface(BPrivate::Surface(b.bits, b.stride * 4, B_RGB32, b.width, b.height));
		fPainter->SetScale(scale);
		// Stale parts outside the new size are forgotten. The region is in window coordinates with
		// inclusive edges: a buffer 800 pixels wide at scale 2 gives 0 to 399.
		fStale.IntersectWith(BRect(0, 0, b.width / scale - 1, b.height / scale - 1));
	}
	fPreparedView = nullptr;
	fGeometryGeneration++;
}

// Copies the stale pixels within area, or all of them when area is null, from what the screen
// shows into the backing store. Needed after Flush() swapped buffers, before those pixels are
// shown again or drawn over only in part.
void
BWindow::_RestoreBacking(const BRegion* area)
{
	if (fStale.CountRects() == 0 || fOffscreen)
		return;
	BRegion restore(fStale);
	if (area != nullptr)
		restore.IntersectWith(area);
	if (restore.CountRects() == 0)
		return;
	display::PixelBuffer shown = fDisplayWindow->Shown();
	const BPrivate::Surface& back = fPainter->GetSurface();
	// Pixels are copied only between buffers of equal size. Otherwise the area just stops being
	// stale; after a resize _SetFrame() has the whole window drawn again anyway.
	if (shown.bits != nullptr && shown.width == back.width && shown.height == back.height) {
		int32 s = fPainter->Scale();
		for (int32 i = 0; i < restore.CountRects(); i++) {
			clipping_rect r = restore.RectAtInt(i);
			// From window units to pixels, both edges inclusive: at scale 2, units 3 to 5 become
			// pixels 6 to 11. The clamps keep the copy inside the buffer.
			r = clipping_rect{r.left * s, r.top * s, r.right * s + s - 1, r.bottom * s + s - 1};
			r.right = std::min(r.right, back.width - 1);
			r.bottom = std::min(r.bottom, back.height - 1);
			for (int32 y = r.top; y <= r.bottom; y++) {
				// The surface's rows are addressed in bytes and the display buffer's in whole
				// pixels, so only the first offset is multiplied by 4.
				memcpy(back.Row(y) + (size_t)r.left * 4, shown.Row(y) + r.left,
				    (size_t)(r.right - r.left + 1) * 4);
			}
		}
	}
	fStale.Exclude(&restore);
}

// For areas about to be painted over completely: copying the old pixels back first would be wasted
// work.
void
BWindow::_BackingOverwritten(const BRegion& area)
{
	if (fStale.CountRects() > 0)
		fStale.Exclude(&area);
}

// Callers that draw get the painter here, so an erase put off earlier happens before anything is
// drawn on top of it. Reading fPainter directly skips that.
Painter*
BWindow::_Painter()
{
	if (fPendingEraseView != nullptr) {
		BView* view = fPendingEraseView;
		// Cleared before the erase, which would otherwise start over without end if it asked for
		// the painter itself.
		fPendingEraseView = nullptr;
		view->_Erase(fPendingErase);
	}
	return fPainter.get();
}

// #pragma mark - hooks

void
BWindow::WindowActivated(bool)
{
}
void
BWindow::FrameMoved(BPoint)
{
}
void
BWindow::FrameResized(float, float)
{
}
void
BWindow::WorkspacesChanged(uint32, uint32)
{
}
void
BWindow::WorkspaceActivated(int32, bool)
{
}
void
BWindow::ScreenChanged(BRect, color_space)
{
}
void
BWindow::MenusBeginning()
{
}
void
BWindow::MenusEnded()
{
}

// B_NOT_MINIMIZABLE stops only minimizing; bringing a minimized window back is always let through.
void
BWindow::Minimize(bool minimize)
{
	if (fOffscreen || (minimize && (fFlags & B_NOT_MINIMIZABLE)))
		return;
	fMinimized = minimize;
	fDisplayWindow->Minimize(minimize);
}

bool
BWindow::IsMinimized() const
{
	return fMinimized;
}

void
BWindow::Zoom(BPoint origin, float width, float height)
{
	MoveTo(origin);
	ResizeTo(width, height);
}

bool
BWindow::QuitRequested()
{
	return true;
}

// The window goes off the screen and stops blocking the others at once, not only when it is
// deleted. BLooper::Quit() must come last, as the window may be gone after it.
void
BWindow::Quit()
{
	if (!IsLocked())
		debugger("BWindow::Quit() needs the window locked");
	if (fDisplayWindow != nullptr)
		fDisplayWindow->Hide();
	if (!fOffscreen)
		BPrivate::modal_shown(this, false);
	if ((fFlags & B_QUIT_ON_WINDOW_CLOSE) && be_app != nullptr)
		be_app->PostMessage(B_QUIT_REQUESTED);
	BLooper::Quit();
}

// #pragma mark - tree

void
BWindow::AddChild(BView* child, BView* before)
{
	fTopView->AddChild(child, before);
}

bool
BWindow::RemoveChild(BView* child)
{
	return fTopView->RemoveChild(child);
}

int32
BWindow::CountChildren() const
{
	return fTopView->CountChildren();
}

BView*
BWindow::ChildAt(int32 index) const
{
	return fTopView->ChildAt(index);
}

// The search starts at the children, so the internal top view is not found by its name.
BView*
BWindow::FindView(const char* name) const
{
	for (BView* child : fTopView->fChildren) {
		if (BView* found = child->FindView(name))
			return found;
	}
	return nullptr;
}

// A hit on the top view itself means that no view of the application is there, hence null.
BView*
BWindow::FindView(BPoint point) const
{
	BView* hit = fTopView->_ViewAt(point);
	return hit == fTopView ? nullptr : hit;
}

// The window keeps plain pointers to views in many places; each one to the removed view must be
// cleared here or it would dangle. Any new member that points to a view belongs here too. Capture
// and tracking end through their own methods, since they hold more state than the pointer.
void
BWindow::_ViewRemoved(BView* view)
{
	if (fPendingEraseView == view)
		fPendingEraseView = nullptr;
	if (fFocus == view)
		fFocus = nullptr;
	if (fLastMouseMoved == view)
		fLastMouseMoved = nullptr;
	if (fCaptureView == view)
		_EndCapture();
	if (fTrackingView == view)
		_EndTracking();
	if (fDragOver == view)
		fDragOver = nullptr;
	if (fPreparedView == view)
		fPreparedView = nullptr;
	// The cast serves only the comparison; nothing is read through the pointer.
	if (fDefaultButton == (BButton*)view)
		fDefaultButton = nullptr;
	fEventMaskViews.erase(
	    std::remove(fEventMaskViews.begin(), fEventMaskViews.end(), view), fEventMaskViews.end());
	fInsideViews.erase(
	    std::remove(fInsideViews.begin(), fInsideViews.end(), view), fInsideViews.end());
	fGeometryGeneration++;
}

void
BWindow::_SetFocus(BView* view)
{
	BView* old = fFocus;
	if (old == view)
		return;
	// Set before the old view's hook runs, so the hook already sees the new focus and a call back
	// with the same view ends at the check above.
	fFocus = view;
	// The view losing the focus hears of it through its own hook.
	if (old != nullptr)
		old->MakeFocus(false);
}

// #pragma mark - appearance

status_t
BWindow::SetType(window_type type)
{
	window_look look;
	window_feel feel;
	look_and_feel_of(type, &look, &feel);
	fLook = look;
	fFeel = feel;
	_ApplyAttributes();
	return B_OK;
}

window_type
BWindow::Type() const
{
	switch (fLook) {
	case B_TITLED_WINDOW_LOOK:
		return B_TITLED_WINDOW;
	case B_DOCUMENT_WINDOW_LOOK:
		return B_DOCUMENT_WINDOW;
	case B_MODAL_WINDOW_LOOK:
		return B_MODAL_WINDOW;
	case B_FLOATING_WINDOW_LOOK:
		return B_FLOATING_WINDOW;
	case B_BORDERED_WINDOW_LOOK:
		return B_BORDERED_WINDOW;
	default:
		return B_UNTYPED_WINDOW;
	}
}

status_t
BWindow::SetLook(window_look look)
{
	fLook = look;
	_ApplyAttributes();
	return B_OK;
}

status_t
BWindow::SetFeel(window_feel feel)
{
	fFeel = feel;
	_ApplyAttributes();
	return B_OK;
}

status_t
BWindow::SetFlags(uint32 flags)
{
	fFlags = flags;
	_ApplyAttributes();
	return B_OK;
}

// The hook is called directly, not through a message, and only when the mask really changed.
void
BWindow::SetWorkspaces(uint32 workspaces)
{
	uint32 old = fWorkspaces;
	fWorkspaces = workspaces;
	if (old != workspaces)
		WorkspacesChanged(old, workspaces);
}

void
BWindow::_ApplyAttributes()
{
	if (fDisplayWindow != nullptr)
		fDisplayWindow->SetAttributes(BPrivate::display_attributes(this));
}

void
BWindow::SetTitle(const char* title)
{
	{
		// The title has its own lock, so reading it does not need the window's. It is held only
		// for the assignment, not for the call to the display.
		std::lock_guard<std::mutex> lock(fTitleLock);
		fTitle = title != nullptr ? title : "";
	}
	if (fDisplayWindow != nullptr)
		fDisplayWindow->SetTitle(title);
}

// The pointer leads into fTitle, so it is good only until the next SetTitle(); keep a copy for
// longer use.
const char*
BWindow::Title() const
{
	std::lock_guard<std::mutex> lock(fTitleLock);
	return fTitle.c_str();
}

bool
BWindow::IsModal() const
{
	return fFeel == B_MODAL_APP_WINDOW_FEEL || fFeel == B_MODAL_SUBSET_WINDOW_FEEL ||
	       fFeel == B_MODAL_ALL_WINDOW_FEEL;
}

bool
BWindow::IsFloating() const
{
	return fFeel == B_FLOATING_APP_WINDOW_FEEL || fFeel == B_FLOATING_SUBSET_WINDOW_FEEL ||
	       fFeel == B_FLOATING_ALL_WINDOW_FEEL;
}

bool
BWindow::IsFront() const
{
	return IsActive();
}

// #pragma mark - showing

void
BWindow::Show()
{
	if (fOffscreen)
		return;
	// Asked before anything else happens; Run() itself comes last, when the window is on screen
	// and its first update is waiting in the queue.
	bool start = Thread() < 0;
	// Calls to Show() and Hide() balance. From 0, two Hide() calls give 2; the first Show() gives
	// 1 and changes nothing, the second gives 0 and shows the window.
	if (--fShowLevel == 0) {
		// The first picture: everything needs drawing.
		fTopView->Invalidate();
		if (BPrivate::blocks_application(this))
			BPrivate::modal_shown(this, true);
		fDisplayWindow->Show();
		if (fPulseRate > 0)
			BPrivate::PulseClock::Default().Set(this, fPulseRate);
	}
	if (start)
		Run();
}

// Only the step from 0 to 1 takes the window off the screen; further calls just count.
void
BWindow::Hide()
{
	if (fOffscreen)
		return;
	if (fShowLevel++ == 0) {
		fDisplayWindow->Hide();
		BPrivate::modal_shown(this, false);
	}
}

bool
BWindow::IsHidden() const
{
	return fShowLevel > 0;
}

void
BWindow::Activate(bool active)
{
	if (fOffscreen || IsHidden())
		return;
	if (active) {
		if (fMinimized)
			Minimize(false);
		fDisplayWindow->Activate();
	}
}

// #pragma mark - geometry

BRect
BWindow::Frame() const
{
	return fFrame;
}

// Width() is right minus left, so a window covering 100 pixels across has bounds from 0 to 99.
BRect
BWindow::Bounds() const
{
	return BRect(0, 0, fFrame.Width(), fFrame.Height());
}

void
BWindow::MoveTo(BPoint where)
{
	BRect frame = fFrame;
	frame.OffsetTo(roundf(where.x), roundf(where.y));
	_SetFrame(frame, false);
}

void
BWindow::MoveBy(float dx, float dy)
{
	MoveTo(BPoint(fFrame.left + dx, fFrame.top + dy));
}

void
BWindow::ResizeTo(float width, float height)
{
	// The upper limit is never passed below the lower one, for which std::clamp is undefined; if
	// the two conflict, the minimum wins.
	width = std::clamp(roundf(width), fMinWidth, std::max(fMinWidth, fMaxWidth));
	height = std::clamp(roundf(height), fMinHeight, std::max(fMinHeight, fMaxHeight));
	BRect frame = fFrame;
	frame.right = frame.left + width;
	frame.bottom = frame.top + height;
	_SetFrame(frame, false);
}

void
BWindow::ResizeBy(float dx, float dy)
{
	ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy);
}

void
BWindow::CenterOnScreen()
{
	BRect screen = BScreen(this).Frame();
	// For example, a screen from 0 to 1919 and a window of width 399 give (1919 - 399) / 2, so the
	// left edge goes to 760.
	MoveTo(BPoint(roundf(screen.left + (screen.Width() - fFrame.Width()) / 2),
	    roundf(screen.top + (screen.Height() - fFrame.Height()) / 2)));
}

// The views follow at once; the window's own hooks come as messages, as the window manager's
// moves and resizes do.
void
BWindow::_SetFrame(BRect frame, bool fromDisplay)
{
	BRect old = fFrame;
	bool moved = old.LeftTop() != frame.LeftTop();
	bool resized = old.Width() != frame.Width() || old.Height() != frame.Height();
	// A frame coming from the display is passed on even when nothing changed; an offscreen window
	// below only stores it.
	if (!moved && !resized && !fromDisplay)
		return;
	fFrame = frame;
	if (fOffscreen)
		return;
	if (moved || resized || fromDisplay)
		fDisplayWindow->SetFrame(BPrivate::display_rect(frame));
	if (resized) {
		// The display window already has its new size, so its new buffer is fetched before the
		// views are laid out and can draw into it.
		_RefreshSurface();
		fTopView->_SetFrame(BRect(0, 0, frame.Width(), frame.Height()), true);
		// New pixels (and the whole window, for simplicity) are drawn again.
		fTopView->Invalidate();
	}
	if (moved) {
		BMessage message(B_WINDOW_MOVED);
		message.AddInt64("when", system_time());
		message.AddPoint("where", frame.LeftTop());
		PostMessage(&message);
	}
	if (resized) {
		BMessage message(B_WINDOW_RESIZED);
		message.AddInt64("when", system_time());
		message.AddInt32("width", (int32)frame.Width());
		message.AddInt32("height", (int32)frame.Height());
		PostMessage(&message);
	}
}

// A maximum below its minimum is raised to it, which keeps the clamps valid. The display learns
// the limits before the window is resized, and a window already within them stays as it is.
void
BWindow::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight)
{
	fMinWidth = std::max(0.0f, minWidth);
	fMaxWidth = std::max(fMinWidth, maxWidth);
	fMinHeight = std::max(0.0f, minHeight);
	fMaxHeight = std::max(fMinHeight, maxHeight);
	_ApplyAttributes();
	float width = std::clamp(fFrame.Width(), fMinWidth, fMaxWidth);
	float height = std::clamp(fFrame.Height(), fMinHeight, fMaxHeight);
	if (width != fFrame.Width() || height != fFrame.Height())
		ResizeTo(width, height);
}

void
BWindow::GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight) const
{
	if (minWidth != nullptr)
		*minWidth = fMinWidth;
	if (maxWidth != nullptr)
		*maxWidth = fMaxWidth;
	if (minHeight != nullptr)
		*minHeight = fMinHeight;
	if (maxHeight != nullptr)
		*maxHeight = fMaxHeight;
}

void
BWindow::SetZoomLimits(float maxWidth, float maxHeight)
{
	fMaxZoomWidth = maxWidth;
	fMaxZoomHeight = maxHeight;
}

BPoint
BWindow::ConvertToScreen(BPoint point) const
{
	return point + fFrame.LeftTop();
}

BRect
BWindow::ConvertToScreen(BRect rect) const
{
	return rect.OffsetByCopy(fFrame.left, fFrame.top);
}

BPoint
BWindow::ConvertFromScreen(BPoint point) const
{
	return point - fFrame.LeftTop();
}

BRect
BWindow::ConvertFromScreen(BRect rect) const
{
	return rect.OffsetByCopy(-fFrame.left, -fFrame.top);
}

// #pragma mark - updates

void
BWindow::_Invalidate(BRect windowRect)
{
	_Invalidate(BRegion(windowRect));
}

// Collects the region and posts one message for any number of calls until _Update() runs. While
// updates are disabled it only collects; EnableUpdates() then posts.
void
BWindow::_Invalidate(const BRegion& region)
{
	if (fOffscreen)
		return;
	fPendingUpdate.Include(&region);
	if (!fUpdatePosted && fUpdatesDisabled == 0) {
		fUpdatePosted = true;
		PostMessage(BPrivate::kMsgUpdate);
	}
}

void
BWindow::_Update()
{
	// Cleared first, so that anything invalidated while drawing posts a new message. When the
	// method returns early the pending region is kept for later.
	fUpdatePosted = false;
	if (fUpdatesDisabled > 0 || fPendingUpdate.CountRects() == 0 || IsHidden())
		return;
	// Moved out before drawing: what a view invalidates in the middle of it belongs to the next
	// update and must not be emptied along with this one.
	BRegion update(fPendingUpdate);
	fPendingUpdate.MakeEmpty();
	fInUpdate = true;
	fCurrentUpdate = update;
	// Raised here and again after drawing, because the area being updated changes both times and
	// nothing prepared under the one may serve under the other.
	fGeometryGeneration++;
	fTopView->_Draw(update);
	fInUpdate = false;
	fCurrentUpdate.MakeEmpty();
	fGeometryGeneration++;
}

bool
BWindow::NeedsUpdate() const
{
	return fPendingUpdate.CountRects() > 0;
}

void
BWindow::UpdateIfNeeded()
{
	// A call from within a view's drawing must not start a second update inside the first.
	if (fInUpdate || fUpdatesDisabled > 0)
		return;
	_Update();
	_FlushDirty();
}

// Calls nest: after two of these, only the second EnableUpdates() lets updates through. Flushing
// to the screen is held back as well.
void
BWindow::DisableUpdates()
{
	fUpdatesDisabled++;
}

void
BWindow::EnableUpdates()
{
	// An EnableUpdates() too many is ignored, so the count cannot go below zero.
	if (fUpdatesDisabled == 0)
		return;
	if (--fUpdatesDisabled == 0 && fPendingUpdate.CountRects() > 0 && !fUpdatePosted) {
		fUpdatePosted = true;
		PostMessage(BPrivate::kMsgUpdate);
	}
}

void
BWindow::_MarkDirty(BRect windowRect)
{
	if (fOffscreen)
		return;
	fDirty.Include(windowRect);
	// Drawing outside the window's own dispatching (another thread holding the lock) is put on
	// screen by the window thread soon after.
	if (!fInDispatch && !fFlushPosted) {
		fFlushPosted = true;
		PostMessage(BPrivate::kMsgFlush);
	}
}

// Sends the drawn area to the screen. While updates are disabled fDirty is kept, so nothing drawn
// meanwhile is lost.
void
BWindow::_FlushDirty()
{
	if (fOffscreen || fDirty.CountRects() == 0 || fUpdatesDisabled > 0)
		return;
	std::vector<display::DisplayRect> rects;
	rects.reserve(fDirty.CountRects());
	for (int32 i = 0; i < fDirty.CountRects(); i++) {
		clipping_rect r = fDirty.RectAtInt(i);
		// The region's edges are inclusive while the display wants sizes: left 10 and right 19
		// make a width of 10.
		rects.push_back(
		    display::DisplayRect{r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1});
	}
	// What goes to the screen must be current, even where nothing was painted.
	_RestoreBacking(&fDirty);
	fDirty.MakeEmpty();
	// Remembered to find out afterwards whether Flush() swapped the buffers or only copied.
	uint32* before = reinterpret_cast<uint32*>(fPainter->GetSurface().bits);
	fDisplayWindow->Flush(rects.data(), (int32)rects.size());
	display::PixelBuffer b = fDisplayWindow->Buffer();
	if (b.bits != before) {
		// The display took the backing store for the screen and gave the previous screen's
		// pixels back: everything is stale until restored or painted over.
		int32 scale = fPainter->Scale();
		fPainter->SetSurface(BPrivate::Surface(b.bits, b.stride * 4, B_RGB32, b.width, b.height));
		fPainter->SetScale(scale);
		fStale.Set(BRect(0, 0, b.width / scale - 1, b.height / scale - 1));
		fPreparedView = nullptr;
	}
}

void
BWindow::Flush() const
{
	const_cast<BWindow*>(this)->_FlushDirty();
}

void
BWindow::Sync() const
{
	const_cast<BWindow*>(this)->_FlushDirty();
	if (!fOffscreen)
		display::Display::Default()->Sync();
}

// #pragma mark - pulses

void
BWindow::SetPulseRate(bigtime_t rate)
{
	if (rate < 0)
		rate = 0;
	fPulseRate = rate;
	fPulseIdle = false;
	// A window that is hidden and not yet running only notes its rate; Show() hands it to the
	// clock.
	if (!IsHidden() || Thread() >= 0)
		BPrivate::PulseClock::Default().Set(this, rate);
}

void
BWindow::_HandlePulse()
{
	BPrivate::PulseClock::Default().Handled(this);
	// A window without a view that wants pulses stops the clock until one comes (see
	// _PulseNeeded).
	if (!fTopView->_DeliverPulse()) {
		BPrivate::PulseClock::Default().Remove(this);
		fPulseIdle = true;
	}
}

// Cheap to call at any time: it does something only after _HandlePulse() stopped the clock, and
// not when the rate is 0.
void
BWindow::_PulseNeeded()
{
	if (fPulseIdle && fPulseRate > 0 && Thread() >= 0) {
		fPulseIdle = false;
		BPrivate::PulseClock::Default().Set(this, fPulseRate);
	}
}

// #pragma mark - tests

namespace BPrivate {

bool
window_input_blocked(const BWindow* window, BMessage* message)
{
	bigtime_t when = system_time();
	message->FindInt64("when", &when);
	BWindow* modal = nullptr;
	if (!input_blocked(window, when, &modal))
		return false;
	// A click on a blocked window brings the modal one forward.
	if (message->what == B_MOUSE_DOWN && modal != nullptr) {
		// input_blocked() gave up the lock, so the modal window may have gone since. It is looked
		// up again and used under the lock, which its destructor needs before it can go on.
		std::lock_guard<std::mutex> lock(sWindowsLock);
		if (std::find(sShownModals.begin(), sShownModals.end(), modal) != sShownModals.end() &&
		    modal->fDisplayWindow != nullptr)
			modal->fDisplayWindow->Activate();
	}
	return true;
}

bool
window_idle_state(BWindow* window, uint64* dispatched, uint64* probes, bool* work, bool* running)
{
	// Under the list's lock: a window on its way out has left the list before it goes.
	std::lock_guard<std::mutex> lock(sWindowsLock);
	if (std::find(sWindows.begin(), sWindows.end(), window) == sWindows.end())
		return false;
	*dispatched = window->fDispatched;
	*probes = window->fProbes;
	*work = window->fUpdatePosted || window->fFlushPosted;
	*running = window->Thread() >= 0;
	return true;
}

// The lock is held from the lookup to the post, so the window found cannot leave the list in
// between. Null when there is nothing at that point or it is not one of the listed windows.
BWindow*
post_to_window_at(int32 x, int32 y, BMessage* message)
{
	std::lock_guard<std::mutex> lock(sWindowsLock);
	display::DisplayWindow* under = display::Display::Default()->WindowAt(x, y);
	if (under == nullptr)
		return nullptr;
	for (BWindow* window : sWindows) {
		if (window->fDisplayWindow.get() == under) {
			window->PostMessage(message);
			return window;
		}
	}
	return nullptr;
}

display::DisplayWindow*
display_window_of(const BWindow* window)
{
	return window->fDisplayWindow.get();
}

// The pointer is only compared until it is found in the list, so callers may pass one to a window
// that no longer exists and get false.
bool
post_to_window(BWindow* window, BMessage* message)
{
	std::lock_guard<std::mutex> lock(sWindowsLock);
	if (std::find(sWindows.begin(), sWindows.end(), window) == sWindows.end())
		return false;
	return window->PostMessage(message) == B_OK;
}

bool
window_post_probe(BWindow* window)
{
	std::lock_guard<std::mutex> lock(sWindowsLock);
	if (std::find(sWindows.begin(), sWindows.end(), window) == sWindows.end())
		return false;
	return window->PostMessage(kMsgIdleProbe) == B_OK;
}

} // namespace BPrivate

// #pragma mark - shortcuts

static const uint32 kShortcutModifiers =
    B_SHIFT_KEY | B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY | B_MENU_KEY;

// Upper-case ASCII letters become lower case, 'W' (87) turning into 'w' (119); other keys stay as
// they are. Shift is told by the modifiers alone.
int32
BWindow::_ShortcutKey(uint32 key) const
{
	if (key >= 'A' && key <= 'Z')
		key = key - 'A' + 'a';
	return (int32)key;
}

void
BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message)
{
	AddShortcut(key, modifiers, message, this);
}

// Takes over the message, which is deleted with the entry; a null one adds nothing. An earlier
// shortcut with the same keys is replaced, so there is at most one for each combination.
void
BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target)
{
	if (message == nullptr)
		return;
	RemoveShortcut(key, modifiers);
	Shortcut s;
	s.key = (uint32)_ShortcutKey(key);
	// Command is always part of a shortcut, and modifiers outside the mask are dropped: 'S' with
	// B_SHIFT_KEY is stored as 's' with Shift and Command.
	s.modifiers = (modifiers | B_COMMAND_KEY) & kShortcutModifiers;
	s.message.reset(message);
	s.target = target != nullptr ? target : this;
	fShortcuts.push_back(std::move(s));
}

// Normalises its arguments exactly as AddShortcut() does; the two must stay alike or entries would
// no longer be found.
void
BWindow::RemoveShortcut(uint32 key, uint32 modifiers)
{
	uint32 k = (uint32)_ShortcutKey(key);
	uint32 m = (modifiers | B_COMMAND_KEY) & kShortcutModifiers;
	fShortcuts.erase(std::remove_if(fShortcuts.begin(), fShortcuts.end(),
	                     [&](const Shortcut& s) { return s.key == k && s.modifiers == m; }),
	    fShortcuts.end());
}

// Looks only at those added with AddShortcut(), not at the menus' or the built-in Command+W and
// Command+Q.
bool
BWindow::HasShortcut(uint32 key, uint32 modifiers)
{
	uint32 k = (uint32)_ShortcutKey(key);
	uint32 m = (modifiers | B_COMMAND_KEY) & kShortcutModifiers;
	for (const Shortcut& s : fShortcuts) {
		if (s.key == k && s.modifiers == m)
			return true;
	}
	return false;
}

namespace BPrivate {

// One hook for all windows; while it is null, _HandleShortcut() skips the menus.
static menu_shortcut_hook sMenuShortcutHook = nullptr;

void
set_menu_shortcut_hook(menu_shortcut_hook hook)
{
	sMenuShortcutHook = hook;
}

menu_shortcut_hook
menu_shortcut()
{
	return sMenuShortcutHook;
}

} // namespace BPrivate

// Menus come first, then the added shortcuts, then the built-in ones, so an application can take
// over Command+W by adding its own. True means the key was used up.
bool
BWindow::_HandleShortcut(BMessage* message, uint32 key, uint32 modifiers)
{
	uint32 k = (uint32)_ShortcutKey(key);
	// Unlike in AddShortcut(), Command is not added here: a key pressed without it matches no
	// stored entry.
	uint32 m = modifiers & kShortcutModifiers;
	if (BPrivate::menu_shortcut() != nullptr && BPrivate::menu_shortcut()(this, k, m))
		return true;
	for (const Shortcut& s : fShortcuts) {
		if (s.key == k && s.modifiers == m) {
			// The stored message serves every later press too, so the time goes into a copy; added
			// to the original, it would pile up.
			BMessage copy(*s.message);
			copy.AddInt64("when", system_time());
			PostMessage(&copy, s.target);
			return true;
		}
	}
	// The window's own: Command+W closes it, Command+Q quits the application.
	if (m == B_COMMAND_KEY && k == 'w' && !(fFlags & B_NOT_CLOSABLE)) {
		// Posted rather than calling Quit(), so that QuitRequested() can still refuse.
		PostMessage(B_QUIT_REQUESTED);
		return true;
	}
	if (m == B_COMMAND_KEY && k == 'q' && be_app != nullptr) {
		be_app->PostMessage(B_QUIT_REQUESTED);
		return true;
	}
	return false;
}
