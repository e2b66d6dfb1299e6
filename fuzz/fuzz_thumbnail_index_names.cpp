// Names written into the thumbnail index page: whatever the bytes, the escaped forms hold no
// character that could end a value or open markup, percent-encoding decodes back to the name,
// and the proposed snapshot name fits a file name and is cut between characters.
#include "thumbnails/ThumbnailPaneView.h"

#include <storage/StorageDefs.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::string name(reinterpret_cast<const char*>(data), size);
	name = name.substr(0, name.find('\0'));

	std::string text = html_escape(name.c_str());
	if (text.find_first_of("<>\"'") != std::string::npos)
		abort();
	std::string link = url_escape(name.c_str());
	std::string decoded;
	for (size_t i = 0; i < link.size(); i++) {
		char c = link[i];
		bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
		    || strchr("-._~", c) != nullptr;
		if (c == '%') {
			if (i + 2 >= link.size())
				abort();
			decoded += char(strtol(link.substr(i + 1, 2).c_str(), nullptr, 16));
			i += 2;
		} else if (plain)
			decoded += c;
		else
			abort();
	}
	if (decoded != name)
		abort();

	BString proposed = thumbnail_snapshot_name(name.c_str());
	if (proposed.Length() > B_FILE_NAME_LENGTH - 1 || !proposed.EndsWith("_thumbnail.jpg"))
		abort();
	size_t kept = size_t(proposed.Length()) - strlen("_thumbnail.jpg");
	if (kept > name.size() || name.compare(0, kept, proposed.String(), kept) != 0)
		abort();
	// Cut only before a character's first byte, unless the bytes before are no UTF-8.
	auto continuation = [&](size_t i) { return (uint8_t(name[i]) & 0xC0) == 0x80; };
	if (kept < name.size() && continuation(kept)
	    && !(kept >= 3 && continuation(kept - 1) && continuation(kept - 2) && continuation(kept - 3)))
		abort();
	return 0;
}
