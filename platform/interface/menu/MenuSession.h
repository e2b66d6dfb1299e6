// The tracking of one menu tree while it is open: a menu bar's or a pop-up's.
//
// Levels: level 0 is the root (the bar, in its own window, or the pop-up, in its menu window);
// each open submenu adds a level shown in a MenuWindow. The session runs in the thread of its
// host window, the one that holds the pointer (the bar's window or the pop-up's menu window):
// a filter on the host turns its pointer and key messages into the calls below. Deeper levels
// are changed with their menu windows locked (host first, then the levels in order; a menu
// window's own thread only draws and runs its menu's dynamic build and never takes another
// window's lock), so the pointer never waits for a menu that is busy building.
#pragma once

#include <interface/Menu.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <string>
#include <vector>

class BMenuItem;
class BPopUpMenu;

namespace BPrivate {

// A borderless window above everything that shows one menu.
class MenuWindow : public BWindow
{
public:
	MenuWindow();
	~MenuWindow() override;
};

class MenuSession
{
public:
	struct Options
	{
		bool deliversMessage = true;
		bool async = true;
		BRect clickToOpen; // screen; invalid when none
	};

	// A bar's session, hosted by the bar's window, opening the menu of item `index`.
	static MenuSession* StartBar(BMenu* bar, int32 index, bool byKeyboard);
	// A pop-up's session in a new menu window at `where`; sem (when >= 0) is released at the end
	// with the chosen item in *chosen.
	static MenuSession* StartPopUp(
	    BPopUpMenu* menu, BPoint where, const Options& options, sem_id done, BMenuItem** chosen);

	// From the host's filter (host thread, host locked). True when the message was taken.
	bool HandleMessage(BMessage* message);
	bool Ended() const { return fEnded; }
	// Ends without a choice, delivering nothing and deleting nothing (its host is going).
	void Abandon();

	// A menu of this session is being deleted or closed by its program: from any thread but
	// the window thread of an open submenu (FIXME: a submenu's own dynamic build deleting an open
	// deeper menu would wait for the host while the host may wait for it).
	static void MenuGoing(BMenu* menu);

	BWindow* Host() const { return fHost; }

	~MenuSession();

private:
	struct Level
	{
		BMenu* menu;
		MenuWindow* window; // null for the root when it is a bar or the pop-up's host
	};

	MenuSession(BMenu* root, BWindow* host, bool bar);

	void _MouseMoved(BPoint screen, uint32 buttons);
	void _MouseDown(BPoint screen, uint32 buttons);
	void _MouseUp(BPoint screen, uint32 buttons);
	void _KeyDown(const char* bytes, uint32 modifiers);
	// The deepest level containing the screen point, and the item there (-1 none).
	int32 _LevelAt(BPoint screen, int32* item);
	void _Select(int32 level, int32 index, bool openSubmenu, bool selectFirst = false);
	bool _OpenSubmenu(int32 level, bool selectFirst);
	void _CloseFrom(int32 level);
	void _Choose(int32 level, int32 index);
	void _End(BMenuItem* chosen);
	BRect _ScreenFrame(int32 level);
	bool _LockLevel(int32 level);
	void _UnlockLevel(int32 level);
	int32 _Deepest() const { return (int32)fLevels.size() - 1; }

	BMenu* fRoot;
	BWindow* fHost;
	bool fBar;
	std::vector<Level> fLevels;
	bool fEnded = false;
	bool fSticky = false; // the opening button went up: clicks choose from now on
	bool fMoved = false;  // the pointer has moved since the menu opened
	BPoint fStart;
	Options fOptions;
	sem_id fDone = -1;
	BMenuItem** fChosen = nullptr;
	BWindow* fCaller = nullptr;
};

// Waits for the semaphore; from a window's thread the window keeps drawing its updates while
// it waits (its other messages stay queued).
status_t wait_keeping_window_drawn(sem_id sem);

// The label of a shortcut as menus show it ("Ctrl+Shift+S").
std::string shortcut_label(char shortcut, uint32 modifiers);
// The window that opened a pop-up (its untargeted items send there), or null.
BWindow* menu_owner_window(BMenu* menu);

// Menu colours and metrics shared by the menu classes.
rgb_color menu_background_color();
rgb_color menu_text_color(bool selected, bool enabled);
rgb_color menu_highlight_color();
rgb_color menu_border_color();

} // namespace BPrivate
