/*
 * Drives an in-memory HeadlessDisplay through its injected input and checks what a user would see:
 * pixels from PixelAt, Capture or Screenshot, the active window, and the events each window's sink
 * received. Most tests build their own screen, open windows with attributes(), paint them with
 * fill() and read a Recorder. Reading a Recorder also empties it, so a test drains it after set-up
 * and then compares exact event sequences. Display and sinks are declared before the windows that
 * use them, so the windows are destroyed first.
 */
#include <display/headless/HeadlessDisplay.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "testing/TestHome.h"

using namespace display;

namespace {

// Stores a copy of each event for later inspection. The lock is held only around the vector, never
// while calling the display, so it can't deadlock with the display's own lock, which is held
// during delivery.
class Recorder : public EventSink
{
public:
	void DeliverEvent(const Event& event) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fEvents.push_back(event);
	}
	std::vector<Event> Take()
	{
		std::lock_guard<std::mutex> lock(fLock);
		std::vector<Event> out;
		// Swapping leaves the list empty, so the next call returns only what came after this one.
		out.swap(fEvents);
		return out;
	}
	// Drains the recorder through Take(), so the events' other fields are gone afterwards; use
	// Take() directly when they matter.
	std::vector<Event::Type> Types()
	{
		std::vector<Event::Type> out;
		for (const Event& e : Take())
			out.push_back(e.type);
		return out;
	}

private:
	std::mutex fLock;
	std::vector<Event> fEvents;
};

// Paints the whole backing store through Row(). With flush false the screen keeps showing the
// previous flush.
void
fill(DisplayWindow* window, uint32 color, bool flush = true)
{
	PixelBuffer b = window->Buffer();
	for (int32 y = 0; y < b.height; y++)
		for (int32 x = 0; x < b.width; x++)
			b.Row(y)[x] = color;
	if (flush) {
		// Flush rectangles are relative to the window, so the full buffer starts at 0, 0 wherever
		// the window stands.
		DisplayRect all{0, 0, b.width, b.height};
		window->Flush(&all, 1);
	}
}

WindowAttributes
attributes(
    DisplayRect frame, Level level = Level::Normal, Decor decor = Decor::Titled, uint32 options = 0)
{
	WindowAttributes a;
	a.frame = frame;
	a.level = level;
	a.decor = decor;
	a.options = options;
	return a;
}

} // namespace

TEST(HeadlessDisplay, StacksByLevelThenByRaiseOrder)
{
	HeadlessDisplay screen(200, 100);
	Recorder sink;
	// All four overlap at (50, 50); each fills with its own colour.
	struct
	{
		Level level;
		Decor decor;
		uint32 color;
	} made[] = {
	    {Level::Floating, Decor::Floating, 0xff00ff00},
	    {Level::Normal, Decor::Titled, 0xffff0000},
	    {Level::Normal, Decor::Titled, 0xff0000ff},
	    {Level::Normal, Decor::Menu, 0xffffff00},
	};
	std::vector<std::unique_ptr<DisplayWindow>> windows;
	for (auto& m : made) {
		// Windows keep the index of their row in the table. Creation order differs from the order
		// of showing below, so creation order alone can't give the expected stack.
		windows.push_back(
		    screen.CreateWindow(attributes(DisplayRect{40, 40, 20, 20}, m.level, m.decor), &sink));
		// Flushed while still hidden; the pixels are kept and appear at Show().
		fill(windows.back().get(), m.color);
	}
	// Shown in this order: normal red, normal blue, floating green, the menu last but hidden.
	windows[1]->Show();
	EXPECT_EQ(screen.PixelAt(50, 50), 0xffff0000u);
	windows[2]->Show();
	EXPECT_EQ(screen.PixelAt(50, 50), 0xff0000ffu);
	windows[0]->Show();
	EXPECT_EQ(screen.PixelAt(50, 50), 0xff00ff00u);
	// Raising a normal window keeps it under the floating one.
	windows[1]->Activate();
	EXPECT_EQ(screen.PixelAt(50, 50), 0xff00ff00u);
	// Uncovers the normal level. Blue was on top there before, so red showing now proves that
	// Activate() raised it within its level.
	windows[0]->Hide();
	EXPECT_EQ(screen.PixelAt(50, 50), 0xffff0000u);
	windows[3]->Show();
	EXPECT_EQ(screen.PixelAt(50, 50), 0xffffff00u);
	// A menu never takes activation.
	EXPECT_EQ(screen.ActiveWindow(), windows[1].get());
	// Red was active. With it minimised and the menu hidden, blue is left both on the screen and
	// as the active window.
	windows[1]->Minimize(true);
	windows[3]->Hide();
	EXPECT_EQ(screen.PixelAt(50, 50), 0xff0000ffu);
	EXPECT_EQ(screen.ActiveWindow(), windows[2].get());
	EXPECT_EQ(screen.PixelAt(10, 10), screen.DesktopColor());
}

