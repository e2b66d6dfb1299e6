/*
 * Keeps a whole screen in memory: windows are pixel buffers in a stack, input comes from method
 * calls, and pictures are composed on request. A client draws into a window's back buffer, Flush
 * brings the changes to the front buffer, and CaptureLocked paints the front buffers from the
 * bottom of the stack to the top. Input calls update the pointer, button and key state, choose a
 * target window and call its sink before they return. Display and windows share one recursive
 * lock, held while sinks run: a sink may call back in, but must not wait for another thread that
 * needs the display.
 */
#include <display/headless/HeadlessDisplay.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace display {

namespace {

// Division that rounds down, where plain / rounds towards zero: -1 by 2 gives -1 here, not 0. This
// keeps positions left of or above the screen from falling into the first row or column. b must be
// positive.
int32
floor_div(int32 a, int32 b)
{
	return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Microseconds on the monotonic clock, so event times do not jump when the wall clock is set.
bigtime_t
now_us()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (bigtime_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// Stacking layer of a window, used by Raise and SetAttributes. The menu test comes first, so a
// menu ranks above modal windows whatever level it carries.
int
level_rank(const WindowAttributes& a)
{
	if (a.decor == Decor::Menu)
		return 3;
	switch (a.level) {
	case Level::Normal:
		return 0;
	case Level::Floating:
		return 1;
	case Level::Modal:
		return 2;
	}
	return 0;
}

// Goes row by row because the two buffers may have rows of different length. The caller makes sure
// that width and height fit both.
void
copy_pixels(const PixelBuffer& from, const PixelBuffer& to, int32 width, int32 height)
{
	for (int32 y = 0; y < height; y++)
		memcpy(to.Row(y), from.Row(y), (size_t)width * 4);
}

// The arrow drawn into captures that ask for the cursor when no shape is set.
const CursorShape kArrow = {{0xc000, 0xa000, 0x9000, 0x8800, 0x8400, 0x8200, 0x8100, 0x8f80, 0x8800,
                                0x9400, 0xa400, 0xc200, 0x0200, 0x0100, 0x0100, 0x0000},
    {0xc000, 0xe000, 0xf000, 0xf800, 0xfc00, 0xfe00, 0xff00, 0xff80, 0xf800, 0xfc00, 0xe400, 0xc600,
        0x0200, 0x0100, 0x0100, 0x0000},
    0, 0};

} // namespace

// A window with two buffers: clients draw in fBack, captures read fFront. CreateWindow puts it on
// the display's stack and the destructor takes it off. The public methods take the display's lock,
// while Visible, Focusable and Allocate leave that to their callers.
class HeadlessWindow : public DisplayWindow
{
public:
	HeadlessWindow(HeadlessDisplay* display, const WindowAttributes& attributes, EventSink* sink) :
	    fDisplay(display), fAttributes(attributes),
	    fTitle(attributes.title ? attributes.title : ""), fSink(sink), fFrame(attributes.frame)
	{
		// The text has been copied to fTitle. Clearing the pointer makes sure the caller's string
		// is not used after the call.
		fAttributes.title = nullptr;
		// Read once, so a later SetScale does not change the buffers of this window.
		fScale = display->fScale;
		Allocate(fFrame.width, fFrame.height);
	}

	~HeadlessWindow() override { fDisplay->Unregister(this); }

	// Gives a view into fBack, not a copy. A new size or a swapping flush puts other memory behind
	// it, so it has to be fetched again after either.
	PixelBuffer Buffer() override
	{
		std::lock_guard<std::recursive_mutex> lock(fDisplay->fLock);
		return PixelBuffer{fBack.data(), fBufferWidth, fBufferHeight, fBufferWidth};
	}

	void Flush(const DisplayRect* rects, int32 count) override
	{
		std::lock_guard<std::recursive_mutex> lock(fDisplay->fLock);
		PixelBuffer back{fBack.data(), fBufferWidth, fBufferHeight, fBufferWidth};
		PixelBuffer front{fFront.data(), fBufferWidth, fBufferHeight, fBufferWidth};
		DisplayRect all{0, 0, fBufferWidth, fBufferHeight};
		if (fSwapping) {
			for (int32 i = 0; i < count; i++) {
				// Rectangles arrive in window units, the buffers are in device pixels. At scale 2,
				// {10, 5, 20, 10} becomes {20, 10, 40, 20}, then is cut to the buffer.
				DisplayRect r = DisplayRect{rects[i].x * fScale, rects[i].y * fScale,
				    rects[i].width * fScale, rects[i].height * fScale}.Intersect(all);
				if (r.x == 0 && r.y == 0 && r.width == all.width && r.height == all.height) {
					// The whole window: the backing store becomes the screen's copy.
					fBack.swap(fFront);
					fDisplay->fFlushes++;
					return;
				}
			}
		}
		bool any = false;
		for (int32 i = 0; i < count; i++) {
			DisplayRect r = DisplayRect{rects[i].x * fScale, rects[i].y * fScale,
			    rects[i].width * fScale, rects[i].height * fScale}.Intersect(all);
			if (r.IsEmpty())
				continue;
			any = true;
			for (int32 y = r.y; y < r.y + r.height; y++)
				memcpy(front.Row(y) + r.x, back.Row(y) + r.x, (size_t)r.width * 4);
		}
		// Counts calls that changed something, not rectangles. A call whose rectangles all lie
		// outside the window is not counted.
		if (any)
			fDisplay->fFlushes++;
	}

	void AllowSwappingFlush(bool allow) override
	{
		std::lock_guard<std::recursive_mutex> lock(fDisplay->fLock);
		fSwapping = allow;
	}

	// The picture on the screen, for a client that has to bring its back buffer up to date after a
	// swap. The result is empty while swapping is off.
	PixelBuffer Shown() override
	{
		std::lock_guard<std::recursive_mutex> lock(fDisplay->fLock);
		if (!fSwapping)
			return PixelBuffer{};
		return PixelBuffer{fFront.data(), fBufferWidth, fBufferHeight, fBufferWidth};
	}

	void SetTitle(const char* title) override
	{
		std::lock_guard<std::recursive_mutex> lock(fDisplay->fLock);
		fTitle = title != nullptr ? title : "";
	}

	void SetFrame(const DisplayRect& frame) override
	{
		std::lock_guard<std::recursive_mutex> lock(fDisplay->fLock);
		fFrame = frame;
		if (fFrame.width < 1)
			fFrame.width = 1;
		if (fFrame.height < 1)
			fFrame.height = 1;
		// A plain move keeps the buffers, so pointers from Buffer stay good. Only a change of size
		// makes new ones.
		if (fFrame.width * fScale != fBufferWidth || fFrame.height * fScale != fBufferHeight)
			Allocate(fFrame.width, fFrame.height);
	}

	DisplayRect Frame() const override
	{
		std::lock_guard<std::recursive_mutex> lock(fDisplay->fLock);
		return fFrame;
	}

	void SetAttributes(const WindowAttributes& attributes) override
	{
		std::lock_guard<std::recursive_mutex> lock(fDisplay->fLock);
		// Compared before fAttributes is overwritten. A hidden window is not moved in the stack
		// here, since Show raises it anyway. The title and frame in the new attributes are not
		// applied; SetTitle and SetFrame do that.
		bool restack = level_rank(attributes) != level_rank(fAttributes);
		fAttributes = attributes;
		fAttributes.title = nullptr;
		if (restack && fShown)
			fDisplay->Raise(this);
	}

	void Show() override
	{
		std::lock_guard<std::recursive_mutex> lock(fDisplay->fLock);
		if (fShown)
			return;
		fShown = true;
		fDisplay->Raise(this);
		if (Focusable() && !(fAttributes.options & kNoActivateOnShow))
			fDisplay->ActivateLocked(this);
	}

	void Hide() override
	{
		std::lock_guard<std::recursive_mutex> lock(fDisplay->fLock);
		if (!fShown)
			return;
		// Cleared before Forget, which may look for the next window to activate and would
		// otherwise find this one again. Minimize keeps the same order.
		fShown = false;
		fDisplay->Forget(this);
	}

	void Minimize(bool minimize) override
	{
		std::lock_guard<std::recursive_mutex> lock(fDisplay->fLock);
		if (fMinimized == minimize)
			return;
		fMinimized = minimize;
		if (minimize) {
			fDisplay->Forget(this);
		} else if (fShown) {
			fDisplay->Raise(this);
			if (Focusable())
				fDisplay->ActivateLocked(this);
		}
		// Sent last, so the owner first hears of the change of activation and then of the
		// minimizing. It is sent for a hidden window too.
		Event event;
		event.type = Event::Minimized;
		event.active = minimize;
		fDisplay->Deliver(this, event);
	}

	void Activate() override
	{
		std::lock_guard<std::recursive_mutex> lock(fDisplay->fLock);
		if (!fShown || fMinimized)
			return;
		fDisplay->Raise(this);
		fDisplay->ActivateLocked(this);
	}

	bool IsActive() const override
	{
		std::lock_guard<std::recursive_mutex> lock(fDisplay->fLock);
		return fDisplay->fActive == this;
	}

	// There is one grab for the whole display, so this replaces one held by another window. With
	// untilRelease, ReleaseButtons ends it when the last button goes up; otherwise it lasts until
	// UngrabPointer or until the window goes out of sight.
	void GrabPointer(bool untilRelease) override
	{
		std::lock_guard<std::recursive_mutex> lock(fDisplay->fLock);
		fDisplay->fGrab = this;
		fDisplay->fGrabUntilRelease = untilRelease;
	}

	void UngrabPointer() override
	{
		std::lock_guard<std::recursive_mutex> lock(fDisplay->fLock);
		if (fDisplay->fGrab == this)
			fDisplay->fGrab = nullptr;
	}

	void SetTrackingOutline(const DisplayRect& rect) override
	{
		std::lock_guard<std::recursive_mutex> lock(fDisplay->fLock);
		// Just remembered for TrackingOutline; captures do not draw it.
		fDisplay->fTracking = rect;
	}

	bool Visible() const { return fShown && !fMinimized; }
	bool Focusable() const
	{
		return fAttributes.decor != Decor::Menu && !(fAttributes.options & kAvoidFocus);
	}

	// A buffer for a frame of width x height (device pixels: times the scale).
	void Allocate(int32 width, int32 height)
	{
		width = std::max<int32>(width, 1) * fScale;
		height = std::max<int32>(height, 1) * fScale;
		// Both start as opaque white, which is what shows in parts the client has not drawn yet.
		std::vector<uint32> back((size_t)width * height, 0xffffffff);
		std::vector<uint32> front((size_t)width * height, 0xffffffff);
		// Keeps the top left part that old and new size share, so a resize does not flash white.
		// Going from 200 x 100 to 150 x 120 keeps 150 x 100. On the first call there is nothing to
		// keep.
		if (!fBack.empty()) {
			int32 w = std::min(width, fBufferWidth), h = std::min(height, fBufferHeight);
			copy_pixels(PixelBuffer{fBack.data(), fBufferWidth, fBufferHeight, fBufferWidth},
			    PixelBuffer{back.data(), width, height, width}, w, h);
			copy_pixels(PixelBuffer{fFront.data(), fBufferWidth, fBufferHeight, fBufferWidth},
			    PixelBuffer{front.data(), width, height, width}, w, h);
		}
		fBack.swap(back);
		fFront.swap(front);
		fBufferWidth = width;
		fBufferHeight = height;
	}

	HeadlessDisplay* fDisplay;
	WindowAttributes fAttributes;
	std::string fTitle;
	// Not owned. Unregister sets it to null, after which Deliver skips the window.
	EventSink* fSink;
	DisplayRect fFrame;
	bool fShown = false;
	bool fMinimized = false;
	std::vector<uint32> fBack;
	std::vector<uint32> fFront;
	bool fSwapping = false; // a full flush swaps fBack and fFront
	// In device pixels, unlike fFrame: a frame 100 wide at scale 2 has a buffer 200 wide.
	int32 fBufferWidth = 0;
	int32 fBufferHeight = 0;
	int32 fScale = 1;
};

HeadlessDisplay::HeadlessDisplay(int32 width, int32 height) : fWidth(width), fHeight(height)
{
	fPointerX = width / 2;
	fPointerY = height / 2;
}

// Values outside 1 to 4 are clamped. Windows take the scale when they are created, so it belongs
// before the first CreateWindow.
void
HeadlessDisplay::SetScale(int32 scale)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	fScale = std::clamp<int32>(scale, 1, 4);
}

HeadlessDisplay::~HeadlessDisplay()
{
	// Windows outliving their display are a programming error; make them harmless.
	std::lock_guard<std::recursive_mutex> lock(fLock);
	fStack.clear();
}

DisplayRect
HeadlessDisplay::ScreenFrame()
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	return DisplayRect{0, 0, fWidth, fHeight};
}

