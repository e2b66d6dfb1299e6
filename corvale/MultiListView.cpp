/*
 * Shows a chain of folders in panes side by side, where selecting a folder in one pane shows it in
 * the next. The panes report to MessageReceived, which calls SetNthDirectory to fill one pane,
 * clear those to its right and show the parents to its left. fPanes holds the order and decides
 * whether a pane named in a message still exists. fShown pairs panes with folder nodes;
 * UpdateWatching brings it up to date after changes so that EntryRemoved and EntryMoved can find
 * the pane concerned.
 */
#include "corvale/MultiListView.h"

#include "corvale/UniversalListView.h"
#include "corvale_lib/AbstractEntry.h"

#include <app/Looper.h>
#include <app/Messenger.h>
#include <interface/MenuItem.h>
#include <interface/Window.h>
#include <storage/Entry.h>
#include <storage/NodeMonitor.h>

#include <set>

namespace {

enum
{
	// Posted by the multi pane to itself: the removal a pane's pop-up asked for.
	kRemoveLater = 'kMrm',
};

bool
folder_node(const entry_ref* folder, node_ref* node)
{
	// A null name is how an entry_ref that was never set looks, as with a pane that has no folder
	// yet.
	if (folder == nullptr || folder->name == nullptr)
		return false;
	BEntry entry(folder);
	return entry.GetNodeRef(node) == B_OK;
}

} // namespace

KMultiListView::KMultiListView(BRect frame, const char* name, unsigned long, unsigned long) :
    KSplitPane(frame, name, B_VERTICAL, 0, 0), KEntryListPane("multi"), fPanes(new BList(20))
{
	AddFilter(new KNodeMonitorFilter());
	for (int i = 0; i < 3; i++)
		AddPane(MakePane(PANE_LIST));
	fFirstPane = PaneAt(0);
}

KMultiListView::~KMultiListView()
{
	if (Looper() != nullptr)
		stop_watching(this, Looper());
	// Panes that never went into the view tree (the view was never in a window) are ours.
	for (int32 i = 0; i < fPanes->CountItems(); i++) {
		auto* pane = static_cast<KEntryListPane*>(fPanes->ItemAt(i));
		BView* view = pane->MainView();
		if (view != nullptr && view->Parent() == nullptr)
			delete pane;
	}
	delete fPanes;
}

void
KMultiListView::AttachedToWindow()
{
	KSplitPane::AttachedToWindow();
	// Watching needs a looper to deliver to, so folders set before this point are picked up here.
	UpdateWatching();
}

void
KMultiListView::DetachedFromWindow()
{
	if (Looper() != nullptr)
		stop_watching(this, Looper());
	// stop_watching ended the watches, so the record must go as well. If it stayed, UpdateWatching
	// would take these folders as already watched when the view is attached again.
	fShown.clear();
	KSplitPane::DetachedFromWindow();
}

KUniversalListView*
KMultiListView::MakePane(pane_type kind)
{
	auto* pane = new KUniversalListView(
	    BRect(0, 0, 200, Bounds().bottom), "pane", kind, 8, B_FOLLOW_ALL_SIDES, 0);
	KPaneInfoView* info = pane->PaneInfoView();
	if (info == nullptr)
		return pane;
	// The pointer travels as void* and PaneFrom turns it back into a KEntryListPane*, so it must
	// be stored as exactly that type; the address of the derived object may differ.
	auto* source = static_cast<KEntryListPane*>(pane);
	info->AddSeparatorItem(true);
	auto* addList = new BMessage(kPaneAdd);
	addList->AddInt32("pane_type", PANE_LIST);
	info->AddItem(new BMenuItem("Add a list pane", addList, '+'));
	auto* addThumbnails = new BMessage(kPaneAdd);
	addThumbnails->AddInt32("pane_type", PANE_THUMBNAILS);
	info->AddItem(new BMenuItem("Add a thumbnail pane", addThumbnails, '+', B_SHIFT_KEY));
	auto* hide = new BMessage(kPaneHide);
	hide->AddPointer("pane_source", source);
	info->AddItem(new BMenuItem("Hide this pane", hide));
	auto* remove = new BMessage(kPaneRemove);
	remove->AddPointer("pane_source", source);
	info->AddItem(new BMenuItem("Remove this pane", remove));
	return pane;
}

