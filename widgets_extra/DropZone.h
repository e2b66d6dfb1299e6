// A frame of yellow and black diagonal stripes (a warning tape) around a black inner box; while
// it is "dropping" the stripes march along the band, one pixel per animator step.
//
// The view lives in its window's thread; the animator thread only changes the phase and
// invalidates, with the window locked (taken with a timeout, a step is skipped when the window
// is busy). The thread is stopped and waited for when the view leaves its window or is deleted,
// before the stripe images go. The view owns both stripe images.
#pragma once

#include "widgets_extra/Animator.h"

#include <interface/View.h>

#include <atomic>

class BBitmap;

class DropZone : public BView, public Animator
{
public:
	DropZone(BRect frame, const char* name, int border, int cross_line, bigtime_t snooze_delay,
	    uint32 resizingMode, uint32 flags);
	~DropZone() override;

	void SetCrossLineSize(int size);
	int CrossLineSize() const { return fCrossLine; }
	float PenSize() const { return fPenSize; }
	float Phase() const { return fPhase; }
	bool IsDropping() const { return fDropping; }

	// Each returns the new dropping state.
	bool StartDropping();
	bool StopDropping();
	bool ToggleDropping();

	virtual int32 OpeningDoor() { return 0; }
	virtual int32 ClosingDoor() { return 0; }

	void Anim() override;
	void AttachedToWindow() override;
	void DetachedFromWindow() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;

	// The stripe images: horizontal (2 × 64c) × (2 × 4c), vertical the other way (bounds measures).
	const BBitmap* HorizontalBitmap() const { return fHorizontalBitmap; }
	const BBitmap* VerticalBitmap() const { return fVerticalBitmap; }

private:
	void _InitBitmap();
	void _FillBitmap(BBitmap* bitmap, float w);

	float fPenSize;
	int32 fBorder;
	int32 fCrossLine;
	BBitmap* fVerticalBitmap;
	BBitmap* fHorizontalBitmap;
	float fTileWidth;
	float fTileHeight;
	float fPhase;
	bool fDropping;
	// The window as the animator thread sees it; null while detached.
	std::atomic<BWindow*> fAnimWindow;
};

// Tiles area of view with the source part of bitmap so that the pattern lines up with origin.
// The bitmap holds a pattern that repeats every min(width, height) of source in both directions
// and is at least twice source's size.
void fill_with_bitmap(BView* view, BPoint origin, BRect area, BBitmap* bitmap, BRect source);
