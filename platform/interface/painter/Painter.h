// The software rasteriser: draws shapes, bitmaps and text into one Surface.
//
// One Painter serves one surface (a window's backing store or a bitmap) and one thread at a
// time; the owner of the surface serialises its use (the window or bitmap lock). The drawing
// state (colours, pen, mode, font, origin) is a plain struct the caller sets before drawing;
// the clipping region is kept by the painter.
//
// Coordinates. Calls take the caller's coordinates (a view's); State().origin is where the
// caller's (0, 0) lies on the surface, so surface = caller + origin. The clipping region is in
// surface pixels. Pixel (x, y) is the unit square whose top-left corner is (x, y).
//
// Rounding. Every coordinate is rounded to the nearest integer, halves up (x.5 becomes x + 1),
// after adding the origin; then shapes are drawn on whole pixels:
//   - rectangles are inclusive: FillRect(BRect(0, 0, 9, 9)) paints 10 x 10 pixels; StrokeRect
//     paints the outermost ring of those pixels (pen size 1);
//   - lines include both end points; a line of pen size p (rounded, at least 1) covers the
//     pixels within p / 2 of the segment between the end points' pixel centres, extended by half
//     a pixel at each end, so a horizontal line of pen 3 from (0, 5) to (9, 5) fills rows 4..6,
//     columns 0..9;
//   - polygons, triangles, ellipses, arcs and round rectangles cover the pixels whose centres
//     are inside the shape plus the pixels of their outline, so their vertices and the edges of
//     their bounding rectangles are painted, as with rectangles;
//   - every pixel of one call is painted once, whatever the overlap of the parts of the shape.
//
// Patterns. An 8x8 pattern is anchored at the caller's origin: pixel (x, y) of the caller's
// coordinates uses bit (x & 7) of row (y & 7). Set bits take the high colour, clear bits the low
// colour.
//
// Drawing modes, for a source colour s (the pattern's colour, a bitmap pixel, or the text
// colour) over a destination d, per channel, in integers:
//   B_OP_COPY      d = s (also the alpha byte);
//   B_OP_OVER      as COPY, but clear pattern bits and transparent source pixels (B_TRANSPARENT_32_BIT
//                  in 32-bit sources, B_TRANSPARENT_8_BIT in B_CMAP8 ones) leave d alone;
//   B_OP_ERASE     set pattern bits and non-transparent source pixels paint the low colour;
//   B_OP_INVERT    set bits / non-transparent pixels invert d (255 - d; alpha kept);
//   B_OP_ADD       d = min(d + s, 255);  B_OP_SUBTRACT d = max(d - s, 0);
//   B_OP_BLEND     d = (d + s) / 2, rounded down;
//   B_OP_MIN/MAX   d = the per-channel minimum / maximum of d and s;
//   B_OP_SELECT    set bits: a destination equal to the high colour becomes the low colour and
//                  one equal to the low colour becomes the high colour;
//   B_OP_ALPHA     a = s.alpha (B_PIXEL_ALPHA) or the high colour's alpha (B_CONSTANT_ALPHA);
//                  B_ALPHA_OVERLAY: d = (s a + d (255 - a) + 127) / 255, d.alpha kept;
//                  B_ALPHA_COMPOSITE: Porter-Duff over, alpha composited too.
// Anti-aliased text of coverage c (0..255) mixes the mode's result r into d as
// (r c + d (255 - c) + 127) / 255, except in B_OP_COPY, where the glyph is mixed from the low
// colour to the high colour (text is expected on a background of the low colour) and pixels of
// coverage 0 are left alone. On a B_CMAP8 surface each result is stored as the nearest palette
// index; copies between B_CMAP8 pixels keep the indices.
//
// Scale. A painter of scale s (SetScale, 1 to 4) draws into a surface s times larger than the
// caller's coordinate system: caller pixel (x, y) is the block of surface pixels (s x .. s x +
// s - 1, s y .. s y + s - 1). Everything above holds in caller pixels; the painter rasterises at
// the surface's resolution: rectangles and regions cover whole blocks, lines and pens are s
// times wider, text is laid out at s times the font size, and bitmaps are drawn s times larger
// (filtered). The clipping region, DirtyBounds() and CopyBits() take caller pixels too. Scale 1
// (the default) is the plain painter, pixel for pixel.
//
// Bitmaps drawn at their own size are copied pixel for pixel (memcpy when the spaces match and
// the mode is COPY); scaled, they are filtered (a tent filter when enlarging, a box filter when
// reducing), and transparent source pixels stay transparent.
#pragma once

