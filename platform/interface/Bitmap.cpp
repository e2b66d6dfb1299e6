/*
 * Holds pixels in memory, copies and converts them between colour spaces, and guards them with a
 * lock. The constructors all go through _Init, which checks the measures and allocates the rows; a
 * failure leaves fInitStatus set, and the copying methods then do nothing. SetBits and ImportBits
 * copy bytes when the layouts match and otherwise go pixel by pixel. Copying does not take the
 * lock, so threads sharing a bitmap must bracket it with Lock and Unlock. Once the bitmap has a
 * window, locking goes to that window instead of the bitmap's own mutex.
 */
#include <interface/Bitmap.h>

#include <interface/painter/Pixels.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>

namespace BPrivate {

// The lock of a bitmap without views: recursive, owned by one thread at a time.
struct BitmapLock {
	std::recursive_mutex mutex;
	// Atomic because IsLocked and Unlock read it without holding the mutex. A default id means
	// nobody holds the lock.
	std::atomic<std::thread::id> owner{};
	// Changed only by the thread that holds the mutex, so it needs no protection of its own.
	int32 depth = 0;
};

} // namespace BPrivate

namespace {

// Bitmaps larger than this many bytes are refused rather than attempted.
constexpr int64 kMaxBytes = int64(1) << 31;

// Rounds the row up to 4 bytes: 30 pixels of B_CMAP8 take 32 bytes, and 10 pixels of B_GRAY1 take
// 2 bytes, padded to 4. Gives -1 when the row does not fit an int32. Callers check holdable_space
// first.
int32
natural_bytes_per_row(color_space space, int32 width)
{
	int64 bytes = space == B_GRAY1 ? ((int64)width + 7) / 8
								   : (int64)width * (int64)bytes_per_pixel(space);
	bytes = (bytes + 3) & ~int64(3);
	return bytes > INT32_MAX ? -1 : (int32)bytes;
}

bool
holdable_space(color_space space)
{
	// B_GRAY1 needs its own test because its pixels are smaller than a byte.
	return bytes_per_pixel(space) != 0 || space == B_GRAY1;
}

} // namespace

BBitmap::BBitmap(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow)
{
	_Init(bounds, space, flags, bytesPerRow);
}

BBitmap::BBitmap(BRect bounds, color_space space, bool acceptsViews, bool needsContiguous)
{
	_Init(bounds, space,
		(acceptsViews ? B_BITMAP_ACCEPTS_VIEWS : 0)
			| (needsContiguous ? B_BITMAP_IS_CONTIGUOUS : 0),
		B_ANY_BYTES_PER_ROW);
}

BBitmap::BBitmap(const BBitmap& source, uint32 flags)
{
	// Takes over the source's row length, so the bits can be copied as one block.
	_Init(source.Bounds(), source.ColorSpace(), flags, source.BytesPerRow());
	if (fInitStatus == B_OK && source.IsValid())
		memcpy(fBits, source.Bits(), std::min(fBitsLength, source.BitsLength()));
}

BBitmap::BBitmap(const BBitmap* source, bool acceptsViews, bool needsContiguous)
{
	if (source == nullptr || !source->IsValid()) {
		// An invalid rectangle makes _Init fail with B_BAD_VALUE, yet the fields and the lock are
		// still set up.
		_Init(BRect(), B_NO_COLOR_SPACE, 0, B_ANY_BYTES_PER_ROW);
		return;
	}
	_Init(source->Bounds(), source->ColorSpace(),
		(acceptsViews ? B_BITMAP_ACCEPTS_VIEWS : 0)
			| (needsContiguous ? B_BITMAP_IS_CONTIGUOUS : 0),
		source->BytesPerRow());
	if (fInitStatus == B_OK)
		memcpy(fBits, source->Bits(), std::min(fBitsLength, source->BitsLength()));
}

// The archive's fields are read in BitmapArchive.cpp.
BBitmap::BBitmap(BMessage* archive) : BArchivable(archive)
{
	// Gives every field a defined empty state before the archive is read.
	_Init(BRect(), B_NO_COLOR_SPACE, 0, B_ANY_BYTES_PER_ROW);
	fInitStatus = _Unarchive(archive);
	if (fInitStatus != B_OK) {
		// A refused archive may have left pixels behind; they go, so that an invalid bitmap has no
		// bits and zero lengths.
		free(fBits);
		fBits = nullptr;
		fBitsLength = 0;
		fBytesPerRow = 0;
	}
}

