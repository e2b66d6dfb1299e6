/*
 * Lays children out one after another, each taking a cell from one side of the free rectangle and
 * leaving the rest to the next. PackChild places a view at once when there is a window and queues
 * it otherwise; AttachedToWindow then empties the queue in order. really_pack_child works out the
 * cell, positions the view inside its margins and calls ExtendBy when room is lacking. The records
 * in fPacked let ComputeFreeParcel replay the packing from the views' current sizes.
 */
#include "layout/Packer.h"

#include <interface/Window.h>

#include <string>

namespace {

// The width and height measures of a view's bounds.
float
width_of(BView* view)
{
	return view->Bounds().Width();
}

float
height_of(BView* view)
{
	return view->Bounds().Height();
}

} // namespace

BRect
compute_free_parcel(BRect parcel, pack_info* info, BRect* cell)
{
	// The cell is as thick as the view plus both margins. In a parcel starting at 0, a view with a
	// width measure of 20 and a margin of 5 gets a left cell ending at 30, and the free part
	// starts at 31. An unknown side counts as the top.
	float w = width_of(info->view), h = height_of(info->view);
	float px = info->margin.x, py = info->margin.y;
	BRect c = parcel, free = parcel;
	switch (info->side) {
		case PACK_RIGHT:
			c.left = parcel.right - (w + 2 * px);
			free.right = c.left - 1;
			break;
		case PACK_LEFT:
			c.right = parcel.left + w + 2 * px;
			free.left = c.right + 1;
			break;
		case PACK_BOTTOM:
			c.top = parcel.bottom - (h + 2 * py);
			free.bottom = c.top - 1;
			break;
		default:
			c.bottom = parcel.top + h + 2 * py;
			free.top = c.bottom + 1;
			break;
	}
	if (cell != nullptr)
		*cell = c;
	return free;
}

wSimplePacker::wSimplePacker(BRect frame, const char* name, bool extend_window,
    uint32 resizingMode, uint32 flags, border_style border)
    : BBox(frame, name, resizingMode, flags | B_WILL_DRAW | B_FRAME_EVENTS, border),
      fExtendWindow(extend_window), fPending(20), fPacked(20)
{
	fLastFrame = Bounds();
	fFreeParcel = Bounds();
	if (border != B_NO_BORDER)
		fFreeParcel.InsetBy(5, 5);
}

wSimplePacker::~wSimplePacker()
{
	for (int32 i = 0; i < fPending.CountItems(); i++)
		delete static_cast<pack_info*>(fPending.ItemAt(i));
	for (int32 i = 0; i < fPacked.CountItems(); i++)
		delete static_cast<pack_info*>(fPacked.ItemAt(i));
}

void
wSimplePacker::PackChild(
    BView* view, uint32 side, uint32 align, uint32 fill, bool fill_rest, BPoint margin)
{
	if (view == nullptr)
		return;
	auto* info = new pack_info{view, side, align, fill, fill_rest, margin};
	if (Window() != nullptr) {
		really_pack_child(info);
		delete info;
	} else {
		fPending.AddItem(info);
	}
}

void
wSimplePacker::AttachedToWindow(bool)
{
}

BRect
wSimplePacker::ComputeFreeParcel()
{
	BRect parcel = Bounds();
	// The newest record comes first in the list, so counting down replays the packing from the
	// oldest child on.
	for (int32 i = fPacked.CountItems() - 1; i >= 0; i--)
		parcel = compute_free_parcel(parcel, static_cast<pack_info*>(fPacked.ItemAt(i)), nullptr);
	return parcel;
}

