// Drawing bitmaps: copies at their own size, filtered scaling, tiles, CopyBits.
#include <interface/painter/Painter.h>

#include <interface/painter/Blender.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h> // SSE4.1 and AVX2, used by functions compiled for them, chosen at run time
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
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
// weights summing to `one`: kOne, or kNarrowOne for reductions by less than four both ways
// (see narrow_weights).
constexpr int32 kOneBits = 10;
constexpr int32 kOne = 1 << kOneBits;
constexpr int32 kNarrowBits = 7;
constexpr int32 kNarrowOne = 1 << kNarrowBits;

struct Taps {
	std::vector<int32> first;
	std::vector<int32> count;
	std::vector<int32> offset; // into weights
	std::vector<int32> weights;
};

void
make_taps(int32 sourceSize, int32 destSize, Taps& taps, int32 one = kOne)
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
				? one
				: std::min(one, (int32)std::floor(running / total * one + 0.5));
			taps.weights.push_back(edge - previous);
			previous = edge;
		}
	}
}


// Filtered rows of one scaled draw: per slot, (b, g, r, a) sums of each destination column and,
// for rows with transparent pixels, the weight of the valid pixels per column.
struct ScaleRows {
	int32 columns;
	std::vector<int32> sums;
	std::vector<uint32> weights;
	std::vector<int32> row;
	std::vector<char> clean;

	ScaleRows(int32 slots, int32 columns)
		: columns(columns), sums((size_t)slots * columns * 4), weights((size_t)slots * columns),
		  row(slots, -1), clean(slots, 0)
	{
	}

	int32* Sums(int32 slot) { return sums.data() + (size_t)slot * columns * 4; }
	uint32* Weights(int32 slot) { return weights.data() + (size_t)slot * columns; }
};

// Whether a 32-bit row has a pixel of the transparent value between from and to (inclusive).
bool
has_transparent32(const uint8* row, int32 from, int32 to)
{
	const uint32* p = reinterpret_cast<const uint32*>(row);
	int32 x = from;
#if defined(__SSE2__)
	const __m128i rgb = _mm_set1_epi32(0x00ffffff);
	const __m128i magic = _mm_set1_epi32((int32)B_TRANSPARENT_MAGIC_RGBA32);
	for (; x + 7 <= to; x += 8) {
		__m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
		__m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x + 4));
		__m128i hits = _mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(a, rgb), magic),
			_mm_cmpeq_epi32(_mm_and_si128(b, rgb), magic));
		if (_mm_movemask_epi8(hits) != 0)
			return true;
	}
#endif
	for (; x <= to; x++) {
		if ((p[x] & 0x00ffffffu) == B_TRANSPARENT_MAGIC_RGBA32)
			return true;
	}
	return false;
}

// The horizontal taps of the columns of one part, for rows of opaque 32-bit pixels: when no
// column has more than two taps (enlargements), each column reads pixels at two offsets (the
// same one twice for a single tap) with a pair of 16-bit weights.
struct PairTaps {
	bool usable = false;
	std::vector<int32> first;
	std::vector<int32> second;
	std::vector<int32> weights; // w0 | w1 << 16
};

void
make_pair_taps(const Taps& tx, int32 from, int32 columns, PairTaps& out)
{
	out.usable = false;
	for (int32 k = 0; k < columns; k++) {
		if (tx.count[from + k] > 2)
			return;
	}
	out.usable = true;
	out.first.resize(columns);
	out.second.resize(columns);
	out.weights.resize(columns);
	for (int32 k = 0; k < columns; k++) {
		int32 i = from + k;
		const int32* w = tx.weights.data() + tx.offset[i];
		bool two = tx.count[i] == 2;
		out.first[k] = tx.first[i];
		out.second[k] = tx.first[i] + (two ? 1 : 0);
		out.weights[k] = (int32)((uint32)w[0] | (two ? (uint32)w[1] << 16 : 0u));
	}
}

// The horizontal taps of the columns of one part for reductions, in groups of four: each
// column reads `quads` runs of four neighbouring pixels from its first one, with 16-bit weights
// (zero past its own taps). Only the leading `columns` columns whose last read stays inside the
// bitmap's row are covered; the rest take the general loop.
struct QuadTaps {
	int32 quads = 0;
	int32 columns = 0;
	std::vector<int32> first;
	// Per column and group: (w0 | w1 << 16), (w2 | w3 << 16).
	std::vector<int32> weights;
};

void
make_quad_taps(const Taps& tx, int32 from, int32 columns, int32 readable, QuadTaps& out)
{
	int32 most = 0;
	for (int32 k = 0; k < columns; k++)
		most = std::max(most, tx.count[from + k]);
	out.quads = (most + 3) / 4;
	out.columns = 0;
	// Beyond 16 taps a column is better served by the general loop's pairs.
	if (most <= 2 || out.quads > 4)
		return;
	int32 reach = out.quads * 4;
	while (out.columns < columns && tx.first[from + out.columns] + reach <= readable)
		out.columns++;
	out.first.resize(out.columns);
	out.weights.assign((size_t)out.columns * out.quads * 2, 0);
	for (int32 k = 0; k < out.columns; k++) {
		int32 i = from + k;
		out.first[k] = tx.first[i];
		const int32* w = tx.weights.data() + tx.offset[i];
		uint16 padded[16] = {};
		for (int32 t = 0; t < tx.count[i]; t++)
			padded[t] = (uint16)w[t];
		for (int32 q = 0; q < out.quads * 2; q++)
			out.weights[(size_t)k * out.quads * 2 + q]
				= (int32)((uint32)padded[q * 2] | (uint32)padded[q * 2 + 1] << 16);
	}
}

