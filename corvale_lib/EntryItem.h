// KEntryItem: a column-list row standing for one directory entry. It draws the icon, the name and
// the attribute columns itself and leaves the stat columns to KStatCells, which format their value
// once, when the row is first drawn.
//
// Rows are made on a feeder's thread without their icon and handed to the window, whose thread
// fetches the icon at the first drawing of the icon cell and draws them from then on. The row owns
// its cells, its icon cache and the attribute values it has read.
#pragma once

#include "column_list/StretchItem.h"
#include "corvale_lib/AbstractEntry.h"
#include "corvale_lib/IconCache.h"

#include <app/Message.h>
#include <storage/MimeType.h>
#include <support/String.h>

class BEntry;
class BFont;

// The most an attribute cell reads of a value.
const size_t kMaxAttrTextLength = 4096;

class KEntryItem : public KStretchItem, public KAbstractEntry
{
public:
	KEntryItem(entry_ref* ref, icon_size size, int32 level = 0);
	KEntryItem(BEntry* entry, icon_size size, int32 level = 0);
	~KEntryItem() override;

	// Re-points the row (a moved or renamed entry); the icon is fetched again at the next drawing
	// unless deferIcon is false. The attribute values read so far are kept.
	void SetTo(entry_ref* ref, bool deferIcon = true);
	void FinishInit();
	void GetTrackerIcon();
	void SetIconSize(icon_size size);
	icon_size IconSize() const { return fIconSize; }
	bool IconLoaded() const { return fIconLoaded; }
	KIconCache* IconCache() { return &fIconCache; }

	const char* Name() const { return fName.String(); }

	void Update(BView* owner, const BFont* font) override;
	void DrawCell(
	    uint32 position, KColumn* column, BView* view, BRect rect, bool complete) override;
	int32 Compare(KColumn* column, BListItem* other) override;

	float TextTop() const { return fTextTop; }
	float TextHeight() const { return fTextHeight; }
	float TextInset() const { return fTextInset; }

	// The text of the attribute column for attrName: the cached value, else the string attribute
	// read (at most kMaxAttrTextLength bytes) and cached, else "-".
	const char* AttrText(const char* attrName, BString* text);
	const BMessage* AttrCache() const { return &fAttrCache; }

private:
	void Init(icon_size size);

	BString fName;
	icon_size fIconSize = B_LARGE_ICON;
	float fIconDimension = 0;
	float fTextTop = 0;
	float fTextHeight = 0;
	float fTextInset = 0;
	KIconCache fIconCache;
	bool fIconLoaded = false;
	BMessage fAttrCache;
};

// The formatted stat value of one row for one stat column, computed once.
class KStatCell : public KColumnListCell
{
public:
	KStatCell(KEntryItem* item, uint32 kind, uint32 level = 0, bool expanded = true);
	~KStatCell() override;

	void Init();
	bool Check() { return true; }
	const char* Text() const { return fText != nullptr ? fText->String() : ""; }

	void DrawCell(
	    uint32 position, KColumn* column, BView* view, BRect rect, bool complete) override;

private:
	KEntryItem* fItem;
	uint32 fKind;
	BString* fText;
};

// Formats a time as the date columns show it: strftime's "%c" in local time, at most 40
// characters; "-" when it does not fit or cannot be converted.
void format_entry_time(time_t when, BString* text);
// The nine permission letters of mode ("rwxr-xr--").
void format_permissions(mode_t mode, BString* text);
