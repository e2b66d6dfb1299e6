// Instantiates bitmaps from archives from outside (thumbnails in attributes, drags, files).
// Bytes that unflatten as a message are the archive; other bytes describe one: a frame (four
// floats), colour space, flags and bytes per row (int32 each), one byte choosing "_data" or
// "_zdata", and the pixels. An archive is refused or gives a whole bitmap of exactly its
// shape, and archiving that gives one that instantiates to the same pixels.
#include <app/Message.h>
#include <interface/Bitmap.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void
check(bool condition, const char* what)
{
	if (!condition) {
		fprintf(stderr, "fuzz_bitmap_archive: %s\n", what);
		abort();
	}
}

template <typename T>
T
take(const uint8_t*& data)
{
	T value;
	memcpy(&value, data, sizeof value);
	data += sizeof value;
	return value;
}

std::unique_ptr<BBitmap>
instantiate(BMessage* archive)
{
	return std::unique_ptr<BBitmap>(static_cast<BBitmap*>(BBitmap::Instantiate(archive)));
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	BMessage archive;
	if (archive.Unflatten(reinterpret_cast<const char*>(data), (ssize_t)size) != B_OK) {
		const size_t header = 4 * 4 + 3 * 4 + 1;
		if (size < header)
			return 0;
		archive.MakeEmpty();
		const uint8_t* in = data;
		float left = take<float>(in), top = take<float>(in);
		float right = take<float>(in), bottom = take<float>(in);
		archive.AddString("class", "BBitmap");
		archive.AddRect("_frame", BRect(left, top, right, bottom));
		archive.AddInt32("_cspace", take<int32>(in));
		archive.AddInt32("_bmflags", take<int32>(in));
		archive.AddInt32("_rowbytes", take<int32>(in));
		bool compressed = (take<uint8_t>(in) & 1) != 0;
		archive.AddData(compressed ? "_zdata" : "_data", B_RAW_TYPE, in, (ssize_t)(size - header),
		    false);
	}

	std::unique_ptr<BBitmap> bitmap = instantiate(&archive);
	if (bitmap == nullptr)
		return 0;
	check(bitmap->IsValid() && bitmap->InitCheck() == B_OK, "an invalid bitmap was given");
	check(bitmap->Bits() != nullptr, "a bitmap without pixels");
	BRect bounds = bitmap->Bounds();
	check(bounds.IsValid(), "a bitmap without bounds");
	int64 rows = (int64)(std::floor(bounds.bottom) - std::floor(bounds.top) + 1);
	check((int64)bitmap->BitsLength() == (int64)bitmap->BytesPerRow() * rows,
	    "the pixels do not fill the rows");
	// Every pixel byte is there to read.
	const uint8_t* bits = static_cast<const uint8_t*>(bitmap->Bits());
	uint8_t sum = 0;
	for (int32 i = 0; i < bitmap->BitsLength(); i += 4096)
		sum ^= bits[i];
	sum ^= bits[bitmap->BitsLength() - 1];
	(void)sum;

	BMessage again;
	check(bitmap->Archive(&again) == B_OK, "a bitmap does not archive");
	std::unique_ptr<BBitmap> copy = instantiate(&again);
	check(copy != nullptr, "an archive of ours is refused");
	check(copy->Bounds() == bitmap->Bounds() && copy->ColorSpace() == bitmap->ColorSpace() &&
	          copy->BitsLength() == bitmap->BitsLength() &&
	          memcmp(copy->Bits(), bitmap->Bits(), (size_t)bitmap->BitsLength()) == 0,
	    "the archive's round trip changed the bitmap");
	return 0;
}
