// TIFF through libtiff's RGBA interface: the first directory, any photometric interpretation
// libtiff converts, alpha kept (unpremultiplied), the Orientation tag applied by our own code.
//
// The stream is read through client procedures (no memory mapping); libtiff's messages go to
// per-file handlers that drop them, and no single allocation of libtiff's may pass the bound.
#include <translation/codecs/Codec.h>

#include <translation/TranslationPrivate.h>
#include <translation/TranslatorFormats.h>

#include <cstring>

#include <tiffio.h>

namespace BPrivate::codec {

namespace {

struct Client
{
	BPositionIO* stream;
	off_t start;
	off_t position; // relative to start
};

tsize_t
read_proc(thandle_t handle, tdata_t buffer, tsize_t size)
{
	Client* client = static_cast<Client*>(handle);
	if (size <= 0)
		return 0;
	ssize_t length = client->stream->ReadAt(client->start + client->position, buffer, (size_t)size);
	if (length < 0)
		return -1;
	client->position += length;
	return length;
}

tsize_t
write_proc(thandle_t, tdata_t, tsize_t)
{
	return -1;
}

toff_t
seek_proc(thandle_t handle, toff_t offset, int whence)
{
	Client* client = static_cast<Client*>(handle);
	off_t base = 0;
	if (whence == SEEK_CUR)
		base = client->position;
	else if (whence == SEEK_END) {
		off_t size;
		if (client->stream->GetSize(&size) != B_OK)
			return (toff_t)-1;
		base = size - client->start;
	}
	if (offset > (toff_t)INT64_MAX - (toff_t)std::max<off_t>(base, 0))
		return (toff_t)-1;
	off_t position = base + (off_t)offset;
	if (position < 0)
		return (toff_t)-1;
	client->position = position;
	return (toff_t)position;
}

int
close_proc(thandle_t)
{
	return 0;
}

toff_t
size_proc(thandle_t handle)
{
	Client* client = static_cast<Client*>(handle);
	off_t size;
	if (client->stream->GetSize(&size) != B_OK || size < client->start)
		return 0;
	return (toff_t)(size - client->start);
}

int
map_proc(thandle_t, tdata_t*, toff_t*)
{
	return 0;
}

void
unmap_proc(thandle_t, tdata_t, toff_t)
{
}

int
quiet_handler(TIFF*, void*, const char*, const char*, va_list)
{
	return 1; // handled: libtiff prints nothing
}

bool
sniff(const uint8_t* head, size_t length)
{
	return length >= 4 && (memcmp(head, "II*\0", 4) == 0 || memcmp(head, "MM\0*", 4) == 0 ||
	                          memcmp(head, "II+\0", 4) == 0 || memcmp(head, "MM\0+", 4) == 0);
}

struct TiffCloser
{
	void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct OptionsDeleter
{
	void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

struct ImageEnder
{
	TIFFRGBAImage* image;
	~ImageEnder()
	{
		if (image != nullptr)
			TIFFRGBAImageEnd(image);
	}
};

status_t
decode(BPositionIO& stream, const DecodeOptions& options, std::unique_ptr<BBitmap>& _bitmap)
{
	Client client = {&stream, std::max<off_t>(stream.Position(), 0), 0};
	std::unique_ptr<TIFFOpenOptions, OptionsDeleter> tiffOptions(TIFFOpenOptionsAlloc());
	if (tiffOptions == nullptr)
		return B_NO_MEMORY;
	// Strips of 16-bit samples may take twice the 8-bit image.
	TIFFOpenOptionsSetMaxSingleMemAlloc(tiffOptions.get(), (tmsize_t)(2 * options.maxBytes));
	TIFFOpenOptionsSetErrorHandlerExtR(tiffOptions.get(), quiet_handler, nullptr);
	TIFFOpenOptionsSetWarningHandlerExtR(tiffOptions.get(), quiet_handler, nullptr);
	std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("stream", "rm", &client, read_proc,
	    write_proc, seek_proc, close_proc, size_proc, map_proc, unmap_proc, tiffOptions.get()));
	if (tiff == nullptr)
		return B_ILLEGAL_DATA;

	uint32_t width = 0, height = 0;
	if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
	    !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)) {
		return B_ILLEGAL_DATA;
	}
	status_t status = check_image_size(width, height, options.maxBytes);
	if (status != B_OK)
		return status;
	uint16_t orientation = ORIENTATION_TOPLEFT;
	TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);

	char message[1024];
	if (!TIFFRGBAImageOK(tiff.get(), message))
		return B_ILLEGAL_DATA;
	TIFFRGBAImage image;
	if (!TIFFRGBAImageBegin(&image, tiff.get(), 1, message))
		return B_ILLEGAL_DATA;
	ImageEnder ender = {&image};
	// Rows in stored order: the orientation is ours to apply (libtiff only flips).
	image.orientation = ORIENTATION_TOPLEFT;
	image.req_orientation = ORIENTATION_TOPLEFT;
	bool alpha = image.alpha != 0;

	std::unique_ptr<BBitmap> bitmap;
	status = make_bitmap(width, height, alpha, bitmap, options.maxBytes);
	if (status != B_OK)
		return status;
	// 32-bit rows have no padding, so the bits are the w x h raster libtiff wants.
	uint32_t* raster = static_cast<uint32_t*>(bitmap->Bits());
	if (!TIFFRGBAImageGet(&image, raster, width, height))
		return B_ILLEGAL_DATA;

	// libtiff gives R, G, B, A in memory; ours is B, G, R, A.
	size_t count = (size_t)width * height;
	for (size_t i = 0; i < count; i++) {
		uint32_t p = raster[i];
		raster[i] = (p & 0xFF00FF00u) | (p & 0xFF) << 16 | (p >> 16 & 0xFF);
	}
	if (alpha)
		unpremultiply(*bitmap);
	status = apply_orientation(bitmap, orientation);
	if (status != B_OK)
		return status;
	_bitmap = std::move(bitmap);
	return B_OK;
}

} // namespace

const Codec kTiffCodec = {
    B_TIFF_FORMAT,
    "image/tiff",
    "TIFF image",
    sniff,
    decode,
    nullptr,
};

} // namespace BPrivate::codec