uint32
HeadlessDisplay::DesktopColor()
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	return fDesktopColor;
}

void
HeadlessDisplay::SetDesktopColor(uint32 color)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	fDesktopColor = color;
}

void
HeadlessDisplay::SetScreenSize(int32 width, int32 height)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	fWidth = width;
	fHeight = height;
	// Hidden windows are told as well. The display moves no window itself; that is left to the
	// owners.
	for (HeadlessWindow* window : fStack) {
		Event event;
		event.type = Event::ScreenChanged;
		event.frame = DisplayRect{0, 0, width, height};
		Deliver(window, event);
	}
}

// The caller owns the window, the display keeps a plain pointer until the destructor calls
// Unregister. The sink must live as long as the window. The window starts hidden, and Show later
// puts it in its proper layer.
std::unique_ptr<DisplayWindow>
HeadlessDisplay::CreateWindow(const WindowAttributes& attributes, EventSink* sink)
{
	auto window = std::make_unique<HeadlessWindow>(this, attributes, sink);
	Register(window.get());
	return window;
}

void
HeadlessDisplay::Register(HeadlessWindow* window)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	fStack.push_back(window);
}

void
HeadlessDisplay::Unregister(HeadlessWindow* window)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	// The sink is going away with its window: it hears nothing more.
	window->fSink = nullptr;
	// Off the stack before Forget, so that the search for the next active window cannot return the
	// one being destroyed.
	fStack.erase(std::remove(fStack.begin(), fStack.end(), window), fStack.end());
	Forget(window);
}

