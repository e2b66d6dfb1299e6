// KSplitPane: children laid out in a column (B_HORIZONTAL: stacked, horizontal bars) or a row
// (B_VERTICAL: side by side) with a draggable bar, a KSplit, between neighbours. Dragging a bar
// moves the border; dragging the previous pane down to 10 pixels or double-clicking the bar
// collapses it, and another double-click brings it back at its old size. KSeparator is the same
// bar without dragging.
//
// The pane makes and deletes its bars; the children's views belong to the view tree while they
// are in it, and a removed child goes back to the caller. Everything runs on the window's thread
// with the window locked.
#pragma once

#include <interface/InterfaceDefs.h>
#include <interface/View.h>
#include <support/List.h>

// Switch the posture; "source" is the menu item to mark.
enum {
	kSplitHorizontal = 'kSHZ',
	kSplitVertical = 'kSVT',
};

struct simple_pack_info {
	BView* view;
	BRect frame; // the child's bounds when added: its initial size
};

void draw_separator(BView* view, orientation posture);

class KSeparator : public BView
{
public:
	KSeparator(int unused, orientation posture, const char* name);
	void Draw(BRect update) override;
	orientation Posture() const { return fPosture; }

protected:
	orientation fPosture;
};

class KSplitPane;

class KSplit : public KSeparator
{
public:
	KSplit(int unused, orientation posture, const char* name);

	void SetLimits(float min_before, float min_after);
	float MinBefore() const { return fMinBefore; }
	float MinAfter() const { return fMinAfter; }
	float RestoreSize() const { return fRestoreSize; }

	// Moves the bar's top-left corner to where (pane coordinates); initiator is the bar the
	// user drags.
	void SplitTo(BPoint where, BView* initiator);

	void Draw(BRect update) override;
	void MouseDown(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* message) override;
	void MouseUp(BPoint where) override;
	void AllAttached() override;

private:
	KSplitPane* Pane() const;

	bool fTracking = false;
	BPoint fGrab;
	float fMinBefore = 1.0f;
	float fMinAfter = 1.0f;
	float fRestoreSize = 1.0f;
};

class KSplitPane : public BView
{
public:
	KSplitPane(BRect frame, const char* name, orientation posture, uint32 resizingMode,
	    uint32 flags);
	~KSplitPane() override;

	void AddChild(BView* view);
	// -1 when view is no child; else 0, with the rest laid out again. The view is not deleted.
	status_t RemoveChild(BView* view);
	// Collapses a visible child that a bar follows: 0, else -1.
	status_t HideChild(BView* view);
	int32 IndexOf(BView* view) const;
	int32 CountPanes() const { return fChildren.CountItems(); }

	orientation Posture() const { return fPosture; }
	void SetPosture(orientation posture);

	void SetFollowAllView(BView* view);
	void ResetFollowAll();
	// Grows the first view up the parents that follows nothing, else the window, if it stays on
	// the screen.
	void resize_by(float dx, float dy);

	void AttachedToWindow() override;
	void MessageReceived(BMessage* message) override;

private:
	// Marks the menu item a posture message came from, when it is one of the window's own.
	void MarkSourceItem(BMessage* message);
	void PackEverything();
	void UnpackEverything();
	void ReallyAddChild(simple_pack_info* info, simple_pack_info* previous);

	orientation fPosture;
	BList fChildren;
	bool fFirstAttach = true;
};
