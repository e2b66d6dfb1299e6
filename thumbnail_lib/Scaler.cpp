#include "thumbnail_lib/Scaler.h"

#include <interface/Bitmap.h>
#include <interface/GraphicsDefs.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace thumbnail_scaler {

namespace {

// Where one output picture samples the source, and how its columns and rows gather pixels.
struct plan {
	long tw = 0, th = 0;
	long xoffset = 0, yoffset = 0;
	long w = 0, h = 0;
	bool cmap8 = false;
	std::vector<long> columnCuts; // tw + 1 source x boundaries
	std::vector<long> rowCuts;    // th + 1 source y boundaries
	std::vector<int> atomStart;   // for each output column, its first atom (tw + 1 entries)
	std::vector<int> count;       // source columns per output column
	// Working state while rows are gathered.
	std::vector<uint32> sums;     // 4 per output column: blue, green, red, alpha
	std::vector<int> errors;      // 3 per output column: red, green, blue
	long gathered = 0;            // source rows in the sums
	long row = 0;                 // next output row
	BBitmap* out = nullptr;
};

bool
make_plan(float W, float H, long size, bool cmap8, plan* p)
{
	const float S = float(size);
	long uncroppedWidth = long(W), uncroppedHeight = long(H);
	long tw, th;
	float w = W, h = H;
	bool cropH = false, cropV = false;
	if (H < W && W <= 3 * H) {
		tw = long(std::min(W, S));
		th = std::max(long(H * float(tw) / W), 1L);
	} else if (W <= H && H <= 3 * W) {
		th = long(std::min(H, S));
		tw = std::max(long(W * float(th) / H), 1L);
	} else {
		tw = long(std::min(S, W));
		th = long(std::min(H, S));
		if (H > W) {
			cropV = true;
			if (S < W)
				h = W;
			else if (S < H)
				h = S;
			else
				cropV = false;
		} else {
			cropH = true;
			if (S < H)
				w = H;
			else if (S < W)
				w = S;
			else
				cropH = false;
		}
	}
	long sw = long(w), sh = long(h);
	// These hold for every size the rules above give; anything else is refused.
	if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0 || tw > sw || th > sh)
		return false;
	p->tw = tw;
	p->th = th;
	p->w = sw;
	p->h = sh;
	p->cmap8 = cmap8;
	p->xoffset = cropH ? (uncroppedWidth - sw) / 2 : 0;
	p->yoffset = cropV ? (uncroppedHeight - sh) / 2 : 0;
	if (p->xoffset > uncroppedWidth - sw || p->yoffset > uncroppedHeight - sh)
		return false;

	// Which source columns feed which output column.
	p->count.assign(tw, 0);
	long e = tw / 2, j = 0;
	do {
		p->count[j] += 1;
		e += tw;
		if (e >= sw) {
			j += 1;
			e -= sw;
		}
	} while (j < tw);
	p->columnCuts.resize(tw + 1);
	p->columnCuts[0] = p->xoffset;
	for (long x = 0; x < tw; x++)
		p->columnCuts[x + 1] = p->columnCuts[x] + p->count[x];

	// Which source rows feed which output row.
	p->rowCuts.clear();
	p->rowCuts.push_back(p->yoffset);
	e = th / 2;
	long i = 0;
	for (long y = 0; i < th && y < sh; y++) {
		e += th;
		if (e >= sh) {
			p->rowCuts.push_back(p->yoffset + y + 1);
			e -= sh;
			i++;
		}
	}
	if (long(p->rowCuts.size()) != th + 1)
		return false;
	p->sums.assign(4 * size_t(tw), 0);
	p->errors.assign(3 * size_t(tw), 0);
	return true;
}

// Adds n pixels (4 bytes each) to the four channel sums.
inline void
accumulate(const uint8* pixel, long n, uint32* sums)
{
	long k = 0;
#if defined(__SSE2__)
	const __m128i zero = _mm_setzero_si128();
	while (n - k >= 4) {
		// 16-bit lanes hold at most 64 pixels' worth of one channel (2 pixels a lane per step).
		long chunk = std::min<long>((n - k) / 4, 64);
		__m128i acc = _mm_setzero_si128();
		for (long c = 0; c < chunk; c++, k += 4) {
			__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + 4 * k));
			acc = _mm_add_epi16(acc, _mm_unpacklo_epi8(v, zero));
			acc = _mm_add_epi16(acc, _mm_unpackhi_epi8(v, zero));
		}
		alignas(16) uint16 lanes[8];
		_mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
		for (int c = 0; c < 4; c++)
			sums[c] += uint32(lanes[c]) + lanes[c + 4];
	}
#endif
	for (; k < n; k++) {
		const uint8* p = pixel + 4 * k;
		sums[0] += p[0];
		sums[1] += p[1];
		sums[2] += p[2];
		sums[3] += p[3];
	}
}