#if defined(__x86_64__) || defined(__i386__)
// Columns c and c + 1 of filter_quads_avx2 when each has one group, whose (w01, w23) lie side
// by side; returns `hits` with theirs.
__attribute__((target("avx2"), always_inline)) inline __m256i
quad_pair_avx2(const uint32* pixels, const int32* __restrict firsts,
	const int32* __restrict weights, int32 c, int32* __restrict out, __m256i hits)
{
	const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14,
		11, 15, 0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
	const __m256i rgb = _mm256_set1_epi32(0x00ffffff);
	const __m256i magic = _mm256_set1_epi32((int32)B_TRANSPARENT_MAGIC_RGBA32);
	const __m256i spread01 = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2);
	const __m256i spread23 = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
	const __m256i zero = _mm256_setzero_si256();
	__m256i v = _mm256_inserti128_si256(
		_mm256_castsi128_si256(
			_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + firsts[c]))),
		_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + firsts[c + 1])), 1);
	hits = _mm256_or_si256(hits, _mm256_cmpeq_epi32(_mm256_and_si256(v, rgb), magic));
	v = _mm256_shuffle_epi8(v, interleave);
	__m256i w = _mm256_castsi128_si256(
		_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + (size_t)c * 2)));
	__m256i sum = _mm256_add_epi32(
		_mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero), _mm256_permutevar8x32_epi32(w, spread01)),
		_mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero), _mm256_permutevar8x32_epi32(w, spread23)));
	_mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (size_t)c * 4), sum);
	return hits;
}

// The quads of filter_row32, two columns per register: the four pixels of a group are
// interleaved by channel in pairs (b0 b1 g0 g1 r0 r1 a0 a1 | b2 b3 ...), widened, and multiplied
// by their weights in two madds.
__attribute__((target("avx2"))) bool
filter_quads_avx2(const uint32* pixels, const QuadTaps& taps, int32* __restrict out)
{
	const __m256i rgb = _mm256_set1_epi32(0x00ffffff);
	const __m256i magic = _mm256_set1_epi32((int32)B_TRANSPARENT_MAGIC_RGBA32);
	const __m256i spread01 = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2);
	const __m256i spread23 = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
	__m256i hits = _mm256_setzero_si256();
	const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14,
		11, 15, 0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
	const __m256i zero = _mm256_setzero_si256();
	const int32* __restrict firsts = taps.first.data();
	const int32* __restrict weights = taps.weights.data();
	const int32 quads = taps.quads;
	const int32 stride = quads * 2;
	int32 k = 0;
	if (quads == 1) {
		// One group per column (reductions by up to three): four columns per round.
		for (; k + 3 < taps.columns; k += 4) {
			hits = quad_pair_avx2(pixels, firsts, weights, k, out, hits);
			hits = quad_pair_avx2(pixels, firsts, weights, k + 2, out, hits);
		}
	}
	for (; k + 1 < taps.columns; k += 2) {
		const uint32* a = pixels + firsts[k];
		const uint32* b = pixels + firsts[k + 1];
		const int32* wa = weights + (size_t)k * stride;
		const int32* wb = wa + stride;
		__m256i sum = zero;
		for (int32 q = 0; q < quads; q++) {
			__m256i v = _mm256_inserti128_si256(
				_mm256_castsi128_si256(
					_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + q * 4))),
				_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + q * 4)), 1);
			hits = _mm256_or_si256(hits, _mm256_cmpeq_epi32(_mm256_and_si256(v, rgb), magic));
			v = _mm256_shuffle_epi8(v, interleave);
			__m256i w = _mm256_castsi128_si256(_mm_unpacklo_epi64(
				_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wa + q * 2)),
				_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wb + q * 2))));
			__m256i w01 = _mm256_permutevar8x32_epi32(w, spread01);
			__m256i w23 = _mm256_permutevar8x32_epi32(w, spread23);
			sum = _mm256_add_epi32(sum,
				_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero), w01),
					_mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero), w23)));
		}
		_mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (size_t)k * 4), sum);
	}
	for (; k < taps.columns; k++) {
		const uint32* a = pixels + firsts[k];
		const int32* wa = weights + (size_t)k * stride;
		__m128i sum = _mm_setzero_si128();
		for (int32 q = 0; q < quads; q++) {
			__m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + q * 4));
			hits = _mm256_or_si256(hits, _mm256_castsi128_si256(_mm_cmpeq_epi32(
				_mm_and_si128(raw, _mm256_castsi256_si128(rgb)),
				_mm256_castsi256_si128(magic))));
			__m128i v = _mm_shuffle_epi8(raw, _mm256_castsi256_si128(interleave));
			sum = _mm_add_epi32(sum,
				_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(v, _mm_setzero_si128()),
								  _mm_set1_epi32(wa[q * 2])),
					_mm_madd_epi16(_mm_unpackhi_epi8(v, _mm_setzero_si128()),
						_mm_set1_epi32(wa[q * 2 + 1]))));
		}
		_mm_storeu_si128(reinterpret_cast<__m128i*>(out + (size_t)k * 4), sum);
	}
	return !_mm256_testz_si256(hits, hits);
}
#endif

bool
has_avx2()
{
#if defined(__x86_64__) || defined(__i386__)
	static const bool avx2 = __builtin_cpu_supports("avx2");
	return avx2;
#else
	return false;
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// The pairs of filter_row32, two columns per register.
__attribute__((target("avx2"))) void
filter_pairs_avx2(const uint32* pixels, const int32* __restrict firsts,
	const int32* __restrict seconds, const int32* __restrict weights, int32 columns,
	int32* __restrict out)
{
	const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
	int32 k = 0;
	for (; k + 1 < columns; k += 2) {
		__m128i p0 = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int32)pixels[firsts[k]]),
			_mm_cvtsi32_si128((int32)pixels[seconds[k]]));
		__m128i p1 = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int32)pixels[firsts[k + 1]]),
			_mm_cvtsi32_si128((int32)pixels[seconds[k + 1]]));
		__m256i v = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(p0, p1));
		__m256i w = _mm256_permutevar8x32_epi32(
			_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + k))),
			spread);
		_mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (size_t)k * 4),
			_mm256_madd_epi16(v, w));
	}
	for (; k < columns; k++) {
		__m128i v = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int32)pixels[firsts[k]]),
			_mm_cvtsi32_si128((int32)pixels[seconds[k]])), _mm_setzero_si128());
		_mm_storeu_si128(reinterpret_cast<__m128i*>(out + (size_t)k * 4),
			_mm_madd_epi16(v, _mm_set1_epi32(weights[k])));
	}
}
#endif

