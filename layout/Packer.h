// wSimplePacker: a box that lays its children out by packing — each child against one side of the
// area still free (the free parcel), in packing order, or over the whole free parcel — growing
// itself (and, with extend_window, its window) when a child does not fit. pack_info is the
// record of one packed child; compute_free_parcel is one packing step. add_scrollview wraps a
// view in an XScrollView ready to be packed.
//
// The packer owns its records; packed views are its children in the view tree. Children packed
// before the packer is in a window wait and are placed, in order, when it is attached. There is
// no unpacking. Runs on the window's thread with the window locked.
#pragma once

#include <interface/Box.h>
#include <interface/ScrollView.h>
#include <support/List.h>

enum {
	PACK_TOP = 1,
	PACK_BOTTOM = 2,
	PACK_LEFT = 4,
	PACK_RIGHT = 8,
	PACK_FILL_H = 0x20,
	PACK_FILL_V = 0x40,
};

struct pack_info {
	BView* view;
	uint32 side;
	uint32 align;
	uint32 fill;
	bool fill_rest;
	BPoint margin;
};

// The free parcel left once info's child is laid into parcel; *cell (when given) gets its cell.
BRect compute_free_parcel(BRect parcel, pack_info* info, BRect* cell);

class wSimplePacker : public BBox
{
public:
	wSimplePacker(BRect frame, const char* name, bool extend_window, uint32 resizingMode,
	    uint32 flags, border_style border);
	~wSimplePacker() override;

	virtual void PackChild(BView* view, uint32 side, uint32 align, uint32 fill, bool fill_rest,
	    BPoint margin);
	// Called at the end of every attachment; first_time only on the first.
	virtual void AttachedToWindow(bool first_time);
	virtual void really_pack_child(pack_info* info);

	void AttachedToWindow() override;
	void FrameResized(float width, float height) override;

	void ExtendBy(float dx, float dy);
	BRect ComputeFreeParcel();
	BRect FreeParcel() const { return fFreeParcel; }

private:
	bool fExtendWindow;
	bool fAttachedOnce = false;
	BList fPending;
	BList fPacked;
	BRect fFreeParcel;
	BRect fLastFrame;
};

class XScrollView : public BScrollView
{
public:
	XScrollView(const char* name, BView* target, uint32 resizingMode, uint32 flags,
	    bool horizontal, bool vertical, border_style border);
	void AttachedToWindow() override;
};

// A new scroll view named "scoll_<target's name>" around target, with target's old resizing mode
// (target itself follows all sides of it); not yet added anywhere.
XScrollView* add_scrollview(BView* target, bool horizontal, bool vertical, border_style border);
