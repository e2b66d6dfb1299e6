// A small window with a few views, to look at the window kit on a real screen:
//   kits_demo                                  (on $DISPLAY)
//   KITS_DISPLAY=headless kits_demo shot.png   (writes a screenshot of the virtual screen)
//   kits_demo --full-screen                    (a full-screen window and a floating one)
// Click the swatches to change the colour of the panel; type to write into the text line;
// Command (Ctrl) + Q quits.
#include <app/Application.h>
#include <display/headless/HeadlessDisplay.h>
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
		SetLowColor(ViewColor());
		BFont font(be_bold_font);
		font.SetSize(16);
		SetFont(&font);
		DrawString("Corvale kits", BPoint(12, 24));
		SetFont(be_plain_font);
		SetHighColor(180, 190, 210);
		DrawString("   windows, views, input", PenLocation());
	}
};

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
		StrokeArc(BRect(160, 180, 210, 230), 0, 270);
		SetPenSize(1);
	}

	void KeyDown(const char* bytes, int32 numBytes) override
	{
		if (bytes[0] == B_BACKSPACE) {
			if (!fText.empty())
				fText.pop_back();
		} else if ((uint8)bytes[0] >= 0x20) {
			fText += bytes;
		}
		Invalidate(BRect(21, 141, Bounds().right - 21, 165));
	}

	void MouseDown(BPoint) override { MakeFocus(); }

private:
	rgb_color fColor;
	std::string fText;
};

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
		fPanel->MakeFocus();
	}
	void MouseMoved(BPoint, uint32 transit, const BMessage*) override
	{
		bool hot = transit == B_ENTERED_VIEW || transit == B_INSIDE_VIEW;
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
		BRect b = Bounds();
		AddChild(new Header(BRect(0, 0, b.right, 35)));
		Panel* panel = new Panel(BRect(0, 36, b.right, b.bottom - 50));
		AddChild(panel);
		BView* bar = new BView(BRect(0, b.bottom - 49, b.right, b.bottom), "bar",
		    B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, 0);
		AddChild(bar);
		for (int i = 0; i < 4; i++)
			bar->AddChild(
			    new Swatch(BRect(12 + i * 44, 10, 12 + i * 44 + 33, 39), kColors[i], panel));
		panel->MakeFocus();
		add_demo_menus(this);
	}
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
	void ReadyToRun() override
	{
		if (!fFullScreen) {
			(new DemoWindow)->Show();
			return;
		}
		BRect screen = BScreen().Frame();
		BWindow* full = new BWindow(screen, "full screen", B_NO_BORDER_WINDOW_LOOK,
		    B_NORMAL_WINDOW_FEEL, B_QUIT_ON_WINDOW_CLOSE);
		FullScreenView* view = new FullScreenView(full->Bounds());
		full->AddChild(view);
		view->MakeFocus();
		full->Show();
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
	bool fullScreen = argc > 1 && strcmp(argv[1], "--full-screen") == 0;
	DemoApp app(fullScreen);
	if (argc > 1 && !fullScreen) {
		// Draw, write the screen, quit (the headless screen has nobody to look at it).
		std::string path = argv[1];
		std::thread([path] {
			snooze(500000);
			if (auto* screen = dynamic_cast<display::HeadlessDisplay*>(display::Display::Current()))
				screen->Screenshot(path.c_str());
			be_app->PostMessage(B_QUIT_REQUESTED);
		}).detach();
	}
	app.Run();
	return 0;
}
