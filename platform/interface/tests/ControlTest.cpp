// Controls driven like a user on the headless screen: buttons, check boxes, radio buttons,
// sliders, status bars, boxes and string views.
#include <interface/Box.h>
#include <interface/Button.h>
#include <interface/CheckBox.h>
#include <interface/RadioButton.h>
#include <interface/ScrollBar.h>
#include <interface/Slider.h>
#include <interface/StatusBar.h>
#include <interface/StringView.h>

#include <app/Application.h>
#include <app/Message.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "testing/HeadlessApp.h"

namespace {

// One message as the window received it, reduced to plain values so that a test can compare them
// after the message itself is gone. The source is kept as a bare address, good for comparing with
// a control and not for calling through.
struct Received
{
	uint32 what;
	int32 value;
	const void* source;
	bool hasWhen;
};

// Records what the controls send it.
class RecordingWindow : public BWindow
{
public:
	// The default frame starts at the screen's origin, so the tests can use a control's frame in
	// the panel directly as screen coordinates for the pointer.
	explicit RecordingWindow(BRect frame = BRect(0, 0, 299, 199)) :
	    BWindow(frame, "controls", B_TITLED_WINDOW, 0)
	{
		BView* panel = new BView(Bounds(), "panel", B_FOLLOW_ALL, B_WILL_DRAW);
		AddChild(panel);
	}
	// Relies on the panel being the first child added; the constructor sees to that, so controls
	// must go into the panel and not into the window itself.
	BView* Panel() { return ChildAt(0); }
	void MessageReceived(BMessage* message) override
	{
		// Sorts messages by the first character of their four-character code. 'a' in the top byte
		// gives 0x61000000, so 'pres' (0x70...) is recorded, while codes that start with a capital
		// or an underscore (0x5f) go on to BWindow. A control's test message must therefore start
		// with a lower-case letter, or it never shows up in the list.
		if (message->what < 'a' * 0x1000000) {
			BWindow::MessageReceived(message);
			return;
		}
		Received r{message->what, -1, nullptr, message->HasInt64("when")};
		message->FindInt32("be:value", &r.value);
		message->FindPointer("source", const_cast<void**>(&r.source));
		received.push_back(r);
	}
	// Filled as the window handles its messages and read by the tests without a lock. That works
	// because they read it after an input call or an idle wait, when the window has caught up.
	std::vector<Received> received;
};

// Gives the middle of a view in screen coordinates, rounded down to whole pixels. A button at (20,
// 20, 119, 44) in a window at the origin gives (69, 32), from 69.5 and 32. The window is locked
// only while the frame is converted, so the view must already be attached to one.
BPoint
center_of(BView* view)
{
	view->Window()->Lock();
	BRect frame = view->ConvertToScreen(view->Bounds());
	view->Window()->Unlock();
	return BPoint(floorf((frame.left + frame.right) / 2), floorf((frame.top + frame.bottom) / 2));
}

} // namespace

TEST(Button, AClickReleasedInsideSendsOnceAndOneReleasedOutsideSendsNothing)
{
	kits_testing::HeadlessApp app(400, 300);
	RecordingWindow* window = new RecordingWindow();
	BButton* button =
	    new BButton(BRect(20, 20, 119, 44), "ok", "OK", new BMessage('pres'));
	window->Panel()->AddChild(button);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());

	// The point lies inside the button's frame, 20 to 119 across and 20 to 44 down.
	app.Click(BPoint(60, 30));
	ASSERT_EQ(window->received.size(), 1u);
	EXPECT_EQ(window->received[0].what, (uint32)'pres');
	EXPECT_EQ(window->received[0].value, 1);
	// A void pointer carries no type that could adjust it, so the button is first converted to the
	// BControl whose address the message holds.
	EXPECT_EQ(window->received[0].source, (const void*)static_cast<BControl*>(button));
	EXPECT_TRUE(window->received[0].hasWhen);
	// The message carried 1, the pressed value, yet the button itself is back at 0 once the click
	// is over.
	EXPECT_EQ(button->Value(), 0);

	// Pressed, then dragged out: shown up again, nothing sent at the release.
	app.MoveTo(BPoint(60, 30));
	app.Press();
	// Read while the mouse button is still held: the value follows the press and does not wait for
	// the release.
	EXPECT_EQ(button->Value(), 1);
	app.MoveTo(BPoint(200, 150));
	EXPECT_EQ(button->Value(), 0);
	app.Release();
	// Still the one message from the first click; the count is never cleared in this test.
	EXPECT_EQ(window->received.size(), 1u);
	EXPECT_EQ(button->Value(), 0);

	// Disabled, it ignores the mouse.
	window->Lock();
	button->SetEnabled(false);
	window->Unlock();
	app.Click(BPoint(60, 30));
	EXPECT_EQ(window->received.size(), 1u);
}

