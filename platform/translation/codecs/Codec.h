// The image codecs behind the Translation Kit: a table of {sniff, decode, encode}, one row per
// format, and the helpers the decoders share.
//
// sniff looks at the first bytes of a stream (at most kSniffLength, fewer for a short stream).
// decode reads from the stream's current position and makes the upright bitmap: it learns the
// declared size first, refuses it past the bound (check_image_size) before allocating, and
// refuses a truncated or corrupt stream (B_ILLEGAL_DATA / B_NO_TRANSLATOR / B_IO_ERROR), never
// returning half an image. encode (null for formats we only read) writes a bitmap of any colour
// space. Decoders keep all state on the stack or in the library's per-call objects, so they run
// on many threads at once; library messages never reach stderr.
#pragma once

#include <interface/Bitmap.h>
#include <support/DataIO.h>
#include <translation/TranslationPrivate.h>

#include <memory>

namespace BPrivate::codec {

constexpr size_t kSniffLength = 64;

struct DecodeOptions
{
	int32 scaleDenominator = 1; // JPEG only: 1, 2, 4, 8
	// The size bound (4 bytes a pixel); lower only where huge valid images are of no use (the
	// fuzz targets, which would spend their time filling them).
	int64 maxBytes = kMaxImageBytes;
	// PNG only: false lets chunks with wrong checksums through, so that a fuzzer's mutations
	// reach the decoder behind them.
	bool checksums = true;
};

struct Codec
{
	uint32 type; // the format's type code ('JPEG' …)
	const char* mime;
	const char* name;
	bool (*sniff)(const uint8* head, size_t length);
	status_t (*decode)(
	    BPositionIO& source, const DecodeOptions& options, std::unique_ptr<BBitmap>& _bitmap);
	status_t (*encode)(const BBitmap& bitmap, BPositionIO& destination);
};

// The table; the position of a row plus one is its translator id.
const Codec* codecs(size_t* _count);
// The codec that reads the stream (whose current position is kept), or null.
const Codec* sniff_codec(BPositionIO& source);
const Codec* codec_for_type(uint32 type);

// A new bitmap of width x height in B_RGBA32 (alpha) or B_RGB32, after the size bound.
status_t make_bitmap(int64 width, int64 height, bool alpha, std::unique_ptr<BBitmap>& _bitmap,
    int64 maxBytes = kMaxImageBytes);

// The orientation (1..8) in an EXIF block: a TIFF header and its first IFD, optionally after
// "Exif\0\0". 1 when there is none or the block is broken.
int32 exif_orientation(const uint8* data, size_t length);
// Turns a bitmap decoded in stored order upright for an EXIF orientation (2..8; 1 and unknown
// values leave it alone). 5..8 swap width and height into a new bitmap.
status_t apply_orientation(std::unique_ptr<BBitmap>& bitmap, int32 orientation);

// Writes count decoded rows of a width x height image (32-bit pixels in stored order, rows
// stride pixels apart, the first being row first) to their places in the upright bitmap for an
// EXIF orientation (1..8), so that decoders by rows need no second bitmap to turn one.
void place_rows(const uint32* rows, size_t stride, int32 first, int32 count, int32 width,
    int32 height, int32 orientation, BBitmap& upright);

// Undoes premultiplied alpha of a B_RGBA32 bitmap in place.
void unpremultiply(BBitmap& bitmap);

// A bitmap as 32-bit rows (B,G,R,A), converted when it is in another space; opaque unless
// B_RGBA32. Null with a status when the bitmap is unusable.
status_t bitmap_as_32(
    const BBitmap& bitmap, std::unique_ptr<BBitmap>& _converted, const BBitmap** _rows);

// Sequential reading through a buffer, from the stream's position when made.
class Reader
{
public:
	explicit Reader(BPositionIO& source);

	// Up to size bytes; fewer only at the end (or on an error, kept in Status()).
	size_t Read(void* buffer, size_t size);
	bool ReadExactly(void* buffer, size_t size) { return Read(buffer, size) == size; }
	// The next byte or -1 at the end.
	int Get()
	{
		if (fNext < fEnd)
			return *fNext++;
		return _Refill() ? *fNext++ : -1;
	}
	bool Skip(uint64 size);
	// The stream's absolute position of the next byte.
	off_t Offset() const { return fBufferOffset + (fNext - fBuffer.get()); }
	BPositionIO& Source() { return fSource; }
	status_t Status() const { return fStatus; }

private:
	bool _Refill();

	BPositionIO& fSource;
	off_t fBufferOffset;
	uint8* fNext;
	uint8* fEnd;
	status_t fStatus;
	std::unique_ptr<uint8[]> fBuffer;
};

// The rows of the table.
extern const Codec kJpegCodec;
extern const Codec kPngCodec;
extern const Codec kGifCodec;
extern const Codec kWebpCodec;
extern const Codec kTiffCodec;
extern const Codec kBmpCodec;
extern const Codec kPnmCodec;

status_t decode_jpeg(
    BPositionIO& source, const DecodeOptions& options, std::unique_ptr<BBitmap>& _bitmap);

} // namespace BPrivate::codec
