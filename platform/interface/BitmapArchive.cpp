// Archiving bitmaps into messages, with the pixels compressed when that pays.
#include <interface/Bitmap.h>

#include <app/Message.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <vector>

B_REGISTER_ARCHIVABLE(BBitmap);

namespace {

// Archives never make bitmaps larger than this; a bigger claim is taken as damage.
constexpr int64 kMaxArchivedBytes = int64(64) << 20;

} // namespace

// Tests the claimed frame and row length before anything is allocated, then lets _Init() build the
// bitmap and fills it from whichever pixel field Archive() wrote: _data raw or _zdata compressed.
status_t
BBitmap::_Unarchive(BMessage* archive)
{
	if (archive == nullptr)
		return B_BAD_VALUE;
	BRect frame;
	int32 space, flags = 0, rowBytes;
	if (archive->FindRect("_frame", &frame) != B_OK || archive->FindInt32("_cspace", &space) != B_OK
		|| archive->FindInt32("_rowbytes", &rowBytes) != B_OK)
		return B_BAD_VALUE;
	archive->FindInt32("_bmflags", &flags);
	if (!frame.IsValid() || !std::isfinite(frame.left) || !std::isfinite(frame.top)
		|| !std::isfinite(frame.right) || !std::isfinite(frame.bottom))
		return B_BAD_VALUE;
	// Edges are inclusive, so a frame from 0 to 9 is 9 - 0 + 1 = 10 pixels wide. A difference that
	// overflows to infinity still fails the limit below.
	double w = std::floor(frame.right) - std::floor(frame.left) + 1;
	double h = std::floor(frame.bottom) - std::floor(frame.top) + 1;
	// The product is formed in double because an int32 one could wrap: 65536 bytes by 65536 rows
	// is 4294967296, far over the limit of 67108864, yet 0 in 32 bits.
	if (rowBytes <= 0 || w > kMaxArchivedBytes || h > kMaxArchivedBytes
		|| (double)rowBytes * h > (double)kMaxArchivedBytes)
		return B_BAD_VALUE;
	// A bitmap of the archived shape; rows shorter than the pixels need are damage.
	free(fBits);
	_Init(frame, (color_space)space, (uint32)flags & ~(uint32)B_BITMAP_CLEAR_TO_WHITE, rowBytes);
	if (fInitStatus != B_OK)
		return fInitStatus;
	// The pixels are restored as one flat block, so a different row length would shift each row
	// against the last.
	if (fBytesPerRow != rowBytes)
		return B_BAD_VALUE;

	const void* data = nullptr;
	ssize_t size = 0;
	if (archive->FindData("_data", B_RAW_TYPE, &data, &size) == B_OK) {
		// Only an exact match neither overruns fBits nor leaves its end unfilled.
		if (size != fBitsLength)
			return B_BAD_DATA;
		memcpy(fBits, data, size);
		return B_OK;
	}
	if (archive->FindData("_zdata", B_RAW_TYPE, &data, &size) == B_OK) {
		// length goes in as the room in fBits and comes back as the bytes written. Data that would
		// expand beyond the bitmap makes uncompress() fail, and data that ends early is caught by
		// the comparison.
		uLongf length = (uLongf)fBitsLength;
		int result = uncompress(fBits, &length, static_cast<const Bytef*>(data), (uLong)size);
		if (result != Z_OK || length != (uLongf)fBitsLength)
			return B_BAD_DATA;
		return B_OK;
	}
	return B_BAD_VALUE;
}

// The caller owns the returned bitmap; one that could not be restored is deleted here and reported
// as null.
BArchivable*
BBitmap::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BBitmap"))
		return nullptr;
	BBitmap* bitmap = new BBitmap(archive);
	if (bitmap->InitCheck() != B_OK) {
		delete bitmap;
		return nullptr;
	}
	return bitmap;
}

status_t
BBitmap::Archive(BMessage* into, bool deep) const
{
	if (into == nullptr)
		return B_BAD_VALUE;
	if (fInitStatus != B_OK)
		return B_NO_INIT;
	status_t status = BArchivable::Archive(into, deep);
	if (status == B_OK)
		status = into->AddRect("_frame", fBounds);
	if (status == B_OK)
		status = into->AddInt32("_cspace", (int32)fSpace);
	if (status == B_OK)
		status = into->AddInt32("_bmflags", (int32)(fFlags & ~(uint32)B_BITMAP_CLEAR_TO_WHITE));
	if (status == B_OK)
		status = into->AddInt32("_rowbytes", fBytesPerRow);
	if (status != B_OK)
		return status;
	// FIXME: deep archives of bitmaps that accept views do not carry the views.
	uLongf bound = compressBound((uLong)fBitsLength);
	// compressBound() gives the worst case, which is larger than the input, so compress2() cannot
	// run out of room.
	std::vector<Bytef> packed(bound);
	// bound now holds the packed size. It must be strictly smaller: 1000 bytes that pack to 1000
	// are stored raw.
	if (compress2(packed.data(), &bound, fBits, (uLong)fBitsLength, 6) == Z_OK
		&& bound < (uLongf)fBitsLength) {
		return into->AddData("_zdata", B_RAW_TYPE, packed.data(), (ssize_t)bound);
	}
	return into->AddData("_data", B_RAW_TYPE, fBits, fBitsLength);
}
