// KHeaderView: the strip of column heads above a column list. It draws the KHeader of one
// KColumnList (one raised head per visible column, the current column's name in italic, a pressed
// look while a head is clicked, an empty head filling the rest) and edits it with the mouse:
// selecting (and so sorting), moving, tearing off (hiding), resizing and refitting columns,
// Control-drag scrolling, a pop-up menu of hideable columns, and auto-scrolling while a head is
// dragged past either end.
//
// The view is bound to its list for life and does not own it; the list learns of it at
// construction and forgets it when the view goes. Runs on the window's thread with the window
// locked, except the "header_auto_scrolling" thread, which locks the window around each pass; a
// run is stopped by its own flag, and the view waits for its threads, outside the window lock,
// when it leaves its window or is destroyed.
#pragma once

#include <interface/GraphicsDefs.h>
#include <interface/View.h>
#include <kernel/OS.h>

#include <memory>
#include <vector>

class BLooper;
class BMenuItem;
class BPopUpMenu;
class KColumn;
class KColumnList;

// The vertical bar with arrowheads pointing in towards it, shown while refitting.
extern const unsigned char K_VERTICAL_FIT_CURSOR[68];

// The code of the pop-up menu's items that show or hide a column ("index": its list index).
enum
{
	K_HEADER_TOGGLE_COLUMN = 'tggl'
};

// The states of the mouse protocol.
enum header_view_state : uint32
{
	HEADER_IDLE = 0,
	HEADER_WAIT_RESIZE = 1,
	HEADER_RESIZING = 2,
	HEADER_WAIT_REFIT = 3,
	HEADER_REFITTING = 4,
	HEADER_PRESSED = 5,
	HEADER_DRAGGING = 6,
	HEADER_TORN_OFF = 7,
	HEADER_SCROLLING = 8,
};

class KHeaderView : public BView
{
public:
	KHeaderView(
	    BRect frame, const char* name, KColumnList* list, uint32 resizingMode, uint32 flags);
	~KHeaderView() override;

	KColumnList* Header() const { return fList; }
	// The view's bounds from the column's left edge to its right edge (to the end when extend).
	BRect ColumnFrame(KColumn* column) const;
	// Redraws at once the heads in rect and the list below the same horizontal range.
	void DrawAll(BRect rect);
	void InvalidateAll();
	void InvalidateAll(BRect rect);
	// The height measure (bottom - top) the view takes from its font when attached.
	float HeightForFont() const;

	void AttachedToWindow() override;
	void DetachedFromWindow() override;
	void Draw(BRect update) override;
	void MouseDown(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* drag) override;
	void MouseUp(BPoint where) override;
	void Pulse() override;

	virtual void InternalDraw(BView* into, BRect update, bool complete);
	virtual void DrawHead(BView* into, KColumn* column, BRect frame, bool pushed, bool complete);
	virtual void DrawBorder(BView* into, KColumn* column, BRect frame, rgb_color base, bool pushed);
	virtual void DrawLabel(BView* into, KColumn* column, BRect frame, bool pushed);
	virtual void BuildPopupMenu(BPopUpMenu* menu, KColumn* column);
	virtual bool PopupMenuAction(BMenuItem* item, BMessage* message, KColumn* column);

	// The mouse protocol's steps (see the class comment); the Start… ones return 0, or -1 when
	// the state does not allow them.
	void SetWaitForMode(uint32 mode);
	void SelectWaitForMode();
	int32 StartWaitingForResizing(BPoint where);
	int32 StartResizingColumn(KColumn* column);
	int32 StartRefittingColumn(KColumn* column);
	int32 StartSelectingColumn(KColumn* column);
	void ResizeColumn(KColumn* column, BPoint where);
	void RefitColumn(KColumn* column, KColumn* next, BPoint where);
	void DragColumn(KColumn* column, BPoint where, BPoint grab);
	void InvokePopupMenu(BPoint where);
	void ActiveAutoScrolling(bool on);
	void AutoScrolling();

	// For tests and diagnostics.
	uint32 State() const { return fState; }
	KColumn* ActiveColumn() const { return fColumn; }
	bool IsAutoScrolling() const { return fScrolling; }
	rgb_color HeadColor() const { return fHeadColor; }

	// Called by the list when it goes first.
	void ListGone() { fList = nullptr; }

private:
	struct scroll_run;
	static status_t auto_scroll_thread(void* data);

	// The column whose resize handle is at where (slack 5), or null.
	KColumn* ResizeHandleAt(BPoint where) const;
	void HandleMove(BPoint where, uint32 transit);
	void DropTornOff(BPoint where);
	void EndGesture();
	void SetHandCursor();
	BView* ListView() const;
	void StopTracking();
	void WaitForStoppedThreads();

	KColumnList* fList;
	KColumn* fColumn = nullptr;
	KColumn* fNeighbour = nullptr;
	BPoint fGrab;
	BPoint fLastPoint;
	bool fPushed = false;
	bool fScrolling = false;
	thread_id fScrollThread = 0;
	uint32 fState = HEADER_IDLE;
	rgb_color fHeadColor;
	bool fTracking = false;
	std::shared_ptr<scroll_run> fRun;
	// Threads of stopped runs, waited for when the view leaves its window.
	struct stopped_thread
	{
		thread_id thread;
		BLooper* looper;
	};
	std::vector<stopped_thread> fStoppedThreads;
};
