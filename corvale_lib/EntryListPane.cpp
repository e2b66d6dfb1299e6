/*
 * Provides the default behaviour of list panes, a box that shows one of its panes at a time, and a
 * small strip with an item count and a pop-up menu. The box owns the panes added to it, but only
 * the current pane's view is placed in the view tree; SelectPane takes the old view out before
 * putting the new one in. Panes chosen while there is no window are only remembered, and their
 * view is added on attachment. In the strip, each change of count rebuilds the label and asks for
 * a redraw.
 */
#include "corvale_lib/EntryListPane.h"

#include <app/Message.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <storage/Entry.h>

#include <cstdio>

// #pragma mark - KEntryListPane

KEntryListPane::KEntryListPane(const char* name) : fName(new BString(name != nullptr ? name : ""))
{
}

KEntryListPane::~KEntryListPane()
{
	delete fName;
}

BView*
KEntryListPane::MainView()
{
	// The cast is made at run time: a pane that is also a BView yields itself, any other yields
	// null, which AddPane refuses.
	return dynamic_cast<BView*>(this);
}

status_t
KEntryListPane::StoreInArchive(BMessage*)
{
	return B_ERROR;
}

status_t
KEntryListPane::RestoreFromArchive(BMessage*)
{
	return B_ERROR;
}

void
KEntryListPane::SetSelection(BMessage* selection)
{
	if (selection == nullptr)
		return;
	entry_ref ref;
	// The first ref replaces the selection and the rest extend it: three refs pass false, true,
	// true.
	for (int32 i = 0; selection->FindRef("refs", i, &ref) == B_OK; i++)
		Select(&ref, i > 0);
}

void
KEntryListPane::Select(entry_ref*, bool)
{
}
void
KEntryListPane::Attached()
{
}
void
KEntryListPane::Detached()
{
}

BMenu*
KEntryListPane::MakeOptionMenu()
{
	// Null means the pane offers no options, so callers have to test for it.
	return nullptr;
}

void
KEntryListPane::SetPaneSelectionMessage(BMessage* message)
{
	// The pane owns the message; the base keeps none.
	delete message;
}

void
KEntryListPane::SetPaneInvocationMessage(BMessage* message)
{
	delete message;
}

void
KEntryListPane::SetPaneTarget(BHandler*)
{
}

// #pragma mark - KPaneContainer

KPaneContainer::KPaneContainer(BRect frame, const char* name, uint32 resizingMode, uint32 flags) :
    BBox(frame, name, resizingMode, flags | B_WILL_DRAW, B_FANCY_BORDER), fPanes(20)
{
}

KPaneContainer::~KPaneContainer()
{
	// The shown pane's view is also our child: take it out first so that the view tree does
	// not delete it before the list does.
	if (fCurrent != nullptr) {
		BView* view = fCurrent->MainView();
		if (view != nullptr && view->Parent() != nullptr)
			view->RemoveSelf();
	}
	for (int32 i = 0; i < fPanes.CountItems(); i++)
		delete (KEntryListPane*)fPanes.ItemAt(i);
}

bool
KPaneContainer::AddPane(KEntryListPane* pane)
{
	// On true the container owns the pane and deletes it in its destructor; on false it stays with
	// the caller. A pane listed twice would be deleted twice, hence the HasItem test.
	if (pane == nullptr || pane->MainView() == nullptr || fPanes.HasItem(pane))
		return false;
	return fPanes.AddItem(pane);
}

int32
KPaneContainer::CurrentPaneIndex() const
{
	return fCurrent != nullptr ? fPanes.IndexOf(fCurrent) : -1;
}

bool
KPaneContainer::SelectPane(int32 index)
{
	KEntryListPane* pane = PaneAt(index);
	// A bad index leaves the current pane as it is.
	if (pane == nullptr)
		return false;
	if (fCurrent != nullptr) {
		// Detached runs while the view is still in the tree, and Attached below runs once the new
		// view is in it.
		fCurrent->Detached();
		BView* view = fCurrent->MainView();
		if (view != nullptr && view->Parent() != nullptr)
			view->RemoveSelf();
	}
	fCurrent = pane;
	if (Window() != nullptr) {
		AddChild(pane->MainView());
		pane->Attached();
		if (Parent() != nullptr)
			FitCurrentPane();
	}
	return true;
}

void
KPaneContainer::AttachedToWindow()
{
	BBox::AttachedToWindow();
	if (Parent() != nullptr) {
		SetViewColor(Parent()->ViewColor());
		SetLowColor(Parent()->LowColor());
		SetHighColor(Parent()->HighColor());
	}
	// The parent test keeps a view that SelectPane already added from being added twice.
	if (Window() != nullptr && fCurrent != nullptr && fCurrent->MainView()->Parent() == nullptr) {
		AddChild(fCurrent->MainView());
		FitCurrentPane();
	}
}

void
KPaneContainer::AllAttached()
{
	BBox::AllAttached();
	if (fCurrent != nullptr)
		FitCurrentPane();
}

void
KPaneContainer::FitCurrentPane()
{
	// Callers make sure that fCurrent is set. Only the size is fitted; from then on the resizing
	// mode makes the view follow the box.
	BView* view = fCurrent->MainView();
	BRect bounds = Bounds();
	view->ResizeTo(bounds.Width(), bounds.Height());
	view->SetResizingMode(B_FOLLOW_ALL);
}

