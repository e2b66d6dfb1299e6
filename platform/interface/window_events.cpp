// BWindow: display events into messages, and their routing to views.
#include <interface/Window.h>

#include <app/Application.h>
#include <app/Message.h>
#include <app/MessageQueue.h>
#include <display/Display.h>
#include <interface/Screen.h>
#include <interface/View.h>

#include "interface/InputPrivate.h"
#include "interface/WindowPrivate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

// #pragma mark - the sink

namespace BPrivate {

// One slot for the whole process: setting a hook replaces the previous one for every window. While
// it is null, _HandleKeyDown() passes Enter on like any other key.
static default_button_hook sDefaultButtonHook = nullptr;

void
set_default_button_hook(default_button_hook hook)
{
	sDefaultButtonHook = hook;
}

// Only translates and posts; the hooks run later, when the window takes the message from its queue
// in DispatchMessage(). The field names added here are the ones the handlers below look up, so the
// two must change together.
void
WindowSink::DeliverEvent(const display::Event& event)
{
	BMessage message;
	switch (event.type) {
	case display::Event::MouseDown:
	case display::Event::MouseUp:
	case display::Event::MouseMoved:
		message.what = event.type == display::Event::MouseDown ? B_MOUSE_DOWN
		               : event.type == display::Event::MouseUp ? B_MOUSE_UP
		                                                       : B_MOUSE_MOVED;
		message.AddInt64("when", event.when);
		// Only the screen position is sent. _HandleMouse() converts it when the message is
		// handled, so the result fits the window's position at that moment.
		message.AddPoint("screen_where", BPoint(event.x, event.y));
		message.AddInt32("buttons", (int32)event.buttons);
		message.AddInt32("modifiers", (int32)event.modifiers);
		if (event.type == display::Event::MouseDown)
			message.AddInt32("clicks", count_click(event));
		break;
	case display::Event::MouseWheel:
		message.what = B_MOUSE_WHEEL_CHANGED;
		message.AddInt64("when", event.when);
		message.AddPoint("screen_where", BPoint(event.x, event.y));
		message.AddFloat("be:wheel_delta_x", event.wheelX);
		message.AddFloat("be:wheel_delta_y", event.wheelY);
		break;
	case display::Event::KeyDown:
	case display::Event::KeyUp: {
		message.what = event.type == display::Event::KeyDown ? B_KEY_DOWN : B_KEY_UP;
		message.AddInt64("when", event.when);
		message.AddInt32("modifiers", (int32)event.modifiers);
		message.AddInt32("key", event.key);
		message.AddInt32("raw_char", event.rawChar);
		// The byte array may be full, with no terminating zero, hence the bounded length. The
		// zeroed copy is one byte longer, so AddString() gets a terminated string even then.
		size_t length = strnlen(event.bytes, sizeof(event.bytes));
		// Repeated adds under one name build an array: a three-byte UTF-8 character gives three
		// "byte" entries, next to the single "bytes" string.
		for (size_t i = 0; i < length; i++)
			message.AddInt8("byte", (int8)event.bytes[i]);
		char bytes[sizeof(event.bytes) + 1] = {};
		memcpy(bytes, event.bytes, length);
		message.AddString("bytes", bytes);
		// The field exists only on repeats, so a receiver can test for its presence.
		if (event.repeat)
			message.AddInt32("be:key_repeat", 1);
		break;
	}
	case display::Event::ModifiersChanged:
		message.what = B_MODIFIERS_CHANGED;
		message.AddInt64("when", event.when);
		message.AddInt32("modifiers", (int32)event.modifiers);
		message.AddInt32("be:old_modifiers", (int32)event.oldModifiers);
		break;
	case display::Event::Activated:
		message.what = B_WINDOW_ACTIVATED;
		message.AddInt64("when", event.when);
		message.AddBool("active", event.active);
		break;
	case display::Event::FrameChanged:
		message.what = kMsgUserFrame;
		// BRect edges are inclusive, hence the minus one: x = 10 with a width of 100 gives left 10
		// and right 109.
		message.AddRect(
		    "frame", BRect(event.frame.x, event.frame.y, event.frame.x + event.frame.width - 1,
		                 event.frame.y + event.frame.height - 1));
		break;
	case display::Event::CloseRequested:
		message.what = B_QUIT_REQUESTED;
		break;
	case display::Event::Minimized:
		message.what = B_MINIMIZE;
		message.AddInt64("when", event.when);
		// For this event type the active flag of the event carries the minimized state.
		message.AddBool("minimize", event.active);
		break;
	case display::Event::ScreenChanged:
		message.what = B_SCREEN_CHANGED;
		message.AddInt64("when", event.when);
		message.AddRect(
		    "frame", BRect(event.frame.x, event.frame.y, event.frame.x + event.frame.width - 1,
		                 event.frame.y + event.frame.height - 1));
		message.AddInt32("mode", B_RGB32);
		break;
	case display::Event::Exposed:
		// The backing store answers exposures by itself.
		return;
	case display::Event::ExternalDragMoved:
	case display::Event::ExternalDragExited: {
		message.what = kMsgDragMoved;
		message.AddPoint("screen_where", BPoint(event.x, event.y));
		BMessage drag(B_SIMPLE_DATA);
		drag.AddString("be:types", "text/uri-list");
		message.AddMessage("drag", &drag);
		if (event.type == display::Event::ExternalDragExited)
			message.AddBool("exit", true);
		break;
	}
	case display::Event::ExternalDrop: {
		message.what = kMsgDragDrop;
		message.AddPoint("screen_where", BPoint(event.x, event.y));
		BMessage drop(B_SIMPLE_DATA);
		message.AddMessage("drag", &drop);
		// The files become refs on the window's thread: looking them up may block (a big
		// drop, a hung mount), and this thread serves every window.
		message.AddData(
		    "uri_list", B_RAW_TYPE, event.data.data(), (ssize_t)event.data.size(), false);
		message.AddBool("remote", true);
		break;
	}
	}
	fWindow->PostMessage(&message);
}

// Builds the attributes in an order that matters: the look picks a decoration, the feel may
// override it, and the size limits come last because they can be pinned to the frame computed
// first.
display::WindowAttributes
display_attributes(const BWindow* window)
{
	display::WindowAttributes a;
	a.frame = display_rect(window->Frame());
	switch (window->Look()) {
	case B_NO_BORDER_WINDOW_LOOK:
		a.decor = display::Decor::NoBorder;
		break;
	case B_BORDERED_WINDOW_LOOK:
		a.decor = display::Decor::Bordered;
		break;
	case B_DOCUMENT_WINDOW_LOOK:
		a.decor = display::Decor::Document;
		break;
	case B_MODAL_WINDOW_LOOK:
		a.decor = display::Decor::Modal;
		break;
	case B_FLOATING_WINDOW_LOOK:
		a.decor = display::Decor::Floating;
		break;
	default:
		a.decor = display::Decor::Titled;
		break;
	}
	// A menu window gets the menu decoration whatever its look, and its level stays at the
	// default. The other feels keep the decoration from the look and change only the level.
	if (window->Feel() == kMenuWindowFeel)
		a.decor = display::Decor::Menu;
	else if (window->IsFloating())
		a.level = display::Level::Floating;
	else if (window->IsModal())
		a.level = display::Level::Modal;
	uint32 flags = window->Flags();
	// The option is set only when neither direction can be resized: by the general flag, or by
	// both axis flags together. A single axis flag is handled through the size limits below.
	if ((flags & B_NOT_RESIZABLE) || (flags & (B_NOT_H_RESIZABLE | B_NOT_V_RESIZABLE)) ==
	                                     (B_NOT_H_RESIZABLE | B_NOT_V_RESIZABLE))
		a.options |= display::kNotResizable;
	if (flags & B_NOT_CLOSABLE)
		a.options |= display::kNotClosable;
	if (flags & B_NOT_ZOOMABLE)
		a.options |= display::kNotZoomable;
	if (flags & B_NOT_MINIMIZABLE)
		a.options |= display::kNotMinimizable;
	if (flags & B_AVOID_FOCUS)
		a.options |= display::kAvoidFocus;
	if (flags & B_WILL_ACCEPT_FIRST_CLICK)
		a.options |= display::kAcceptFirstClick;
	float minWidth, maxWidth, minHeight, maxHeight;
	window->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight);
	// Limits are BRect spans, one less than the pixel count: a minimum of 99 becomes 100 pixels.
	// The maximum is capped before the cast, since converting a float too large for int32 is
	// undefined; the largest result is 32768.
	a.minWidth = (int32)minWidth + 1;
	a.maxWidth = (int32)std::min(maxWidth, 32767.0f) + 1;
	a.minHeight = (int32)minHeight + 1;
	a.maxHeight = (int32)std::min(maxHeight, 32767.0f) + 1;
	// Equal minimum and maximum freeze this axis at its current size. This has to follow the
	// general limits, which would otherwise overwrite it.
	if (flags & B_NOT_H_RESIZABLE)
		a.minWidth = a.maxWidth = a.frame.width;
	if (flags & B_NOT_V_RESIZABLE)
		a.minHeight = a.maxHeight = a.frame.height;
	return a;
}

} // namespace BPrivate

