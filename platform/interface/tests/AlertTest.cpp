// Alerts: answered by key and by click, synchronously from a window's thread (which keeps
// drawing, while the other windows go on) and asynchronously through an invoker.
#include <interface/Alert.h>

#include <app/Application.h>
#include <app/Invoker.h>
#include <app/Message.h>
#include <interface/Button.h>
#include <interface/Screen.h>
#include <interface/View.h>
#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <cmath>

#include <atomic>
#include <thread>

#include "testing/HeadlessApp.h"

namespace {

// The alert on screen, once it is there.
BAlert*
wait_for_alert(kits_testing::HeadlessApp& app)
{
	bigtime_t limit = system_time() + 10000000;
	while (system_time() < limit) {
		for (int32 i = 0; i < BPrivate::count_windows(); i++) {
			BAlert* alert = dynamic_cast<BAlert*>(BPrivate::window_at(i));
			if (alert != nullptr && !alert->IsHidden() && alert->Thread() >= 0) {
				app.WaitUntilIdle();
				return alert;
			}
		}
		app.WaitUntilIdle();
	}
	return nullptr;
}

BPoint
button_center(BAlert* alert, int32 index)
{
	alert->Lock();
	BButton* button = alert->ButtonAt(index);
	BRect r = button->ConvertToScreen(button->Bounds());
	alert->Unlock();
	return BPoint(floorf((r.left + r.right) / 2), floorf((r.top + r.bottom) / 2));
}

// A window whose MessageReceived shows an alert synchronously, painting itself in a new colour
// just before.
class AskingWindow : public BWindow
{
public:
	AskingWindow(BRect frame) : BWindow(frame, "asking", B_TITLED_WINDOW, 0)
	{
		fView = new BView(Bounds(), "v", B_FOLLOW_ALL, B_WILL_DRAW);
		fView->SetViewColor(200, 0, 0);
		AddChild(fView);
	}
	void MessageReceived(BMessage* message) override
	{
		if (message->what != 'ask ') {
			BWindow::MessageReceived(message);
			return;
		}
		fView->SetViewColor(0, 0, 200);
		fView->Invalidate();
		BAlert* alert = new BAlert("question", "File already exists", "Continue", "Cancel",
		    nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
		answer = alert->Go();
		answered = true;
	}
	std::atomic<int32> answer{-2};
	std::atomic<bool> answered{false};

private:
	BView* fView;
};

// Another window that keeps drawing: each 'colr' paints it anew.
class PaintingWindow : public BWindow
{
public:
	PaintingWindow(BRect frame) : BWindow(frame, "painting", B_TITLED_WINDOW, 0)
	{
		fView = new BView(Bounds(), "v", B_FOLLOW_ALL, B_WILL_DRAW);
		fView->SetViewColor(0, 0, 0);
		AddChild(fView);
	}
	void MessageReceived(BMessage* message) override
	{
		int32 green = 0;
		if (message->what == 'colr' && message->FindInt32("green", &green) == B_OK) {
			fView->SetViewColor(0, (uint8)green, 0);
			fView->Invalidate();
			return;
		}
		BWindow::MessageReceived(message);
	}

private:
	BView* fView;
};

} // namespace

TEST(Alert, ASynchronousAlertFromAWindowKeepsThatWindowDrawnAndTheOthersGoingOn)
{
	for (bool byKey : {true, false}) {
		SCOPED_TRACE(byKey);
		kits_testing::HeadlessApp app(800, 600);
		AskingWindow* asking = new AskingWindow(BRect(0, 0, 199, 149));
		PaintingWindow* painting = new PaintingWindow(BRect(600, 400, 799, 599));
		asking->Show();
		painting->Show();
		ASSERT_TRUE(app.WaitUntilIdle());
		asking->PostMessage('ask ');
		BAlert* alert = wait_for_alert(app);
		ASSERT_NE(alert, nullptr);
		EXPECT_FALSE(asking->answered);
		// Centred over the screen.
		BRect frame = alert->Frame();
		EXPECT_NEAR((frame.left + frame.right) / 2, 400, 1);
		EXPECT_NEAR((frame.top + frame.bottom) / 2, 300, 1);
		// The blocked window drew what it invalidated before asking.
		EXPECT_EQ(app.PixelAt(BPoint(5, 5)) & 0xffffff, 0x0000c8u);
		// The other window goes on.
		for (int32 green : {100, 180}) {
			BMessage paint('colr');
			paint.AddInt32("green", green);
			painting->PostMessage(&paint);
			ASSERT_TRUE(app.WaitUntilIdle());
			EXPECT_EQ(app.PixelAt(BPoint(700, 500)) & 0xffffff, (uint32)green << 8);
		}
		// A click on the blocked window changes nothing.
		app.Click(BPoint(5, 5));
		EXPECT_FALSE(asking->answered);

		if (byKey)
			app.Key("\x1b"); // Escape: the cancel button
		else
			app.Click(button_center(alert, 0));
		ASSERT_TRUE(app.WaitUntilIdle());
		EXPECT_TRUE(asking->answered);
		EXPECT_EQ(asking->answer, byKey ? 1 : 0);
	}
}

TEST(Alert, EnterPressesTheDefaultButtonAndShortcutsTheirs)
{
	kits_testing::HeadlessApp app(800, 600);
	struct Case
	{
		const char* keys;
		int32 expected;
	};
	for (Case c : {Case{"\n", 2}, Case{"m", 0}, Case{"\x1b", 0}}) {
		SCOPED_TRACE(c.keys);
		std::atomic<int32> answer{-2};
		std::thread asker([&] {
			BAlert* alert = new BAlert("About", "A program", "Mail me", "Come to my place",
			    "Thanks !", B_WIDTH_FROM_LABEL, B_INFO_ALERT);
			alert->SetShortcut(0, 'm');
			// From a thread that is no window's: a plain wait.
			answer = alert->Go();
		});
		ASSERT_NE(wait_for_alert(app), nullptr);
		app.Key(c.keys);
		asker.join();
		EXPECT_EQ(answer, c.expected);
	}
}

TEST(Alert, AnAsynchronousAlertAnswersItsInvoker)
{
	kits_testing::HeadlessApp app(800, 600);
	class Receiver : public BWindow
	{
	public:
		Receiver() : BWindow(BRect(0, 0, 99, 99), "receiver", B_TITLED_WINDOW, 0) {}
		void MessageReceived(BMessage* message) override
		{
			int32 value = -2;
			if (message->what == 'answ' && message->FindInt32("which", &value) == B_OK)
				which = value;
			else
				BWindow::MessageReceived(message);
		}
		std::atomic<int32> which{-2};
	};
	Receiver* receiver = new Receiver();
	receiver->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	BAlert* alert = new BAlert("error", "Cannot save prefs. Dunno why ?", "OK");
	EXPECT_EQ(alert->Go(new BInvoker(new BMessage('answ'), receiver)), B_OK);
	ASSERT_EQ(wait_for_alert(app), alert);
	app.Click(button_center(alert, 0));
	ASSERT_TRUE(app.WaitUntilIdle());
	EXPECT_EQ(receiver->which, 0);
	// The alert went with its answer.
	for (int32 i = 0; i < BPrivate::count_windows(); i++)
		EXPECT_EQ(dynamic_cast<BAlert*>(BPrivate::window_at(i)), nullptr);
}

TEST(Alert, ButtonWidthsFollowTheirMode)
{
	kits_testing::HeadlessApp app(800, 600);
	float widths[3][2];
	button_width modes[] = {B_WIDTH_AS_USUAL, B_WIDTH_FROM_WIDEST, B_WIDTH_FROM_LABEL};
	for (int m = 0; m < 3; m++) {
		BAlert* alert = new BAlert("w", "text", "OK", "A much longer label", nullptr, modes[m]);
		for (int i = 0; i < 2; i++)
			widths[m][i] = alert->ButtonAt(i)->Bounds().Width();
		alert->Lock();
		alert->Quit();
	}
	EXPECT_GE(widths[0][0], 74); // as usual: at least the usual width
	EXPECT_GT(widths[0][1], widths[0][0]);
	EXPECT_EQ(widths[1][0], widths[1][1]); // from the widest: all alike
	EXPECT_LT(widths[2][0], widths[0][0]); // from the label: as narrow as the label
}

namespace {

// A key press as a display back end delivers it, made now.
BMessage
space_key()
{
	BMessage key(B_KEY_DOWN);
	key.AddInt64("when", system_time());
	key.AddInt32("modifiers", 0);
	key.AddInt32("key", 0);
	key.AddInt32("raw_char", ' ');
	key.AddString("bytes", " ");
	return key;
}

} // namespace

TEST(Alert, WhileItIsShownTheApplicationsOtherWindowsTakeNoInput)
{
	// Whatever the window manager does: the input reaches the other window, which drops it.
	kits_testing::HeadlessApp app(800, 600);
	class Counting : public BWindow
	{
	public:
		Counting() : BWindow(BRect(0, 0, 199, 99), "other", B_TITLED_WINDOW, 0)
		{
			button = new BButton(BRect(10, 10, 100, 40), "b", "Press", new BMessage('pres'));
			AddChild(button);
			button->MakeFocus(true);
		}
		void MessageReceived(BMessage* message) override
		{
			if (message->what == 'pres')
				presses++;
			else
				BWindow::MessageReceived(message);
		}
		BButton* button;
		std::atomic<int> presses{0};
	};
	Counting* other = new Counting();
	other->Show();
	ASSERT_TRUE(app.WaitUntilIdle());
	BMessage before = space_key();
	other->PostMessage(&before);
	ASSERT_TRUE(app.WaitUntilIdle());
	EXPECT_EQ(other->presses, 1);

	BAlert* alert = new BAlert("modal", "Modal to the application", "OK");
	alert->Go(nullptr);
	ASSERT_EQ(wait_for_alert(app), alert);
	BMessage during = space_key();
	other->PostMessage(&during);
	ASSERT_TRUE(app.WaitUntilIdle());
	EXPECT_EQ(other->presses, 1);
	BMessage late = space_key(); // made now, handled after the alert went
	app.Key("\n");
	ASSERT_TRUE(app.WaitUntilIdle());
	other->PostMessage(&late);
	ASSERT_TRUE(app.WaitUntilIdle());
	EXPECT_EQ(other->presses, 1);

	BMessage after = space_key();
	other->PostMessage(&after);
	ASSERT_TRUE(app.WaitUntilIdle());
	EXPECT_EQ(other->presses, 2);
}

TEST(Alert, ASynchronousAlertFromTheApplicationsThreadIsAnswered)
{
	// As an about box shown from ReadyToRun: the application's own thread waits.
	kits_testing::HeadlessApp app(800, 600);
	class Asker : public BHandler
	{
	public:
		void MessageReceived(BMessage* message) override
		{
			if (message->what != 'ask ') {
				BHandler::MessageReceived(message);
				return;
			}
			BAlert* alert = new BAlert("About", "About this program", "Mail me",
			    "Come to my place", "Thanks !", B_WIDTH_FROM_LABEL, B_INFO_ALERT);
			answer = alert->Go();
		}
		std::atomic<int32> answer{-2};
	};
	Asker* asker = new Asker;
	ASSERT_TRUE(app.App()->Lock());
	app.App()->AddHandler(asker);
	app.App()->Unlock();
	BMessenger(asker).SendMessage('ask ');
	// The application is busy waiting: look for the alert without waiting for idle.
	BAlert* alert = nullptr;
	for (int i = 0; i < 10000 && alert == nullptr; i++) {
		for (int32 w = 0; w < BPrivate::count_windows(); w++) {
			BAlert* a = dynamic_cast<BAlert*>(BPrivate::window_at(w));
			if (a != nullptr && a->Thread() >= 0 &&
			    app.Screen()->ActiveWindow() == BPrivate::display_window_of(a))
				alert = a;
		}
		if (alert == nullptr)
			snooze(1000);
	}
	ASSERT_NE(alert, nullptr);
	// A key that reaches the alert before it has set up its default button answers nothing: press
	// again, a while apart, until it is answered.
	for (int press = 0; press < 15 && asker->answer == -2; press++) {
		app.Screen()->PressKey("\n", 0, 0);
		app.Screen()->ReleaseKey("\n", 0, 0);
		for (int i = 0; i < 2000 && asker->answer == -2; i++)
			snooze(1000);
	}
	EXPECT_EQ(asker->answer, 2);
	ASSERT_TRUE(app.WaitUntilIdle());
	app.App()->Lock();
	app.App()->RemoveHandler(asker);
	app.App()->Unlock();
	delete asker;
}
