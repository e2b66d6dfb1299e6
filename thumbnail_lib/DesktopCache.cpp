// The desktop's shared thumbnail cache, as other desktop programs keep it: one PNG per file in
// $XDG_CACHE_HOME/thumbnails/normal (up to 128 pixels; ours are 96) or large (256), named by the
// MD5 of the file's URI, whose text chunks name the file (Thumb::URI) and its modification time
// (Thumb::MTime). An entry that does not match the file is stale and ignored.
#include "thumbnail_lib/Thumbnail.h"

#include <interface/Bitmap.h>
#include <interface/GraphicsDefs.h>
#include <storage/FindDirectory.h>
#include <storage/Path.h>
#include <support/Autolock.h>

#include <glib.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Larger cached pictures are not thumbnails: refused unread.
const png_uint_32 kMaxCachedSide = 1024;

// $XDG_CACHE_HOME/thumbnails, the parent of our own cache folder.
std::string
thumbnail_root()
{
	BPath ours, cache;
	if (find_directory(B_USER_CACHE_DIRECTORY, &ours) != B_OK || ours.GetParent(&cache) != B_OK)
		return std::string();
	return std::string(cache.Path()) + "/thumbnails";
}

struct cache_key {
	std::string uri;
	std::string name; // md5 of the URI + ".png"
	time_t mtime = 0;
	bool ok = false;
};

cache_key
key_for(const char* path)
{
	cache_key key;
	struct stat st;
	if (path == nullptr || stat(path, &st) != 0)
		return key;
	char* absolute = realpath(path, nullptr);
	if (absolute == nullptr)
		return key;
	char* uri = g_filename_to_uri(absolute, nullptr, nullptr);
	free(absolute);
	if (uri == nullptr)
		return key;
	key.uri = uri;
	g_free(uri);
	gchar* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, key.uri.c_str(), -1);
	key.name = std::string(md5) + ".png";
	g_free(md5);
	key.mtime = st.st_mtime;
	key.ok = true;
	return key;
}

// mkdir makes one level only, so the caller makes the parent first. A folder that already exists
// will do, but lstat makes a link in its place fail, and it must belong to the effective user.
bool
make_private_folder(const std::string& path)
{
	if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
		struct stat st;
		return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
	}
	return false;
}

// Writes rows of RGBA pixels as a PNG with the given text chunks; false on any failure.
bool
write_png(FILE* file, png_uint_32 width, png_uint_32 height, const std::vector<uint8>& rgba,
    const std::vector<std::pair<std::string, std::string>>& texts)
{
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	if (png == nullptr)
		return false;
	png_infop info = png_create_info_struct(png);
	// libpng reports an error by jumping back to this setjmp, so a failure in a later libpng call
	// ends here, where both structs are freed.
	if (info == nullptr || setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		return false;
	}
	png_init_io(png, file);
	png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
	    PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	std::vector<png_text> chunks(texts.size());
	for (size_t i = 0; i < texts.size(); i++) {
		chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
		chunks[i].key = const_cast<char*>(texts[i].first.c_str());
		chunks[i].text = const_cast<char*>(texts[i].second.c_str());
	}
	png_set_text(png, info, chunks.data(), int(chunks.size()));
	png_write_info(png, info);
	for (png_uint_32 y = 0; y < height; y++)
		png_write_row(png, const_cast<png_bytep>(&rgba[size_t(y) * width * 4]));
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	return true;
}

