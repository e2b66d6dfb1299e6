/*
 * Draws a striped border from two images painted once in the constructor, one for the top and
 * bottom bands and one for the sides. Each animator step changes fPhase under the window lock and
 * invalidates the view; Draw() then turns the phase into a pattern origin for each band, and
 * fill_with_bitmap() tiles the band from there. The thread must be halted before the view loses
 * its window or its images.
 */
#include "widgets_extra/DropZone.h"

#include <interface/Bitmap.h>
#include <interface/Box.h>
#include <interface/Region.h>
#include <interface/Window.h>

#include <cmath>

namespace {

const rgb_color kYellow = {250, 250, 0, 255};
const rgb_color kBlack = {0, 0, 0, 255};

// x mod m in [0, m).
float
positive_mod(float x, float m)
{
	// fmod keeps the sign of x: -3 with m = 16 gives -3, which becomes 13.
	float r = std::fmod(x, m);
	return r < 0 ? r + m : r;
}

} // namespace

DropZone::DropZone(BRect frame, const char* name, int border, int cross_line,
    bigtime_t snooze_delay, uint32 resizingMode, uint32 flags) :
    BView(frame, name, resizingMode, flags | B_WILL_DRAW),
    Animator(snooze_delay, B_URGENT_DISPLAY_PRIORITY), fPenSize(0), fBorder(border),
    fCrossLine(cross_line), fVerticalBitmap(nullptr), fHorizontalBitmap(nullptr), fTileWidth(0),
    fTileHeight(0), fPhase(0), fDropping(false), fAnimWindow(nullptr)
{
	// Must precede _InitBitmap(), which strokes the stripes with the pen size worked out here.
	SetCrossLineSize(cross_line);
	_InitBitmap();
	BRect inner = Bounds().InsetByCopy(border, border);
	BBox* box = new BBox(
	    inner, "box_zone", B_FOLLOW_ALL, B_WILL_DRAW | B_FULL_UPDATE_ON_RESIZE, B_FANCY_BORDER);
	box->SetViewColor(0, 0, 0);
	AddChild(box);
	// Keeps the background from being erased before Draw(), which would flicker at every step.
	SetViewColor(B_TRANSPARENT_32_BIT);
}

DropZone::~DropZone()
{
	// Anim() is ours: the thread must be gone before this part of the object (and the images).
	Halt();
	delete fVerticalBitmap;
	delete fHorizontalBitmap;
}

void
DropZone::SetCrossLineSize(int size)
{
	fCrossLine = size;
	// A 45° line this thick covers about twice size along a row, half of the 4 x size spacing. For
	// size 4 that is 5.66, rounded up to 6.
	fPenSize = std::ceil(size * std::sqrt(2.0f));
	Invalidate();
}

bool
DropZone::StartDropping()
{
	fDropping = Start() == B_OK;
	return fDropping;
}

bool
DropZone::StopDropping()
{
	fDropping = Stop() != B_OK;
	return fDropping;
}

bool
DropZone::ToggleDropping()
{
	return fDropping ? StopDropping() : StartDropping();
}

void
DropZone::Anim()
{
	// One copy serves the lock, the test and the unlock, even if the field changes meanwhile.
	BWindow* window = fAnimWindow;
	if (window == nullptr || window->LockWithTimeout(LockTimeout()) != B_OK)
		return;
	// Checked under the lock: the window thread changes both.
	if (fDropping && fAnimWindow == window) {
		fPhase -= 1;
		if (fPhase < 0)
			fPhase = 4 * fCrossLine;
		Invalidate();
	}
	window->Unlock();
}

void
DropZone::AttachedToWindow()
{
	fAnimWindow = Window();
	BView::AttachedToWindow();
}

// The window is locked here, so the wait relies on Anim() giving up its lock attempt after
// LockTimeout().
void
DropZone::DetachedFromWindow()
{
	// Nothing may draw into a window the view has left.
	Halt();
	fDropping = false;
	fAnimWindow = nullptr;
	BView::DetachedFromWindow();
}

