// The thumbnail grid: items of varying size flowed into justified lines that wrap at a width.
//
// KThumbnail keeps the items in display order and answers the geometric questions of the view
// that shows them (the frame of an item, the item under a point, a walk over every frame line by
// line); it draws the items that meet an update rectangle into a given view and renders the whole
// grid into a JPEG file. It is a mix-in with no surface of its own: KThumbnailView derives from it.
// Items belong to whoever added them (MakeEmpty(true) deletes them); the line records belong to
// the grid. Used on its view's window thread only, with the window locked.
//
// Lines are found by binary search over their tops and first indexes, so every look-up costs
// log(lines) plus the items of one line; a layout pass after additions at the end restarts at the
// last line that held an earlier item.
#pragma once

#include <interface/Rect.h>
#include <support/List.h>
#include <support/SupportDefs.h>

#include <unordered_map>
#include <vector>

class BBitmap;
class BFile;
class BFont;
class BMessage;
class BView;

// Results of GetNextItemLocation other than B_OK.
enum
{
	K_THUMBNAIL_WALK_END = (int32)0x80010001,      // no line left: the normal end of a walk
	K_THUMBNAIL_WALK_NO_FIRST = (int32)0x80010002, // a line names a first item that is gone
	K_THUMBNAIL_WALK_NO_LINE = (int32)0x80010003,  // the walk's current line is gone
	K_THUMBNAIL_WALK_NO_ITEM = (int32)0x80010004,  // the next item of the line is gone
};

// One item of the grid. Its content size is set by the item itself in Update(); the selected
// mark is written by the view.
class KThumbnailItem
{
public:
	KThumbnailItem();
	virtual ~KThumbnailItem();

	// active: the window is active (a selected item looks selected); erase: no background image,
	// so the empty parts of frame are filled with the low colour; forDrag: drawn into a drag image.
	virtual void Draw(BView* view, BRect frame, bool active, bool erase, bool forDrag) = 0;
	// Called by the layout pass before the size is read: set the width and height for font.
	virtual void Update(BView* view, BFont* font) = 0;
	virtual void SelectionChanged(bool selected);
	// Finer tests inside the frame the grid gives the item.
	virtual bool Contains(BRect frame, BPoint point);
	virtual bool Intersects(BRect frame, BRect rect);
	virtual bool AcceptMessage(const BMessage* message);
	virtual void Archive(BMessage* into);

	float Width() const { return fItemWidth; }
	void SetWidth(float width) { fItemWidth = width; }
	float Height() const { return fItemHeight; }
	void SetHeight(float height) { fItemHeight = height; }
	bool IsSelected() const { return fSelected; }

private:
	friend class KThumbnailView;

	float fItemWidth;
	float fItemHeight;
	bool fSelected;
};

// One laid-out line: items first..last; frame (0, top, sum of (width + spacing + 1), top +
// height); justify when it ended because the next item did not fit; spacing is the step between
// frames, stored by the walk.
struct line_desc
{
	line_desc(long first, long last, BRect frame, bool justify);

	int32 first;
	int32 last;
	BRect frame;
	float height;
	bool justify;
	float spacing;
};

class KThumbnail
{
public:
	KThumbnail();
	virtual ~KThumbnail();

	// A negative index means the end.
	virtual bool AddItem(KThumbnailItem* item, long index = -1);
	virtual bool RemoveItem(KThumbnailItem* item);
	virtual KThumbnailItem* RemoveItem(long index);
	virtual void MakeEmpty(bool deleteItems);

	// Marks a pass due from index on; returns the previous lowest changed index.
	int32 InvalidateItem(long index);

	int32 CountItems() const { return fItems.CountItems(); }
	KThumbnailItem* ItemAt(long index) const;
	int32 IndexOf(KThumbnailItem* item) const;
	KThumbnailItem** Items() const;

	// The layout pass: view gives the font for the items' Update, width is the wrap width.
	void UpdateThumbnail(BView* view, float width);

	// The following need the layout to be current.
	BRect ItemFrame(long index) const;
	int32 IndexOf(BPoint point, BRect* frame = nullptr) const;
	status_t GetNextItemLocation(long* index, BRect* frame, long* lineIndex, BRect* lineFrame,
	    bool* endOfLine, KThumbnailItem** item);
	void Draw(BRect update, BView* view, bool active, bool erase);
	// Renders the grid over background (tiled from the top left; may be null) into file as
	// JPEG. B_ERROR when the file is not open for writing; B_BAD_VALUE or B_NO_MEMORY, with
	// nothing written, when the grid is too large for one bitmap or for a JPEG image.
	[[nodiscard]] status_t SaveToFile(BFile* file, const BBitmap* background);

	bool NeedsUpdate() const { return fNeedsUpdate; }
	int32 FirstDirty() const { return fFirstDirty; }
	BRect GridBounds() const { return fBounds; }
	float ItemSpacing() const { return fItemSpacing; }
	void SetItemSpacing(float spacing) { fItemSpacing = spacing; }
	int32 CountLines() const { return (int32)fLines.size(); }
	const line_desc* LineAt(int32 index) const;

	// The widest side a snapshot may have (the JPEG format's limit).
	static constexpr int32 kMaxSnapshotSide = 65500;

protected:
	// The index of the line holding item index, or -1.
	int32 _LineOfItem(long index) const;
	// The index of the first line whose bottom (top + height) lies below y, or -1.
	int32 _LineBelow(float y) const;
	float _LineSpacing(const line_desc& line) const;

private:
	void _ItemsChanged()
	{
		fIndexValid = false;
		fLookupsSinceChange = 0;
	}

	BList fItems;
	std::vector<line_desc> fLines;
	bool fNeedsUpdate;
	int32 fFirstDirty;
	BRect fBounds;
	float fItemSpacing;

	// Item -> index, rebuilt on the first look-up after a change, so that finding many items
	// (the selection's frames) is not quadratic.
	mutable std::unordered_map<const KThumbnailItem*, int32> fIndex;
	mutable bool fIndexValid;
	mutable int32 fLookupsSinceChange;
};