// Reads a PNG as RGBA with its text chunks; false on any failure or an oversized picture.
bool
read_png(FILE* file, png_uint_32* width, png_uint_32* height, std::vector<uint8>* rgba,
    std::vector<std::pair<std::string, std::string>>* texts)
{
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	if (png == nullptr)
		return false;
	png_infop info = png_create_info_struct(png);
	if (info == nullptr || setjmp(png_jmpbuf(png))) {
		png_destroy_read_struct(&png, &info, nullptr);
		return false;
	}
	png_init_io(png, file);
	// Has to precede png_read_info, which then fails on a larger picture; the pixel buffer below
	// thus stays within 1024 * 1024 * 4 bytes, 4 MiB.
	png_set_user_limits(png, kMaxCachedSide, kMaxCachedSide);
	png_read_info(png, info);
	png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
	int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
	// These conversions bring palette, grey, 16-bit and low-depth pictures to four 8-bit channels;
	// the filler supplies 255 where there is no alpha. png_read_update_info must come after them,
	// because it works out the row size they lead to.
	if (depth == 16)
		png_set_strip_16(png);
	if (type == PNG_COLOR_TYPE_PALETTE)
		png_set_palette_to_rgb(png);
	if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
		png_set_gray_to_rgb(png);
	if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
		png_set_expand_gray_1_2_4_to_8(png);
	if (png_get_valid(png, info, PNG_INFO_tRNS))
		png_set_tRNS_to_alpha(png);
	png_set_filler(png, 0xff, PNG_FILLER_AFTER);
	png_set_interlace_handling(png);
	png_read_update_info(png, info);
	// The rows below are w * 4 bytes apart, 384 for 96 pixels; a longer decoded row would run past
	// its place.
	if (png_get_rowbytes(png, info) != size_t(w) * 4) {
		png_destroy_read_struct(&png, &info, nullptr);
		return false;
	}
	rgba->assign(size_t(w) * h * 4, 0);
	std::vector<png_bytep> rows(h);
	for (png_uint_32 y = 0; y < h; y++)
		rows[y] = &(*rgba)[size_t(y) * w * 4];
	png_read_image(png, rows.data());
	// Passing info here also collects text chunks that follow the pixels, so the texts are fetched
	// after it, and copied before the structs are freed.
	png_read_end(png, info);
	png_textp chunks = nullptr;
	int count = png_get_text(png, info, &chunks, nullptr);
	for (int i = 0; i < count; i++)
		texts->emplace_back(chunks[i].key, chunks[i].text != nullptr ? chunks[i].text : "");
	png_destroy_read_struct(&png, &info, nullptr);
	*width = w;
	*height = h;
	return true;
}

// The first chunk with the key wins. A missing key gives an empty string, which matches no
// modification time and which atoi turns into 0.
std::string
text_of(const std::vector<std::pair<std::string, std::string>>& texts, const char* key)
{
	for (const auto& [k, v] : texts) {
		if (k == key)
			return v;
	}
	return std::string();
}

} // namespace

status_t
DThumbnail::WriteToDesktopCache(const char* path)
{
	BAutolock lock(fLock);
	if (fThumbnail == nullptr)
		return B_NO_INIT;
	cache_key key = key_for(path);
	std::string root = thumbnail_root();
	if (!key.ok || root.empty())
		return B_BAD_VALUE;
	std::string folder = root + "/normal";
	if (!make_private_folder(root) || !make_private_folder(folder))
		return B_PERMISSION_DENIED;

	BBitmap rgba(fThumbnail->Bounds(), B_RGBA32);
	if (rgba.InitCheck() != B_OK || rgba.ImportBits(fThumbnail) != B_OK)
		return B_NO_MEMORY;
	png_uint_32 width = png_uint_32(rgba.Bounds().IntegerWidth() + 1);
	png_uint_32 height = png_uint_32(rgba.Bounds().IntegerHeight() + 1);
	std::vector<uint8> pixels(size_t(width) * height * 4);
	for (png_uint_32 y = 0; y < height; y++) {
		const uint8* from = static_cast<const uint8*>(rgba.Bits()) + y * rgba.BytesPerRow();
		uint8* to = &pixels[size_t(y) * width * 4];
		for (png_uint_32 x = 0; x < width; x++, from += 4, to += 4) {
			// B_RGBA32 holds blue, green, red, alpha in memory and PNG wants red first, so bytes 0
			// and 2 change places.
			to[0] = from[2];
			to[1] = from[1];
			to[2] = from[0];
			// A thumbnail made from an opaque picture carries no meaningful fourth byte.
			to[3] = fThumbnail->ColorSpace() == B_CMAP8 ? from[3] : 255;
		}
	}
	// ReadFromDesktopCache compares the URI and the time as text, so both sides must write the
	// time in the same form: plain decimal seconds.
	std::vector<std::pair<std::string, std::string>> texts = {
	    {"Thumb::URI", key.uri},
	    {"Thumb::MTime", std::to_string(int64(key.mtime))},
	    {"Software", "Corvale"},
	};
	if (fWidth > 0 && fHeight > 0) {
		texts.emplace_back("Thumb::Image::Width", std::to_string(fWidth));
		texts.emplace_back("Thumb::Image::Height", std::to_string(fHeight));
	}
	// Written beside its place and renamed over it, so readers never see half a file.
	std::string target = folder + "/" + key.name;
	std::string temporary = target + ".XXXXXX";
	int fd = mkstemp(temporary.data());
	if (fd < 0)
		return B_ERROR;
	fchmod(fd, 0600);
	FILE* file = fdopen(fd, "wb");
	// Once fdopen succeeds the stream owns fd and fclose closes it; on failure it is still ours to
	// close.
	if (file == nullptr) {
		close(fd);
		unlink(temporary.c_str());
		return B_ERROR;
	}
	bool ok = write_png(file, width, height, pixels, texts);
	// The calls stand left of && so that they run even after a failed write. Buffered data may
	// fail only now, on a full disk for instance, so the rename waits for both.
	ok = fflush(file) == 0 && ok;
	ok = fclose(file) == 0 && ok;
	if (!ok || rename(temporary.c_str(), target.c_str()) != 0) {
		unlink(temporary.c_str());
		return B_ERROR;
	}
	return B_OK;
}

