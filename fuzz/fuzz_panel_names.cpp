// Entry names of any bytes through the file panel's display conversion: the result must be
// valid UTF-8 without control characters, and a name that already is stays as it was.
#include "tracker/panel/PanelWindow.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Whether text is valid UTF-8 (shortest forms, no surrogates) free of C0, DEL and C1 controls.
bool
printable_utf8(const std::string& text)
{
	const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
	const unsigned char* end = p + text.size();
	while (p < end) {
		unsigned char c = *p;
		if (c < 0x80) {
			if (c < 0x20 || c == 0x7f)
				return false;
			p++;
			continue;
		}
		int length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
		if (length == 0 || c > 0xf4 || end - p < length)
			return false;
		uint32_t code = c & (0xff >> (length + 1));
		for (int i = 1; i < length; i++) {
			if ((p[i] & 0xc0) != 0x80)
				return false;
			code = (code << 6) | (p[i] & 0x3f);
		}
		static const uint32_t kLowest[] = {0, 0, 0x80, 0x800, 0x10000};
		if (code < kLowest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ||
		    (code >= 0x80 && code < 0xa0))
			return false;
		p += length;
	}
	return true;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::string name(reinterpret_cast<const char*>(data), size);
	name = name.c_str(); // an entry name ends at its first NUL
	std::string shown = BPrivate::panel_display_name(name.c_str());
	if (!printable_utf8(shown))
		abort();
	if (printable_utf8(name) && shown != name)
		abort();
	return 0;
}