// #pragma mark - dispatching

void
BWindow::DispatchMessage(BMessage* message, BHandler* target)
{
	// Keeping the old value lets dispatches nest: an inner one restores true, so only the
	// outermost reaches _FlushDirty(), after all the hooks have run.
	bool wasInDispatch = fInDispatch;
	fInDispatch = true;
	bool probe = message->what == BPrivate::kMsgIdleProbe;
	// Cases must leave with break, not return: the code after the switch restores fInDispatch,
	// flushes the dirty areas and counts the message.
	switch (message->what) {
	// The probe does no work of its own; it only has to pass through the queue and be counted at
	// the end.
	case BPrivate::kMsgIdleProbe:
		break;
	case B_MOUSE_DOWN:
	case B_MOUSE_UP:
	case B_MOUSE_MOVED:
	case B_MOUSE_WHEEL_CHANGED:
		// A release still ends a capture begun before the modal window came.
		if (BPrivate::window_input_blocked(this, message) &&
		    !(message->what == B_MOUSE_UP && fCaptureView != nullptr))
			break;
		_HandleMouse(message);
		break;
	case B_KEY_DOWN:
		if (!BPrivate::window_input_blocked(this, message))
			_HandleKeyDown(message);
		break;
	case B_KEY_UP:
		if (!BPrivate::window_input_blocked(this, message))
			_HandleKeyUp(message);
		break;
	// Goes straight to the focus view, without the modal check that keys get. With no focus view
	// the change is dropped.
	case B_MODIFIERS_CHANGED:
		if (fFocus != nullptr)
			fFocus->MessageReceived(message);
		break;
	case B_WINDOW_ACTIVATED: {
		bool active = false;
		message->FindBool("active", &active);
		_HandleActivated(active);
		break;
	}
	case B_PULSE:
		_HandlePulse();
		break;
	case BPrivate::kMsgUpdate:
		_Update();
		break;
	// Only clears the flag, so that another flush can be posted. The flushing itself is done by
	// _FlushDirty() after the switch, as for any outermost dispatch.
	case BPrivate::kMsgFlush:
		fFlushPosted = false;
		break;
	case BPrivate::kMsgDragMoved:
		_HandleDragMoved(message);
		break;
	case BPrivate::kMsgDragDrop:
		_HandleDrop(message);
		break;
	case BPrivate::kMsgUserFrame: {
		BRect frame;
		if (message->FindRect("frame", &frame) == B_OK)
			_SetFrame(frame, true);
		break;
	}
	case B_WINDOW_MOVED: {
		BPoint where;
		if (message->FindPoint("where", &where) == B_OK)
			FrameMoved(where);
		break;
	}
	case B_WINDOW_RESIZED: {
		int32 width = 0, height = 0;
		message->FindInt32("width", &width);
		message->FindInt32("height", &height);
		FrameResized(width, height);
		break;
	}
	case B_MINIMIZE: {
		bool minimize = false;
		message->FindBool("minimize", &minimize);
		// Set before the hook runs, so an override of Minimize() already finds the new state.
		fMinimized = minimize;
		Minimize(minimize);
		break;
	}
	case B_ZOOM: {
		BRect screen = BScreen(this).Frame();
		// The proposed size is the screen's, capped by the zoom limits: a screen width of 1919
		// with a limit of 800 proposes 800.
		Zoom(screen.LeftTop(), std::min(screen.Width(), fMaxZoomWidth),
		    std::min(screen.Height(), fMaxZoomHeight));
		break;
	}
	case B_SCREEN_CHANGED: {
		BRect frame;
		message->FindRect("frame", &frame);
		ScreenChanged(frame, B_RGB32);
		break;
	}
	case B_WORKSPACE_ACTIVATED: {
		int32 workspace = 0;
		bool active = false;
		message->FindInt32("workspace", &workspace);
		message->FindBool("active", &active);
		WorkspaceActivated(workspace, active);
		break;
	}
	// Only messages not listed above get to the looper and its target handler; B_QUIT_REQUESTED,
	// which DeliverEvent() posts, takes this way.
	default:
		BLooper::DispatchMessage(message, target);
		break;
	}
	fInDispatch = wasInDispatch;
	if (!fInDispatch)
		_FlushDirty();
	// Counted once handled, so that a count read in the middle of a dispatch claims nothing
	// whose messages to other windows are still to come; the probe last, so that whoever sees
	// it handled sees the count that includes it.
	fDispatched++;
	if (probe)
		fProbes++;
}