void
wSimplePacker::really_pack_child(pack_info* info)
{
	BView* view = info->view;
	float w = width_of(view), h = height_of(view);
	float px = info->margin.x, py = info->margin.y;

	// Computed before the new record goes in, or the child would take room from itself.
	BRect p = ComputeFreeParcel();
	fFreeParcel = p;
	BRect c = p, n = p;
	float dx = 0, dy = 0;
	uint32 mode = 0;
	fPacked.AddItem(new pack_info(*info), 0);
	view->SetResizingMode(B_FOLLOW_NONE);
	BView::AddChild(view);

	// dx and dy are what the parcel lacks: a view 50 high with margins of 5 needs 60, so a parcel
	// of 40 gives dy = 20. A negative result means there is room.
	if (info->fill_rest) {
		n.top = n.bottom;
		dy = (h + 2 * py) - (p.bottom - p.top);
		dx = (w + 2 * px) - (p.right - p.left);
	} else {
		// Only the extent across the packing direction is compared here; a child too thick along
		// it shows up later as a negative free parcel.
		switch (info->side) {
			case PACK_RIGHT:
				c.left = p.right - (w + 2 * px);
				n.right = c.left - 1;
				dy = (h + 2 * py) - (c.bottom - c.top);
				mode |= B_FOLLOW_RIGHT;
				break;
			case PACK_LEFT:
				c.right = p.left + w + 2 * px;
				n.left = c.right + 1;
				dy = (h + 2 * py) - (c.bottom - c.top);
				mode |= B_FOLLOW_LEFT;
				break;
			case PACK_BOTTOM:
				c.top = p.bottom - (h + 2 * py);
				n.bottom = c.top - 1;
				dx = (w + 2 * px) - (c.right - c.left);
				mode |= B_FOLLOW_BOTTOM;
				break;
			default:
				c.bottom = p.top + h + 2 * py;
				n.top = c.bottom + 1;
				dx = (w + 2 * px) - (c.right - c.left);
				mode |= B_FOLLOW_TOP;
				break;
		}
	}
	fFreeParcel = n;

	c.InsetBy(px, py);
	BPoint target = c.LeftTop();
	bool sideways = info->side == PACK_LEFT || info->side == PACK_RIGHT;
	bool upright = info->side == PACK_TOP || info->side == PACK_BOTTOM;
	if (sideways && (info->fill & PACK_FILL_V) == 0) {
		if ((info->align & PACK_BOTTOM) != 0) {
			target.y = c.bottom - h;
			mode |= B_FOLLOW_BOTTOM;
		} else {
			mode |= B_FOLLOW_TOP;
		}
	} else if (upright && (info->fill & PACK_FILL_H) == 0) {
		if ((info->align & PACK_RIGHT) != 0) {
			target.x = c.right - w;
			mode |= B_FOLLOW_RIGHT;
		} else {
			mode |= B_FOLLOW_LEFT;
		}
	}

	if ((info->fill & PACK_FILL_H) != 0) {
		view->ResizeTo(c.right - c.left, h);
		mode |= B_FOLLOW_LEFT_RIGHT;
	}
	if ((info->fill & PACK_FILL_V) != 0) {
		// Reads the width again, so that filling both ways keeps the width just set.
		view->ResizeTo(view->Bounds().Width(), c.bottom - c.top);
		mode |= B_FOLLOW_TOP_BOTTOM;
	}
	view->MoveTo(target);
	// Set before the packer grows below, so that the child follows that growth.
	view->SetResizingMode(mode);

	if (dx > 0) {
		ExtendBy(dx, 0);
		fFreeParcel.right += dx;
	}
	if (dy > 0) {
		ExtendBy(0, dy);
		fFreeParcel.bottom += dy;
	}
	float d = fFreeParcel.bottom - fFreeParcel.top;
	// A child 40 high, packed without margin at the top of a parcel from 0 to 29, leaves 29 - 41 =
	// -12, so the box grows by 11 and reaches 40, the edge of the cell.
	if (d < 0) {
		ExtendBy(0, -d - 1);
		fFreeParcel.bottom = fFreeParcel.top + 3;
	}
	d = fFreeParcel.right - fFreeParcel.left;
	if (d < 0) {
		ExtendBy(-d - 1, 0);
		fFreeParcel.right = fFreeParcel.left + 3;
	}
}

void
wSimplePacker::ExtendBy(float dx, float dy)
{
	if (!fExtendWindow) {
		ResizeBy(dx, dy);
		return;
	}
	// Views with a follow mode are resized along with their parents, so only those with none are
	// grown by hand.
	for (BView* view = this; view != nullptr; view = view->Parent()) {
		if (view->ResizingMode() == B_FOLLOW_NONE)
			view->ResizeBy(dx, dy);
	}
	BWindow* window = Window();
	if (window == nullptr)
		return;
	window->ResizeBy(dx, dy);
	float minWidth, maxWidth, minHeight, maxHeight;
	window->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight);
	BRect bounds = window->Bounds();
	// The grown size becomes the window's minimum, so the user cannot shrink it below this.
	window->SetSizeLimits(bounds.Width(), maxWidth, bounds.Height(), maxHeight);
}

void
wSimplePacker::AttachedToWindow()
{
	BBox::AttachedToWindow();
	if (Parent() != nullptr)
		SetViewColor(Parent()->ViewColor());
	fFreeParcel = Bounds();
	if (Border() != B_NO_BORDER)
		fFreeParcel.InsetBy(5, 5);
	BWindow* window = Window();
	if (window != nullptr)
		window->DisableUpdates();
	// Oldest first, since each cell depends on the children placed before it. Emptying the queue
	// also keeps a later attachment from packing the same records twice.
	while (fPending.CountItems() > 0) {
		auto* info = static_cast<pack_info*>(fPending.RemoveItem(int32(0)));
		really_pack_child(info);
		delete info;
	}
	if (window != nullptr)
		window->EnableUpdates();
	AttachedToWindow(!fAttachedOnce);
	fAttachedOnce = true;
}

void
wSimplePacker::FrameResized(float width, float height)
{
	BBox::FrameResized(width, height);
	// Applies only the change since the last size: a height measure going from 99 to 119 adds 20.
	fFreeParcel.bottom += height - (fLastFrame.bottom - fLastFrame.top);
	fFreeParcel.right += width - (fLastFrame.right - fLastFrame.left);
	fLastFrame = BRect(0, 0, width, height);
}

XScrollView::XScrollView(const char* name, BView* target, uint32 resizingMode, uint32 flags,
    bool horizontal, bool vertical, border_style border)
    : BScrollView(name, target, resizingMode, flags, horizontal, vertical, border)
{
}

void
XScrollView::AttachedToWindow()
{
	if (Parent() != nullptr)
		SetViewColor(Parent()->ViewColor());
	BScrollView::AttachedToWindow();
}

XScrollView*
add_scrollview(BView* target, bool horizontal, bool vertical, border_style border)
{
	if (target == nullptr)
		return nullptr;
	// Built without a fixed buffer, so a name of any length is safe.
	std::string name = std::string("scoll_") + (target->Name() != nullptr ? target->Name() : "");
	uint32 mode = target->ResizingMode();
	target->SetResizingMode(B_FOLLOW_ALL);
	return new XScrollView(name.c_str(), target, mode, B_WILL_DRAW, horizontal, vertical, border);
}
