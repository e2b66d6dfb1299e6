// BView: drawing state, clipping, invalidation, updates and the drawing calls, all thin layers
// over the window's painter.
#include <interface/View.h>

#include <app/Message.h>
#include <display/Display.h>
#include <interface/Bitmap.h>
#include <interface/Window.h>
#include <interface/painter/Painter.h>

#include "interface/ViewState.h"

#include <cmath>
#include <cstring>

using BPrivate::DrawState;
using BPrivate::Painter;

// #pragma mark - state

void
BView::_StateChanged()
{
	// The painter holds a copy of the prepared view's state. Forgetting the view makes the next
	// _PrepareDrawing() copy it again; when another view is prepared, its copy is still good and
	// stays.
	if (fOwner != nullptr && fOwner->fPreparedView == this)
		fOwner->fPreparedView = nullptr;
}

// Decides whether the parent paints beneath this view: _ClipRegion() cuts a child out of its
// parent's area unless this is true. A view bitmap counts as a background.
bool
BView::_HasTransparentViewColor() const
{
	return fViewColor == B_TRANSPARENT_COLOR && fViewBitmap == nullptr;
}

// The generation is raised because a change to or from transparent alters the parent's clip too,
// so a clip prepared for any view of the window may be stale. An unchanged colour returns early
// and causes no redraw.
void
BView::SetViewColor(rgb_color color)
{
	if (fViewColor == color)
		return;
	fViewColor = color;
	if (fOwner != nullptr) {
		fOwner->fGeometryGeneration++;
		Invalidate();
	}
}

void
BView::SetViewColor(uchar r, uchar g, uchar b, uchar a)
{
	SetViewColor(rgb_color{r, g, b, a});
}

// Like the other setters of drawing state, writes to the current state on the stack and then drops
// the painter's copy. Nothing is redrawn; only later drawing calls are affected.
void
BView::SetHighColor(rgb_color color)
{
	fState->current.draw.high = color;
	_StateChanged();
}

void
BView::SetHighColor(uchar r, uchar g, uchar b, uchar a)
{
	SetHighColor(rgb_color{r, g, b, a});
}

rgb_color
BView::HighColor() const
{
	return fState->current.draw.high;
}

void
BView::SetLowColor(rgb_color color)
{
	fState->current.draw.low = color;
	_StateChanged();
}

void
BView::SetLowColor(uchar r, uchar g, uchar b, uchar a)
{
	SetLowColor(rgb_color{r, g, b, a});
}

rgb_color
BView::LowColor() const
{
	return fState->current.draw.low;
}

void
BView::SetDrawingMode(drawing_mode mode)
{
	fState->current.draw.mode = mode;
	_StateChanged();
}

drawing_mode
BView::DrawingMode() const
{
	return fState->current.draw.mode;
}

void
BView::SetBlendingMode(source_alpha srcAlpha, alpha_function alphaFunc)
{
	fState->current.draw.alphaSource = srcAlpha;
	fState->current.draw.alphaFunction = alphaFunc;
	_StateChanged();
}

// Either pointer may be null when the caller wants just one of the values.
void
BView::GetBlendingMode(source_alpha* srcAlpha, alpha_function* alphaFunc) const
{
	if (srcAlpha != nullptr)
		*srcAlpha = fState->current.draw.alphaSource;
	if (alphaFunc != nullptr)
		*alphaFunc = fState->current.draw.alphaFunction;
}

void
BView::SetPenSize(float size)
{
	fState->current.draw.penSize = size;
	_StateChanged();
}

float
BView::PenSize() const
{
	return fState->current.draw.penSize;
}

void
BView::SetLineMode(cap_mode lineCap, join_mode lineJoin, float miterLimit)
{
	fState->current.draw.lineCap = lineCap;
	fState->current.draw.lineJoin = lineJoin;
	fState->current.draw.miterLimit = miterLimit;
	_StateChanged();
}

cap_mode
BView::LineCapMode() const
{
	return fState->current.draw.lineCap;
}

join_mode
BView::LineJoinMode() const
{
	return fState->current.draw.lineJoin;
}

float
BView::LineMiterLimit() const
{
	return fState->current.draw.miterLimit;
}