TEST(HeadlessDisplay, ScreenShowsOnlyFlushedPixels)
{
	HeadlessDisplay screen(100, 100);
	auto window = screen.CreateWindow(attributes(DisplayRect{10, 10, 30, 30}), nullptr);
	window->Show();
	fill(window.get(), 0xff112233);
	fill(window.get(), 0xff445566, false);
	EXPECT_EQ(screen.PixelAt(20, 20), 0xff112233u);
	// Window coordinates: with the window at 10, 10 this covers screen pixels 15 and 16 on both
	// axes, so 17 is the first column still showing the old flush.
	DisplayRect part{5, 5, 2, 2};
	window->Flush(&part, 1);
	EXPECT_EQ(screen.PixelAt(15, 15), 0xff445566u);
	EXPECT_EQ(screen.PixelAt(17, 15), 0xff112233u);
}

TEST(HeadlessDisplay, ResizeKeepsContentTopLeftAndUserResizeHonoursLimits)
{
	HeadlessDisplay screen(300, 300);
	Recorder sink;
	WindowAttributes a = attributes(DisplayRect{0, 0, 20, 20});
	a.minWidth = 10;
	a.maxWidth = 50;
	// Never shown in this test: buffer, frame and user resizing work on a hidden window too.
	auto window = screen.CreateWindow(a, &sink);
	fill(window.get(), 0xff808080);
	// Wider and lower at once: columns 0 to 19 keep the old grey, column 20 is the first new one
	// and comes up white, and only rows 0 to 9 remain.
	window->SetFrame(DisplayRect{0, 0, 40, 10});
	PixelBuffer b = window->Buffer();
	ASSERT_EQ(b.width, 40);
	ASSERT_EQ(b.height, 10);
	EXPECT_EQ(b.Row(9)[19], 0xff808080u);
	EXPECT_EQ(b.Row(9)[20], 0xffffffffu);

	// Width is held to 10..50, so 100 becomes 50 and 2 becomes 10, while position and height pass
	// unchanged. A window that is not resizable still moves but keeps its 40 by 10 size.
	struct
	{
		DisplayRect asked;
		uint32 options;
		DisplayRect got;
	} cases[] = {
	    {{5, 6, 100, 30}, 0, {5, 6, 50, 30}},
	    {{5, 6, 2, 30}, 0, {5, 6, 10, 30}},
	    {{7, 8, 100, 100}, kNotResizable, {7, 8, 40, 10}},
	};
	for (auto& c : cases) {
		// Each case starts from the same frame; the last one's expected size is this one.
		window->SetFrame(DisplayRect{0, 0, 40, 10});
		a.options = c.options;
		window->SetAttributes(a);
		// Drops whatever the set-up sent, so that the count below covers the user's resize alone.
		sink.Take();
		screen.UserSetFrame(window.get(), c.asked);
		EXPECT_EQ(window->Frame(), (DisplayRect{0, 0, 40, 10})); // until the owner applies it
		auto events = sink.Take();
		ASSERT_EQ(events.size(), 1u);
		EXPECT_EQ(events[0].type, Event::FrameChanged);
		EXPECT_EQ(events[0].frame, c.got);
	}
}

