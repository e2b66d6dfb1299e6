// A pixel buffer the rasteriser draws into or reads from.
//
// A surface only describes memory it does not own: the first byte of the top row, the distance
// between rows, the colour space and the size in pixels. Its bounds are (0, 0, width - 1,
// height - 1). Window backing stores and bitmaps hand out surfaces of their buffers; the owner
// keeps the buffer alive and unchanged in size while a painter uses it. Rows of 32-bit spaces
// start on 4-byte boundaries.
#pragma once

#include <interface/GraphicsDefs.h>
#include <interface/Rect.h>

namespace BPrivate {

struct Surface {
	uint8* bits = nullptr;
	int32 bytesPerRow = 0;
	color_space space = B_NO_COLOR_SPACE;
	int32 width = 0;
	int32 height = 0;

	Surface() = default;
	Surface(void* bits, int32 bytesPerRow, color_space space, int32 width, int32 height)
		: bits(static_cast<uint8*>(bits)), bytesPerRow(bytesPerRow), space(space), width(width),
		  height(height)
	{
	}

	bool IsValid() const { return bits != nullptr && width > 0 && height > 0; }
	BRect Bounds() const { return BRect(0, 0, width - 1, height - 1); }
	uint8* Row(int32 y) const { return bits + (size_t)y * bytesPerRow; }

	// Reads and writes one pixel as a colour, converting from and to the surface's space (the
	// palette for B_CMAP8). Coordinates must be inside the bounds.
	rgb_color ColorAt(int32 x, int32 y) const;
	void SetColorAt(int32 x, int32 y, rgb_color color) const;
};

} // namespace BPrivate