// Copies only the attributes named in mask, or the whole font when all bits of B_FONT_ALL are set.
// A null font leaves everything as it was.
void
BView::SetFont(const BFont* font, uint32 mask)
{
	if (font == nullptr)
		return;
	BFont& f = fState->current.draw.font;
	if ((mask & B_FONT_ALL) == B_FONT_ALL) {
		f = *font;
	} else {
		// Family and style share one mask bit, so they are read and set as a pair.
		if (mask & B_FONT_FAMILY_AND_STYLE) {
			font_family family;
			font_style style;
			font->GetFamilyAndStyle(&family, &style);
			f.SetFamilyAndStyle(family, style);
		}
		if (mask & B_FONT_SIZE)
			f.SetSize(font->Size());
		if (mask & B_FONT_SHEAR)
			f.SetShear(font->Shear());
		if (mask & B_FONT_ROTATION)
			f.SetRotation(font->Rotation());
		if (mask & B_FONT_SPACING)
			f.SetSpacing(font->Spacing());
		if (mask & B_FONT_ENCODING)
			f.SetEncoding(font->Encoding());
		if (mask & B_FONT_FACE)
			f.SetFace(font->Face());
		if (mask & B_FONT_FLAGS)
			f.SetFlags(font->Flags());
		if (mask & B_FONT_FALSE_BOLD_WIDTH)
			f.SetFalseBoldWidth(font->FalseBoldWidth());
	}
	_StateChanged();
}

void
BView::GetFont(BFont* font) const
{
	if (font != nullptr)
		*font = fState->current.draw.font;
}

void
BView::SetFontSize(float size)
{
	fState->current.draw.font.SetSize(size);
	_StateChanged();
}

void
BView::GetFontHeight(font_height* height) const
{
	fState->current.draw.font.GetHeight(height);
}

float
BView::StringWidth(const char* string) const
{
	return string != nullptr ? fState->current.draw.font.StringWidth(string) : 0;
}

float
BView::StringWidth(const char* string, int32 length) const
{
	return string != nullptr ? fState->current.draw.font.StringWidth(string, length) : 0;
}

// No _StateChanged() here: the pen lies outside the draw state that the painter copies, and
// drawing calls pass it as an argument.
void
BView::MovePenTo(BPoint point)
{
	fState->current.pen = point;
}

void
BView::MovePenBy(float dx, float dy)
{
	fState->current.pen += BPoint(dx, dy);
}

BPoint
BView::PenLocation() const
{
	return fState->current.pen;
}

// The pen keeps its numbers, so the same pen position lands elsewhere in the view after the origin
// changes.
void
BView::SetOrigin(BPoint origin)
{
	fState->current.draw.origin = origin;
	_StateChanged();
}

BPoint
BView::Origin() const
{
	return fState->current.draw.origin;
}

void
BView::PushState()
{
	fState->Push();
	_StateChanged();
}

void
BView::PopState()
{
	// With nothing to pop the state is unchanged and the painter's copy stays valid.
	if (fState->Pop())
		_StateChanged();
}

// Null lifts the constraint, whereas an empty region keeps hasClip set and so lets nothing be
// drawn.
void
BView::ConstrainClippingRegion(BRegion* region)
{
	if (region == nullptr) {
		fState->current.hasClip = false;
		fState->current.clip.MakeEmpty();
	} else {
		fState->current.hasClip = true;
		fState->current.clip = *region;
		// The region is stored with the origin of this moment added, so a later SetOrigin() does
		// not move it. With origin (10, 5), a region starting at (0, 0) is kept as starting at
		// (10, 5).
		BPoint o = fState->current.draw.origin;
		fState->current.clip.OffsetBy(o.x, o.y);
	}
	_StateChanged();
}

// Window coordinates: the view's visible area less its opaque children.
void
BView::_ClipRegion(BRegion* region) const
{
	BRect visible = _VisibleInWindow();
	if (!visible.IsValid()) {
		region->MakeEmpty();
		return;
	}
	region->Set(visible);
	// Such a view may paint over its children, so they are not cut out.
	if (fFlags & B_DRAW_ON_CHILDREN)
		return;
	for (BView* child : fChildren) {
		// Hidden children cover nothing, and transparent ones need this view's pixels beneath
		// them.
		if (child->fShowLevel > 0 || child->_HasTransparentViewColor())
			continue;
		BRect r = child->_VisibleInWindow();
		if (r.IsValid())
			region->Exclude(r);
	}
}

