// KUniversalListView: the browser pane that holds one inner pane of a chosen kind (a list, an
// outline list or thumbnails) and swaps it for another kind at run time, keeping the folder, the
// selection and invocation messages and the target (the selection itself is not kept). Its inner
// pane's pop-up offers the kinds and the named view settings (saved into, and restored from, the
// program's settings).
//
// KSingleListView: the list pane, an outline entry list under its column header in a scroll
// view whose horizontal bar shares its row with the pane's information bar.
// pack_entry_column_list: the same header-over-list packing for any column list.
//
// A swap deletes the inner pane, whose pop-up sent the message asking for it; so the swap (and a
// restore, which may swap) is posted back to this view and done once that message has been
// handled. Everything runs on the window's thread with the window locked.
#pragma once

#include "corvale/PaneMessages.h"
#include "corvale_lib/EntryListPane.h"
#include "layout/Packer.h"

#include <interface/View.h>
#include <storage/EntryRef.h>

class KAttrHeaderView;
class KColumnList;
class KOutlineEntryListView;

class KSingleListView : public wSimplePacker, public KEntryListPane
{
public:
	KSingleListView(BRect frame, const char* name, unsigned long listFlags,
	    unsigned long resizingMode, unsigned long flags);
	~KSingleListView() override;

	void MessageReceived(BMessage* message) override;
	void AllAttached() override;

	BView* MainView() override { return this; }
	void SetDirectory(entry_ref* folder, bool force = false) override;
	void Reset() override;
	status_t GetSelection(entry_ref* folder, BMessage* selection) override;
	// The program's selection: not announced with the selection message (the user's are). An
	// entry not yet listed is selected when its row comes, unless another folder is shown first.
	void Select(entry_ref* ref, bool extend) override;
	status_t StoreInArchive(BMessage* archive) override;
	// A header part that brings no column (an archive of another version, or damaged) is left
	// out, so the list keeps its columns.
	status_t RestoreFromArchive(BMessage* archive) override;
	void SetPaneSelectionMessage(BMessage* message) override;
	void SetPaneInvocationMessage(BMessage* message) override;
	void SetPaneTarget(BHandler* target) override;

	KPaneInfoView* PaneInfoView() const;
	KOutlineEntryListView* EntryList() const { return fList; }
	KAttrHeaderView* HeaderView() const { return fHeader; }

private:
	KOutlineEntryListView* fList;
	KAttrHeaderView* fHeader;
	BHandler* fTarget = nullptr;
};

class KUniversalListView : public BView, public KEntryListPane
{
public:
	KUniversalListView(BRect frame, const char* name, pane_type kind, unsigned long listFlags,
	    unsigned long resizingMode, unsigned long flags);
	~KUniversalListView() override;

	virtual void SetupPane(pane_type kind);
	virtual KEntryListPane* BuildPane(pane_type kind);
	virtual void SetupPaneInfoView(KPaneInfoView* info, pane_type kind);

	// 0 and nothing done for the kind shown; else swaps now.
	status_t SetPaneType(pane_type kind);
	pane_type PaneType() const { return fPaneType; }
	KPaneInfoView* PaneInfoView() const { return fInfoView; }
	KEntryListPane* InnerPane() const { return fPane; }
	uint32 ListFlags() const { return fListFlags; }

	void MessageReceived(BMessage* message) override;
	void AttachedToWindow() override;
	void AllAttached() override;

	void SetDirectory(entry_ref* folder, bool force = false) override;
	// Empties the inner pane; the next SetDirectory lists its folder again, the same one too.
	void Reset() override;
	status_t GetSelection(entry_ref* folder, BMessage* selection) override;
	void Select(entry_ref* ref, bool extend) override;
	status_t StoreInArchive(BMessage* archive) override;
	status_t RestoreFromArchive(BMessage* archive) override;
	void SetPaneSelectionMessage(BMessage* message) override;
	void SetPaneInvocationMessage(BMessage* message) override;
	void SetPaneTarget(BHandler* target) override;

	// Adds the current view settings to the program's settings under the folder's leaf name
	// (empty when no folder is shown).
	status_t SaveViewSetting();

private:
	// Does now what message asks when this view is the handler it was posted to (or there is
	// no looper); otherwise posts a copy to this view.
	bool DeferToSelf(BMessage* message);

	KEntryListPane* fPane = nullptr;
	KPaneInfoView* fInfoView = nullptr;
	pane_type fPaneType = PANE_LIST;
	uint32 fListFlags;
	BMessage* fSelectionMessage = nullptr;
	BMessage* fInvocationMessage = nullptr;
	BHandler* fTarget = nullptr;
	bool fCleared = false;
};

// A packer holding a header view for list and, when list is a view, the list in a scroll view.
wSimplePacker* pack_entry_column_list(BRect frame, const char* name, KColumnList* list,
    bool horizontal, bool vertical, border_style border);