TEST(Button, SpaceAndEnterInvokeTheFocusedButtonAndEnterTheDefaultOne)
{
	kits_testing::HeadlessApp app(400, 300);
	RecordingWindow* window = new RecordingWindow();
	BButton* first = new BButton(BRect(20, 20, 119, 44), "a", "First", new BMessage('frst'));
	BButton* second = new BButton(BRect(20, 60, 119, 84), "b", "Second", new BMessage('scnd'));
	window->Panel()->AddChild(first);
	window->Panel()->AddChild(second);
	window->Lock();
	// Default and focus are given to different buttons on purpose, so that the two keys below show
	// which of them each key follows.
	second->MakeDefault(true);
	first->MakeFocus(true);
	window->Unlock();
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	EXPECT_TRUE(second->IsDefault());
	EXPECT_EQ(window->DefaultButton(), second);

	// Space goes to the focused first button and Enter to the default second one, so the order of
	// the two messages tells the keys apart.
	app.Key(" ");
	app.Key("\n");
	ASSERT_EQ(window->received.size(), 2u);
	EXPECT_EQ(window->received[0].what, (uint32)'frst');
	// Enter goes to the default button, even with another one focused.
	EXPECT_EQ(window->received[1].what, (uint32)'scnd');

	// Tab moves the focus on; Space then presses the second button.
	app.Key("\t");
	EXPECT_TRUE(second->IsFocus());
	app.Key(" ");
	ASSERT_EQ(window->received.size(), 3u);
	EXPECT_EQ(window->received[2].what, (uint32)'scnd');

	// Making another button the default takes it from the first.
	window->Lock();
	first->MakeDefault(true);
	window->Unlock();
	EXPECT_FALSE(second->IsDefault());
	EXPECT_EQ(window->DefaultButton(), first);
}

TEST(Control, InvokeFailsCleanlyWhenTheTargetHasGone)
{
	kits_testing::HeadlessApp app(400, 300);
	RecordingWindow* window = new RecordingWindow();
	BWindow* other = new BWindow(BRect(300, 0, 399, 99), "other", B_TITLED_WINDOW, 0);
	BButton* button = new BButton(BRect(20, 20, 119, 44), "b", "B", new BMessage('pres'));
	window->Panel()->AddChild(button);
	window->Show();
	other->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	window->Lock();
	EXPECT_EQ(button->SetTarget(other), B_OK);
	window->Unlock();
	ASSERT_TRUE(other->Lock());
	// Quit() is called with the window locked and takes the window away together with its lock,
	// which is why no Unlock() follows.
	other->Quit();
	// The other window has to be gone before Invoke() is tried, otherwise the message could still
	// find its target.
	ASSERT_TRUE(app.WaitUntilIdle());
	window->Lock();
	// Only failure is required here, not a particular error code.
	EXPECT_NE(button->Invoke(), B_OK);
	// Without a message there is nothing to send.
	button->SetMessage(nullptr);
	EXPECT_EQ(button->Invoke(), B_BAD_VALUE);
	window->Unlock();
}