// Gives the same area as _DrawingClip(), but in the coordinates drawing calls use, and also works
// for a view without a window, where the result is empty.
void
BView::GetClippingRegion(BRegion* region) const
{
	if (region == nullptr)
		return;
	if (fOwner == nullptr) {
		region->MakeEmpty();
		return;
	}
	_ClipRegion(region);
	BPoint origin = _OriginInWindow();
	BRegion constraint;
	// The constraint is in view coordinates and must be moved to the window's before the two
	// regions can be intersected.
	if (fState->EffectiveClip(&constraint)) {
		constraint.OffsetBy(origin.x, origin.y);
		region->IntersectWith(&constraint);
	}
	if (fOwner->fInUpdate)
		region->IntersectWith(&fOwner->fCurrentUpdate);
	// Back from window to drawing coordinates: with the view at (50, 40) and a drawing origin of
	// (10, 0), window point (70, 60) becomes (10, 20).
	BPoint o = fState->current.draw.origin;
	region->OffsetBy(-origin.x - o.x, -origin.y - o.y);
}

// The pixels (window coordinates) the view's drawing calls may touch now.
void
BView::_DrawingClip(BRegion* clip)
{
	// Visible area less opaque children, then the caller's constraint, then the running update.
	// Needs an owner window, which _PrepareDrawing() has checked.
	_ClipRegion(clip);
	BPoint origin = _OriginInWindow();
	BRegion constraint;
	if (fState->EffectiveClip(&constraint)) {
		constraint.OffsetBy(origin.x, origin.y);
		clip->IntersectWith(&constraint);
	}
	if (fOwner->fInUpdate)
		clip->IntersectWith(&fOwner->fCurrentUpdate);
}

// Whether a fill paints every pixel of the background erase the view's update still owes, so
// that the erase can be left out (drawing it first would only be painted over).
bool
BView::_FillCoversPendingErase(BRect rect, const ::pattern& p)
{
	const DrawState& draw = fState->current.draw;
	// Other modes may mix with or skip the pixels below, and so may other patterns; the background
	// would still show through and has to be painted.
	if (draw.mode != B_OP_COPY || !(p == B_SOLID_HIGH || p == B_SOLID_LOW) || !rect.IsValid())
		return false;
	BRegion clip;
	_DrawingClip(&clip);
	BPoint origin = _OriginInWindow() + draw.origin;
	// The fill paints the part of its rectangle inside the clipping region.
	clip.IntersectWith(rect.OffsetByCopy(origin.x, origin.y));
	// Works on a copy, since the pending erase is still needed if the fill falls short. Nothing
	// left after taking out the filled part means every owed pixel gets painted.
	BRegion rest(fOwner->fPendingErase);
	rest.Exclude(&clip);
	return rest.CountRects() == 0;
}

// Gets the window's shared painter ready for this view, or returns null when the view has no
// window, is not attached or is hidden. Clip and state are set up only if another view was
// prepared last, the state changed or the window's geometry did, so a run of calls from one view
// pays once.
DrawState*
BView::_PrepareDrawing()
{
	BWindow* window = fOwner;
	if (window == nullptr || !fAttached || IsHidden(nullptr))
		return nullptr;
	// Must come before the test of fPreparedView: fetching the painter also carries out a pending
	// erase, and _Erase() changes the painter's clip and state and clears fPreparedView.
	Painter* painter = window->_Painter();
	if (painter == nullptr)
		return nullptr;
	if (window->fPreparedView != this ||
	    window->fPreparedGeneration != window->fGeometryGeneration) {
		BRegion clip;
		_DrawingClip(&clip);
		BPoint origin = _OriginInWindow();
		// Brings the backing store up to date within the clip first, as a drawing call may leave
		// some of those pixels untouched or blend with them.
		window->_RestoreBacking(&clip);
		painter->SetClipping(&clip);
		painter->State() = fState->current.draw;
		// The painter works in window coordinates, so its origin is the view's place in the window
		// plus the view's own drawing origin.
		painter->State().origin = origin + fState->current.draw.origin;
		window->fPreparedView = this;
		window->fPreparedGeneration = window->fGeometryGeneration;
	}
	return &painter->State();
}

