/*
 * Implements sequential streams on top of positioned ones, with two memory-backed variants. Read()
 * and Write() of a positioned stream fetch the position, call ReadAt() or WriteAt(), then seek
 * past the bytes moved. BMemoryIO stays within a fixed buffer, while BMallocIO enlarges its own
 * through _Reserve(). Both keep the logical length apart from the capacity.
 */
#include <support/DataIO.h>

#include <cstdlib>
#include <cstring>
#include <new>

BDataIO::BDataIO() = default;
BDataIO::~BDataIO() = default;

ssize_t
BDataIO::Read(void*, size_t)
{
	return B_UNSUPPORTED;
}

ssize_t
BDataIO::Write(const void*, size_t)
{
	return B_UNSUPPORTED;
}

status_t
BDataIO::Flush()
{
	return B_OK;
}

// Repeats Read() over the remaining part, as a single call may return fewer bytes. The count is
// reported on failure too, and a size of zero succeeds without reading.
status_t
BDataIO::ReadExactly(void* buffer, size_t size, size_t* _bytesRead)
{
	char* out = static_cast<char*>(buffer);
	size_t done = 0;
	status_t status = B_OK;
	while (done < size) {
		ssize_t n = Read(out + done, size - done);
		if (n < 0) {
			status = (status_t)n;
			break;
		}
		if (n == 0) {
			// Zero means no progress; without this exit the loop would never end.
			status = B_IO_ERROR;
			break;
		}
		done += (size_t)n;
	}
	if (_bytesRead)
		*_bytesRead = done;
	return status;
}

status_t
BDataIO::WriteExactly(const void* buffer, size_t size, size_t* _bytesWritten)
{
	const char* in = static_cast<const char*>(buffer);
	size_t done = 0;
	status_t status = B_OK;
	while (done < size) {
		ssize_t n = Write(in + done, size - done);
		if (n < 0) {
			status = (status_t)n;
			break;
		}
		if (n == 0) {
			status = B_IO_ERROR;
			break;
		}
		done += (size_t)n;
	}
	if (_bytesWritten)
		*_bytesWritten = done;
	return status;
}

BPositionIO::BPositionIO() = default;
BPositionIO::~BPositionIO() = default;

ssize_t
BPositionIO::Read(void* buffer, size_t size)
{
	off_t pos = Position();
	if (pos < 0)
		return (ssize_t)pos;
	ssize_t n = ReadAt(pos, buffer, size);
	// The position moves only by what was really read; at the end or on an error it stays put.
	if (n > 0)
		Seek(pos + n, SEEK_SET);
	return n;
}

ssize_t
BPositionIO::Write(const void* buffer, size_t size)
{
	off_t pos = Position();
	if (pos < 0)
		return (ssize_t)pos;
	ssize_t n = WriteAt(pos, buffer, size);
	if (n > 0)
		Seek(pos + n, SEEK_SET);
	return n;
}

status_t
BPositionIO::SetSize(off_t)
{
	return B_UNSUPPORTED;
}

status_t
BPositionIO::GetSize(off_t* size) const
{
	if (size == nullptr)
		return B_BAD_VALUE;
	// Seeking is not const; measure through a copy of the position.
	BPositionIO* self = const_cast<BPositionIO*>(this);
	off_t here = self->Position();
	if (here < 0)
		return (status_t)here;
	off_t end = self->Seek(0, SEEK_END);
	// Restores the position before the result is checked, so a failed seek to the end does not
	// skip it.
	self->Seek(here, SEEK_SET);
	if (end < 0)
		return (status_t)end;
	*size = end;
	return B_OK;
}

// #pragma mark - BMemoryIO

BMemoryIO::BMemoryIO(void* data, size_t length)
	:
	fReadOnly(false),
	fBuffer(static_cast<char*>(data)),
	fLength(length),
	fBufferSize(length),
	fPosition(0)
{
}

// The const is dropped only to share the field; fReadOnly makes WriteAt() refuse before it touches
// the buffer.
BMemoryIO::BMemoryIO(const void* data, size_t length)
	:
	fReadOnly(true),
	fBuffer(static_cast<char*>(const_cast<void*>(data))),
	fLength(length),
	fBufferSize(length),
	fPosition(0)
{
}

BMemoryIO::~BMemoryIO() = default;

ssize_t
BMemoryIO::ReadAt(off_t position, void* buffer, size_t size)
{
	if (buffer == nullptr || position < 0)
		return B_BAD_VALUE;
	if ((size_t)position >= fLength)
		return 0;
	size_t n = min_c(size, fLength - (size_t)position);
	memcpy(buffer, fBuffer + position, n);
	return (ssize_t)n;
}

