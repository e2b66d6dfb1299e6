// Drawing bitmaps: copies at their own size, filtered scaling, tiles, CopyBits.
#include <interface/painter/Painter.h>

#include <interface/painter/Blender.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace BPrivate {

rgb_color
Surface::ColorAt(int32 x, int32 y) const
{
	return read_pixel(Row(y), x, space);
}

void
Surface::SetColorAt(int32 x, int32 y, rgb_color color) const
{
	write_pixel(Row(y), x, space, color);
}

namespace {

constexpr float kLimit = 1 << 28;

int32
snap(float v)
{
	if (!(v == v))
		return 0;
	return (int32)std::clamp(std::floor(v + 0.5f), -kLimit, kLimit);
}

// Filter taps of one axis: destination pixel i reads source pixels first..first+count-1 with
// weights summing to kOne.
constexpr int32 kOne = 1024;

struct Taps {
	std::vector<int32> first;
	std::vector<int32> count;
	std::vector<int32> offset; // into weights
	std::vector<int32> weights;
};

void
make_taps(int32 sourceSize, int32 destSize, Taps& taps)
{
	double f = (double)sourceSize / destSize;
	taps.first.resize(destSize);
	taps.count.resize(destSize);
	taps.offset.resize(destSize);
	taps.weights.clear();
	std::vector<double> w;
	for (int32 i = 0; i < destSize; i++) {
		double centre = (i + 0.5) * f - 0.5;
		w.clear();
		int32 first;
		if (f > 1.0) {
			// Box: the source pixels under the destination pixel's footprint, by overlap.
			double lo = i * f, hi = (i + 1) * f;
			first = (int32)std::floor(lo);
			int32 last = std::min(sourceSize - 1, (int32)std::ceil(hi) - 1);
			for (int32 j = first; j <= last; j++)
				w.push_back(std::min(hi, (double)j + 1) - std::max(lo, (double)j));
		} else {
			// Tent: linear between the two nearest source pixels.
			first = (int32)std::floor(centre);
			double t = centre - first;
			w.push_back(1.0 - t);
			w.push_back(t);
		}
		// Clamp taps to the source, folding weight onto the edge pixels.
		int32 lo = first, n = (int32)w.size();
		std::vector<double> folded;
		int32 newFirst = std::clamp(lo, 0, sourceSize - 1);
		int32 newLast = std::clamp(lo + n - 1, 0, sourceSize - 1);
		folded.assign(newLast - newFirst + 1, 0.0);
		for (int32 k = 0; k < n; k++) {
			int32 j = std::clamp(lo + k, 0, sourceSize - 1);
			folded[j - newFirst] += w[k];
		}
		double total = 0;
		for (double v : folded)
			total += v;
		taps.first[i] = newFirst;
		taps.count[i] = (int32)folded.size();
		taps.offset[i] = (int32)taps.weights.size();
		// Round the running sum rather than each weight: the weights then add up to exactly kOne
		// (flat areas stay flat) and none goes negative, however many taps share the rounding.
		double running = 0;
		int32 previous = 0;
		for (size_t k = 0; k < folded.size(); k++) {
			running += folded[k];
			int32 edge = k + 1 == folded.size()
				? kOne
				: std::min(kOne, (int32)std::floor(running / total * kOne + 0.5));
			taps.weights.push_back(edge - previous);
			previous = edge;
		}
	}
}

} // namespace

void
Painter::DrawBitmap(const Surface& bitmap, BPoint where)
{
	DrawBitmap(bitmap, bitmap.Bounds(),
		BRect(where.x, where.y, where.x + bitmap.width - 1, where.y + bitmap.height - 1));
}