// Hands the bounds of what was just painted to the window and resets them, so the next call
// reports only its own pixels. Belongs after each successful _PrepareDrawing(); without it the
// window would not learn of the change.
void
BView::_DoneDrawing()
{
	Painter* painter = fOwner->_Painter();
	BRect dirty = painter->DirtyBounds();
	if (dirty.IsValid()) {
		fOwner->_MarkDirty(dirty);
		painter->ResetDirty();
	}
}

// #pragma mark - view bitmap

void
BView::SetViewBitmap(
    const BBitmap* bitmap, BRect srcRect, BRect dstRect, uint32 followFlags, uint32 options)
{
	// A null or invalid bitmap means no view bitmap, the same as ClearViewBitmap().
	if (bitmap == nullptr || !bitmap->IsValid()) {
		ClearViewBitmap();
		return;
	}
	// The window keeps its own copy: the caller may delete the bitmap at once.
	fViewBitmap = std::make_unique<BBitmap>(bitmap);
	fViewBitmapSource = srcRect;
	fViewBitmapDest = dstRect;
	fViewBitmapFollow = followFlags;
	fViewBitmapOptions = options;
	if (fOwner != nullptr) {
		// A bitmap makes a view with a transparent colour count as opaque, which changes its
		// parent's clip, so prepared clips must be rebuilt.
		fOwner->fGeometryGeneration++;
		Invalidate();
	}
}

void
BView::SetViewBitmap(const BBitmap* bitmap, uint32 followFlags, uint32 options)
{
	// Checked here as well because Bounds() is called on the bitmap before the longer form can
	// test it.
	if (bitmap == nullptr) {
		ClearViewBitmap();
		return;
	}
	SetViewBitmap(bitmap, bitmap->Bounds(), bitmap->Bounds(), followFlags, options);
}

void
BView::ClearViewBitmap()
{
	if (fViewBitmap == nullptr)
		return;
	fViewBitmap.reset();
	if (fOwner != nullptr) {
		fOwner->fGeometryGeneration++;
		Invalidate();
	}
}

