// BListItem: one row of a list view; BStringItem: a row that shows one line of text.
//
// An item keeps the state a list shows it with (selected, enabled, expanded, outline level, whether
// it has sub-rows) and its measured height and width. The list that holds it sets the selection and
// expansion; an item that is never added to a list (a cell of a column list, say) is just a
// drawable record. Items belong to whoever made them until a list takes them; a list never deletes
// its items on its own. Items are used on the thread of the window that shows them.
#pragma once

#include <interface/Rect.h>
#include <support/Archivable.h>

#include <cstddef>

class BFont;
class BMessage;
class BView;
class BListView;
class BOutlineListView;

class BListItem : public BArchivable
{
public:
	BListItem(uint32 outlineLevel = 0, bool expanded = true);
	explicit BListItem(BMessage* archive);
	virtual ~BListItem();

	// Items are made in bursts, often on a thread that lists a folder, and deleted on the
	// window's thread: they come from slabs of the thread that makes them, handed out in
	// order and never reused one by one, so a row freed on one thread is not at once made
	// again on another (which would move its memory between the two processors' caches
	// twice). A slab goes back to the heap once every item in it is deleted.
	static void* operator new(size_t size);
	static void* operator new(size_t size, void* where) noexcept { return where; }
	static void operator delete(void* item, size_t size) noexcept;

	status_t Archive(BMessage* into, bool deep = true) const override;

	float Height() const { return fHeight; }
	float Width() const { return fWidth; }
	void SetHeight(float height) { fHeight = height; }
	void SetWidth(float width) { fWidth = width; }

	bool IsSelected() const { return fSelected; }
	void Select() { fSelected = true; }
	void Deselect() { fSelected = false; }

	bool IsEnabled() const { return !fDisabled; }
	void SetEnabled(bool enabled) { fDisabled = !enabled; }

	bool IsExpanded() const { return fExpanded; }
	void SetExpanded(bool expanded) { fExpanded = expanded; }
	uint32 OutlineLevel() const { return fOutlineLevel; }
	void SetOutlineLevel(uint32 level) { fOutlineLevel = level; }

	// Whether an outline list draws a latch for this row. Set by the list when sub-rows are
	// added; SetHasSubitems lets a row show a latch before its sub-rows are loaded, and the flag
	// stays as set until changed again (removing the last sub-row does not clear a flag set here).
	bool HasSubitems() const { return fHasSubitems; }
	void SetHasSubitems(bool has) { fHasSubitems = has; }

	// Whether the row is shown: its superitems are all expanded (kept by the outline list).
	bool IsItemVisible() const { return fVisible; }
	void SetItemVisible(bool visible) { fVisible = visible; }

	// Draws the row into owner within frame; complete asks for the background to be painted too.
	virtual void DrawItem(BView* owner, BRect frame, bool complete = false) = 0;
	// Measures the row: the width of the owner and the height of the font's line.
	virtual void Update(BView* owner, const BFont* font);

private:
	friend class BListView;
	friend class BOutlineListView;

	float fTop = 0; // kept by the list that holds the item
	BListView* fList = nullptr; // the list holding the item, told when it is deleted
	mutable int32 fIndexHint = -1; // where the list last saw it
	float fWidth = 0;
	float fHeight = 0;
	uint32 fOutlineLevel;
	bool fSelected = false;
	bool fExpanded;
	bool fHasSubitems = false;
	bool fVisible = true;
	bool fDisabled = false;
};

class BStringItem : public BListItem
{
public:
	BStringItem(const char* text, uint32 outlineLevel = 0, bool expanded = true);
	explicit BStringItem(BMessage* archive);
	~BStringItem() override;

	static BArchivable* Instantiate(BMessage* archive);
	status_t Archive(BMessage* into, bool deep = true) const override;

	void DrawItem(BView* owner, BRect frame, bool complete = false) override;
	void Update(BView* owner, const BFont* font) override;

	virtual void SetText(const char* text);
	const char* Text() const { return fText; }

private:
	char* fText = nullptr;
	float fBaselineOffset = 0;
};