TEST(HeadlessDisplay, PointerGoesToTheWindowWhereButtonsWentDownUntilRelease)
{
	HeadlessDisplay screen(300, 100);
	Recorder left, right;
	auto a = screen.CreateWindow(attributes(DisplayRect{0, 0, 100, 100}), &left);
	auto b = screen.CreateWindow(attributes(DisplayRect{200, 0, 100, 100}), &right);
	a->Show();
	b->Show();
	// The right window was shown last and is active. Without this the press below would only
	// activate the left one and be swallowed.
	a->Activate();
	screen.MovePointer(50, 50);
	left.Take();
	right.Take();

	screen.PressButtons(kPrimaryButton);
	screen.MovePointer(150, 50); // desktop
	screen.MovePointer(250, 50); // over the other window
	screen.ReleaseButtons(kPrimaryButton);
	auto events = left.Take();
	// One press, two moves and one release, all to the left window although the pointer ended over
	// the right one.
	ASSERT_EQ(events.size(), 4u);
	EXPECT_EQ(events[0].type, Event::MouseDown);
	EXPECT_EQ(events[0].buttons, kPrimaryButton);
	EXPECT_EQ(events[2].type, Event::MouseMoved);
	// The left window sits at the screen's origin, so window and screen coordinates agree here.
	EXPECT_EQ(events[2].x, 250);
	EXPECT_EQ(events[3].type, Event::MouseUp);
	// The event carries the buttons still down after the release, hence none.
	EXPECT_EQ(events[3].buttons, 0u);
	EXPECT_TRUE(right.Take().empty());

	// Without buttons, the pointer belongs to the window under it; the old one hears it leave.
	screen.MovePointer(260, 50);
	// Leaving has no event type of its own: the old window gets a MouseMoved, just as the new one
	// does for the pointer's arrival.
	EXPECT_EQ(left.Types(), std::vector<Event::Type>{Event::MouseMoved});
	EXPECT_EQ(right.Types(), std::vector<Event::Type>{Event::MouseMoved});

	// An explicit grab takes everything until it is released; the window under the pointer
	// hears it leave when the grab starts, the grabbing one when it ends.
	a->GrabPointer(false);
	screen.MovePointer(270, 50);
	screen.Click(280, 50);
	// Click() moves before it presses, so the second MouseMoved is its move to 280.
	EXPECT_EQ(left.Types(), (std::vector<Event::Type>{Event::MouseMoved, Event::MouseMoved,
	                            Event::MouseDown, Event::MouseUp}));
	EXPECT_EQ(right.Types(), std::vector<Event::Type>{Event::MouseMoved});
	a->UngrabPointer();
	screen.MovePointer(281, 50);
	EXPECT_EQ(left.Types(), std::vector<Event::Type>{Event::MouseMoved});
	EXPECT_EQ(right.Types(), std::vector<Event::Type>{Event::MouseMoved});
}

TEST(HeadlessDisplay, ClickOnInactiveWindowActivatesAndIsSwallowedUnlessFirstClickAccepted)
{
	for (uint32 options : {0u, (uint32)kAcceptFirstClick}) {
		SCOPED_TRACE(options);
		// A fresh screen for each pass, so pointer position and activation don't carry over.
		HeadlessDisplay screen(300, 100);
		Recorder front, back;
		auto b = screen.CreateWindow(
		    attributes(DisplayRect{0, 0, 100, 100}, Level::Normal, Decor::Titled, options), &back);
		auto f = screen.CreateWindow(attributes(DisplayRect{200, 0, 100, 100}), &front);
		b->Show();
		f->Show();
		ASSERT_EQ(screen.ActiveWindow(), f.get());
		back.Take();
		front.Take();
		screen.Click(10, 10);
		EXPECT_EQ(screen.ActiveWindow(), b.get());
		// Losing activation is reported with the same event type as gaining it.
		EXPECT_EQ(front.Types(), std::vector<Event::Type>{Event::Activated});
		// The move comes first, then activation, and only then the button events, if they are let
		// through. Swallowing covers the release as well as the press.
		std::vector<Event::Type> expected{Event::MouseMoved, Event::Activated};
		if (options & kAcceptFirstClick) {
			expected.push_back(Event::MouseDown);
			expected.push_back(Event::MouseUp);
		}
		EXPECT_EQ(back.Types(), expected);
		// The next click on the active window arrives.
		screen.Click(11, 10);
		// No second Activated, since the window already is the active one.
		EXPECT_EQ(back.Types(),
		    (std::vector<Event::Type>{Event::MouseMoved, Event::MouseDown, Event::MouseUp}));
	}
}