// Paints the view's background over area (window coordinates, within the view's clip).
void
BView::_Erase(const BRegion& area)
{
	bool transparent = fViewColor == B_TRANSPARENT_COLOR;
	if (transparent && fViewBitmap == nullptr)
		return;
	// Takes fPainter directly: _Painter() is what carries out a pending erase, so it is not the
	// way in from here.
	Painter* painter = fOwner->fPainter.get();
	// The painter's clip and state are overwritten below, so no view may rely on them afterwards.
	fOwner->fPreparedView = nullptr;
	// An opaque background paints every pixel of the area.
	if (transparent)
		fOwner->_RestoreBacking(&area);
	else
		fOwner->_BackingOverwritten(area);
	painter->SetClipping(&area);
	DrawState& state = painter->State();
	// Starts from default state, so the view's own mode, pen, clip or origin cannot affect the
	// background.
	state = DrawState();
	state.origin = BPoint(0, 0);
	if (!transparent) {
		state.high = fViewColor;
		// Fills the bounding rectangle; the clipping set above keeps the paint inside area even
		// when that is made of several pieces.
		painter->FillRect(area.Frame());
	}
	if (fViewBitmap != nullptr) {
		BPoint at = _VisibleLeftTopInWindow();
		BRect dst = fViewBitmapDest;
		float width = fFrame.Width(), height = fFrame.Height();
		// Bits 8 to 11 place the bitmap horizontally: 4 puts it against the right edge, 8 centres
		// it, other values keep dst.left. BRect widths are one less than the pixel count: a 200
		// pixel view and a 50 pixel bitmap give 199 - 49 = 150 for the right edge and 150 / 2 = 75
		// for the centre.
		switch ((fViewBitmapFollow >> 8) & 0xf) {
		case 4:
			dst.OffsetTo(width - dst.Width(), dst.top);
			break;
		case 8:
			dst.OffsetTo(roundf((width - dst.Width()) / 2), dst.top);
			break;
		}
		// Bits 12 to 15 do the same vertically: 3 is the bottom edge, 2 the centre, and other
		// values keep dst.top. The rounding keeps a centred bitmap on whole pixels.
		switch ((fViewBitmapFollow >> 12) & 0xf) {
		case 3:
			dst.OffsetTo(dst.left, height - dst.Height());
			break;
		case 2:
			dst.OffsetTo(dst.left, roundf((height - dst.Height()) / 2));
			break;
		}
		dst.OffsetBy(at.x, at.y);
		state.mode = B_OP_COPY;
		BPrivate::Surface surface = fViewBitmap->_Surface();
		if (fViewBitmapOptions & B_TILE_BITMAP) {
			// Tiles are the destination's size: the source scaled when the two differ.
			BRect tiles = area.Frame();
			// Without the flag for an axis the bitmap is not repeated along it, so the tiled area
			// shrinks to the one destination there. If that misses the area, tiles becomes invalid
			// and nothing is drawn.
			if (!(fViewBitmapOptions & B_TILE_BITMAP_X)) {
				tiles.left = std::max(tiles.left, dst.left);
				tiles.right = std::min(tiles.right, dst.right);
			}
			if (!(fViewBitmapOptions & B_TILE_BITMAP_Y)) {
				tiles.top = std::max(tiles.top, dst.top);
				tiles.bottom = std::min(tiles.bottom, dst.bottom);
			}
			bool scaled = dst.IntegerWidth() != fViewBitmapSource.IntegerWidth() ||
			              dst.IntegerHeight() != fViewBitmapSource.IntegerHeight();
			if (tiles.IsValid() && !scaled) {
				painter->DrawTiledBitmap(surface, fViewBitmapSource, tiles, dst.LeftTop());
			} else if (tiles.IsValid() && dst.IsValid()) {
				// Tiles at the edges are drawn whole, and this narrower clip trims them to the
				// tiled area.
				BRegion clip(area);
				clip.IntersectWith(tiles);
				painter->SetClipping(&clip);
				// A valid dst makes both sizes at least 1, which the loops below need in order to
				// advance.
				float tileWidth = dst.IntegerWidth() + 1, tileHeight = dst.IntegerHeight() + 1;
				// Finds the tile start at or before the area's edge, in step with dst. With
				// dst.left 10 and width 16, an area starting at 0 gives 10 - 16 = -6, and one
				// starting at 45 gives 10 + 2 * 16 = 42.
				float x0 = dst.left + floorf((tiles.left - dst.left) / tileWidth) * tileWidth;
				float y0 = dst.top + floorf((tiles.top - dst.top) / tileHeight) * tileHeight;
				for (float y = y0; y <= tiles.bottom; y += tileHeight) {
					for (float x = x0; x <= tiles.right; x += tileWidth) {
						painter->DrawBitmap(surface, fViewBitmapSource,
						    BRect(x, y, x + tileWidth - 1, y + tileHeight - 1));
					}
				}
			}
		} else {
			painter->DrawBitmap(surface, fViewBitmapSource, dst);
		}
	}
	// Reported here because this method does not go through _PrepareDrawing() and _DoneDrawing().
	BRect dirty = painter->DirtyBounds();
	if (dirty.IsValid()) {
		fOwner->_MarkDirty(dirty);
		painter->ResetDirty();
	}
}

