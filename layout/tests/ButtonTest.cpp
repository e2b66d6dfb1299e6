/*
 * Drives buttons with a headless app's mouse and checks the messages they send, the values they
 * keep and the pixels they leave on the screen; further tests cover bitmaps loaded from resources
 * and marked menu items. Mouse input and posted messages are handled on the window's thread, while
 * the tests run on their own. A test that changes a shown button directly therefore locks the
 * window, unlocks it and waits for idle before it compares the new drawing. Waiting with the lock
 * held would keep the window from drawing.
 */
#include "layout/Button.h"
#include "layout/MenuItems.h"

#include "app_frame/AppResources.h"

#include <app/Application.h>
#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/GraphicsDefs.h>
#include <interface/Menu.h>
#include <interface/Window.h>
#include <storage/Resources.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "testing/HeadlessApp.h"

namespace {

// Records the values its buttons send.
class Recorder : public BWindow
{
public:
	Recorder() : BWindow(BRect(0, 0, 199, 99), "buttons", B_TITLED_WINDOW, B_WILL_ACCEPT_FIRST_CLICK)
	{
	}
	void MessageReceived(BMessage* message) override
	{
		// The -1 default makes a message without "be:value" show up as a wrong entry in the list
		// instead of passing for a real 0 or 1.
		if (message->what == 'test') {
			values.push_back(message->GetInt32("be:value", -1));
			return;
		}
		BWindow::MessageReceived(message);
	}
	std::vector<int32> values;
};

// Two buttons of 40 by 20 pixels on a grey panel, alike but for the argument after the message:
// with 0 the button falls back to value 0 on release, with 1 it keeps its new value. The app is
// the first member because the window can only be made once it exists, and it is destroyed after
// the destructor's body has closed the window.
struct Fixture {
	Fixture() : app(400, 300)
	{
		window = new Recorder;
		BView* panel = new BView(window->Bounds(), "panel", B_FOLLOW_ALL, B_WILL_DRAW);
		panel->SetViewColor(216, 216, 216);
		panel->SetLowColor(216, 216, 216);
		window->AddChild(panel);
		push = new KButton(BRect(10, 10, 49, 29), "push", "Push", new BMessage('test'), 0,
		    B_FOLLOW_NONE, 0);
		toggle = new KButton(BRect(60, 10, 99, 29), "toggle", "Toggle", new BMessage('test'), 1,
		    B_FOLLOW_NONE, 0);
		panel->AddChild(push);
		panel->AddChild(toggle);
		window->Show();
		EXPECT_TRUE(app.WaitUntilIdle());
	}
	~Fixture()
	{
		// Quit() must be called with the window locked. It deletes the window along with the
		// attached panel and both buttons, so they are not deleted here.
		window->Lock();
		window->Quit();
	}
	rgb_color Pixel(BPoint where)
	{
		// Splits a 0xRRGGBB value into channels: 0xD8D8D8 becomes 216, 216, 216. Alpha is fixed at
		// 255 so that the result compares equal to colours made with that alpha.
		uint32 p = app.PixelAt(where);
		return make_color(uint8(p >> 16), uint8(p >> 8), uint8(p), 255);
	}

	kits_testing::HeadlessApp app;
	Recorder* window;
	KButton* push;
	KButton* toggle;
};

} // namespace

TEST(ButtonTest, PushButtonsSendOnceWhenReleasedOverThem)
{
	Fixture f;
	f.app.Click(BPoint(20, 20));
	EXPECT_EQ(f.window->values, (std::vector<int32>{1}));
	EXPECT_EQ(f.push->Value(), 0);

	// Leaving the button while pressed drops its value back to 0, and releasing outside sends
	// nothing, so the list still holds just the entry from the click above.
	f.app.MoveTo(BPoint(20, 20));
	f.app.Press();
	EXPECT_EQ(f.push->Value(), 1);
	f.app.MoveTo(BPoint(20, 80));
	EXPECT_EQ(f.push->Value(), 0);
	f.app.Release();
	EXPECT_EQ(f.window->values.size(), 1u);
	EXPECT_EQ(f.push->Value(), 0);
}

