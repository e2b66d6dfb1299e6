// Reading and writing single pixels of every colour space (private to the interface kit).
#pragma once

#include <interface/GraphicsDefs.h>

namespace BPrivate {

// Alpha is left out of the comparison, so a colour with the transparent red, green and blue counts
// as transparent whatever its alpha.
inline bool
is_transparent_color(rgb_color c)
{
	return c.red == B_TRANSPARENT_32_BIT.red && c.green == B_TRANSPARENT_32_BIT.green
		&& c.blue == B_TRANSPARENT_32_BIT.blue;
}

// The weights add up to 1000 and the added 500 rounds to the nearest value: white stays 255, and
// pure red gives (76245 + 500) / 1000 = 76.
inline uint8
gray_of(rgb_color c)
{
	return (uint8)((c.red * 299 + c.green * 587 + c.blue * 114 + 500) / 1000);
}

// The caller passes the start of the right row and an x inside it, as neither is checked here. A
// space without a case reads as opaque black.
inline rgb_color
read_pixel(const uint8* row, int32 x, color_space space)
{
	switch (space) {
	case B_RGB32:
	case B_RGBA32: {
		const uint8* p = row + x * 4;
		return rgb_color{p[2], p[1], p[0], p[3]};
	}
	case B_RGB24: {
		const uint8* p = row + x * 3;
		return rgb_color{p[2], p[1], p[0], 255};
	}
	case B_RGB16: {
		uint16 v = (uint16)(row[x * 2] | (row[x * 2 + 1] << 8));
		uint8 r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
		// The top bits are repeated in the low ones so that the full range is reached: 31 becomes
		// 248 | 7 = 255, where a plain shift would stop at 248.
		return rgb_color{(uint8)(r << 3 | r >> 2), (uint8)(g << 2 | g >> 4),
			(uint8)(b << 3 | b >> 2), 255};
	}
	case B_RGB15:
	case B_RGBA15: {
		uint16 v = (uint16)(row[x * 2] | (row[x * 2 + 1] << 8));
		uint8 r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
		uint8 a = space == B_RGBA15 ? ((v & 0x8000) ? 255 : 0) : 255;
		return rgb_color{(uint8)(r << 3 | r >> 2), (uint8)(g << 3 | g >> 2),
			(uint8)(b << 3 | b >> 2), a};
	}
	case B_CMAP8:
		return system_colors()->color_list[row[x]];
	case B_GRAY8:
		return rgb_color{row[x], row[x], row[x], 255};
	case B_GRAY1: {
		// The leftmost pixel is the highest bit and a set bit is black: x = 10 tests 0x20 in byte
		// 1.
		bool black = (row[x >> 3] & (0x80 >> (x & 7))) != 0;
		uint8 v = black ? 0 : 255;
		return rgb_color{v, v, v, 255};
	}
	default:
		return rgb_color{0, 0, 0, 255};
	}
}

// Whether a pixel is the space's transparent value.
inline bool
is_transparent_pixel(const uint8* row, int32 x, color_space space)
{
	switch (space) {
	case B_RGB32:
	case B_RGBA32: {
		const uint8* p = row + x * 4;
		return p[0] == B_TRANSPARENT_32_BIT.blue && p[1] == B_TRANSPARENT_32_BIT.green
			&& p[2] == B_TRANSPARENT_32_BIT.red;
	}
	case B_CMAP8:
		return row[x] == B_TRANSPARENT_8_BIT;
	case B_RGBA15:
		// Pixels are stored low byte first, so the alpha bit sits in the second byte. The colour
		// bits do not matter.
		return (row[x * 2 + 1] & 0x80) == 0;
	default:
		return false;
	}
}

inline void
write_pixel(uint8* row, int32 x, color_space space, rgb_color c)
{
	switch (space) {
	case B_RGB32:
	case B_RGBA32: {
		uint8* p = row + x * 4;
		p[0] = c.blue;
		p[1] = c.green;
		p[2] = c.red;
		p[3] = c.alpha;
		break;
	}
	case B_RGB24: {
		uint8* p = row + x * 3;
		p[0] = c.blue;
		p[1] = c.green;
		p[2] = c.red;
		break;
	}
	case B_RGB16: {
		uint16 v = (uint16)(((c.red >> 3) << 11) | ((c.green >> 2) << 5) | (c.blue >> 3));
		row[x * 2] = (uint8)v;
		row[x * 2 + 1] = (uint8)(v >> 8);
		break;
	}
	case B_RGB15:
	case B_RGBA15: {
		uint16 v = (uint16)(((c.red >> 3) << 10) | ((c.green >> 3) << 5) | (c.blue >> 3));
		// B_RGB15 pixels get the top bit whatever their alpha; for B_RGBA15 it is the alpha, cut
		// at 128.
		if (space == B_RGB15 || c.alpha >= 128)
			v |= 0x8000;
		row[x * 2] = (uint8)v;
		row[x * 2 + 1] = (uint8)(v >> 8);
		break;
	}
	case B_CMAP8:
		row[x] = index_for_color(c);
		break;
	case B_GRAY8:
		row[x] = gray_of(c);
		break;
	case B_GRAY1:
		// Only this pixel's bit changes, because the other seven in the byte belong to its
		// neighbours.
		if (gray_of(c) < 128)
			row[x >> 3] |= (uint8)(0x80 >> (x & 7));
		else
			row[x >> 3] &= (uint8)~(0x80 >> (x & 7));
		break;
	default:
		break;
	}
}

} // namespace BPrivate
