/*
 * Runs the life of an application by counting its windows, and builds the standard main window.
 * Registering a window raises the count and attaches a filter; the filter sees the window's quit
 * requests, lowers the count once, and posts a quit request to the application when the last
 * window is counted down. Menus must be added to a main window before it is registered if its File
 * menu is to receive "Quit".
 */
#include "app_frame/StandardApp.h"

#include "app_frame/AppResources.h"
#include "layout/MenuItems.h"
#include "layout/Packer.h"

#include <app/AppInfo.h>
#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/InterfaceDefs.h>
#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <storage/NodeInfo.h>

StandardApp* my_app = nullptr;
std::atomic<int32> my_app_count_windows{0};

namespace {

// The quit filter of one registered window. A window counts down once: a second quit request
// (after it refused the first) lowers nothing, so the count never goes below zero and the
// application is asked to quit exactly once, by the window that takes the count to zero.
class QuitFilter : public BMessageFilter
{
public:
	QuitFilter() : BMessageFilter(B_ANY_DELIVERY, B_ANY_SOURCE, B_QUIT_REQUESTED,
	                   StandardApp::QuitMainWindowHook)
	{
	}
	std::atomic<bool> counted{false};
};

} // namespace

StandardApp::StandardApp(const char* signature, bool init_resources) : BApplication(signature)
{
	my_app = this;
	my_app_count_windows.store(0);
	if (init_resources)
		k_init_resources(signature);
}

bool
StandardApp::AddWindow(BWindow* window)
{
	// Counts before the filter is attached and the window shown, so an early quit request cannot
	// lower the count first.
	my_app_count_windows.fetch_add(1);
	if (window->Lock()) {
		window->AddFilter(new QuitFilter);
		window->Unlock();
	}
	window->Show();
	return true;
}

bool
StandardApp::AddMainWindow(MainWindow* window)
{
	BMenu* file = window->FileMenu();
	if (file != nullptr) {
		file->AddSeparatorItem();
		auto* quit = new BMenuItem("Quit", new BMessage(B_QUIT_REQUESTED), 'Q');
		// Sends the command to the application; a menu item would otherwise target its window.
		quit->SetTarget(this);
		file->AddItem(quit);
	}
	return AddWindow(window);
}

filter_result
StandardApp::QuitMainWindowHook(BMessage* message, BHandler**, BMessageFilter* filter)
{
	if (message->what != B_QUIT_REQUESTED)
		return B_DISPATCH_MESSAGE;
	auto* quit = dynamic_cast<QuitFilter*>(filter);
	// exchange returns the former value, so only the first request passing through this filter
	// goes on to lower the count.
	if (quit != nullptr && quit->counted.exchange(true))
		return B_DISPATCH_MESSAGE;
	// fetch_sub returns the count before subtracting. With two windows the first sees 2 and does
	// nothing more; the second sees 1 and asks the application to quit.
	if (my_app_count_windows.fetch_sub(1) == 1 && my_app != nullptr) {
		BMessage request(B_QUIT_REQUESTED);
		my_app->PostMessage(&request, my_app);
	}
	// The window still receives the request and decides for itself whether to close.
	return B_DISPATCH_MESSAGE;
}

MainWindow::MainWindow(BRect frame, const char* title)
    : BWindow(frame, title, B_DOCUMENT_WINDOW, B_ASYNCHRONOUS_CONTROLS, B_CURRENT_WORKSPACE)
{
	fPackView = new wSimplePacker(Bounds(), "main_view", true, B_FOLLOW_ALL_SIDES, 0, B_NO_BORDER);
	// The window's own panel: the packer has no parent view to take its colour from.
	fPackView->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	fPackView->SetLowColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	fMenuBar = new BMenuBar(BRect(0, 0, 100, 40), "menu_bar", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
	    B_ITEMS_IN_ROW, true);
	AddChild(fPackView);
	fPackView->PackChild(fMenuBar, PACK_TOP, PACK_TOP | PACK_LEFT, PACK_FILL_H, false, BPoint(0, 0));
}

void
MainWindow::PackChild(
    BView* child, unsigned long side, unsigned long align, unsigned long fill, bool fill_rest)
{
	fPackView->PackChild(child, uint32(side), uint32(align), uint32(fill), fill_rest, BPoint(0, 0));
}

void
MainWindow::AddFileMenu(BMenu* menu)
{
	fFileMenu = menu;
	fMenuBar->AddItem(menu);
}

void
MainWindow::AddMenu(BMenu* menu)
{
	// The first item in the bar becomes the File menu. The test must come before AddItem, and an
	// application menu added earlier also makes the count non-zero.
	if (fMenuBar->CountItems() == 0)
		fFileMenu = menu;
	fMenuBar->AddItem(menu);
}

void
MainWindow::AddApplicationMenu(BMenu* menu)
{
	app_info info;
	if (be_app == nullptr || be_app->GetAppInfo(&info) != B_OK) {
		fMenuBar->AddItem(menu);
		return;
	}
	// BRect edges are inclusive, so 0 to 15 gives the 16 by 16 pixels of a mini icon.
	auto* bitmap = new BBitmap(BRect(0, 0, 15, 15), B_CMAP8);
	BNodeInfo::GetTrackerIcon(&info.ref, bitmap, B_MINI_ICON);
	auto* item = new KBitmapMenuItem("", bitmap, menu, nullptr);
	item->SetLabel("");
	fMenuBar->AddItem(item);
}
