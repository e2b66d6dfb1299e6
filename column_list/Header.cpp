/*
 * Keeps the columns in one ordered list and derives the layout from it: adding, moving and
 * restoring end in Update, which recomputes right borders, the chain and the stretching column.
 * Selection moves the current mark first and then calls the ColumnSelected hook, where a derived
 * class can sort.
 */
#include "column_list/Header.h"

#include "column_list/Column.h"

#include <app/Message.h>

#include <memory>

KHeader::KHeader(int32 block_size) : fColumns(block_size)
{
}

namespace {

int32
archived_column_count(BMessage* archive)
{
	int32 count = 0;
	if (archive != nullptr)
		archive->GetInfo("header::column", nullptr, &count);
	return count;
}

} // namespace

KHeader::KHeader(BMessage* archive)
    : BArchivable(archive), fColumns(std::max<int32>(1, archived_column_count(archive)))
{
	// During construction this reaches KHeader's own version, even if a derived class overrides
	// it.
	RestoreFromArchive(archive, false);
}

KHeader::~KHeader()
{
	DeleteColumns();
}

void
KHeader::DeleteColumns()
{
	fCurrent = nullptr;
	for (int32 i = fColumns.CountItems() - 1; i >= 0; i--)
		delete static_cast<KColumn*>(fColumns.ItemAt(i));
	fColumns.MakeEmpty();
}

BArchivable*
KHeader::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "KHeader"))
		return nullptr;
	return new KHeader(archive);
}

B_REGISTER_ARCHIVABLE(KHeader);

status_t
KHeader::Archive(BMessage* into, bool deep) const
{
	status_t status = BArchivable::Archive(into, true);
	for (int32 i = 0; status == B_OK && i < fColumns.CountItems(); i++) {
		BMessage column;
		status = ColumnAt(i)->Archive(&column, deep);
		if (status == B_OK)
			status = into->AddMessage("header::column", &column);
	}
	return status;
}

bool
KHeader::AddColumn(KColumn* column)
{
	return AddColumn(column, fColumns.CountItems());
}

bool
KHeader::AddColumn(KColumn* column, int32 index)
{
	if (column == nullptr)
		return false;
	// A place at or among sticky-left columns slides right past them: with such columns at 0 and
	// 1, index 0 becomes 2.
	while (index >= 0 && index < fColumns.CountItems() && ColumnAt(index)->IsStickLeft())
		index++;
	if (!fColumns.AddItem(column, index))
		return false;
	// Numbered only once the list has taken the column, so a refused one uses up no identity.
	column->fUnicID = fUnicCounter++;
	// The first selectable column becomes current without ColumnSelected being called, so adding
	// it starts no sort.
	if (fCurrent == nullptr && column->IsSelectable()) {
		fCurrent = column;
		column->Select(true);
	}
	Update();
	return true;
}

KColumn*
KHeader::RemoveColumn(int32 index)
{
	auto* column = static_cast<KColumn*>(fColumns.RemoveItem(index));
	// The caller may delete the column, so the current pointer must not keep it.
	if (column != nullptr && column == fCurrent)
		fCurrent = nullptr;
	return column;
}

bool
KHeader::RemoveColumn(KColumn* column)
{
	int32 index = IndexOfColumn(column);
	return index >= 0 && RemoveColumn(index) != nullptr;
}

void
KHeader::MoveColumn(KColumn* column, int32 index)
{
	if (!fColumns.RemoveItem(column))
		return;
	// The index counts places after the removal: moving A to 1 in A B C gives B A C. If it is
	// refused, the column goes to the end rather than being lost.
	if (!fColumns.AddItem(column, index))
		fColumns.AddItem(column);
	Update();
}

void
KHeader::SwapColumn(KColumn* a, KColumn* b)
{
	if (a == b || !fColumns.RemoveItem(a))
		return;
	// Looked up after a is out: for A and C in A B C, C is then at 1, giving B A C.
	int32 index = fColumns.IndexOf(b);
	if (index < 0 || !fColumns.AddItem(a, index))
		fColumns.AddItem(a);
	Update();
}

KColumn*
KHeader::ColumnAt(int32 index) const
{
	return static_cast<KColumn*>(fColumns.ItemAt(index));
}

int32
KHeader::IndexOfColumn(KColumn* column) const
{
	return fColumns.IndexOf(column);
}

KColumn*
KHeader::NextColumn(KColumn* column) const
{
	int32 index = IndexOfColumn(column);
	return index < 0 ? nullptr : ColumnAt(index + 1);
}

KColumn*
KHeader::PreviousColumn(KColumn* column) const
{
	int32 index = IndexOfColumn(column);
	return index <= 0 ? nullptr : ColumnAt(index - 1);
}

KColumn*
KHeader::ColumnAt(BPoint where, float slack) const
{
	for (int32 i = 0; i < fColumns.CountItems(); i++) {
		KColumn* column = ColumnAt(i);
		if (!column->IsVisible())
			continue;
		// Only right edges are tested: with borders at 50 and 120 and slack 5, x = 54 still finds
		// the first column.
		if (column->IsExtend() || column->RightBorder() + slack >= where.x)
			return column;
	}
	return nullptr;
}

void
KHeader::Select(KColumn* column)
{
	KColumn* previous = fCurrent;
	if (previous != nullptr)
		previous->Select(false);
	fCurrent = column;
	if (column != nullptr)
		column->Select(true);
	// Called last, so the hook sees the new current column and can compare it with the previous
	// one to recognise a repeated selection.
	ColumnSelected(previous);
}

void
KHeader::Update()
{
	float x = 0;
	KColumn* last = nullptr;
	for (int32 i = 0; i < fColumns.CountItems(); i++) {
		KColumn* column = ColumnAt(i);
		if (!column->IsVisible())
			continue;
		if (last != nullptr)
			last->fNext = column;
		column->fExtend = false;
		x += column->Width();
		// Widths 50 and 70 give borders 50 and 120; hidden columns take no room.
		column->fRightBorder = x;
		last = column;
	}
	if (last != nullptr) {
		last->fNext = nullptr;
		last->fExtend = last->IsExtendable();
	}
}

status_t
KHeader::RestoreFromArchive(BMessage* archive, bool replace)
{
	if (replace)
		DeleteColumns();
	if (archive != nullptr) {
		BMessage entry;
		for (int32 i = 0; archive->FindMessage("header::column", i, &entry) == B_OK; i++) {
			// Holds the object until AddColumn accepts it; anything that is not a column, or is
			// refused, is deleted here.
			std::unique_ptr<BArchivable> object(instantiate_object(&entry));
			auto* column = dynamic_cast<KColumn*>(object.get());
			if (column != nullptr && AddColumn(column))
				object.release();
		}
	}
	Update();
	return B_OK;
}

void
KHeader::ColumnSelected(KColumn*)
{
}
