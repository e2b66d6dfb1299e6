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
	// Glyphs are rendered only where the clipping region can show them.
	GlyphWindow window;
	window.x = baseX;
	window.y = baseY;
	window.region = &fClip;
	layout_text(fState.font, codePoints.data(), (int32)codePoints.size(), delta, glyphs,
		&advance, &window);
	BPoint end = where + advance;
	if (fClip.CountRects() == 0)
		return end;

	Blender blender(fState, fSurface.space);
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
				for (int32 x = r.left; x <= r.right; x++)
					blender.PutCoverage(row, x, coverage[x - left]);
			}
		}
	}
	return end;
}

} // namespace BPrivate
