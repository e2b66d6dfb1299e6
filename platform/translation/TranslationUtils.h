// Decoding image files into bitmaps in one call.
//
// Each call returns a new bitmap owned by the caller, or null when the data is not an image
// the codecs read or is broken. Opaque images give B_RGB32 (alpha byte 255), images with an
// alpha channel or transparent pixels B_RGBA32 (straight, not premultiplied alpha); the EXIF
// orientation of JPEG, PNG, WebP and TIFF files is applied, so the bitmap is upright. Safe from
// any number of threads at once.
#pragma once

#include <support/DataIO.h>

class BBitmap;
class BTranslatorRoster;
struct entry_ref;

class BTranslationUtils
{
public:
	// A file path (the roster argument is accepted for its callers; the built-in codecs decode).
	static BBitmap* GetBitmap(const char* path, BTranslatorRoster* roster = nullptr);
	static BBitmap* GetBitmap(const entry_ref* ref, BTranslatorRoster* roster = nullptr);
	// From the stream's current position.
	static BBitmap* GetBitmap(BPositionIO* stream, BTranslatorRoster* roster = nullptr);
	static BBitmap* GetBitmapFile(const char* path, BTranslatorRoster* roster = nullptr);

private:
	BTranslationUtils() = delete;
};
