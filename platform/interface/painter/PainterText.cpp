// Drawing text: glyphs from the font engine, composited by coverage in the drawing mode.
#include <interface/painter/Painter.h>

#include <interface/font/FontEngine.h>
#include <interface/painter/Blender.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace BPrivate {

BPoint
Painter::DrawString(const char* string, int32 length, BPoint where,
	const escapement_delta* delta)
{
	std::vector<uint32> codePoints;
	decode_utf8(string, length, codePoints);
	std::vector<PlacedGlyph> glyphs;
	BPoint advance;
	float baseX = where.x + fState.origin.x, baseY = where.y + fState.origin.y;
	// At a scale the text is laid out at the scaled size from the scaled pen: glyphs are
	// rendered at the surface's resolution.
	const BFont* font = &fState.font;
	BFont scaled;
	escapement_delta scaledDelta;
	if (fScale != 1) {
		baseX = std::floor(baseX + 0.5f) * fScale;
		baseY = std::floor(baseY + 0.5f) * fScale;
		scaled = fState.font;
		scaled.SetSize(fState.font.Size() * fScale);
		font = &scaled;
		if (delta != nullptr) {
			scaledDelta.nonspace = delta->nonspace * fScale;
			scaledDelta.space = delta->space * fScale;
			delta = &scaledDelta;
		}
	}
	// Glyphs are rendered only where the clipping region can show them.
	GlyphWindow window;
	window.x = baseX;
	window.y = baseY;
	window.region = &fClip;
	layout_text(*font, codePoints.data(), (int32)codePoints.size(), delta, glyphs, &advance,
		&window);
	if (fScale != 1)
		advance = BPoint(advance.x / fScale, advance.y / fScale);
	BPoint end = where + advance;
	if (fClip.CountRects() == 0)
		return end;

	Blender blender(fState, fSurface.space);
	bool surface32 = fSurface.space == B_RGB32 || fSurface.space == B_RGBA32;
	// B_OP_COPY on 32-bit surfaces: each coverage has one colour, from the low to the high one.
	const uint32* shades = nullptr;
	if (surface32 && fState.mode == B_OP_COPY)
		shades = _TextShades();
	// B_OP_OVER mixes the high colour into what is there.
	bool over32 = surface32 && fState.mode == B_OP_OVER && !is_transparent_color(fState.high);
	const rgb_color high = fState.high;
	for (const PlacedGlyph& placed : glyphs) {
		if (placed.glyph == nullptr)
			continue;
		const Glyph& g = *placed.glyph;
		// Glyphs sit on whole pixels: the pen is rounded like every other coordinate.
		float px = std::floor(baseX + placed.x + 0.5f), py = std::floor(baseY + placed.y + 0.5f);
		if (!(std::fabs(px) < (1 << 28)) || !(std::fabs(py) < (1 << 28)))
			continue;
		int32 left = (int32)px + g.left, top = (int32)py + g.top;
		clipping_rect box = {left, top, left + g.width - 1, top + g.height - 1};
		for (int32 i = 0; i < fClip.CountRects(); i++) {
			const clipping_rect& c = fClip.Rects()[i];
			clipping_rect r = {std::max(c.left, box.left), std::max(c.top, box.top),
				std::min(c.right, box.right), std::min(c.bottom, box.bottom)};
			if (r.left > r.right || r.top > r.bottom)
				continue;
			_Touch(r.left, r.top, r.right, r.bottom);
			for (int32 y = r.top; y <= r.bottom; y++) {
				uint8* row = fSurface.Row(y);
				const uint8* coverage = g.coverage.data() + (size_t)(y - top) * g.width;
				if (shades != nullptr) {
					uint32* pixels = reinterpret_cast<uint32*>(row);
					for (int32 x = r.left; x <= r.right; x++) {
						uint8 c = coverage[x - left];
						if (c != 0)
							pixels[x] = shades[c];
					}
					continue;
				}
				if (over32) {
					for (int32 x = r.left; x <= r.right; x++) {
						uint32 c = coverage[x - left];
						if (c == 0)
							continue;
						uint8* p = row + x * 4;
						if (c == 255) {
							p[0] = high.blue, p[1] = high.green, p[2] = high.red;
							p[3] = high.alpha;
							continue;
						}
						p[0] = mix(p[0], high.blue, c);
						p[1] = mix(p[1], high.green, c);
						p[2] = mix(p[2], high.red, c);
						p[3] = mix(p[3], high.alpha, c);
					}
					continue;
				}
				for (int32 x = r.left; x <= r.right; x++)
					blender.PutCoverage(row, x, coverage[x - left]);
			}
		}
	}
	return end;
}

const uint32*
Painter::_TextShades()
{
	const rgb_color& low = fState.low;
	const rgb_color& high = fState.high;
	auto same = [](const rgb_color& a, const rgb_color& b) {
		return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
	};
	if (fShadesValid && same(fShadesLow, low) && same(fShadesHigh, high))
		return fShades;
	for (uint32 c = 0; c < 256; c++) {
		rgb_color m = c >= 255 ? high : mix(low, high, c);
		fShades[c] = (uint32)m.blue | (uint32)m.green << 8 | (uint32)m.red << 16
			| (uint32)m.alpha << 24;
	}
	fShadesLow = low;
	fShadesHigh = high;
	fShadesValid = true;
	return fShades;
}

} // namespace BPrivate
