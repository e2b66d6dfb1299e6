/*
 * Saves a column's settings to a message and restores them, and draws text by the column's
 * alignment. Archive and the archive constructor must agree on the "column::" field names and
 * types; a field that no longer matches silently takes its default. Sort order, selection and
 * minimum width are not archived, so a restored column begins with the header's initial values.
 * The hooks at the end are neutral defaults for derived kinds.
 */
#include "column_list/Column.h"

#include <app/Message.h>
#include <interface/View.h>

#include <cmath>

namespace {

// What a column archive without a width or a visibility gets.
const float kDefaultWidth = 100.0f;

} // namespace

KColumn::KColumn(const char* name, uint32 id, float width, int32 flags, int32 action_flags,
    alignment align, bool visible)
    : fFlags(flags), fActionFlags(action_flags), fName(name), fID(id), fWidth(width),
      fVisible(visible), fAlignment(align)
{
}

// Each field is read on its own: a field that is missing or of another type (an older or damaged
// settings file) takes its default, and the others are still restored.
KColumn::KColumn(BMessage* archive)
    : BArchivable(archive), fFlags(0), fActionFlags(0), fID(0), fWidth(kDefaultWidth),
      fVisible(true), fAlignment(B_ALIGN_LEFT)
{
	if (archive == nullptr)
		return;
	const char* name;
	if (archive->FindString("column::name", &name) == B_OK)
		fName.SetTo(name);
	int32 value;
	// The unsigned ID is stored as an int32 and cast back, so IDs above the signed range survive:
	// 0xFFFFFFFF is saved as -1 and returns unchanged.
	if (archive->FindInt32("column::ID", &value) == B_OK)
		fID = uint32(value);
	float width;
	// A NaN, infinite or negative width would upset any layout sum it enters, so the default
	// stays; 0 is accepted.
	if (archive->FindFloat("column::width", &width) == B_OK && std::isfinite(width) && width >= 0)
		fWidth = width;
	bool visible;
	if (archive->FindBool("column::visible", &visible) == B_OK)
		fVisible = visible;
	if (archive->FindInt32("column::flags", &value) == B_OK)
		fFlags = value;
	if (archive->FindInt32("column::action_flags", &value) == B_OK)
		fActionFlags = value;
	// The range is checked before the cast, so a damaged number leaves the column left-aligned.
	if (archive->FindInt32("column::alignment", &value) == B_OK && value >= B_ALIGN_LEFT
	    && value <= B_ALIGN_CENTER)
		fAlignment = alignment(value);
}

KColumn::~KColumn() = default;

BArchivable*
KColumn::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "KColumn"))
		return nullptr;
	return new KColumn(archive);
}

B_REGISTER_ARCHIVABLE(KColumn);

status_t
KColumn::Archive(BMessage* into, bool deep) const
{
	// The first failure stops the later fields and is returned; into may then hold only some of
	// them.
	status_t status = BArchivable::Archive(into, deep);
	if (status == B_OK)
		status = into->AddString("column::name", fName.String());
	if (status == B_OK)
		status = into->AddInt32("column::ID", int32(fID));
	if (status == B_OK)
		status = into->AddFloat("column::width", fWidth);
	if (status == B_OK)
		status = into->AddBool("column::visible", fVisible);
	if (status == B_OK)
		status = into->AddInt32("column::flags", fFlags);
	if (status == B_OK)
		status = into->AddInt32("column::action_flags", fActionFlags);
	if (status == B_OK)
		status = into->AddInt32("column::alignment", int32(fAlignment));
	return status;
}

void
KColumn::ReverseSortOrder()
{
	fSortOrder = fSortOrder == SORT_ASCENDING ? SORT_DESCENDING : SORT_ASCENDING;
}

bool
KColumn::IsExtendable() const
{
	return fAlignment == B_ALIGN_LEFT && (fFlags & COLUMN_NO_EXTEND) == 0;
}

void
KColumn::DrawAdjustedString(BView* view, BRect frame, const char* text)
{
	float width = view->StringWidth(text);
	float x;
	// For a frame from 0 to 100 and text 30 wide, x is 5, 65 or 35 for left, right and centre.
	// Text is not shortened: right-aligned text 120 wide starts at -25, outside the frame.
	switch (fAlignment) {
		case B_ALIGN_LEFT:
			x = frame.left + 5;
			break;
		case B_ALIGN_RIGHT:
			x = frame.right - width - 5;
			break;
		case B_ALIGN_CENTER:
			x = (frame.left + frame.right - width) * 0.5f;
			break;
		default:
			x = frame.left;
			break;
	}
	view->DrawString(text, BPoint(x, frame.bottom));
}

void
KColumn::BuildPopupMenu(BPopUpMenu*)
{
}

bool
KColumn::PopupMenuAction(BMenuItem*, BMessage*)
{
	return false;
}

status_t
KColumn::MakeCellForItem(KColumnListItem*, KColumnListCell** cell)
{
	*cell = nullptr;
	return B_BAD_TYPE;
}
