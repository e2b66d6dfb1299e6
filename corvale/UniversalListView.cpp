/*
 * Builds the browser's panes and lets one outer view exchange its inner pane while running.
 * KUniversalListView holds a single inner pane and forwards folder, selection, archive, message
 * and target calls to it, remembering the messages and target so that SetupPane can give them to
 * the next pane. A choice in the pop-up arrives as a message, is posted back to the view under a
 * private code, and only then reaches SetPaneType and SetupPane. Both pane kinds extend a library
 * view with a pending selection, checked again as messages bring entries in. fCleared records a
 * reset until the next folder or swap, and overrides what the inner pane would report.
 */
#include "corvale/UniversalListView.h"

#include "corvale/CorvalePrefs.h"
#include "corvale_lib/ContentsFeeder.h"
#include "corvale_lib/EntryColumns.h"
#include "corvale_lib/OutlineEntryListView.h"
#include "thumbnails/ThumbnailPaneView.h"

#include <app/Looper.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/ScrollBar.h>
#include <interface/Window.h>
#include <storage/Entry.h>

#include <memory>

namespace {

// These codes differ from kPaneViewSettings and kPaneChooseKind on purpose: MessageReceived
// answers those two by posting again, so a request posted back under its own code would circle
// without end.
enum
{
	// Posted by a universal pane to itself: the swap or restore its pop-up asked for.
	kSwapKind = 'kUsw',
	kRestoreSetting = 'kUrs',
};

// Kinds arrive as plain numbers from messages and archives, so any value can turn up. One that is
// neither outline nor thumbnails becomes the list: 99, for example, gives PANE_LIST. Compare kinds
// only after this step, or an unknown number looks like a change of kind.
pane_type
known_kind(pane_type kind)
{
	return kind == PANE_OUTLINE || kind == PANE_THUMBNAILS ? kind : PANE_LIST;
}

// A selection asked for before the listing brought its entry is made when the entry comes, until
// the listing ends or another folder is shown.
struct pending_select
{
	// A copy, since the caller's entry_ref may be gone when the entry arrives. Clear() leaves it
	// in place, and the code that completes a selection relies on that.
	entry_ref ref;
	bool extend = false;
	bool active = false;
	void Set(const entry_ref* target, bool extendSelection)
	{
		ref = *target;
		extend = extendSelection;
		active = true;
	}
	void Clear() { active = false; }
};

// The entry list inside KSingleListView. It makes the program's selections without announcing
// them, and keeps one selection waiting while listings are still under way. A newer request
// replaces the waiting one.
class KPaneEntryList : public KOutlineEntryListView
{
public:
	using KOutlineEntryListView::KOutlineEntryListView;

	void SelectWhenListed(entry_ref* ref, bool extend)
	{
		// Cleared even for a null ref, so asking for no entry also withdraws the request that was
		// waiting.
		fPending.Clear();
		if (ref == nullptr)
			return;
		QuietSelect(ref, extend);
		// Waiting makes sense only while a listing can still bring the row. With no listing
		// pending, an entry that is not there is dropped at once.
		if (!IsListed(ref) && CountPendingListings() > 0)
			fPending.Set(ref, extend);
	}
	void ForgetPending() { fPending.Clear(); }

	void MessageReceived(BMessage* message) override
	{
		// The base class goes first because it is what adds the rows; the check below must see the
		// list as it stands after this message.
		KOutlineEntryListView::MessageReceived(message);
		if (!fPending.active)
			return;
		// Only these messages can bring the row or end the wait. Leaving early on the others also
		// avoids the file system lookup IsListed makes each time.
		if (message->what != kFeederAdd && message->what != kContentsEnd &&
		    message->what != kOutlineFence)
			return;
		if (IsListed(&fPending.ref)) {
			// Cleared before selecting so the request counts as done already. Clear() only drops
			// the flag, so ref and extend are still good on the next line.
			fPending.Clear();
			QuietSelect(&fPending.ref, fPending.extend);
		} else if (CountPendingListings() == 0) {
			// The listings ended without the entry. Giving up here keeps a file created much later
			// under that name from being selected unexpectedly.
			fPending.Clear();
		}
	}

