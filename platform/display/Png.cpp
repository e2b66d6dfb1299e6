// PNG files of screen pixels: screenshots for people and tests.
#include <display/Display.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <png.h>
#include <vector>

namespace display {

namespace {

struct File
{
	// Owned from construction on: the destructor closes it, so the early returns in write_png and
	// read_png need no fclose of their own.
	FILE* f;
	explicit File(FILE* f) : f(f) {}
	~File()
	{
		if (f != nullptr)
			fclose(f);
	}
};

} // namespace

status_t
write_png(const char* path, const PixelBuffer& pixels, bool keepAlpha)
{
	if (path == nullptr || pixels.bits == nullptr || pixels.width <= 0 || pixels.height <= 0)
		return B_BAD_VALUE;
	File file(fopen(path, "wb"));
	if (file.f == nullptr)
		return status_from_errno(errno);

	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	if (png == nullptr)
		return B_NO_MEMORY;
	png_infop info = png_create_info_struct(png);
	if (info == nullptr) {
		png_destroy_write_struct(&png, nullptr);
		return B_NO_MEMORY;
	}
	// One output row, four bytes per pixel. It is built before setjmp because a libpng error jumps
	// back there, and a jump must not skip the destructor of an object made in between.
	std::vector<uint8> row((size_t)pixels.width * 4);
	// libpng reports errors by longjmp to this point, where setjmp then returns nonzero. A failure
	// in the png_ calls below therefore ends in this branch.
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		return B_IO_ERROR;
	}
	png_init_io(png, file.f);
	png_set_IHDR(png, info, pixels.width, pixels.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
	    PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_set_compression_level(png, 3);
	png_write_info(png, info);
	for (int32 y = 0; y < pixels.height; y++) {
		const uint32* src = pixels.Row(y);
		for (int32 x = 0; x < pixels.width; x++) {
			uint32 p = src[x];
			// Pixels hold alpha in the top byte, then red, green and blue, while PNG wants the
			// bytes as R, G, B, A. So 0x80402010 is written as 40 20 10 80, or as 40 20 10 ff
			// without keepAlpha.
			row[x * 4 + 0] = (p >> 16) & 0xff;
			row[x * 4 + 1] = (p >> 8) & 0xff;
			row[x * 4 + 2] = p & 0xff;
			row[x * 4 + 3] = keepAlpha ? (p >> 24) : 0xff;
		}
		png_write_row(png, row.data());
	}
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	// stdio may still hold the last bytes. Flushing here lets a full disk show up in the result,
	// which the fclose in the destructor could not report.
	if (fflush(file.f) != 0)
		return status_from_errno(errno);
	return B_OK;
}

status_t
read_png(const char* path, Image* out)
{
	if (path == nullptr || out == nullptr)
		return B_BAD_VALUE;
	File file(fopen(path, "rb"));
	if (file.f == nullptr)
		return status_from_errno(errno);
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	if (png == nullptr)
		return B_NO_MEMORY;
	png_infop info = png_create_info_struct(png);
	if (info == nullptr) {
		png_destroy_read_struct(&png, nullptr, nullptr);
		return B_NO_MEMORY;
	}
	std::vector<uint8> row;
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_read_struct(&png, &info, nullptr);
		return B_BAD_DATA;
	}
	png_init_io(png, file.f);
	png_read_info(png, info);
	// These transforms bring each kind of PNG to 8-bit R, G, B, A: palettes and low bit depths are
	// expanded, 16-bit samples cut to 8, grey tripled, and 0xff added where there is no alpha.
	// png_read_update_info must follow them, so that the row size matches the four bytes per pixel
	// used below.
	png_set_expand(png);
	png_set_strip_16(png);
	png_set_gray_to_rgb(png);
	png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
	png_set_interlace_handling(png);
	png_read_update_info(png, info);
	int32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
	// Checked before the buffers are sized from these numbers. At the limit the data is 32768 *
	// 32768 * 4 bytes, or 4 GiB, which is why the products are computed in size_t.
	if (width <= 0 || height <= 0 || width > 32768 || height > 32768) {
		png_destroy_read_struct(&png, &info, nullptr);
		return B_BAD_DATA;
	}
	std::unique_ptr<uint32[]> pixels(new uint32[(size_t)width * height]);
	std::vector<uint8> data((size_t)width * height * 4);
	std::vector<png_bytep> rows(height);
	for (int32 y = 0; y < height; y++)
		rows[y] = data.data() + (size_t)y * width * 4;
	png_read_image(png, rows.data());
	png_read_end(png, nullptr);
	png_destroy_read_struct(&png, &info, nullptr);
	for (size_t i = 0; i < (size_t)width * height; i++) {
		const uint8* p = data.data() + i * 4;
		pixels[i] = ((uint32)p[3] << 24) | ((uint32)p[0] << 16) | ((uint32)p[1] << 8) | p[2];
	}
	// The result is handed over only after the whole file has been decoded, so an error return
	// leaves the caller's image as it was.
	out->pixels = std::move(pixels);
	out->width = width;
	out->height = height;
	return B_OK;
}

} // namespace display