// Looks in normal, then in large, and takes the first entry that belongs to the file in its
// present state; an entry that fails a check is skipped for the next size. fStatus is set on every
// return.
status_t
DThumbnail::ReadFromDesktopCache(const char* path)
{
	BAutolock lock(fLock);
	Clear();
	cache_key key = key_for(path);
	std::string root = thumbnail_root();
	if (!key.ok || root.empty())
		return fStatus = B_BAD_VALUE;
	for (const char* size : {"normal", "large"}) {
		std::string cached = root + "/" + size + "/" + key.name;
		// O_NOFOLLOW refuses a link and O_NONBLOCK keeps open from waiting on a pipe; fstat then
		// looks at the opened file itself and lets only a regular one through.
		int fd = open(cached.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
		if (fd < 0)
			continue;
		struct stat st;
		FILE* file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
		if (file == nullptr) {
			close(fd);
			continue;
		}
		png_uint_32 width = 0, height = 0;
		std::vector<uint8> pixels;
		std::vector<std::pair<std::string, std::string>> texts;
		bool ok = read_png(file, &width, &height, &pixels, &texts);
		fclose(file);
		// Zero sides must be turned away before the bounds are made: they are unsigned, and 0 - 1
		// would be 4294967295.
		if (!ok || width == 0 || height == 0 || text_of(texts, "Thumb::URI") != key.uri
		    || text_of(texts, "Thumb::MTime") != std::to_string(int64(key.mtime)))
			continue;
		BBitmap picture(BRect(0, 0, width - 1, height - 1), B_RGBA32);
		if (picture.InitCheck() != B_OK)
			continue;
		for (png_uint_32 y = 0; y < height; y++) {
			const uint8* from = &pixels[size_t(y) * width * 4];
			uint8* to = static_cast<uint8*>(picture.Bits()) + y * picture.BytesPerRow();
			for (png_uint_32 x = 0; x < width; x++, from += 4, to += 4) {
				to[0] = from[2];
				to[1] = from[1];
				to[2] = from[0];
				to[3] = from[3];
			}
		}
		BBitmap opaque(picture.Bounds(), B_RGB32);
		if (opaque.InitCheck() != B_OK)
			continue;
		// Both bitmaps have the same bounds and four bytes a pixel, so the bits go over in one
		// block; in B_RGB32 the fourth byte no longer counts as alpha.
		memcpy(opaque.Bits(), picture.Bits(), size_t(picture.BitsLength()));
		fThumbnail = MakeThumbnail(&opaque, cThumbnailSize, false);
		if (fThumbnail == nullptr)
			continue;
		// The original's size is all or nothing: 640 with no height becomes 0 and 0, for which
		// WriteToDesktopCache writes no size chunks.
		fWidth = atoi(text_of(texts, "Thumb::Image::Width").c_str());
		fHeight = atoi(text_of(texts, "Thumb::Image::Height").c_str());
		if (fWidth <= 0 || fHeight <= 0)
			fWidth = fHeight = 0;
		return fStatus = B_OK;
	}
	return fStatus = B_ENTRY_NOT_FOUND;
}
