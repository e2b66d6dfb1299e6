// Menu tracking: menu windows, the session of an open menu tree, and shortcuts.
#include "interface/menu/MenuSession.h"

#include <app/Message.h>
#include <app/MessageFilter.h>
#include <display/Display.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/Screen.h>
#include <interface/View.h>
#include <support/List.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>

namespace BPrivate {

namespace {

// Tracks an open menu tree from the opening click or key to the chosen item. StartBar() or
// StartPopUp() builds a session, points the host window's filter at it and fills level 0 of
// fLevels; the filter then feeds pointer and key messages to HandleMessage(). Those become calls
// that select, open, close or choose, with fLevels as a stack on which only the deepest level may
// open a submenu. Endings run through _End(), which reports the choice but leaves the session
// object for its caller to delete. Shortcuts take a separate path that searches a window's menus
// without a session.
enum
{
	kMsgGrab = '_MGR', // the pop-up's window takes the pointer once it is shown
	kMsgDynamicBatch = '_MDB',
};

// Guards the sessions' existence for threads that reach a menu from outside its host.
std::mutex sSessionsLock;
// Filled by the constructor and emptied by the destructor, so MenuGoing() can test a menu's
// fSession pointer for membership before it follows it.
std::set<MenuSession*> sSessions;

// On every host window: hands the pointer and keys to the window's session while one is open.
class SessionFilter : public BMessageFilter
{
public:
	SessionFilter() : BMessageFilter(B_ANY_DELIVERY, B_ANY_SOURCE) {}

	// HandleMessage() may end the session but never deletes it, so Ended() can still be asked
	// afterwards. The session pointer is cleared, and the host and its kind are read, before the
	// delete.
	filter_result Filter(BMessage* message, BHandler**) override
	{
		if (session == nullptr)
			return B_DISPATCH_MESSAGE;
		MenuSession* s = session;
		bool taken = s->HandleMessage(message);
		if (s->Ended()) {
			session = nullptr;
			bool popUp = dynamic_cast<MenuWindow*>(s->Host()) != nullptr;
			BWindow* host = s->Host();
			delete s;
			// The pop-up's window goes after this message.
			if (popUp)
				host->Quit();
		}
		return taken ? B_SKIP_MESSAGE : B_DISPATCH_MESSAGE;
	}

