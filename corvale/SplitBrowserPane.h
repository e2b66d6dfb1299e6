// KThumbnailListView: the browser's split pane ("Splitted"): a folder tree on the left and one
// universal pane on the right ("contents") showing the folder selected in the tree. Opening a
// folder on the right shows it there and unfolds it in the tree when the tree lists it.
//
// The contents pane's folder is watched: renamed, it is shown again under its new name; removed,
// the contents pane is emptied. The tree keeps itself up to date. Runs on the window's thread with
// the window locked.
#pragma once

#include "corvale/PaneMessages.h"
#include "corvale_lib/EntryListPane.h"
#include "corvale_lib/NodeMonitorParser.h"
#include "layout/SplitPane.h"

#include <storage/EntryRef.h>

class KOutlineEntryListView;
class KUniversalListView;

class KThumbnailListView : public KSplitPane, public KEntryListPane, public KNodeMonitorParser
{
public:
	KThumbnailListView(BRect frame, const char* name, unsigned long = 0, unsigned long = 0);
	~KThumbnailListView() override;

	void MessageReceived(BMessage* message) override;
	void AllAttached() override;
	void DetachedFromWindow() override;

	void SetDirectory(entry_ref* folder, bool force = false) override;
	void Reset() override;
	status_t GetSelection(entry_ref* folder, BMessage* selection) override;
	void Select(entry_ref* ref, bool extend) override;
	BMenu* MakeOptionMenu() override;

	KOutlineEntryListView* Tree() const { return fTree; }
	KUniversalListView* Contents() const { return fContents; }

protected:
	void EntryRemoved(int64 node, node_ref directory) override;
	void EntryMoved(
	    int64 node, entry_ref ref, node_ref toDirectory, node_ref fromDirectory) override;

private:
	// Shows folder in the contents pane and watches it there.
	void ShowContents(entry_ref* folder);
	void StopWatchingContents();

	KOutlineEntryListView* fTree;
	KUniversalListView* fContents;
	node_ref fContentsNode;
	bool fWatchingContents = false;
	// Reset: the next SetDirectory lists the tree again, the same folder too.
	bool fCleared = false;
};
