/*
 * Constructs each pane with a fixed starting frame and, after setting a folder, asks the pane
 * which one it shows.
 */
#include "corvale/BrowserPanes.h"

#include "corvale/MultiListView.h"
#include "corvale/SplitBrowserPane.h"
#include "corvale/UniversalListView.h"
#include "corvale_lib/EntryListPane.h"

KEntryListPane*
make_single_pane()
{
	return new KUniversalListView(
	    BRect(0, 0, 200, 200), "single", 1, 0x1b, B_FOLLOW_ALL_SIDES, 0);
}

KEntryListPane*
make_split_pane()
{
	return new KThumbnailListView(BRect(0, 0, 600, 200), "dual_thumbnail");
}

KEntryListPane*
make_multi_pane()
{
	return new KMultiListView(BRect(0, 0, 600, 200), "multi");
}

status_t
show_folder_in_pane(KEntryListPane* pane, entry_ref* folder)
{
	if (pane == nullptr || folder == nullptr)
		return B_BAD_VALUE;
	pane->SetDirectory(folder, false);
	entry_ref shown;
	// SetDirectory returns nothing, so reading the folder back is how a refusal is noticed.
	if (pane->GetSelection(&shown, nullptr) != B_OK)
		return B_ERROR;
	if (!(shown == *folder))
		return B_ENTRY_NOT_FOUND;
	return B_OK;
}
