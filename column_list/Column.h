// KColumn: one column of a column list — its name, kind, width, flags, alignment and sort order,
// and its place in its header's layout (computed by KHeader::Update).
//
// A column belongs to the KHeader it was added to. Column kinds with cells of their own derive
// from it and make those cells in MakeCellForItem; the header's pop-up menu asks each column for
// entries of its own. Columns are used on the thread of the window that shows their list.
#pragma once

#include <interface/InterfaceDefs.h>
#include <interface/Rect.h>
#include <support/Archivable.h>
#include <support/String.h>

class BMenuItem;
class BMessage;
class BPopUpMenu;
class BView;
class KColumnListCell;
class KColumnListItem;
class KHeader;

enum sort_order : int32 {
	SORT_ASCENDING = 0,
	SORT_DESCENDING = 1,
};

// Behaviour bits of a column.
enum {
	COLUMN_SELECTABLE = 0x01,
	COLUMN_MOVABLE = 0x02,
	COLUMN_RESIZABLE = 0x04,
	COLUMN_HIDDABLE = 0x08,
	COLUMN_RELATIVE = 0x10,
	COLUMN_STICK_LEFT = 0x20,
	COLUMN_NO_EXTEND = 0x40,
	COLUMN_NO_HEADER = 0x80,
};

// What a click on the column's head does.
enum {
	ACTION_REDRAW_ON_SELECT = 0x01,
	ACTION_SORT_ON_SELECT = 0x02,
};

class KColumn : public BArchivable
{
public:
	KColumn(const char* name, uint32 id, float width, int32 flags, int32 action_flags,
	    alignment align, bool visible);
	explicit KColumn(BMessage* archive);
	~KColumn() override;

	status_t Archive(BMessage* into, bool deep = true) const override;
	static BArchivable* Instantiate(BMessage* archive);

	const char* Name() const { return fName.String(); }
	void SetName(const char* name) { fName.SetTo(name); }
	uint32 ID() const { return fID; }
	int32 UnicID() const { return fUnicID; }
	float Width() const { return fWidth; }
	void SetWidth(float width) { fWidth = width; }
	float MinWidth() const { return fMinWidth; }
	void SetMinWidth(float width) { fMinWidth = width; }
	float RightBorder() const { return fRightBorder; }
	float LeftBorder() const { return fRightBorder - fWidth; }
	alignment Alignment() const { return fAlignment; }
	void SetAlignment(alignment align) { fAlignment = align; }
	sort_order SortOrder() const { return fSortOrder; }
	void SetSortOrder(sort_order order) { fSortOrder = order; }
	void ReverseSortOrder();

	bool IsVisible() const { return fVisible; }
	void Show() { fVisible = true; }
	void Hide() { fVisible = false; }
	void ToggleVisibility() { fVisible = !fVisible; }
	bool IsSelected() const { return fSelected; }
	void Select(bool selected) { fSelected = selected; }
	bool IsExtend() const { return fExtend; }
	bool IsExtendable() const;
	KColumn* Next() const { return fNext; }

	int32 Flags() const { return fFlags; }
	void SetFlags(int32 flags) { fFlags = flags; }
	int32 ActionFlags() const { return fActionFlags; }
	bool IsSelectable() const { return (fFlags & COLUMN_SELECTABLE) != 0; }
	bool IsMovable() const { return (fFlags & COLUMN_MOVABLE) != 0; }
	bool IsResizable() const { return (fFlags & COLUMN_RESIZABLE) != 0; }
	bool IsHiddable() const { return (fFlags & COLUMN_HIDDABLE) != 0; }
	bool IsRelative() const { return (fFlags & COLUMN_RELATIVE) != 0; }
	bool IsStickLeft() const { return (fFlags & COLUMN_STICK_LEFT) != 0; }
	bool NoHeader() const { return (fFlags & COLUMN_NO_HEADER) != 0; }
	bool RedrawOnSelect() const { return (fActionFlags & ACTION_REDRAW_ON_SELECT) != 0; }
	bool SortOnSelect() const { return (fActionFlags & ACTION_SORT_ON_SELECT) != 0; }

	// Draws text in view aligned within frame; frame.bottom is the baseline.
	virtual void DrawAdjustedString(BView* view, BRect frame, const char* text);
	// Entries of the column's own in the header's pop-up menu, and their handling.
	virtual void BuildPopupMenu(BPopUpMenu* menu);
	virtual bool PopupMenuAction(BMenuItem* item, BMessage* message);
	// Makes the cell that shows this column for item; the item owns it.
	virtual status_t MakeCellForItem(KColumnListItem* item, KColumnListCell** cell);

private:
	friend class KHeader;

	int32 fFlags;
	int32 fActionFlags;
	BString fName;
	uint32 fID;
	int32 fUnicID = -1;
	float fWidth;
	float fRightBorder = -1.0f;
	float fMinWidth = 20.0f;
	bool fVisible;
	bool fSelected = false;
	bool fExtend = false;
	alignment fAlignment;
	sort_order fSortOrder = SORT_ASCENDING;
	KColumn* fNext = nullptr;
};