// #pragma mark - KPaneInfoView

KPaneInfoView::KPaneInfoView(BRect frame, const char* name, BMenu* items) :
    BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_BOTTOM, B_WILL_DRAW),
    fPopUp(new BPopUpMenu("option", false, false, B_ITEMS_IN_COLUMN))
{
	if (items != nullptr) {
		// Taking the first item each time keeps the order. The cast selects the overload by index,
		// since a plain 0 could also mean a null item. The emptied menu is not deleted here.
		while (items->CountItems() > 0)
			fPopUp->AddItem(items->RemoveItem((int32)0));
	}
	BFont font;
	GetFont(&font);
	font.SetSize(9);
	SetFont(&font, B_FONT_ALL);
	// Measured after the 9 point font is set, or the width would belong to another font. It allows
	// for four digits.
	ResizeTo(StringWidth("9999 items") + 10, frame.bottom - frame.top);
	SetContents(0);
}

KPaneInfoView::~KPaneInfoView()
{
	// Null replaces the menu, which frees it, or lets it free itself if it is still open.
	SetPopUpMenu(nullptr);
}

void
KPaneInfoView::MakeLabel()
{
	if (fCount == 0)
		fLabel.SetTo("no items");
	else if (fCount == 1)
		fLabel.SetTo("1 item");
	else {
		char text[32];
		snprintf(text, sizeof(text), "%d items", (int)fCount);
		fLabel.SetTo(text);
	}
	Invalidate();
}

void
KPaneInfoView::SetContents(int32 count)
{
	fCount = count;
	MakeLabel();
}

void
KPaneInfoView::AddContents(int32 count)
{
	// A negative count lowers the total: 5 followed by -4 shows "1 item".
	fCount += count;
	MakeLabel();
}

void
KPaneInfoView::SetLabel(const char* label)
{
	// This text lasts until the next SetContents or AddContents writes the count over it.
	fLabel.SetTo(label != nullptr ? label : "");
	Invalidate();
}

void
KPaneInfoView::AddItem(BMenuItem* item)
{
	if (fPopUp != nullptr)
		fPopUp->AddItem(item);
}

void
KPaneInfoView::AddItem(BMenu* menu)
{
	if (fPopUp != nullptr)
		fPopUp->AddItem(menu);
}

void
KPaneInfoView::AddSeparatorItem(bool unlessRedundant)
{
	if (fPopUp == nullptr)
		return;
	if (unlessRedundant) {
		// A separator would be redundant at the very top or directly after another one.
		int32 count = fPopUp->CountItems();
		if (count == 0 || dynamic_cast<BSeparatorItem*>(fPopUp->ItemAt(count - 1)) != nullptr)
			return;
	}
	fPopUp->AddSeparatorItem();
}

void
KPaneInfoView::SetPopUpMenu(BPopUpMenu* popUp)
{
	// Passing the present menu again must not delete it, so the pointers are compared first.
	if (fPopUp != nullptr && fPopUp != popUp) {
		// An open pop-up is still in use by its menu window: it deletes itself on closing.
		if (fPopUp->IsOpen())
			fPopUp->SetAsyncAutoDestruct(true);
		else
			delete fPopUp;
	}
	fPopUp = popUp;
}

void
KPaneInfoView::MouseDown(BPoint where)
{
	if (fPopUp == nullptr || fPopUp->IsOpen())
		return;
	// Set at each opening, so items added since the last one also report to this view.
	fPopUp->SetTargetForItems(this);
	// The last argument makes the call asynchronous: the window's thread goes on while the menu is
	// open.
	fPopUp->Go(ConvertToScreen(where + BPoint(5, 0)), true, false, true);
}

void
KPaneInfoView::Draw(BRect)
{
	BRect bounds = Bounds();
	rgb_color low = LowColor();
	// The label changes in place: the old one goes first (the parent may leave the background
	// to its children).
	FillRect(bounds, B_SOLID_LOW);

	// The lines are stroked in the low colour, so that is what changes. It is restored before
	// DrawString, which blends the edges of its letters with it.
	SetLowColor(tint_color(low, B_DARKEN_3_TINT));
	StrokeLine(BPoint(bounds.left, bounds.top), BPoint(bounds.right, bounds.top), B_SOLID_LOW);

	bounds.InsetBy(0, 1);
	SetLowColor(tint_color(low, B_LIGHTEN_2_TINT));
	StrokeLine(BPoint(bounds.left, bounds.top), BPoint(bounds.left, bounds.bottom), B_SOLID_LOW);
	StrokeLine(BPoint(bounds.left, bounds.top), BPoint(bounds.right, bounds.top), B_SOLID_LOW);
	SetLowColor(low);

	DrawString(fLabel.String(), BPoint(bounds.left + 2, bounds.bottom - 1));

	float b = bounds.bottom;
	// A triangle 6 wide and 3 high, pointing down at the right end, marks the pop-up.
	FillTriangle(BPoint(bounds.right - 7, b - 5), BPoint(bounds.right - 1, b - 5),
	    BPoint(bounds.right - 4, b - 2));
}