BBitmap::~BBitmap()
{
	// The views draw into fBits, so they must go before the memory does.
	if (fWindow != nullptr)
		_DeleteViews();
	free(fBits);
}

// Runs on a bitmap without pixels, since it overwrites fBits without freeing it. A requested row
// length below the natural one is replaced by it, and a longer one is rounded up: for 32 pixels of
// 4 bytes, 100 becomes 128 and 130 becomes 132.
void
BBitmap::_Init(BRect bounds, color_space space, uint32 flags, int32 bytesPerRow)
{
	fBounds = bounds;
	fSpace = space;
	fFlags = flags;
	fBytesPerRow = 0;
	fBitsLength = 0;
	fBits = nullptr;
	fWindow = nullptr;
	fLock = std::make_unique<BPrivate::BitmapLock>();
	// The early returns below rely on this value; only running out of memory or exceeding the size
	// limit reports something else.
	fInitStatus = B_BAD_VALUE;

	if (!bounds.IsValid() || !holdable_space(space))
		return;
	double w = std::floor(bounds.right) - std::floor(bounds.left) + 1;
	double h = std::floor(bounds.bottom) - std::floor(bounds.top) + 1;
	// Written as a negation so that NaN is refused too. The upper limits come before the casts,
	// which are undefined for values an int32 cannot hold.
	if (!(w >= 1 && h >= 1) || w > INT32_MAX / 8 || h > INT32_MAX / 8)
		return;
	int32 width = (int32)w, height = (int32)h;
	int32 natural = natural_bytes_per_row(space, width);
	if (natural < 0)
		return;
	// Rows of a length of our own are padded to 4 bytes too: 32-bit rows are read as words.
	int64 rowBytes = bytesPerRow == B_ANY_BYTES_PER_ROW || bytesPerRow < natural
		? natural
		: ((int64)bytesPerRow + 3) & ~int64(3);
	// Computed in 64 bits: 40000 x 40000 pixels of 4 bytes make 6.4 billion bytes, which would
	// overflow an int32 before the limit could catch it.
	int64 length = rowBytes * height;
	if (length > kMaxBytes || length > INT32_MAX) {
		fInitStatus = B_NO_MEMORY;
		return;
	}
	bytesPerRow = (int32)rowBytes;
	// Whole pixel bounds from here on: (0.5, 0, 9.7, 9) means the pixels 0..9. The surface
	// takes its size from them, so measures a float cannot hold exactly are refused.
	BRect pixels(std::floor(bounds.left), std::floor(bounds.top),
		std::floor(bounds.left) + width - 1, std::floor(bounds.top) + height - 1);
	if (pixels.IntegerWidth() + 1 != width || pixels.IntegerHeight() + 1 != height)
		return;
	fBits = static_cast<uint8*>(calloc((size_t)length, 1));
	if (fBits == nullptr) {
		fInitStatus = B_NO_MEMORY;
		return;
	}
	fBytesPerRow = bytesPerRow;
	fBitsLength = (int32)length;
	fBounds = pixels;
	// Must come before the clearing below, because _Surface gives an empty surface until the
	// status is B_OK.
	fInitStatus = B_OK;
	if (flags & B_BITMAP_CLEAR_TO_WHITE) {
		BPrivate::Surface surface = _Surface();
		if (space == B_CMAP8) {
			// One byte is one pixel here, so the index of white is looked up once and fills the
			// padding as well.
			memset(fBits, index_for_color(make_color(255, 255, 255)), fBitsLength);
		} else {
			for (int32 y = 0; y < height; y++) {
				for (int32 x = 0; x < width; x++)
					surface.SetColorAt(x, y, make_color(255, 255, 255));
			}
		}
	}
}

// The surface points into fBits, which the bitmap frees, so it must not be used after the bitmap
// is deleted.
BPrivate::Surface
BBitmap::_Surface() const
{
	if (fInitStatus != B_OK)
		return BPrivate::Surface();
	return BPrivate::Surface(fBits, fBytesPerRow, fSpace, fBounds.IntegerWidth() + 1,
		fBounds.IntegerHeight() + 1);
}

