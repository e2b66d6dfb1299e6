// The drawing-mode arithmetic of one drawing call (private to the rasteriser).
//
// A Blender is made from the drawing state for one call and paints single pixels of a surface
// row: pattern pixels (Put with the pattern bit), source pixels of bitmaps (PutSource) and text
// coverage (PutCoverage). The rules are the ones documented in Painter.h.
#pragma once

#include <interface/painter/Painter.h>
#include <interface/painter/Pixels.h>

#include <algorithm>

namespace BPrivate {

// Computes the colour of single pixels for one drawing call and writes them into a surface row.
// The caller picks an entry by its kind of input: Put() for pattern bits, PutSource() for bitmap
// pixels, PutCoverage() for text. Each switches on the mode, settles the simple modes directly and
// sends the arithmetic ones through Combine() or Result(), and alpha through CombineAlpha(). On
// B_CMAP8 surfaces the simple modes work on colour indices where they can, avoiding a conversion
// per pixel.
inline uint8
mix(uint8 from, uint8 to, uint32 weight)
{
	// Weight 0 gives `from` and 255 gives `to`; +127 rounds to nearest. Mixing 100 and 200 at
	// weight 128 gives 38427 / 255 = 150. A weight above 255 would wrap the unsigned subtraction.
	return (uint8)((from * (255 - weight) + to * weight + 127) / 255);
}

inline rgb_color
mix(rgb_color from, rgb_color to, uint32 weight)
{
	return rgb_color{mix(from.red, to.red, weight), mix(from.green, to.green, weight),
		mix(from.blue, to.blue, weight), mix(from.alpha, to.alpha, weight)};
}

// Copies the colours and modes it needs, so later changes to the DrawState do not affect it.
// Neither x nor the row pointer is checked; clipping is up to the caller.
class Blender
{
public:
	Blender(const DrawState& state, color_space space)
		: fMode(state.mode), fHigh(state.high), fLow(state.low),
		  fConstantAlpha(state.alphaSource == B_CONSTANT_ALPHA),
		  fComposite(state.alphaFunction == B_ALPHA_COMPOSITE), fSpace(space),
		  fMap(system_colors())
	{
		// Looked up once here, so that B_CMAP8 pixels need no colour search of their own.
		fHighIndex = index_for_color(fHigh);
		fLowIndex = index_for_color(fLow);
	}

	drawing_mode Mode() const { return fMode; }

	// One pixel of a pattern: set bits take the high colour, clear bits the low one.
	void Put(uint8* row, int32 x, bool set) const
	{
		switch (fMode) {
		case B_OP_COPY:
			if (fSpace == B_CMAP8)
				row[x] = set ? fHighIndex : fLowIndex;
			else
				write_pixel(row, x, fSpace, set ? fHigh : fLow);
			return;
		case B_OP_OVER:
			// A transparent high colour draws nothing in this mode.
			if (set && !is_transparent_color(fHigh))
				Write(row, x, fHigh, fHighIndex);
			return;
		case B_OP_ERASE:
			if (set)
				Write(row, x, fLow, fLowIndex);
			return;
		case B_OP_INVERT:
			if (set)
				Invert(row, x);
			return;
		case B_OP_SELECT:
			if (set)
				Select(row, x);
			return;
		default:
			// In the arithmetic modes clear bits paint as well, combining the low colour with the
			// destination.
			Combine(row, x, set ? fHigh : fLow);
			return;
		}
	}