// The horizontal pass over a row of opaque 32-bit pixels (row points at the source's first
// column): (b, g, r, a) sums of the taps of columns first..first + columns - 1.
void
filter_row32(const uint8* row, const Taps& tx, const PairTaps& pairs, int32 first,
	int32 columns, int32* out)
{
	const uint32* pixels = reinterpret_cast<const uint32*>(row);
#if defined(__SSE2__)
	const __m128i zero = _mm_setzero_si128();
	if (pairs.usable) {
		// The two pixels' bytes interleaved by channel, times their weights, in one madd.
		const int32* __restrict firsts = pairs.first.data();
		const int32* __restrict seconds = pairs.second.data();
		const int32* __restrict weights = pairs.weights.data();
#if defined(__x86_64__) || defined(__i386__)
		static const bool avx2 = __builtin_cpu_supports("avx2");
		if (avx2) {
			filter_pairs_avx2(pixels, firsts, seconds, weights, columns, out);
			return;
		}
#endif
		__m128i* __restrict to = reinterpret_cast<__m128i*>(out);
		for (int32 k = 0; k < columns; k++) {
			__m128i a = _mm_cvtsi32_si128((int32)pixels[firsts[k]]);
			__m128i b = _mm_cvtsi32_si128((int32)pixels[seconds[k]]);
			__m128i v = _mm_unpacklo_epi8(_mm_unpacklo_epi8(a, b), zero);
			_mm_storeu_si128(to + k, _mm_madd_epi16(v, _mm_set1_epi32(weights[k])));
		}
		return;
	}
#endif
	for (int32 k = 0; k < columns; k++) {
		int32 i = first + k;
		const uint8* px = row + (size_t)tx.first[i] * 4;
		const int32* w = tx.weights.data() + tx.offset[i];
		int32 count = tx.count[i];
#if defined(__SSE2__)
		// Pairs of neighbouring pixels, interleaved by channel, times their pair of weights.
		__m128i sum = _mm_setzero_si128();
		int32 t = 0;
		for (; t + 1 < count; t += 2, px += 8) {
			__m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(px)),
				zero);
			__m128i interleaved = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
			__m128i weights = _mm_set1_epi32((int32)((uint32)w[t] | (uint32)w[t + 1] << 16));
			sum = _mm_add_epi32(sum, _mm_madd_epi16(interleaved, weights));
		}
		if (t < count) {
			uint32 one;
			memcpy(&one, px, 4);
			__m128i v = _mm_unpacklo_epi16(
				_mm_unpacklo_epi8(_mm_cvtsi32_si128((int32)one), zero), zero);
			sum = _mm_add_epi32(sum, _mm_madd_epi16(v, _mm_set1_epi32(w[t])));
		}
		_mm_storeu_si128(reinterpret_cast<__m128i*>(out + (size_t)k * 4), sum);
#else
		int32 b = 0, g = 0, r = 0, a = 0;
		for (int32 t = 0; t < count; t++, px += 4) {
			b += px[0] * w[t];
			g += px[1] * w[t];
			r += px[2] * w[t];
			a += px[3] * w[t];
		}
		int32* o = out + (size_t)k * 4;
		o[0] = b, o[1] = g, o[2] = r, o[3] = a;
#endif
	}
}

// The scalar vertical pass for rows of opaque pixels: (sum + one * one / 2) >> 2 bits per
// channel (one = 1 << bits), packed as B_RGB32 words; a colour equal to the transparent value is
// nudged.
void
combine_rows_scalar(const int32* const* rows, const int32* weights, int32 count, int32 from,
	int32 columns, uint32* out, int32 bits)
{
	for (int32 k = from; k < columns; k++) {
		uint32 c[4];
		for (int32 ch = 0; ch < 4; ch++) {
			uint32 sum = 1u << (2 * bits - 1);
			for (int32 t = 0; t < count; t++)
				sum += (uint32)rows[t][(size_t)k * 4 + ch] * (uint32)weights[t];
			c[ch] = sum >> (2 * bits);
		}
		uint32 v = c[0] | c[1] << 8 | c[2] << 16 | c[3] << 24;
		if ((v & 0x00ffffffu) == B_TRANSPARENT_MAGIC_RGBA32)
			v ^= 1;
		out[k] = v;
	}
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("sse4.1"))) void
combine_rows_sse41(const int32* const* rows, const int32* weights, int32 count, int32 columns,
	uint32* out, int32 bits)
{
	const __m128i half = _mm_set1_epi32(1 << (2 * bits - 1));
	const __m128i shift = _mm_cvtsi32_si128(2 * bits);
	const __m128i up = _mm_cvtsi32_si128(bits);
	const __m128i rgb = _mm_set1_epi32(0x00ffffff);
	const __m128i magic = _mm_set1_epi32((int32)B_TRANSPARENT_MAGIC_RGBA32);
	const __m128i low = _mm_set1_epi32(1);
	int32 k = 0;
	if (count == 2) {
		// Two rows whose weights add up to one: h0 w0 + h1 w1 = h0 one + (h1 - h0) w1.
		const __m128i w = _mm_set1_epi32(weights[1]);
		for (; k + 3 < columns; k += 4) {
			__m128i acc[4];
			for (int32 p = 0; p < 4; p++) {
				__m128i h0 = _mm_loadu_si128(
					reinterpret_cast<const __m128i*>(rows[0] + (size_t)(k + p) * 4));
				__m128i h1 = _mm_loadu_si128(
					reinterpret_cast<const __m128i*>(rows[1] + (size_t)(k + p) * 4));
				__m128i sum = _mm_add_epi32(_mm_sll_epi32(h0, up),
					_mm_mullo_epi32(_mm_sub_epi32(h1, h0), w));
				acc[p] = _mm_srl_epi32(_mm_add_epi32(sum, half), shift);
			}
			__m128i words = _mm_packus_epi16(_mm_packus_epi32(acc[0], acc[1]),
				_mm_packus_epi32(acc[2], acc[3]));
			__m128i nudge = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(words, rgb), magic), low);
			_mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_xor_si128(words, nudge));
		}
	}
	for (; k + 3 < columns; k += 4) {
		__m128i acc[4];
		for (int32 p = 0; p < 4; p++)
			acc[p] = half;
		for (int32 t = 0; t < count; t++) {
			__m128i w = _mm_set1_epi32(weights[t]);
			const int32* row = rows[t] + (size_t)k * 4;
			for (int32 p = 0; p < 4; p++) {
				__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + p * 4));
				acc[p] = _mm_add_epi32(acc[p], _mm_mullo_epi32(v, w));
			}
		}
		for (int32 p = 0; p < 4; p++)
			acc[p] = _mm_srl_epi32(acc[p], shift);
		__m128i words = _mm_packus_epi16(_mm_packus_epi32(acc[0], acc[1]),
			_mm_packus_epi32(acc[2], acc[3]));
		__m128i nudge = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(words, rgb), magic), low);
		_mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_xor_si128(words, nudge));
	}
	combine_rows_scalar(rows, weights, count, k, columns, out, bits);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// Two rows whose weights add up to one, two pixels per register.
