// KMultiListView: universal panes side by side in a split pane, as in a column browser: a folder
// selected in one pane is shown in the next pane to the right, and the panes to the left of the
// pane that last received a folder show the chain of its parent folders, each with the child
// selected. Panes are added at the right end, hidden (they stay in the list and still receive
// folders) and removed (deleted).
//
// The view keeps the folder of each pane watched: a folder removed while shown empties its pane
// and those to its right; a renamed one is shown again under its new name. Pointers to panes in
// messages are honoured only while the pane is in the list. A removal is done after the message
// that asked for it (sent from the pane's own pop-up) has been handled. Runs on the window's
// thread with the window locked.
#pragma once

#include "corvale/PaneMessages.h"
#include "corvale_lib/EntryListPane.h"
#include "corvale_lib/NodeMonitorParser.h"
#include "layout/SplitPane.h"

#include <storage/EntryRef.h>
#include <support/List.h>

#include <map>

class KUniversalListView;

class KMultiListView : public KSplitPane, public KEntryListPane, public KNodeMonitorParser
{
public:
	KMultiListView(BRect frame, const char* name, unsigned long = 0, unsigned long = 0);
	~KMultiListView() override;

	void MessageReceived(BMessage* message) override;
	void AttachedToWindow() override;
	void DetachedFromWindow() override;

	void SetDirectory(entry_ref* folder, bool force = false) override;
	void Reset() override;
	status_t GetSelection(entry_ref* folder, BMessage* selection) override;
	void Select(entry_ref* ref, bool extend) override;
	BMenu* MakeOptionMenu() override;

	void AddPane(KEntryListPane* pane);
	KUniversalListView* MakePane(pane_type kind);
	status_t SetNthDirectory(long n, entry_ref* folder, bool force);
	KEntryListPane* PaneAt(long index) const;
	int32 CountListPanes() const { return fPanes->CountItems(); }
	int32 IndexOfPane(const KEntryListPane* pane) const;
	KEntryListPane* FirstPane() const { return fFirstPane; }
	int32 Depth() const { return fDepth; }

protected:
	void EntryRemoved(int64 node, node_ref directory) override;
	void EntryMoved(
	    int64 node, entry_ref ref, node_ref toDirectory, node_ref fromDirectory) override;

private:
	// The pane of a message's pointer field, null when absent or no longer one of ours.
	KEntryListPane* PaneFrom(BMessage* message, const char* field) const;
	void RemovePane(KEntryListPane* pane);
	// Watches the folders the panes show now, and only those.
	void UpdateWatching();
	// The index of the pane showing the node, -1 for none.
	int32 PaneShowing(dev_t device, ino_t node) const;
	// Whether the pane shows the folder now.
	bool Shows(KEntryListPane* pane, const entry_ref* folder) const;

	KEntryListPane* fFirstPane = nullptr;
	BList* fPanes;
	int32 fDepth = 0;
	struct ShownFolder
	{
		entry_ref ref;
		node_ref node;
	};
	// The folder each pane shows, as last watched; a pane still showing the same ref keeps its
	// node, also when the folder can no longer be reached by that ref (it is being removed).
	std::map<KEntryListPane*, ShownFolder> fShown;
};