// Drops every reference the display keeps to a window that goes away or out of sight.
void
HeadlessDisplay::Forget(HeadlessWindow* window)
{
	if (fGrab == window)
		fGrab = nullptr;
	if (fImplicitGrab == window)
		fImplicitGrab = nullptr;
	if (fLastUnder == window)
		fLastUnder = nullptr;
	if (fActive == window) {
		// Cleared first, or ActivateLocked would take this window for the old active one and send
		// it a second deactivation. If no other window can take the focus, it stays null.
		fActive = nullptr;
		Event event;
		event.type = Event::Activated;
		event.active = false;
		Deliver(window, event);
		ActivateTopLocked();
	}
}

void
HeadlessDisplay::Raise(HeadlessWindow* window)
{
	auto it = std::find(fStack.begin(), fStack.end(), window);
	if (it != fStack.end())
		fStack.erase(it);
	int rank = level_rank(window->fAttributes);
	// Above every window of the same or a lower level, below the higher levels.
	auto pos = fStack.begin();
	// Finds the place after the last window of the same or a lower rank. With ranks 0, 0, 1, 2 in
	// the stack, a window of rank 0 goes in third, under the floating and modal ones. Removing it
	// first keeps it from being listed twice.
	for (auto i = fStack.begin(); i != fStack.end(); ++i) {
		if (level_rank((*i)->fAttributes) <= rank)
			pos = i + 1;
	}
	fStack.insert(pos, window);
}