// Each view is removed and deleted between the press and the release, so the window still gets
// pointer events for a press whose view no longer exists.
TEST(Control, DeletingAControlWhileItTracksThePointerIsSafe)
{
	kits_testing::HeadlessApp app(400, 300);
	RecordingWindow* window = new RecordingWindow();
	BButton* button = new BButton(BRect(20, 20, 119, 44), "b", "B", new BMessage('pres'));
	BSlider* slider = new BSlider(BRect(20, 60, 219, 99), "s", "S", new BMessage('sldr'), 0, 10);
	// A scroll bar held on its arrow, repeating.
	BScrollBar* bar = new BScrollBar(BRect(250, 20, 264, 180), "bar", nullptr, 0, 1000, B_VERTICAL);
	window->Panel()->AddChild(button);
	window->Panel()->AddChild(slider);
	window->Panel()->AddChild(bar);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	// The views are taken one at a time, each with its own press and release, so no tracking is
	// left over when the next one starts.
	for (BView* view : std::vector<BView*>{button, slider, bar}) {
		BPoint at = center_of(view);
		// The middle of the bar, at y 100, is far from its arrows; y 25 is five pixels below its
		// top edge, on the upper part where the arrow is.
		if (view == bar)
			at.y = 25;
		app.MoveTo(at);
		app.Press();
		// system_time() counts microseconds, so this allows ten seconds.
		bigtime_t limit = system_time() + 10000000;
		// Only the scroll bar waits here. A value of 3 shows that the held arrow is repeating, so
		// the bar is deleted in the middle of that and not before it began. For the button and the
		// slider the condition is false at once.
		while (view == bar && bar->Value() < 3 && system_time() < limit)
			app.WaitUntilIdle();
		window->Lock();
		// Removal and deletion happen under one lock, so the window cannot handle an event between
		// the two.
		view->RemoveSelf();
		delete view;
		window->Unlock();
		// The pointer moves to an empty part of the panel and the mouse button comes up there,
		// which ends the press the deleted view had started.
		app.MoveTo(BPoint(10, 190));
		app.Release();
	}
	// Neither the button's nor the slider's message may go out, as no press was completed on a
	// living control.
	EXPECT_TRUE(window->received.empty());
}

TEST(CheckBox, AClickAndSpaceToggleItAndSendTheNewValue)
{
	kits_testing::HeadlessApp app(400, 300);
	RecordingWindow* window = new RecordingWindow();
	BCheckBox* box = new BCheckBox(BRect(20, 20, 159, 39), "c", "Check me", new BMessage('chck'));
	window->Panel()->AddChild(box);
	window->Lock();
	// The focus is set before the window shows, so the Space key below has somewhere to go.
	box->MakeFocus(true);
	window->Unlock();
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());

	app.Click(BPoint(30, 30));
	EXPECT_EQ(box->Value(), B_CONTROL_ON);
	app.Key(" ");
	EXPECT_EQ(box->Value(), B_CONTROL_OFF);
	app.Click(BPoint(100, 30)); // on the label
	EXPECT_EQ(box->Value(), B_CONTROL_ON);
	// One message per change, each with the value after it: on, off, on gives 1, 0, 1.
	ASSERT_EQ(window->received.size(), 3u);
	EXPECT_EQ(window->received[0].value, 1);
	EXPECT_EQ(window->received[1].value, 0);
	EXPECT_EQ(window->received[2].value, 1);
}

TEST(RadioButton, OneIsOnPerParent)
{
	kits_testing::HeadlessApp app(400, 300);
	RecordingWindow* window = new RecordingWindow();
	BRadioButton* buttons[3];
	for (int i = 0; i < 3; i++) {
		// The rows start at 20, 45 and 70 and are 19 high. Adding i to the code changes its last
		// character, so the second button, "Choice B", sends 'rad1'.
		buttons[i] = new BRadioButton(BRect(20, 20 + 25 * i, 159, 39 + 25 * i), "r",
		    (std::string("Choice ") + char('A' + i)).c_str(), new BMessage('rad0' + i));
		window->Panel()->AddChild(buttons[i]);
	}
	// Another group, under another parent.
	BBox* box = new BBox(BRect(170, 10, 290, 60), "box");
	// It has no message, so whatever happens to it leaves nothing in the window's list.
	BRadioButton* alone = new BRadioButton(BRect(10, 15, 100, 34), "x", "Other", nullptr);
	box->AddChild(alone);
	window->Panel()->AddChild(box);
	window->Lock();
	// Sets the starting state from code: the first button on in the panel's group, and the lone
	// one on in the box.
	buttons[0]->SetValue(B_CONTROL_ON);
	alone->SetValue(B_CONTROL_ON);
	window->Unlock();
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());

	// y 55 falls in the second button's rows, 45 to 64.
	app.Click(BPoint(30, 55));
	EXPECT_EQ(buttons[0]->Value(), 0);
	EXPECT_EQ(buttons[1]->Value(), 1);
	EXPECT_EQ(buttons[2]->Value(), 0);
	// The group is formed by the common parent, so a choice in the panel leaves the button inside
	// the box on.
	EXPECT_EQ(alone->Value(), 1);
	// A click on the one already on sends nothing.
	app.Click(BPoint(30, 55));
	// Two clicks but one message. The count also shows that setting the value from code, as done
	// before the window was shown, sends nothing.
	ASSERT_EQ(window->received.size(), 1u);
	EXPECT_EQ(window->received[0].what, (uint32)'rad1');
	window->Lock();
	// Setting a value from code turns off the others in the group just as a click does.
	buttons[2]->SetValue(B_CONTROL_ON);
	window->Unlock();
	EXPECT_EQ(buttons[1]->Value(), 0);
}

