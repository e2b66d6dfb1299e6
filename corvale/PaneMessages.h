// The messages the browser's panes send to their composite panes and windows, and the commands of
// their pop-up menus.
#pragma once

#include <support/SupportDefs.h>

// The kind of a universal pane's inner pane; any other value is taken as a list.
typedef int32 pane_type;

enum
{
	PANE_LIST = 0,
	PANE_OUTLINE = 1,
	PANE_THUMBNAILS = 2,
};

enum
{
	// "refs": the selected entry; "from_source": the sending pane (multi panes); "content": true
	// from the contents pane of the split pane.
	kPaneSelectionChanged = 'kSlc',
	// The same fields: an entry was opened (double click, Enter).
	kPaneInvoked = 'kOpn',
	// "pane_type": add a pane of that kind at the right end of a multi pane.
	kPaneAdd = 'kAdP',
	// "pane_source": the pane to hide, or to remove.
	kPaneHide = 'kHdP',
	kPaneRemove = 'kRmP',
	// "refs": the folder the leftmost multi pane now shows (posted to the window).
	kPaneSetFolder = 'kSet',
	// "pane_type": show the pane's folder in another kind of pane.
	kPaneChooseKind = 'pipo',
	// "opcode" 0: save the view settings; 1: restore those under "setting".
	kPaneViewSettings = 'kPrf',
};
