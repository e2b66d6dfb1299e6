// Type codes of the formats the translators read and write, and the bitmap stream format.
//
// B_TRANSLATOR_BITMAP is both the group of every image format and the type of the platform's
// own bitmap stream: a TranslatorBitmap header, all fields big-endian, followed by the pixel
// rows (rowBytes apart, dataSize bytes in all) in the header's colour space. BBitmapStream
// reads and writes that format.
#pragma once

#include <interface/GraphicsDefs.h>
#include <interface/Rect.h>
#include <translation/TranslationDefs.h>

enum
{
	B_TRANSLATOR_ANY_TYPE = 0,
	B_TRANSLATOR_BITMAP = 'bits',
};

// The image formats with a translator of their own.
enum
{
	B_JPEG_FORMAT = 'JPEG',
	B_PNG_FORMAT = 'PNG ',
	B_GIF_FORMAT = 'GIF ',
	B_WEBP_FORMAT = 'WEBP',
	B_TIFF_FORMAT = 'TIFF',
	B_BMP_FORMAT = 'BMP ',
	B_PPM_FORMAT = 'PPM ',
};

// Header of a B_TRANSLATOR_BITMAP stream (32 bytes, big-endian fields; bounds as floats).
struct TranslatorBitmap
{
	uint32 magic; // B_TRANSLATOR_BITMAP
	BRect bounds;
	uint32 rowBytes;
	color_space colors;
	uint32 dataSize;
};
static_assert(sizeof(TranslatorBitmap) == 32, "the bitmap stream header is 32 bytes");