TEST(Slider, DraggingSendsModificationsAndTheReleaseInvokes)
{
	kits_testing::HeadlessApp app(400, 300);
	RecordingWindow* window = new RecordingWindow();
	BSlider* slider = new BSlider(
	    BRect(20, 20, 219, 79), "delay", "Delay", new BMessage('kSDl'), 0, 100, B_TRIANGLE_THUMB);
	// Two codes separate the phases: 'modi' while the thumb is dragged, 'kSDl' when it is let go.
	slider->SetModificationMessage(new BMessage('modi'));
	slider->SetLimitLabels("fast", "slow");
	slider->SetHashMarks(B_HASH_MARKS_TOP);
	slider->SetHashMarkCount(10);
	window->Panel()->AddChild(slider);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());

	window->Lock();
	// The bar's frame is in the slider's own coordinates, while the pointer works in screen
	// coordinates. The positions below are worked out from the real bar, so the test does not
	// depend on the margins around it.
	BRect bar = slider->ConvertToScreen(slider->BarFrame());
	window->Unlock();
	float y = floorf((bar.top + bar.bottom) / 2);
	app.MoveTo(BPoint(bar.left, y));
	app.Press();
	EXPECT_EQ(slider->Value(), 0);
	// Halfway along a range of 0 to 100 must give exactly 50.
	app.MoveTo(BPoint(bar.left + bar.Width() / 2, y));
	EXPECT_EQ(slider->Value(), 50);
	app.MoveTo(BPoint(bar.right + 40, y)); // beyond the end: the maximum
	EXPECT_EQ(slider->Value(), 100);
	app.Release();

	// At least the changes to 50 and to 100 and the final invocation. More modifications are
	// allowed, so the size is not fixed.
	ASSERT_GE(window->received.size(), 3u);
	EXPECT_EQ(window->received.back().what, (uint32)'kSDl');
	EXPECT_EQ(window->received.back().value, 100);
	// Checks all but the last message. Written as i + 1 < size, the bound would not wrap round if
	// the list were empty.
	for (size_t i = 0; i + 1 < window->received.size(); i++)
		EXPECT_EQ(window->received[i].what, (uint32)'modi');
	// The last modification had already reported the maximum; the release repeats it under the
	// other code.
	EXPECT_EQ(window->received[window->received.size() - 2].value, 100);

	// The arrow keys move by the key increment and invoke each time.
	window->received.clear();
	window->Lock();
	slider->MakeFocus(true);
	// From 100, two steps left give 90 and one step right gives 95; the home key then goes
	// straight to the minimum.
	slider->SetKeyIncrementValue(5);
	window->Unlock();
	app.Key("\x1c"); // left
	app.Key("\x1c");
	EXPECT_EQ(slider->Value(), 90);
	app.Key("\x1d"); // right
	EXPECT_EQ(slider->Value(), 95);
	app.Key("\x01"); // home
	EXPECT_EQ(slider->Value(), 0);
	ASSERT_FALSE(window->received.empty());
	EXPECT_EQ(window->received.back().what, (uint32)'kSDl');
	EXPECT_EQ(window->received.back().value, 0);

	window->Lock();
	slider->SetValue(1000); // kept within the limits
	EXPECT_EQ(slider->Value(), 100);
	window->Unlock();
}