// Puts a pane at the right end and makes this view the target of its messages. Each message names
// its pane in "from_source", which is how MessageReceived knows the position.
void
KMultiListView::AddPane(KEntryListPane* pane)
{
	if (pane == nullptr || pane->MainView() == nullptr)
		return;
	fPanes->AddItem(pane);
	if (fFirstPane == nullptr)
		fFirstPane = pane;
	KSplitPane::AddChild(pane->MainView());
	auto* selection = new BMessage(kPaneSelectionChanged);
	selection->AddPointer("from_source", pane);
	pane->SetPaneSelectionMessage(selection);
	auto* invocation = new BMessage(kPaneInvoked);
	invocation->AddPointer("from_source", pane);
	pane->SetPaneInvocationMessage(invocation);
	pane->SetPaneTarget(this);
}

KEntryListPane*
KMultiListView::PaneAt(long index) const
{
	// BList gives null for an index out of range, and callers rely on it when they ask for the
	// neighbour of the last pane.
	return static_cast<KEntryListPane*>(fPanes->ItemAt(int32(index)));
}

int32
KMultiListView::IndexOfPane(const KEntryListPane* pane) const
{
	return fPanes->IndexOf(const_cast<KEntryListPane*>(pane));
}

KEntryListPane*
KMultiListView::PaneFrom(BMessage* message, const char* field) const
{
	void* pointer = nullptr;
	if (message->FindPointer(field, &pointer) != B_OK || pointer == nullptr)
		return nullptr;
	// Only a pane still in the list: a message may outlive the pane it names.
	auto* pane = static_cast<KEntryListPane*>(pointer);
	// IndexOfPane compares addresses only, so a pointer to a deleted pane is rejected without
	// being followed.
	return IndexOfPane(pane) >= 0 ? pane : nullptr;
}

bool
KMultiListView::Shows(KEntryListPane* pane, const entry_ref* folder) const
{
	entry_ref shown;
	return pane != nullptr && pane->GetSelection(&shown, nullptr) == B_OK &&
	       shown.name != nullptr && shown == *folder;
}

// Shows a folder in pane n and adjusts the others. With four panes, n = 2 and /a/b/c, pane 2 shows
// c, pane 3 is emptied, pane 1 shows /a/b with c selected and pane 0 shows /a with b selected.
status_t
KMultiListView::SetNthDirectory(long n, entry_ref* folder, bool force)
{
	fDepth = int32(n);
	KEntryListPane* pane = PaneAt(n);
	if (pane == nullptr)
		return B_BAD_INDEX;
	if (folder == nullptr)
		return B_BAD_VALUE;
	KAbstractEntry entry(folder);
	if (entry.InitCheck() != B_OK)
		return entry.InitCheck();
	// A file is refused before a pane is touched, so selecting one leaves the folders as they are.
	if (!entry.HasContents())
		return B_NOT_A_DIRECTORY;
	pane->SetDirectory(folder, force);
	for (int32 i = int32(n) + 1; i < fPanes->CountItems(); i++)
		PaneAt(i)->Reset();

	// The panes to the left show the chain of parents, each with its child selected.
	BEntry current(folder, false);
	bool reachedFirst = true;
	for (int32 i = int32(n) - 1; i >= 0; i--) {
		BEntry parent;
		entry_ref parentRef, currentRef;
		// The root has no parent, so the chain may end before pane 0. The remaining left panes
		// then keep their folders, and the window is not told of a new first folder.
		if (current.GetParent(&parent) != B_OK || parent.GetRef(&parentRef) != B_OK ||
		    current.GetRef(&currentRef) != B_OK) {
			reachedFirst = false;
			break;
		}
		PaneAt(i)->SetDirectory(&parentRef, false);
		PaneAt(i)->Select(&currentRef, false);
		current = parent;
	}
	// The window follows the leftmost pane's folder, not the one just set.
	if (reachedFirst && Window() != nullptr) {
		entry_ref first;
		if (PaneAt(0)->GetSelection(&first, nullptr) == B_OK) {
			BMessage message(kPaneSetFolder);
			message.AddRef("refs", &first);
			Window()->PostMessage(&message, Window());
		}
	}
	UpdateWatching();
	return B_OK;
}