void
BWindow::MessageReceived(BMessage* message)
{
	BLooper::MessageReceived(message);
}

void
BWindow::_HandleActivated(bool active)
{
	// A repeated notice of the same state ends here, so the hooks run only on real changes. The
	// state is stored before they are called, the window's first and then those of the view tree.
	if (fActive == active)
		return;
	fActive = active;
	WindowActivated(active);
	fTopView->_WindowActivated(active);
}

// #pragma mark - pointer

static uint32
transit_of(bool wasInside, bool inside)
{
	if (inside)
		return wasInside ? B_INSIDE_VIEW : B_ENTERED_VIEW;
	return wasInside ? B_EXITED_VIEW : B_OUTSIDE_VIEW;
}

// Finds the view under the pointer, then delivers to two groups: the main target, where a
// capturing view takes the place of the one under the pointer, and the views that follow the
// pointer everywhere. Hooks can change the view tree, so views are looked up again with IndexOf()
// before later calls.
void
BWindow::_HandleMouse(BMessage* message)
{
	BPoint screen;
	if (message->FindPoint("screen_where", &screen) != B_OK)
		return;
	BPoint where = ConvertFromScreen(screen);
	// Adding to an existing name would append a second value while lookups return the first, so
	// the old one is removed. "be:view_where" gets the same treatment for each receiver in turn.
	message->RemoveName("where");
	message->AddPoint("where", where);
	int32 buttons = 0;
	message->FindInt32("buttons", &buttons);

	// The top view counts as no view, so a pointer over bare window background has no target, just
	// like one outside the bounds.
	BView* under = Bounds().Contains(where) ? fTopView->_ViewAt(where) : nullptr;
	if (under == fTopView)
		under = nullptr;

	// Subtracts the view's origin: a pointer at (50, 40) in the window is at (30, 30) in a view
	// whose origin is (20, 10).
	auto viewPoint = [&](BView* view) { return where - view->_OriginInWindow(); };
	auto setViewWhere = [&](BView* view) {
		message->RemoveName("be:view_where");
		message->AddPoint("be:view_where", viewPoint(view));
	};

	// Views that follow the pointer everywhere: the capturing one and those with a mask.
	std::vector<BView*> following;
	// The capturing view goes first and is skipped in the loop below, so it is listed once even if
	// it has an event mask of its own.
	if (fCaptureView != nullptr && (fCaptureMask & B_POINTER_EVENTS))
		following.push_back(fCaptureView);
	for (BView* v : fEventMaskViews) {
		if ((v->fEventMask & B_POINTER_EVENTS) && v != fCaptureView)
			following.push_back(v);
	}
	auto isFollowing = [&](BView* v) {
		return std::find(following.begin(), following.end(), v) != following.end();
	};

	switch (message->what) {
	case B_MOUSE_DOWN: {
		BView* target = fCaptureView != nullptr ? fCaptureView : under;
		if (target != nullptr) {
			setViewWhere(target);
			target->MouseDown(viewPoint(target));
		}
		for (BView* v : following) {
			// The list was made before any hook ran, so membership is checked before the pointer
			// is used. The target has had its call already.
			if (v != target && IndexOf(v) >= 0) {
				setViewWhere(v);
				v->MouseDown(viewPoint(v));
			}
		}
		break;
	}
	case B_MOUSE_UP: {
		// The drag ends only when the last button is up, and before the views hear MouseUp().
		if (buttons == 0 && BPrivate::drag_active_from(this))
			_DragFromHere(screen, true);
		BView* target = fCaptureView != nullptr ? fCaptureView : under;
		if (target != nullptr) {
			setViewWhere(target);
			target->MouseUp(viewPoint(target));
		}
		for (BView* v : following) {
			if (v != target && IndexOf(v) >= 0) {
				setViewWhere(v);
				v->MouseUp(viewPoint(v));
			}
		}
		// The capture outlives the MouseUp() calls so the capturing view still gets its release.
		// While another button is held it goes on.
		if (buttons == 0 && fCaptureView != nullptr)
			_EndCapture();
		break;
	}
	case B_MOUSE_MOVED: {
		// A newer position is waiting: this one is history, dropped unless a view that follows
		// the pointer asked for all of it.
		bool fullHistory = false;
		// With three moves waiting in the queue, the first two are normally dropped and only the
		// last reaches the views. The option is read from the capture for the capturing view, from
		// the view itself otherwise.
		for (BView* v : following) {
			uint32 options = v == fCaptureView ? fCaptureOptions : v->fEventOptions;
			fullHistory |= (options & B_FULL_POINTER_HISTORY) != 0;
		}
		if (!fullHistory && MessageQueue() != nullptr &&
		    MessageQueue()->FindMessage((uint32)B_MOUSE_MOVED) != nullptr)
			break;
		if (fTrackingView != nullptr) {
			BRect r = fTrackingRect;
			// The corner opposite the anchor follows the pointer, and min and max keep the
			// rectangle valid when it crosses over: anchor (100, 100) and pointer (80, 130) give
			// left 80, top 100, right 100, bottom 130.
			if (fTrackingHow == B_TRACK_RECT_CORNER) {
				r.left = std::min(fTrackingAnchor.x, screen.x);
				r.right = std::max(fTrackingAnchor.x, screen.x);
				r.top = std::min(fTrackingAnchor.y, screen.y);
				r.bottom = std::max(fTrackingAnchor.y, screen.y);
			} else {
				// The offset is applied to the starting rectangle each time, so nothing
				// accumulates: from anchor (50, 50), a pointer at (60, 45) shifts it by 10 and -5.
				r.OffsetBy(screen.x - fTrackingAnchor.x, screen.y - fTrackingAnchor.y);
			}
			fDisplayWindow->SetTrackingOutline(BPrivate::display_rect(r));
		}
		for (BView* v : following) {
			if (IndexOf(v) < 0)
				continue;
			// A following view covered by another counts as outside, because the hit test finds
			// the other one. The capturing view is spared that test and counts as inside over its
			// whole visible area.
			bool inside = v->_IsVisibleInWindow() && v->_VisibleInWindow().Contains(where) &&
			              (under == v || fCaptureView == v);
			auto it = std::find(fInsideViews.begin(), fInsideViews.end(), v);
			bool wasInside = it != fInsideViews.end();
			// The list is updated before MouseMoved() is called: a hook that starts or ends a
			// capture may change it and invalidate the iterator.
			if (inside && !wasInside)
				fInsideViews.push_back(v);
			else if (!inside && wasInside)
				fInsideViews.erase(it);
			setViewWhere(v);
			v->MouseMoved(viewPoint(v), transit_of(wasInside, inside), nullptr);
		}
		// The hooks above may have removed the view under the pointer.
		if (under != nullptr && IndexOf(under) < 0)
			under = nullptr;
		if (BPrivate::drag_active_from(this)) {
			// The views under the pointer hear of it with the drag message, whichever window
			// they are in; the plain notices stop until the drop.
			_DragFromHere(screen, false);
			if (fLastMouseMoved != nullptr && !isFollowing(fLastMouseMoved)) {
				BView* old = fLastMouseMoved;
				fLastMouseMoved = nullptr;
				setViewWhere(old);
				old->MouseMoved(viewPoint(old), B_EXITED_VIEW, nullptr);
			}
			break;
		}
		if (fLastMouseMoved != under) {
			BView* old = fLastMouseMoved;
			// Stored before the exit notice, so a hook that changes it is noticed by the check
			// before the entry notice. Moving from one view to another gives the old one
			// B_EXITED_VIEW, then the new one B_ENTERED_VIEW; following views had theirs in the
			// loop above.
			fLastMouseMoved = under;
			if (old != nullptr && !isFollowing(old) && IndexOf(old) >= 0) {
				setViewWhere(old);
				old->MouseMoved(viewPoint(old), B_EXITED_VIEW, nullptr);
			}
			if (under != nullptr && !isFollowing(under) && fLastMouseMoved == under) {
				setViewWhere(under);
				under->MouseMoved(viewPoint(under), B_ENTERED_VIEW, nullptr);
			}
		} else if (under != nullptr && !isFollowing(under)) {
			setViewWhere(under);
			under->MouseMoved(viewPoint(under), B_INSIDE_VIEW, nullptr);
		}
		break;
	}
	case B_MOUSE_WHEEL_CHANGED: {
		// The wheel ignores any capture: it goes to the view under the pointer, or to the focus
		// view if there is none.
		BView* target = under != nullptr ? under : fFocus;
		if (target != nullptr)
			target->MessageReceived(message);
		break;
	}
	}
}