// Draws this view and its children where they meet the update region (window coordinates).
void
BView::_Draw(const BRegion& update)
{
	// A hidden view takes its children with it, since the return comes before they are visited.
	if (fShowLevel > 0)
		return;
	BRect visible = _VisibleInWindow();
	if (!visible.IsValid() || !update.Intersects(visible))
		return;
	BRegion area;
	_ClipRegion(&area);
	// Leaves only what this view itself has to paint. It may be empty when opaque children cover
	// the whole update; the children are still visited below.
	area.IntersectWith(&update);
	if (area.CountRects() > 0) {
		if ((fFlags & B_WILL_DRAW) && fViewBitmap == nullptr && fViewColor != B_TRANSPARENT_COLOR) {
			// The erase waits for the first drawing call: a Draw() that begins by filling its
			// update paints every pixel once instead of twice.
			fOwner->_BackingOverwritten(area);
			// Carried out by _Painter() when the first drawing call asks for it, or cancelled by
			// FillRect() when the fill covers all of it. Views with a bitmap, or without
			// B_WILL_DRAW, are erased at once instead.
			fOwner->fPendingErase = area;
			fOwner->fPendingEraseView = this;
		} else {
			_Erase(area);
		}
		if (fFlags & B_WILL_DRAW) {
			BPoint origin = _OriginInWindow();
			// Draw() gets the bounding rectangle in view coordinates, which may be larger than the
			// area; the clip holds the exact shape.
			BRect r = area.Frame().OffsetByCopy(-origin.x, -origin.y);
			// Forces the first drawing call to prepare the painter again, with a clip that
			// includes the current update.
			fOwner->fPreparedView = nullptr;
			Draw(r);
		}
		// The owner is tested again because Draw() is the program's code and may have removed the
		// view from its window.
		if (fOwner != nullptr && fOwner->fPendingEraseView == this)
			fOwner->_Painter(); // a Draw() that drew nothing still shows the background
	}
	// Goes by index and reads the size on each pass, as a child's Draw() may change the list and
	// an iterator would not survive that. Children come after their parent and so appear on top.
	for (size_t i = 0; i < fChildren.size(); i++)
		fChildren[i]->_Draw(update);
	if ((fFlags & (B_WILL_DRAW | B_DRAW_ON_CHILDREN)) == (B_WILL_DRAW | B_DRAW_ON_CHILDREN)) {
		// Starts from the whole visible area and not from area, because this hook is meant to
		// paint over the children too.
		BRegion all(visible);
		all.IntersectWith(&update);
		if (all.CountRects() > 0) {
			BPoint origin = _OriginInWindow();
			fOwner->fPreparedView = nullptr;
			DrawAfterChildren(all.Frame().OffsetByCopy(-origin.x, -origin.y));
		}
	}
}

// #pragma mark - invalidation

void
BView::Invalidate()
{
	Invalidate(Bounds());
}

void
BView::Invalidate(BRect rect)
{
	// An offscreen window has no updates to ask for, and without a window there is nothing to
	// redraw.
	if (fOwner == nullptr || fOwner->fOffscreen || !rect.IsValid())
		return;
	BPoint origin = _OriginInWindow();
	// Cut to the visible part, so a request for scrolled-out or covered-by-frame pixels does not
	// cause an update.
	BRect r = rect.OffsetByCopy(origin.x, origin.y) & _VisibleInWindow();
	if (r.IsValid())
		fOwner->_Invalidate(r);
}

void
BView::Invalidate(const BRegion* region)
{
	if (region == nullptr || fOwner == nullptr || fOwner->fOffscreen)
		return;
	BPoint origin = _OriginInWindow();
	// A copy, because the caller's region is const and has to be shifted to window coordinates.
	BRegion r(*region);
	r.OffsetBy(origin.x, origin.y);
	r.IntersectWith(_VisibleInWindow());
	if (r.CountRects() > 0)
		fOwner->_Invalidate(r);
}

void
BView::Flush() const
{
	if (fOwner != nullptr)
		fOwner->Flush();
}

void
BView::Sync() const
{
	if (fOwner != nullptr)
		fOwner->Sync();
}

// #pragma mark - drawing calls

#define DRAW(call)                                                                                 \
	do {                                                                                           \
		if (_PrepareDrawing() == nullptr)                                                          \
			return;                                                                                \
		Painter* painter = fOwner->_Painter();                                                     \
		painter->call;                                                                             \
		_DoneDrawing();                                                                            \
	} while (0)

void
BView::StrokeLine(BPoint toPoint, ::pattern p)
{
	StrokeLine(fState->current.pen, toPoint, p);
}

void
BView::StrokeLine(BPoint start, BPoint end, ::pattern p)
{
	// The pen moves before DRAW, which returns from this method when the view can't draw; set
	// afterwards, it would stay behind for a hidden view.
	fState->current.pen = end;
	DRAW(StrokeLine(start, end, p));
}

void
BView::StrokeRect(BRect rect, ::pattern p)
{
	DRAW(StrokeRect(rect, p));
}

void
BView::FillRect(BRect rect, ::pattern p)
{
	// Must happen before DRAW, whose _PrepareDrawing() fetches the painter and would paint the
	// erase first. Clearing fPendingEraseView is what cancels it.
	if (fOwner != nullptr && fOwner->fPendingEraseView == this && _FillCoversPendingErase(rect, p))
		fOwner->fPendingEraseView = nullptr;
	DRAW(FillRect(rect, p));
}