// The frame is only 10 high, yet the slider has limit labels, hash marks and a triangular thumb to
// fit in. The checks demand that bar and thumb stay within the height and keep a usable size, and
// leave open what becomes of the labels.
TEST(Slider, AFrameTooLowForItsLabelsStillFitsBarAndThumb)
{
	kits_testing::HeadlessApp app(400, 300);
	RecordingWindow* window = new RecordingWindow();
	// As small as the slide show controller's.
	BSlider* slider =
	    new BSlider(BRect(20, 20, 120, 30), "delay", "", new BMessage('kSDl'), 500000, 5000000,
	        B_TRIANGLE_THUMB);
	slider->SetLimitLabels("fast", "slow");
	slider->SetHashMarks(B_HASH_MARKS_TOP);
	slider->SetHashMarkCount(10);
	window->Panel()->AddChild(slider);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	window->Lock();
	BRect bounds = slider->Bounds();
	BRect bar = slider->BarFrame();
	BRect thumb = slider->ThumbFrame();
	window->Unlock();
	EXPECT_TRUE(bounds.Contains(bar));
	// The limit labels must not squeeze the bar to nothing in a frame 100 wide.
	EXPECT_GT(bar.Width(), 20);
	EXPECT_GE(thumb.top, bounds.top);
	EXPECT_LE(thumb.bottom, bounds.bottom);
	EXPECT_GE(thumb.Height(), 3);
}

TEST(StatusBar, UpdateAdvancesAndResetStartsAgain)
{
	kits_testing::HeadlessApp app(400, 300);
	RecordingWindow* window = new RecordingWindow();
	BStatusBar* bar = new BStatusBar(BRect(20, 20, 170, 35), "Thumbnails", "Progress:", "");
	window->Panel()->AddChild(bar);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	window->Lock();
	bar->Reset("thumbnails", "");
	bar->SetMaxValue(4);
	bar->SetBarColor(tint_color(ui_color(B_KEYBOARD_NAVIGATION_COLOR), B_LIGHTEN_2_TINT));
	for (int i = 1; i <= 2; i++) {
		char text[32];
		snprintf(text, sizeof(text), "%d / %d", i, 4);
		// Update() adds to the current value, so two calls with 1 give 2. The null leaves the
		// label from Reset() alone while the trailing text is replaced.
		bar->Update(1, nullptr, text);
	}
	EXPECT_EQ(bar->CurrentValue(), 2);
	EXPECT_STREQ(bar->TrailingText(), "2 / 4");
	EXPECT_STREQ(bar->Label(), "thumbnails");
	window->Unlock();
	// The pixels are read below, so the changed bar has to be drawn first.
	ASSERT_TRUE(app.WaitUntilIdle());
	// Half the bar is filled with the bar colour.
	window->Lock();
	BRect frame = bar->ConvertToScreen(bar->BarFrame());
	rgb_color color = bar->BarColor();
	window->Unlock();
	// Packed as 0xRRGGBB to match the screen's pixels; the mask in the comparisons drops their top
	// byte.
	uint32 expected = (uint32)color.red << 16 | (uint32)color.green << 8 | color.blue;
	float y = floorf((frame.top + frame.bottom) / 2);
	// With 2 of 4 done the fill ends in the middle, so the samples at a quarter and at three
	// quarters lie well clear of its edge.
	EXPECT_EQ(app.PixelAt(BPoint(frame.left + frame.Width() * 0.25f, y)) & 0xffffff, expected);
	EXPECT_NE(app.PixelAt(BPoint(frame.left + frame.Width() * 0.75f, y)) & 0xffffff, expected);

	window->Lock();
	// The trailing text is not given here and must come back empty, not keep "2 / 4".
	bar->Reset("again");
	EXPECT_EQ(bar->CurrentValue(), 0);
	EXPECT_STREQ(bar->TrailingText(), "");
	bar->SetMaxValue(0); // nothing to show, nothing to divide by
	bar->Update(3);
	window->Unlock();
	// The wait lets the bar be drawn with a maximum of zero, the case where the filled share
	// cannot be computed by dividing.
	EXPECT_TRUE(app.WaitUntilIdle());
}