void
Painter::DrawBitmap(const Surface& bitmap, BRect source, BRect dest)
{
	if (!bitmap.IsValid() || fClip.CountRects() == 0 || !source.IsValid() || !dest.IsValid())
		return;
	clipping_rect s = {snap(source.left), snap(source.top), snap(source.right),
		snap(source.bottom)};
	clipping_rect d = {_X(dest.left), _Y(dest.top), _X(dest.right), _Y(dest.bottom)};
	int64 sw = (int64)s.right - s.left + 1, sh = (int64)s.bottom - s.top + 1;
	int64 dw = (int64)d.right - d.left + 1, dh = (int64)d.bottom - d.top + 1;
	if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
		return;
	bool scaled = sw != dw || sh != dh;
	color_space srcSpace = bitmap.space;
	Blender blender(fState, fSurface.space);
	const color_map* map = system_colors();

	if (!scaled) {
		// Cut the source to the bitmap, moving the destination with it.
		int32 cl = std::max(0, s.left), ct = std::max(0, s.top);
		int32 cr = std::min(bitmap.width - 1, s.right), cb = std::min(bitmap.height - 1, s.bottom);
		if (cl > cr || ct > cb)
			return;
		d.left += cl - s.left;
		d.top += ct - s.top;
		d.right = d.left + (cr - cl);
		d.bottom = d.top + (cb - ct);
		int32 dx = cl - d.left, dy = ct - d.top; // source = dest + (dx, dy)
		bool copy32 = fState.mode == B_OP_COPY && srcSpace == fSurface.space
			&& (srcSpace == B_RGB32 || srcSpace == B_RGBA32 || srcSpace == B_CMAP8
				|| srcSpace == B_GRAY8);
		bool over32 = fState.mode == B_OP_OVER && (srcSpace == B_RGB32 || srcSpace == B_RGBA32)
			&& (fSurface.space == B_RGB32 || fSurface.space == B_RGBA32);
		size_t bpp = bytes_per_pixel(srcSpace);
		for (int32 i = 0; i < fClip.CountRects(); i++) {
			const clipping_rect& c = fClip.Rects()[i];
			clipping_rect r = {std::max(c.left, d.left), std::max(c.top, d.top),
				std::min(c.right, d.right), std::min(c.bottom, d.bottom)};
			if (r.left > r.right || r.top > r.bottom)
				continue;
			_Touch(r.left, r.top, r.right, r.bottom);
			for (int32 y = r.top; y <= r.bottom; y++) {
				const uint8* srcRow = bitmap.Row(y + dy);
				uint8* dstRow = fSurface.Row(y);
				if (copy32) {
					memcpy(dstRow + r.left * bpp, srcRow + (r.left + dx) * bpp,
						(r.right - r.left + 1) * bpp);
					continue;
				}
				if (over32) {
					const uint32* from = reinterpret_cast<const uint32*>(srcRow) + r.left + dx;
					uint32* to = reinterpret_cast<uint32*>(dstRow) + r.left;
					int32 k = 0;
#if defined(__SSE2__)
					// Four pixels at a time: those equal to the transparent value keep d.
					const __m128i rgb = _mm_set1_epi32(0x00ffffff);
					const __m128i magic = _mm_set1_epi32((int32)B_TRANSPARENT_MAGIC_RGBA32);
					for (; k + 3 <= r.right - r.left; k += 4) {
						__m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
						__m128i keep = _mm_cmpeq_epi32(_mm_and_si128(sv, rgb), magic);
						if (_mm_movemask_epi8(keep) == 0) {
							_mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), sv);
							continue;
						}
						__m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + k));
						_mm_storeu_si128(reinterpret_cast<__m128i*>(to + k),
							_mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, sv)));
					}
