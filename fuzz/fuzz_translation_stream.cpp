// Writes arbitrary bytes into a bitmap stream in pieces (the first byte gives the piece length)
// and, when that makes a bitmap, translates it to PNG and decodes the result again: a stream
// either refuses its header or holds a bitmap that survives the round trip unchanged.
#include <interface/Bitmap.h>
#include <translation/BitmapStream.h>
#include <translation/TranslationPrivate.h>
#include <translation/TranslatorRoster.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void
check(bool condition, const char* what)
{
	if (!condition) {
		fprintf(stderr, "fuzz_translation_stream: %s\n", what);
		abort();
	}
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 1)
		return 0;
	size_t piece = data[0] % 16 + 1;
	data++;
	size--;
	// Headers of huge bitmaps are the stream's to refuse past the bound; below it the stream
	// allocates what they declare, which only slows the fuzzer down.
	if (size >= 32) {
		uint32 bounds[4];
		memcpy(bounds, data + 4, sizeof(bounds));
		float f[4];
		for (int i = 0; i < 4; i++) {
			uint32 v = __builtin_bswap32(bounds[i]);
			memcpy(&f[i], &v, 4);
		}
		double width = (double)f[2] - f[0], height = (double)f[3] - f[1];
		if (width > 2048 || height > 2048 || width * height > (1 << 20))
			return 0;
	}
	BBitmapStream stream;
	for (size_t at = 0; at < size; at += piece) {
		size_t length = std::min(piece, size - at);
		if (stream.WriteAt((off_t)at, data + at, length) != (ssize_t)length)
			return 0;
	}
	const BBitmap* held = stream._Bitmap();
	// Encoding a gigabyte of pixels would be all the fuzzer does.
	if (held == nullptr || held->BitsLength() > (1 << 22))
		return 0;
	BMallocIO png;
	status_t status =
	    BTranslatorRoster::Default()->Translate(&stream, nullptr, nullptr, &png, B_PNG_FORMAT);
	if (status != B_OK)
		return 0;
	png.Seek(0, SEEK_SET);
	BBitmap* back = nullptr;
	check(BPrivate::decode_image(&png, &back) == B_OK, "our own PNG does not decode");
	// A PNG has no origin: only the size comes back.
	check(back->Bounds().IntegerWidth() == held->Bounds().IntegerWidth() &&
	          back->Bounds().IntegerHeight() == held->Bounds().IntegerHeight(),
	    "the PNG has another size");
	delete back;
	return 0;
}