	// The user's selections are announced; the program's own (through the pane) are not.
	status_t Invoke(BMessage* message = nullptr) override
	{
		// Compares the pointer, so only the selection message is held back; the invocation message
		// still goes out during a quiet selection. B_OK tells the caller that nothing failed.
		if (fQuiet && message != nullptr && message == SelectionMessage())
			return B_OK;
		return KOutlineEntryListView::Invoke(message);
	}

private:
	void QuietSelect(entry_ref* ref, bool extend)
	{
		// The flag covers just this call, so it works for announcements made inside Select itself,
		// not for any posted for later.
		fQuiet = true;
		KOutlineEntryListView::Select(ref, extend);
		fQuiet = false;
	}

	bool IsListed(const entry_ref* ref) const
	{
		// The entry is opened without following links, so a symbolic link is looked up by its own
		// node and not its target's. The directory is part of the key because one node can appear
		// in several folders. An entry that no longer exists counts as not listed.
		BEntry entry(ref);
		node_ref node;
		return entry.GetNodeRef(&node) == B_OK && RowFor(node, ref->directory) != nullptr;
	}

	pending_select fPending;
	bool fQuiet = false;
};

// The thumbnail counterpart of KPaneEntryList: the same waiting selection, but measured by IndexOf
// and PendingWork, and without holding back the selection message.
class KPaneThumbnails : public KThumbnailPaneView
{
public:
	using KThumbnailPaneView::KThumbnailPaneView;

	void SetDirectory(entry_ref* folder, bool force = false) override
	{
		// Dropped before the base class runs, whatever becomes of the call; KSingleListView
		// instead forgets its request only when the new folder was accepted.
		fPending.Clear();
		KThumbnailPaneView::SetDirectory(folder, force);
	}
	void Reset() override
	{
		fPending.Clear();
		KThumbnailPaneView::Reset();
	}
	void Select(entry_ref* ref, bool extend) override
	{
		fPending.Clear();
		KThumbnailPaneView::Select(ref, extend);
		// Select was tried first, so this only catches an entry that has no index yet while work
		// is pending. With no work left, nothing is kept.
		if (ref != nullptr && IndexOf(ref) < 0 && PendingWork() > 0)
			fPending.Set(ref, extend);
	}
	void MessageReceived(BMessage* message) override
	{
		KThumbnailPaneView::MessageReceived(message);
		if (!fPending.active)
			return;
		if (IndexOf(&fPending.ref) >= 0) {
			fPending.Clear();
			// Calls the base class directly: the override above would clear and possibly set
			// fPending again while its own ref is being passed in.
			KThumbnailPaneView::Select(&fPending.ref, fPending.extend);
		} else if (PendingWork() == 0) {
			fPending.Clear();
		}
	}

private:
	pending_select fPending;
};

// The icon sizes an entry list draws; anything else in an archive is damage.
bool
known_icon_size(int32 size)
{
	return size == B_MINI_ICON || size == B_LARGE_ICON;
}

// Whether a header archive brings at least one column the list can show.
bool
header_has_columns(BMessage* header)
{
	BMessage entry;
	for (int32 i = 0; header->FindMessage("header::column", i, &entry) == B_OK; i++) {
		// instantiate_object gives null for an entry it cannot rebuild, and the cast then gives
		// null too, so a damaged column is passed over and the search goes on. With a broken first
		// entry and a sound second one the answer is true. The object exists only for this test
		// and is freed on each turn.
		std::unique_ptr<BArchivable> object(instantiate_object(&entry));
		if (dynamic_cast<KColumn*>(object.get()) != nullptr)
			return true;
	}
	return false;
}

void
pack_header(wSimplePacker* packer, KAttrHeaderView* header)
{
	// The packer measures a child before attaching it: the header gets now the height its
	// attachment would give it.
	header->ResizeTo(header->Bounds().Width(), header->HeightForFont());
	packer->PackChild(header, PACK_TOP, PACK_LEFT, PACK_FILL_H, false, BPoint(0, 0));
}

} // namespace

// #pragma mark - KSingleListView