void
DropZone::Draw(BRect update)
{
	BRect b = Bounds();
	float band = fBorder;
	BRect hsource(0, 0, fTileWidth, fTileHeight);
	BRect vsource(0, 0, fTileHeight, fTileWidth);
	struct
	{
		BRect area;
		BPoint origin;
		BBitmap* bitmap;
		BRect source;
	} bands[] = {
	    {BRect(0, 0, b.right, band), BPoint(-fPhase, 0), fHorizontalBitmap, hsource},
	    {BRect(0, b.bottom - band, b.right, b.bottom), BPoint(-fPhase, 0), fHorizontalBitmap,
	        hsource},
	    {BRect(0, band, band, b.bottom - band), BPoint(0, fPhase), fVerticalBitmap, vsource},
	    {BRect(b.right - band, band, b.right, b.bottom - band), BPoint(0, fPhase), fVerticalBitmap,
	        vsource},
	};
	for (auto& part : bands) {
		// Limits the work to the damaged part; a band outside it gives an invalid rectangle and is
		// skipped.
		BRect area = part.area & update;
		if (area.IsValid() && part.bitmap != nullptr)
			fill_with_bitmap(this, part.origin, area, part.bitmap, part.source);
	}
}

void
DropZone::MouseDown(BPoint)
{
}

void
DropZone::MouseUp(BPoint)
{
}

void
DropZone::MouseMoved(BPoint, uint32, const BMessage*)
{
}

void
DropZone::_InitBitmap()
{
	fTileWidth = 64 * fCrossLine;
	fTileHeight = 4 * fCrossLine;
	// Twice the tile each way, so a tile shifted by up to one period still lies inside the image.
	fHorizontalBitmap = new BBitmap(BRect(0, 0, 2 * fTileWidth, 2 * fTileHeight), B_RGB32, true);
	fVerticalBitmap = new BBitmap(BRect(0, 0, 2 * fTileHeight, 2 * fTileWidth), B_RGB32, true);
	_FillBitmap(fHorizontalBitmap, 2 * fTileWidth);
	_FillBitmap(fVerticalBitmap, 2 * fTileWidth);
}

void
DropZone::_FillBitmap(BBitmap* bitmap, float w)
{
	if (!bitmap->IsValid())
		return;
	BView* painter = new BView(bitmap->Bounds(), "stripes", B_FOLLOW_NONE, B_WILL_DRAW);
	bitmap->AddChild(painter);
	bitmap->Lock();
	painter->SetHighColor(kYellow);
	painter->FillRect(bitmap->Bounds());
	painter->SetHighColor(kBlack);
	painter->SetPenSize(fPenSize);
	float c = fCrossLine;
	// Parallel 45° lines 4c apart: yellow and black stripes of about equal width.
	for (float x = -2 * w; x < 2 * w; x += 4 * c)
		painter->StrokeLine(BPoint(x, -c), BPoint(x + w + 2 * c, w + c));
	// The drawing must have reached the bitmap before its painter is removed and deleted.
	painter->Sync();
	bitmap->RemoveChild(painter);
	bitmap->Unlock();
	delete painter;
}

void
fill_with_bitmap(BView* view, BPoint origin, BRect area, BBitmap* bitmap, BRect source)
{
	float tw = source.Width();
	float th = source.Height();
	if (tw <= 0 || th <= 0)
		return;
	// The pattern's phase at area's corner, reduced to one period of the pattern so that the
	// tile stays inside the image (the half-tile shift alone could reach past its edge).
	float period = std::min(tw, th);
	// With a 256 x 16 tile the period is 16. For area.left 0 and origin.x -5 this is 5 + 128 =
	// 133, reduced to 5, which shows the same stripes.
	float dx = positive_mod(positive_mod(area.left - origin.x, tw) + tw / 2, period);
	float dy = positive_mod(positive_mod(area.top - origin.y, th) + th / 2, period);
	BRect tile = BRect(0, 0, tw, th).OffsetByCopy(dx, dy);
	// Tiles at the right and bottom overshoot the area, and the clipping cuts them off.
	BRegion clip(area);
	view->ConstrainClippingRegion(&clip);
	for (float y = area.top; y <= area.bottom; y += th) {
		for (float x = area.left; x <= area.right; x += tw)
			view->DrawBitmapAsync(bitmap, tile, BRect(x, y, x + tw, y + th));
	}
	// The draws are asynchronous, so this waits for them before the clipping is lifted.
	view->Sync();
	view->ConstrainClippingRegion(nullptr);
}
