// A small window with a few views, to look at the window kit on a real screen:
//   kits_demo                                  (on $DISPLAY)
//   KITS_DISPLAY=headless kits_demo shot.png   (writes a screenshot of the virtual screen)
//   kits_demo --full-screen                    (a full-screen window and a floating one)
// Click the swatches to change the colour of the panel; type to write into the text line;
// Command (Ctrl) + Q quits. A second window shows every control: buttons (one asks with an
// alert), check boxes, radio buttons, sliders, a status bar, boxes and a scroll view.
#include <app/Application.h>
#include <app/Invoker.h>
#include <app/Message.h>
#include <display/headless/HeadlessDisplay.h>
#include <interface/Alert.h>
#include <interface/Box.h>
#include <interface/Button.h>
#include <interface/CheckBox.h>
#include <interface/RadioButton.h>
#include <interface/ScrollBar.h>
#include <interface/ScrollView.h>
#include <interface/Slider.h>
#include <interface/StatusBar.h>
#include <interface/StringView.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/Screen.h>
#include <interface/View.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <cstring>
#include <string>
#include <thread>

void add_demo_menus(BWindow* window); // demo_menus.cpp

namespace {

// The swatches show these in order, and DemoWindow's loop counts to four to match. Index 3 is also
// the panel's first colour.
const rgb_color kColors[] = {
    {216, 80, 64, 255}, {232, 176, 56, 255}, {88, 168, 96, 255}, {64, 120, 200, 255}};

class Header : public BView
{
public:
	Header(BRect frame) : BView(frame, "header", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_WILL_DRAW)
	{
		SetViewColor(48, 56, 72);
	}
	void Draw(BRect) override
	{
		SetHighColor(240, 240, 240);
		// Text edges are smoothed towards the low colour, so it has to match the background or the
		// letters get a fringe.
		SetLowColor(ViewColor());
		// A copy, so that the size change below stays out of the shared bold font.
		BFont font(be_bold_font);
		font.SetSize(16);
		SetFont(&font);
		DrawString("Corvale kits", BPoint(12, 24));
		SetFont(be_plain_font);
		SetHighColor(180, 190, 210);
		// DrawString leaves the pen at the end of what it drew. Starting there puts this text
		// right behind the title, whatever width the bold font gives it.
		DrawString("   windows, views, input", PenLocation());
	}
};

// Shows the chosen colour and the typed text. Swatch::MouseDown calls SetColor, KeyDown edits
// fText, and both just invalidate: the drawing itself happens in Draw, from the two fields.
class Panel : public BView
{
public:
	Panel(BRect frame) :
	    BView(frame, "panel", B_FOLLOW_ALL, B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE),
	    fColor(kColors[3])
	{
		SetViewColor(250, 250, 250);
	}

	void SetColor(rgb_color color)
	{
		fColor = color;
		Invalidate();
	}

	void Draw(BRect) override
	{
		BRect b = Bounds();
		SetHighColor(fColor);
		FillRoundRect(BRect(20, 20, b.right - 20, 120), 10, 10);
		SetHighColor(tint_color(fColor, B_DARKEN_2_TINT));
		StrokeRoundRect(BRect(20, 20, b.right - 20, 120), 10, 10);
		SetHighColor(255, 255, 255);
		// The label lies on the coloured box, so the low colour follows fColor here and goes back
		// to the view colour for the text line below.
		SetLowColor(fColor);
		DrawString("Click a swatch, then type:", BPoint(36, 50));
		SetLowColor(ViewColor());
		SetHighColor(tint_color(ViewColor(), B_DARKEN_2_TINT));
		StrokeRect(BRect(20, 140, b.right - 20, 166));
		SetHighColor(30, 30, 30);
		DrawString(fText.empty() ? "(nothing typed yet)" : fText.c_str(), BPoint(28, 158));
		SetHighColor(kColors[0]);
		FillEllipse(BRect(20, 180, 70, 230));
		SetHighColor(kColors[1]);
		FillTriangle(BPoint(90, 230), BPoint(115, 180), BPoint(140, 230));
		SetHighColor(kColors[2]);
		SetPenSize(3);
		// Angles are in degrees, counterclockwise from the right, so this leaves the lower right
		// quarter open.
		StrokeArc(BRect(160, 180, 210, 230), 0, 270);
		// The pen size stays with the view between updates. Left at 3, it would thicken the
		// outlines at the top of the next Draw.
		SetPenSize(1);
	}