void
HeadlessDisplay::ActivateLocked(HeadlessWindow* window)
{
	if (fActive == window)
		return;
	HeadlessWindow* old = fActive;
	// Set before the events go out, so a sink that asks IsActive sees the new state. The old
	// window hears first, then the new one.
	fActive = window;
	if (old != nullptr) {
		Event event;
		event.type = Event::Activated;
		event.active = false;
		Deliver(old, event);
	}
	if (window != nullptr) {
		Event event;
		event.type = Event::Activated;
		event.active = true;
		Deliver(window, event);
	}
}

// Searches from the top down. When no window qualifies, fActive is left as it is.
void
HeadlessDisplay::ActivateTopLocked()
{
	for (auto i = fStack.rbegin(); i != fStack.rend(); ++i) {
		if ((*i)->Visible() && (*i)->Focusable()) {
			ActivateLocked(*i);
			return;
		}
	}
}

// The topmost visible window at a point in display units, or null over the desktop. Windows with
// kNoInput are passed over, so the pointer reaches what lies below them.
HeadlessWindow*
HeadlessDisplay::WindowAtLocked(int32 x, int32 y)
{
	for (auto i = fStack.rbegin(); i != fStack.rend(); ++i) {
		if ((*i)->Visible() && (*i)->fFrame.Contains(x, y) &&
		    !((*i)->fAttributes.options & kNoInput))
			return *i;
	}
	return nullptr;
}

HeadlessWindow*
HeadlessDisplay::TopModalLocked()
{
	for (auto i = fStack.rbegin(); i != fStack.rend(); ++i) {
		if ((*i)->Visible() && (*i)->fAttributes.level == Level::Modal &&
		    (*i)->fAttributes.decor != Decor::Menu)
			return *i;
	}
	return nullptr;
}