__attribute__((target("avx2"))) void
combine_two_rows_avx2(const int32* const* rows, const int32* weights, int32 columns, uint32* out,
	int32 bits)
{
	const __m256i half = _mm256_set1_epi32(1 << (2 * bits - 1));
	const __m128i shift = _mm_cvtsi32_si128(2 * bits);
	const __m128i up = _mm_cvtsi32_si128(bits);
	const __m256i rgb = _mm256_set1_epi32(0x00ffffff);
	const __m256i magic = _mm256_set1_epi32((int32)B_TRANSPARENT_MAGIC_RGBA32);
	const __m256i low = _mm256_set1_epi32(1);
	const __m256i w = _mm256_set1_epi32(weights[1]);
	const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
	int32 k = 0;
	for (; k + 7 < columns; k += 8) {
		__m256i acc[4];
		for (int32 p = 0; p < 4; p++) {
			__m256i h0 = _mm256_loadu_si256(
				reinterpret_cast<const __m256i*>(rows[0] + (size_t)(k + p * 2) * 4));
			__m256i h1 = _mm256_loadu_si256(
				reinterpret_cast<const __m256i*>(rows[1] + (size_t)(k + p * 2) * 4));
			__m256i sum = _mm256_add_epi32(_mm256_sll_epi32(h0, up),
				_mm256_mullo_epi32(_mm256_sub_epi32(h1, h0), w));
			acc[p] = _mm256_srl_epi32(_mm256_add_epi32(sum, half), shift);
		}
		// Packing works within each 128-bit half: the words come out as pixels 0 2 4 6 1 3 5 7.
		__m256i words = _mm256_packus_epi16(_mm256_packus_epi32(acc[0], acc[1]),
			_mm256_packus_epi32(acc[2], acc[3]));
		words = _mm256_permutevar8x32_epi32(words, order);
		__m256i nudge = _mm256_and_si256(
			_mm256_cmpeq_epi32(_mm256_and_si256(words, rgb), magic), low);
		_mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_xor_si256(words, nudge));
	}
	combine_rows_scalar(rows, weights, 2, k, columns, out, bits);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// Any number of rows, two pixels per register.
__attribute__((target("avx2"))) void
combine_rows_avx2(const int32* const* rows, const int32* weights, int32 count, int32 columns,
	uint32* out, int32 bits)
{
	const __m256i half = _mm256_set1_epi32(1 << (2 * bits - 1));
	const __m128i shift = _mm_cvtsi32_si128(2 * bits);
	const __m256i rgb = _mm256_set1_epi32(0x00ffffff);
	const __m256i magic = _mm256_set1_epi32((int32)B_TRANSPARENT_MAGIC_RGBA32);
	const __m256i low = _mm256_set1_epi32(1);
	const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
	int32 k = 0;
	for (; k + 7 < columns; k += 8) {
		__m256i acc[4] = {half, half, half, half};
		for (int32 t = 0; t < count; t++) {
			const __m256i w = _mm256_set1_epi32(weights[t]);
			const int32* row = rows[t] + (size_t)k * 4;
			for (int32 p = 0; p < 4; p++) {
				__m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + p * 8));
				acc[p] = _mm256_add_epi32(acc[p], _mm256_mullo_epi32(v, w));
			}
		}
		for (int32 p = 0; p < 4; p++)
			acc[p] = _mm256_srl_epi32(acc[p], shift);
		__m256i words = _mm256_packus_epi16(_mm256_packus_epi32(acc[0], acc[1]),
			_mm256_packus_epi32(acc[2], acc[3]));
		words = _mm256_permutevar8x32_epi32(words, order);
		__m256i nudge = _mm256_and_si256(
			_mm256_cmpeq_epi32(_mm256_and_si256(words, rgb), magic), low);
		_mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_xor_si256(words, nudge));
	}
	combine_rows_scalar(rows, weights, count, k, columns, out, bits);
}
#endif

void
combine_rows(const int32* const* rows, const int32* weights, int32 count, int32 columns,
	uint32* out, int32 bits)
{
#if defined(__x86_64__) || defined(__i386__)
	static const bool avx2 = __builtin_cpu_supports("avx2");
	static const bool sse41 = __builtin_cpu_supports("sse4.1");
	if (avx2 && count == 2) {
		combine_two_rows_avx2(rows, weights, columns, out, bits);
		return;
	}
	if (avx2) {
		combine_rows_avx2(rows, weights, count, columns, out, bits);
		return;
	}
	if (sse41) {
		combine_rows_sse41(rows, weights, count, columns, out, bits);
		return;
	}
#endif
	combine_rows_scalar(rows, weights, count, 0, columns, out, bits);
}

