// Colours, colour spaces, patterns and drawing modes.
//
// rgb_color is the colour of every drawing call (components in 0..255, alpha 255 is opaque).
// The system palette is fixed for the life of the process and identical in every process: a
// 6x6x6 colour cube, a ramp of greys, a few desktop colours and, at index B_TRANSPARENT_8_BIT,
// the transparent entry (see GraphicsDefs.cpp for the layout). system_colors() returns it with
// its inverse table, which maps a 15-bit colour (r5g5b5, red in bits 10..14) to the nearest
// palette index; the transparent index is never the answer of that table.
#pragma once

#include <support/SupportDefs.h>

struct rgb_color {
	uint8 red;
	uint8 green;
	uint8 blue;
	uint8 alpha;

	rgb_color& set_to(uint8 r, uint8 g, uint8 b, uint8 a = 255)
	{
		red = r;
		green = g;
		blue = b;
		alpha = a;
		return *this;
	}

	bool operator==(const rgb_color& other) const
	{
		return red == other.red && green == other.green && blue == other.blue
			&& alpha == other.alpha;
	}
	bool operator!=(const rgb_color& other) const { return !(*this == other); }
};

inline rgb_color
make_color(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255)
{
	rgb_color color = {red, green, blue, alpha};
	return color;
}

// The palette index that means "no pixel here" in B_CMAP8 bitmaps (icons' background).
#define B_TRANSPARENT_8_BIT 0xff
#define B_TRANSPARENT_MAGIC_CMAP8 0xff
// The colour that means "no pixel here" in 32-bit bitmaps and, as a view colour, "do not erase".
// In B_RGB32 memory (blue, green, red, alpha) it is the word 0x00777477. Pixels are compared on
// red, green and blue only: the fourth byte of a B_RGB32 pixel does not make it opaque.
#define B_TRANSPARENT_MAGIC_RGBA32 0x00777477u
extern const rgb_color B_TRANSPARENT_COLOR;
extern const rgb_color B_TRANSPARENT_32_BIT;

// An 8x8 two-colour pattern: a set bit draws the high colour, a clear bit the low colour. Row r
// is data[r]; the leftmost pixel of a row is the highest bit. Patterns are anchored at the
// origin of the coordinate system they are drawn in, so they line up across calls.
struct pattern {
	uint8 data[8];

	bool operator==(const pattern& other) const;
	bool operator!=(const pattern& other) const { return !(*this == other); }
};

extern const pattern B_SOLID_HIGH;
extern const pattern B_SOLID_LOW;
extern const pattern B_MIXED_COLORS;

struct color_map {
	int32 id;
	rgb_color color_list[256];
	// inversion_map[i]: the index of the colour closest to the inverse of colour i.
	uint8 inversion_map[256];
	// index_map[(r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)]: the closest palette index.
	uint8 index_map[32768];
	uint32 reserved[8];
};

const color_map* system_colors();

// Nearest palette index of a colour through the inverse table; alpha is ignored, and the red,
// green and blue of B_TRANSPARENT_32_BIT give B_TRANSPARENT_8_BIT.
uint8 index_for_color(rgb_color color);

enum color_space : uint32 {
	B_NO_COLOR_SPACE = 0x0000,

	// Little-endian (memory order lowest byte first) formats, the host's.
	B_RGB32 = 0x0008,  // blue, green, red, unused (kept as is)
	B_RGBA32 = 0x2008, // blue, green, red, alpha
	B_RGB24 = 0x0003,  // blue, green, red
	B_RGB16 = 0x0005,  // 5-6-5 in a little-endian 16-bit word
	B_RGB15 = 0x0010,  // x-5-5-5 in a little-endian 16-bit word
	B_RGBA15 = 0x2010, // 1-5-5-5
	B_CMAP8 = 0x0004,  // index into the system palette
	B_GRAY8 = 0x0002,  // luminance
	B_GRAY1 = 0x0001,  // one bit a pixel, leftmost pixel in the highest bit, 1 = black

	// Big-endian orders, named for completeness; bitmaps refuse them.
	B_RGB32_BIG = 0x1008,
	B_RGBA32_BIG = 0x3008,
	B_RGB24_BIG = 0x1003,
	B_RGB16_BIG = 0x1005,
	B_RGB15_BIG = 0x1010,
	B_RGBA15_BIG = 0x3010,
};

// Bytes per pixel of a colour space (0 for B_GRAY1 and unknown spaces), and whether the layer
// can hold and draw bitmaps of it.
size_t bytes_per_pixel(color_space space);
bool bitmaps_support_space(color_space space, uint32* supportFlags);

enum drawing_mode : uint32 {
	B_OP_COPY = 0,
	B_OP_OVER = 1,
	B_OP_ERASE = 2,
	B_OP_INVERT = 3,
	B_OP_ADD = 4,
	B_OP_SUBTRACT = 5,
	B_OP_ALPHA = 6,
	B_OP_BLEND = 7,
	B_OP_MIN = 8,
	B_OP_MAX = 9,
	B_OP_SELECT = 10,
};

enum source_alpha : uint32 {
	B_PIXEL_ALPHA = 0,	// each source pixel's own alpha (a fill: the colour's alpha)
	B_CONSTANT_ALPHA = 1, // the high colour's alpha for every pixel
};

enum alpha_function : uint32 {
	B_ALPHA_OVERLAY = 0,   // blend the colour; the destination's alpha is kept
	B_ALPHA_COMPOSITE = 1, // Porter-Duff "over": colour and alpha are composited
};

// Line ends and joins (accepted and kept in the drawing state; thick lines use butt ends).
enum cap_mode : uint32 {
	B_ROUND_CAP = 0,
	B_BUTT_CAP = 1,
	B_SQUARE_CAP = 2,
};

enum join_mode : uint32 {
	B_ROUND_JOIN = 0,
	B_MITER_JOIN = 1,
	B_BEVEL_JOIN = 2,
	B_BUTT_JOIN = 3,
	B_SQUARE_JOIN = 4,
};

#define B_DEFAULT_MITER_LIMIT 10.0f

enum {
	B_8_BIT_640x480 = 0x00000001,
	B_8_BIT_800x600 = 0x00000002,
	B_8_BIT_1024x768 = 0x00000004,
	B_32_BIT_640x480 = 0x00000040,
	B_32_BIT_800x600 = 0x00000080,
	B_32_BIT_1024x768 = 0x00000100,
};

enum {
	B_VIEWS_SUPPORT_DRAW_BITMAP = 0x1,
	B_BITMAPS_SUPPORT_ATTACHED_VIEWS = 0x2,
};
