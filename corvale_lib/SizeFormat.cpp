#include "corvale_lib/SizeFormat.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// Formats into buffer, cut to kSizeTextLength; returns the length written.
template <typename... Args>
int32
format(char* buffer, const char* pattern, Args... args)
{
	int length = snprintf(buffer, kSizeTextLength, pattern, args...);
	if (length < 0) {
		buffer[0] = '\0';
		return 0;
	}
	return int32(length < int(kSizeTextLength) ? length : int(kSizeTextLength) - 1);
}

} // namespace

int32
strfsizeshort(char* buffer, int64 size)
{
	int64 k = size / 1024;
	if (size <= 1024)
		return format(buffer, "%" PRId64 " bytes", size);
	if (k <= 1024)
		return format(buffer, "%.4g K", double(k));
	if (double(k) / 1024 <= 1024)
		return format(buffer, "%.4g MB", double(k) / 1024);
	return format(buffer, "%.4g GB", double(k) / 1048576);
}

int32
strfsize(char* buffer, int64 size, int32 files)
{
	// The text so far is kept apart from the buffer it is finally written into, so that no
	// formatting reads and writes the same bytes.
	char text[kSizeTextLength];
	int64 k = size / 1024;
	if (size <= 1024)
		format(text, "%" PRId64 " bytes", size);
	else if (k <= 1024)
		format(text, "%.4g K (%" PRId64 " bytes)", double(k), size);
	else if (double(k) / 1024 <= 1024)
		format(text, "%.4g MB (%" PRId64 " bytes)", double(k) / 1024, size);
	else
		format(text, "%.4g GB (%" PRId64 " bytes)", double(k) / 1048576, size);
	if (files == 1)
		return format(buffer, "%s for 1 file", text);
	if (files > 1)
		return format(buffer, "%s for %d files", text, int(files));
	return format(buffer, "%s", text);
}
