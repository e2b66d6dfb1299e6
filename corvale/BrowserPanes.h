// The three panes of the browser window's view modes, made in one place: "All in one" (a
// universal pane on an outline list), "Splitted" (a folder tree beside a contents pane) and
// "Multi" (list panes side by side). show_folder_in_pane shows a folder in a pane and tells
// whether the pane took it.
#pragma once

#include <support/SupportDefs.h>

class KEntryListPane;
struct entry_ref;

enum {
	kViewModeSingle = 0,
	kViewModeSplit = 1,
	kViewModeMulti = 2,
	kViewModeCount = 3,
};

KEntryListPane* make_single_pane();
KEntryListPane* make_split_pane();
KEntryListPane* make_multi_pane();

// B_OK when the pane now shows folder; an error (the pane's folder unchanged) when it refused.
status_t show_folder_in_pane(KEntryListPane* pane, entry_ref* folder);