void
BBitmap::SetBits(const void* data, int32 length, int32 offset, color_space dataSpace)
{
	if (fInitStatus != B_OK || data == nullptr || length <= 0 || offset < 0
		|| offset >= fBitsLength)
		return;
	if (dataSpace == fSpace) {
		// The copy is cut at the end of the bits: 100 bytes at offset 1000 of a 1024-byte bitmap
		// copy only 24.
		memcpy(fBits + offset, data, std::min(length, fBitsLength - offset));
		return;
	}
	if (!holdable_space(dataSpace))
		return;
	int32 dataRow = natural_bytes_per_row(dataSpace, fBounds.IntegerWidth() + 1);
	_Convert(static_cast<const uint8*>(data), length, dataRow, dataSpace, offset);
}

status_t
BBitmap::ImportBits(const void* data, int32 length, int32 bytesPerRow, int32 offset,
	color_space dataSpace)
{
	if (fInitStatus != B_OK)
		return B_NO_INIT;
	if (data == nullptr || length <= 0 || offset < 0 || offset >= fBitsLength
		|| !holdable_space(dataSpace))
		return B_BAD_VALUE;
	int32 natural = natural_bytes_per_row(dataSpace, fBounds.IntegerWidth() + 1);
	if (bytesPerRow == B_ANY_BYTES_PER_ROW)
		bytesPerRow = natural;
	if (bytesPerRow <= 0)
		return B_BAD_VALUE;
	// Equal spaces alone are not enough: with different row lengths a block copy would shift each
	// following row, so those go through _Convert.
	if (dataSpace == fSpace && bytesPerRow == fBytesPerRow) {
		memcpy(fBits + offset, data, std::min(length, fBitsLength - offset));
		return B_OK;
	}
	_Convert(static_cast<const uint8*>(data), length, bytesPerRow, dataSpace, offset);
	return B_OK;
}

status_t
BBitmap::ImportBits(const BBitmap* source)
{
	if (fInitStatus != B_OK)
		return B_NO_INIT;
	if (source == nullptr || !source->IsValid()
		|| source->Bounds().IntegerWidth() != fBounds.IntegerWidth()
		|| source->Bounds().IntegerHeight() != fBounds.IntegerHeight())
		return B_BAD_VALUE;
	return ImportBits(source->Bits(), source->BitsLength(), source->BytesPerRow(), 0,
		source->ColorSpace());
}

status_t
BBitmap::ImportBits(const BBitmap* source, BPoint from, BPoint to, int32 width, int32 height)
{
	if (fInitStatus != B_OK)
		return B_NO_INIT;
	if (source == nullptr || !source->IsValid() || width <= 0 || height <= 0)
		return B_BAD_VALUE;
	BPrivate::Surface src = source->_Surface(), dst = _Surface();
	// Whole pixels inside the bitmaps (also refusing NaN and what no int32 holds).
	auto pixel = [](float v, int32 size, int32* out) {
		double p = std::floor(v);
		if (!(p >= 0 && p < size))
			return false;
		*out = (int32)p;
		return true;
	};
	int32 fx, fy, tx, ty;
	if (!pixel(from.x, src.width, &fx) || !pixel(from.y, src.height, &fy)
		|| !pixel(to.x, dst.width, &tx) || !pixel(to.y, dst.height, &ty))
		return B_BAD_VALUE;
	width = std::min({width, src.width - fx, dst.width - tx});
	height = std::min({height, src.height - fy, dst.height - ty});
	if (width <= 0 || height <= 0)
		return B_BAD_VALUE;
	for (int32 y = 0; y < height; y++) {
		const uint8* srcRow = src.Row(fy + y);
		uint8* dstRow = dst.Row(ty + y);
		for (int32 x = 0; x < width; x++) {
			if (fSpace == B_CMAP8 && src.space == B_CMAP8) {
				// Indices are copied as they are, which keeps the exact palette entry and the
				// transparent index.
				dstRow[tx + x] = srcRow[fx + x];
				continue;
			}
			rgb_color c = BPrivate::read_pixel(srcRow, fx + x, src.space);
			// Each space marks transparency in its own way, so such pixels are first turned into
			// the one common transparent colour.
			if (BPrivate::is_transparent_pixel(srcRow, fx + x, src.space))
				c = B_TRANSPARENT_32_BIT;
			BPrivate::write_pixel(dstRow, tx + x, fSpace, c);
		}
	}
	return B_OK;
}

