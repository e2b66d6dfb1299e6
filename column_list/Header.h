// KHeader: the ordered columns of a column list, hidden ones included, with the current (sorting)
// column and the layout of the visible columns along the horizontal axis.
//
// The header owns its columns and deletes them with itself. It has no view: the list views are
// headers, and the header view draws and edits the one it is given. Archives as a message with one
// "header::column" entry per column, in order. Used on the thread of the window that shows it.
#pragma once

#include <interface/Point.h>
#include <support/Archivable.h>
#include <support/List.h>

class BMessage;
class KColumn;

class KHeader : public BArchivable
{
public:
	explicit KHeader(int32 block_size = 20);
	explicit KHeader(BMessage* archive);
	~KHeader() override;

	status_t Archive(BMessage* into, bool deep = true) const override;
	static BArchivable* Instantiate(BMessage* archive);

	// Both take the next identity for the column and may make it current; false when the index
	// is refused (the caller still owns the column then).
	bool AddColumn(KColumn* column);
	bool AddColumn(KColumn* column, int32 index);
	// Neither deletes the column nor updates the layout.
	KColumn* RemoveColumn(int32 index);
	bool RemoveColumn(KColumn* column);
	void MoveColumn(KColumn* column, int32 index);
	// Moves a to the place b has once a is taken out; b stays where it is.
	void SwapColumn(KColumn* a, KColumn* b);

	int32 CountColumns() const { return fColumns.CountItems(); }
	KColumn* ColumnAt(int32 index) const;
	int32 IndexOfColumn(KColumn* column) const;
	KColumn* NextColumn(KColumn* column) const;
	KColumn* PreviousColumn(KColumn* column) const;
	// The first visible column that stretches or whose right edge plus slack reaches where.x.
	KColumn* ColumnAt(BPoint where, float slack) const;

	KColumn* CurrentColumn() const { return fCurrent; }
	void Select(KColumn* column);

	// Lays the visible columns out from x = 0 and chains them.
	void Update();

	// Adds the columns of an archive, after forgetting and deleting the present ones if replace.
	virtual status_t RestoreFromArchive(BMessage* archive, bool replace);
	// Called by Select once the current column changed (also to the same one).
	virtual void ColumnSelected(KColumn* previous);

private:
	void DeleteColumns();

	BList fColumns;
	KColumn* fCurrent = nullptr;
	int32 fUnicCounter = 0;
};
