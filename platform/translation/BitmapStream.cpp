// A bitmap as a B_TRANSLATOR_BITMAP stream.
#include <translation/BitmapStream.h>

#include <interface/Bitmap.h>
#include <translation/TranslationPrivate.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns a bitmap into a seekable byte stream and back: 32 header bytes in big-endian order, then
// the pixel rows. Reads are served from a ready-made header and the bitmap's own memory. Writes
// collect header bytes until the header is whole, create a bitmap from it, and then store pixels
// directly in that bitmap. Whether a bitmap is held decides which of these states the stream is
// in, and the size grows only as bytes arrive. The header helpers stand apart from the class so
// that the roster can use them on other streams.
uint32
swap32(uint32 v)
{
	return __builtin_bswap32(v);
}

uint32
float_bits(float f)
{
	uint32 v;
	memcpy(&v, &f, 4);
	return v;
}

float
bits_float(uint32 v)
{
	float f;
	memcpy(&f, &v, 4);
	return f;
}

// Pixel bounds are whole numbers of a sane size.
bool
whole(float v)
{
	// The limit of 1e8 also keeps differences between two edges, at most 2e8, within an int32. NaN
	// and infinities fail the first test.
	return std::isfinite(v) && std::fabs(v) <= 1e8f && std::floor(v) == v;
}

} // namespace

namespace BPrivate {

// The header of a bitmap, as the stream holds it (big-endian).
void
make_translator_header(const BBitmap& bitmap, TranslatorBitmap* header)
{
	BRect bounds = bitmap.Bounds();
	header->magic = swap32(B_TRANSLATOR_BITMAP);
	// Floats are swapped as bit patterns, since converting the value to an integer would change
	// it. For example, 1.0 is 0x3F800000 and is stored as the bytes 3F 80 00 00.
	header->bounds.left = bits_float(swap32(float_bits(bounds.left)));
	header->bounds.top = bits_float(swap32(float_bits(bounds.top)));
	header->bounds.right = bits_float(swap32(float_bits(bounds.right)));
	header->bounds.bottom = bits_float(swap32(float_bits(bounds.bottom)));
	header->rowBytes = swap32((uint32)bitmap.BytesPerRow());
	header->colors = (color_space)swap32((uint32)bitmap.ColorSpace());
	header->dataSize = swap32((uint32)bitmap.BitsLength());
}

// A new bitmap for a stream header (big-endian), or a status: the header must describe a whole
// bitmap exactly and stay within the decoders' size bound.
status_t
bitmap_for_header(const uint8* bytes, BBitmap** _bitmap)
{
	uint32 fields[8];
	memcpy(fields, bytes, sizeof(fields));
	// After this loop the fields are in host order, so they compare directly with constants.
	for (uint32& field : fields)
		field = swap32(field);
	if (fields[0] != B_TRANSLATOR_BITMAP)
		return B_NO_TRANSLATOR;
	BRect bounds(
	    bits_float(fields[1]), bits_float(fields[2]), bits_float(fields[3]), bits_float(fields[4]));
	uint32 rowBytes = fields[5];
	color_space space = (color_space)fields[6];
	uint32 dataSize = fields[7];
	// The row length is limited here because the BBitmap constructor below takes it as an int32.
	if (!whole(bounds.left) || !whole(bounds.top) || !whole(bounds.right) ||
	    !whole(bounds.bottom) || !bounds.IsValid() || bytes_per_pixel(space) == 0 ||
	    rowBytes > INT32_MAX) {
		return B_BAD_DATA;
	}
	// Bounds include both edges, so left 0 and right 9 give a width of 10.
	int64 width = (int64)bounds.IntegerWidth() + 1, height = (int64)bounds.IntegerHeight() + 1;
	status_t status = check_image_size(width, height);
	if (status != B_OK)
		return status;
	// The rows the header declares, checked before anything is allocated for them.
	int64 natural = ((int64)bytes_per_pixel(space) * width + 3) & ~int64(3);
	// Rows may be padded by up to a page, no more.
	if (rowBytes < natural || rowBytes > natural + 4096 || rowBytes % 4 != 0 ||
	    (int64)rowBytes * height != dataSize)
		return B_BAD_DATA;
	// Row padding can push the data past the bound even when the pixel count passed
	// check_image_size.
	if ((int64)dataSize > BPrivate::kMaxImageBytes)
		return B_NO_MEMORY;
	BBitmap* bitmap = new BBitmap(bounds, 0, space, (int32)rowBytes);
	// The bitmap must have exactly the declared layout, because WriteAt copies stream bytes into
	// it without rearranging rows. The status is taken before the delete, while the object still
	// exists.
	if (!bitmap->IsValid() || (uint32)bitmap->BytesPerRow() != rowBytes ||
	    (uint32)bitmap->BitsLength() != dataSize) {
		status = bitmap->IsValid() ? (status_t)B_BAD_DATA : bitmap->InitCheck();
		delete bitmap;
		return status;
	}
	*_bitmap = bitmap;
	return B_OK;
}

} // namespace BPrivate