// Writes output row p->row from the sums (and diffuses its error through the palette).
void
emit_row(plan* p, const color_map* palette)
{
	const long tw = p->tw;
	uint8* out = static_cast<uint8*>(p->out->Bits()) + p->row * p->out->BytesPerRow();
	int* errR = &p->errors[0];
	int* errG = &p->errors[tw];
	int* errB = &p->errors[2 * tw];
	int carryR = 0, carryG = 0, carryB = 0;
	bool leftward = p->cmap8 && p->row % 2 == 0;
	for (long step = 0; step < tw; step++) {
		long x = leftward ? tw - 1 - step : step;
		uint32* s = &p->sums[4 * x];
		unsigned divisor = unsigned(p->gathered) * unsigned(p->count[x]);
		int avgB = int(std::min(s[0] / divisor, 255u));
		int avgG = int(std::min(s[1] / divisor, 255u));
		int avgR = int(std::min(s[2] / divisor, 255u));
		int avgA = int(std::min(s[3] / divisor, 255u));
		s[0] = s[1] = s[2] = s[3] = 0;
		if (!p->cmap8) {
			uint8* q = out + 4 * x;
			q[0] = uint8(avgB);
			q[1] = uint8(avgG);
			q[2] = uint8(avgR);
			q[3] = uint8(avgA);
			continue;
		}
		int r = std::clamp(avgR + carryR + errR[x], 0, 255);
		int g = std::clamp(avgG + carryG + errG[x], 0, 255);
		int b = std::clamp(avgB + carryB + errB[x], 0, 255);
		uint8 index = palette->index_map[((r & 0xF8) << 7) | ((g & 0xF8) << 2) | ((b & 0xF8) >> 3)];
		out[x] = index;
		const rgb_color& chosen = palette->color_list[index];
		int eR = avgR - chosen.red, eG = avgG - chosen.green, eB = avgB - chosen.blue;
		carryR += 5 * eR / 16;
		carryG += 5 * eG / 16;
		carryB += 5 * eB / 16;
		long forward = leftward ? x - 1 : x + 1;
		long backward = leftward ? x + 1 : x - 1;
		if (forward >= 0 && forward < tw) {
			errR[forward] += 3 * eR / 16;
			errG[forward] += 3 * eG / 16;
			errB[forward] += 3 * eB / 16;
		}
		errR[x] += 7 * eR / 16;
		errG[x] += 7 * eG / 16;
		errB[x] += 7 * eB / 16;
		if (backward >= 0 && backward < tw) {
			errR[backward] += eR - 7 * eR / 16 - 3 * eR / 16 - 5 * eR / 16;
			errG[backward] += eG - 7 * eG / 16 - 3 * eG / 16 - 5 * eG / 16;
			errB[backward] += eB - 7 * eB / 16 - 3 * eB / 16 - 5 * eB / 16;
		}
	}
	p->gathered = 0;
	p->row++;
}

} // namespace

// The source is cut into column "atoms" at every column boundary of every plan and into row
// bands at every row boundary of every plan. Each band's rows are summed per atom in one pass;
// each plan then adds up its own atoms per output column, and emits a row wherever one of its
// row groups ends. Integer sums do not depend on the order they are added in, so each result is
// the one a pass of its own would give.
bool
scale(const BBitmap* source, request* requests, int count)
{
	if (source == nullptr || source->ColorSpace() != B_RGB32 || source->InitCheck() != B_OK)
		return false;
	BRect bounds = source->Bounds();
	float W = bounds.right - bounds.left + 1;
	float H = bounds.bottom - bounds.top + 1;
	if (!(W >= 1 && H >= 1))
		return false;

	std::vector<plan> plans(count);
	std::vector<long> xs, ys;
	bool any = false;
	for (int r = 0; r < count; r++) {
		requests[r].out = nullptr;
		plan& p = plans[r];
		if (requests[r].size <= 0 || !make_plan(W, H, requests[r].size, requests[r].cmap8, &p))
			continue;
		p.out = new BBitmap(BRect(0, 0, p.tw - 1, p.th - 1), p.cmap8 ? B_CMAP8 : B_RGB32);
		if (p.out->InitCheck() != B_OK) {
			delete p.out;
			p.out = nullptr;
			continue;
		}
		xs.insert(xs.end(), p.columnCuts.begin(), p.columnCuts.end());
		ys.insert(ys.end(), p.rowCuts.begin(), p.rowCuts.end());
		any = true;
	}
	if (!any)
		return false;
	std::sort(xs.begin(), xs.end());
	xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
	std::sort(ys.begin(), ys.end());
	ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
	const int atoms = int(xs.size()) - 1;
	for (plan& p : plans) {
		if (p.out == nullptr)
			continue;
		p.atomStart.resize(p.tw + 1);
		for (long x = 0; x <= p.tw; x++)
			p.atomStart[x] = int(std::lower_bound(xs.begin(), xs.end(), p.columnCuts[x]) - xs.begin());
	}

	const color_map* palette = system_colors();
	std::vector<uint32> atomSums(4 * size_t(std::max(atoms, 1)));
	const uint8* bits = static_cast<const uint8*>(source->Bits());
	const int32 bytesPerRow = source->BytesPerRow();
	for (size_t band = 0; band + 1 < ys.size(); band++) {
		long top = ys[band], bottom = ys[band + 1];
		std::fill(atomSums.begin(), atomSums.end(), 0);
		for (long y = top; y < bottom; y++) {
			const uint8* row = bits + y * bytesPerRow;
			for (int a = 0; a < atoms; a++)
				accumulate(row + 4 * xs[a], xs[a + 1] - xs[a], &atomSums[4 * size_t(a)]);
		}
		for (plan& p : plans) {
			if (p.out == nullptr || p.row >= p.th || top < p.rowCuts.front()
			    || bottom > p.rowCuts.back())
				continue;
			for (long x = 0; x < p.tw; x++) {
				uint32* s = &p.sums[4 * x];
				for (int a = p.atomStart[x]; a < p.atomStart[x + 1]; a++) {
					const uint32* t = &atomSums[4 * size_t(a)];
					s[0] += t[0];
					s[1] += t[1];
					s[2] += t[2];
					s[3] += t[3];
				}
			}
			p.gathered += bottom - top;
			if (bottom == p.rowCuts[p.row + 1])
				emit_row(&p, palette);
		}
	}
	for (int r = 0; r < count; r++)
		requests[r].out = plans[r].out;
	return true;
}

} // namespace thumbnail_scaler