// An explicit grab wins over the implicit one that a button press starts, and both win over the
// window under the pointer. A drag thus keeps reporting to the window it began in, even outside
// its frame.
HeadlessWindow*
HeadlessDisplay::PointerTargetLocked()
{
	if (fGrab != nullptr)
		return fGrab;
	if (fImplicitGrab != nullptr)
		return fImplicitGrab;
	return WindowAtLocked(fPointerX, fPointerY);
}

void
HeadlessDisplay::Deliver(HeadlessWindow* window, Event& event)
{
	if (window == nullptr || window->fSink == nullptr)
		return;
	if (event.when == 0)
		event.when = now_us();
	// Relies on the order of the event types: those up to ModifiersChanged get the pointer state
	// here, later ones keep what their maker set. Key and modifier events bring their own
	// modifiers, which must not be replaced by fModifiers.
	if (event.type <= Event::ModifiersChanged) {
		event.x = fPointerX;
		event.y = fPointerY;
		event.buttons = fButtons;
		if (event.type != Event::KeyDown && event.type != Event::KeyUp &&
		    event.type != Event::ModifiersChanged)
			event.modifiers = fModifiers;
	}
	window->fSink->DeliverEvent(event);
}

void
HeadlessDisplay::DeliverPointerLocked(Event& event)
{
	HeadlessWindow* target = PointerTargetLocked();
	// The window the pointer left hears of it once, with the pointer outside its frame.
	if (fLastUnder != nullptr && fLastUnder != target && event.type == Event::MouseMoved) {
		Event exit = event;
		Deliver(fLastUnder, exit);
	}
	// Updated on presses and wheel turns too, while the leaving event above is sent for moves
	// alone. It is null over the desktop.
	fLastUnder = target;
	Deliver(target, event);
}

void
HeadlessDisplay::GetPointer(int32* x, int32* y, uint32* buttons)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	if (x != nullptr)
		*x = fPointerX;
	if (y != nullptr)
		*y = fPointerY;
	if (buttons != nullptr)
		*buttons = fButtons;
}

uint32
HeadlessDisplay::Modifiers()
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	return fModifiers;
}

// Takes device pixels and stores display units. At scale 2, x = 200 and x = 201 both give 100, so
// a move between them sends nothing. The position is not held inside the screen.
void
HeadlessDisplay::MovePointer(int32 x, int32 y)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	x = floor_div(x, fScale);
	y = floor_div(y, fScale);
	if (x == fPointerX && y == fPointerY)
		return;
	fPointerX = x;
	fPointerY = y;
	Event event;
	event.type = Event::MouseMoved;
	DeliverPointerLocked(event);
}

void
HeadlessDisplay::PressButtons(uint32 buttons)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	// Buttons already down do not count again: with 1 held, a call with 3 adds just 2, and a call
	// with 1 does nothing.
	uint32 added = buttons & ~fButtons;
	if (added == 0)
		return;
	// Read before fButtons changes. Only the first button down chooses the window and may activate
	// it; further ones go where the first went.
	bool first = fButtons == 0;
	fButtons |= buttons;
	if (first && fGrab == nullptr) {
		HeadlessWindow* under = WindowAtLocked(fPointerX, fPointerY);
		fImplicitGrab = under;
		fSwallowClick = false;
		// A modal window shown keeps the others from the pointer: the click only brings the
		// modal one forward.
		HeadlessWindow* modal = TopModalLocked();
		if (modal != nullptr && under != nullptr && under != modal &&
		    under->fAttributes.decor != Decor::Menu && under->fAttributes.level != Level::Modal) {
			Raise(modal);
			ActivateLocked(modal);
			fImplicitGrab = nullptr;
			fSwallowClick = true;
		} else if (under != nullptr && under->Focusable() && fActive != under) {
			Raise(under);
			ActivateLocked(under);
			// The click that activates a window is not passed on to it unless it asked for that
			// with kAcceptFirstClick. Swallowing lasts until all buttons are up, so the window
			// does not get a release without a press.
			fSwallowClick = !(under->fAttributes.options & kAcceptFirstClick);
		}
	}
	if (fSwallowClick)
		return;
	Event event;
	event.type = Event::MouseDown;
	DeliverPointerLocked(event);
}