// fPendingHeader is left unset; only its first fPendingLength bytes ever have meaning.
BBitmapStream::BBitmapStream(BBitmap* bitmap) :
    fBitmap(nullptr), fHeader(), fPendingLength(0), fPosition(0), fSize(0)
{
	if (bitmap != nullptr)
		_SetBitmap(bitmap);
}

BBitmapStream::~BBitmapStream()
{
	delete fBitmap;
}

// Takes ownership of the bitmap and drops any partly written header. Passing the bitmap already
// held keeps it and only refreshes the header and size. The position is not changed.
void
BBitmapStream::_SetBitmap(BBitmap* bitmap)
{
	if (bitmap != fBitmap)
		delete fBitmap;
	fBitmap = bitmap;
	fPendingLength = 0;
	if (fBitmap != nullptr && fBitmap->IsValid()) {
		_MakeHeader();
		// A bitmap given whole counts as fully written: 10 rows of 40 bytes give 32 + 400 = 432.
		fSize = (off_t)sizeof(TranslatorBitmap) + fBitmap->BitsLength();
	} else
		fSize = 0;
}

void
BBitmapStream::_MakeHeader()
{
	BPrivate::make_translator_header(*fBitmap, &fHeader);
}

// Reads across the seam between header and pixels without moving the position. With enough data,
// 20 bytes from position 24 are 8 header bytes and then 12 pixel bytes from offset 0. While a
// header is still being collected there is no bitmap, and the result is 0.
ssize_t
BBitmapStream::ReadAt(off_t position, void* buffer, size_t size)
{
	if (position < 0 || buffer == nullptr)
		return B_BAD_VALUE;
	if (fBitmap == nullptr || position >= fSize)
		return 0;
	size = (size_t)std::min<off_t>((off_t)size, fSize - position);
	uint8* out = static_cast<uint8*>(buffer);
	size_t done = 0;
	if (position < (off_t)sizeof(TranslatorBitmap)) {
		size_t chunk = std::min(size, sizeof(TranslatorBitmap) - (size_t)position);
		memcpy(out, reinterpret_cast<const uint8*>(&fHeader) + position, chunk);
		done = chunk;
	}
	if (done < size) {
		off_t offset = position + (off_t)done - (off_t)sizeof(TranslatorBitmap);
		memcpy(out + done, static_cast<const uint8*>(fBitmap->Bits()) + offset, size - done);
		done = size;
	}
	return (ssize_t)done;
}