// Reductions by less than four in both directions take weights of kNarrowBits: a source pixel
// times its row's weight, summed over the rows of a destination row, stays within 255 * 128 and
// so fits a 16-bit lane, and every pixel is read and multiplied once, in 16-bit lanes, before
// the columns are summed. (The same precision as pixman's bilinear weights; stronger reductions
// keep kOneBits, where narrow weights would round the many small taps of a pixel away.)
bool
narrow_weights(int64 sourceWidth, int64 destWidth, int64 sourceHeight, int64 destHeight)
{
	return sourceWidth > destWidth && sourceWidth < 4 * destWidth && sourceHeight > destHeight
		&& sourceHeight < 4 * destHeight;
}

#if defined(__x86_64__) || defined(__i386__)
// The columns of one part for reduce_row_avx2: where each one's taps start in the part's span,
// and per group of four taps a register of their weights, the first two for the low half and
// the other two for the high one, each pair repeated for the four channels.
struct NarrowColumns {
	int32 groups = 0;
	std::vector<int32> first;
	std::vector<int16> weights; // per column and group, 16 values
};

void
make_narrow_columns(const Taps& tx, int32 from, int32 columns, int32 spanFrom, int32 sourceLeft,
	NarrowColumns& out)
{
	int32 most = 0;
	for (int32 k = 0; k < columns; k++)
		most = std::max(most, tx.count[from + k]);
	out.groups = (most + 3) / 4;
	out.first.resize(columns);
	out.weights.assign((size_t)columns * out.groups * 16, 0);
	for (int32 k = 0; k < columns; k++) {
		int32 i = from + k;
		out.first[k] = sourceLeft + tx.first[i] - spanFrom;
		const int32* w = tx.weights.data() + tx.offset[i];
		int16* to = out.weights.data() + (size_t)k * out.groups * 16;
		for (int32 t = 0; t < tx.count[i]; t++) {
			int32 group = t / 4, within = t % 4;
			// Lane half (within / 2), pair member (within % 2), for each channel.
			for (int32 ch = 0; ch < 4; ch++)
				to[group * 16 + (within / 2) * 8 + ch * 2 + within % 2] = (int16)w[t];
		}
	}
}

// Columns k and k + 1 of reduce_row_avx2: their rounded (b, g, r, a) side by side.
template <int32 kGroups>
__attribute__((target("avx2"), always_inline)) inline __m256i
narrow_pair_avx2(const int16* sums, const int32* __restrict firsts, const __m256i* weights,
	int32 k)
{
	const int32 groups = kGroups;
	const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7,
		14, 15, 0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
	const __m256i half = _mm256_set1_epi32(1 << (2 * kNarrowBits - 1));
	__m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
	for (int32 g = 0; g < groups; g++) {
		__m256i va = _mm256_loadu_si256(
			reinterpret_cast<const __m256i*>(sums + (size_t)(firsts[k] + g * 4) * 4));
		__m256i vb = _mm256_loadu_si256(
			reinterpret_cast<const __m256i*>(sums + (size_t)(firsts[k + 1] + g * 4) * 4));
		a = _mm256_add_epi32(a, _mm256_madd_epi16(_mm256_shuffle_epi8(va, interleave),
			_mm256_loadu_si256(weights + (size_t)k * groups + g)));
		b = _mm256_add_epi32(b, _mm256_madd_epi16(_mm256_shuffle_epi8(vb, interleave),
			_mm256_loadu_si256(weights + (size_t)(k + 1) * groups + g)));
	}
	__m256i sum = _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20),
		_mm256_permute2x128_si256(a, b, 0x31));
	return _mm256_srai_epi32(_mm256_add_epi32(sum, half), 2 * kNarrowBits);
}

// Columns from..to - 1 of reduce_row_avx2, eight at a time (as many as there are groups of
// eight), each with kGroups groups of taps; returns the column reached. While the columns are
// summed, the source rows of the next destination row that are not this one's come into the
// cache (*aheadDone of their `aheadBytes` bytes so far), so that the memory is busy all along.
template <int32 kGroups>
__attribute__((target("avx2"))) int32
narrow_columns_avx2(const int16* sums, const int32* __restrict firsts, const __m256i* weights,
	int32 from, int32 to, int32 columnCount, uint32* out, const uint8* const* ahead,
	int32 aheadCount, size_t aheadBytes, size_t* aheadDone)
{
	const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
	const __m256i rgb = _mm256_set1_epi32(0x00ffffff);
	const __m256i magic = _mm256_set1_epi32((int32)B_TRANSPARENT_MAGIC_RGBA32);
	const __m256i low = _mm256_set1_epi32(1);
	size_t done = *aheadDone;
	int32 k = from;
	for (; k + 7 < to; k += 8) {
		if (aheadCount > 0) {
			size_t target = (size_t)(k + 8) * aheadBytes / columnCount;
			for (; done < target; done += 64) {
				for (int32 t = 0; t < aheadCount; t++)
					_mm_prefetch(reinterpret_cast<const char*>(ahead[t] + done), _MM_HINT_T0);
			}
		}
		__m256i p0 = narrow_pair_avx2<kGroups>(sums, firsts, weights, k);
		__m256i p1 = narrow_pair_avx2<kGroups>(sums, firsts, weights, k + 2);
		__m256i p2 = narrow_pair_avx2<kGroups>(sums, firsts, weights, k + 4);
		__m256i p3 = narrow_pair_avx2<kGroups>(sums, firsts, weights, k + 6);
		// Packing works within each 128-bit half: the words come out as 0 2 4 6 1 3 5 7.
		__m256i words = _mm256_packus_epi16(_mm256_packus_epi32(p0, p1),
			_mm256_packus_epi32(p2, p3));
		words = _mm256_permutevar8x32_epi32(words, order);
		__m256i nudge = _mm256_and_si256(
			_mm256_cmpeq_epi32(_mm256_and_si256(words, rgb), magic), low);
		_mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_xor_si256(words, nudge));
	}
	*aheadDone = done;
	return k;
}

