// Size texts: the long form with the exact byte count and an optional file count ("2 K (2048
// bytes) for 3 files"), and the short form for list cells ("2 K").
#pragma once

#include <support/SupportDefs.h>

// The room a buffer must have for either form, terminator included; the texts are cut to fit.
const size_t kSizeTextLength = 96;

// Both write into buffer (at least kSizeTextLength bytes) and return the text's length.
int32 strfsize(char* buffer, int64 size, int32 files);
int32 strfsizeshort(char* buffer, int64 size);