// The message carries the value from before the click: the first click sends 0 and leaves 1, the
// second sends 1 and leaves 0. A receiver that wants the new state has to invert what it gets.
TEST(ButtonTest, ToggleButtonsSendTheValueBeforeTheSwitch)
{
	Fixture f;
	f.app.Click(BPoint(70, 20));
	EXPECT_EQ(f.toggle->Value(), 1);
	f.app.Click(BPoint(70, 20));
	EXPECT_EQ(f.toggle->Value(), 0);
	EXPECT_EQ(f.window->values, (std::vector<int32>{0, 1}));
}

TEST(ButtonTest, RaisedAndPressedDrawing)
{
	Fixture f;
	rgb_color base = make_color(216, 216, 216, 255);
	rgb_color dark3 = tint_color(base, B_DARKEN_3_TINT);
	// The tint is applied to its own result, which ends nearer to white than the single step in
	// light2; the edge highlights use the former, the face the latter.
	rgb_color light2x2 = tint_color(tint_color(base, B_LIGHTEN_2_TINT), B_LIGHTEN_2_TINT);
	rgb_color light2 = tint_color(base, B_LIGHTEN_2_TINT);
	// Bounds (0, 0, 39, 19) at (10, 10) on the screen.
	struct {
		// Screen points; subtract 10 for the button's own. A dark line runs along offset 0 at the
		// top and left, and along 18 at the bottom and 38 at the right, each with a light line one
		// pixel further right or down. The corners checked here keep the panel's grey, and (48,
		// 28), where the two inner dark lines would meet, is light.
		BPoint at;
		rgb_color color;
	} raised[] = {
	    {BPoint(10, 10), base},     {BPoint(48, 10), base},   {BPoint(49, 28), base},
	    {BPoint(15, 10), dark3},    {BPoint(10, 15), dark3},  {BPoint(15, 28), dark3},
	    {BPoint(48, 15), dark3},    {BPoint(15, 11), light2x2}, {BPoint(11, 15), light2x2},
	    {BPoint(15, 29), light2x2}, {BPoint(49, 15), light2x2}, {BPoint(48, 28), light2x2},
	    {BPoint(25, 20), light2},
	};
	for (const auto& p : raised)
		EXPECT_EQ(f.Pixel(p.at), p.color) << p.at.x << "," << p.at.y;

	// Select() is called from the test's thread, so it needs the lock; unlocking before the wait
	// lets the window thread redraw.
	f.window->Lock();
	f.push->Select(true);
	f.window->Unlock();
	ASSERT_TRUE(f.app.WaitUntilIdle());
	rgb_color dark4 = tint_color(base, B_DARKEN_4_TINT);
	rgb_color dark2 = tint_color(base, B_DARKEN_2_TINT);
	// Pressed, the top and left edges go darker and the face takes the panel's grey, while the
	// light pixel at (48, 28) stays as it was.
	struct {
		BPoint at;
		rgb_color color;
	} pressed[] = {
	    {BPoint(15, 10), dark4}, {BPoint(10, 15), dark4}, {BPoint(25, 20), base},
	    {BPoint(48, 28), light2x2}, {BPoint(11, 28), dark2}, {BPoint(48, 11), dark2},
	};
	for (const auto& p : pressed)
		EXPECT_EQ(f.Pixel(p.at), p.color) << p.at.x << "," << p.at.y;
}

namespace {

// A 4 x 4 bitmap of one colour.
BBitmap*
square(uint8 red)
{
	auto* bitmap = new BBitmap(BRect(0, 0, 3, 3), B_RGB32);
	auto* bits = static_cast<uint8*>(bitmap->Bits());
	// B_RGB32 stores each pixel as blue, green, red, alpha. Only red varies, so the red channel of
	// a screen pixel is enough to tell which bitmap was drawn.
	for (int32 i = 0; i < bitmap->BitsLength(); i += 4) {
		bits[i] = 0;
		bits[i + 1] = 0;
		bits[i + 2] = red;
		bits[i + 3] = 255;
	}
	return bitmap;
}

} // namespace

