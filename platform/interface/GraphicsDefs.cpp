#include <interface/GraphicsDefs.h>

#include <support/Debug.h>

#include <cstring>

const rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};
const rgb_color B_TRANSPARENT_32_BIT = {0x77, 0x74, 0x77, 0x00};

const pattern B_SOLID_HIGH = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
const pattern B_SOLID_LOW = {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
const pattern B_MIXED_COLORS = {{0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}};

bool
pattern::operator==(const pattern& other) const
{
	return memcmp(data, other.data, sizeof data) == 0;
}

namespace {

// The palette, chosen once:
//   0..215    a 6x6x6 cube, index = 36 r + 6 g + b for the levels 0, 51, 102, 153, 204, 255;
//   216..241  26 greys 8 k (k = 1..30 except 6, 12, 19, 25, which the cube's greys already hold),
//             among them the panel grey 216 and its lighter and darker tints 240, 232, 184, 128;
//   242..254  desktop colours: the keyboard navigation blue (0, 0, 229), mid-tones the cube lacks;
//   255       B_TRANSPARENT_8_BIT, whose colour is B_TRANSPARENT_32_BIT.
// No two entries share a 15-bit colour, so every palette colour looks itself up through the
// inverse table: a flat picture of a palette colour dithers to that one index with no error.
const rgb_color kSystemColors[] = {
	{0, 0, 229, 255},	  // keyboard navigation
	{255, 128, 0, 255},	  // orange
	{128, 0, 0, 255},	  // dark red
	{0, 128, 0, 255},	  // dark green
	{0, 0, 128, 255},	  // dark blue
	{128, 128, 0, 255},	  // olive
	{0, 128, 128, 255},	  // teal
	{128, 0, 128, 255},	  // purple
	{255, 224, 0, 255},	  // gold
	{224, 224, 255, 255}, // lavender
	{64, 112, 176, 255},  // desktop blue
	{255, 176, 176, 255}, // pink
	{176, 255, 176, 255}, // light green
};

inline int32
key_of(rgb_color c)
{
	return ((c.red >> 3) << 10) | ((c.green >> 3) << 5) | (c.blue >> 3);
}

inline int32
distance(int32 r2, int32 g2, int32 b2, rgb_color c)
{
	// Both sides at twice the scale, so the bucket centres (8 k + 3.5) stay integral.
	int32 dr = r2 - 2 * c.red, dg = g2 - 2 * c.green, db = b2 - 2 * c.blue;
	return dr * dr + dg * dg + db * db;
}

void
build(color_map& map)
{
	memset(&map, 0, sizeof map);
	int32 n = 0;
	static const uint8 kLevels[6] = {0, 51, 102, 153, 204, 255};
	for (int r = 0; r < 6; r++) {
		for (int g = 0; g < 6; g++) {
			for (int b = 0; b < 6; b++)
				map.color_list[n++] = make_color(kLevels[r], kLevels[g], kLevels[b]);
		}
	}
	for (int k = 1; k <= 30; k++) {
		if (k == 6 || k == 12 || k == 19 || k == 25)
			continue;
		uint8 v = (uint8)(8 * k);
		map.color_list[n++] = make_color(v, v, v);
	}
	for (const rgb_color& c : kSystemColors)
		map.color_list[n++] = c;
	ASSERT_WITH_MESSAGE(n == 255, "the system palette has 255 colours and the transparent entry");
	map.color_list[B_TRANSPARENT_8_BIT] = B_TRANSPARENT_32_BIT;

	for (int32 key = 0; key < 32768; key++) {
		int32 r2 = ((key >> 10) & 31) * 16 + 7;
		int32 g2 = ((key >> 5) & 31) * 16 + 7;
		int32 b2 = (key & 31) * 16 + 7;
		// The nearest cube colour is found channel by channel; the rest by a search.
		auto level = [](int32 v2) { return (int32)((v2 + 51) / 102); };
		int32 best = level(r2) * 36 + level(g2) * 6 + level(b2);
		int32 bestDistance = distance(r2, g2, b2, map.color_list[best]);
		for (int32 i = 216; i < 255; i++) {
			int32 d = distance(r2, g2, b2, map.color_list[i]);
			if (d < bestDistance) {
				bestDistance = d;
				best = i;
			}
		}
		map.index_map[key] = (uint8)best;
	}
	for (int32 i = 0; i < 255; i++)
		map.index_map[key_of(map.color_list[i])] = (uint8)i;
	for (int32 i = 0; i < 256; i++) {
		rgb_color c = map.color_list[i];
		map.inversion_map[i] = i == B_TRANSPARENT_8_BIT
			? (uint8)B_TRANSPARENT_8_BIT
			: map.index_map[key_of(make_color(255 - c.red, 255 - c.green, 255 - c.blue))];
	}
}

} // namespace

const color_map*
system_colors()
{
	static const color_map* map = [] {
		static color_map storage;
		build(storage);
		return &storage;
	}();
	return map;
}

uint8
index_for_color(rgb_color color)
{
	if (color.red == B_TRANSPARENT_32_BIT.red && color.green == B_TRANSPARENT_32_BIT.green
		&& color.blue == B_TRANSPARENT_32_BIT.blue)
		return B_TRANSPARENT_8_BIT;
	return system_colors()->index_map[key_of(color)];
}

size_t
bytes_per_pixel(color_space space)
{
	switch (space) {
	case B_RGB32:
	case B_RGBA32:
		return 4;
	case B_RGB24:
		return 3;
	case B_RGB16:
	case B_RGB15:
	case B_RGBA15:
		return 2;
	case B_CMAP8:
	case B_GRAY8:
		return 1;
	default:
		return 0;
	}
}

bool
bitmaps_support_space(color_space space, uint32* supportFlags)
{
	bool supported = bytes_per_pixel(space) != 0 || space == B_GRAY1;
	if (supportFlags != nullptr) {
		*supportFlags = supported ? B_VIEWS_SUPPORT_DRAW_BITMAP : 0;
		if (space == B_RGB32 || space == B_RGBA32 || space == B_CMAP8)
			*supportFlags |= B_BITMAPS_SUPPORT_ATTACHED_VIEWS;
	}
	return supported;
}
