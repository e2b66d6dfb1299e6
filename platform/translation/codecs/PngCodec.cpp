// PNG through libpng: decoding (alpha and tRNS kept as B_RGBA32, 16-bit channels cut to 8,
// interlaced images, the eXIf orientation) and encoding.
//
// libpng reports errors by longjmp to the setjmp of the function that owns the reader; that
// function holds no C++ object with a destructor. A stream that ends before the image data does
// is an error.
#include <translation/codecs/Codec.h>

#include <translation/TranslationPrivate.h>
#include <translation/TranslatorFormats.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <png.h>

namespace BPrivate::codec {

namespace {

// libpng reads a chunk it keeps whole, allocated at its declared length, and only warns about
// lengths past its limit; no allocation of its own (rows of at most 30 000 pixels, the zlib
// window, kept chunks) needs more than this, so larger ones are refused.
constexpr png_alloc_size_t kMaxLibraryAllocation = 16 << 20;

png_voidp
malloc_fn(png_structp, png_alloc_size_t size)
{
	return size > kMaxLibraryAllocation ? nullptr : malloc(size);
}

void
free_fn(png_structp, png_voidp pointer)
{
	free(pointer);
}

void
png_error_fn(png_structp png, png_const_charp)
{
	png_longjmp(png, 1);
}

void
png_warning_fn(png_structp, png_const_charp)
{
}

void
read_fn(png_structp png, png_bytep data, size_t length)
{
	Reader* reader = static_cast<Reader*>(png_get_io_ptr(png));
	if (!reader->ReadExactly(data, length))
		png_error(png, "truncated");
}

struct DecodeState
{
	png_structp png;
	png_infop info;
	int32 orientation;
};

status_t
decode_into(DecodeState& state, const DecodeOptions& options, std::unique_ptr<BBitmap>& bitmap,
    std::vector<png_bytep>& rows)
{
	png_structp png = state.png;
	png_infop info = state.info;
	if (setjmp(png_jmpbuf(png)))
		return B_ILLEGAL_DATA;

	png_set_user_limits(png, (png_uint_32)kMaxImageSide, (png_uint_32)kMaxImageSide);
	// Chunks that do not change the pixels are skipped unread (only eXIf and tRNS matter).
	static const png_byte kIgnored[] = "bKGD\0cHRM\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0"
	                                   "pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
	png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
	png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnored, (int)(sizeof(kIgnored) / 5));
	if (!options.checksums) {
		png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
		png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
	}
	png_read_info(png, info);
	png_uint_32 width, height;
	int depth, colorType, interlace;
	png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
	status_t status = check_image_size(width, height, options.maxBytes);
	if (status != B_OK)
		return status;

	bool alpha =
	    (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
	png_set_expand(png);
	if (depth == 16)
		png_set_strip_16(png);
	if (!(colorType & PNG_COLOR_MASK_COLOR))
		png_set_gray_to_rgb(png);
	png_set_bgr(png);
	if (!alpha)
		png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
	int passes = png_set_interlace_handling(png);
	png_read_update_info(png, info);
	if (png_get_rowbytes(png, info) != (size_t)width * 4)
		return B_ILLEGAL_DATA;

	png_uint_32 exifLength = 0;
	png_bytep exif = nullptr;
	if (png_get_eXIf_1(png, info, &exifLength, &exif) != 0)
		state.orientation = exif_orientation(exif, exifLength);

	status = make_bitmap(width, height, alpha, bitmap, options.maxBytes);
	if (status != B_OK)
		return status;
	uint8* bits = static_cast<uint8*>(bitmap->Bits());
	rows.resize(height);
	for (png_uint_32 y = 0; y < height; y++)
		rows[y] = bits + (size_t)y * bitmap->BytesPerRow();
	for (int pass = 0; pass < passes; pass++)
		png_read_rows(png, rows.data(), nullptr, height);
	// The chunks after the image too: a file without its end is truncated.
	png_read_end(png, nullptr);
	return B_OK;
}

bool
sniff(const uint8* head, size_t length)
{
	return length >= 8 && png_sig_cmp(head, 0, 8) == 0;
}

status_t
decode(BPositionIO& stream, const DecodeOptions& options, std::unique_ptr<BBitmap>& _bitmap)
{
	Reader reader(stream);
	DecodeState state = {};
	state.orientation = 1;
	state.png = png_create_read_struct_2(
	    PNG_LIBPNG_VER_STRING, nullptr, png_error_fn, png_warning_fn, nullptr, malloc_fn, free_fn);
	if (state.png == nullptr)
		return B_NO_MEMORY;
	state.info = png_create_info_struct(state.png);
	if (state.info == nullptr) {
		png_destroy_read_struct(&state.png, nullptr, nullptr);
		return B_NO_MEMORY;
	}
	png_set_read_fn(state.png, &reader, read_fn);

	std::unique_ptr<BBitmap> bitmap;
	std::vector<png_bytep> rows;
	status_t status = decode_into(state, options, bitmap, rows);
	png_destroy_read_struct(&state.png, &state.info, nullptr);
	if (status != B_OK)
		return status;
	status = apply_orientation(bitmap, state.orientation);
	if (status != B_OK)
		return status;
	_bitmap = std::move(bitmap);
	return B_OK;
}

struct Writer
{
	BPositionIO* stream;
	status_t status;
};

void
write_fn(png_structp png, png_bytep data, size_t length)
{
	Writer* writer = static_cast<Writer*>(png_get_io_ptr(png));
	status_t status = writer->stream->WriteExactly(data, length);
	if (status != B_OK) {
		writer->status = status;
		png_error(png, "write");
	}
}

void
flush_fn(png_structp)
{
}

status_t
encode_into(png_structp png, png_infop info, const BBitmap& rows, Writer& writer)
{
	if (setjmp(png_jmpbuf(png)))
		return writer.status != B_OK ? writer.status : B_ERROR;
	bool alpha = rows.ColorSpace() == B_RGBA32;
	png_uint_32 width = (png_uint_32)rows.Bounds().IntegerWidth() + 1;
	png_uint_32 height = (png_uint_32)rows.Bounds().IntegerHeight() + 1;
	png_set_write_fn(png, &writer, write_fn, flush_fn);
	png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
	    PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	png_set_bgr(png);
	if (!alpha)
		png_set_filler(png, 0, PNG_FILLER_AFTER);
	const uint8* bits = static_cast<const uint8*>(rows.Bits());
	for (png_uint_32 y = 0; y < height; y++)
		png_write_row(png, const_cast<uint8*>(bits) + (size_t)y * rows.BytesPerRow());
	png_write_end(png, info);
	return B_OK;
}

status_t
encode(const BBitmap& bitmap, BPositionIO& stream)
{
	std::unique_ptr<BBitmap> converted;
	const BBitmap* rows;
	status_t status = bitmap_as_32(bitmap, converted, &rows);
	if (status != B_OK)
		return status;
	png_structp png =
	    png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_fn, png_warning_fn);
	if (png == nullptr)
		return B_NO_MEMORY;
	png_infop info = png_create_info_struct(png);
	if (info == nullptr) {
		png_destroy_write_struct(&png, nullptr);
		return B_NO_MEMORY;
	}
	Writer writer = {&stream, B_OK};
	status = encode_into(png, info, *rows, writer);
	png_destroy_write_struct(&png, &info);
	return status;
}

} // namespace

const Codec kPngCodec = {
    B_PNG_FORMAT,
    "image/png",
    "PNG image",
    sniff,
    decode,
    encode,
};

} // namespace BPrivate::codec