void
BWindow::_StartCapture(BView* view, uint32 mask, uint32 options)
{
	fCaptureView = view;
	fCaptureMask = mask;
	fCaptureOptions = options;
	// If the pointer was last seen over this view, it starts as inside. Otherwise its next move
	// would report B_ENTERED_VIEW a second time.
	if (std::find(fInsideViews.begin(), fInsideViews.end(), view) == fInsideViews.end() &&
	    fLastMouseMoved == view)
		fInsideViews.push_back(view);
	if (fDisplayWindow != nullptr && (mask & B_POINTER_EVENTS))
		fDisplayWindow->GrabPointer(true);
}

void
BWindow::_EndCapture()
{
	if (fCaptureView == nullptr)
		return;
	BView* view = fCaptureView;
	fCaptureView = nullptr;
	fCaptureMask = fCaptureOptions = 0;
	// A view whose own mask still asks for pointer events keeps following, so its inside state
	// must stay. For others a leftover entry would make a later capture start with the wrong
	// transit.
	if (!(view->fEventMask & B_POINTER_EVENTS))
		fInsideViews.erase(
		    std::remove(fInsideViews.begin(), fInsideViews.end(), view), fInsideViews.end());
	if (fDisplayWindow != nullptr)
		fDisplayWindow->UngrabPointer();
}