// The rows of reduce_row_avx2 summed from pixel x on, eight pixels at a time, while x is below
// `need` and eight pixels remain in the span; returns the pixel reached. kCount rows (0: any
// number, `count`), two by two: their bytes interleaved, times their pair of weights in one
// maddubs (which cannot saturate: a pair's weights add up to at most kNarrowOne). Unpacking
// works within 128-bit halves, so the sums come out as pixels 0 1 4 5 and 2 3 6 7 and are put
// back in order when stored. Rows from `checked` on are searched for the transparent value.
template <int32 kCount>
__attribute__((target("avx2"))) int32
narrow_rows_avx2(const uint8* const* rows, const __m256i* pairWeights, int32 count,
	int32 checked, int32 x, int32 need, int32 span, int16* sums, __m256i* hits)
{
	const __m256i rgb = _mm256_set1_epi32(0x00ffffff);
	const __m256i magic = _mm256_set1_epi32((int32)B_TRANSPARENT_MAGIC_RGBA32);
	const int32 rowCount = kCount != 0 ? kCount : count;
	const int32 pairs = (rowCount + 1) / 2;
	__m256i found = *hits;
	for (; x < need && x + 7 < span; x += 8) {
		__m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
		for (int32 q = 0; q < pairs; q++) {
			__m256i a = _mm256_loadu_si256(
				reinterpret_cast<const __m256i*>(rows[2 * q] + (size_t)x * 4));
			if (2 * q >= checked)
				found = _mm256_or_si256(found, _mm256_cmpeq_epi32(_mm256_and_si256(a, rgb), magic));
			__m256i b = _mm256_setzero_si256();
			if (2 * q + 1 < rowCount) {
				b = _mm256_loadu_si256(
					reinterpret_cast<const __m256i*>(rows[2 * q + 1] + (size_t)x * 4));
				if (2 * q + 1 >= checked) {
					found = _mm256_or_si256(found,
						_mm256_cmpeq_epi32(_mm256_and_si256(b, rgb), magic));
				}
			}
			lo = _mm256_add_epi16(lo,
				_mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), pairWeights[q]));
			hi = _mm256_add_epi16(hi,
				_mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), pairWeights[q]));
		}
		_mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + (size_t)x * 4),
			_mm256_permute2x128_si256(lo, hi, 0x20));
		_mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + (size_t)(x + 4) * 4),
			_mm256_permute2x128_si256(lo, hi, 0x31));
	}
	*hits = found;
	return x;
}