void
BBitmap::_Convert(const uint8* data, int32 length, int32 dataBytesPerRow, color_space dataSpace,
	int32 offset)
{
	// Pixels are taken in order from the data's rows and put in order from the pixel that
	// holds byte offset of the bits.
	BPrivate::Surface dst = _Surface();
	int32 width = dst.width;
	size_t dstBpp = bytes_per_pixel(fSpace);
	// Turns the byte offset into a pixel: with 40-byte rows of 4-byte pixels, offset 48 is row 1,
	// pixel 2. An offset within the row padding moves to the start of the next row.
	int32 y = offset / fBytesPerRow;
	int32 x = dstBpp != 0 ? (int32)((offset % fBytesPerRow) / dstBpp)
						  : (offset % fBytesPerRow) * 8;
	if (x >= width) {
		x = 0;
		y++;
	}
	// Source and destination positions advance separately, since a start in the middle of a row
	// makes them wrap at different times.
	int32 srcRow = 0, srcX = 0;
	size_t srcBpp = bytes_per_pixel(dataSpace);
	while (y < dst.height) {
		// Does the next source pixel lie within the data?
		int64 end = (int64)srcRow * dataBytesPerRow
			+ (srcBpp != 0 ? (int64)(srcX + 1) * srcBpp : (srcX / 8) + 1);
		// Stops at the first pixel not wholly present: 10 bytes of 4-byte pixels give two pixels.
		// The last row may lack its padding.
		if (end > length)
			break;
		const uint8* row = data + (size_t)srcRow * dataBytesPerRow;
		uint8* out = dst.Row(y);
		if (fSpace == B_CMAP8 && dataSpace != B_CMAP8
			&& BPrivate::is_transparent_pixel(row, srcX, dataSpace)) {
			// The reserved index is stored directly, so transparency does not depend on a colour
			// match.
			out[x] = B_TRANSPARENT_8_BIT;
		} else {
			rgb_color c = BPrivate::read_pixel(row, srcX, dataSpace);
			if (dataSpace == B_CMAP8 && row[srcX] == B_TRANSPARENT_8_BIT)
				c = B_TRANSPARENT_32_BIT;
			BPrivate::write_pixel(out, x, fSpace, c);
		}
		if (++srcX >= width) {
			srcX = 0;
			srcRow++;
		}
		if (++x >= width) {
			x = 0;
			y++;
		}
	}
}

bool
BBitmap::Lock()
{
	if (fWindow != nullptr)
		return _LockWindow();
	// Waits while another thread holds it. The same thread may lock again, and needs one Unlock
	// for each Lock.
	fLock->mutex.lock();
	fLock->owner = std::this_thread::get_id();
	fLock->depth++;
	return true;
}

void
BBitmap::Unlock()
{
	if (fWindow != nullptr) {
		_UnlockWindow();
		return;
	}
	// Unlocking a mutex the thread does not hold is undefined, so such calls are ignored.
	if (fLock->owner != std::this_thread::get_id())
		return;
	// Cleared before the mutex is released; afterwards it could wipe out the id of the next
	// holder.
	if (--fLock->depth == 0)
		fLock->owner = std::thread::id();
	fLock->mutex.unlock();
}

bool
BBitmap::IsLocked() const
{
	if (fWindow != nullptr)
		return _IsWindowLocked();
	// True only for the thread that holds the lock, not whenever somebody does.
	return fLock->owner == std::this_thread::get_id();
}

// The view side of the kit (BitmapViews.cpp) replaces these when it is linked in; a bitmap only
// gets a window from it, so without it they are never reached.
__attribute__((weak)) void
BBitmap::_DeleteViews()
{
}

__attribute__((weak)) bool
BBitmap::_LockWindow()
{
	// Makes Lock() report failure, as no window lock was taken.
	return false;
}

__attribute__((weak)) void
BBitmap::_UnlockWindow()
{
}

__attribute__((weak)) bool
BBitmap::_IsWindowLocked() const
{
	return false;
}
