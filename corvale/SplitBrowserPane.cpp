/*
 * Pairs a folder tree with a contents pane: a folder selected in the tree, or opened in the
 * contents, is shown in the contents pane. Every such change goes through ShowContents, which also
 * moves a node watch to the folder shown. Notices from that watch empty the contents pane when the
 * folder disappears and show it again when it is renamed. The watch needs a looper, so it starts
 * only inside a window and is dropped on leaving it.
 */
#include "corvale/SplitBrowserPane.h"

#include "corvale/UniversalListView.h"
#include "corvale_lib/AbstractEntry.h"
#include "corvale_lib/OutlineEntryListView.h"
#include "layout/Packer.h"

#include <app/Looper.h>
#include <app/Messenger.h>
#include <storage/Entry.h>
#include <storage/NodeMonitor.h>

KThumbnailListView::KThumbnailListView(
    BRect frame, const char* name, unsigned long, unsigned long) :
    KSplitPane(frame, name, B_VERTICAL, 0, 0),
    KEntryListPane("dual")
{
	AddFilter(new KNodeMonitorFilter());
	fTree = new KOutlineEntryListView(BRect(0, 0, 200, 200), "dir_list", B_MINI_ICON, 0x45,
	    B_FOLLOW_LEFT | B_FOLLOW_TOP_BOTTOM, B_WILL_DRAW);
	fTree->SetSelectionMessage(new BMessage(kPaneSelectionChanged));
	fTree->SetInvocationMessage(new BMessage(kPaneInvoked));

	fContents = new KUniversalListView(
	    BRect(0, 0, 400, 200), "contents", PANE_LIST, 0x1c, B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
	// Both panes send the same message codes; the "content" flag is how MessageReceived tells the
	// contents pane from the tree.
	auto* selection = new BMessage(kPaneSelectionChanged);
	selection->AddBool("content", true);
	fContents->SetPaneSelectionMessage(selection);
	auto* invocation = new BMessage(kPaneInvoked);
	invocation->AddBool("content", true);
	fContents->SetPaneInvocationMessage(invocation);
	fContents->SetPaneTarget(this);

	AddChild(add_scrollview(fTree, false, true, B_NO_BORDER));
	AddChild(fContents);
}

KThumbnailListView::~KThumbnailListView()
{
	StopWatchingContents();
	// Children that never went into the view tree (the view was never in a window) are ours.
	BView* scroll = fTree->Parent();
	if (scroll != nullptr && scroll->Parent() == nullptr)
		delete scroll;
	if (fContents->Parent() == nullptr)
		delete fContents;
}

void
KThumbnailListView::AllAttached()
{
	fTree->SetTarget(this);
	// A folder set before the view was in a window could not be watched. Showing it again here
	// starts the watch.
	if (!fWatchingContents) {
		entry_ref folder;
		if (fContents->GetSelection(&folder, nullptr) == B_OK && folder.name != nullptr)
			ShowContents(&folder);
	}
	KSplitPane::AllAttached();
}

void
KThumbnailListView::DetachedFromWindow()
{
	StopWatchingContents();
	KSplitPane::DetachedFromWindow();
}

void
KThumbnailListView::StopWatchingContents()
{
	// Without a looper there is no messenger to name the watch by, so only the flag is cleared.
	if (fWatchingContents && Looper() != nullptr)
		watch_node(&fContentsNode, B_STOP_WATCHING, BMessenger(this, Looper()));
	fWatchingContents = false;
}

// Lists the folder first, then moves the watch to it. If its node cannot be read, the old watch is
// still dropped, so no notice about the former folder can touch the new contents.
void
KThumbnailListView::ShowContents(entry_ref* folder)
{
	fContents->SetDirectory(folder, false);
	node_ref node;
	BEntry entry(folder);
	if (entry.GetNodeRef(&node) != B_OK) {
		StopWatchingContents();
		return;
	}
	// The same node is already watched, so the watch is left running.
	if (fWatchingContents && node == fContentsNode)
		return;
	StopWatchingContents();
	if (Looper() == nullptr)
		return;
	fContentsNode = node;
	fWatchingContents =
	    watch_node(&fContentsNode, B_WATCH_NAME, BMessenger(this, Looper())) == B_OK;
}

void
KThumbnailListView::MessageReceived(BMessage* message)
{
	entry_ref ref;
	bool content = message->GetBool("content", false);
	switch (message->what) {
	case kPaneInvoked:
		// A folder opened in the contents pane is handled here and goes no further; files, and
		// anything opened in the tree, are passed on to KSplitPane.
		if (content && message->FindRef("refs", &ref) == B_OK) {
			KAbstractEntry entry(&ref);
			if (entry.InitCheck() == B_OK && entry.HasContents()) {
				ShowContents(&ref);
				// Unfolded in the tree when the tree lists it.
				for (int32 i = 0; i < fTree->FullListCountItems(); i++) {
					auto* row = dynamic_cast<KDirectoryEntryItem*>(fTree->FullListItemAt(i));
					if (row != nullptr && *row->Ref() == ref) {
						// The search ends here, so the loop does not go on over a list that
						// unfolding may have lengthened.
						fTree->Expand(row);
						break;
					}
				}
				return;
			}
		}
		break;
	case kPaneSelectionChanged:
		if (!content && message->FindRef("refs", &ref) == B_OK)
			ShowContents(&ref);
		break;
	}
	KSplitPane::MessageReceived(message);
}

void
KThumbnailListView::SetDirectory(entry_ref* folder, bool force)
{
	// After a Reset the tree is forced to read even the folder it had before. A tree already on
	// this folder is no failure: the contents pane may have moved to a subfolder and must come
	// back.
	status_t status = fTree->SetDirectoryStatus(folder, force || fCleared);
	if (status != B_OK && status != kOutlineSameDirectory)
		return;
	fCleared = false;
	ShowContents(folder);
}

void
KThumbnailListView::Reset()
{
	fTree->Reset();
	fContents->Reset();
	StopWatchingContents();
	fCleared = true;
}

status_t
KThumbnailListView::GetSelection(entry_ref* folder, BMessage* selection)
{
	return fContents->GetSelection(folder, selection);
}

void
KThumbnailListView::Select(entry_ref* ref, bool extend)
{
	fContents->Select(ref, extend);
}

BMenu*
KThumbnailListView::MakeOptionMenu()
{
	return fContents->MakeOptionMenu();
}

void
KThumbnailListView::EntryRemoved(int64 node, node_ref directory)
{
	// Node numbers are unique only within one device, so both must match.
	if (!fWatchingContents || ino_t(node) != fContentsNode.node ||
	    directory.device != fContentsNode.device)
		return;
	StopWatchingContents();
	fContents->Reset();
}

// A rename keeps the node, so the running watch stays valid and only the contents pane needs the
// new ref.
void
KThumbnailListView::EntryMoved(int64 node, entry_ref ref, node_ref, node_ref)
{
	if (!fWatchingContents || ino_t(node) != fContentsNode.node)
		return;
	// No usable ref is left to show the folder by, so it is treated like a removal.
	if (ref.name == nullptr || ref.directory == ino_t(-1)) {
		StopWatchingContents();
		fContents->Reset();
		return;
	}
	// The same folder under its new name.
	fContents->SetDirectory(&ref, false);
}