void
BWindow::_BeginTracking(BView* view, BRect screenRect, uint32 how)
{
	fTrackingView = view;
	fTrackingRect = screenRect;
	fTrackingHow = how;
	int32 x = 0, y = 0;
	// Read in screen coordinates, like the "screen_where" that _HandleMouse() later compares with
	// the anchor.
	display::Display::Default()->GetPointer(&x, &y, nullptr);
	// A corner rubber band grows from the rectangle's top-left; a whole rectangle moves with
	// the pointer from where it is now.
	fTrackingAnchor = how == B_TRACK_RECT_CORNER ? screenRect.LeftTop() : BPoint(x, y);
	if (fDisplayWindow != nullptr)
		fDisplayWindow->SetTrackingOutline(BPrivate::display_rect(screenRect));
}

void
BWindow::_EndTracking()
{
	if (fTrackingView == nullptr)
		return;
	// The view pointer alone marks tracking as active; the rectangle and anchor keep their old
	// values until the next start. The empty rectangle below replaces the outline.
	fTrackingView = nullptr;
	if (fDisplayWindow != nullptr)
		fDisplayWindow->SetTrackingOutline(display::DisplayRect{});
}

// #pragma mark - keyboard

void
BWindow::_HandleKeyDown(BMessage* message)
{
	// The empty default keeps the first-byte read and strlen() valid when the message has no
	// "bytes"; the key is then 0 and cannot match a shortcut.
	const char* bytes = "";
	message->FindString("bytes", &bytes);
	int32 modifiers = 0;
	message->FindInt32("modifiers", &modifiers);
	// The cast avoids sign extension where char is signed: a UTF-8 lead byte 0xC3 becomes 195, not
	// a huge unsigned number.
	uint32 key = (uint8)bytes[0];

	// Shortcuts come before everything else. A command key combination that none of them takes
	// goes on to the views as an ordinary key.
	if ((modifiers & B_COMMAND_KEY) && key != 0) {
		if (_HandleShortcut(message, key, modifiers))
			return;
	}
	// Tab goes to the focus view like any key; BView::KeyDown() moves the focus on. With no
	// focus view the window does it.
	if (key == B_TAB && fFocus == nullptr && !(modifiers & (B_COMMAND_KEY | B_CONTROL_KEY))) {
		_Navigate(modifiers & B_SHIFT_KEY);
		return;
	}
	// The default button gets Enter before the focus view does. The key is used up only if the
	// hook returns true.
	if (key == B_ENTER && !(modifiers & B_COMMAND_KEY) && fDefaultButton != nullptr &&
	    BPrivate::sDefaultButtonHook != nullptr &&
	    BPrivate::sDefaultButtonHook(fDefaultButton, message))
		return;
	if (key == B_ESCAPE && (fFlags & B_CLOSE_ON_ESCAPE)) {
		// Posted rather than acted on here, so closing takes the same way through the queue as a
		// close request from the display.
		PostMessage(B_QUIT_REQUESTED);
		return;
	}
	int32 length = (int32)strlen(bytes);
	// A keyboard capture replaces the focus view, and B_SUSPEND_VIEW_FOCUS silences the focus view
	// even if the capture takes no keys. Views with a keyboard mask are added in either case, each
	// at most once.
	std::vector<BView*> targets;
	if (fCaptureView != nullptr && (fCaptureMask & B_KEYBOARD_EVENTS))
		targets.push_back(fCaptureView);
	else if (fFocus != nullptr &&
	         !(fCaptureView != nullptr && (fCaptureOptions & B_SUSPEND_VIEW_FOCUS)))
		targets.push_back(fFocus);
	for (BView* v : fEventMaskViews) {
		if ((v->fEventMask & B_KEYBOARD_EVENTS) &&
		    std::find(targets.begin(), targets.end(), v) == targets.end())
			targets.push_back(v);
	}
	for (BView* v : targets) {
		// A hook may have removed (or deleted) the others.
		if (IndexOf(v) >= 0)
			v->KeyDown(bytes, length);
	}
}

