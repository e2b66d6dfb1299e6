// BPopUpMenu: a menu opened alone at a point, synchronously or not.
#include <interface/PopUpMenu.h>

#include <interface/MenuItem.h>

#include "interface/menu/MenuSession.h"

// Shows a menu by itself at a screen point and gives back the item chosen from it. Both public Go
// forms lead to _Go, which refuses a menu already in use, keeps the point for ScreenLocation and
// passes the options to MenuSession::StartPopUp. An async call then returns null, while a
// synchronous one waits on a semaphore for the result.
BPopUpMenu::BPopUpMenu(
    const char* title, bool radioMode, bool labelFromMarked, menu_layout layout) :
    BMenu(title != nullptr ? title : "", layout)
{
	// Labelling from the marked item forces radio mode, even when radioMode is false.
	fRadioMode = radioMode || labelFromMarked;
	fLabelFromMarked = labelFromMarked;
}

BPopUpMenu::~BPopUpMenu()
{
	// Closed while the whole object still stands: the closing calls its hooks.
	BPrivate::MenuSession::MenuGoing(this);
}

BMenuItem*
BPopUpMenu::Go(BPoint where, bool deliversMessage, bool openAnyway, bool async)
{
	return _Go(where, deliversMessage, openAnyway, nullptr, async);
}

BMenuItem*
BPopUpMenu::Go(BPoint where, bool deliversMessage, bool openAnyway, BRect clickToOpen, bool async)
{
	return _Go(where, deliversMessage, openAnyway, &clickToOpen, async);
}

BMenuItem*
BPopUpMenu::_Go(
    BPoint where, bool deliversMessage, bool openAnyway, const BRect* clickToOpen, bool async)
{
	if (fSession != nullptr || Window() != nullptr || fSuperitem != nullptr)
		return nullptr;
	if (CountItems() == 0 && !openAnyway)
		return nullptr;
	fWhere = where;
	BPrivate::MenuSession::Options options;
	options.deliversMessage = deliversMessage;
	options.async = async;
	if (clickToOpen != nullptr)
		options.clickToOpen = *clickToOpen;
	else
		options.clickToOpen = BRect(0, 0, -1, -1);
	if (async) {
		BPrivate::MenuSession::StartPopUp(this, where, options, -1, nullptr);
		return nullptr;
	}
	sem_id done = create_sem(0, "pop-up menu");
	if (done < 0)
		return nullptr;
	BMenuItem* chosen = nullptr;
	// Waits only when a session began. Both done and chosen belong to this call, so it must not
	// return before the wait ends.
	if (BPrivate::MenuSession::StartPopUp(this, where, options, done, &chosen) != nullptr)
		BPrivate::wait_keeping_window_drawn(done);
	delete_sem(done);
	return chosen;
}

bool
BPopUpMenu::IsOpen() const
{
	return fSession != nullptr;
}

BPoint
BPopUpMenu::ScreenLocation()
{
	return fWhere;
}