void
HeadlessDisplay::ReleaseButtons(uint32 buttons)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	if ((fButtons & buttons) == 0)
		return;
	// Cleared before the event, so that MouseUp carries the buttons still held.
	fButtons &= ~buttons;
	if (!fSwallowClick) {
		Event event;
		event.type = Event::MouseUp;
		DeliverPointerLocked(event);
	}
	// The grabs end after the MouseUp has been delivered; dropped earlier, the release would go to
	// whatever window lies under the pointer. While another button is down they stay.
	if (fButtons == 0) {
		fImplicitGrab = nullptr;
		fSwallowClick = false;
		if (fGrab != nullptr && fGrabUntilRelease)
			fGrab = nullptr;
	}
}

void
HeadlessDisplay::Click(int32 x, int32 y, uint32 buttons)
{
	// Held over all three steps, so input from another thread cannot come between them. The calls
	// inside lock again, which the recursive mutex allows.
	std::lock_guard<std::recursive_mutex> lock(fLock);
	MovePointer(x, y);
	PressButtons(buttons);
	ReleaseButtons(buttons);
}

void
HeadlessDisplay::Wheel(float dx, float dy)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	Event event;
	event.type = Event::MouseWheel;
	event.wheelX = dx;
	event.wheelY = dy;
	DeliverPointerLocked(event);
}

void
HeadlessDisplay::PressKey(const char* bytes, int32 key, uint32 modifiers, bool repeat)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	// The target hears ModifiersChanged before the KeyDown. ReleaseKey does not do this: its
	// modifiers go into the event alone and fModifiers stays.
	SetModifiers(modifiers);
	Event event;
	event.type = Event::KeyDown;
	event.modifiers = modifiers;
	event.key = key;
	event.repeat = repeat;
	strncpy(event.bytes, bytes != nullptr ? bytes : "", sizeof(event.bytes) - 1);
	event.rawChar = (uint8)event.bytes[0];
	Deliver(KeyTargetLocked(), event);
}

void
HeadlessDisplay::ReleaseKey(const char* bytes, int32 key, uint32 modifiers)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	Event event;
	event.type = Event::KeyUp;
	event.modifiers = modifiers;
	event.key = key;
	strncpy(event.bytes, bytes != nullptr ? bytes : "", sizeof(event.bytes) - 1);
	event.rawChar = (uint8)event.bytes[0];
	Deliver(KeyTargetLocked(), event);
}

// Sends a drag move and then the drop to the topmost window at the point, given in device pixels.
// The pointer itself does not move, so both events carry their own position. Over the desktop
// nothing is sent.
void
HeadlessDisplay::DropFromOutside(int32 x, int32 y, const std::string& uriList)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	x = floor_div(x, fScale);
	y = floor_div(y, fScale);
	HeadlessWindow* under = WindowAtLocked(x, y);
	if (under == nullptr)
		return;
	Event moved;
	moved.type = Event::ExternalDragMoved;
	moved.x = x;
	moved.y = y;
	Deliver(under, moved);
	Event drop;
	drop.type = Event::ExternalDrop;
	drop.x = x;
	drop.y = y;
	drop.data = uriList;
	Deliver(under, drop);
}

// Keys go to the active window, or to a menu holding the pointer (it holds the keyboard too).
HeadlessWindow*
HeadlessDisplay::KeyTargetLocked()
{
	// A grab that ends with the button does not hold the keyboard, so then keys still go to the
	// active window.
	if (fGrab != nullptr && !fGrabUntilRelease && fGrab->fAttributes.decor == Decor::Menu)
		return fGrab;
	return fActive;
}

void
HeadlessDisplay::SetModifiers(uint32 modifiers)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	if (modifiers == fModifiers)
		return;
	Event event;
	event.type = Event::ModifiersChanged;
	event.oldModifiers = fModifiers;
	event.modifiers = modifiers;
	// Stored before the event goes out, so a sink that calls Modifiers gets the new value.
	fModifiers = modifiers;
	Deliver(KeyTargetLocked(), event);
}

// Copies the shape, so the caller may free it. Null goes back to the arrow in captures.
void
HeadlessDisplay::SetCursor(const CursorShape* shape)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	fHasCursor = shape != nullptr;
	if (shape != nullptr)
		fCursor = *shape;
}

void
HeadlessDisplay::ShowCursor(bool show)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	fCursorShown = show;
}

bool
HeadlessDisplay::HasCursor(CursorShape* shape)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	if (fHasCursor && shape != nullptr)
		*shape = fCursor;
	return fHasCursor;
}

