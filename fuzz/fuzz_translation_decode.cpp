// Feeds arbitrary bytes to one decoder of the codec table (FUZZ_FORMAT, a type code), bypassing
// the sniffing so that every input reaches it. Whatever the input, the decode either fails and
// leaves no bitmap, or gives a whole upright bitmap within the size bound (lowered here, see
// below) whose rows can be read. JPEG inputs are decoded at 1/8 scale too.
#include <interface/Bitmap.h>
#include <translation/TranslationPrivate.h>
#include <translation/codecs/Codec.h>

#include <cstdio>
#include <cstdlib>

namespace {

void
check(bool condition, const char* what)
{
	if (!condition) {
		fprintf(stderr, "fuzz_translation_decode: %s\n", what);
		abort();
	}
}

void
decode(const BPrivate::codec::Codec& codec, const uint8_t* data, size_t size, int32 scale)
{
	BMemoryIO in(data, size);
	BPrivate::codec::DecodeOptions options;
	options.scaleDenominator = scale;
	// Valid images of a gigabyte take tiny files (a WebP of one repeated colour); filling them
	// would be all the fuzzer does. The bound itself is the same code at any size.
	options.maxBytes = 8 << 20;
	options.checksums = false;
	std::unique_ptr<BBitmap> bitmap;
	status_t status = codec.decode(in, options, bitmap);
	if (status != B_OK) {
		check(bitmap == nullptr, "a failed decode left a bitmap");
		return;
	}
	check(bitmap != nullptr && bitmap->IsValid(), "no valid bitmap after success");
	check(bitmap->ColorSpace() == B_RGB32 || bitmap->ColorSpace() == B_RGBA32, "colour space");
	int64 width = bitmap->Bounds().IntegerWidth() + 1;
	int64 height = bitmap->Bounds().IntegerHeight() + 1;
	check(
	    BPrivate::check_image_size(width, height, options.maxBytes) == B_OK, "size past the bound");
	check(bitmap->BytesPerRow() == width * 4, "row length");
	check(bitmap->BitsLength() == bitmap->BytesPerRow() * height, "bits length");
	// The ends of every row are there (the sanitizer checks each access).
	const uint8* bits = static_cast<const uint8*>(bitmap->Bits());
	uint32 sum = 0;
	for (int64 y = 0; y < height; y++)
		sum += bits[y * bitmap->BytesPerRow()] + bits[(y + 1) * bitmap->BytesPerRow() - 1];
	if (sum == 0xFFFFFFFF)
		fprintf(stderr, " ");
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const BPrivate::codec::Codec* codec = BPrivate::codec::codec_for_type(FUZZ_FORMAT);
	check(codec != nullptr, "no such codec");
	decode(*codec, data, size, 1);
	if (FUZZ_FORMAT == 'JPEG')
		decode(*codec, data, size, 8);
	return 0;
}
