// The frame example: a main window with menus, packed children and bitmap buttons whose icons
// come from the program's own resources. It runs as an application and, through process_refs,
// inside a host that loaded it as an add-on; either way it finds its resources by its signature.
#include "app_frame/AppResources.h"
#include "app_frame/StandardApp.h"
#include "layout/Button.h"
#include "layout/MenuItems.h"
#include "layout/Packer.h"

#include <app/Message.h>
#include <interface/Box.h>
#include <interface/Menu.h>
#include <interface/MenuItem.h>
#include <interface/StringView.h>
#include <kernel/OS.h>
#include <storage/Resources.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char* const kSignature = "application/x-vnd.Zorbin-FrameExample";

enum {
	kPlay = 'play',
	kPause = 'paus',
	kStop = 'stop',
	kLayout = 'layt',
};

class ExampleWindow : public MainWindow
{
public:
	explicit ExampleWindow(BRect frame) : MainWindow(frame, "Frame example")
	{
		BMenu* file = new BMenu("File");
		file->AddItem(new BMenuItem("About", new BMessage(B_ABOUT_REQUESTED)));
		AddMenu(file);
		BMenu* view = new BMenu("View");
		view->AddItem(new KGroupMenuItem('view', "Compact", new BMessage(kLayout)));
		view->AddItem(new KGroupMenuItem('view', "Roomy", new BMessage(kLayout)));
		view->ItemAt(0)->SetMarked(true);
		AddMenu(view);
		AddApplicationMenu(new BMenu("Example"));

		fStatus = new BStringView(BRect(0, 0, 200, 20), "status", "Stopped");
		PackChild(fStatus, PACK_BOTTOM, PACK_LEFT, PACK_FILL_H, false);

		const struct {
			const char* name;
			uint32 what;
			const char* icon;
		} buttons[] = {{"play", kPlay, "ICON:M:PLAY"}, {"pause", kPause, "ICON:M:PAUSE"},
		    {"stop", kStop, "ICON:M:STOP"}};
		for (const auto& b : buttons) {
			auto* button = new KBitmapButton(BRect(0, 0, 23, 23), b.name, b.name, nullptr, nullptr,
			    new BMessage(b.what), 0, B_FOLLOW_NONE, 0);
			button->SetBitmapFromResource('MICN', b.icon, 0);
			PackChild(button, PACK_LEFT, PACK_TOP, 0, false);
		}
		BBox* box = new BBox(BRect(0, 0, 150, 100), "box", B_FOLLOW_NONE, B_WILL_DRAW,
		    B_FANCY_BORDER);
		box->SetLabel("Packed to fill the rest");
		PackChild(box, PACK_TOP, PACK_LEFT, PACK_FILL_H | PACK_FILL_V, true);
	}

	void MessageReceived(BMessage* message) override
	{
		switch (message->what) {
			case kPlay:
				fStatus->SetText("Playing");
				break;
			case kPause:
				fStatus->SetText("Paused");
				break;
			case kStop:
				fStatus->SetText("Stopped");
				break;
			default:
				MainWindow::MessageReceived(message);
				break;
		}
	}

private:
	BStringView* fStatus;
};

class ExampleApp : public StandardApp
{
public:
	ExampleApp() : StandardApp(kSignature, true) {}
	void ReadyToRun() override
	{
		AddMainWindow(new ExampleWindow(BRect(100, 100, 420, 300)));
	}
};

// How many of the example's icons the program's resources hold.
int
icons_found()
{
	int found = 0;
	for (const char* name : {"ICON:M:PLAY", "ICON:M:PAUSE", "ICON:M:STOP"}) {
		size_t size = 0;
		if (main_resources != nullptr && main_resources->LoadResource('MICN', name, &size) != nullptr
		    && size == 256)
			found++;
	}
	return found;
}

} // namespace

int
main(int, char**)
{
	ExampleApp app;
	app.Run();
	return 0;
}

// Inside a host: the window is shown there until it is closed (at once when the environment
// says FRAME_EXAMPLE_CLOSE, for tests); the resources are found among the host's images.
extern "C" void
process_refs(entry_ref, BMessage*, void*)
{
	status_t found = k_init_resources(kSignature);
	printf("frame example: resources %s, %d icons\n", found == 0 ? "found" : "missing",
	    icons_found());
	fflush(stdout);
	auto* window = new ExampleWindow(BRect(100, 100, 420, 300));
	window->Show();
	thread_id thread = window->Thread();
	if (getenv("FRAME_EXAMPLE_CLOSE") != nullptr)
		window->PostMessage(B_QUIT_REQUESTED);
	status_t ignored;
	wait_for_thread(thread, &ignored);
}