	// One pixel of a bitmap (source index is the B_CMAP8 index when the source is B_CMAP8,
	// else -1).
	void PutSource(uint8* row, int32 x, rgb_color s, bool transparent, int32 sourceIndex) const
	{
		switch (fMode) {
		case B_OP_COPY:
			// An index from a B_CMAP8 source is copied unchanged, which keeps the exact palette
			// entry, the transparent one included.
			if (fSpace == B_CMAP8 && sourceIndex >= 0)
				row[x] = (uint8)sourceIndex;
			else if (fSpace == B_CMAP8 && transparent)
				row[x] = B_TRANSPARENT_8_BIT;
			else
				write_pixel(row, x, fSpace, s);
			return;
		case B_OP_OVER:
			if (transparent)
				return;
			if (fSpace == B_CMAP8 && sourceIndex >= 0)
				row[x] = (uint8)sourceIndex;
			else
				write_pixel(row, x, fSpace, s);
			return;
		case B_OP_ERASE:
			// The bitmap only serves as a mask here: its opaque pixels take the low colour.
			if (!transparent)
				Write(row, x, fLow, fLowIndex);
			return;
		case B_OP_INVERT:
			if (!transparent)
				Invert(row, x);
			return;
		case B_OP_SELECT:
			if (!transparent)
				Select(row, x);
			return;
		case B_OP_ALPHA:
			if (transparent)
				s.alpha = 0;
			Combine(row, x, s);
			return;
		default:
			if (!transparent)
				Combine(row, x, s);
			return;
		}
	}

	// One pixel of text at coverage 1..255 in the high colour.
	void PutCoverage(uint8* row, int32 x, uint32 coverage) const
	{
		if (coverage == 0)
			return;
		switch (fMode) {
		case B_OP_COPY:
			if (coverage >= 255)
				Write(row, x, fHigh, fHighIndex);
			else
				write_pixel(row, x, fSpace, mix(fLow, fHigh, coverage));
			// Edge pixels blend from the low colour, not from what is on the surface, so text in
			// this mode expects a low-coloured background.
			return;
		case B_OP_INVERT: {
			// Inverting and swapping have no partial form, so coverage is cut at about half.
			if (coverage < 128)
				return;
			Invert(row, x);
			return;
		}
		case B_OP_SELECT:
			if (coverage >= 128)
				Select(row, x);
			return;
		case B_OP_ALPHA: {
			rgb_color s = fHigh;
			uint32 alpha = fConstantAlpha ? fHigh.alpha : fHigh.alpha;
			// Coverage scales the alpha: 200 at coverage 128 gives 25727 / 255 = 100.
			s.alpha = (uint8)((alpha * coverage + 127) / 255);
			CombineAlpha(row, x, s, s.alpha);
			return;
		}
		default: {
			// Works out the full result first, then moves the destination towards it by the
			// coverage. Adding 100 to 100 gives 200; at coverage 51 the pixel becomes 120.
			rgb_color d = read_pixel(row, x, fSpace);
			rgb_color r = Result(d, fMode == B_OP_ERASE ? fLow : fHigh);
			if (coverage < 255)
				r = mix(d, r, coverage);
			write_pixel(row, x, fSpace, r);
			return;
		}
		}
	}

private:
	void Write(uint8* row, int32 x, rgb_color c, uint8 index) const
	{
		if (fSpace == B_CMAP8)
			row[x] = index;
		else
			write_pixel(row, x, fSpace, c);
	}

	void Invert(uint8* row, int32 x) const
	{
		if (fSpace == B_CMAP8) {
			row[x] = fMap->inversion_map[row[x]];
			return;
		}
		rgb_color d = read_pixel(row, x, fSpace);
		write_pixel(row, x, fSpace,
			rgb_color{(uint8)(255 - d.red), (uint8)(255 - d.green), (uint8)(255 - d.blue),
				d.alpha});
	}

	void Select(uint8* row, int32 x) const
	{
		if (fSpace == B_CMAP8) {
			// The else matters: without it a pixel just changed to the low index would be changed
			// straight back.
			if (row[x] == fHighIndex)
				row[x] = fLowIndex;
			else if (row[x] == fLowIndex)
				row[x] = fHighIndex;
			return;
		}
		rgb_color d = read_pixel(row, x, fSpace);
		// Alpha is ignored in the comparison, so a pixel matches by its visible colour alone.
		auto same = [](rgb_color a, rgb_color b) {
			return a.red == b.red && a.green == b.green && a.blue == b.blue;
		};
		if (same(d, fHigh))
			write_pixel(row, x, fSpace, fLow);
		else if (same(d, fLow))
			write_pixel(row, x, fSpace, fHigh);
	}

