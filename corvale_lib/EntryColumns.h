// The columns of entry lists: KStatColumn (a value of the entry's stat data, formatted once per
// row in a KStatCell), KAttrColumn (one string attribute, drawn by the row) and KIconColumn (the
// Tracker icon, large or mini, drawn by the row).
//
// Columns belong to the header they are added to and are used on the thread of the window that
// shows their list.
#pragma once

#include "column_list/Column.h"

#include <storage/MimeType.h>
#include <support/String.h>

// Column identities.
enum
{
	ENTRY_COLUMN_STAT = 'stat',
	ENTRY_COLUMN_ATTR = 'attr',
	ENTRY_COLUMN_ICON = 'icon',
	ENTRY_COLUMN_NAME = 'name',
};

// Stat kinds.
enum
{
	STAT_NAME = 'name',
	STAT_PATH = 'path',
	STAT_SIZE = 'size',
	STAT_CREATED = 'ctme',
	STAT_MODIFIED = 'mtme',
	STAT_ACCESSED = 'atme',
	STAT_PERMISSIONS = 'perm',
};

class KStatColumn : public KColumn
{
public:
	KStatColumn(uint32 kind, int32 flags, int32 action_flags, bool visible = true);
	explicit KStatColumn(BMessage* archive);

	status_t Archive(BMessage* into, bool deep = true) const override;
	static BArchivable* Instantiate(BMessage* archive);

	void Init(const char* title, float width, alignment align);
	uint32 Kind() const { return fKind; }

	// A KStatCell for a KEntryItem; B_MISMATCHED_VALUES (and no cell) for any other row.
	status_t MakeCellForItem(KColumnListItem* item, KColumnListCell** cell) override;

private:
	uint32 fKind;
};

class KAttrColumn : public KColumn
{
public:
	KAttrColumn(const char* mimeType, const char* attrName, int32 flags, int32 action_flags,
	    bool visible = true);
	explicit KAttrColumn(BMessage* archive);

	status_t Archive(BMessage* into, bool deep = true) const override;
	static BArchivable* Instantiate(BMessage* archive);

	// Takes the title, width and alignment the file type's description gives the attribute;
	// keeps the present ones when the type does not describe it.
	void SetTo(const char* mimeType, const char* attrName);
	const char* AttrName() const { return fAttrName.String(); }
	const char* MimeType() const { return fMimeType.String(); }

	// The row draws the value itself: no cell, B_ERROR.
	status_t MakeCellForItem(KColumnListItem* item, KColumnListCell** cell) override;

private:
	BString fAttrName;
	BString fMimeType;
};

class KIconColumn : public KColumn
{
public:
	KIconColumn(const char* title, icon_size size, int32 flags, int32 action_flags,
	    alignment align = B_ALIGN_LEFT, bool visible = true);
	explicit KIconColumn(BMessage* archive);

	status_t Archive(BMessage* into, bool deep = true) const override;
	static BArchivable* Instantiate(BMessage* archive);

	void SetIconSize(icon_size size);
	icon_size IconSize() const { return fIconSize; }

	void BuildPopupMenu(BPopUpMenu* menu) override;
	bool PopupMenuAction(BMenuItem* item, BMessage* message) override;

private:
	icon_size fIconSize;
};