ssize_t
BBitmapStream::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (position < 0 || buffer == nullptr)
		return B_BAD_VALUE;
	if (size == 0)
		return 0;
	const uint8* in = static_cast<const uint8*>(buffer);
	size_t done = 0;
	constexpr off_t kHeader = sizeof(TranslatorBitmap);
	if (fBitmap == nullptr) {
		// The header comes first, in order; the bitmap is made once it is whole.
		if (position != (off_t)fPendingLength)
			return B_BAD_VALUE;
		// Takes no more than the header still lacks. After 20 bytes, a write of 50 gives 12 to the
		// header and leaves 38 for the pixels.
		size_t chunk = std::min(size, sizeof(TranslatorBitmap) - fPendingLength);
		memcpy(fPendingHeader + fPendingLength, in, chunk);
		fPendingLength += chunk;
		done = chunk;
		fSize = (off_t)fPendingLength;
		if (fPendingLength < sizeof(TranslatorBitmap))
			return (ssize_t)done;
		BBitmap* bitmap = nullptr;
		status_t status = BPrivate::bitmap_for_header(fPendingHeader, &bitmap);
		if (status != B_OK) {
			// A refused header is forgotten, so a new one can be started at position 0.
			fPendingLength = 0;
			fSize = 0;
			return status;
		}
		fBitmap = bitmap;
		_MakeHeader();
		// Only the header counts as written so far; pixel writes below raise the size.
		fSize = kHeader;
		position += (off_t)chunk;
	} else if (position < kHeader) {
		// The header of a held bitmap stays what it is.
		size_t chunk = std::min(size, (size_t)(kHeader - position));
		// Writing identical header bytes again is accepted, so the same image layout can be
		// written over a held bitmap.
		if (memcmp(reinterpret_cast<const uint8*>(&fHeader) + position, in, chunk) != 0)
			return B_NOT_ALLOWED;
		done = chunk;
		position += (off_t)chunk;
	}
	if (done < size) {
		off_t offset = position - kHeader;
		size_t count = size - done;
		// Pixel bytes that would pass the end of the bitmap are refused as a whole, not cut short.
		// If header bytes were consumed in this call, their count is returned instead of an error.
		if (offset + (off_t)count > fBitmap->BitsLength())
			return done > 0 ? (ssize_t)done : (ssize_t)B_BAD_VALUE;
		memcpy(static_cast<uint8*>(fBitmap->Bits()) + offset, in + done, count);
		done = size;
		// Rewriting earlier pixels must not shrink the size.
		fSize = std::max<off_t>(fSize, position + (off_t)count);
	}
	return (ssize_t)done;
}

off_t
BBitmapStream::Seek(off_t position, uint32 seekMode)
{
	off_t base;
	switch (seekMode) {
	case SEEK_SET:
		base = 0;
		break;
	case SEEK_CUR:
		base = fPosition;
		break;
	case SEEK_END:
		base = fSize;
		break;
	default:
		return B_BAD_VALUE;
	}
	// Seeking past the end is allowed; ReadAt then returns 0. A refused seek leaves the position
	// as it was.
	if (base + position < 0)
		return B_BAD_VALUE;
	return fPosition = base + position;
}

off_t
BBitmapStream::Position() const
{
	return fPosition;
}

off_t
BBitmapStream::Size() const
{
	return fSize;
}

status_t
BBitmapStream::GetSize(off_t* size) const
{
	if (size == nullptr)
		return B_BAD_VALUE;
	*size = fSize;
	return B_OK;
}

status_t
BBitmapStream::SetSize(off_t size)
{
	// The size follows from the header; only what it already is can be asked for.
	if (size < 0)
		return B_BAD_VALUE;
	// With a 432-byte layout and only the header written, 32 succeeds, 100 gives B_NOT_ALLOWED and
	// 500 gives B_BAD_VALUE.
	if (fBitmap != nullptr && size > (off_t)sizeof(TranslatorBitmap) + fBitmap->BitsLength())
		return B_BAD_VALUE;
	return size == fSize ? B_OK : B_NOT_ALLOWED;
}

status_t
BBitmapStream::DetachBitmap(BBitmap** _bitmap)
{
	if (_bitmap == nullptr)
		return B_BAD_VALUE;
	if (fBitmap == nullptr)
		return B_ERROR;
	*_bitmap = fBitmap;
	// Forgetting the pointer keeps the destructor from deleting the caller's bitmap. fHeader may
	// stay stale, as it is not read while no bitmap is held.
	fBitmap = nullptr;
	fPendingLength = 0;
	fPosition = 0;
	fSize = 0;
	return B_OK;
}