TEST(HeadlessDisplay, KeysAndModifiersGoToTheActiveWindow)
{
	HeadlessDisplay screen(300, 100);
	Recorder one, two;
	auto a = screen.CreateWindow(attributes(DisplayRect{0, 0, 100, 100}), &one);
	auto b = screen.CreateWindow(
	    attributes(DisplayRect{200, 0, 100, 100}, Level::Normal, Decor::Titled, kAvoidFocus), &two);
	a->Show();
	b->Show(); // avoids focus: a stays active
	one.Take();
	screen.PressKey("q", 24, kCommandKey | kLeftCommandKey);
	screen.ReleaseKey("q", 24, kCommandKey | kLeftCommandKey);
	screen.SetModifiers(0);
	auto events = one.Take();
	// The press brings a modifier change ahead of its KeyDown; the release has the same modifiers
	// and adds only KeyUp; clearing them gives the fourth event.
	ASSERT_EQ(events.size(), 4u);
	EXPECT_EQ(events[0].type, Event::ModifiersChanged);
	EXPECT_EQ(events[0].oldModifiers, 0u);
	EXPECT_EQ(events[1].type, Event::KeyDown);
	EXPECT_STREQ(events[1].bytes, "q");
	// Masked because the left-hand bit was sent along with the general one.
	EXPECT_EQ(events[1].modifiers & kCommandKey, kCommandKey);
	EXPECT_EQ(events[2].type, Event::KeyUp);
	EXPECT_EQ(events[3].type, Event::ModifiersChanged);
	EXPECT_EQ(screen.Modifiers(), 0u);
	EXPECT_TRUE(two.Take().empty());
}

TEST(HeadlessDisplay, WindowGoingAwayHandsActivationOn)
{
	HeadlessDisplay screen(300, 100);
	Recorder one;
	auto a = screen.CreateWindow(attributes(DisplayRect{0, 0, 100, 100}), &one);
	a->Show();
	{
		auto b = screen.CreateWindow(attributes(DisplayRect{0, 0, 100, 100}), nullptr);
		b->Show();
		EXPECT_FALSE(a->IsActive());
		// The window is destroyed at the end of this scope while both active and grabbing, so the
		// display must drop both pointers to it.
		b->GrabPointer(false);
	}
	EXPECT_TRUE(a->IsActive());
	screen.MovePointer(5, 5); // the grab went with its window
	auto events = one.Take();
	ASSERT_FALSE(events.empty());
	// Only the last event is checked, because activation changes come before it.
	EXPECT_EQ(events.back().type, Event::MouseMoved);
}

TEST(HeadlessDisplay, ScreenshotRoundTripsThroughPng)
{
	HeadlessDisplay screen(64, 48);
	auto window = screen.CreateWindow(attributes(DisplayRect{8, 8, 16, 16}), nullptr);
	window->Show();
	fill(window.get(), 0xff204060);
	std::string path = kits_testing::make_temp_dir("shot") + "/screen.png";
	ASSERT_EQ(screen.Screenshot(path.c_str()), B_OK);
	Image image;
	ASSERT_EQ(read_png(path.c_str(), &image), B_OK);
	ASSERT_EQ(image.width, 64);
	ASSERT_EQ(image.height, 48);
	EXPECT_EQ(image.At(8, 8), 0xff204060u);
	// The window covers 8 to 23 on both axes (8 + 16 = 24), so these probes hit its last pixel and
	// the first desktop pixel beyond the corner.
	EXPECT_EQ(image.At(23, 23), 0xff204060u);
	EXPECT_EQ(image.At(24, 24), screen.DesktopColor());
	EXPECT_NE(read_png((path + ".missing").c_str(), &image), B_OK);
}