	// The result of the arithmetic modes for source s over destination d.
	rgb_color Result(rgb_color d, rgb_color s) const
	{
		// Channels are promoted to int, so 200 + 100 is clamped to 255 instead of wrapping.
		// Destination alpha is kept except by B_OP_BLEND, which averages it too, rounding down.
		switch (fMode) {
		case B_OP_ADD:
			return rgb_color{(uint8)std::min(255, d.red + s.red),
				(uint8)std::min(255, d.green + s.green), (uint8)std::min(255, d.blue + s.blue),
				d.alpha};
		case B_OP_SUBTRACT:
			return rgb_color{(uint8)std::max(0, d.red - s.red),
				(uint8)std::max(0, d.green - s.green), (uint8)std::max(0, d.blue - s.blue),
				d.alpha};
		case B_OP_BLEND:
			return rgb_color{(uint8)((d.red + s.red) >> 1), (uint8)((d.green + s.green) >> 1),
				(uint8)((d.blue + s.blue) >> 1), (uint8)((d.alpha + s.alpha) >> 1)};
		case B_OP_MIN:
			return rgb_color{std::min(d.red, s.red), std::min(d.green, s.green),
				std::min(d.blue, s.blue), d.alpha};
		case B_OP_MAX:
			return rgb_color{std::max(d.red, s.red), std::max(d.green, s.green),
				std::max(d.blue, s.blue), d.alpha};
		case B_OP_ERASE:
		case B_OP_OVER:
		case B_OP_COPY:
			return s;
		default:
			return s;
		}
	}

	void Combine(uint8* row, int32 x, rgb_color s) const
	{
		if (fMode == B_OP_ALPHA) {
			// Constant alpha takes the high colour's alpha for the whole call; otherwise the
			// source pixel's own alpha decides.
			CombineAlpha(row, x, s, fConstantAlpha ? fHigh.alpha : s.alpha);
			return;
		}
		write_pixel(row, x, fSpace, Result(read_pixel(row, x, fSpace), s));
	}

	void CombineAlpha(uint8* row, int32 x, rgb_color s, uint32 alpha) const
	{
		// Besides saving work, this keeps ao above zero for the division below.
		if (alpha == 0)
			return;
		rgb_color d = read_pixel(row, x, fSpace);
		rgb_color r;
		// Without compositing, or on a surface format other than the two 32-bit ones, colours are
		// mixed and the destination alpha stays.
		if (!fComposite || (fSpace != B_RGBA32 && fSpace != B_RGB32)) {
			r = mix(d, s, alpha);
			r.alpha = d.alpha;
		} else {
			// Porter-Duff over: ao = a + da (1 - a); c = (s a + d da (1 - a)) / ao.
			uint32 da = d.alpha;
			// Example: alpha 128 over destination alpha 128 gives rest 64 and ao 192; a source
			// channel of 255 over 0 becomes 32736 / 192 = 170. Over an opaque destination ao is
			// 255.
			uint32 rest = (da * (255 - alpha) + 127) / 255;
			uint32 ao = alpha + rest;
			auto channel = [&](uint8 sc, uint8 dc) {
				return (uint8)((sc * alpha + dc * rest + ao / 2) / ao);
			};
			r = rgb_color{channel(s.red, d.red), channel(s.green, d.green),
				channel(s.blue, d.blue), (uint8)std::min<uint32>(255, ao)};
		}
		write_pixel(row, x, fSpace, r);
	}

	drawing_mode fMode;
	rgb_color fHigh;
	rgb_color fLow;
	bool fConstantAlpha;
	bool fComposite;
	color_space fSpace;
	const color_map* fMap;
	uint8 fHighIndex;
	uint8 fLowIndex;
};

} // namespace BPrivate
