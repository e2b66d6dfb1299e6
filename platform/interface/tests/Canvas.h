// A small RGB32 (or CMAP8) canvas for pixel-exact tests, drawn as text.
#pragma once

#include <interface/painter/Painter.h>

#include <string>
#include <vector>

namespace graphics_testing {

inline const rgb_color kWhite = {255, 255, 255, 255};
inline const rgb_color kBlack = {0, 0, 0, 255};

struct Canvas {
	int32 width;
	int32 height;
	color_space space;
	std::vector<uint8> pixels;
	BPrivate::Painter painter;

	Canvas(int32 w, int32 h, color_space cs = B_RGB32)
		: width(w), height(h), space(cs),
		  pixels((size_t)w * h * (cs == B_CMAP8 ? 1 : 4), 0)
	{
		painter.SetSurface(Surface());
		Clear(kWhite);
		painter.State().high = kBlack;
		painter.State().low = kWhite;
	}

	BPrivate::Surface Surface()
	{
		return BPrivate::Surface(pixels.data(), width * (space == B_CMAP8 ? 1 : 4), space, width,
			height);
	}

	void Clear(rgb_color c)
	{
		for (int32 y = 0; y < height; y++) {
			for (int32 x = 0; x < width; x++)
				Surface().SetColorAt(x, y, c);
		}
	}

	rgb_color At(int32 x, int32 y) { return Surface().ColorAt(x, y); }

	// One character a pixel: '.' white, '#' black, 'o' anything else.
	std::string Picture()
	{
		std::string s;
		for (int32 y = 0; y < height; y++) {
			for (int32 x = 0; x < width; x++) {
				rgb_color c = At(x, y);
				if (c.red == 255 && c.green == 255 && c.blue == 255)
					s += '.';
				else if (c.red == 0 && c.green == 0 && c.blue == 0)
					s += '#';
				else
					s += 'o';
			}
			s += '\n';
		}
		return s;
	}

	// The box of pixels that are not white; (0, 0, -1, -1) when none.
	BRect InkBounds()
	{
		BRect box;
		bool any = false;
		for (int32 y = 0; y < height; y++) {
			for (int32 x = 0; x < width; x++) {
				rgb_color c = At(x, y);
				if (c.red == 255 && c.green == 255 && c.blue == 255)
					continue;
				if (!any) {
					box = BRect(x, y, x, y);
					any = true;
				} else {
					box = box | BRect(x, y, x, y);
				}
			}
		}
		return box;
	}
};

// Joins rows into one picture string.
inline std::string
rows(std::initializer_list<const char*> lines)
{
	std::string s;
	for (const char* line : lines) {
		s += line;
		s += '\n';
	}
	return s;
}

} // namespace graphics_testing
