// The scrolling view of a thumbnail grid: selection, mouse, rubber band, dragging and reordering.
//
// KThumbnailView is a BView, a BInvoker and a KThumbnail: the grid lays out and draws, the view
// adds the selection (most recently selected first), the mouse protocol (press, double click,
// rubber band with auto-scroll, drag of the selection, reorder by a drop on itself), the scroll
// bars, the wrap width that follows the view's width, and an optional background image tiled
// behind the grid. It sends a selection message when a press on an item is released and an
// invocation message on a double click on a selected item, through its BInvoker base (the
// window when no target is set). Item navigation keys are the pane's: the view handles none.
// It lives in its window's thread; items belong to whoever added them.
#pragma once

#include "thumbnails/Thumbnail.h"

#include <app/Invoker.h>
#include <interface/View.h>

#if __has_include(<interface/ListView.h>)
#include <interface/ListView.h>
#else
enum list_view_type
{
	B_SINGLE_SELECTION_LIST,
	B_MULTIPLE_SELECTION_LIST,
};
#endif

#include <memory>
#include <unordered_map>
#include <vector>

class KThumbnailView : public BView, public BInvoker, public KThumbnail
{
public:
	KThumbnailView(
	    BRect frame, const char* name, list_view_type type, uint32 resizingMode, uint32 flags);
	~KThumbnailView() override;

	void MessageReceived(BMessage* message) override;
	void AttachedToWindow() override;
	void Draw(BRect update) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void WindowActivated(bool active) override;
	void FrameResized(float width, float height) override;
	void MakeFocus(bool focus = true) override;

	// Adds "modifiers" (the keys held now) and "source" (this view).
	virtual void AddInfoToMessage(BMessage* message);
	status_t Invoke(BMessage* message = nullptr) override;

	// The item also leaves the selection (it keeps its selected mark).
	bool RemoveItem(KThumbnailItem* item) override;
	KThumbnailItem* RemoveItem(long index) override;
	void MakeEmpty(bool deleteItems) override;

	list_view_type ListType() const { return fListType; }

	// Owned; null clears.
	void SetSelectionMessage(BMessage* message);
	void SetInvocationMessage(BMessage* message);
	BMessage* SelectionMessage() const { return fSelectionMessage.get(); }
	BMessage* InvocationMessage() const { return fInvocationMessage.get(); }
	// A copy of the model with AddInfoToMessage applied; B_NO_INIT without a model.
	status_t GetSelectionMessage(BMessage* out);
	status_t GetInvocationMessage(BMessage* out);

	// Owned (the previous one is deleted); null removes it. Sets the item spacing to 40 with a
	// background and to 0 without, then lays out again.
	void SetViewBitmap(BBitmap* bitmap);
	BBitmap* ViewBitmap() const { return fViewBitmap.get(); }

	// Selection, most recently selected first.
	void AddItemToSelection(KThumbnailItem* item);
	void RemoveItemFromSelection(KThumbnailItem* item);
	void MakeSelectionEmpty();
	void InvalidateSelection();
	KThumbnailItem* CurrentSelection(long index = 0) const;
	int32 CountSelected() const { return (int32)fSelectionSlot.size(); }
	void ArchiveSelection(BMessage* into);

	void ScrollToItem(long index);
	void ScrollToSelection(long index = 0);
	void UpdateScrollBars();

	// A layout pass with the wrap width, then the scroll bars.
	void UpdateThumbnail();
	// After additions: redraws when the change can be seen; a change wholly below the visible
	// area is laid out at once and redrawn only if the grid became wider.
	void InvalidateIfNeeded();

	float LayoutWidth() const { return fLayoutWidth; }
	int32 TrackingMode() const { return fTrackingMode; }
	int32 DropTarget() const { return fDropTarget; }

private:
	void _InvalidateItem(KThumbnailItem* item);
	void _Mark(KThumbnailItem* item, bool selected);
	void _SetDropTarget(int32 index);
	void _StartDrag(BPoint where);
	void _TrackRubberBand(BPoint where);
	void _MoveDropped(BMessage* message);
	uint32 _Modifiers() const;
	void _CompactSelection() const;

	list_view_type fListType;
	std::unique_ptr<BMessage> fSelectionMessage;
	std::unique_ptr<BMessage> fInvocationMessage;
	// The selection in the order items were selected (oldest first), with holes (null) where
	// items left it, and the place of each member: adding and removing cost the same whatever
	// the selection's size; the holes go at the next ordered read.
	mutable std::vector<KThumbnailItem*> fSelection;
	mutable std::unordered_map<KThumbnailItem*, size_t> fSelectionSlot;
	BRect fLastBounds;
	float fLayoutWidth;
	BPoint fClickPoint;
	int32 fDropTarget;
	int32 fTrackingMode;
	std::unique_ptr<BBitmap> fViewBitmap;
};