KSingleListView::KSingleListView(
    BRect frame, const char* name, unsigned long listFlags, unsigned long, unsigned long) :
    wSimplePacker(frame, name, false, B_FOLLOW_ALL_SIDES, 0, B_NO_BORDER),
    KEntryListPane("single")
{
	// fList is declared as the base type because KPaneEntryList is private to this source. The
	// static_casts in the methods below hold only as long as this is the class created here.
	fList = new KPaneEntryList(Bounds(), "dir_list", B_MINI_ICON, uint32(listFlags),
	    B_FOLLOW_LEFT | B_FOLLOW_TOP_BOTTOM, B_WILL_DRAW);
	const int32 flags = COLUMN_SELECTABLE | COLUMN_MOVABLE | COLUMN_RESIZABLE | COLUMN_HIDDABLE;
	fList->AddColumn(new KStatColumn(STAT_SIZE, flags, ACTION_SORT_ON_SELECT, true));
	fList->AddColumn(new KStatColumn(STAT_PERMISSIONS, flags, ACTION_SORT_ON_SELECT, true));
	fList->AddColumn(new KStatColumn(STAT_CREATED, flags, ACTION_SORT_ON_SELECT, false));
	fList->AddColumn(new KStatColumn(STAT_MODIFIED, flags, ACTION_SORT_ON_SELECT, true));
	fList->AddColumn(new KStatColumn(STAT_PATH, flags, ACTION_SORT_ON_SELECT, false));
	// Default messages, which the list owns. The pane setters replace them, and KUniversalListView
	// does so on a swap if it was given messages of its own.
	fList->SetSelectionMessage(new BMessage(kPaneSelectionChanged));
	fList->SetInvocationMessage(new BMessage(kPaneInvoked));

	// The header takes the list as an argument, so it comes after it, and it is packed before the
	// scroll view so that it gets the top strip and the list the remaining space.
	fHeader = new KAttrHeaderView(BRect(0, 0, 100, 40), "header", fList, B_FOLLOW_LEFT_RIGHT, 0);
	pack_header(this, fHeader);

	XScrollView* scroll = add_scrollview(fList, true, true, B_NO_BORDER);
	BScrollBar* bar = scroll->ScrollBar(B_HORIZONTAL);
	KPaneInfoView* info = fList->PaneInfoView();
	if (bar != nullptr && info != nullptr) {
		// The bar's frame is read before the bar moves, since the information view takes over its
		// old corner. A width of 100 covers 101 pixels, hence the + 1: with a bar from 0 to 300
		// and an information view 100 wide, the view covers 0 to 100 and the bar 101 to 300.
		BRect barFrame = bar->Frame();
		float width = info->Bounds().Width();
		bar->MoveBy(width + 1, 0);
		bar->ResizeBy(-(width + 1), 0);
		info->MoveTo(barFrame.LeftTop());
		info->ResizeTo(width, barFrame.Height());
		info->SetLabel("");
		scroll->AddChild(info);
	}
	PackChild(scroll, PACK_TOP, PACK_LEFT, PACK_FILL_H | PACK_FILL_V, true, BPoint(0, 0));
}

KSingleListView::~KSingleListView()
{
	// The information bar belongs to the list, which deletes it; it sits beside the list in the
	// scroll view, so it leaves the scroll view first, while that still stands.
	if (KPaneInfoView* info = fList->PaneInfoView(); info != nullptr && info->Parent() != nullptr)
		info->RemoveSelf();
}

KPaneInfoView*
KSingleListView::PaneInfoView() const
{
	return fList->PaneInfoView();
}

void
KSingleListView::MessageReceived(BMessage* message)
{
	BView::MessageReceived(message);
}

void
KSingleListView::AllAttached()
{
	// Catches up on a target that had no looper when SetPaneTarget was called and was only
	// remembered there.
	if (fTarget != nullptr)
		fList->SetTarget(fTarget);
	if (Parent() != nullptr && PaneInfoView() != nullptr)
		PaneInfoView()->SetViewColor(Parent()->ViewColor());
	wSimplePacker::AllAttached();
}

void
KSingleListView::SetDirectory(entry_ref* folder, bool force)
{
	// If the list refuses the folder it goes on showing the old one, so a selection waiting there
	// remains valid.
	if (fList->SetDirectoryStatus(folder, force) == B_OK)
		static_cast<KPaneEntryList*>(fList)->ForgetPending();
}

void
KSingleListView::Reset()
{
	static_cast<KPaneEntryList*>(fList)->ForgetPending();
	fList->Reset();
}

status_t
KSingleListView::GetSelection(entry_ref* folder, BMessage* selection)
{
	return fList->GetSelection(folder, selection);
}

void
KSingleListView::Select(entry_ref* ref, bool extend)
{
	static_cast<KPaneEntryList*>(fList)->SelectWhenListed(ref, extend);
}

status_t
KSingleListView::StoreInArchive(BMessage* archive)
{
	return fList->StoreInArchive(archive);
}

