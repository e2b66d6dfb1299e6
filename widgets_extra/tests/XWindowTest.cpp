#include "widgets_extra/XWindow.h"

#include <app/Application.h>
#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "testing/TestHome.h"

#include "testing/HeadlessApp.h"

namespace {

constexpr uint32 kBrowserColor = 0xc80000; // (200, 0, 0)
constexpr uint32 kLit = 0xc8c8fe;          // (200, 200, 254)
constexpr uint32 kUnlit = 0xfefefe;        // (254, 254, 254)

// The window the box is opened over: red, counting the link messages it gets.
class Browser : public BWindow
{
public:
	Browser(BRect frame) : BWindow(frame, "browser", B_TITLED_WINDOW, 0)
	{
		BView* view = new BView(Bounds(), "content", B_FOLLOW_ALL, B_WILL_DRAW);
		view->SetViewColor(200, 0, 0);
		AddChild(view);
	}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == kMsgOpenAbout) {
			// As the browser's About command does, from this window's thread.
			about = new XWindow(Frame().InsetByCopy(-1, -1), "xxx", BMessenger(this));
			about->Show();
		} else if (message->what == kMsgCapture) {
			// A view of a window not yet shown, laid over this one, grabs the screen.
			void* pointer = nullptr;
			message->FindPointer("window", &pointer);
			BWindow* window = static_cast<BWindow*>(pointer);
			window->Lock();
			((XBackground*)window->ChildAt(0))->CaptureScreen(B_MAIN_SCREEN_ID);
			window->Unlock();
		} else if (message->what == kMsgMailLink)
			mail++;
		else if (message->what == kMsgWebLink)
			web++;
		else
			BWindow::MessageReceived(message);
	}
	static constexpr uint32 kMsgOpenAbout = 'opab';
	static constexpr uint32 kMsgCapture = 'capt';
	XWindow* about = nullptr;
	std::atomic<int> mail{0};
	std::atomic<int> web{0};
};

struct Fixture
{
	explicit Fixture(BRect browserFrame, bool open = true) : app(800, 600)
	{
		browser = new Browser(browserFrame);
		browser->Show();
		EXPECT_TRUE(app.WaitUntilIdle());
		if (!open)
			return;
		browser->PostMessage(Browser::kMsgOpenAbout);
		EXPECT_TRUE(app.WaitUntilIdle());
		about = browser->about;
		messenger = BMessenger(about);
	}
	~Fixture()
	{
		if (about != nullptr && messenger.IsValid() && about->Lock())
			about->Quit();
		browser->Lock();
		browser->Quit();
	}
	bool AboutOpen() { return messenger.IsValid(); }
	// A window that quits leaves the registry as its thread ends, just after its last dispatch:
	// waits for that (for a generous while).
	bool AboutClosed()
	{
		for (bigtime_t end = system_time() + 10000000; system_time() < end; snooze(1000)) {
			if (!messenger.IsValid())
				return true;
		}
		return false;
	}
	// Screen point of a point of the box's view.
	BPoint OnScreen(BPoint where)
	{
		about->Lock();
		BPoint p = about->Background()->ConvertToScreen(where);
		about->Unlock();
		return p;
	}
	uint32 Pixel(BPoint viewPoint) { return app.PixelAt(OnScreen(viewPoint)) & 0xffffff; }
	BRect Rect(bool mail)
	{
		about->Lock();
		BRect r = mail ? about->Background()->MailRect() : about->Background()->WebRect();
		about->Unlock();
		return r;
	}
	uint32 Hot()
	{
		about->Lock();
		uint32 hot = about->Background()->Hot();
		about->Unlock();
		return hot;
	}
	// The snapshot's pixel under a point of the view.
	uint32 Under(BPoint where)
	{
		about->Lock();
		const BBitmap* snapshot = about->Background()->Snapshot();
		uint32 c = 0;
		if (snapshot != nullptr) {
			const uint8* p = (const uint8*)snapshot->Bits() +
			                 (size_t)where.y * snapshot->BytesPerRow() + (size_t)where.x * 4;
			c = (uint32)p[2] << 16 | (uint32)p[1] << 8 | p[0];
		}
		about->Unlock();
		return c;
	}
	// How many pixels of a link's line show a colour.
	int Count(BRect viewRect, uint32 color)
	{
		int n = 0;
		for (float y = viewRect.top; y <= viewRect.bottom; y++)
			for (float x = viewRect.left; x <= viewRect.right; x++)
				n += Pixel(BPoint(x, y)) == color;
		return n;
	}

