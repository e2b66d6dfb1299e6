/*
 * Checks XBorder by driving a simulated pointer in a headless application and comparing the
 * window's frame on the screen. The fixture's helpers lock the window, which runs its own thread,
 * before reading from it.
 */
#include "widgets_extra/XBorder.h"

#include <app/Application.h>
#include <app/Messenger.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include "testing/HeadlessApp.h"

namespace {

struct Fixture
{
	Fixture() : app(800, 600)
	{
		window = new BWindow(BRect(100, 100, 300, 250), "framed", B_NO_BORDER_WINDOW_LOOK,
		    B_NORMAL_WINDOW_FEEL, B_WILL_ACCEPT_FIRST_CLICK);
		border = new XBorder(window->Bounds(), "border");
		window->AddChild(border);
		window->Show();
		EXPECT_TRUE(app.WaitUntilIdle());
	}
	~Fixture()
	{
		window->Lock();
		window->Quit();
	}
	BRect Frame()
	{
		window->Lock();
		BRect frame = window->Frame();
		window->Unlock();
		return frame;
	}
	bool Dropping()
	{
		window->Lock();
		bool dropping = border->IsDropping();
		window->Unlock();
		return dropping;
	}

	kits_testing::HeadlessApp app;
	BWindow* window;
	XBorder* border;
};

} // namespace

TEST(XBorderTest, ADragMovesTheWindowAndTheCornerResizesIt)
{
	// The window starts at (100, 100), so (102, 150) is (2, 50) inside it and moves it, while
	// (298, 248) is (198, 148), past the corner limits of 195 and 145, and resizes it.
	struct Case
	{
		BPoint from; // screen
		BRect expected;
	} cases[] = {
	    {BPoint(102, 150), BRect(130, 120, 330, 270)},
	    {BPoint(298, 248), BRect(100, 100, 330, 270)},
	};
	for (const Case& c : cases) {
		Fixture f;
		f.app.MoveTo(c.from);
		f.app.Press();
		EXPECT_TRUE(f.Dropping());
		f.app.MoveTo(c.from + BPoint(30, 20));
		EXPECT_EQ(f.Frame(), c.expected) << c.from.x;
		f.app.Release();
		EXPECT_FALSE(f.Dropping());
		EXPECT_FALSE(f.border->IsRunning());
	}
}