status_t
KSingleListView::RestoreFromArchive(BMessage* archive)
{
	if (archive == nullptr)
		return B_BAD_VALUE;
	// Parts are removed from a copy, so the caller's archive stays whole and can be restored
	// elsewhere.
	BMessage sound(*archive);
	BMessage header;
	if (sound.FindMessage("list_view::header", &header) == B_OK && !header_has_columns(&header))
		sound.RemoveName("list_view::header");
	int32 size;
	if (sound.FindInt32("list_view::icon_size", &size) == B_OK && !known_icon_size(size))
		sound.RemoveName("list_view::icon_size");
	BWindow* window = Window();
	// A pane not yet in a window is restored without a lock. The result is kept so that Unlock
	// matches a Lock that succeeded.
	bool locked = window != nullptr && window->Lock();
	status_t status = fList->RestoreFromArchive(&sound);
	if (locked)
		window->Unlock();
	if (status == B_OK) {
		fList->Invalidate();
		fHeader->Invalidate();
	}
	return status;
}

void
KSingleListView::SetPaneSelectionMessage(BMessage* message)
{
	fList->SetSelectionMessage(message);
}

void
KSingleListView::SetPaneInvocationMessage(BMessage* message)
{
	fList->SetInvocationMessage(message);
}

void
KSingleListView::SetPaneTarget(BHandler* target)
{
	fTarget = target;
	// A handler outside any looper cannot be addressed yet, so it is only remembered and
	// AllAttached passes it on.
	if (target != nullptr && target->Looper() != nullptr)
		fList->SetTarget(target);
}

// #pragma mark - KUniversalListView

KUniversalListView::KUniversalListView(BRect frame, const char* name, pane_type kind,
    unsigned long listFlags, unsigned long resizingMode, unsigned long flags) :
    BView(frame, name, uint32(resizingMode), uint32(flags)),
    KEntryListPane("universal"), fListFlags(uint32(listFlags))
{
	// During construction virtual calls stop at this class, so a derived SetupPane or BuildPane
	// does not shape the first pane, only those of later swaps.
	SetupPane(kind);
}

KUniversalListView::~KUniversalListView() = default;

void
KUniversalListView::SetupPane(pane_type kind)
{
	kind = known_kind(kind);
	// The new pane is complete before the old one is touched. BuildPane also points fInfoView at
	// the new pane's information view, so that pointer does not outlive the old pane.
	KEntryListPane* pane = BuildPane(kind);
	entry_ref folder;
	if (fPane != nullptr) {
		// After a reset folder stays empty, so the swap does not bring back a folder that was
		// meant to be gone. The first pane, built by the constructor, starts with an empty folder
		// too.
		if (!fCleared)
			fPane->GetSelection(&folder, nullptr);
		// The old pane owns the messages it was given and deletes them with itself.
		if (fSelectionMessage != nullptr)
			fSelectionMessage = new BMessage(*fSelectionMessage);
		if (fInvocationMessage != nullptr)
			fInvocationMessage = new BMessage(*fInvocationMessage);
		// A view has to leave its parent before it is deleted, so this must come before the
		// delete.
		BView* old = fPane->MainView();
		if (old != nullptr && old->Parent() != nullptr)
			old->RemoveSelf();
		delete fPane;
	}
	fPaneType = kind;
	fPane = pane;
	// Messages and target are handed over before AddChild because, in a window, adding the view
	// runs its AllAttached, which already uses the target.
	if (fInvocationMessage != nullptr)
		fPane->SetPaneInvocationMessage(fInvocationMessage);
	if (fSelectionMessage != nullptr)
		fPane->SetPaneSelectionMessage(fSelectionMessage);
	if (fTarget != nullptr)
		fPane->SetPaneTarget(fTarget);
	if (BView* view = fPane->MainView()) {
		AddChild(view);
		view->MoveTo(0, 0);
		view->ResizeTo(Bounds().Width(), Bounds().Height());
	}
	fCleared = false;
	// The folder was shown already: the new pane lists it at once.
	KListAtOnce atOnce;
	fPane->SetDirectory(&folder, false);
}