	kits_testing::HeadlessApp app;
	Browser* browser;
	XWindow* about = nullptr;
	BMessenger messenger;
};

// The screen's pixel under the box, dimmed: blended half-way with (0, 0, 100).
constexpr uint32
Dimmed(uint32 c)
{
	return (((c >> 16) & 0xff) / 2) << 16 | (((c >> 8) & 0xff) / 2) << 8 | ((c & 0xff) + 100) / 2;
}

} // namespace

TEST(XWindowTest, TheBoxCoversItsWindowGrownByOnePixelAndShowsItDimmed)
{
	// Near the top-left and the bottom-right corners of the screen: the box reaches past them.
	for (BRect frame : {BRect(0, 0, 320, 220), BRect(479, 379, 799, 599)}) {
		Fixture f(frame);
		ASSERT_TRUE(f.AboutOpen());
		EXPECT_EQ(f.about->Frame(), frame.InsetByCopy(-1, -1));
		f.about->Lock();
		const BBitmap* snapshot = f.about->Background()->Snapshot();
		ASSERT_NE(snapshot, nullptr);
		EXPECT_EQ(snapshot->Bounds(), f.about->Bounds());
		f.about->Unlock();
		EXPECT_EQ(f.Under(BPoint(1, 1)), kBrowserColor);
		EXPECT_EQ(f.Under(BPoint(f.about->Bounds().right - 1, f.about->Bounds().bottom - 1)),
		    kBrowserColor);
		// Away from the texts and bands: the browser window, dimmed (not the box itself, which
		// would be dimmed twice, nor the desktop).
		EXPECT_EQ(f.Pixel(BPoint(300, 160)), Dimmed(kBrowserColor)) << frame.left;
		EXPECT_EQ(f.Pixel(BPoint(2, 160)) != Dimmed(kBrowserColor), true);
	}
}