// Only passes the wish on; whether the window closes is up to its owner. The window must come from
// this display, as the cast is not checked.
void
HeadlessDisplay::RequestClose(DisplayWindow* window)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	Event event;
	event.type = Event::CloseRequested;
	Deliver(static_cast<HeadlessWindow*>(window), event);
}

void
HeadlessDisplay::UserSetFrame(DisplayWindow* window, const DisplayRect& frame)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	auto* w = static_cast<HeadlessWindow*>(window);
	DisplayRect f = frame;
	const WindowAttributes& a = w->fAttributes;
	// The window may still be moved; just the size is held.
	if (a.options & kNotResizable) {
		f.width = w->fFrame.width;
		f.height = w->fFrame.height;
	}
	// With limits of 100 and 400, a width of 50 becomes 100. std::clamp needs the minimum to be no
	// larger than the maximum.
	f.width = std::clamp(f.width, std::max<int32>(a.minWidth, 1), std::max(a.maxWidth, 1));
	f.height = std::clamp(f.height, std::max<int32>(a.minHeight, 1), std::max(a.maxHeight, 1));
	// The owner applies it (and so resizes the backing store) on its own thread, as on X11.
	Event event;
	event.type = Event::FrameChanged;
	event.frame = f;
	Deliver(w, event);
}

void
HeadlessDisplay::UserMinimize(DisplayWindow* window, bool minimize)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	auto* w = static_cast<HeadlessWindow*>(window);
	// The option blocks minimizing alone; a window that is already minimized can be brought back.
	if (minimize && (w->fAttributes.options & kNotMinimizable))
		return;
	w->Minimize(minimize);
}

void
HeadlessDisplay::CaptureLocked(
    const DisplayRect& area, bool withCursor, Image* out, DisplayWindow* without)
{
	// Everything below in device pixels.
	const int32 s = fScale;
	// Cut to the screen in display units first, then scaled. At scale 2 the area {10, 10, 5, 5}
	// becomes {20, 20, 10, 10}.
	DisplayRect a = area.Intersect(DisplayRect{0, 0, fWidth, fHeight});
	a = DisplayRect{a.x * s, a.y * s, a.width * s, a.height * s};
	out->width = std::max<int32>(a.width, 0);
	out->height = std::max<int32>(a.height, 0);
	out->pixels.reset(new uint32[(size_t)out->width * out->height]);
	std::fill_n(out->pixels.get(), (size_t)out->width * out->height, fDesktopColor | 0xff000000);
	// An area off the screen gives an image of size zero, not an error.
	if (a.IsEmpty())
		return;
	// From the bottom up, so higher windows paint over lower ones and translucent ones find what
	// is below them already in the image.
	for (HeadlessWindow* w : fStack) {
		if (!w->Visible() || w == without)
			continue;
		const DisplayRect wf{w->fFrame.x * s, w->fFrame.y * s, w->fFrame.width * s,
		    w->fFrame.height * s};
		DisplayRect r = wf.Intersect(a);
		if (r.IsEmpty())
			continue;
		for (int32 y = r.y; y < r.y + r.height; y++) {
			const uint32* src = w->fFront.data() + (size_t)(y - wf.y) * w->fBufferWidth +
			                    (r.x - wf.x);
			uint32* dst = out->pixels.get() + (size_t)(y - a.y) * out->width + (r.x - a.x);
			// A frame larger than its buffer (a resize not yet drawn) shows white beyond it.
			int32 row = y - wf.y;
			bool translucent = (w->fAttributes.options & kTranslucent) != 0;
			for (int32 x = 0; x < r.width; x++) {
				int32 col = r.x - wf.x + x;
				if (row >= w->fBufferHeight || col >= w->fBufferWidth) {
					dst[x] = 0xffffffff;
				} else if (!translucent) {
					dst[x] = src[x] | 0xff000000;
				} else {
					// Source over what lies below, rounded to the nearest.
					uint32 s = src[x], d = dst[x], alpha = s >> 24, out = 0xff000000;
					for (int shift = 0; shift < 24; shift += 8) {
						// Colours are not multiplied by alpha beforehand. A channel of 200 over
						// 100 with alpha 128 gives (25600 + 12700 + 127) / 255 = 150. The 127 is
						// half the divisor and does the rounding.
						uint32 c = (((s >> shift) & 0xff) * alpha +
						               ((d >> shift) & 0xff) * (255 - alpha) + 127) / 255;
						out |= c << shift;
					}
					dst[x] = out;
				}
			}
		}
	}
	if (withCursor && fCursorShown) {
		const CursorShape& c = fHasCursor ? fCursor : kArrow;
		for (int32 row = 0; row < 16; row++) {
			for (int32 col = 0; col < 16; col++) {
				// The highest bit is the leftmost pixel. A bit in image paints black even where
				// mask is set too, a bit in mask alone paints white, and neither leaves the
				// picture as it is.
				uint16 bit = 0x8000 >> col;
				bool black = c.image[row] & bit, white = c.mask[row] & bit;
				if (!black && !white)
					continue;
				// Puts the hot spot on the pointer. The shape is not scaled: at scale 2, with the
				// pointer at 50 and hotX 3, its left column is at device pixel 97 of the screen.
				int32 x = fPointerX * s - c.hotX + col - a.x,
				      y = fPointerY * s - c.hotY + row - a.y;
				if (x < 0 || y < 0 || x >= out->width || y >= out->height)
					continue;
				out->pixels[(size_t)y * out->width + x] = black ? 0xff000000 : 0xffffffff;
			}
		}
	}
}

