// The codec table and the helpers the decoders share.
#include <translation/codecs/Codec.h>

#include <translation/TranslationPrivate.h>

#include <algorithm>
#include <cstring>

namespace BPrivate {

// Holds the codec table and the steps decoders share around their own format code: the size bound,
// bitmap creation, orientation, alpha and buffered reading. A stream is first matched to a row by
// its leading bytes; the row's decoder then reads through Reader and gets its bitmap from
// make_bitmap, which applies the size bound once more. Orientation can be handled in two ways:
// apply_orientation turns a finished bitmap, while place_rows puts rows in their upright place as
// they are decoded.
status_t
check_image_size(int64 width, int64 height, int64 maxBytes)
{
	if (width <= 0 || height <= 0)
		return B_BAD_DATA;
	if (width > kMaxImageSide || height > kMaxImageSide || width * height * 4 > maxBytes)
		return B_NO_MEMORY;
	return B_OK;
}

} // namespace BPrivate

namespace BPrivate::codec {

namespace {

// The order matters twice: sniff_codec takes the first match, and a row's position gives its
// translator id. A new codec has to be added here and in the table of codecs().
const Codec* const kTable[] = {
    &kJpegCodec,
    &kPngCodec,
    &kGifCodec,
    &kWebpCodec,
    &kTiffCodec,
    &kBmpCodec,
    &kPnmCodec,
};

} // namespace

// The rows are copied on the first call, and the static table then lives as long as the process,
// so pointers into it can be kept.
const Codec*
codecs(size_t* _count)
{
	// The table holds pointers so that each codec keeps its row in its own file.
	static const Codec table[] = {
	    *kTable[0],
	    *kTable[1],
	    *kTable[2],
	    *kTable[3],
	    *kTable[4],
	    *kTable[5],
	    *kTable[6],
	};
	*_count = B_COUNT_OF(table);
	return table;
}

const Codec*
sniff_codec(BPositionIO& source)
{
	uint8 head[kSniffLength];
	off_t position = source.Position();
	if (position < 0)
		return nullptr;
	// ReadAt leaves the stream's position alone. A short stream fills only part of head, so the
	// sniffers must check length before they look at a byte.
	ssize_t length = source.ReadAt(position, head, sizeof(head));
	if (length <= 0)
		return nullptr;
	size_t count;
	const Codec* table = codecs(&count);
	for (size_t i = 0; i < count; i++) {
		if (table[i].sniff(head, (size_t)length))
			return &table[i];
	}
	return nullptr;
}

const Codec*
codec_for_type(uint32 type)
{
	size_t count;
	const Codec* table = codecs(&count);
	for (size_t i = 0; i < count; i++) {
		if (table[i].type == type)
			return &table[i];
	}
	return nullptr;
}

status_t
make_bitmap(
    int64 width, int64 height, bool alpha, std::unique_ptr<BBitmap>& _bitmap, int64 maxBytes)
{
	// Checked before anything is allocated, so a huge declared size costs no memory.
	status_t status = check_image_size(width, height, maxBytes);
	if (status != B_OK)
		return status;
	auto bitmap = std::make_unique<BBitmap>(
	    BRect(0, 0, (float)(width - 1), (float)(height - 1)), alpha ? B_RGBA32 : B_RGB32);
	if (!bitmap->IsValid())
		return B_NO_MEMORY;
	_bitmap = std::move(bitmap);
	return B_OK;
}

// #pragma mark - orientation

namespace {

uint32
read16(const uint8* p, bool big)
{
	return big ? (uint32(p[0]) << 8 | p[1]) : (uint32(p[1]) << 8 | p[0]);
}

uint32
read32(const uint8* p, bool big)
{
	return big ? (uint32(p[0]) << 24 | uint32(p[1]) << 16 | uint32(p[2]) << 8 | p[3])
	           : (uint32(p[3]) << 24 | uint32(p[2]) << 16 | uint32(p[1]) << 8 | p[0]);
}

} // namespace

int32
exif_orientation(const uint8* data, size_t length)
{
	if (data == nullptr)
		return 1;
	if (length >= 6 && memcmp(data, "Exif\0\0", 6) == 0) {
		data += 6;
		length -= 6;
	}
	// Room for the byte order mark and the offset of the first directory. It also keeps length - 2
	// below from wrapping around.
	if (length < 8)
		return 1;
	bool big;
	if (memcmp(data, "II*\0", 4) == 0)
		big = false;
	else if (memcmp(data, "MM\0*", 4) == 0)
		big = true;
	else
		return 1;
	uint32 ifd = read32(data + 4, big);
	// The directory must start after the 8-byte header and leave room for its 2-byte entry count.
	if (ifd > length - 2 || ifd < 8)
		return 1;
	uint32 entries = read16(data + ifd, big);
	const uint8* entry = data + ifd + 2;
	// Whole 12-byte entries that really fit, whatever the count claims: with length 40 and ifd 8,
	// 30 / 12 = 2.
	uint64 available = (length - ifd - 2) / 12;
	for (uint32 i = 0; i < entries && i < available; i++, entry += 12) {
		if (read16(entry, big) != 0x0112)
			continue;
		// SHORT, one value, kept in the entry itself.
		if (read16(entry + 2, big) != 3 || read32(entry + 4, big) != 1)
			return 1;
		// The value takes the first two bytes of the 4-byte field in either byte order, so read16
		// fits both.
		uint32 value = read16(entry + 8, big);
		return value >= 1 && value <= 8 ? (int32)value : 1;
	}
	return 1;
}

status_t
apply_orientation(std::unique_ptr<BBitmap>& bitmap, int32 orientation)
{
	if (orientation < 2 || orientation > 8)
		return B_OK;
	BBitmap& source = *bitmap;
	int32 width = source.Bounds().IntegerWidth() + 1;
	int32 height = source.Bounds().IntegerHeight() + 1;
	// Strides are counted in pixels here, as bits is a uint32 pointer. A row may be longer than
	// width.
	int32 sourceRow = source.BytesPerRow() / 4;
	uint32* bits = static_cast<uint32*>(source.Bits());

	if (orientation <= 4) {
		// Mirrors and the half turn stay in place.
		if (orientation == 2 || orientation == 3) {
			// Orientation 3 runs both this mirror and the row swap below, which together make a
			// half turn.
			for (int32 y = 0; y < height; y++)
				std::reverse(bits + (size_t)y * sourceRow, bits + (size_t)y * sourceRow + width);
		}
		if (orientation == 3 || orientation == 4) {
			// Stops when the two meet, so the middle row of an odd height stays where it is.
			for (int32 top = 0, bottom = height - 1; top < bottom; top++, bottom--) {
				std::swap_ranges(bits + (size_t)top * sourceRow,
				    bits + (size_t)top * sourceRow + width, bits + (size_t)bottom * sourceRow);
			}
		}
		return B_OK;
	}

	// The rest swap the axes: the output is height x width. For an output pixel (X, Y) the
	// stored pixel is (x, y) with x from Y and y from X, each possibly counted from the far end.
	std::unique_ptr<BBitmap> turned;
	status_t status = make_bitmap(height, width, source.ColorSpace() == B_RGBA32, turned);
	if (status != B_OK)
		return status;
	// With a stored width of 4, orientation 8 fills output row 0 from column 3.
	bool flipX = orientation == 7 || orientation == 8; // x = W-1-Y
	bool flipY = orientation == 6 || orientation == 7; // y = H-1-X
	uint32* out = static_cast<uint32*>(turned->Bits());
	int32 outRow = turned->BytesPerRow() / 4;
	// In blocks, so that both sides are walked a cache line at a time.
	constexpr int32 kBlock = 32;
	for (int32 Y0 = 0; Y0 < width; Y0 += kBlock) {
		for (int32 X0 = 0; X0 < height; X0 += kBlock) {
			int32 Y1 = std::min(Y0 + kBlock, width), X1 = std::min(X0 + kBlock, height);
			for (int32 Y = Y0; Y < Y1; Y++) {
				int32 x = flipX ? width - 1 - Y : Y;
				uint32* line = out + (size_t)Y * outRow;
				for (int32 X = X0; X < X1; X++) {
					int32 y = flipY ? height - 1 - X : X;
					line[X] = bits[(size_t)y * sourceRow + x];
				}
			}
		}
	}
	// Has to come last: it frees the stored bitmap, which source and bits still refer to.
	bitmap = std::move(turned);
	return B_OK;
}

// Maps the opposite way to apply_orientation, from stored to upright, so the flips belong to other
// orientations there and here. Each call writes only the pixels of its own rows, so strips can be
// passed one after another. The bitmap must already have its upright size, height x width for 5 to
// 8; nothing is checked here.
void
place_rows(const uint32* rows, size_t stride, int32 first, int32 count, int32 width, int32 height,
    int32 orientation, BBitmap& upright)
{
	uint32* out = static_cast<uint32*>(upright.Bits());
	size_t outRow = upright.BytesPerRow() / 4;
	if (orientation < 5 || orientation > 8) {
		bool mirror = orientation == 2 || orientation == 3;
		bool flip = orientation == 3 || orientation == 4;
		for (int32 i = 0; i < count; i++) {
			int32 y = first + i;
			const uint32* in = rows + (size_t)i * stride;
			// Flipped, stored row 0 of a height of 10 lands in row 9.
			uint32* line = out + (size_t)(flip ? height - 1 - y : y) * outRow;
			if (mirror)
				std::reverse_copy(in, in + width, line);
			else
				memcpy(line, in, (size_t)width * 4);
		}
		return;
	}
	// Stored (x, y) goes to (X, Y): X from y, Y from x, each maybe counted from the far end.
	// Column by column, so that each output row gets count pixels side by side.
	bool flipX = orientation == 6 || orientation == 7; // X = H-1-y
	bool flipY = orientation == 7 || orientation == 8; // Y = W-1-x
	for (int32 x = 0; x < width; x++) {
		uint32* line = out + (size_t)(flipY ? width - 1 - x : x) * outRow;
		for (int32 i = 0; i < count; i++) {
			int32 y = first + i;
			// For orientation 6 and a height of 4, stored row 0 fills output column 3.
			line[flipX ? height - 1 - y : y] = rows[(size_t)i * stride + x];
		}
	}
}

void
unpremultiply(BBitmap& bitmap)
{
	int32 width = bitmap.Bounds().IntegerWidth() + 1;
	int32 height = bitmap.Bounds().IntegerHeight() + 1;
	for (int32 y = 0; y < height; y++) {
		uint8* p = static_cast<uint8*>(bitmap.Bits()) + (size_t)y * bitmap.BytesPerRow();
		for (int32 x = 0; x < width; x++, p += 4) {
			uint32 a = p[3];
			// Zero would divide by zero below, and 255 would change nothing.
			if (a == 0 || a == 255)
				continue;
			// Rounded division: a colour of 64 with alpha 128 becomes (16320 + 64) / 128 = 128.
			// The cap catches colours larger than their alpha.
			for (int c = 0; c < 3; c++)
				p[c] = (uint8)std::min<uint32>(255, (p[c] * 255 + a / 2) / a);
		}
	}
}

// *_rows points either to the caller's bitmap or to the one handed over in _converted, so both
// must outlive its use. On failure neither output is set.
status_t
bitmap_as_32(const BBitmap& bitmap, std::unique_ptr<BBitmap>& _converted, const BBitmap** _rows)
{
	if (!bitmap.IsValid())
		return B_BAD_VALUE;
	color_space space = bitmap.ColorSpace();
	if (space == B_RGB32 || space == B_RGBA32) {
		*_rows = &bitmap;
		return B_OK;
	}
	auto converted = std::make_unique<BBitmap>(bitmap.Bounds(), B_RGBA32);
	if (!converted->IsValid())
		return B_NO_MEMORY;
	status_t status = converted->ImportBits(&bitmap);
	if (status != B_OK)
		return status;
	*_rows = converted.get();
	_converted = std::move(converted);
	return B_OK;
}

// #pragma mark - Reader

Reader::Reader(BPositionIO& source) :
    fSource(source), fBufferOffset(std::max<off_t>(source.Position(), 0)), fNext(nullptr),
    fEnd(nullptr), fStatus(B_OK), fBuffer(new uint8[65536])
{
	// An empty window: the first read finds nothing buffered and refills.
	fNext = fEnd = fBuffer.get();
}

// Loads the next window of the stream, dropping the current one, so the callers use it only once
// every buffered byte is taken. False means the end or an error; only an error is kept in fStatus,
// and it stops all later refills.
bool
Reader::_Refill()
{
	if (fStatus != B_OK)
		return false;
	// Advances by the bytes the old window held, which may be fewer than its full size after a
	// short read.
	fBufferOffset += fEnd - fBuffer.get();
	fNext = fEnd = fBuffer.get();
	ssize_t length = fSource.ReadAt(fBufferOffset, fBuffer.get(), 65536);
	if (length < 0) {
		fStatus = (status_t)length;
		return false;
	}
	fEnd += length;
	return length > 0;
}

size_t
Reader::Read(void* buffer, size_t size)
{
	uint8* out = static_cast<uint8*>(buffer);
	size_t done = 0;
	while (done < size) {
		// A refill that fails ends the loop, and the bytes copied so far are still counted.
		if (fNext == fEnd && !_Refill())
			break;
		size_t chunk = std::min<size_t>(size - done, fEnd - fNext);
		memcpy(out + done, fNext, chunk);
		fNext += chunk;
		done += chunk;
	}
	return done;
}

bool
Reader::Skip(uint64 size)
{
	uint64 buffered = fEnd - fNext;
	if (size <= buffered) {
		fNext += size;
		return true;
	}
	// Past the buffer: move the window without reading what lies between.
	fBufferOffset += (fEnd - fBuffer.get()) + (size - buffered);
	// Emptied so that Offset() gives the new place and the next refill adds nothing to it. With
	// 100 bytes buffered from 0 and 40 taken, skipping 200 leads to 0 + 100 + (200 - 60) = 240.
	fNext = fEnd = fBuffer.get();
	off_t streamSize;
	// Landing exactly on the end is allowed. When the size can't be had, a skip too far shows only
	// at the next read.
	if (fSource.GetSize(&streamSize) == B_OK && fBufferOffset > streamSize)
		return false;
	return true;
}

} // namespace BPrivate::codec