#endif
					for (; k <= r.right - r.left; k++) {
						if ((from[k] & 0x00ffffffu) != B_TRANSPARENT_MAGIC_RGBA32)
							to[k] = from[k];
					}
					continue;
				}
				for (int32 x = r.left; x <= r.right; x++) {
					int32 sx = x + dx;
					bool transparent = is_transparent_pixel(srcRow, sx, srcSpace);
					int32 index = srcSpace == B_CMAP8 ? srcRow[sx] : -1;
					rgb_color color = srcSpace == B_CMAP8 ? map->color_list[srcRow[sx]]
														  : read_pixel(srcRow, sx, srcSpace);
					if (srcSpace == B_CMAP8)
						color.alpha = transparent ? 0 : 255;
					blender.PutSource(dstRow, x, color, transparent, index);
				}
			}
		}
		return;
	}

	// Scaled: cut the source to the bitmap and map it onto the whole destination.
	s.left = std::max(0, s.left);
	s.top = std::max(0, s.top);
	s.right = std::min(bitmap.width - 1, s.right);
	s.bottom = std::min(bitmap.height - 1, s.bottom);
	if (s.left > s.right || s.top > s.bottom)
		return;
	sw = s.right - s.left + 1;
	sh = s.bottom - s.top + 1;
	clipping_rect frame = fClip.FrameInt();
	clipping_rect vis = {std::max(frame.left, d.left), std::max(frame.top, d.top),
		std::min(frame.right, d.right), std::min(frame.bottom, d.bottom)};
	if (vis.left > vis.right || vis.top > vis.bottom)
		return;
	if (dw > (1 << 24) || dh > (1 << 24))
		return;
	Taps tx, ty;
	int32 visW = vis.right - vis.left + 1, visH = vis.bottom - vis.top + 1;
	auto build = [](int32 srcSize, int64 dstSize, int32 from, int32 n, Taps& taps) {
		// make_taps for a sub-range [from, from + n) of a destination of dstSize pixels.
		Taps full;
		if (dstSize <= 8192) {
			make_taps(srcSize, (int32)dstSize, full);
			taps.first.assign(full.first.begin() + from, full.first.begin() + from + n);
			taps.count.assign(full.count.begin() + from, full.count.begin() + from + n);
			taps.offset.assign(full.offset.begin() + from, full.offset.begin() + from + n);
			taps.weights = full.weights;
			return;
		}
		// Huge destinations are enlargements: nearest source pixel per destination pixel.
		taps.first.resize(n);
		taps.count.assign(n, 1);
		taps.offset.resize(n);
		taps.weights.assign(1, kOne);
		for (int32 i = 0; i < n; i++) {
			taps.first[i] = (int32)std::min<int64>(srcSize - 1, (int64)(from + i) * srcSize / dstSize);
			taps.offset[i] = 0;
		}
	};
	build((int32)sw, dw, vis.left - d.left, visW, tx);
	build((int32)sh, dh, vis.top - d.top, visH, ty);
	bool copy = fState.mode == B_OP_COPY;

	// Separable filter: each needed source row is filtered horizontally once into (r, g, b, a,
	// weight) sums per destination column, weighted by validity so that transparent pixels
	// weigh nothing; the rows are then combined vertically.
	int32 maxRows = 1;
	for (int32 j = 0; j < visH; j++)
		maxRows = std::max(maxRows, ty.count[j]);
	int32 slots = maxRows + 1;
	bool src32 = srcSpace == B_RGB32 || srcSpace == B_RGBA32;
	const color_map* palette = system_colors();
	for (int32 n = 0; n < fClip.CountRects(); n++) {
		const clipping_rect& c = fClip.Rects()[n];
		clipping_rect part = {std::max(c.left, vis.left), std::max(c.top, vis.top),
			std::min(c.right, vis.right), std::min(c.bottom, vis.bottom)};
		if (part.left > part.right || part.top > part.bottom)
			continue;
		_Touch(part.left, part.top, part.right, part.bottom);
		int32 columns = part.right - part.left + 1;
		std::vector<uint32> cache((size_t)slots * columns * 5);
		std::vector<int32> cachedRow(slots, -1);
		auto filtered_row = [&](int32 sy) -> const uint32* {
			int32 slot = sy % slots;
			uint32* out = cache.data() + (size_t)slot * columns * 5;
			if (cachedRow[slot] == sy)
				return out;
			cachedRow[slot] = sy;
			const uint8* row = bitmap.Row(s.top + sy);
			for (int32 k = 0; k < columns; k++) {
				int32 i = part.left + k - vis.left;
				uint32 r = 0, g = 0, b = 0, a = 0, w = 0;
				const int32* weights = tx.weights.data() + tx.offset[i];
				for (int32 t = 0; t < tx.count[i]; t++) {
					int32 x = s.left + tx.first[i] + t;
					uint32 wx = (uint32)weights[t];
					uint8 cr, cg, cb, ca;
					if (src32) {
						const uint8* px = row + x * 4;
						if (px[0] == B_TRANSPARENT_32_BIT.blue && px[1] == B_TRANSPARENT_32_BIT.green
							&& px[2] == B_TRANSPARENT_32_BIT.red)
							continue;
						cb = px[0], cg = px[1], cr = px[2], ca = px[3];
					} else if (srcSpace == B_CMAP8) {
						if (row[x] == B_TRANSPARENT_8_BIT)
							continue;
						rgb_color p = palette->color_list[row[x]];
						cr = p.red, cg = p.green, cb = p.blue, ca = 255;
					} else {
						if (is_transparent_pixel(row, x, srcSpace))
							continue;
						rgb_color p = read_pixel(row, x, srcSpace);
						cr = p.red, cg = p.green, cb = p.blue, ca = p.alpha;
					}
					r += cr * wx;
					g += cg * wx;
					b += cb * wx;
					a += ca * wx;
					w += wx;
				}
				uint32* o = out + (size_t)k * 5;
				o[0] = r, o[1] = g, o[2] = b, o[3] = a, o[4] = w;
			}
			return out;
		};
		std::vector<const uint32*> rowsOf(maxRows);
		for (int32 y = part.top; y <= part.bottom; y++) {
			int32 j = y - vis.top;
			const int32* weights = ty.weights.data() + ty.offset[j];
			for (int32 t = 0; t < ty.count[j]; t++)
				rowsOf[t] = filtered_row(ty.first[j] + t);
			uint8* dstRow = fSurface.Row(y);
			for (int32 k = 0; k < columns; k++) {
				uint64 r = 0, g = 0, b = 0, a = 0, wsum = 0;
				for (int32 t = 0; t < ty.count[j]; t++) {
					const uint32* v = rowsOf[t] + (size_t)k * 5;
					uint64 wy = (uint64)weights[t];
					r += v[0] * wy;
					g += v[1] * wy;
					b += v[2] * wy;
					a += v[3] * wy;
					wsum += v[4] * wy;
				}
				int32 x = part.left + k;
				if (wsum * 2 < (uint64)kOne * kOne) {
					// Mostly transparent: the result is transparent.
					blender.PutSource(dstRow, x, B_TRANSPARENT_32_BIT, true, -1);
					continue;
				}
				rgb_color out = {(uint8)((r + wsum / 2) / wsum), (uint8)((g + wsum / 2) / wsum),
					(uint8)((b + wsum / 2) / wsum), (uint8)((a + wsum / 2) / wsum)};
				// A filtered colour that happens to equal the transparent value would vanish.
				if (is_transparent_color(out))
					out.blue ^= 1;
				if (copy && fSurface.space != B_CMAP8) {
					uint8* p = dstRow + x * 4;
					if (fSurface.space == B_RGB32 || fSurface.space == B_RGBA32) {
						p[0] = out.blue, p[1] = out.green, p[2] = out.red, p[3] = out.alpha;
						continue;
					}
				}
				blender.PutSource(dstRow, x, out, false, -1);
			}
		}
	}
}