KEntryListPane*
KUniversalListView::BuildPane(pane_type kind)
{
	switch (kind) {
	case PANE_OUTLINE: {
		// Both list kinds use the same class; the low flag bit is all that makes this one an
		// outline.
		auto* pane = new KSingleListView(
		    Bounds(), "list_pane", fListFlags | 1, B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
		SetupPaneInfoView(pane->PaneInfoView(), PANE_OUTLINE);
		return pane;
	}
	case PANE_THUMBNAILS: {
		auto* pane =
		    new KPaneThumbnails(Bounds(), "thumbnail_pane", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
		SetupPaneInfoView(pane->PaneInfoView(), PANE_THUMBNAILS);
		return pane;
	}
	default: {
		auto* pane =
		    new KSingleListView(Bounds(), "list_pane", fListFlags, B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
		SetupPaneInfoView(pane->PaneInfoView(), PANE_LIST);
		return pane;
	}
	}
}

void
KUniversalListView::SetupPaneInfoView(KPaneInfoView* info, pane_type kind)
{
	// Stored even when null, so PaneInfoView() does not go on returning the view of an earlier
	// pane.
	fInfoView = info;
	if (info == nullptr)
		return;
	info->AddSeparatorItem(true);
	info->AddItem(new KListViewSettingMenu("View settings", kPaneViewSettings));
	info->AddSeparatorItem(false);
	static const struct
	{
		const char* label;
		pane_type kind;
	} kKinds[] = {
	    {"List view", PANE_LIST},
	    {"Outline list view", PANE_OUTLINE},
	    {"Thumbnail view", PANE_THUMBNAILS},
	};
	for (const auto& entry : kKinds) {
		auto* message = new BMessage(kPaneChooseKind);
		message->AddInt32("pane_type", entry.kind);
		auto* item = new BMenuItem(entry.label, message);
		// The mark is set once and not updated afterwards: a swap builds a new pane with a new
		// menu, marked for its own kind.
		item->SetMarked(entry.kind == kind);
		info->AddItem(item);
	}
}

status_t
KUniversalListView::SetPaneType(pane_type kind)
{
	kind = known_kind(kind);
	if (kind == fPaneType && fPane != nullptr)
		return B_OK;
	SetupPane(kind);
	return B_OK;
}

bool
KUniversalListView::DeferToSelf(BMessage* message)
{
	BLooper* looper = Looper();
	// False means the view is in no looper and nothing was posted, so the caller must do the work
	// itself. PostMessage copies the message, which is why callers can pass one from the stack.
	if (looper == nullptr)
		return false;
	looper->PostMessage(message, this);
	return true;
}

void
KUniversalListView::MessageReceived(BMessage* message)
{
	switch (message->what) {
	case kPaneViewSettings: {
		// Opcode 0, also assumed when the field is absent, saves the current view; 1 restores the
		// setting sent along; other values do nothing.
		int32 opcode = message->GetInt32("opcode", 0);
		if (opcode == 0) {
			SaveViewSetting();
		} else if (opcode == 1) {
			BMessage setting;
			if (message->FindMessage("setting", &setting) != B_OK)
				break;
			// The restore may swap the inner pane, whose pop-up sent this message.
			BMessage later(kRestoreSetting);
			later.AddMessage("setting", &setting);
			if (!DeferToSelf(&later))
				RestoreFromArchive(&setting);
		}
		break;
	}
	case kRestoreSetting: {
		BMessage setting;
		if (message->FindMessage("setting", &setting) == B_OK)
			RestoreFromArchive(&setting);
		break;
	}
	case kPaneChooseKind: {
		int32 kind;
		if (message->FindInt32("pane_type", &kind) != B_OK)
			break;
		// Choosing the kind already shown ends here, before anything is posted. SetPaneType
		// compares again when the posted message arrives, so two quick choices of one kind swap
		// once.
		if (known_kind(kind) == fPaneType)
			break;
		BMessage later(kSwapKind);
		later.AddInt32("pane_type", kind);
		if (!DeferToSelf(&later))
			SetPaneType(kind);
		break;
	}
	case kSwapKind: {
		int32 kind;
		if (message->FindInt32("pane_type", &kind) == B_OK)
			SetPaneType(kind);
		break;
	}
	default:
		BView::MessageReceived(message);
	}
}

status_t
KUniversalListView::SaveViewSetting()
{
	if (main_prefs == nullptr)
		return B_NO_INIT;
	BMessage archive;
	StoreInArchive(&archive);
	entry_ref folder;
	GetSelection(&folder, nullptr);
	// Always a name, an empty one when no folder is shown, so names and settings stay paired.
	main_prefs->AddListViewSetting(folder.name != nullptr ? folder.name : "", &archive);
	return B_OK;
}

void
KUniversalListView::AttachedToWindow()
{
	if (Parent() != nullptr)
		SetViewColor(Parent()->ViewColor());
}

void
KUniversalListView::AllAttached()
{
	if (fPane == nullptr)
		return;
	if (fTarget != nullptr)
		fPane->SetPaneTarget(fTarget);
	if (BView* view = fPane->MainView()) {
		view->MoveTo(0, 0);
		view->ResizeTo(Bounds().Width(), Bounds().Height());
	}
}

void
KUniversalListView::SetDirectory(entry_ref* folder, bool force)
{
	if (fPane == nullptr)
		return;
	// After a reset the pane shows nothing, also when the folder is the one it showed before.
	fPane->SetDirectory(folder, force || fCleared);
	fCleared = false;
}

void
KUniversalListView::Reset()
{
	if (fPane != nullptr)
		fPane->Reset();
	fCleared = true;
}

status_t
KUniversalListView::GetSelection(entry_ref* folder, BMessage* selection)
{
	if (fPane == nullptr)
		return B_NO_INIT;
	// Answered here without asking the inner pane: the folder comes back empty, selection is left
	// as the caller passed it, and the result is still B_OK.
	if (fCleared) {
		if (folder != nullptr)
			*folder = entry_ref();
		return B_OK;
	}
	return fPane->GetSelection(folder, selection);
}

void
KUniversalListView::Select(entry_ref* ref, bool extend)
{
	if (fPane != nullptr)
		fPane->Select(ref, extend);
}

status_t
KUniversalListView::StoreInArchive(BMessage* archive)
{
	if (archive == nullptr || fPane == nullptr)
		return B_BAD_VALUE;
	status_t inner = fPane->StoreInArchive(archive);
	// The kind is written even if the inner pane failed to store itself; the inner error is then
	// the one returned.
	status_t own = archive->AddInt32("universal_list_view::pane_type", fPaneType);
	return inner == B_OK && own == B_OK ? B_OK : (inner != B_OK ? inner : own);
}

status_t
KUniversalListView::RestoreFromArchive(BMessage* archive)
{
	if (archive == nullptr || fPane == nullptr)
		return B_BAD_VALUE;
	int32 kind;
	// The swap comes first so that the settings reach a pane of the kind that wrote them. An
	// archive without a kind goes to the pane now shown.
	if (archive->FindInt32("universal_list_view::pane_type", &kind) == B_OK &&
	    known_kind(kind) != fPaneType)
		SetPaneType(kind);
	return fPane->RestoreFromArchive(archive);
}

void
KUniversalListView::SetPaneSelectionMessage(BMessage* message)
{
	if (fPane != nullptr)
		fPane->SetPaneSelectionMessage(message);
	// The inner pane owns the message; this pointer is kept only so that SetupPane can copy it
	// before deleting that pane. Callers must not delete the message after handing it over.
	fSelectionMessage = message;
}

void
KUniversalListView::SetPaneInvocationMessage(BMessage* message)
{
	if (fPane != nullptr)
		fPane->SetPaneInvocationMessage(message);
	fInvocationMessage = message;
}

void
KUniversalListView::SetPaneTarget(BHandler* target)
{
	fTarget = target;
	if (fPane != nullptr && target != nullptr && target->Looper() != nullptr)
		fPane->SetPaneTarget(target);
}

// #pragma mark - layout

wSimplePacker*
pack_entry_column_list(BRect frame, const char* name, KColumnList* list, bool horizontal,
    bool vertical, border_style border)
{
	auto* packer = new wSimplePacker(frame, name, false, B_FOLLOW_ALL_SIDES, 0, B_NO_BORDER);
	pack_header(
	    packer, new KAttrHeaderView(BRect(0, 0, 100, 40), "header", list, B_FOLLOW_LEFT_RIGHT, 0));
	// A KColumnList need not be a BView, so this is decided at run time; for one that is not, the
	// packer holds the header alone.
	if (auto* view = dynamic_cast<BView*>(list)) {
		XScrollView* scroll = add_scrollview(view, horizontal, vertical, border);
		packer->PackChild(
		    scroll, PACK_TOP, PACK_LEFT, PACK_FILL_H | PACK_FILL_V, true, BPoint(0, 0));
	}
	return packer;
}
