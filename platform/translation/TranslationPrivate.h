// Calls of the Translation Kit for the layer and the suite's own libraries (not the programs').
//
// decode_image is what BTranslationUtils and the roster use: any format the codecs read, from
// the stream's current position, into a new upright bitmap (B_RGB32, or B_RGBA32 with alpha).
// decode_jpeg_scaled decodes a JPEG at 1/2, 1/4 or 1/8 of its size through libjpeg's DCT
// scaling, much faster than a whole decode followed by shrinking: the tool of thumbnail makers.
// The result is ceil(width / denominator) by ceil(height / denominator), orientation applied.
// Every call is safe from any thread at once.
#pragma once

#include <support/DataIO.h>

class BBitmap;

namespace BPrivate {

// Declared image sizes past these are refused before anything is allocated.
constexpr int64 kMaxImageSide = 30000;
constexpr int64 kMaxImageBytes = int64(1) << 30; // 4 bytes a pixel

// B_OK when an image of width x height (4 bytes a pixel) is within the bound, else B_NO_MEMORY
// (B_BAD_DATA for an empty image).
status_t check_image_size(int64 width, int64 height, int64 maxBytes = kMaxImageBytes);

status_t decode_image(BPositionIO* source, BBitmap** _bitmap);
// denominator 1, 2, 4 or 8; B_BAD_VALUE otherwise, B_NO_TRANSLATOR for a file not a JPEG.
status_t decode_jpeg_scaled(BPositionIO* source, int32 denominator, BBitmap** _bitmap);
BBitmap* get_jpeg_bitmap_scaled(const char* path, int32 denominator);

} // namespace BPrivate