void
Painter::DrawTiledBitmap(const Surface& bitmap, BRect source, BRect area, BPoint phase)
{
	if (!bitmap.IsValid() || !source.IsValid() || !area.IsValid() || fClip.CountRects() == 0)
		return;
	int32 sl = std::max(0, snap(source.left)), st = std::max(0, snap(source.top));
	int32 sr = std::min(bitmap.width - 1, snap(source.right));
	int32 sb = std::min(bitmap.height - 1, snap(source.bottom));
	if (sl > sr || st > sb)
		return;
	int32 tw = sr - sl + 1, th = sb - st + 1;
	BRegion saved = fClip;
	BRegion limit(area.OffsetByCopy(fState.origin.x, fState.origin.y));
	fClip.IntersectWith(&limit);
	if (fClip.CountRects() > 0) {
		clipping_rect f = fClip.FrameInt();
		int32 ox = _X(phase.x), oy = _Y(phase.y);
		// First tile at or before the visible frame.
		auto floorDiv = [](int64 a, int64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
		int64 x0 = ox + floorDiv((int64)f.left - ox, tw) * tw;
		int64 y0 = oy + floorDiv((int64)f.top - oy, th) * th;
		BPoint origin = fState.origin;
		fState.origin = BPoint(0, 0);
		for (int64 y = y0; y <= f.bottom; y += th) {
			for (int64 x = x0; x <= f.right; x += tw)
				DrawBitmap(bitmap, BRect(sl, st, sr, sb), BRect(x, y, x + tw - 1, y + th - 1));
		}
		fState.origin = origin;
	}
	fClip = saved;
}

void
Painter::CopyBits(BRect source, BRect dest)
{
	if (!source.IsValid() || !dest.IsValid() || !fSurface.IsValid())
		return;
	int32 l = _X(source.left), t = _Y(source.top), r = _X(source.right), b = _Y(source.bottom);
	// Pixels outside the surface have nothing to give: cut them off, moving dest too.
	int32 cl = std::max(0, l), ct = std::max(0, t);
	int32 cr = std::min(fSurface.width - 1, r), cb = std::min(fSurface.height - 1, b);
	if (cl > cr || ct > cb)
		return;
	float sx = (float)(dest.Width() + 1) / (source.Width() + 1);
	float sy = (float)(dest.Height() + 1) / (source.Height() + 1);
	BRect target(dest.left + (cl - l) * sx, dest.top + (ct - t) * sy,
		dest.left + (cl - l) * sx + (cr - cl + 1) * sx - 1,
		dest.top + (ct - t) * sy + (cb - ct + 1) * sy - 1);
	size_t bpp = bytes_per_pixel(fSurface.space);
	int32 w = cr - cl + 1, h = cb - ct + 1;
	int32 bpr = (int32)((w * bpp + 3) & ~size_t(3));
	std::vector<uint8> copy((size_t)bpr * h);
	for (int32 y = 0; y < h; y++)
		memcpy(copy.data() + (size_t)y * bpr, fSurface.Row(ct + y) + cl * bpp, w * bpp);
	Surface temp(copy.data(), bpr, fSurface.space, w, h);
	DrawState saved = fState;
	fState.mode = B_OP_COPY;
	DrawBitmap(temp, temp.Bounds(), target);
	fState = saved;
}

} // namespace BPrivate
