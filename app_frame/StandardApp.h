// StandardApp and MainWindow: the application and main-window classes every program derives
// from. The application counts the windows registered with AddWindow/AddMainWindow and asks
// itself to quit when the last of them has been asked to quit; a main window is a packer filling
// the window with a menu bar packed at its top, a File menu that receives "Quit", and an
// application menu shown as the program's mini icon.
//
// The count changes on the application's thread (registering) and on each window's thread (the
// quit filter), atomically. Windows belong to the application once shown.
#pragma once

#include <app/Application.h>
#include <app/MessageFilter.h>
#include <interface/Window.h>

#include <atomic>

class BMenu;
class BMenuBar;
class MainWindow;
class StandardApp;
class wSimplePacker;

extern StandardApp* my_app;
extern std::atomic<int32> my_app_count_windows;

class StandardApp : public BApplication
{
public:
	StandardApp(const char* signature, bool init_resources);

	bool AddMainWindow(MainWindow* window);
	bool AddWindow(BWindow* window);

	static filter_result QuitMainWindowHook(BMessage* message, BHandler** target,
	    BMessageFilter* filter);
};

class MainWindow : public BWindow
{
public:
	MainWindow(BRect frame, const char* title);

	// Packs child into the main pack view, with no margin.
	void PackChild(BView* child, unsigned long side, unsigned long align, unsigned long fill,
	    bool fill_rest);
	void AddFileMenu(BMenu* menu);
	void AddMenu(BMenu* menu);
	void AddApplicationMenu(BMenu* menu);

	wSimplePacker* MainPackView() const { return fPackView; }
	BMenu* FileMenu() const { return fFileMenu; }
	BMenuBar* MainMenuBar() const { return fMenuBar; }

private:
	BMenuBar* fMenuBar;
	BMenu* fFileMenu = nullptr;
	wSimplePacker* fPackView;
};