	MenuSession* session = nullptr;
};

// Finds the filter by its type, so a window keeps one SessionFilter that later sessions reuse.
// With `make` false a window that never hosted a session gives null.
SessionFilter*
filter_of(BWindow* window, bool make)
{
	if (BList* list = window->CommonFilterList()) {
		for (int32 i = 0; i < list->CountItems(); i++) {
			if (auto* f =
			        dynamic_cast<SessionFilter*>(static_cast<BMessageFilter*>(list->ItemAt(i))))
				return f;
		}
	}
	if (!make)
		return nullptr;
	auto* filter = new SessionFilter;
	window->AddCommonFilter(filter);
	return filter;
}

bool
is_separator(const BMenuItem* item)
{
	return dynamic_cast<const BSeparatorItem*>(item) != nullptr;
}

// A frame of the given size at `where`, kept on the screen; a submenu that does not fit on the
// right of its item opens on its left.
BRect
fit_on_screen(BPoint where, float width, float height, const BRect* besideItem)
{
	// Sizes are pixel counts while BRect edges are inclusive, hence the +1 and -1. Example: on a
	// screen 0 to 799 wide, a 200 pixel submenu wanted at x 691 would end at 890; with its item's
	// left edge at 500 it moves to x 300 and covers 300 to 499.
	BRect screen = BScreen().Frame();
	width = std::min(width, screen.Width() + 1);
	height = std::min(height, screen.Height() + 1);
	float x = where.x, y = where.y;
	if (x + width - 1 > screen.right) {
		if (besideItem != nullptr && besideItem->left - width >= screen.left)
			x = besideItem->left - width;
		else
			x = screen.right + 1 - width;
	}
	if (y + height - 1 > screen.bottom)
		y = screen.bottom + 1 - height;
	// Applied last, so a position left of or above the screen is pulled back to its top left
	// corner.
	x = std::max(x, screen.left);
	y = std::max(y, screen.top);
	return BRect(x, y, x + width - 1, y + height - 1);
}

// Asks the display for the present state instead of using a queued message, which may be out of
// date. Either argument may be null.
void
live_pointer(BPoint* where, uint32* buttons)
{
	int32 x = 0, y = 0;
	uint32 b = 0;
	display::Display::Default()->GetPointer(&x, &y, &b);
	if (where != nullptr)
		*where = BPoint(x, y);
	if (buttons != nullptr)
		*buttons = b;
}

} // namespace

// #pragma mark - MenuWindow

MenuWindow::MenuWindow() :
    BWindow(BRect(0, 0, 9, 9), "menu", B_NO_BORDER_WINDOW_LOOK, kMenuWindowFeel,
        B_NOT_MOVABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE | B_AVOID_FOCUS |
            B_WILL_ACCEPT_FIRST_CLICK)
{
}

// Closed from outside (the application quitting with the menu open): the menu is not the
// window's to delete, and a waiting Go() returns null.
MenuWindow::~MenuWindow()
{
	// Only a pop-up's host has a session here. It is detached from the filter first, then
	// Abandon() takes the root menu out of this window and releases a waiting caller.
	if (SessionFilter* filter = filter_of(this, false); filter != nullptr && filter->session) {
		MenuSession* s = filter->session;
		filter->session = nullptr;
		s->Abandon();
		delete s;
	}
	// Catches a submenu's window, which has no session of its own. The menu must be taken out
	// before the base destructor runs, because a window deletes the views still attached to it.
	while (auto* menu = dynamic_cast<BMenu*>(ChildAt(0))) {
		RemoveChild(menu);
		menu->fSession = nullptr;
	}
}

// #pragma mark - colours

rgb_color
menu_background_color()
{
	return make_color(216, 216, 216);
}

rgb_color
menu_highlight_color()
{
	return make_color(56, 112, 200);
}

rgb_color
menu_border_color()
{
	return make_color(140, 140, 140);
}

rgb_color
menu_text_color(bool selected, bool enabled)
{
	// Disabled wins over selected: a disabled item keeps its gray even under the highlight.
	if (!enabled)
		return make_color(140, 140, 140);
	return selected ? make_color(255, 255, 255) : make_color(0, 0, 0);
}

BWindow*
menu_owner_window(BMenu* menu)
{
	return menu != nullptr ? menu->fOwnerWindow : nullptr;
}

// #pragma mark - starting and ending

MenuSession::MenuSession(BMenu* root, BWindow* host, bool bar) : fRoot(root), fHost(host), fBar(bar)
{
	std::lock_guard<std::mutex> lock(sSessionsLock);
	sSessions.insert(this);
}

MenuSession::~MenuSession()
{
	std::lock_guard<std::mutex> lock(sSessionsLock);
	sSessions.erase(this);
}

// Returns null when the bar is in no window or already has a session. The filter is connected
// before the pointer is grabbed, so the grabbed input finds its session. The title is selected
// without opening, then opened explicitly so that only a keyboard start preselects the first item.
MenuSession*
MenuSession::StartBar(BMenu* bar, int32 index, bool byKeyboard)
{
	BWindow* host = bar->Window();
	if (host == nullptr || bar->fSession != nullptr)
		return nullptr;
	auto* s = new MenuSession(bar, host, true);
	uint32 buttons = 0;
	live_pointer(&s->fStart, &buttons);
	// With no button down there is no opening release to wait for, so the first click may choose.
	// With a button still held the session starts in press, drag and release mode until _MouseUp()
	// makes it sticky.
	s->fSticky = byKeyboard || buttons == 0;
	s->fLevels.push_back({bar, nullptr});
	bar->fSession = s;
	filter_of(host, true)->session = s;
	host->MenusBeginning();
	if (display::DisplayWindow* dw = display_window_of(host))
		dw->GrabPointer(false);
	s->_Select(0, index, false);
	s->_OpenSubmenu(0, byKeyboard);
	return s;
}

// Prepares the window completely before Show(): session, menu, size, position and filter must be
// in place when the first message is handled. The session then belongs to the host's filter, which
// deletes it once it has ended.
MenuSession*
MenuSession::StartPopUp(
    BPopUpMenu* menu, BPoint where, const Options& options, sem_id done, BMenuItem** chosen)
{
	auto* host = new MenuWindow;
	// The grabs come before the first picture: once the menu shows, it has the pointer and keys.
	host->PostMessage(kMsgGrab);
	auto* s = new MenuSession(menu, host, false);
	s->fOptions = options;
	s->fDone = done;
	s->fChosen = chosen;
	uint32 buttons = 0;
	live_pointer(&s->fStart, &buttons);
	s->fSticky = buttons == 0;
	// A pop-up opened from inside another menu's window is credited to that menu's owner, since
	// the menu window itself disappears with its menu.
	BWindow* caller = dynamic_cast<BWindow*>(BLooper::LooperForThread(find_thread(nullptr)));
	if (dynamic_cast<MenuWindow*>(caller) != nullptr)
		caller = menu_owner_window(dynamic_cast<MenuWindow*>(caller)->ChildAt(0) != nullptr
		                               ? dynamic_cast<BMenu*>(caller->ChildAt(0))
		                               : nullptr);
	s->fCaller = caller;
	menu->fOwnerWindow = caller;
	menu->fSession = s;
	// A selection may remain from an earlier opening. The index and the items' own flags are reset
	// together so they agree.
	menu->fSelected = -1;
	for (int32 i = 0; i < menu->CountItems(); i++)
		menu->ItemAt(i)->fSelected = false;
	s->fLevels.push_back({menu, nullptr});

	bool dynamic = menu->_StartDynamic();
	menu->ScrollTo(0, 0);
	host->AddChild(menu);
	// The layout must come before fit_on_screen(), which works from the preferred size.
	menu->_Layout();
	BRect frame = fit_on_screen(where, menu->fPrefWidth, menu->fPrefHeight, nullptr);
	host->MoveTo(frame.LeftTop());
	host->ResizeTo(frame.Width(), frame.Height());
	menu->MoveTo(0, 0);
	menu->ResizeTo(frame.Width(), frame.Height());
	filter_of(host, true)->session = s;
	if (dynamic)
		host->PostMessage(kMsgDynamicBatch, menu);
	host->Show();
	return s;
}

// Runs at most once: fEnded is set before anything else, so a nested call returns at once.
// Submenus close first, then the root loses its selection and the pointer is released, and only
// then is the choice acted on.
void
MenuSession::_End(BMenuItem* chosen)
{
	if (fEnded)
		return;
	fEnded = true;
	_CloseFrom(1);
	BMenu* root = fRoot;
	root->_StopDynamic();
	root->_Select(-1);
	if (display::DisplayWindow* dw = display_window_of(fHost))
		dw->UngrabPointer();
	// The radio mark is set before Invoke(), so the item is already marked when its message goes
	// out.
	if (chosen != nullptr) {
		BMenu* menu = chosen->Menu();
		if (menu != nullptr && menu->IsRadioMode())
			chosen->SetMarked(true);
	}
	if (fBar) {
		root->fSession = nullptr;
		fHost->MenusEnded();
		if (chosen != nullptr)
			chosen->Invoke();
		return;
	}
	// The menu leaves the host before the host quits, and fSession is cleared so that deleting the
	// menu below makes MenuGoing() return early.
	fHost->RemoveChild(root);
	root->fSession = nullptr;
	if (chosen != nullptr && fOptions.deliversMessage)
		chosen->Invoke();
	// A semaphore means a caller is waiting for the result. *fChosen is written before the release
	// because the waiter may run at once; after it neither the menu nor the item may be touched.
	// Without a semaphore a self-destructing pop-up is deleted here, after Invoke() has used its
	// item.
	if (fDone >= 0) {
		// From here on the caller may delete the menu.
		*fChosen = chosen;
		release_sem(fDone);
	} else if (auto* popUp = dynamic_cast<BPopUpMenu*>(root); popUp && popUp->AsyncAutoDestruct()) {
		delete popUp;
	}
}

// Switches off delivery and self-destruction, then takes the normal ending with no item, so a
// waiting caller is still woken and gets null.
void
MenuSession::Abandon()
{
	fOptions.deliversMessage = false;
	if (auto* p = dynamic_cast<BPopUpMenu*>(fRoot))
		p->SetAsyncAutoDestruct(false);
	_End(nullptr);
}

// Works in two steps. The list lock only covers finding the host and is dropped before the host is
// locked: ~MenuSession() takes the list lock with the host locked, so holding both in the opposite
// order could deadlock.
void
MenuSession::MenuGoing(BMenu* menu)
{
	BWindow* host = nullptr;
	{
		std::lock_guard<std::mutex> lock(sSessionsLock);
		MenuSession* s = menu->fSession;
		if (s == nullptr || sSessions.count(s) == 0)
			return;
		host = s->fHost;
	}
	if (!host->Lock())
		return;
	// Read again, because the session may have ended while this thread waited for the host's lock.
	MenuSession* s = menu->fSession;
	if (s == nullptr || s->fEnded) {
		host->Unlock();
		return;
	}
	// A submenu only takes itself and the levels below it away; the session goes on with the
	// levels above.
	if (menu != s->fRoot) {
		for (int32 level = 1; level <= s->_Deepest(); level++) {
			if (s->fLevels[level].menu == menu) {
				s->_CloseFrom(level);
				break;
			}
		}
		host->Unlock();
		return;
	}
	// The filter must forget the session before it is deleted, or the next message would reach a
	// dead object.
	SessionFilter* filter = filter_of(host, false);
	if (filter != nullptr && filter->session == s)
		filter->session = nullptr;
	bool popUp = !s->fBar;
	// Deleting the menu never chooses, and never destroys it twice.
	s->Abandon();
	delete s;
	// Quit() consumes the lock taken above, so only the bar's window is unlocked here.
	if (popUp)
		host->Quit();
	else
		host->Unlock();
}

// #pragma mark - levels

bool
MenuSession::_LockLevel(int32 level)
{
	// Level 0 needs no lock of its own, as the session already runs with the host locked. False
	// means that the level's window could not be locked, and callers then leave the level alone.
	if (level <= 0 || fLevels[level].window == nullptr)
		return true;
	return fLevels[level].window->Lock();
}

void
MenuSession::_UnlockLevel(int32 level)
{
	if (level > 0 && fLevels[level].window != nullptr)
		fLevels[level].window->Unlock();
}

BRect
MenuSession::_ScreenFrame(int32 level)
{
	BMenu* menu = fLevels[level].menu;
	return menu->ConvertToScreen(menu->Bounds());
}

int32
MenuSession::_LevelAt(BPoint screen, int32* item)
{
	*item = -1;
	// Searches from the deepest level up, so where a submenu overlaps its parent the submenu wins.
	// A level can be returned with *item still -1, when the point is inside the menu but on no
	// item.
	for (int32 level = _Deepest(); level >= 0; level--) {
		if (!_LockLevel(level))
			continue;
		BMenu* menu = fLevels[level].menu;
		bool inside = _ScreenFrame(level).Contains(screen);
		if (inside)
			*item = menu->_ItemAt(menu->ConvertFromScreen(screen));
		_UnlockLevel(level);
		if (inside)
			return level;
	}
	return -1;
}

// An index of -1 clears the selection. Deeper levels close only when the selection changes, so
// moving within an item keeps its submenu open. The level is unlocked before _OpenSubmenu(), which
// takes the lock itself.
void
MenuSession::_Select(int32 level, int32 index, bool openSubmenu, bool selectFirst)
{
	if (level > _Deepest() || !_LockLevel(level))
		return;
	BMenu* menu = fLevels[level].menu;
	bool changed = menu->fSelected != index;
	bool hasSubmenu = false;
	if (changed) {
		_CloseFrom(level + 1);
		menu->_Select(index);
	}
	BMenuItem* item = menu->ItemAt(menu->fSelected);
	hasSubmenu = item != nullptr && item->Submenu() != nullptr && item->IsEnabled();
	_UnlockLevel(level);
	if (openSubmenu && hasSubmenu && level == _Deepest())
		_OpenSubmenu(level, selectFirst);
}

// Returns false when the level is not the deepest, or the selected item is missing, disabled or
// without a submenu. The item's screen frame is taken under the parent's lock, which is released
// before the new window is built.
bool
MenuSession::_OpenSubmenu(int32 level, bool selectFirst)
{
	if (level != _Deepest() || !_LockLevel(level))
		return false;
	BMenu* menu = fLevels[level].menu;
	BMenuItem* item = menu->ItemAt(menu->fSelected);
	BMenu* sub = item != nullptr && item->IsEnabled() ? item->Submenu() : nullptr;
	BRect itemScreen;
	bool row = menu->Layout() == B_ITEMS_IN_ROW;
	if (sub != nullptr)
		itemScreen = menu->ConvertToScreen(item->Frame());
	_UnlockLevel(level);
	// A menu has one parent view, so one that is already shown or tracked elsewhere cannot be
	// opened again.
	if (sub == nullptr || sub->fSession != nullptr || sub->Window() != nullptr)
		return false;

	auto* window = new MenuWindow;
	sub->fSession = this;
	sub->fSelected = -1;
	for (int32 i = 0; i < sub->CountItems(); i++)
		sub->ItemAt(i)->fSelected = false;
	bool dynamic = sub->_StartDynamic();
	sub->ScrollTo(0, 0);
	window->AddChild(sub);
	sub->_Layout();
	// Example: an item covering 100 to 199 across and 50 to 69 down opens its menu at (100, 70) in
	// a row, and at (200, 48) in a column.
	BPoint where = row ? BPoint(itemScreen.left, itemScreen.bottom + 1)
	                   : BPoint(itemScreen.right + 1, itemScreen.top - 2);
	// A menu under a row passes no item frame, so near the right edge it shifts left instead of
	// flipping to the item's other side.
	BRect frame =
	    fit_on_screen(where, sub->fPrefWidth, sub->fPrefHeight, row ? nullptr : &itemScreen);
	window->MoveTo(frame.LeftTop());
	window->ResizeTo(frame.Width(), frame.Height());
	sub->MoveTo(0, 0);
	sub->ResizeTo(frame.Width(), frame.Height());
	// Done before Show(), so the first picture already has the selection.
	if (selectFirst)
		sub->_Select(sub->_NextSelectable(-1, 1));
	fLevels.push_back({sub, window});
	if (dynamic)
		window->PostMessage(kMsgDynamicBatch, sub);
	window->Show();
	return true;
}

void
MenuSession::_CloseFrom(int32 level)
{
	// Clamped to 1 because the root has no window of its own in fLevels; only _End() takes it
	// down.
	level = std::max<int32>(level, 1);
	while (_Deepest() >= level) {
		Level last = fLevels.back();
		// Popped before locking, so the loop advances even if the window is already gone.
		// Otherwise the menu is removed before Quit(), which would delete it along with the
		// window.
		fLevels.pop_back();
		if (!last.window->Lock())
			continue;
		last.menu->_StopDynamic();
		last.menu->_Select(-1);
		last.window->RemoveChild(last.menu);
		last.menu->fSession = nullptr;
		last.window->Quit();
	}
}

void
MenuSession::_Choose(int32 level, int32 index)
{
	if (!_LockLevel(level))
		return;
	BMenuItem* item = fLevels[level].menu->ItemAt(index);
	// An item with a submenu is chosen too when it carries a message of its own (a folder in a
	// menu of folders opens that folder); in a bar it only opens its menu.
	bool ok = item != nullptr && item->IsEnabled() && !is_separator(item)
	          && (item->Submenu() == nullptr || (item->Message() != nullptr && !(fBar && level == 0)));
	// Unlocked before _End(), which closes this level's window too. When the item cannot be chosen
	// nothing happens and the menu stays open.
	_UnlockLevel(level);
	if (ok)
		_End(item);
}

// #pragma mark - input

bool
MenuSession::HandleMessage(BMessage* message)
{
	if (message->what == kMsgGrab) {
		if (display::DisplayWindow* dw = display_window_of(fHost))
			dw->GrabPointer(false);
		return true;
	}
	switch (message->what) {
	case B_MOUSE_MOVED:
	case B_MOUSE_DOWN:
	case B_MOUSE_UP: {
		BPoint screen;
		// A grabbed pointer reports positions over several windows, so only screen coordinates are
		// comparable between levels. A message without them is swallowed.
		if (message->FindPoint("screen_where", &screen) != B_OK)
			return true;
		int32 buttons = 0;
		message->FindInt32("buttons", &buttons);
		if (message->what == B_MOUSE_MOVED)
			_MouseMoved(screen, (uint32)buttons);
		else if (message->what == B_MOUSE_DOWN)
			_MouseDown(screen, (uint32)buttons);
		else
			_MouseUp(screen, (uint32)buttons);
		return true;
	}
	// The wheel message arrives at the host, so it is handed directly to the menu under the
	// pointer, with that menu's window locked.
	case B_MOUSE_WHEEL_CHANGED: {
		BPoint screen;
		message->FindPoint("screen_where", &screen);
		int32 item;
		int32 level = _LevelAt(screen, &item);
		if (level >= 0 && _LockLevel(level)) {
			fLevels[level].menu->MessageReceived(message);
			_UnlockLevel(level);
		}
		return true;
	}
	case B_KEY_DOWN: {
		const char* bytes = "";
		message->FindString("bytes", &bytes);
		int32 modifiers = 0;
		message->FindInt32("modifiers", &modifiers);
		_KeyDown(bytes, (uint32)modifiers);
		return true;
	}
	case B_KEY_UP:
	case B_MODIFIERS_CHANGED:
		return true;
	// Other messages, among them the host's dynamic batches, go on to normal dispatch.
	default:
		return false;
	}
}

void
MenuSession::_MouseMoved(BPoint screen, uint32)
{
	// A shift of 2 pixels still counts as a click; 3 on either axis is a move. The flag stays set
	// until the next press.
	if (std::abs(screen.x - fStart.x) > 2 || std::abs(screen.y - fStart.y) > 2)
		fMoved = true;
	int32 item;
	int32 level = _LevelAt(screen, &item);
	if (level < 0) {
		// Off every menu: the deepest one shows no selection (an open submenu keeps its item).
		int32 deepest = _Deepest();
		// A bar with nothing open keeps its title selected when the pointer leaves it.
		if (deepest > 0 || !fBar)
			_Select(deepest, -1, false);
		return;
	}
	// On a border or gap the current selection, and any submenu it opened, stays.
	if (item < 0)
		return;
	_Select(level, item, true);
}

void
MenuSession::_MouseDown(BPoint screen, uint32 buttons)
{
	fStart = screen;
	fMoved = false;
	int32 item;
	int32 level = _LevelAt(screen, &item);
	if (level < 0) {
		_End(nullptr);
		return;
	}
	if (fBar && level == 0 && item >= 0 && item == fRoot->fSelected && fSticky) {
		// A click on the open menu's title closes it.
		_End(nullptr);
		return;
	}
	// Selects what was pressed. fStart equals this point, so the call cannot set fMoved.
	_MouseMoved(screen, buttons);
}

void
MenuSession::_MouseUp(BPoint screen, uint32 buttons)
{
	// With several buttons down only the release of the last one counts.
	if (buttons != 0)
		return;
	int32 item;
	int32 level = _LevelAt(screen, &item);
	// A bar's own item is chosen by its click (one with a submenu only opens it). A release in
	// the pop-up's click-to-open area never chooses on the opening click.
	bool inOpeningArea = fOptions.clickToOpen.IsValid() && fOptions.clickToOpen.Contains(screen);
	// Example: a pop-up opened with the button held at (100, 100) and released at (101, 101)
	// chooses nothing and becomes sticky. Released on an item at (100, 140), outside any opening
	// area, it chooses that item.
	bool choosing = fSticky || (fMoved && !inOpeningArea) || (fBar && level == 0);
	if (level >= 0 && item >= 0 && choosing) {
		// _Choose() may refuse, for instance on a disabled item, so fEnded tells whether the
		// session is over.
		_Choose(level, item);
		if (fEnded)
			return;
	}
	if (!fSticky) {
		// The opening click: the menu stays open unless the pointer went off it.
		fSticky = true;
		if (level < 0 && fMoved && !inOpeningArea)
			_End(nullptr);
	}
}

// Collects what it needs from the deepest menu under its lock and releases it before acting, as
// the calls below lock levels themselves.
void
MenuSession::_KeyDown(const char* bytes, uint32)
{
	uint8 key = (uint8)bytes[0];
	int32 deepest = _Deepest();
	if (!_LockLevel(deepest))
		return;
	BMenu* menu = fLevels[deepest].menu;
	bool row = menu->Layout() == B_ITEMS_IN_ROW;
	int32 selected = menu->fSelected;
	BMenuItem* item = menu->ItemAt(selected);
	bool hasSubmenu = item != nullptr && item->Submenu() != nullptr && item->IsEnabled();
	int32 previous = menu->_NextSelectable(selected, -1);
	int32 next = menu->_NextSelectable(selected, 1);
	_UnlockLevel(deepest);

	// Changing the bar's selection closes the open menus; the neighbour then opens with its first
	// selectable item selected.
	auto switchBarMenu = [&](int32 step) {
		int32 index = fRoot->_NextSelectable(fRoot->fSelected, step);
		if (index >= 0) {
			_Select(0, index, false);
			_OpenSubmenu(0, true);
		}
	};

	switch (key) {
	case B_ESCAPE:
		// In a bar, Escape from the first open menu ends everything instead of returning to the
		// bare title; deeper levels close one at a time.
		if (deepest == 0 || (fBar && deepest == 1))
			_End(nullptr);
		else
			_CloseFrom(deepest);
		break;
	case B_UP_ARROW:
	case B_DOWN_ARROW:
		if (row) {
			if (key == B_DOWN_ARROW && hasSubmenu)
				_OpenSubmenu(deepest, true);
		} else {
			_Select(deepest, key == B_UP_ARROW ? previous : next, false);
		}
		break;
	case B_LEFT_ARROW:
		// In a column, Left closes one submenu, but from a bar's first menu it moves to the
		// previous title. At a pop-up's root it does nothing.
		if (row)
			_Select(deepest, previous, false);
		else if (deepest >= 2 || (deepest == 1 && !fBar))
			_CloseFrom(deepest);
		else if (fBar && deepest == 1)
			switchBarMenu(-1);
		break;
	case B_RIGHT_ARROW:
		if (row)
			_Select(deepest, next, false);
		else if (hasSubmenu)
			_OpenSubmenu(deepest, true);
		else if (fBar)
			switchBarMenu(1);
		break;
	case B_ENTER:
	case B_SPACE:
		if (item == nullptr)
			break;
		// By key an item with a submenu opens it, even if it carries a message that a mouse
		// release would choose.
		if (hasSubmenu)
			_OpenSubmenu(deepest, true);
		else
			_Choose(deepest, selected);
		break;
	default:
		// Type-ahead: the next item whose label starts with the letter.
		if (key > 0x20 && key < 0x7f && !row) {
			if (!_LockLevel(deepest))
				break;
			int32 count = menu->CountItems();
			int32 found = -1;
			for (int32 n = 1; n <= count && found < 0; n++) {
				// Starts after the selection and wraps, ending on the selected item itself. With 5
				// items and item 3 selected the order is 4, 0, 1, 2, 3; with no selection it
				// starts at 0. Repeating a letter therefore cycles through its matches.
				int32 index = ((selected < 0 ? -1 : selected) + n) % count;
				BMenuItem* candidate = menu->ItemAt(index);
				if (candidate->IsEnabled() && !is_separator(candidate) &&
				    tolower((uint8)candidate->Label()[0]) == tolower(key))
					found = index;
			}
			_UnlockLevel(deepest);
			if (found >= 0)
				_Select(deepest, found, false);
		}
		break;
	}
}

// #pragma mark - shortcuts

static const uint32 kShortcutModifiers =
    B_SHIFT_KEY | B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY | B_MENU_KEY;

// Searches depth first, an item before its submenu, and returns the first match. Only the item's
// side is normalised: 'S' (83) becomes 's' (115) and extra modifier bits are masked off. The
// caller must pass a lower-case key and modifiers within kShortcutModifiers.
static BMenuItem*
find_shortcut(BMenu* menu, uint32 key, uint32 modifiers)
{
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		uint32 itemModifiers = 0;
		char shortcut = item->Shortcut(&itemModifiers);
		if (shortcut != 0) {
			uint32 k = (uint8)shortcut;
			if (k >= 'A' && k <= 'Z')
				k = k - 'A' + 'a';
			if (k == key && (itemModifiers & kShortcutModifiers) == modifiers)
				return item;
		}
		if (item->Submenu() != nullptr) {
			if (BMenuItem* found = find_shortcut(item->Submenu(), key, modifiers))
				return found;
		}
	}
	return nullptr;
}