status_t
HeadlessDisplay::Capture(
    const DisplayRect& area, bool withCursor, Image* out, DisplayWindow* without)
{
	if (out == nullptr)
		return B_BAD_VALUE;
	std::lock_guard<std::recursive_mutex> lock(fLock);
	CaptureLocked(area, withCursor, out, without);
	return B_OK;
}

status_t
HeadlessDisplay::Screenshot(const char* pngPath)
{
	Image image;
	{
		// Held just while the picture is made. The image is a copy, so the slow writing of the
		// file does not block windows and input.
		std::lock_guard<std::recursive_mutex> lock(fLock);
		CaptureLocked(DisplayRect{0, 0, fWidth, fHeight}, false, &image);
	}
	return write_png(pngPath, image.Buffer());
}

uint32
HeadlessDisplay::PixelAt(int32 x, int32 y)
{
	Image image;
	std::lock_guard<std::recursive_mutex> lock(fLock);
	// Tested before the division, which rounds towards zero and would turn -1 at scale 2 into
	// column 0.
	if (x < 0 || y < 0)
		return 0;
	// Captures the one display unit that holds the device pixel, then picks the pixel in it. At
	// scale 2, (5, 3) is unit (2, 1) and the pixel (1, 1) inside. Beyond the screen the image is
	// empty and the result is 0.
	CaptureLocked(DisplayRect{x / fScale, y / fScale, 1, 1}, false, &image);
	return image.width == fScale && image.height == fScale
	           ? image.At(x % fScale, y % fScale)
	           : 0;
}

// The visible windows from bottom to top, so the last one is in front.
std::vector<DisplayWindow*>
HeadlessDisplay::Stack()
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	std::vector<DisplayWindow*> out;
	for (HeadlessWindow* w : fStack) {
		if (w->Visible())
			out.push_back(w);
	}
	return out;
}

DisplayWindow*
HeadlessDisplay::ActiveWindow()
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	return fActive;
}

// Takes display units as in window frames, while MovePointer takes device pixels.
DisplayWindow*
HeadlessDisplay::WindowAt(int32 x, int32 y)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	return WindowAtLocked(x, y);
}

// Returns a copy made under the lock, so a later SetTitle does not affect it. The window must not
// be null.
std::string
HeadlessDisplay::TitleOf(DisplayWindow* window)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	return static_cast<HeadlessWindow*>(window)->fTitle;
}

DisplayRect
HeadlessDisplay::TrackingOutline()
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	return fTracking;
}

int64
HeadlessDisplay::FlushCount()
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	return fFlushes;
}

status_t
HeadlessDisplay::SetClipboard(const std::vector<ClipboardItem>& items)
{
	std::lock_guard<std::recursive_mutex> lock(fLock);
	// Replaces the whole clipboard, so types missing from the new items are gone.
	fClipboard = items;
	return B_OK;
}

status_t
HeadlessDisplay::GetClipboard(const char* mimeType, std::string* data)
{
	if (mimeType == nullptr || data == nullptr)
		return B_BAD_VALUE;
	std::lock_guard<std::recursive_mutex> lock(fLock);
	for (const ClipboardItem& item : fClipboard) {
		// The type must match exactly, and the first match wins. When none is found, data is left
		// unchanged.
		if (item.type == mimeType) {
			*data = item.data;
			return B_OK;
		}
	}
	return B_NAME_NOT_FOUND;
}

} // namespace display