TEST(ButtonTest, BitmapButtonsShowTheBitmapOfTheirValue)
{
	kits_testing::HeadlessApp app(400, 300);
	BWindow* window = new BWindow(BRect(0, 0, 199, 99), "b", B_TITLED_WINDOW, B_WILL_ACCEPT_FIRST_CLICK);
	// The first bitmap argument is shown for value 1, the second for value 0. This button has only
	// the second, so it must go on showing 100 after SetValue(1), while the other one changes from
	// 50 to 200.
	auto* only = new KBitmapButton(BRect(10, 10, 29, 29), "only", nullptr, nullptr, square(100),
	    nullptr, 1, B_FOLLOW_NONE, 0);
	auto* both = new KBitmapButton(BRect(40, 10, 59, 29), "both", nullptr, square(200),
	    square(50), nullptr, 1, B_FOLLOW_NONE, 0);
	window->AddChild(only);
	window->AddChild(both);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	auto red = [&](BPoint p) { return int((app.PixelAt(p) >> 16) & 0xff); };
	// Centred: (19 - 3) / 2 = 8 from the corner.
	EXPECT_EQ(red(BPoint(18, 18)), 100);
	EXPECT_EQ(red(BPoint(48, 18)), 50);
	window->Lock();
	only->SetValue(1);
	both->SetValue(1);
	window->Unlock();
	ASSERT_TRUE(app.WaitUntilIdle());
	EXPECT_EQ(red(BPoint(18, 18)), 100);
	EXPECT_EQ(red(BPoint(48, 18)), 200);
	// Pressed: one pixel further right and down.
	window->Lock();
	both->Select(true);
	window->Unlock();
	ASSERT_TRUE(app.WaitUntilIdle());
	// The bitmap normally covers 48 to 51 across. Shifted by one it covers 49 to 52, so (52, 22)
	// is its new last corner and (48, 18) lies outside it.
	EXPECT_EQ(red(BPoint(52, 22)), 200);
	EXPECT_NE(red(BPoint(48, 18)), 200);

	window->Lock();
	// Index 2 is refused, and a refused bitmap stays with the caller; the unique_ptr deletes it.
	std::unique_ptr<BBitmap> refused(square(1));
	EXPECT_EQ(both->SetBitmap(refused.get(), 2), -1);
	EXPECT_EQ(red(BPoint(52, 22)), 200);
	window->Unlock();
	window->Lock();
	window->Quit();
}