void
KMultiListView::MessageReceived(BMessage* message)
{
	switch (message->what) {
	case kPaneAdd:
		AddPane(MakePane(message->GetInt32("pane_type", PANE_LIST)));
		UpdateWatching();
		break;
	case kPaneHide:
		// A hidden pane stays in fPanes and keeps its index and folder.
		if (KEntryListPane* pane = PaneFrom(message, "pane_source"))
			HideChild(pane->MainView());
		break;
	case kPaneRemove: {
		KEntryListPane* pane = PaneFrom(message, "pane_source");
		if (pane == nullptr)
			break;
		// The message came from the pane's own pop-up: the pane goes once it is handled.
		if (Looper() != nullptr) {
			BMessage later(kRemoveLater);
			later.AddPointer("pane_source", pane);
			Looper()->PostMessage(&later, this);
		} else {
			RemovePane(pane);
		}
		break;
	}
	case kRemoveLater:
		// The pane is looked up again because it may have gone in the meantime: of two queued
		// requests for one pane, the second finds nothing.
		if (KEntryListPane* pane = PaneFrom(message, "pane_source"))
			RemovePane(pane);
		break;
	case kPaneInvoked: {
		entry_ref ref;
		KEntryListPane* pane = PaneFrom(message, "from_source");
		if (pane == nullptr || message->FindRef("refs", &ref) != B_OK)
			break;
		BEntry entry(&ref, false);
		// Invoking a folder opens it in the same pane, whereas selecting it opens it in the next
		// one. What is not a folder is passed on to the window.
		if (entry.IsDirectory())
			SetNthDirectory(IndexOfPane(pane), &ref, false);
		else if (Window() != nullptr)
			Window()->PostMessage(message, Window());
		break;
	}
	case kPaneSelectionChanged: {
		entry_ref ref;
		KEntryListPane* pane = PaneFrom(message, "from_source");
		if (pane == nullptr || message->FindRef("refs", &ref) != B_OK)
			break;
		// A selection this view made itself (the child of the next pane's folder, selected
		// in its parent) changes nothing: the next pane shows it already.
		if (Shows(PaneAt(IndexOfPane(pane) + 1), &ref))
			break;
		// The result is not needed: for a file, or past the last pane, the call returns an error,
		// and the window still gets the selection below.
		SetNthDirectory(IndexOfPane(pane) + 1, &ref, false);
		if (Window() != nullptr)
			Window()->PostMessage(message, Window());
		break;
	}
	default:
		KSplitPane::MessageReceived(message);
	}
}

void
KMultiListView::RemovePane(KEntryListPane* pane)
{
	BView* view = pane->MainView();
	// If the split view does not let go of the child, the pane stays listed and alive, and nothing
	// has changed.
	if (view == nullptr || KSplitPane::RemoveChild(view) != 0)
		return;
	// The pane leaves the list before it is deleted, so messages still naming it fail in PaneFrom.
	// The final UpdateWatching then drops its folder.
	fPanes->RemoveItem(pane);
	if (fFirstPane == pane)
		fFirstPane = PaneAt(0);
	if (view->Parent() != nullptr)
		view->RemoveSelf();
	delete pane;
	UpdateWatching();
}

void
KMultiListView::SetDirectory(entry_ref* folder, bool force)
{
	SetNthDirectory(0, folder, force);
}

void
KMultiListView::Reset()
{
	// Starts at 1: the first pane keeps its folder as the beginning of the chain.
	for (int32 i = 1; i < fPanes->CountItems(); i++)
		PaneAt(i)->Reset();
	UpdateWatching();
}

status_t
KMultiListView::GetSelection(entry_ref* folder, BMessage* selection)
{
	// Answers for the pane that was last given a folder. The index is limited because panes may
	// have been removed since: a depth of 3 with three panes left asks pane 2. With no panes the
	// loop does not run.
	for (int32 i = std::min(fDepth, fPanes->CountItems() - 1); i >= 0; i--) {
		if (KEntryListPane* pane = PaneAt(i))
			return pane->GetSelection(folder, selection);
	}
	return -1;
}