TEST(HeadlessDisplay, CaptureDrawsTheApplicationCursorOnRequest)
{
	HeadlessDisplay screen(32, 32);
	screen.SetDesktopColor(0xff808080);
	// Zeroed rows have no mask bits and stay transparent. The top bit is the leftmost column:
	// column 0 has image and mask set and is black, column 1 has mask alone and is white, column 2
	// has neither and shows the desktop.
	CursorShape shape{};
	shape.image[0] = 0x8000; // black at the hot spot's row, leftmost column
	shape.mask[0] = 0xc000;  // white right of it
	shape.hotX = 0;
	shape.hotY = 0;
	screen.SetCursor(&shape);
	// With the hot spot at 0, 0 the shape's top left pixel lands exactly here.
	screen.MovePointer(10, 12);
	Image with, without;
	ASSERT_EQ(screen.Capture(DisplayRect{0, 0, 32, 32}, true, &with), B_OK);
	ASSERT_EQ(screen.Capture(DisplayRect{0, 0, 32, 32}, false, &without), B_OK);
	EXPECT_EQ(with.At(10, 12), 0xff000000u);
	EXPECT_EQ(with.At(11, 12), 0xffffffffu);
	EXPECT_EQ(with.At(12, 12), 0xff808080u);
	EXPECT_EQ(without.At(10, 12), 0xff808080u);
}

TEST(DisplayDeathTest, WithoutADisplayTheProgramSaysSoAndExits)
{
	// This style runs the test binary anew for the child instead of continuing in a bare fork,
	// which matters if threads are already running.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	struct
	{
		const char* which;
		const char* message;
	} cases[] = {
	    {nullptr, "Cannot open the X display"},
	    {"x11", "KITS_DISPLAY=headless"},
	    {"wayland", "is unknown"},
	};
	for (auto& c : cases) {
		// The statement runs in the child, so its changes to the environment and the default
		// display don't reach later tests. The message is matched as a pattern against the child's
		// error output.
		EXPECT_EXIT(
		    {
			    Display::SetDefault(nullptr);
			    unsetenv("DISPLAY");
			    if (c.which != nullptr)
				    setenv("KITS_DISPLAY", c.which, 1);
			    else
				    unsetenv("KITS_DISPLAY");
			    Display::Default();
		    },
		    ::testing::ExitedWithCode(1), c.message);
	}
}

TEST(HeadlessDisplay, ModalWindowKeepsTheOthersFromThePointer)
{
	HeadlessDisplay screen(300, 100);
	Recorder plain, dialog;
	// Accepts the first click, so a missing MouseDown below is due to the modal window and not to
	// an activating click being swallowed.
	auto a = screen.CreateWindow(
	    attributes(DisplayRect{0, 0, 100, 100}, Level::Normal, Decor::Titled, kAcceptFirstClick),
	    &plain);
	auto m = screen.CreateWindow(
	    attributes(DisplayRect{200, 0, 100, 100}, Level::Modal, Decor::Modal), &dialog);
	a->Show();
	m->Show();
	screen.Click(50, 50);
	EXPECT_EQ(screen.ActiveWindow(), m.get());
	for (const Event& e : plain.Take())
		EXPECT_NE(e.type, Event::MouseDown);
	m->Hide();
	plain.Take();
	screen.Click(51, 50);
	// Looks for a press anywhere in the list, as moves and activation may surround it.
	bool down = false;
	for (const Event& e : plain.Take())
		down |= e.type == Event::MouseDown;
	EXPECT_TRUE(down);
}

TEST(HeadlessDisplay, ClipboardKeepsItemsByType)
{
	HeadlessDisplay screen(10, 10);
	std::string got;
	// An empty clipboard and a type that isn't on it give the same error.
	EXPECT_EQ(screen.GetClipboard("text/plain", &got), B_NAME_NOT_FOUND);
	ASSERT_EQ(screen.SetClipboard({{"text/plain", "hello"}}), B_OK);
	ASSERT_EQ(screen.GetClipboard("text/plain", &got), B_OK);
	EXPECT_EQ(got, "hello");
	EXPECT_EQ(screen.GetClipboard("text/html", &got), B_NAME_NOT_FOUND);
}
