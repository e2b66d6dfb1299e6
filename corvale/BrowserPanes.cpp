#include "corvale/BrowserPanes.h"

#include "corvale_lib/AbstractEntry.h"
#include "corvale_lib/EntryColumns.h"
#include "corvale_lib/EntryListPane.h"
#include "corvale_lib/OutlineEntryListView.h"
#include "layout/Packer.h"

#include <app/Message.h>
#include <interface/ScrollBar.h>
#include <interface/Window.h>

#if __has_include("corvale/UniversalListView.h") && __has_include("corvale/MultiListView.h") && \
    __has_include("corvale/SplitBrowserPane.h")
#define CORVALE_HAVE_PANES 1
#include "corvale/MultiListView.h"
#include "corvale/SplitBrowserPane.h"
#include "corvale/UniversalListView.h"
#endif

namespace {

#ifndef CORVALE_HAVE_PANES
// A plain outline list of the folder under its column header, for every view mode, while the
// composite panes are not part of the build.
class KPlainListPane : public wSimplePacker, public KEntryListPane
{
public:
	KPlainListPane(const char* name, uint32 listFlags)
	    : wSimplePacker(BRect(0, 0, 200, 200), name, false, B_FOLLOW_ALL_SIDES, 0, B_NO_BORDER),
	      KEntryListPane(name)
	{
		fList = new KOutlineEntryListView(BRect(0, 0, 200, 200), "dir_list", B_MINI_ICON,
		    listFlags, B_FOLLOW_LEFT | B_FOLLOW_TOP_BOTTOM, B_WILL_DRAW);
		const int32 flags =
		    COLUMN_SELECTABLE | COLUMN_MOVABLE | COLUMN_RESIZABLE | COLUMN_HIDDABLE;
		struct { uint32 kind; bool shown; } columns[] = {
		    {'size', true}, {'perm', true}, {'ctme', false}, {'mtme', true}, {'path', false}};
		for (const auto& column : columns)
			fList->AddColumn(new KStatColumn(column.kind, flags, ACTION_SORT_ON_SELECT, column.shown));
		fList->SetSelectionMessage(new BMessage('kSlc'));
		fList->SetInvocationMessage(new BMessage('kOpn'));
		auto* header = new KAttrHeaderView(
		    BRect(0, 0, 100, 40), "header", fList, B_FOLLOW_LEFT_RIGHT, 0);
		PackChild(header, PACK_TOP, PACK_LEFT, PACK_FILL_H, false, BPoint(0, 0));
		XScrollView* scroll = add_scrollview(fList, true, true, B_NO_BORDER);
		BScrollBar* bar = scroll->ScrollBar(B_HORIZONTAL);
		KPaneInfoView* info = fList->PaneInfoView();
		if (bar != nullptr && info != nullptr) {
			float width = info->Bounds().Width() + 1;
			BPoint corner = bar->Frame().LeftTop();
			bar->MoveBy(width, 0);
			bar->ResizeBy(-width, 0);
			info->MoveTo(corner);
			info->ResizeTo(info->Bounds().Width(), bar->Bounds().Height());
			info->SetLabel("");
			scroll->AddChild(info);
		}
		PackChild(scroll, PACK_TOP, PACK_LEFT, PACK_FILL_H | PACK_FILL_V, true, BPoint(0, 0));
	}

	BView* MainView() override { return this; }
	void SetDirectory(entry_ref* folder, bool force) override { fList->SetDirectory(folder, force); }
	void Reset() override { fList->Reset(); }
	status_t GetSelection(entry_ref* folder, BMessage* selection) override
	{
		return fList->GetSelection(folder, selection);
	}
	void Select(entry_ref* ref, bool extend) override { fList->Select(ref, extend); }
	void SetSelection(BMessage* selection) override
	{
		entry_ref ref;
		fList->DeselectAll();
		for (int32 i = 0; selection != nullptr && selection->FindRef("refs", i, &ref) == B_OK; i++)
			fList->Select(&ref, true);
	}
	status_t StoreInArchive(BMessage* archive) override { return fList->StoreInArchive(archive); }
	status_t RestoreFromArchive(BMessage* archive) override
	{
		return fList->RestoreFromArchive(archive);
	}
	void SetPaneSelectionMessage(BMessage* message) override { fList->SetSelectionMessage(message); }
	void SetPaneInvocationMessage(BMessage* message) override { fList->SetInvocationMessage(message); }
	void SetPaneTarget(BHandler* target) override { fList->SetTarget(target); }

private:
	KOutlineEntryListView* fList;
};
#endif

} // namespace

KEntryListPane*
make_single_pane()
{
#ifdef CORVALE_HAVE_PANES
	return new KUniversalListView(
	    BRect(0, 0, 200, 200), "single", 1, 0x1b, B_FOLLOW_ALL_SIDES, 0);
#else
	return new KPlainListPane("single", 0x1b | 1);
#endif
}

KEntryListPane*
make_split_pane()
{
#ifdef CORVALE_HAVE_PANES
	return new KThumbnailListView(BRect(0, 0, 600, 200), "dual_thumbnail");
#else
	return new KPlainListPane("dual_thumbnail", 0x1c);
#endif
}

KEntryListPane*
make_multi_pane()
{
#ifdef CORVALE_HAVE_PANES
	return new KMultiListView(BRect(0, 0, 600, 200), "multi");
#else
	return new KPlainListPane("multi", 0x18);
#endif
}

status_t
show_folder_in_pane(KEntryListPane* pane, entry_ref* folder)
{
	if (pane == nullptr || folder == nullptr)
		return B_BAD_VALUE;
	pane->SetDirectory(folder, false);
	entry_ref shown;
	if (pane->GetSelection(&shown, nullptr) != B_OK)
		return B_ERROR;
	if (!(shown == *folder))
		return B_ENTRY_NOT_FOUND;
	return B_OK;
}