// One destination row of a narrow reduction of opaque 32-bit pixels: the `count` source rows
// (pointing at the span's first pixel; the first `checked` of them known to hold no transparent
// pixel in the span) summed with their weights into `sums` (16-bit lanes, b g r a per pixel,
// zero past the span), then the columns' taps summed from there and rounded into B_RGB32 words.
// The two go along the row together, a stretch of columns at a time, so that the sums are still
// in the first-level cache when the columns read them. False when a pixel of the span is the
// transparent value: the row then takes the general way (which writes each of its pixels
// again, so that what was written to `out` does not matter).
__attribute__((target("avx2"))) bool
reduce_row_avx2(const uint8* const* rows, const int32* rowWeights, int32 count, int32 checked,
	int32 span, const NarrowColumns& columns, int32 columnCount, int16* sums, uint32* out,
	const uint8* const* ahead, int32 aheadCount)
{
	const __m128i rgb = _mm_set1_epi32(0x00ffffff);
	const __m128i magic = _mm_set1_epi32((int32)B_TRANSPARENT_MAGIC_RGBA32);
	__m128i hits = _mm_setzero_si128();
	__m256i hits8 = _mm256_setzero_si256();
	__m256i w[8];
	for (int32 t = 0; t < count; t++)
		w[t] = _mm256_set1_epi16((int16)rowWeights[t]);
	bool byteWeights = true;
	for (int32 t = 0; t < count; t++)
		byteWeights = byteWeights && rowWeights[t] < 128;
	// The weights of the rows two by two, for narrow_rows_avx2.
	__m256i pairWeights[4];
	int32 pairs = (count + 1) / 2;
	for (int32 q = 0; q < pairs; q++) {
		int32 second = 2 * q + 1 < count ? rowWeights[2 * q + 1] : 0;
		pairWeights[q] = _mm256_set1_epi16((int16)(rowWeights[2 * q] | second << 8));
	}

	const int32* __restrict firsts = columns.first.data();
	const __m256i* weights = reinterpret_cast<const __m256i*>(columns.weights.data());
	const int32 groups = columns.groups;
	const size_t aheadBytes = (size_t)span * 4;
	size_t aheadDone = 0;
	const int32 kStretch = 128; // columns
	int32 x = 0;
	bool zeroed = false;
	for (int32 k = 0; k < columnCount;) {
		int32 end = std::min(columnCount, k + kStretch);
		// The source pixels the stretch reads (past the span: the zeros).
		int32 need = end == columnCount ? span : std::min(span, firsts[end - 1] + groups * 4);
		if (byteWeights) {
			switch (count) {
				case 2:
					x = narrow_rows_avx2<2>(rows, pairWeights, count, checked, x, need, span,
						sums, &hits8);
					break;
				case 3:
					x = narrow_rows_avx2<3>(rows, pairWeights, count, checked, x, need, span,
						sums, &hits8);
					break;
				case 4:
					x = narrow_rows_avx2<4>(rows, pairWeights, count, checked, x, need, span,
						sums, &hits8);
					break;
				default:
					x = narrow_rows_avx2<0>(rows, pairWeights, count, checked, x, need, span,
						sums, &hits8);
					break;
			}
		}
		for (; x < need && x + 3 < span; x += 4) {
			__m256i acc = _mm256_setzero_si256();
			for (int32 t = 0; t < count; t++) {
				__m128i raw =
					_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + (size_t)x * 4));
				hits = _mm_or_si128(hits, _mm_cmpeq_epi32(_mm_and_si128(raw, rgb), magic));
				acc = _mm256_add_epi16(acc, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(raw), w[t]));
			}
			_mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + (size_t)x * 4), acc);
		}
		if (x < need) {
			// The last few pixels of the span, and the zeros after it.
			for (; x < span; x++) {
				for (int32 ch = 0; ch < 4; ch++) {
					int32 sum = 0;
					for (int32 t = 0; t < count; t++)
						sum += rows[t][(size_t)x * 4 + ch] * rowWeights[t];
					sums[(size_t)x * 4 + ch] = (int16)sum;
				}
				for (int32 t = 0; t < count; t++) {
					uint32 pixel;
					memcpy(&pixel, rows[t] + (size_t)x * 4, 4);
					if ((pixel & 0x00ffffffu) == B_TRANSPARENT_MAGIC_RGBA32)
						return false;
				}
			}
		}
		if (x >= span && !zeroed) {
			memset(sums + (size_t)span * 4, 0, (size_t)8 * 4 * sizeof(int16));
			zeroed = true;
		}
		if (_mm_movemask_epi8(hits) != 0 || !_mm256_testz_si256(hits8, hits8))
			return false;
		k = groups == 1
			? narrow_columns_avx2<1>(sums, firsts, weights, k, end, columnCount, out, ahead,
				aheadCount, aheadBytes, &aheadDone)
			: narrow_columns_avx2<2>(sums, firsts, weights, k, end, columnCount, out, ahead,
				aheadCount, aheadBytes, &aheadDone);
		if (k < end) {
			// The last few columns (only the last stretch has fewer than eight left).
			const int16* cw = columns.weights.data();
			for (; k < end; k++) {
				uint32 c[4];
				for (int32 ch = 0; ch < 4; ch++) {
					int32 sum = 1 << (2 * kNarrowBits - 1);
					for (int32 t = 0; t < groups * 4; t++) {
						int32 weight
							= cw[((size_t)k * groups + t / 4) * 16 + ((t % 4) / 2) * 8 + t % 2];
						sum += sums[(size_t)(firsts[k] + t) * 4 + ch] * weight;
					}
					c[ch] = (uint32)sum >> (2 * kNarrowBits);
				}
				uint32 v = c[0] | c[1] << 8 | c[2] << 16 | c[3] << 24;
				if ((v & 0x00ffffffu) == B_TRANSPARENT_MAGIC_RGBA32)
					v ^= 1;
				out[k] = v;
			}
		}
	}
	return true;
}
#endif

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
	if (fScale != 1)
		return _ScaledBitmap(bitmap, source, dest);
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
	const bool narrow = narrow_weights(sw, dw, sh, dh);
	const int32 one = narrow ? kNarrowOne : kOne;
	const int32 bits = narrow ? kNarrowBits : kOneBits;
	auto build = [one](int32 srcSize, int64 dstSize, int32 from, int32 n, Taps& taps) {
		// make_taps for a sub-range [from, from + n) of a destination of dstSize pixels.
		Taps full;
		if (dstSize <= 8192) {
			make_taps(srcSize, (int32)dstSize, full, one);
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
		taps.weights.assign(1, one);
		for (int32 i = 0; i < n; i++) {
			taps.first[i] = (int32)std::min<int64>(srcSize - 1, (int64)(from + i) * srcSize / dstSize);
			taps.offset[i] = 0;
		}
	};
	build((int32)sw, dw, vis.left - d.left, visW, tx);
	build((int32)sh, dh, vis.top - d.top, visH, ty);
	bool copy = fState.mode == B_OP_COPY;

	// Separable filter: each needed source row is filtered horizontally once into (b, g, r, a)
	// sums per destination column, weighted by validity so that transparent pixels weigh
	// nothing (their weight sums go to a separate array; rows without transparent pixels
	// weigh `one` everywhere and need none); the rows are then combined vertically. A pixel all
	// of whose source pixels are opaque has a weight of exactly one * one, so its division is
	// a shift: the vectorised loops take those, the others divide. Narrow reductions of 32-bit
	// pictures go the other way round for their opaque rows (reduce_row_avx2); integer sums in
	// either order are the same.
	int32 maxRows = 1;
	for (int32 j = 0; j < visH; j++)
		maxRows = std::max(maxRows, ty.count[j]);
	int32 slots = maxRows + 1;
	bool src32 = srcSpace == B_RGB32 || srcSpace == B_RGBA32;
	bool dst32 = fSurface.space == B_RGB32 || fSurface.space == B_RGBA32;
	const color_map* palette = system_colors();
	for (int32 n = 0; n < fClip.CountRects(); n++) {
		const clipping_rect& c = fClip.Rects()[n];
		clipping_rect part = {std::max(c.left, vis.left), std::max(c.top, vis.top),
			std::min(c.right, vis.right), std::min(c.bottom, vis.bottom)};
		if (part.left > part.right || part.top > part.bottom)
			continue;
		_Touch(part.left, part.top, part.right, part.bottom);
		int32 columns = part.right - part.left + 1;
		int32 firstColumn = part.left - vis.left;
		ScaleRows rows(slots, columns);
		PairTaps pairs;
		make_pair_taps(tx, firstColumn, columns, pairs);
		QuadTaps quads;
		if (src32 && !pairs.usable && has_avx2())
			make_quad_taps(tx, firstColumn, columns, bitmap.width - s.left, quads);
		// The source columns the part reads.
		int32 spanFrom = s.left + tx.first[firstColumn];
		int32 spanTo = s.left + tx.first[firstColumn + columns - 1]
			+ tx.count[firstColumn + columns - 1] - 1;
		auto filtered_row = [&](int32 sy) -> int32 {
			int32 slot = sy % slots;
			if (rows.row[slot] == sy)
				return slot;
			rows.row[slot] = sy;
			const uint8* row = bitmap.Row(s.top + sy);
			int32* out = rows.Sums(slot);
			if (src32 && quads.columns > 0) {
				// The leading columns check their pixels as they filter them (reading a few of
				// weight zero besides, which at worst sends the row the long way); the others
				// are checked first.
				int32 rest = columns - quads.columns;
				if (rest == 0
					|| !has_transparent32(row, s.left + tx.first[firstColumn + quads.columns],
						spanTo)) {
#if defined(__x86_64__) || defined(__i386__)
					bool transparent = filter_quads_avx2(
						reinterpret_cast<const uint32*>(row + s.left * 4), quads, out);
#else
					bool transparent = true;
#endif
					if (!transparent) {
						if (rest > 0)
							filter_row32(row + s.left * 4, tx, pairs, firstColumn + quads.columns,
								rest, out + (size_t)quads.columns * 4);
						rows.clean[slot] = true;
						return slot;
					}
				}
			} else if (src32 && !has_transparent32(row, spanFrom, spanTo)) {
				rows.clean[slot] = true;
				filter_row32(row + s.left * 4, tx, pairs, firstColumn, columns, out);
				return slot;
			}
			rows.clean[slot] = false;
			uint32* weightsOut = rows.Weights(slot);
			for (int32 k = 0; k < columns; k++) {
				int32 i = firstColumn + k;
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
				int32* o = out + (size_t)k * 4;
				o[0] = (int32)b, o[1] = (int32)g, o[2] = (int32)r, o[3] = (int32)a;
				weightsOut[k] = w;
			}
			return slot;
		};
		std::vector<const int32*> sumsOf(maxRows);
		std::vector<const uint32*> weightsOf(maxRows);
		std::vector<uint32> packed(columns);
#if defined(__x86_64__) || defined(__i386__)
		// Narrow reductions of 32-bit pixels sum each destination row's source rows first.
		const bool narrowRows = narrow && src32 && has_avx2() && maxRows <= 8;
		NarrowColumns narrowColumns;
		std::vector<int16> narrowSums;
		// The last source row the fast way found clean (its span, that is).
		int32 cleanThrough = -1;
		if (narrowRows) {
			make_narrow_columns(tx, firstColumn, columns, spanFrom, s.left, narrowColumns);
			narrowSums.resize((size_t)(spanTo - spanFrom + 1 + 8) * 4);
		}
#endif
		for (int32 y = part.top; y <= part.bottom; y++) {
			int32 j = y - vis.top;
			const int32* weights = ty.weights.data() + ty.offset[j];
			int32 count = ty.count[j];
#if defined(__x86_64__) || defined(__i386__)
			if (narrowRows) {
				const uint8* sourceRows[8];
				for (int32 t = 0; t < count; t++)
					sourceRows[t] = bitmap.Row(s.top + ty.first[j] + t) + (size_t)spanFrom * 4;
				// The rows the next destination row adds.
				const uint8* aheadRows[8];
				int32 aheadCount = 0;
				if (y < part.bottom) {
					int32 last = ty.first[j] + count - 1;
					for (int32 t = 0; t < ty.count[j + 1] && aheadCount < 8; t++) {
						if (ty.first[j + 1] + t > last)
							aheadRows[aheadCount++]
								= bitmap.Row(s.top + ty.first[j + 1] + t) + (size_t)spanFrom * 4;
					}
				}
				uint8* dstRow = fSurface.Row(y);
				bool direct = copy && dst32;
				uint32* to = direct ? reinterpret_cast<uint32*>(dstRow) + part.left : packed.data();
				int32 checked = std::clamp(cleanThrough - ty.first[j] + 1, 0, count);
				if (reduce_row_avx2(sourceRows, weights, count, checked, spanTo - spanFrom + 1,
						narrowColumns, columns, narrowSums.data(), to, aheadRows, aheadCount)) {
					cleanThrough = ty.first[j] + count - 1;
					if (!direct) {
						for (int32 k = 0; k < columns; k++) {
							uint32 v = packed[k];
							rgb_color out = {(uint8)(v >> 16), (uint8)(v >> 8), (uint8)v,
								(uint8)(v >> 24)};
							blender.PutSource(dstRow, part.left + k, out, false, -1);
						}
					}
					continue;
				}
			}
#endif
			bool clean = true;
			for (int32 t = 0; t < count; t++) {
				int32 slot = filtered_row(ty.first[j] + t);
				sumsOf[t] = rows.Sums(slot);
				weightsOf[t] = rows.clean[slot] ? nullptr : rows.Weights(slot);
				clean = clean && rows.clean[slot];
			}
			uint8* dstRow = fSurface.Row(y);
			bool direct = copy && dst32;
			if (clean) {
				// Every source pixel opaque: shifts, many pixels at a time.
				uint32* to = direct ? reinterpret_cast<uint32*>(dstRow) + part.left : packed.data();
				combine_rows(sumsOf.data(), weights, count, columns, to, bits);
				if (!direct) {
					for (int32 k = 0; k < columns; k++) {
						uint32 v = packed[k];
						rgb_color out = {(uint8)(v >> 16), (uint8)(v >> 8), (uint8)v,
							(uint8)(v >> 24)};
						blender.PutSource(dstRow, part.left + k, out, false, -1);
					}
				}
				continue;
			}
			for (int32 k = 0; k < columns; k++) {
				uint64 r = 0, g = 0, b = 0, a = 0, wsum = 0;
				for (int32 t = 0; t < count; t++) {
					const int32* v = sumsOf[t] + (size_t)k * 4;
					uint64 wy = (uint64)weights[t];
					b += (uint64)v[0] * wy;
					g += (uint64)v[1] * wy;
					r += (uint64)v[2] * wy;
					a += (uint64)v[3] * wy;
					wsum += (weightsOf[t] != nullptr ? weightsOf[t][k] : (uint32)one) * wy;
				}
				int32 x = part.left + k;
				if (wsum * 2 < (uint64)one * one) {
					// Mostly transparent: the result is transparent.
					blender.PutSource(dstRow, x, B_TRANSPARENT_32_BIT, true, -1);
					continue;
				}
				rgb_color out = {(uint8)((r + wsum / 2) / wsum), (uint8)((g + wsum / 2) / wsum),
					(uint8)((b + wsum / 2) / wsum), (uint8)((a + wsum / 2) / wsum)};
				// A filtered colour that happens to equal the transparent value would vanish.
				if (is_transparent_color(out))
					out.blue ^= 1;
				if (direct) {
					uint8* p = dstRow + x * 4;
					p[0] = out.blue, p[1] = out.green, p[2] = out.red, p[3] = out.alpha;
					continue;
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
	if (fScale != 1)
		return _ScaledTiledBitmap(bitmap, source, area, phase);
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
	if (fScale != 1)
		return _ScaledCopyBits(source, dest);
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