void
KMultiListView::Select(entry_ref*, bool)
{
}

BMenu*
KMultiListView::MakeOptionMenu()
{
	return nullptr;
}

// #pragma mark - watching

void
KMultiListView::UpdateWatching()
{
	BLooper* looper = Looper();
	if (looper == nullptr)
		return;
	// Builds the new record beside the old one, so that the watches can be changed by comparing
	// the two.
	std::map<KEntryListPane*, ShownFolder> shown;
	for (int32 i = 0; i < fPanes->CountItems(); i++) {
		KEntryListPane* pane = PaneAt(i);
		ShownFolder folder;
		if (pane->GetSelection(&folder.ref, nullptr) != B_OK || folder.ref.name == nullptr)
			continue;
		auto known = fShown.find(pane);
		// An unchanged ref keeps its known node, which avoids another look at the disk.
		if (known != fShown.end() && known->second.ref == folder.ref)
			shown[pane] = known->second;
		else if (folder_node(&folder.ref, &folder.node))
			shown[pane] = folder;
	}
	// Sets of nodes, not panes: two panes on the same folder share one watch, which ends only when
	// neither shows it. Folders in both sets are left alone, so no notice is lost between stopping
	// and starting.
	std::set<node_ref> before, after;
	for (auto& [pane, folder] : fShown)
		before.insert(folder.node);
	for (auto& [pane, folder] : shown)
		after.insert(folder.node);
	BMessenger self(this, looper);
	for (const node_ref& node : before) {
		if (after.count(node) == 0)
			watch_node(&node, B_STOP_WATCHING, self);
	}
	for (const node_ref& node : after) {
		if (before.count(node) == 0)
			watch_node(&node, B_WATCH_NAME, self);
	}
	fShown = std::move(shown);
}

// Gives the leftmost pane whose recorded folder has this node, or -1. It depends on fShown being
// current.
int32
KMultiListView::PaneShowing(dev_t device, ino_t node) const
{
	for (int32 i = 0; i < fPanes->CountItems(); i++) {
		auto it = fShown.find(PaneAt(i));
		if (it != fShown.end() && it->second.node.device == device && it->second.node.node == node)
			return i;
	}
	return -1;
}

void
KMultiListView::EntryRemoved(int64 node, node_ref directory)
{
	// The folder and whatever the panes to its right showed inside it are gone.
	int32 index = PaneShowing(directory.device, ino_t(node));
	if (index < 0)
		return;
	for (int32 i = index; i < fPanes->CountItems(); i++)
		PaneAt(i)->Reset();
	UpdateWatching();
}

void
KMultiListView::EntryMoved(int64 node, entry_ref ref, node_ref, node_ref fromDirectory)
{
	// The notice gives no device for the node itself, so the old directory's device is tried first
	// and the new one's after it.
	int32 index = PaneShowing(fromDirectory.device, ino_t(node));
	if (index < 0)
		index = PaneShowing(ref.device, ino_t(node));
	if (index < 0)
		return;
	KEntryListPane* pane = PaneAt(index);
	// A missing name or a directory of -1 stands for a destination that is not known.
	if (ref.name == nullptr || ref.directory == ino_t(-1)) {
		// Moved where nobody watches: it is no longer reachable from here.
		for (int32 i = index; i < fPanes->CountItems(); i++)
			PaneAt(i)->Reset();
	} else {
		// The same folder under its new name; the next pane's folder stays selected in it.
		pane->SetDirectory(&ref, false);
		entry_ref next;
		KEntryListPane* right = PaneAt(index + 1);
		// Setting the folder may lose the selection, so the right neighbour's folder is selected
		// again to keep the chain visible.
		if (right != nullptr && right->GetSelection(&next, nullptr) == B_OK && next.name != nullptr)
			pane->Select(&next, false);
	}
	// The record takes the new ref, but the node is the same after a rename, so the existing watch
	// goes on.
	UpdateWatching();
}