TEST(ButtonTest, BitmapsFromTheProgramsResources)
{
	char path[] = "/tmp/resourcesXXXXXX";
	int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	// Only the name is needed from here on, as BResources opens the file by its path.
	close(fd);
	{
		// The inner scope closes this writer before the same file is opened again for reading. The
		// arrays hold one byte per pixel: 32 * 32 = 1024 and 16 * 16 = 256.
		BResources resources(path, true);
		uint8 icon[1024], mini[256];
		memset(icon, 7, sizeof(icon));
		memset(mini, 9, sizeof(mini));
		ASSERT_EQ(resources.AddResource('ICON', 1, icon, sizeof(icon), "ICON:L:PAUSE"), B_OK);
		ASSERT_EQ(resources.AddResource('MICN', 2, mini, sizeof(mini), "ICON:M:PLAY"), B_OK);
		ASSERT_EQ(resources.AddResource('RAWT', 3, mini, sizeof(mini), "other"), B_OK);
		ASSERT_EQ(resources.Sync(), B_OK);
	}
	// The button looks its bitmaps up through this global, so it is pointed at the temporary file
	// and put back before the local object goes away.
	BResources* saved = main_resources;
	BResources own(path);
	main_resources = &own;
	KBitmapButton button(BRect(0, 0, 19, 19), "b", nullptr, nullptr, nullptr, nullptr, 0,
	    B_FOLLOW_NONE, 0);
	EXPECT_EQ(button.SetBitmapFromResource('MICN', "ICON:M:PLAY", 0), 0);
	ASSERT_NE(button.OffBitmap(), nullptr);
	EXPECT_EQ(button.OffBitmap()->Bounds(), BRect(0, 0, 15, 15));
	EXPECT_EQ(button.OffBitmap()->ColorSpace(), B_CMAP8);
	// With 16 bytes to a row, byte 17 is the second pixel of the second row, which shows that the
	// data was copied beyond the first row.
	EXPECT_EQ(static_cast<const uint8*>(button.OffBitmap()->Bits())[17], 9);
	EXPECT_EQ(button.SetBitmapFromResource('ICON', "ICON:L:PAUSE", 1), 0);
	EXPECT_EQ(button.OnBitmap()->Bounds(), BRect(0, 0, 31, 31));
	// This entry exists under that name and is as long as the small icon, yet its type is refused;
	// a name that is not found gives the same -1.
	EXPECT_EQ(button.SetBitmapFromResource('RAWT', "other", 1), -1);
	EXPECT_EQ(button.SetBitmapFromResource('MICN', "missing", 1), -1);
	main_resources = saved;
	unlink(path);
}

TEST(MenuItemTest, GroupsAndBitmaps)
{
	kits_testing::HeadlessApp app(400, 300);
	BMenu menu("View");
	auto* horizontal = new KGroupMenuItem('iOri', "Horizontal info", nullptr);
	auto* vertical = new KGroupMenuItem('iOri', "Vertical info", nullptr);
	auto* allInOne = new KGroupMenuItem('view', "All in one", nullptr);
	auto* plain = new BMenuItem("Plain", nullptr);
	menu.AddItem(horizontal);
	menu.AddItem(vertical);
	menu.AddItem(allInOne);
	menu.AddItem(plain);
	// The order matters: horizontal is marked before vertical so that marking vertical has
	// something to clear. Only the item with the same group 'iOri' loses its mark; the other group
	// and the plain item keep theirs.
	horizontal->SetMarked(true);
	allInOne->SetMarked(true);
	plain->SetMarked(true);
	vertical->SetMarked(true);
	EXPECT_FALSE(horizontal->IsMarked());
	EXPECT_TRUE(vertical->IsMarked());
	EXPECT_TRUE(allInOne->IsMarked());
	EXPECT_TRUE(plain->IsMarked());
	EXPECT_EQ(vertical->GroupID(), uint32('iOri'));

	// The content sizes, read through an item class that exposes them.
	struct Measured : KBitmapMenuItem {
		using KBitmapMenuItem::KBitmapMenuItem;
		using KBitmapMenuItem::GetContentSize;
	};
	struct Plain : BMenuItem {
		using BMenuItem::BMenuItem;
		using BMenuItem::GetContentSize;
	};
	// The bitmap adds 20 to the width. The height is the larger of the label's and 15, which is
	// the height of the bitmap's bounds and not its 16 rows of pixels.
	auto* withBitmap = new Measured("Label", new BBitmap(BRect(0, 0, 15, 15), B_CMAP8), nullptr);
	auto* without = new Plain("Label", nullptr);
	menu.AddItem(withBitmap);
	menu.AddItem(without);
	float w1, h1, w2, h2;
	withBitmap->GetContentSize(&w1, &h1);
	without->GetContentSize(&w2, &h2);
	EXPECT_EQ(w1, w2 + 20);
	EXPECT_EQ(h1, std::max(h2, 15.0f));
	// Releasing hands the bitmap to the caller and leaves the item without one, so the test
	// deletes it and the item does not.
	BBitmap* taken = withBitmap->ReleaseBitmap();
	EXPECT_EQ(withBitmap->Bitmap(), nullptr);
	delete taken;
}