static void
collect_menus(BView* view, std::vector<BMenu*>* out)
{
	if (auto* menu = dynamic_cast<BMenu*>(view))
		out->push_back(menu);
	for (int32 i = 0; i < view->CountChildren(); i++)
		collect_menus(view->ChildAt(i), out);
}

static bool
menu_shortcut(BWindow* window, uint32 key, uint32 modifiers)
{
	if (key == B_ESCAPE && modifiers == B_COMMAND_KEY && window->KeyMenuBar() != nullptr) {
		window->KeyMenuBar()->StartMenuBar(0, true);
		return true;
	}
	// The key menu bar goes first so its shortcuts win over other menus. The walk over the views
	// may list it a second time, which changes no result.
	std::vector<BMenu*> menus;
	if (window->KeyMenuBar() != nullptr)
		menus.push_back(window->KeyMenuBar());
	for (int32 i = 0; i < window->CountChildren(); i++)
		collect_menus(window->ChildAt(i), &menus);
	for (BMenu* menu : menus) {
		BMenuItem* item = find_shortcut(menu, key, modifiers);
		if (item == nullptr)
			continue;
		// The first match decides: if it is disabled or opens a submenu the search stops, and no
		// later menu's item with the same shortcut runs.
		if (!item->IsEnabled() || item->Submenu() != nullptr)
			return false;
		window->MenusBeginning();
		BMenu* owner = item->Menu();
		if (owner != nullptr && owner->IsRadioMode())
			item->SetMarked(true);
		window->MenusEnded();
		item->Invoke();
		return true;
	}
	return false;
}

namespace {
// Its static instance registers menu_shortcut() when the library is loaded, so no start-up call is
// needed.
struct InstallShortcutHook
{
	InstallShortcutHook() { set_menu_shortcut_hook(menu_shortcut); }
} sInstallShortcutHook;
} // namespace

} // namespace BPrivate
