// BListView: a vertical list of BListItem rows with single or multiple selection.
//
// The list holds pointers to items it does not own (MakeEmpty and the destructor leave them
// alone); an item deleted while in a list takes itself out of it. Row tops are kept in an array
// brought up to date lazily from the first row that changed, so the row at a point and the
// frame of a row cost a binary search or a look-up, and only the rows meeting the update are
// drawn. The selection message is sent after every change of the selection (by the user or the
// program) and the invocation message on a double click or Enter, both through the virtual
// Invoke(BMessage*), with "index" fields for the selected rows; SelectionChanged() is only a hook.
#pragma once

#include <app/Invoker.h>
#include <interface/ListItem.h>
#include <interface/View.h>

#include <vector>

class BList;

enum list_view_type
{
	B_SINGLE_SELECTION_LIST,
	B_MULTIPLE_SELECTION_LIST,
};

class BListView : public BView, public BInvoker
{
public:
	BListView(BRect frame, const char* name, list_view_type type = B_SINGLE_SELECTION_LIST,
	    uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	    uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
	explicit BListView(BMessage* archive);
	~BListView() override;

	static BArchivable* Instantiate(BMessage* archive);
	status_t Archive(BMessage* into, bool deep = true) const override;

	// View hooks.
	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void FrameResized(float width, float height) override;
	void TargetedByScrollView(BScrollView* scrollView) override;
	void MakeFocus(bool focus = true) override;
	void GetPreferredSize(float* width, float* height) override;

	// List hooks. InitiateDrag is called once per press on a row, when the pointer first moves
	// with the button held, before the press changes the selection (wasSelected: the row's state
	// before the press). True means a drag started and the press changes nothing more; false
	// lets the press select as a click does (a press without moving selects at the release).
	virtual bool InitiateDrag(BPoint where, int32 index, bool wasSelected);
	virtual void SelectionChanged();
	// Draws one row: frame is the row's frame in the list (no indentation applied).
	virtual void DrawItem(BListItem* item, BRect itemRect, bool complete = false);

	// Rows.
	virtual bool AddItem(BListItem* item);
	virtual bool AddItem(BListItem* item, int32 atIndex);
	virtual bool AddList(BList* newItems);
	virtual bool AddList(BList* newItems, int32 atIndex);
	// Adds count rows in one pass: items[i] goes before the row at indices[i] of the list as it
	// was before the call (CountItems() for the end). Indices must not decrease; rows sharing an
	// index keep their order. False, with nothing added, when an index is out of range or out of
	// order, or a row is null or in a list already.
	virtual bool AddItems(BListItem* const* items, const int32* indices, int32 count);
	virtual bool RemoveItem(BListItem* item);
	virtual BListItem* RemoveItem(int32 index);
	virtual bool RemoveItems(int32 index, int32 count);
	virtual void MakeEmpty();

	BListItem* ItemAt(int32 index) const;
	BListItem* FirstItem() const { return ItemAt(0); }
	BListItem* LastItem() const { return ItemAt(CountItems() - 1); }
	int32 CountItems() const { return int32(fItems.size()); }
	bool IsEmpty() const { return fItems.empty(); }
	bool HasItem(BListItem* item) const { return IndexOf(item) >= 0; }
	int32 IndexOf(BListItem* item) const;
	// The row under a point in the view's coordinates, -1 for none.
	int32 IndexOf(BPoint point) const;
	BRect ItemFrame(int32 index) const;
	void InvalidateItem(int32 index);
	bool SwapItems(int32 a, int32 b);
	bool MoveItem(int32 from, int32 to);
	bool ReplaceItem(int32 index, BListItem* item);
	// The comparison gets pointers to two BListItem* (as qsort does); equal rows keep their order.
	void SortItems(int (*compare)(const void*, const void*));
	void DoForEach(bool (*func)(BListItem* item));
	void DoForEach(bool (*func)(BListItem* item, void* arg), void* arg);
	const BListItem** Items() const;

	// Selection.
	list_view_type ListType() const { return fListType; }
	virtual void SetListType(list_view_type type);
	// The index-th selected row in increasing row order, -1 past the last.
	int32 CurrentSelection(int32 index = 0) const;
	void Select(int32 index, bool extend = false);
	void Select(int32 from, int32 to, bool extend = false);
	bool IsItemSelected(int32 index) const;
	void Deselect(int32 index);
	void DeselectAll();
	void DeselectExcept(int32 exceptFrom, int32 exceptTo);
	void ScrollToSelection();

	// Messages (the list owns them; null clears).
	virtual void SetSelectionMessage(BMessage* message);
	virtual void SetInvocationMessage(BMessage* message);
	BMessage* SelectionMessage() const { return fSelectMessage; }
	uint32 SelectionCommand() const;
	BMessage* InvocationMessage() const { return Message(); }
	uint32 InvocationCommand() const { return Command(); }
	status_t Invoke(BMessage* message = nullptr) override;

protected:
	// Row storage shared with the outline list: insert or take out a run of shown rows.
	void InsertRows(int32 at, BListItem* const* items, int32 count);
	// The same for rows going to several places, at[i] ascending in the rows as they were.
	void InsertRowsAt(const int32* at, BListItem* const* items, int32 count);
	void RemoveRows(int32 at, int32 count);
	// Called from ~BListItem for an item still held; takes it out without touching it.
	virtual void ItemDeleted(BListItem* item);
	// After a change of the rows: scroll bar range, redraw from a row down.
	void RowsChanged(int32 fromIndex);
	void NotifySelectionChanged();

private:
	friend class BListItem;
	friend class BOutlineListView;

	void _ValidateTops(int32 upTo) const;
	float _Top(int32 index) const;
	void _FixScrollBar();
	void _SetSelected(int32 index, bool selected, bool* changed);
	void _SelectionDirty() const;
	void _MoveSelectionTo(int32 index, bool extend);
	void _ApplyPress();
	int32 _VisibleRows() const;
	void _UpdateItem(BListItem* item);

	std::vector<BListItem*> fItems;
	// fTops[i] is the top of row i, valid for i <= fTopsValid; fTops has CountItems()+1 entries.
	mutable std::vector<float> fTops;
	mutable int32 fTopsValid = 0;
	// All rows' height, kept as rows come and go (and set again when all tops are known).
	mutable float fTotalHeight = 0;

	list_view_type fListType;
	BMessage* fSelectMessage = nullptr;
	int32 fAnchor = -1;
	int32 fLastSelected = -1;
	// Cache of CurrentSelection: the first selected row, and the last answered query.
	mutable bool fSelectionValid = false;
	mutable int32 fFirstSelected = -1;
	mutable int32 fCursorNth = -1;
	mutable int32 fCursorIndex = -1;
	// Selected rows among the shown ones (rows are selected through the list).
	int32 fSelectedCount = 0;
	int32 fBatch = 0;
	bool fSelectionPending = false;

	// The press being tracked.
	struct Track
	{
		bool active = false;
		bool dragTried = false;
		int32 modifiers = 0;
		bool wasSelected = false;
		int32 index = -1;
		BPoint where;
	} fTrack;
	int32 fLastClickIndex = -1;
};