void
BView::StrokeRoundRect(BRect rect, float xRadius, float yRadius, ::pattern p)
{
	DRAW(StrokeRoundRect(rect, xRadius, yRadius, p));
}

void
BView::FillRoundRect(BRect rect, float xRadius, float yRadius, ::pattern p)
{
	DRAW(FillRoundRect(rect, xRadius, yRadius, p));
}

void
BView::StrokeEllipse(BRect rect, ::pattern p)
{
	DRAW(StrokeEllipse(rect, p));
}

void
BView::StrokeEllipse(BPoint c, float rx, float ry, ::pattern p)
{
	// Centre and radii become the enclosing rectangle: centre (50, 40) with radii 20 and 10 gives
	// (30, 30) to (70, 50).
	StrokeEllipse(BRect(c.x - rx, c.y - ry, c.x + rx, c.y + ry), p);
}

void
BView::FillEllipse(BRect rect, ::pattern p)
{
	DRAW(FillEllipse(rect, p));
}

void
BView::FillEllipse(BPoint c, float rx, float ry, ::pattern p)
{
	FillEllipse(BRect(c.x - rx, c.y - ry, c.x + rx, c.y + ry), p);
}

void
BView::StrokeArc(BRect rect, float startAngle, float arcAngle, ::pattern p)
{
	DRAW(StrokeArc(rect, startAngle, arcAngle, p));
}

void
BView::StrokeArc(BPoint c, float rx, float ry, float startAngle, float arcAngle, ::pattern p)
{
	StrokeArc(BRect(c.x - rx, c.y - ry, c.x + rx, c.y + ry), startAngle, arcAngle, p);
}

void
BView::FillArc(BRect rect, float startAngle, float arcAngle, ::pattern p)
{
	DRAW(FillArc(rect, startAngle, arcAngle, p));
}

void
BView::FillArc(BPoint c, float rx, float ry, float startAngle, float arcAngle, ::pattern p)
{
	FillArc(BRect(c.x - rx, c.y - ry, c.x + rx, c.y + ry), startAngle, arcAngle, p);
}

void
BView::StrokeTriangle(BPoint a, BPoint b, BPoint c, ::pattern p)
{
	DRAW(StrokeTriangle(a, b, c, BRect(), p));
}

void
BView::StrokeTriangle(BPoint a, BPoint b, BPoint c, BRect bounds, ::pattern p)
{
	DRAW(StrokeTriangle(a, b, c, bounds, p));
}

void
BView::FillTriangle(BPoint a, BPoint b, BPoint c, ::pattern p)
{
	DRAW(FillTriangle(a, b, c, BRect(), p));
}

void
BView::FillTriangle(BPoint a, BPoint b, BPoint c, BRect bounds, ::pattern p)
{
	DRAW(FillTriangle(a, b, c, bounds, p));
}

void
BView::StrokePolygon(const BPoint* points, int32 count, bool closed, ::pattern p)
{
	// No points means nothing to draw, and the painter is not even prepared, so a pending erase
	// stays pending.
	if (points == nullptr || count <= 0)
		return;
	DRAW(StrokePolygon(points, count, closed, p));
}

void
BView::FillPolygon(const BPoint* points, int32 count, ::pattern p)
{
	if (points == nullptr || count <= 0)
		return;
	DRAW(FillPolygon(points, count, p));
}

void
BView::FillRegion(BRegion* region, ::pattern p)
{
	if (region == nullptr)
		return;
	DRAW(FillRegion(*region, p));
}

void
BView::InvertRect(BRect rect)
{
	DRAW(InvertRect(rect));
}

void
BView::DrawBitmap(const BBitmap* bitmap)
{
	// Draws at the pen but leaves the pen where it is.
	DrawBitmap(bitmap, fState->current.pen);
}

void
BView::DrawBitmap(const BBitmap* bitmap, BPoint where)
{
	if (bitmap == nullptr || !bitmap->IsValid())
		return;
	DRAW(DrawBitmap(bitmap->_Surface(), where));
}