#include <interface/Font.h>
#include <interface/GraphicsDefs.h>
#include <interface/Region.h>
#include <interface/painter/Surface.h>

namespace BPrivate {

struct DrawState {
	rgb_color high = {0, 0, 0, 255};
	rgb_color low = {255, 255, 255, 255};
	float penSize = 1.0f;
	drawing_mode mode = B_OP_COPY;
	source_alpha alphaSource = B_PIXEL_ALPHA;
	alpha_function alphaFunction = B_ALPHA_OVERLAY;
	cap_mode lineCap = B_BUTT_CAP;
	join_mode lineJoin = B_MITER_JOIN;
	float miterLimit = B_DEFAULT_MITER_LIMIT;
	BFont font;
	// Where the caller's (0, 0) lies on the surface.
	BPoint origin = BPoint(0, 0);
};

class Painter
{
public:
	Painter();
	explicit Painter(const Surface& surface);

	void SetSurface(const Surface& surface);
	const Surface& GetSurface() const { return fSurface; }

	DrawState& State() { return fState; }
	const DrawState& State() const { return fState; }

	// The size of a caller pixel in surface pixels (1..4). Lifts the clipping region.
	void SetScale(int32 scale);
	int32 Scale() const { return fScale; }

	// Limits drawing to a region of surface pixels (always also to the surface's bounds);
	// null lifts the limit.
	void SetClipping(const BRegion* region);
	// (With a scale above 1, of caller pixels: the region is scaled up.)
	// The pixels drawing may touch now (surface pixels): the clipping region within the
	// surface's bounds.
	const BRegion& Clipping() const { return fClip; }

	// The box (surface pixels) of everything drawn since the last ResetDirty(); invalid when
	// nothing was drawn. Lets a window send only what changed to the display.
	BRect DirtyBounds() const;
	void ResetDirty();

	void StrokeLine(BPoint from, BPoint to, const pattern& p = B_SOLID_HIGH);
	// Lines between consecutive points (closed: also from the last back to the first), drawn
	// as one shape.
	void StrokePolyline(const BPoint* points, int32 count, bool closed,
		const pattern& p = B_SOLID_HIGH);

	void StrokeRect(BRect rect, const pattern& p = B_SOLID_HIGH);
	void FillRect(BRect rect, const pattern& p = B_SOLID_HIGH);
	void InvertRect(BRect rect);

	void StrokeRoundRect(BRect rect, float xRadius, float yRadius,
		const pattern& p = B_SOLID_HIGH);
	void FillRoundRect(BRect rect, float xRadius, float yRadius, const pattern& p = B_SOLID_HIGH);

	// The ellipse inscribed in the (inclusive) rectangle.
	void StrokeEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
	void FillEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);

	// Part of the ellipse in rect from startAngle over arcAngle degrees, counter-clockwise from
	// three o'clock (negative arcAngle goes clockwise). FillArc paints the pie slice.
	void StrokeArc(BRect rect, float startAngle, float arcAngle, const pattern& p = B_SOLID_HIGH);
	void FillArc(BRect rect, float startAngle, float arcAngle, const pattern& p = B_SOLID_HIGH);