TEST(Controls, AnyLabelDrawsWithoutACrash)
{
	kits_testing::HeadlessApp app(400, 300);
	RecordingWindow* window = new RecordingWindow();
	// Far wider than any view here, whatever the font.
	const std::string longLabel(5000, 'W');
	// The bytes ff and fe never occur in UTF-8, and c3 starts a two-byte character that the
	// string's end cuts off. The fourth label is written right to left, and the null stands for no
	// label at all.
	const char* labels[] = {"", longLabel.c_str(), "bad \xff\xfe utf-8 \xc3", "עברית ومرحبا",
	    nullptr};
	BView* panel = window->Panel();
	window->Show();
	for (const char* label : labels) {
		window->Lock();
		panel->AddChild(new BButton(BRect(5, 5, 60, 25), "b", label, nullptr));
		panel->AddChild(new BCheckBox(BRect(5, 30, 60, 45), "c", label, nullptr));
		panel->AddChild(new BRadioButton(BRect(5, 50, 60, 65), "r", label, nullptr));
		panel->AddChild(new BStringView(BRect(5, 70, 60, 85), "s", label));
		BBox* box = new BBox(BRect(70, 5, 150, 60), "x");
		box->SetLabel(label);
		panel->AddChild(box);
		BSlider* slider = new BSlider(BRect(160, 5, 290, 60), "l", label, nullptr, 0, 10);
		slider->SetLimitLabels(label, label);
		panel->AddChild(slider);
		panel->AddChild(new BStatusBar(BRect(70, 70, 290, 110), "t", label, label));
		// Measuring goes through the label too, so it is tried on each control before the first
		// drawing.
		for (int32 i = 0; i < panel->CountChildren(); i++) {
			float w, h;
			panel->ChildAt(i)->GetPreferredSize(&w, &h);
			EXPECT_GE(w, 0);
			EXPECT_GE(h, 0);
		}
		// Drawing needs the window's lock, so it is given up here; the wait then covers the
		// drawing of the whole set.
		window->Unlock();
		ASSERT_TRUE(app.WaitUntilIdle());
		window->Lock();
		// Removing a child moves the rest down, so the loop takes index 0 until none is left. The
		// next label starts with an empty panel.
		while (panel->CountChildren() > 0) {
			BView* child = panel->ChildAt(0);
			child->RemoveSelf();
			delete child;
		}
		window->Unlock();
	}
}

TEST(Box, BordersAndLabelViewsLayOutTheInnerFrame)
{
	kits_testing::HeadlessApp app(400, 300);
	RecordingWindow* window = new RecordingWindow();
	BBox* fancy = new BBox(BRect(10, 10, 110, 110), "fancy", B_FOLLOW_NONE, B_WILL_DRAW,
	    B_FANCY_BORDER);
	BBox* none = new BBox(BRect(120, 10, 220, 110), "none", B_FOLLOW_NONE, B_WILL_DRAW,
	    B_NO_BORDER);
	window->Panel()->AddChild(fancy);
	window->Panel()->AddChild(none);
	window->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	window->Lock();
	EXPECT_EQ(none->InnerFrame(), none->Bounds());
	// The bounds run from 0 to 100 and the fancy border takes two pixels on each side, which
	// leaves 2 to 98.
	EXPECT_EQ(fancy->InnerFrame(), BRect(2, 2, 98, 98));
	BStringView* label = new BStringView(BRect(0, 0, 40, 15), "label", "Label");
	fancy->SetLabel(label);
	EXPECT_EQ(fancy->LabelView(), label);
	EXPECT_EQ(label->Parent(), fancy);
	// The label's last row is 15, so the inner frame now starts at 16 and no longer at 2.
	EXPECT_EQ(fancy->InnerFrame().top, 16);
	// A text label takes the place of the label view, so LabelView() is null afterwards.
	fancy->SetLabel("Text");
	EXPECT_EQ(fancy->LabelView(), nullptr);
	EXPECT_STREQ(fancy->Label(), "Text");
	window->Unlock();
	ASSERT_TRUE(app.WaitUntilIdle());
	// The fancy border's groove: a dark line with a light one inside.
	uint32 dark = app.PixelAt(BPoint(10, 60)) & 0xffffff;
	// The box's left edge is at x 10, so x 11 is the second column of its border. y 60 is halfway
	// down, away from the label at the top.
	uint32 light = app.PixelAt(BPoint(11, 60)) & 0xffffff;
	EXPECT_LT(dark & 0xff, 216u);
	EXPECT_EQ(light, 0xffffffu);
	// No border: the panel colour.
	EXPECT_EQ(app.PixelAt(BPoint(120, 60)) & 0xffffff, app.PixelAt(BPoint(150, 60)) & 0xffffff);
}