void
BWindow::_HandleKeyUp(BMessage* message)
{
	const char* bytes = "";
	message->FindString("bytes", &bytes);
	int32 length = (int32)strlen(bytes);
	BView* target =
	    fCaptureView != nullptr && (fCaptureMask & B_KEYBOARD_EVENTS) ? fCaptureView : fFocus;
	if (target != nullptr)
		target->KeyUp(bytes, length);
}

// Walks parents before children, which gives the Tab order. A hidden view cuts off its whole
// subtree, so its children cannot be reached either.
static void
collect_navigable(BView* view, std::vector<BView*>* out)
{
	if (view->IsHidden(nullptr))
		return;
	if (view->Flags() & (B_NAVIGABLE | B_NAVIGABLE_JUMP))
		out->push_back(view);
	for (int32 i = 0; i < view->CountChildren(); i++)
		collect_navigable(view->ChildAt(i), out);
}

// Tab moves the focus to the next B_NAVIGABLE view in tree order (Shift+Tab back), around.
void
BWindow::_Navigate(bool backward)
{
	// Collected anew on each call, so views added, removed or hidden since the last Tab are taken
	// into account.
	std::vector<BView*> views;
	collect_navigable(fTopView, &views);
	if (views.empty())
		return;
	auto it = std::find(views.begin(), views.end(), fFocus);
	int32 count = (int32)views.size();
	int32 index;
	// Without a listed focus view it starts at the first view, or at the last going backward.
	// Otherwise it wraps: with four views, forward from 3 gives (3 + 1) % 4 = 0, and backward from
	// 0 gives (0 + 3) % 4 = 3. Adding count - 1 instead of subtracting 1 keeps the remainder from
	// going negative.
	if (it == views.end())
		index = backward ? count - 1 : 0;
	else
		index = ((int32)(it - views.begin()) + (backward ? count - 1 : 1)) % count;
	views[index]->MakeFocus(true);
}
