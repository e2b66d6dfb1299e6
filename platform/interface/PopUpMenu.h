// A menu opened at a point of the screen, alone, by Go().
//
// Go() shows the menu in a menu window of its own, which holds the pointer and the keyboard while
// it is open. Synchronous (async false): the caller's thread waits for the choice and gets the
// chosen item (null when the menu closed without one); called from a window's thread, that window
// keeps drawing its updates meanwhile (its messages wait), and every other window goes on. The
// item's message is sent too when deliversMessage is set. Asynchronous: Go returns null at once;
// the chosen item's message goes to its target (the item's, else the window that called Go, else
// the application), and with SetAsyncAutoDestruct the menu deletes itself when it closes.
// Sticky: a release of the button that opened the menu, before the pointer has moved, leaves it
// open, as does one inside clickToOpen (screen coordinates) when given; a later click chooses
// (or, outside, closes). The caller owns the menu; deleting it while
// it is open closes it.
#pragma once

#include <interface/Menu.h>

class BPopUpMenu : public BMenu
{
public:
	BPopUpMenu(const char* title, bool radioMode = true, bool labelFromMarked = true,
	    menu_layout layout = B_ITEMS_IN_COLUMN);
	~BPopUpMenu() override;

	BMenuItem* Go(BPoint screenWhere, bool deliversMessage = false, bool openAnyway = false,
	    bool async = false);
	BMenuItem* Go(BPoint screenWhere, bool deliversMessage, bool openAnyway, BRect clickToOpen,
	    bool async = false);

	void SetAsyncAutoDestruct(bool on) { fAutoDestruct = on; }
	bool AsyncAutoDestruct() const { return fAutoDestruct; }

	// Whether the menu is shown now.
	bool IsOpen() const;

protected:
	BPoint ScreenLocation() override;

private:
	friend class BPrivate::MenuSession;

	BMenuItem* _Go(
	    BPoint where, bool deliversMessage, bool openAnyway, const BRect* clickToOpen, bool async);

	BPoint fWhere;
	bool fAutoDestruct = false;
};
