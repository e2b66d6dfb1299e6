/*
 * Gives a row's hooks do-nothing defaults, and detects changes of selection or expansion by
 * comparing the present state with the one remembered from the previous update.
 */
#include "column_list/ColumnListItem.h"

KColumnListItem::KColumnListItem(uint32 outlineLevel, bool expanded)
    : BListItem(outlineLevel, expanded), fWasSelected(IsSelected()), fWasExpanded(IsExpanded())
{
}

KColumnListItem::~KColumnListItem() = default;

void
KColumnListItem::SelectCell(uint32, KColumn*, BView*, BRect, BPoint)
{
}

void
KColumnListItem::SelectionChanged()
{
}

void
KColumnListItem::ExpandChanged(BView*)
{
}

int32
KColumnListItem::Compare(KColumn*, BListItem*)
{
	return 0;
}

bool
KColumnListItem::SortKey(KColumn*, int64*)
{
	return false;
}

void
KColumnListItem::DrawItem(BView*, BRect, bool)
{
}

void
KColumnListItem::UpdateVisibleChange(BView* owner)
{
	// Both flags are worked out before the remembered state is overwritten, and before either hook
	// runs. A second call with nothing changed in between clears them again.
	fSelectionChanging = IsSelected() != fWasSelected;
	fExpandChanging = IsExpanded() != fWasExpanded;
	fWasSelected = IsSelected();
	fWasExpanded = IsExpanded();
	if (fSelectionChanging)
		SelectionChanged();
	if (fExpandChanging)
		ExpandChanged(owner);
}

void
KColumnListItem::CommitVisibleChange()
{
	fSelectionChanging = false;
	fExpandChanging = false;
}

KColumnListCell::~KColumnListCell() = default;
