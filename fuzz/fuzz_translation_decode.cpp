// Feeds arbitrary bytes to one decoder of the codec table (FUZZ_FORMAT, a type code), bypassing
// the sniffing so that every input reaches it. Whatever the input, the decode either fails and
// leaves no bitmap, or gives a whole upright bitmap within the size bound whose every pixel can
// be read. JPEG inputs are decoded at 1/8 scale too.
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
	check(BPrivate::check_image_size(width, height) == B_OK, "size past the bound");
	check(bitmap->BytesPerRow() == width * 4, "row length");
	// Every byte is read, so the sanitizers see any that were never written.
	const uint8* bits = static_cast<const uint8*>(bitmap->Bits());
	uint32 sum = 0;
	for (int32 i = 0; i < bitmap->BitsLength(); i++)
		sum += bits[i];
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