TEST(XWindowTest, ASnapshotTakenFromAnotherWindowsThreadShowsThatWindow)
{
	Fixture f(BRect(100, 100, 420, 320), false);
	BWindow* window = new BWindow(
	    BRect(150, 150, 250, 250), "unshown", B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
	XBackground* background = new XBackground(window->Bounds(), "_background_");
	window->AddChild(background);
	window->Unlock();
	BMessage capture(Browser::kMsgCapture);
	capture.AddPointer("window", window);
	f.browser->PostMessage(&capture);
	ASSERT_TRUE(f.app.WaitUntilIdle());
	window->Lock();
	const BBitmap* snapshot = background->Snapshot();
	ASSERT_NE(snapshot, nullptr);
	const uint8* p = (const uint8*)snapshot->Bits() + 10 * snapshot->BytesPerRow() + 10 * 4;
	EXPECT_EQ((uint32)p[2] << 16 | (uint32)p[1] << 8 | p[0], kBrowserColor);
	window->Quit();
}

TEST(XWindowTest, ABoxDrawnAgainBlendsItsLeftBandAndBorderWithTheTint)
{
	Fixture f(BRect(100, 100, 420, 320));
	f.about->Lock();
	f.about->Background()->Invalidate();
	f.about->Unlock();
	ASSERT_TRUE(f.app.WaitUntilIdle());
	uint32 once = Dimmed(kBrowserColor);
	EXPECT_EQ(f.Pixel(BPoint(3, 160)), Dimmed(once));
	EXPECT_EQ(f.Pixel(BPoint(300, 0)) == Dimmed(once), false); // the top band is white-blended
	f.about->Lock();
	BRect bounds = f.about->Bounds();
	f.about->Unlock();
	// The border lies just outside the browser window.
	BPoint border(bounds.right, 160);
	EXPECT_NE(f.Under(border), kBrowserColor);
	EXPECT_EQ(f.Pixel(border), Dimmed(Dimmed(f.Under(border))));
	EXPECT_EQ(f.Pixel(BPoint(bounds.right - 1, 160)), once);
}

TEST(XWindowTest, LinksHaveTheirHitAreas)
{
	Fixture f(BRect(100, 100, 420, 320));
	BRect mail = f.Rect(true), web = f.Rect(false);
	EXPECT_EQ(mail.LeftTop(), BPoint(70, 106));
	EXPECT_EQ(mail.bottom, 118);
	EXPECT_EQ(web.LeftTop(), BPoint(70, 119));
	EXPECT_EQ(web.bottom, 131);
	f.about->Lock();
	BView* view = f.about->Background();
	BFont font;
	view->GetFont(&font);
	font.SetSize(10);
	EXPECT_EQ(mail.right, 70 + font.StringWidth(kAboutMailAddress));
	EXPECT_EQ(web.right, 70 + font.StringWidth(kAboutWebAddress));
	f.about->Unlock();

	struct Case
	{
		BPoint where;
		uint32 hot;
	} cases[] = {
	    {BPoint(70, 106), XBackground::kHotMail},
	    {BPoint(mail.right, 118), XBackground::kHotMail},
	    {BPoint(70, 119), XBackground::kHotWeb},
	    {BPoint(web.right, 131), XBackground::kHotWeb},
	    {BPoint(69, 110), XBackground::kHotNone},
	    {BPoint(mail.right + 1, 110), XBackground::kHotNone},
	    {BPoint(70, 105), XBackground::kHotNone},
	    {BPoint(70, 132), XBackground::kHotNone},
	};
	for (const Case& c : cases) {
		f.app.MoveTo(f.OnScreen(c.where));
		EXPECT_EQ(f.Hot(), c.hot) << c.where.x << "," << c.where.y;
	}
}

TEST(XWindowTest, TheLinkUnderThePointerLightsUp)
{
	Fixture f(BRect(100, 100, 420, 320));
	BRect mail = f.Rect(true), web = f.Rect(false);
	// The e-mail line's descenders reach into the top rows of the web line's area.
	web.top += 3;
	EXPECT_GT(f.Count(mail, kUnlit), 0);
	EXPECT_EQ(f.Count(mail, kLit), 0);
	f.app.MoveTo(f.OnScreen(BPoint(75, 112)));
	EXPECT_EQ(f.Hot(), (uint32)XBackground::kHotMail);
	EXPECT_GT(f.Count(mail, kLit), 0);
	EXPECT_EQ(f.Count(mail, kUnlit), 0);
	EXPECT_EQ(f.Count(web, kLit), 0);
	// From the e-mail line to the web line: the web line lights, the e-mail line is restored.
	f.app.MoveTo(f.OnScreen(BPoint(75, 125)));
	EXPECT_EQ(f.Hot(), (uint32)XBackground::kHotWeb);
	EXPECT_GT(f.Count(web, kLit), 0);
	EXPECT_EQ(f.Count(mail, kLit), 0);
	EXPECT_GT(f.Count(mail, kUnlit), 0);
	// Off both: whichever was lit is restored.
	f.app.MoveTo(f.OnScreen(BPoint(250, 160)));
	EXPECT_EQ(f.Hot(), (uint32)XBackground::kHotNone);
	EXPECT_EQ(f.Count(web, kLit), 0);
	EXPECT_GT(f.Count(web, kUnlit), 0);
}

TEST(XWindowTest, ClicksOnTheLinksReachTheBrowserWindowAndElsewhereClose)
{
	Fixture f(BRect(100, 100, 420, 320));
	f.app.Click(f.OnScreen(BPoint(75, 125)));
	EXPECT_EQ(f.browser->web, 1);
	EXPECT_EQ(f.browser->mail, 0);
	EXPECT_TRUE(f.AboutOpen());
	f.app.Click(f.OnScreen(BPoint(75, 112)));
	EXPECT_EQ(f.browser->mail, 1);
	EXPECT_TRUE(f.AboutOpen());
	f.app.Click(f.OnScreen(BPoint(250, 160)));
	EXPECT_TRUE(f.AboutClosed());
	EXPECT_EQ(f.browser->web, 1);
	EXPECT_EQ(f.browser->mail, 1);
}

TEST(XWindowTest, TurningToAnotherWindowClosesTheBox)
{
	Fixture f(BRect(100, 100, 420, 320));
	BWindow* other = new BWindow(BRect(500, 400, 600, 500), "other", B_TITLED_WINDOW, 0);
	other->Show();
	ASSERT_TRUE(f.app.WaitUntilIdle());
	EXPECT_TRUE(f.AboutClosed());
	other->Lock();
	other->Quit();
}

// The desktop's default mail and web handlers, faked: desktop entries in the private
// XDG_DATA_HOME whose program writes its arguments to a file, chosen by a mimeapps.list; no
// system-wide entries (each test runs in a process of its own, before GIO reads them).
struct FakeHandlers
{
	FakeHandlers()
	{
		records = kits_testing::make_temp_dir("records");
		std::string system = kits_testing::make_temp_dir("system-data");
		setenv("XDG_DATA_DIRS", system.c_str(), 1);
		setenv("CORVALE_APP_PATH", system.c_str(), 1);
		std::string data = getenv("XDG_DATA_HOME");
		std::string config = getenv("XDG_CONFIG_HOME");
		mkdir(data.c_str(), 0700);
		mkdir(config.c_str(), 0700);
		mkdir((data + "/applications").c_str(), 0700);
		std::string recorder = records + "/recorder";
		std::ofstream(recorder)
		    << "#!/bin/sh\nout=\"$1\"; shift\n"
		       "printf '%s\\n' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";
		chmod(recorder.c_str(), 0755);
		std::string defaults = "[Default Applications]\n";
		for (const char* id : {"fake-mail", "fake-web"}) {
			const char* type =
			    strcmp(id, "fake-mail") == 0 ? "x-scheme-handler/mailto" : "x-scheme-handler/https";
			std::ofstream(data + "/applications/" + id + ".desktop")
			    << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << recorder << " "
			    << records << "/" << id << " %U\nMimeType=" << type << ";\n";
			defaults += std::string(type) + "=" + id + ".desktop\n";
		}
		std::ofstream(config + "/mimeapps.list") << defaults;
	}
	// The arguments the fake application got, once it ran (it runs detached).
	std::string Record(const char* id)
	{
		std::string path = records + "/" + id;
		struct stat st;
		for (bigtime_t end = system_time() + 30000000;
		     lstat(path.c_str(), &st) != 0 && system_time() < end; snooze(2000)) {
		}
		std::ifstream file(path);
		std::stringstream text;
		text << file.rdbuf();
		return text.str();
	}
	std::string records;
};

TEST(XWindowTest, ABoxWithoutATargetOpensTheMailerAndTheWebBrowserItself)
{
	FakeHandlers handlers;
	Fixture f(BRect(100, 100, 420, 320), false);
	XWindow* orphan = new XWindow(BRect(10, 10, 300, 200), "xxx", BMessenger());
	orphan->Show();
	ASSERT_TRUE(f.app.WaitUntilIdle());
	BMessenger box(orphan);
	orphan->Lock();
	BPoint mail = orphan->Background()->ConvertToScreen(BPoint(75, 112));
	BPoint web = orphan->Background()->ConvertToScreen(BPoint(75, 125));
	orphan->Unlock();
	f.app.Click(mail);
	EXPECT_EQ(handlers.Record("fake-mail"), std::string("mailto:") + kAboutMailAddress + "\n");
	f.app.Click(web);
	EXPECT_EQ(handlers.Record("fake-web"), std::string(kAboutWebAddress) + "\n");
	EXPECT_TRUE(box.IsValid());
	EXPECT_EQ(f.browser->mail, 0);
	orphan->Lock();
	orphan->Quit();
}
