// Decoding files and streams into bitmaps; the private decode calls behind them.
#include <translation/TranslationUtils.h>

#include <interface/Bitmap.h>
#include <storage/Path.h>
#include <translation/BitmapStream.h>
#include <translation/TranslationPrivate.h>
#include <translation/TranslatorRoster.h>
#include <translation/codecs/Codec.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BPrivate {

namespace {

// A read-only file as a stream, by pread: no storage bookkeeping on the decoding threads.
class FileIO : public BPositionIO
{
public:
	// A failed open leaves fFD negative, so callers must check IsOpen before reading.
	explicit FileIO(const char* path) : fFD(open(path, O_RDONLY | O_CLOEXEC)), fPosition(0) {}
	~FileIO() override
	{
		if (fFD >= 0)
			close(fFD);
	}

	bool IsOpen() const { return fFD >= 0; }

	// Repeats pread until the request is filled or the file ends, so a short count without an
	// error means end of file. fPosition is not touched. An error after some bytes were read
	// returns those bytes.
	ssize_t ReadAt(off_t position, void* buffer, size_t size) override
	{
		if (position < 0)
			return B_BAD_VALUE;
		size_t done = 0;
		while (done < size) {
			ssize_t length =
			    pread(fFD, static_cast<char*>(buffer) + done, size - done, position + (off_t)done);
			if (length < 0) {
				// A signal interrupted the call before it read anything, so the same range is
				// tried again.
				if (errno == EINTR)
					continue;
				return done > 0 ? (ssize_t)done : status_from_errno(errno);
			}
			if (length == 0)
				break;
			done += (size_t)length;
		}
		return (ssize_t)done;
	}
	ssize_t WriteAt(off_t, const void*, size_t) override { return B_NOT_ALLOWED; }
	off_t Seek(off_t position, uint32 mode) override
	{
		// The base of -1 marks an unknown mode, which the check below refuses; SEEK_END replaces
		// it with the file size.
		off_t base = mode == SEEK_SET ? 0 : mode == SEEK_CUR ? fPosition : -1;
		if (mode == SEEK_END) {
			off_t size;
			status_t status = GetSize(&size);
			if (status != B_OK)
				return status;
			base = size;
		}
		if (base < 0 || base + position < 0)
			return B_BAD_VALUE;
		return fPosition = base + position;
	}
	off_t Position() const override { return fPosition; }
	status_t GetSize(off_t* size) const override
	{
		struct stat st;
		if (fstat(fFD, &st) != 0)
			return status_from_errno(errno);
		*size = st.st_size;
		return B_OK;
	}

private:
	int fFD;
	off_t fPosition;
};

// Common path of the decode calls: the content, not a file name, picks the codec. Once the
// arguments are accepted, the caller's pointer is null on every failure.
status_t
decode_with(
    BPositionIO* source, const codec::DecodeOptions& options, bool jpegOnly, BBitmap** _bitmap)
{
	if (source == nullptr || _bitmap == nullptr)
		return B_BAD_VALUE;
	*_bitmap = nullptr;
	const codec::Codec* codec = codec::sniff_codec(*source);
	if (codec == nullptr || (jpegOnly && codec->type != B_JPEG_FORMAT))
		return B_NO_TRANSLATOR;
	// Holds whatever the codec produced until success is certain, so a bitmap left by a failed
	// decode is freed here.
	std::unique_ptr<BBitmap> bitmap;
	status_t status = codec->decode(*source, options, bitmap);
	if (status != B_OK)
		return status;
	*_bitmap = bitmap.release();
	return B_OK;
}

// Reduces every failure to null, so callers cannot tell a missing file from a broken image. The
// file is closed on return, and the bitmap belongs to the caller.
BBitmap*
decode_file(const char* path, const codec::DecodeOptions& options, bool jpegOnly)
{
	if (path == nullptr)
		return nullptr;
	FileIO file(path);
	if (!file.IsOpen())
		return nullptr;
	BBitmap* bitmap = nullptr;
	return decode_with(&file, options, jpegOnly, &bitmap) == B_OK ? bitmap : nullptr;
}

} // namespace

status_t
decode_image(BPositionIO* source, BBitmap** _bitmap)
{
	return decode_with(source, codec::DecodeOptions(), false, _bitmap);
}

status_t
decode_jpeg_scaled(BPositionIO* source, int32 denominator, BBitmap** _bitmap)
{
	// Checked before the source is touched; a denominator of 3, for instance, gives B_BAD_VALUE
	// even for a null source.
	if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8)
		return B_BAD_VALUE;
	codec::DecodeOptions options;
	options.scaleDenominator = denominator;
	return decode_with(source, options, true, _bitmap);
}

BBitmap*
get_jpeg_bitmap_scaled(const char* path, int32 denominator)
{
	// Repeated here because decode_file goes straight to decode_with and would not pass through
	// the check in decode_jpeg_scaled.
	if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8)
		return nullptr;
	codec::DecodeOptions options;
	options.scaleDenominator = denominator;
	return decode_file(path, options, true);
}

} // namespace BPrivate

BBitmap*
BTranslationUtils::GetBitmap(const char* path, BTranslatorRoster*)
{
	// Only the codecs are tried. Unlike the stream overload, there is no second attempt through
	// the roster for a file holding a bitmap stream.
	return BPrivate::decode_file(path, BPrivate::codec::DecodeOptions(), false);
}

BBitmap*
BTranslationUtils::GetBitmap(const entry_ref* ref, BTranslatorRoster* roster)
{
	if (ref == nullptr)
		return nullptr;
	// The path object must outlive the call below, which uses its string.
	BPath path(ref);
	if (path.InitCheck() != B_OK)
		return nullptr;
	return GetBitmap(path.Path(), roster);
}

BBitmap*
BTranslationUtils::GetBitmap(BPositionIO* stream, BTranslatorRoster* roster)
{
	BBitmap* bitmap = nullptr;
	status_t status = BPrivate::decode_image(stream, &bitmap);
	if (status == B_OK)
		return bitmap;
	// Only unrecognised data gets a second attempt. A recognised but broken image fails at once,
	// as the roster would use the same codecs.
	if (status != B_NO_TRANSLATOR || stream == nullptr)
		return nullptr;
	// A bitmap stream (B_TRANSLATOR_BITMAP) is no codec's; the roster reads it.
	if (roster == nullptr)
		roster = BTranslatorRoster::Default();
	BBitmapStream result;
	// With no info given, Translate identifies the source itself, and it can place the finished
	// bitmap directly in the empty result stream. Detaching then takes it out before the stream's
	// destructor would delete it. If either step fails, the stream frees what it holds.
	if (roster->Translate(stream, nullptr, nullptr, &result, B_TRANSLATOR_BITMAP) != B_OK ||
	    result.DetachBitmap(&bitmap) != B_OK) {
		return nullptr;
	}
	return bitmap;
}

BBitmap*
BTranslationUtils::GetBitmapFile(const char* path, BTranslatorRoster* roster)
{
	return GetBitmap(path, roster);
}
