// Icon-theme pictures: the first byte picks PNG or SVG and the size (16 or 32, or an odd one),
// the rest is the file. Any file must be read or refused, never crash, hang or allocate wildly.
#include "tracker/icons/IconTheme.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 1)
		return 0;
	static const std::string folder = [] {
		char name[] = "/tmp/fuzz-icon-XXXXXX";
		return std::string(mkdtemp(name) ? name : "/tmp");
	}();
	bool svg = data[0] & 1;
	int sizes[] = {16, 32, 48, 7};
	int side = sizes[(data[0] >> 1) & 3];
	std::string path = folder + (svg ? "/icon.svg" : "/icon.png");
	FILE* file = fopen(path.c_str(), "wb");
	if (file == nullptr)
		return 0;
	fwrite(data + 1, 1, size - 1, file);
	fclose(file);
	std::vector<uint8_t> rgba;
	if (kits::icons::load_icon_file(path, side, &rgba)) {
		if (rgba.size() != (size_t)side * side * 4)
			__builtin_trap();
		std::vector<uint8_t> bits((size_t)side * side);
		kits::icons::rgba_to_cmap8(rgba.data(), side, bits.data());
	}
	return 0;
}