// Bounded by the capacity, not the logical length. Writing 8 bytes at position 6 of a 10-byte
// buffer stores 4 and returns 4; WriteExactly() would then get 0 and report B_IO_ERROR.
ssize_t
BMemoryIO::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (fReadOnly)
		return B_NOT_ALLOWED;
	if (buffer == nullptr || position < 0)
		return B_BAD_VALUE;
	if ((size_t)position >= fBufferSize)
		return 0;
	size_t n = min_c(size, fBufferSize - (size_t)position);
	memcpy(fBuffer + position, buffer, n);
	// Matters after SetSize() has shortened the stream: a write can extend it again up to the
	// capacity.
	if ((size_t)position + n > fLength)
		fLength = (size_t)position + n;
	return (ssize_t)n;
}

off_t
BMemoryIO::Seek(off_t position, uint32 seekMode)
{
	off_t base;
	switch (seekMode) {
		case SEEK_SET: base = 0; break;
		case SEEK_CUR: base = (off_t)fPosition; break;
		case SEEK_END: base = (off_t)fLength; break;
		default: return B_BAD_VALUE;
	}
	off_t target = base + position;
	// Only negative targets are refused. A position past the end is allowed, and reads there
	// return 0.
	if (target < 0)
		return B_BAD_VALUE;
	fPosition = (size_t)target;
	return target;
}

off_t
BMemoryIO::Position() const
{
	return (off_t)fPosition;
}

status_t
BMemoryIO::SetSize(off_t size)
{
	if (fReadOnly)
		return B_NOT_ALLOWED;
	if (size < 0 || (size_t)size > fBufferSize)
		return B_BAD_VALUE;
	// Moves the logical end only; bytes exposed by growing again keep their old contents.
	fLength = (size_t)size;
	return B_OK;
}

// #pragma mark - BMallocIO

BMallocIO::BMallocIO()
	:
	fBlockSize(256),
	fMallocSize(0),
	fLength(0),
	fData(nullptr),
	fPosition(0)
{
}

BMallocIO::~BMallocIO()
{
	free(fData);
}

ssize_t
BMallocIO::ReadAt(off_t position, void* buffer, size_t size)
{
	if (buffer == nullptr || position < 0)
		return B_BAD_VALUE;
	if ((size_t)position >= fLength)
		return 0;
	size_t n = min_c(size, fLength - (size_t)position);
	memcpy(buffer, fData + position, n);
	return (ssize_t)n;
}

ssize_t
BMallocIO::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (buffer == nullptr || position < 0)
		return B_BAD_VALUE;
	// An empty write returns early, so it never extends the stream, even at a position past the
	// end.
	if (size == 0)
		return 0;
	size_t end = (size_t)position + size;
	// An unsigned sum smaller than one of its terms has wrapped around.
	if (end < size)
		return B_BAD_VALUE;
	if (end > fMallocSize) {
		status_t status = _Reserve(end);
		if (status != B_OK)
			return status;
	}
	// Fills the gap left by seeking past the end. With length 4, writing 2 bytes at 10 zeroes
	// bytes 4 to 9 and makes the length 12.
	if ((size_t)position > fLength)
		memset(fData + fLength, 0, (size_t)position - fLength);
	memcpy(fData + position, buffer, size);
	if (end > fLength)
		fLength = end;
	return (ssize_t)size;
}

off_t
BMallocIO::Seek(off_t position, uint32 seekMode)
{
	off_t base;
	switch (seekMode) {
		case SEEK_SET: base = 0; break;
		case SEEK_CUR: base = fPosition; break;
		case SEEK_END: base = (off_t)fLength; break;
		default: return B_BAD_VALUE;
	}
	off_t target = base + position;
	if (target < 0)
		return B_BAD_VALUE;
	fPosition = target;
	return target;
}

off_t
BMallocIO::Position() const
{
	return fPosition;
}

status_t
BMallocIO::SetSize(off_t size)
{
	if (size < 0)
		return B_BAD_VALUE;
	if ((size_t)size > fMallocSize) {
		status_t status = _Reserve((size_t)size);
		if (status != B_OK)
			return status;
	}
	// Clears the added range, which may hold bytes left from before an earlier shrink. Shrinking
	// keeps the allocation.
	if ((size_t)size > fLength)
		memset(fData + fLength, 0, (size_t)size - fLength);
	fLength = (size_t)size;
	return B_OK;
}

void
BMallocIO::SetBlockSize(size_t blockSize)
{
	// Zero becomes 1 because _Reserve() divides by the block size.
	fBlockSize = blockSize == 0 ? 1 : blockSize;
}

status_t
BMallocIO::_Reserve(size_t size)
{
	// Rounds up to whole blocks: with 256-byte blocks, 300 gives 512. If 512 are already allocated
	// and 600 are needed, 768 is raised to 1024 by the doubling below.
	size_t want = (size + fBlockSize - 1) / fBlockSize * fBlockSize;
	// Grow geometrically so that many small writes stay linear in total.
	if (want < fMallocSize * 2)
		want = fMallocSize * 2;
	// The result goes into a local first, since a failed realloc leaves the old block valid and
	// still owned by fData. Success may move the block, so pointers taken from Buffer() earlier
	// must be fetched again.
	char* data = static_cast<char*>(realloc(fData, want));
	if (data == nullptr)
		return B_NO_MEMORY;
	fData = data;
	fMallocSize = want;
	return B_OK;
}