void
BView::DrawBitmap(const BBitmap* bitmap, BRect dstRect)
{
	if (bitmap == nullptr || !bitmap->IsValid())
		return;
	// The whole bitmap is fitted into dstRect, whatever its own size.
	DRAW(DrawBitmap(bitmap->_Surface(), bitmap->Bounds(), dstRect));
}

void
BView::DrawBitmap(const BBitmap* bitmap, BRect srcRect, BRect dstRect)
{
	if (bitmap == nullptr || !bitmap->IsValid())
		return;
	DRAW(DrawBitmap(bitmap->_Surface(), srcRect, dstRect));
}

// Drawing is immediate either way: the asynchronous forms only promise less.
void
BView::DrawBitmapAsync(const BBitmap* bitmap)
{
	DrawBitmap(bitmap);
}

void
BView::DrawBitmapAsync(const BBitmap* bitmap, BPoint where)
{
	DrawBitmap(bitmap, where);
}

void
BView::DrawBitmapAsync(const BBitmap* bitmap, BRect dstRect)
{
	DrawBitmap(bitmap, dstRect);
}

void
BView::DrawBitmapAsync(const BBitmap* bitmap, BRect srcRect, BRect dstRect)
{
	DrawBitmap(bitmap, srcRect, dstRect);
}

void
BView::DrawChar(char c)
{
	// The terminator makes it a proper C string, though the length of 1 is passed as well.
	char s[2] = {c, 0};
	DrawString(s, 1);
}

void
BView::DrawChar(char c, BPoint where)
{
	MovePenTo(where);
	DrawChar(c);
}

void
BView::DrawString(const char* string, const escapement_delta* delta)
{
	// A length of -1 means up to the terminating zero; the form with a length resolves it.
	DrawString(string, -1, delta);
}

void
BView::DrawString(const char* string, BPoint where, const escapement_delta* delta)
{
	// The pen is moved for good: after the call it stands where the text ended, not where it was
	// before.
	MovePenTo(where);
	DrawString(string, -1, delta);
}

void
BView::DrawString(const char* string, int32 length, BPoint where, const escapement_delta* delta)
{
	MovePenTo(where);
	DrawString(string, length, delta);
}

void
BView::DrawString(const char* string, int32 length, const escapement_delta* delta)
{
	if (string == nullptr)
		return;
	if (length < 0)
		length = (int32)strlen(string);
	// Text starts at the pen, and the painter returns the position after the last character, so
	// successive calls continue the line.
	BPoint pen = fState->current.pen;
	if (_PrepareDrawing() == nullptr) {
		// Not on screen: the pen still moves as if the text were drawn.
		fState->current.pen.x += fState->current.draw.font.StringWidth(string, length);
		return;
	}
	fState->current.pen = fOwner->_Painter()->DrawString(string, length, pen, delta);
	_DoneDrawing();
}

// Starts a new batch and discards lines left from one that was not ended. The count only reserves
// room; AddLine() accepts more than that.
void
BView::BeginLineArray(int32 count)
{
	fLines.clear();
	if (count > 0)
		fLines.reserve(count);
	fInLineArray = true;
}

void
BView::AddLine(BPoint start, BPoint end, rgb_color color)
{
	// Lines added outside a Begin/End pair are ignored.
	if (!fInLineArray)
		return;
	fLines.push_back(Line{start, end, color});
}

void
BView::EndLineArray()
{
	if (!fInLineArray)
		return;
	fInLineArray = false;
	// The batch is moved out before drawing, so fLines is already empty and ready for a new one.
	std::vector<Line> lines;
	lines.swap(fLines);
	// Each line sets the high colour and StrokeLine() moves the pen, so both are saved here and
	// put back at the end; to the caller a line array leaves them unchanged.
	rgb_color high = HighColor();
	BPoint pen = PenLocation();
	for (const Line& line : lines) {
		SetHighColor(line.color);
		StrokeLine(line.start, line.end);
	}
	SetHighColor(high);
	MovePenTo(pen);
}

// Passing null restores the whole backing store, where _PrepareDrawing() would restore just the
// clip. It has to come before the copy, which reads its source pixels from there.
void
BView::CopyBits(BRect src, BRect dst)
{
	// The source may lie outside the clipping region: the whole backing store must be current.
	if (fOwner != nullptr)
		fOwner->_RestoreBacking(nullptr);
	DRAW(CopyBits(src, dst));
}