	void KeyDown(const char* bytes, int32 numBytes) override
	{
		// Backspace on an empty line does nothing, since pop_back on an empty string is undefined.
		if (bytes[0] == B_BACKSPACE) {
			if (!fText.empty())
				fText.pop_back();
		} else if ((uint8)bytes[0] >= 0x20) {
			fText += bytes;
		}
		// Just the inside of the text line's frame: the frame runs from 20,140 to right - 20,166,
		// and this is one pixel less on each side.
		Invalidate(BRect(21, 141, Bounds().right - 21, 165));
	}

	// Key presses go to the focus view, so a click has to claim the focus before typing reaches
	// KeyDown.
	void MouseDown(BPoint) override { MakeFocus(); }

private:
	rgb_color fColor;
	std::string fText;
};

// A colour button at the bottom of the window. It needs no fill of its own in Draw, because its
// view colour is the swatch colour and the background is painted before Draw runs.
class Swatch : public BView
{
public:
	Swatch(BRect frame, rgb_color color, Panel* panel) :
	    BView(frame, "swatch", B_FOLLOW_LEFT | B_FOLLOW_BOTTOM, B_WILL_DRAW), fColor(color),
	    fPanel(panel)
	{
		SetViewColor(color);
	}
	void MouseDown(BPoint) override
	{
		fPanel->SetColor(fColor);
		// The click hands the focus back to the panel, so the user can go on typing at once.
		fPanel->MakeFocus();
	}
	void MouseMoved(BPoint, uint32 transit, const BMessage*) override
	{
		bool hot = transit == B_ENTERED_VIEW || transit == B_INSIDE_VIEW;
		// Moves arrive in a stream while the pointer is inside. Redrawing on a change alone avoids
		// needless updates, and the repainted background removes the outline once fHot is false.
		if (hot != fHot) {
			fHot = hot;
			Invalidate();
		}
	}
	void Draw(BRect) override
	{
		if (fHot) {
			SetHighColor(255, 255, 255);
			StrokeRect(Bounds());
		}
	}

private:
	rgb_color fColor;
	// Borrowed: the panel belongs to the same window's view tree, and the swatch never deletes it.
	Panel* fPanel;
	bool fHot = false;
};

class DemoWindow : public BWindow
{
public:
	DemoWindow() :
	    BWindow(
	        BRect(80, 60, 559, 459), "Corvale kits demo", B_DOCUMENT_WINDOW, B_QUIT_ON_WINDOW_CLOSE)
	{
		// BRect edges are inclusive, so the frame above is 480 by 400 pixels and the bounds end at
		// 479 and 399. The panel then covers rows 36 to 349 and the bar 350 to 399, with no gap or
		// overlap.
		BRect b = Bounds();
		AddChild(new Header(BRect(0, 0, b.right, 35)));
		Panel* panel = new Panel(BRect(0, 36, b.right, b.bottom - 50));
		AddChild(panel);
		BView* bar = new BView(BRect(0, b.bottom - 49, b.right, b.bottom), "bar",
		    B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, 0);
		AddChild(bar);
		// Each swatch is 34 pixels wide in steps of 44, which leaves gaps of 10: the first spans
		// 12 to 45, the last 144 to 177.
		for (int i = 0; i < 4; i++)
			bar->AddChild(
			    new Swatch(BRect(12 + i * 44, 10, 12 + i * 44 + 33, 39), kColors[i], panel));
		panel->MakeFocus();
		// Comes after the other views are added, because add_demo_menus shifts the children it
		// finds at that moment.
		add_demo_menus(this);
	}
};

// Codes the controls send to their window. The buttons' codes are handled in
// ControlsWindow::MessageReceived; kMsgSlide has no case there and goes on to BWindow.
enum
{
	kMsgAsk = 'dAsk',
	kMsgStep = 'dStp',
	kMsgSlide = 'dSld',
	kMsgAnswer = 'dAns',
};

// A long list of lines to scroll through.
class Lines : public BView
{
public:
	Lines(BRect frame) : BView(frame, "lines", B_FOLLOW_ALL, B_WILL_DRAW)
	{
		SetViewColor(255, 255, 255);
	}
	void Draw(BRect update) override
	{
		SetLowColor(ViewColor());
		// Draws just the lines that touch the update rectangle, 16 pixels each. For an update from
		// 40 to 90 it starts at i = 2 (top at 32) and ends with i = 5 (top at 80), so scrolling by
		// a little stays cheap. The list stops after 100 lines.
		for (int i = (int)(update.top / 16); i * 16 <= update.bottom && i < 100; i++) {
			char text[64];
			snprintf(text, sizeof(text), "Line %d of the scrolled document", i + 1);
			SetHighColor(i % 2 ? 60 : 20, 20, i % 2 ? 120 : 20);
			DrawString(text, BPoint(6, i * 16 + 12));
		}
	}
};

// Builds its controls in the constructor as a tree of boxes under one background view; the tree
// owns them. The window keeps a pointer to the status bar alone, since that is what its message
// handlers change.
class ControlsWindow : public BWindow
{
public:
	ControlsWindow() :
	    BWindow(BRect(580, 60, 1009, 519), "Controls", B_TITLED_WINDOW, B_QUIT_ON_WINDOW_CLOSE)
	{
		BView* top = new BView(Bounds(), "top", B_FOLLOW_ALL, B_WILL_DRAW);
		AddChild(top);

		BBox* buttons = new BBox(BRect(10, 8, 205, 130), "buttons");
		buttons->SetLabel("Buttons");
		top->AddChild(buttons);
		BButton* ask = new BButton(BRect(12, 24, 182, 50), "ask", "Ask a question…", new BMessage(kMsgAsk));
		buttons->AddChild(ask);
		BButton* step = new BButton(BRect(12, 58, 182, 84), "step", "Advance progress", new BMessage(kMsgStep));
		buttons->AddChild(step);
		BButton* off = new BButton(BRect(12, 92, 182, 116), "off", "Disabled", nullptr);
		off->SetEnabled(false);
		buttons->AddChild(off);

		BBox* choices = new BBox(BRect(215, 8, 419, 130), "choices");
		choices->SetLabel("Choices");
		top->AddChild(choices);
		const char* checks[] = {"Show hidden files", "Sort folders first"};
		for (int i = 0; i < 2; i++) {
			BCheckBox* box = new BCheckBox(BRect(12, 22 + i * 22, 190, 40 + i * 22), "check", checks[i], nullptr);
			box->SetValue(i == 0 ? B_CONTROL_ON : B_CONTROL_OFF);
			choices->AddChild(box);
		}
		// A box of its own for the radio buttons: they switch each other off among siblings, so
		// the parent view is what makes them a group.
		BBox* radios = new BBox(BRect(10, 68, 194, 116), "radios", B_FOLLOW_LEFT | B_FOLLOW_TOP,
		    B_WILL_DRAW, B_PLAIN_BORDER);
		choices->AddChild(radios);
		const char* views[] = {"List", "Icons", "Tree"};
		for (int i = 0; i < 3; i++) {
			BRadioButton* radio = new BRadioButton(BRect(6 + i * 58, 14, 60 + i * 58, 32), "view", views[i], nullptr);
			if (i == 1)
				radio->SetValue(B_CONTROL_ON);
			radios->AddChild(radio);
		}
		BStringView* caption = new BStringView(BRect(10, 2, 170, 14), "caption", "View as");
		BFont small(be_plain_font);
		small.SetSize(10);
		caption->SetFont(&small);
		// A view can stand in for the box's text label. The box takes it over, so it is not added
		// with AddChild.
		radios->SetLabel(caption);

		BBox* sliders = new BBox(BRect(10, 138, 419, 250), "sliders");
		sliders->SetLabel("Sliders and progress");
		top->AddChild(sliders);
		BSlider* volume = new BSlider(BRect(12, 22, 196, 74), "volume", "Volume", nullptr, 0, 100);
		volume->SetHashMarks(B_HASH_MARKS_BOTTOM);
		// Eleven marks over 0 to 100 give one every 10, counting both ends. The value 65 set below
		// falls midway between two of them.
		volume->SetHashMarkCount(11);
		volume->SetLimitLabels("Quiet", "Loud");
		rgb_color fill = tint_color(ui_color(B_KEYBOARD_NAVIGATION_COLOR), B_LIGHTEN_1_TINT);
		volume->UseFillColor(true, &fill);
		volume->SetValue(65);
		sliders->AddChild(volume);
		BSlider* delay = new BSlider(BRect(208, 22, 396, 74), "delay", "Slide delay",
		    new BMessage(kMsgSlide), 500000, 5000000, B_TRIANGLE_THUMB);
		delay->SetHashMarks(B_HASH_MARKS_TOP);
		// Ten marks from 500000 to 5000000 are 500000 apart, so the starting value 3000000 sits on
		// the sixth.
		delay->SetHashMarkCount(10);
		delay->SetLimitLabels("fast", "slow");
		delay->SetValue(3000000);
		sliders->AddChild(delay);
		fStatus = new BStatusBar(BRect(12, 80, 396, 104), "progress", "Reading: ", "files");
		fStatus->SetMaxValue(10);
		// Update adds to the current value, so the bar starts at 6 of 10.
		fStatus->Update(6, "Pictures", "6 / 10 ");
		sliders->AddChild(fStatus);

		Lines* lines = new Lines(BRect(0, 0, 380, 150));
		BScrollView* scroll = new BScrollView("scoll_lines", lines, B_FOLLOW_ALL, B_WILL_DRAW,
		    true, true, B_FANCY_BORDER);
		// The scroll view takes its frame from the view it wraps, which lies at 0,0, so it has to
		// be moved into place afterwards.
		scroll->MoveTo(10, 260);
		top->AddChild(scroll);
		BScrollBar* v = scroll->ScrollBar(B_VERTICAL);
		// The document is 100 lines of 16 pixels and the view shows 151 of these 1600. Scrolling
		// ends at 1449, where the last line touches the bottom edge. Both numbers follow from
		// Lines::Draw and the frame above and must change with them.
		v->SetRange(0, 100 * 16 - 151);
		v->SetProportion(151.0f / 1600);
		// A small step is one line. A large step is 140, a little less than the 151 visible, so
		// that some text stays in sight.
		v->SetSteps(16, 140);
		BScrollBar* h = scroll->ScrollBar(B_HORIZONTAL);
		h->SetRange(0, 200);
		// Matches the range: 381 visible pixels of 381 + 200 is about 0.65.
		h->SetProportion(0.65f);

		// As small as a slide show controller's: the limit labels go beside the bar.
		BSlider* compact = new BSlider(BRect(10, 434, 160, 445), "compact", "", nullptr, 0, 10,
		    B_TRIANGLE_THUMB);
		compact->SetLimitLabels("fast", "slow");
		compact->SetHashMarks(B_HASH_MARKS_TOP);
		compact->SetHashMarkCount(10);
		compact->SetValue(4);
		top->AddChild(compact);

		// The message goes to this window, so the button closes it just as a close request from
		// the user would.
		BButton* quit = new BButton(BRect(334, 428, 419, 452), "quit", "Close", new BMessage(B_QUIT_REQUESTED));
		top->AddChild(quit);
		quit->MakeDefault(true);
		ask->MakeFocus(true);
	}