	// bounds, when valid, is a box the triangle is known to lie in; nothing outside it is drawn.
	void StrokeTriangle(BPoint a, BPoint b, BPoint c, BRect bounds = BRect(),
		const pattern& p = B_SOLID_HIGH);
	void FillTriangle(BPoint a, BPoint b, BPoint c, BRect bounds = BRect(),
		const pattern& p = B_SOLID_HIGH);

	void StrokePolygon(const BPoint* points, int32 count, bool closed = true,
		const pattern& p = B_SOLID_HIGH);
	// Even-odd rule inside, plus the outline.
	void FillPolygon(const BPoint* points, int32 count, const pattern& p = B_SOLID_HIGH);

	// A region in the caller's coordinates.
	void FillRegion(const BRegion& region, const pattern& p = B_SOLID_HIGH);

	// Draws the part source of the bitmap into dest (both inclusive, source in the bitmap's
	// pixels, dest in the caller's coordinates), scaling when their sizes differ.
	void DrawBitmap(const Surface& bitmap, BRect source, BRect dest);
	// The whole bitmap with its top-left pixel at where.
	void DrawBitmap(const Surface& bitmap, BPoint where);
	// Repeats the part source of the bitmap over area (caller's coordinates); a tile's top-left
	// is at phase + (i * tile width, j * tile height) for whole i, j.
	void DrawTiledBitmap(const Surface& bitmap, BRect source, BRect area, BPoint phase);

	// Copies the pixels of source (caller's coordinates) to dest, whatever the drawing mode;
	// only dest is clipped. Scrolling uses it.
	void CopyBits(BRect source, BRect dest);

	// Draws length bytes of UTF-8 (all of it when length < 0) with the pen on the baseline at
	// where and returns the pen after the text (where + the rotated advance). delta, when
	// given, adds to the advance of every non-space and space character.
	BPoint DrawString(const char* string, int32 length, BPoint where,
		const escapement_delta* delta = nullptr);

private:
	struct Spans;
	void _FillSpans(Spans& spans, const pattern& p);
	void _FillPixelRect(clipping_rect r, const pattern& p);
	void _Span(int32 y, int32 x0, int32 x1, const pattern& p);
	void _AddLine(Spans& spans, int32 x0, int32 y0, int32 x1, int32 y1, float penSize);
	void _AddPolygon(Spans& spans, const float* xs, const float* ys, int32 count);
	void _AddEllipse(Spans& spans, clipping_rect box, float inset, bool ring);
	void _AddRoundRect(Spans& spans, clipping_rect box, float rx, float ry, float inset,
		bool ring);
	void _Arc(BRect rect, float startAngle, float arcAngle, bool fill, const pattern& p);
	void _Touch(int32 left, int32 top, int32 right, int32 bottom);
	// The surface pixel of a caller coordinate's left or top edge (_X, _Y) and right or bottom
	// edge (_R, _B) when it is the edge of an inclusive rectangle.
	int32 _X(float x) const;
	int32 _Y(float y) const;
	int32 _R(float x) const;
	int32 _B(float y) const;
	// Scaled drawing of lines and bitmaps (scale above 1).
	void _ScaledLines(const BPoint* points, int32 count, bool closed, const pattern& p);
	void _AddThickLine(Spans& spans, double ax, double ay, double bx, double by, double pen,
		double extend);
	void _ScaledBitmap(const Surface& bitmap, BRect source, BRect dest);
	void _ScaledTiledBitmap(const Surface& bitmap, BRect source, BRect area, BPoint phase);
	void _ScaledCopyBits(BRect source, BRect dest);
	float _Pen() const;
	// The B_RGB32 words of text in B_OP_COPY for each coverage, from the low colour to the high.
	const uint32* _TextShades();

	Surface fSurface;
	DrawState fState;
	int32 fScale = 1;
	BRegion fClip;
	clipping_rect fDirty;
	uint32 fShades[256];
	rgb_color fShadesLow;
	rgb_color fShadesHigh;
	bool fShadesValid = false;
};

} // namespace BPrivate