	void MessageReceived(BMessage* message) override
	{
		switch (message->what) {
		case kMsgAsk: {
			BAlert* alert = new BAlert("Question", "Replace the file \"holiday.jpg\"? A file of "
			    "that name already exists in this folder.", "Cancel", "Replace", nullptr,
			    B_WIDTH_AS_USUAL, B_WARNING_ALERT);
			// Go without an invoker waits for the answer and returns the button's index, 0 for
			// Cancel and 1 for Replace. The alert deletes itself, so the pointer must not be used
			// after this.
			int32 answer = alert->Go();
			fStatus->SetText(answer == 1 ? "Replaced" : "Kept");
			break;
		}
		case kMsgStep:
			// A full bar starts again before the step is added. From the initial 6, four presses
			// reach 10 and the fifth resets to 0 and then shows 1.
			if (fStatus->CurrentValue() >= fStatus->MaxValue())
				fStatus->Reset("Reading: ", "files");
			fStatus->Update(1);
			break;
		default:
			BWindow::MessageReceived(message);
		}
	}

private:
	BStatusBar* fStatus;
};

// "kits_demo --full-screen": a borderless window over the whole screen with a floating
// controller above it, as a slide show has; Escape quits.
class FullScreenView : public BView
{
public:
	FullScreenView(BRect frame) : BView(frame, "full", B_FOLLOW_ALL, B_WILL_DRAW)
	{
		SetViewColor(20, 20, 24);
	}
	void Draw(BRect) override
	{
		SetHighColor(kColors[3]);
		BRect b = Bounds();
		FillEllipse(BRect(
		    b.Width() / 2 - 100, b.Height() / 2 - 100, b.Width() / 2 + 100, b.Height() / 2 + 100));
	}
	void KeyDown(const char* bytes, int32) override
	{
		// Other keys end here, as they are not passed on to BView. This view receives keys because
		// ReadyToRun gives it the focus.
		if (bytes[0] == B_ESCAPE)
			be_app->PostMessage(B_QUIT_REQUESTED);
	}
};

class DemoApp : public BApplication
{
public:
	DemoApp(bool fullScreen) :
	    BApplication("application/x-vnd.corvale-kits-demo"), fFullScreen(fullScreen)
	{
	}
	// Runs once the application's loop has started. The windows are not kept in fields: a window
	// runs in its own thread after Show and deletes itself when it quits.
	void ReadyToRun() override
	{
		if (!fFullScreen) {
			(new DemoWindow)->Show();
			(new ControlsWindow)->Show();
			return;
		}
		BRect screen = BScreen().Frame();
		BWindow* full = new BWindow(screen, "full screen", B_NO_BORDER_WINDOW_LOOK,
		    B_NORMAL_WINDOW_FEEL, B_QUIT_ON_WINDOW_CLOSE);
		FullScreenView* view = new FullScreenView(full->Bounds());
		full->AddChild(view);
		view->MakeFocus();
		full->Show();
		// 200 by 40 pixels, with 11 rows of the screen left free below it. The floating type keeps
		// it above the full-screen window, even when that one is clicked.
		BWindow* controller = new BWindow(BRect(5, screen.bottom - 50, 204, screen.bottom - 11),
		    "controller", B_FLOATING_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE);
		BView* bar = new BView(controller->Bounds(), "bar", B_FOLLOW_ALL, 0);
		bar->SetViewColor(kColors[1]);
		controller->AddChild(bar);
		controller->Show();
	}

private:
	bool fFullScreen;
};

} // namespace

int
main(int argc, char** argv)
{
	// Any other first argument is taken as the path of the PNG to write.
	bool fullScreen = argc > 1 && strcmp(argv[1], "--full-screen") == 0;
	DemoApp app(fullScreen);
	if (argc > 1 && !fullScreen) {
		// Draw, write the screen, quit (the headless screen has nobody to look at it).
		std::string path = argv[1];
		// Started before Run, which does not return until the application quits. The path is
		// captured by value, because the detached thread goes on after this block has ended.
		std::thread([path] {
			snooze(500000);
			// On another kind of display the cast gives null: no file is written, but the program
			// still quits.
			if (auto* screen = dynamic_cast<display::HeadlessDisplay*>(display::Display::Current()))
				screen->Screenshot(path.c_str());
			be_app->PostMessage(B_QUIT_REQUESTED);
		}).detach();
	}
	app.Run();
	return 0;
}
