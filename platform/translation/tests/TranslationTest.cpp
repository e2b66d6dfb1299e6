// Decoding, encoding and the roster, on small images made by another implementation
// (tests/data/make-data.sh, ImageMagick) with known pixels, and on broken copies of them.
#include <gtest/gtest.h>

#include <interface/Bitmap.h>
#include <storage/Entry.h>
#include <storage/File.h>
#include <translation/BitmapStream.h>
#include <translation/TranslationPrivate.h>
#include <translation/TranslationUtils.h>
#include <translation/TranslatorRoster.h>

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Decodes small sample images and compares sampled pixels with a table of expected colours, then
// feeds damaged and oversized variants to the same decoder and checks the status that comes back.
// The decoding tests read files from the data directory beside this source, either through the
// public bitmap getters or as byte vectors that can be altered first. The roster tests go the
// other way too: they build a bitmap from the same colour table, wrap it in a stream, encode it
// and decode the result again. Bitmaps handed out by the library are owned by the caller, so tests
// put them in a unique_ptr. The tests share constant tables and the default roster and do not
// depend on running in a particular order.
std::string
data_path(const char* name)
{
	std::string here = __FILE__;
	return here.substr(0, here.rfind('/')) + "/data/" + name;
}

// A file that cannot be opened gives an empty vector rather than an error, so a caller that
// indexes the result relies on the data file being present.
std::vector<uint8>
read_file(const char* name)
{
	std::ifstream in(data_path(name), std::ios::binary);
	return std::vector<uint8>(std::istreambuf_iterator<char>(in), {});
}

struct Rgba
{
	int r, g, b, a;
};

// The bitmap must hold 4 bytes per pixel, stored blue, green, red, alpha; the result is reordered
// to red first. Rows are stepped by BytesPerRow, not width times 4, so row padding does no harm.
// With 16-byte rows, pixel (2, 1) starts at byte 16 + 8 = 24. The coordinates are not checked
// against the bounds.
Rgba
pixel(const BBitmap* bitmap, int x, int y)
{
	const uint8* p = static_cast<const uint8*>(bitmap->Bits()) + y * bitmap->BytesPerRow() + x * 4;
	return {p[2], p[1], p[0], p[3]};
}

// Bounds are inclusive: a bitmap 4 pixels wide has left 0 and right 3, so IntegerWidth gives 3 and
// one is added.
int
width_of(const BBitmap* bitmap)
{
	return bitmap->Bounds().IntegerWidth() + 1;
}

int
height_of(const BBitmap* bitmap)
{
	return bitmap->Bounds().IntegerHeight() + 1;
}

// The 4 x 2 grid of make-data.sh, row by row.
const Rgba kGrid[8] = {
    {255, 0, 0, 255},
    {0, 255, 0, 255},
    {0, 0, 255, 255},
    {255, 255, 255, 255},
    {0, 0, 0, 255},
    {128, 64, 32, 255},
    {255, 255, 0, 255},
    {0, 128, 255, 255},
};

::testing::AssertionResult
near(Rgba got, Rgba want, int tolerance, bool checkColour = true)
{
	// Alpha is compared in either case. With checkColour false the colour is ignored, for fully
	// transparent pixels whose colour has no visible meaning.
	bool ok = std::abs(got.a - want.a) <= tolerance &&
	          (!checkColour ||
	              (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
	                  std::abs(got.b - want.b) <= tolerance));
	if (ok)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure()
	       << "got (" << got.r << "," << got.g << "," << got.b << "," << got.a << ") want ("
	       << want.r << "," << want.g << "," << want.b << "," << want.a << ")";
}

// Checks the grid, each cell block x block pixels, sampled at the cells' centres.
void
expect_grid(const BBitmap* bitmap, int block, int tolerance)
{
	// The ASSERT macros leave this function only, not the calling test. They have to come before
	// the sampling, since pixel would otherwise read through a null pointer or outside a bitmap of
	// the wrong size.
	ASSERT_NE(bitmap, nullptr);
	ASSERT_EQ(width_of(bitmap), 4 * block);
	ASSERT_EQ(height_of(bitmap), 2 * block);
	EXPECT_EQ(bitmap->ColorSpace(), B_RGB32);
	for (int i = 0; i < 8; i++) {
		// Cell 5 with block 8 is sampled at x = 1 * 8 + 4 = 12, y = 1 * 8 + 4 = 12. With block 1
		// the half is 0, so the cell's single pixel is read.
		int x = (i % 4) * block + block / 2, y = (i / 4) * block + block / 2;
		EXPECT_TRUE(near(pixel(bitmap, x, y), kGrid[i], tolerance)) << "cell " << i;
	}
}

// block is the side of one grid cell in pixels, so the image is 4 * block by 2 * block; tolerance
// is the largest difference accepted in a channel.
struct Known
{
	const char* file;
	int block;
	int tolerance;
};

// The lossless files must match exactly. JPEG compresses in 8 x 8 blocks, so its samples use cells
// of that size, which keeps the sharp colour edges on block borders, and a few levels of loss are
// allowed at the centres.
const Known kGridFiles[] = {
    {"grid.png", 1, 0},
    {"grid-interlaced.png", 1, 0},
    {"grid-palette.png", 1, 0},
    {"grid.gif", 1, 0},
    {"grid-animated.gif", 1, 0},
    {"grid.webp", 1, 0},
    {"grid-animated.webp", 1, 0},
    {"grid.tif", 1, 0},
    {"grid-24.bmp", 1, 0},
    {"grid-8.bmp", 1, 0},
    {"grid.ppm", 1, 0},
    {"grid-plain.ppm", 1, 0},
    {"grid.jpg", 8, 6},
    {"grid-progressive.jpg", 8, 6},
    {"grid-cmyk.jpg", 8, 12},
};

// Every way of asking for a file's bitmap.
const std::pair<const char*, std::function<BBitmap*(const std::string&)>> kEntries[] = {
    {"GetBitmapFile",
        [](const std::string& path) { return BTranslationUtils::GetBitmapFile(path.c_str()); }},
    {"GetBitmap(path)",
        [](const std::string& path) { return BTranslationUtils::GetBitmap(path.c_str()); }},
    {"GetBitmap(entry_ref)",
        [](const std::string& path) {
	        entry_ref ref;
	        // A path that gives no ref ends as a null bitmap, which expect_grid reports as a
	        // failure.
	        if (BEntry(path.c_str()).GetRef(&ref) != B_OK)
		        return (BBitmap*)nullptr;
	        return BTranslationUtils::GetBitmap(&ref);
        }},
    {"GetBitmap(BFile)",
        [](const std::string& path) {
	        BFile file(path.c_str(), B_READ_ONLY);
	        return BTranslationUtils::GetBitmap(&file);
        }},
    {"GetBitmap(BMemoryIO)",
        [](const std::string& path) {
	        std::ifstream in(path, std::ios::binary);
	        // The bytes are declared before the BMemoryIO that points into them, so they outlive
	        // it.
	        std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
	        BMemoryIO memory(bytes.data(), bytes.size());
	        return BTranslationUtils::GetBitmap(&memory);
        }},
};

} // namespace

TEST(TranslationDecode, KnownPixelsOfEveryFormatThroughEveryEntry)
{
	for (const auto& [entry, get] : kEntries) {
		for (const Known& known : kGridFiles) {
			// expect_grid is shared by 5 ways of loading and 15 files; the trace names the pair in
			// its failure messages.
			SCOPED_TRACE(std::string(entry) + " " + known.file);
			std::unique_ptr<BBitmap> bitmap(get(data_path(known.file)));
			expect_grid(bitmap.get(), known.block, known.tolerance);
		}
	}
}

TEST(TranslationDecode, AlphaIsKeptAsRgba32)
{
	const Rgba kAlpha[3] = {{255, 0, 0, 128}, {0, 255, 0, 255}, {0, 0, 255, 0}};
	for (const char* file : {"alpha.png", "alpha.webp", "alpha.tif", "alpha.bmp"}) {
		SCOPED_TRACE(file);
		std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmapFile(data_path(file).c_str()));
		ASSERT_NE(bitmap, nullptr);
		// A file with transparency must come back as B_RGBA32, while expect_grid demands B_RGB32
		// for the opaque ones. The colour space is how a caller tells whether the alpha bytes
		// carry meaning.
		EXPECT_EQ(bitmap->ColorSpace(), B_RGBA32);
		ASSERT_EQ(width_of(bitmap.get()), 3);
		EXPECT_TRUE(near(pixel(bitmap.get(), 0, 0), kAlpha[0], 2));
		EXPECT_TRUE(near(pixel(bitmap.get(), 1, 0), kAlpha[1], 0));
		// This pixel has alpha 0, so only its alpha is compared.
		EXPECT_TRUE(near(pixel(bitmap.get(), 2, 0), kAlpha[2], 0, false));
	}
	std::unique_ptr<BBitmap> gif(
	    BTranslationUtils::GetBitmapFile(data_path("transparent.gif").c_str()));
	ASSERT_NE(gif, nullptr);
	EXPECT_EQ(gif->ColorSpace(), B_RGBA32);
	EXPECT_TRUE(near(pixel(gif.get(), 0, 0), {255, 0, 0, 255}, 0));
	EXPECT_TRUE(near(pixel(gif.get(), 1, 0), {0, 0, 0, 0}, 0, false));
}

TEST(TranslationDecode, GreyAndBilevelImages)
{
	struct Case
	{
		const char* file;
		int width, height;
		// One grey level per pixel, so the length must be width * height; the loop below indexes
		// it without a check.
		std::vector<int> greys; // row by row
		int tolerance;
	};
	// In a PBM file a 0 bit is white and a 1 bit black, so the checkers start with 255 for a 0
	// bit. The JPEG's 512 entries are 32 * 16 pixels.
	const Case cases[] = {
	    {"gray16.png", 4, 2, {128, 128, 128, 128, 128, 128, 128, 128}, 0},
	    {"gray.pgm", 3, 1, {0, 128, 255}, 0},
	    {"gray-plain.pgm", 3, 1, {0, 128, 255}, 0},
	    {"checker.pbm", 2, 2, {255, 0, 0, 255}, 0},
	    {"checker-plain.pbm", 2, 2, {255, 0, 0, 255}, 0},
	    {"grid-gray.jpg", 32, 16, std::vector<int>(512, 128), 2},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.file);
		std::unique_ptr<BBitmap> bitmap(
		    BTranslationUtils::GetBitmapFile(data_path(c.file).c_str()));
		ASSERT_NE(bitmap, nullptr);
		EXPECT_EQ(bitmap->ColorSpace(), B_RGB32);
		ASSERT_EQ(width_of(bitmap.get()), c.width);
		ASSERT_EQ(height_of(bitmap.get()), c.height);
		for (int i = 0; i < c.width * c.height; i++) {
			// Grey images are expected to be widened to colour: level 128 becomes (128, 128, 128)
			// with alpha 255.
			int g = c.greys[i];
			EXPECT_TRUE(
			    near(pixel(bitmap.get(), i % c.width, i / c.width), {g, g, g, 255}, c.tolerance))
			    << "pixel " << i;
		}
	}
}

TEST(TranslationDecode, ExifOrientationsComeUpright)
{
	// Upright: red, green, blue over yellow, white, black, each 8 x 8.
	const Rgba kUpright[6] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
	    {255, 255, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}};
	std::vector<std::pair<std::string, int>> files; // name, cell size
	// EXIF defines orientations 1 to 8, and 5 to 8 exchange width and height. For those, a decoder
	// that ignored the tag would already fail the size checks; for 2 to 4 the size stays the same
	// and the colours have to show the mistake.
	for (int n = 1; n <= 8; n++)
		files.emplace_back("orient-" + std::to_string(n) + ".jpg", 8);
	files.emplace_back("orient-6.tif", 8);
	files.emplace_back("orient-6.png", 1);
	files.emplace_back("orient-6.webp", 1);
	for (const auto& [file, cell] : files) {
		SCOPED_TRACE(file);
		std::unique_ptr<BBitmap> bitmap(
		    BTranslationUtils::GetBitmapFile(data_path(file.c_str()).c_str()));
		ASSERT_NE(bitmap, nullptr);
		ASSERT_EQ(width_of(bitmap.get()), 3 * cell);
		ASSERT_EQ(height_of(bitmap.get()), 2 * cell);
		// Cells are numbered row by row, three to a row: with cell size 8, cell 4 is sampled at x
		// = 1 * 8 + 4 = 12, y = 1 * 8 + 4 = 12 and must be white.
		for (int i = 0; i < 6; i++) {
			EXPECT_TRUE(
			    near(pixel(bitmap.get(), (i % 3) * cell + cell / 2, (i / 3) * cell + cell / 2),
			        kUpright[i], 8))
			    << "cell " << i;
		}
	}
}

TEST(TranslationDecode, ReducedScaleJpeg)
{
	for (int denominator : {1, 2, 4, 8}) {
		SCOPED_TRACE(denominator);
		std::unique_ptr<BBitmap> bitmap(
		    BPrivate::get_jpeg_bitmap_scaled(data_path("grid.jpg").c_str(), denominator));
		// The cells shrink with the image: at 1/4 a cell is 2 pixels and the bitmap 8 x 4, at 1/8
		// a cell is 1 pixel and the bitmap 4 x 2.
		expect_grid(bitmap.get(), 8 / denominator, 8);
	}
	// 24 x 16 turned by orientation 6, at 1/8: 3 x 2 after the turn.
	std::unique_ptr<BBitmap> turned(
	    BPrivate::get_jpeg_bitmap_scaled(data_path("orient-6.jpg").c_str(), 8));
	ASSERT_NE(turned, nullptr);
	EXPECT_EQ(width_of(turned.get()), 3);
	EXPECT_EQ(height_of(turned.get()), 2);
	EXPECT_TRUE(near(pixel(turned.get(), 0, 0), {255, 0, 0, 255}, 8));

	BFile png(data_path("grid.png").c_str(), B_READ_ONLY);
	BBitmap* none = nullptr;
	// A source that is not a JPEG and a denominator that is not accepted give different statuses,
	// and neither call may touch the output pointer, which is checked once after both.
	EXPECT_EQ(BPrivate::decode_jpeg_scaled(&png, 2, &none), B_NO_TRANSLATOR);
	BFile jpeg(data_path("grid.jpg").c_str(), B_READ_ONLY);
	EXPECT_EQ(BPrivate::decode_jpeg_scaled(&jpeg, 3, &none), B_BAD_VALUE);
	EXPECT_EQ(none, nullptr);
}

// #pragma mark - broken files

namespace {

// Like the other put helpers, this overwrites bytes in place and does not grow the vector or check
// the offset. The value must fit in 16 bits.
void
put_be16(std::vector<uint8>& data, size_t at, uint32 value)
{
	data[at] = value >> 8;
	data[at + 1] = value & 0xFF;
}

void
put_le16(std::vector<uint8>& data, size_t at, uint32 value)
{
	data[at] = value & 0xFF;
	data[at + 1] = value >> 8;
}

void
put_le32(std::vector<uint8>& data, size_t at, uint32 value)
{
	for (int i = 0; i < 4; i++)
		data[at + i] = (value >> (8 * i)) & 0xFF;
}

// Most significant byte first: 20000 is 0x4E20 and is written as 00 00 4E 20. put_le32 would write
// 20 4E 00 00.
void
put_be32(std::vector<uint8>& data, size_t at, uint32 value)
{
	for (int i = 0; i < 4; i++)
		data[at + i] = (value >> (24 - 8 * i)) & 0xFF;
}

// Each format's file with a declared size past the bound; the rest of the file as it was.
std::vector<uint8>
huge_png()
{
	std::vector<uint8> data = read_file("grid.png");
	put_be32(data, 16, 20000); // 20000 x 20000 x 4 bytes: past 1 GiB, within libpng's limits
	put_be32(data, 20, 20000);
	// The header chunk's checksum covers its 4-byte type and 13 bytes of data, 17 bytes from
	// offset 12. It has to be computed after both sizes are written, or the file would be refused
	// for a bad checksum and the size bound never reached.
	put_be32(data, 29, (uint32)crc32(0, data.data() + 12, 17));
	return data;
}

std::vector<uint8>
huge_jpeg()
{
	std::vector<uint8> data = read_file("grid.jpg");
	// Starts past the two-byte start marker and looks for a baseline (C0) or progressive (C2)
	// frame header. After the marker come 2 bytes of length and 1 of precision, so height is at i
	// + 5 and width at i + 7. The loop condition keeps these writes inside the data.
	for (size_t i = 2; i + 9 < data.size(); i++) {
		if (data[i] == 0xFF && (data[i + 1] == 0xC0 || data[i + 1] == 0xC2)) {
			put_be16(data, i + 5, 60000);
			put_be16(data, i + 7, 60000);
			break;
		}
	}
	return data;
}

std::vector<uint8>
huge_gif()
{
	std::vector<uint8> data = read_file("grid.gif");
	// Width and height of the logical screen, which follow the 6-byte signature. The frame's own
	// size is left alone.
	put_le16(data, 6, 60000);
	put_le16(data, 8, 60000);
	return data;
}

std::vector<uint8>
huge_bmp()
{
	std::vector<uint8> data = read_file("grid-24.bmp");
	// Width and height in the info header, which starts after the 14-byte file header.
	put_le32(data, 18, 100000);
	put_le32(data, 22, 100000);
	return data;
}

std::vector<uint8>
huge_pnm()
{
	// The header is well formed but only one pixel of data follows, so a decoder that skipped the
	// size check would run out of input instead.
	std::string text = "P6\n40000 40000\n255\n\x01\x02\x03";
	return std::vector<uint8>(text.begin(), text.end());
}

std::vector<uint8>
huge_tiff()
{
	// Width and length tags of the first directory (little-endian, as ImageMagick writes).
	std::vector<uint8> data = read_file("grid.tif");
	// Bytes 4 to 7 hold the offset of the first directory. It starts with a 2-byte entry count,
	// followed by 12-byte entries: tag, type, count, and the value at offset 8. Tags 256 and 257
	// are width and length.
	uint32 ifd = data[4] | data[5] << 8 | data[6] << 16 | data[7] << 24;
	uint32 count = data[ifd] | data[ifd + 1] << 8;
	for (uint32 i = 0; i < count; i++) {
		size_t entry = ifd + 2 + 12 * i;
		uint32 tag = data[entry] | data[entry + 1] << 8;
		if (tag == 256 || tag == 257)
			put_le32(data, entry + 8, 60000); // SHORT or LONG: the low half comes first
	}
	return data;
}

std::vector<uint8>
huge_webp()
{
	// An animation's canvas may be larger than its frames: 40000 x 40000 around the grid.
	std::vector<uint8> data = read_file("grid-animated.webp");
	// The canvas sides are stored less one, as 24-bit little-endian numbers at offsets 24 and 27.
	// 39999 is 0x9C3F, so the bytes are 3F 9C 00.
	uint32 side = 40000 - 1;
	for (size_t at : {size_t(24), size_t(27)}) {
		data[at] = side & 0xFF;
		data[at + 1] = side >> 8 & 0xFF;
		data[at + 2] = side >> 16 & 0xFF;
	}
	return data;
}

// (Animations are left out: only their first frame is read, so a cut after it leaves a whole
// image.)
const char* const kOneOfEach[] = {"grid.jpg", "grid-progressive.jpg", "grid.png",
    "grid-interlaced.png", "grid.gif", "grid.webp", "grid.tif", "grid-24.bmp", "grid-8.bmp",
    "grid.ppm", "grid-plain.ppm", "alpha.png", "alpha.webp", "alpha.tif", "alpha.bmp"};

// Decodes from memory without going through the roster or the getters, so tests see the exact
// status. On success the bitmap belongs to the caller; the vector needs to live only for the call.
status_t
decode_bytes(const std::vector<uint8>& data, BBitmap** bitmap)
{
	BMemoryIO memory(data.data(), data.size());
	return BPrivate::decode_image(&memory, bitmap);
}

} // namespace

TEST(TranslationDecode, TruncatedFilesAreRefused)
{
	for (const char* file : kOneOfEach) {
		std::vector<uint8> whole = read_file(file);
		// Makes sure that the fixed cut at 12 bytes is shorter than the file. For a file of 100
		// bytes the three cuts are 12, 50 and 75.
		ASSERT_GT(whole.size(), 20u) << file;
		// Cut inside the header, inside the data, and just before the end of the image data.
		for (size_t length : {size_t(12), whole.size() / 2, whole.size() * 3 / 4}) {
			SCOPED_TRACE(std::string(file) + " cut to " + std::to_string(length));
			// The kept part gets an allocation of its own, so a read past the cut leaves the
			// buffer, where a sanitizer can see it, rather than finding the rest of the file.
			std::vector<uint8> cut(whole.begin(), whole.begin() + length);
			BBitmap* bitmap = nullptr;
			EXPECT_NE(decode_bytes(cut, &bitmap), B_OK);
			EXPECT_EQ(bitmap, nullptr);
			// Does nothing when the expectation above holds; otherwise it frees the unexpected
			// bitmap.
			delete bitmap;
		}
	}
}

TEST(TranslationDecode, CorruptBytesNeverGiveABrokenBitmap)
{
	// Every byte of every file flipped in turn: the decode fails, or gives a whole bitmap of
	// a size within the bound (the sanitizer build checks every access on the way).
	for (const char* file : kOneOfEach) {
		std::vector<uint8> whole = read_file(file);
		for (size_t at = 0; at < whole.size(); at++) {
			// A fresh copy for each position keeps the damage to a single byte. XOR with 0xFF
			// inverts its eight bits, so the byte is sure to change.
			std::vector<uint8> data = whole;
			data[at] ^= 0xFF;
			BBitmap* bitmap = nullptr;
			status_t status = decode_bytes(data, &bitmap);
			// Taken over before the checks, so the bitmap is freed on the early continue and when
			// an ASSERT returns.
			std::unique_ptr<BBitmap> owned(bitmap);
			if (status != B_OK) {
				EXPECT_EQ(bitmap, nullptr) << file << " byte " << at;
				continue;
			}
			ASSERT_NE(bitmap, nullptr) << file << " byte " << at;
			EXPECT_TRUE(bitmap->IsValid());
			EXPECT_TRUE(bitmap->ColorSpace() == B_RGB32 || bitmap->ColorSpace() == B_RGBA32);
			// A flipped byte may change the declared size and still decode; the size that results
			// is put through the decoder's own bound again.
			EXPECT_EQ(BPrivate::check_image_size(width_of(bitmap), height_of(bitmap)), B_OK);
		}
	}
}

TEST(TranslationDecode, JpegWithoutItsEndMarkerIsWhole)
{
	// Every row is there; only the two bytes of the end marker are lost.
	for (const char* file : {"grid.jpg", "grid-progressive.jpg"}) {
		SCOPED_TRACE(file);
		std::vector<uint8> data = read_file(file);
		// Proves that the file ends in the marker FF D9, so that dropping two bytes removes the
		// marker and no image data.
		ASSERT_EQ(data[data.size() - 2], 0xFF);
		ASSERT_EQ(data[data.size() - 1], 0xD9);
		data.resize(data.size() - 2);
		BBitmap* bitmap = nullptr;
		ASSERT_EQ(decode_bytes(data, &bitmap), B_OK);
		std::unique_ptr<BBitmap> owned(bitmap);
		expect_grid(bitmap, 8, 6);
	}
}

TEST(TranslationDecode, WrongHeadersAreRefused)
{
	for (const char* file : kOneOfEach) {
		SCOPED_TRACE(file);
		std::vector<uint8> data = read_file(file);
		// Breaks the signature at its first byte: 0xFF becomes 0xA5, 'P' (0x50) becomes 0x0A. The
		// status must be B_NO_TRANSLATOR, meaning no format recognised the data; the truncation
		// test accepts any error.
		data[0] ^= 0x5A;
		BBitmap* bitmap = nullptr;
		EXPECT_EQ(decode_bytes(data, &bitmap), B_NO_TRANSLATOR);
		EXPECT_EQ(bitmap, nullptr);
	}
	std::string text = "just some text, not an image\n";
	BMemoryIO memory(text.data(), text.size());
	EXPECT_EQ(BTranslationUtils::GetBitmap(&memory), nullptr);
	// A source of length zero must also end in null, as must the existing non-image file, the
	// missing file and the null path below.
	BMemoryIO empty("", 0);
	EXPECT_EQ(BTranslationUtils::GetBitmap(&empty), nullptr);
	EXPECT_EQ(BTranslationUtils::GetBitmapFile(data_path("make-data.sh").c_str()), nullptr);
	EXPECT_EQ(BTranslationUtils::GetBitmapFile(data_path("no-such-file.png").c_str()), nullptr);
	EXPECT_EQ(BTranslationUtils::GetBitmapFile(nullptr), nullptr);
}

TEST(TranslationDecode, HugeDeclaredSizesAreRefusedBeforeAllocating)
{
	// B_NO_MEMORY from the bound itself: an allocation of these sizes would either succeed
	// (and the decode then fail on the missing data) or fail much later.
	const std::pair<const char*, std::vector<uint8> (*)()> cases[] = {
	    {"JPEG", huge_jpeg},
	    {"PNG", huge_png},
	    {"GIF", huge_gif},
	    {"BMP", huge_bmp},
	    {"PNM", huge_pnm},
	    {"TIFF", huge_tiff},
	    {"WebP", huge_webp},
	};
	for (const auto& [name, make] : cases) {
		SCOPED_TRACE(name);
		BBitmap* bitmap = nullptr;
		EXPECT_EQ(decode_bytes(make(), &bitmap), B_NO_MEMORY);
		EXPECT_EQ(bitmap, nullptr);
	}
	// Two separate limits apply. 30000 x 8000 x 4 is 960,000,000 bytes, under 1 GiB, and passes.
	// 30001 x 1 needs little memory but is refused for its side; 20000 x 20000 has acceptable
	// sides but needs 1.6 billion bytes. An empty side is bad data, not a lack of memory.
	EXPECT_EQ(BPrivate::check_image_size(30000, 8000), B_OK);
	EXPECT_EQ(BPrivate::check_image_size(30001, 1), B_NO_MEMORY);
	EXPECT_EQ(BPrivate::check_image_size(20000, 20000), B_NO_MEMORY);
	EXPECT_EQ(BPrivate::check_image_size(0, 10), B_BAD_DATA);
}

TEST(TranslationDecode, ThreadsDecodeAtOnce)
{
	// Reference results first, on this thread.
	std::vector<std::vector<uint8>> expected;
	for (const Known& known : kGridFiles) {
		std::unique_ptr<BBitmap> bitmap(
		    BTranslationUtils::GetBitmapFile(data_path(known.file).c_str()));
		ASSERT_NE(bitmap, nullptr);
		const uint8* bits = static_cast<const uint8*>(bitmap->Bits());
		// The raw bits are copied, row padding included, so the threads' results are compared byte
		// for byte with no tolerance.
		expected.emplace_back(bits, bits + bitmap->BitsLength());
	}
	std::atomic<int> mismatches{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 8; t++) {
		// t is captured by value because the loop goes on changing it. The rest is captured by
		// reference, which holds because the threads are joined before those locals go away;
		// expected is only read by then.
		threads.emplace_back([&, t] {
			for (int round = 0; round < 20; round++) {
				// Within a round the eight threads work on different files, and 20 rounds take
				// each thread through all 15. Thread 7 starts at file 7 and wraps to file 0 in
				// round 8.
				size_t i = (size_t)(t + round) % std::size(kGridFiles);
				std::unique_ptr<BBitmap> bitmap(
				    BTranslationUtils::GetBitmapFile(data_path(kGridFiles[i].file).c_str()));
				if (bitmap == nullptr || (size_t)bitmap->BitsLength() != expected[i].size() ||
				    memcmp(bitmap->Bits(), expected[i].data(), expected[i].size()) != 0) {
					// The counter is atomic because several threads may raise it at once; it is
					// judged on the test's own thread after the joins.
					mismatches++;
				}
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(mismatches.load(), 0);
}

// #pragma mark - roster and bitmap streams

namespace {

// Draws kGrid as a 32 x 16 bitmap with 8-pixel cells. The space must be a 4-byte one stored blue,
// green, red, alpha, because the loop writes those bytes directly.
std::unique_ptr<BBitmap>
grid_bitmap(color_space space = B_RGB32)
{
	auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, 31, 15), space);
	for (int y = 0; y < 16; y++) {
		for (int x = 0; x < 32; x++) {
			// Pixel (12, 12) falls in cell (12 / 8) * 4 + 12 / 8 = 5.
			const Rgba& c = kGrid[(y / 8) * 4 + x / 8];
			uint8* p = static_cast<uint8*>(bitmap->Bits()) + y * bitmap->BytesPerRow() + x * 4;
			p[0] = c.b;
			p[1] = c.g;
			p[2] = c.r;
			// Alpha rises across the row from 0 to 31 * 8 = 248, so it fits a byte and lost or
			// altered alpha shows up in a byte comparison.
			p[3] = space == B_RGBA32 ? (uint8)(x * 8) : 255;
		}
	}
	return bitmap;
}

} // namespace

TEST(TranslationRoster, DefaultIdentifiesFilesAndBitmapStreams)
{
	BTranslatorRoster* roster = BTranslatorRoster::Default();
	ASSERT_NE(roster, nullptr);
	// Repeated calls must return the same roster, which is shared and so is not deleted here.
	EXPECT_EQ(roster, BTranslatorRoster::Default());

	const std::pair<const char*, uint32> kinds[] = {{"grid.jpg", 'JPEG'}, {"grid.png", 'PNG '},
	    {"grid.gif", 'GIF '}, {"grid.webp", 'WEBP'}, {"grid.tif", 'TIFF'}, {"grid-24.bmp", 'BMP '},
	    {"grid.ppm", 'PPM '}};
	for (const auto& [file, type] : kinds) {
		SCOPED_TRACE(file);
		BFile in(data_path(file).c_str(), B_READ_ONLY);
		translator_info info;
		ASSERT_EQ(roster->Identify(&in, nullptr, &info), B_OK);
		EXPECT_EQ(info.type, type);
		EXPECT_EQ(info.group, (uint32)B_TRANSLATOR_BITMAP);
		const char* name = nullptr;
		const char* text = nullptr;
		int32 version = 0;
		ASSERT_EQ(roster->GetTranslatorInfo(info.translator, &name, &text, &version), B_OK);
		EXPECT_STREQ(name, info.name);
		EXPECT_GT(version, 0);
		// Identify has to leave the file at its start, so that the same source can be passed on to
		// Translate.
		EXPECT_EQ(in.Position(), 0);
	}

	std::string text = "plain text";
	BMemoryIO memory(text.data(), text.size());
	translator_info info;
	EXPECT_EQ(roster->Identify(&memory, nullptr, &info), B_NO_TRANSLATOR);

	// The stream takes over the bitmap, hence release.
	BBitmapStream stream(grid_bitmap().release());
	// The last argument asks for a translator that can also produce that type. info still
	// describes the source, a bitmap. The same stream asked for GIF finds none, because GIF is
	// read but not written.
	ASSERT_EQ(roster->Identify(&stream, nullptr, &info, 0, nullptr, B_JPEG_FORMAT), B_OK);
	EXPECT_EQ(info.type, (uint32)B_TRANSLATOR_BITMAP);
	EXPECT_EQ(roster->Identify(&stream, nullptr, &info, 0, nullptr, B_GIF_FORMAT), B_NO_TRANSLATOR);

	translator_id* ids = nullptr;
	int32 count = 0;
	ASSERT_EQ(roster->GetTranslators(&ids, &count), B_OK);
	EXPECT_EQ(count, 7);
	for (int32 i = 0; i < count; i++) {
		const translation_format* formats = nullptr;
		int32 formatCount = 0;
		ASSERT_EQ(roster->GetOutputFormats(ids[i], &formats, &formatCount), B_OK);
		ASSERT_GE(formatCount, 1);
		EXPECT_EQ(formats[0].type, (uint32)B_TRANSLATOR_BITMAP);
	}
	// The id array is the caller's to free; the format arrays are const and stay with their
	// translators.
	delete[] ids;
	EXPECT_EQ(roster->GetTranslatorInfo(0, nullptr, nullptr, nullptr), B_NO_TRANSLATOR);
}

TEST(TranslationRoster, BitmapStreamToJpegAndPng)
{
	BTranslatorRoster* roster = BTranslatorRoster::Default();
	{
		BBitmapStream stream(grid_bitmap().release());
		BMallocIO jpeg;
		ASSERT_EQ(roster->Translate(&stream, nullptr, nullptr, &jpeg, B_JPEG_FORMAT), B_OK);
		ASSERT_GT(jpeg.BufferLength(), 3u);
		EXPECT_EQ(memcmp(jpeg.Buffer(), "\xFF\xD8\xFF", 3), 0);
		// Encoding leaves the position at the end of the written data, so it is rewound before
		// reading.
		jpeg.Seek(0, SEEK_SET);
		std::unique_ptr<BBitmap> back(BTranslationUtils::GetBitmap(&jpeg));
		// The tolerance is wider than for the sample files, as the loss here comes from the
		// encoder under test.
		expect_grid(back.get(), 8, 16);
	}
	{
		// PNG keeps the pixels exactly, and alpha with them.
		BBitmapStream stream(grid_bitmap(B_RGBA32).release());
		BMallocIO png;
		ASSERT_EQ(roster->Translate(&stream, nullptr, nullptr, &png, B_PNG_FORMAT), B_OK);
		png.Seek(0, SEEK_SET);
		std::unique_ptr<BBitmap> back(BTranslationUtils::GetBitmap(&png));
		ASSERT_NE(back, nullptr);
		EXPECT_EQ(back->ColorSpace(), B_RGBA32);
		// The first bitmap went to the stream, so an identical one is built for comparison.
		std::unique_ptr<BBitmap> original = grid_bitmap(B_RGBA32);
		ASSERT_EQ(back->BitsLength(), original->BitsLength());
		EXPECT_EQ(memcmp(back->Bits(), original->Bits(), original->BitsLength()), 0);
	}
	{
		// A read-only destination: the status comes back.
		BBitmapStream stream(grid_bitmap().release());
		// 16 bytes cannot hold the JPEG, so a write must fail part way and Translate has to pass
		// that on.
		char buffer[16];
		BMemoryIO tooSmall(buffer, sizeof(buffer));
		EXPECT_NE(roster->Translate(&stream, nullptr, nullptr, &tooSmall, B_JPEG_FORMAT), B_OK);
	}
	{
		// Other colour spaces are converted before encoding.
		auto grey = std::make_unique<BBitmap>(BRect(0, 0, 7, 7), B_GRAY8);
		memset(grey->Bits(), 200, grey->BitsLength());
		BBitmapStream stream(grey.release());
		BMallocIO png;
		ASSERT_EQ(roster->Translate(&stream, nullptr, nullptr, &png, B_PNG_FORMAT), B_OK);
		png.Seek(0, SEEK_SET);
		std::unique_ptr<BBitmap> back(BTranslationUtils::GetBitmap(&png));
		ASSERT_NE(back, nullptr);
		EXPECT_TRUE(near(pixel(back.get(), 3, 3), {200, 200, 200, 255}, 0));
	}
}

TEST(TranslationRoster, FilesToBitmapStreamsAndDetach)
{
	BTranslatorRoster* roster = BTranslatorRoster::Default();
	BFile in(data_path("grid.png").c_str(), B_READ_ONLY);
	BBitmapStream result;
	ASSERT_EQ(roster->Translate(&in, nullptr, nullptr, &result, B_TRANSLATOR_BITMAP), B_OK);
	BBitmap* bitmap = nullptr;
	ASSERT_EQ(result.DetachBitmap(&bitmap), B_OK);
	// Detaching hands the bitmap to the caller. It is owned from here on, and the second detach
	// finds the stream empty and returns B_ERROR.
	std::unique_ptr<BBitmap> owned(bitmap);
	expect_grid(bitmap, 1, 0);
	EXPECT_EQ(result.DetachBitmap(&bitmap), B_ERROR);
	EXPECT_EQ(result.DetachBitmap(nullptr), B_BAD_VALUE);

	// A file already in the wanted type is copied as it is.
	BFile jpeg(data_path("grid.jpg").c_str(), B_READ_ONLY);
	BMallocIO copy;
	ASSERT_EQ(roster->Translate(&jpeg, nullptr, nullptr, &copy, B_JPEG_FORMAT), B_OK);
	std::vector<uint8> original = read_file("grid.jpg");
	ASSERT_EQ(copy.BufferLength(), original.size());
	EXPECT_EQ(memcmp(copy.Buffer(), original.data(), original.size()), 0);

	// A GIF to PNG goes through a bitmap.
	BFile gif(data_path("grid.gif").c_str(), B_READ_ONLY);
	BMallocIO png;
	ASSERT_EQ(roster->Translate(&gif, nullptr, nullptr, &png, B_PNG_FORMAT), B_OK);
	png.Seek(0, SEEK_SET);
	std::unique_ptr<BBitmap> back(BTranslationUtils::GetBitmap(&png));
	expect_grid(back.get(), 1, 0);

	BFile bmp(data_path("grid-24.bmp").c_str(), B_READ_ONLY);
	BMallocIO none;
	// Reading BMP works but nothing writes GIF, so no route exists even through a bitmap.
	EXPECT_EQ(roster->Translate(&bmp, nullptr, nullptr, &none, B_GIF_FORMAT), B_NO_TRANSLATOR);
}

TEST(TranslationRoster, BitmapStreamFormat)
{
	// Read out: a big-endian header, then the bits.
	std::unique_ptr<BBitmap> source = grid_bitmap();
	// The bits are copied before the bitmap is released to the stream, which controls its lifetime
	// afterwards.
	std::vector<uint8> bits(static_cast<uint8*>(source->Bits()),
	    static_cast<uint8*>(source->Bits()) + source->BitsLength());
	BBitmapStream stream(source.release());
	// 16 rows of 128 bytes make 2048 bytes of bits, 2080 with the header. The header holds the
	// magic at 0, four floats for the bounds at 4, the row length at 20, the colour space at 24
	// and the data size at 28.
	ASSERT_EQ(stream.Size(), 32 + (off_t)bits.size());
	std::vector<uint8> bytes((size_t)stream.Size());
	ASSERT_EQ(stream.ReadAt(0, bytes.data(), bytes.size()), (ssize_t)bytes.size());
	EXPECT_EQ(memcmp(bytes.data(), "bits", 4), 0);
	const uint8 kRight[4] = {0x41, 0xF8, 0, 0}; // 31.0f, big-endian
	EXPECT_EQ(memcmp(bytes.data() + 12, kRight, 4), 0);
	// The last byte of a big-endian 32-bit field: 32 pixels of 4 bytes are 128. The colour space
	// below is read the same way.
	EXPECT_EQ(bytes[23], 128); // rowBytes
	EXPECT_EQ(bytes[27], B_RGB32);
	EXPECT_EQ(memcmp(bytes.data() + 32, bits.data(), bits.size()), 0);

	// Written back in pieces, it makes the same bitmap.
	BBitmapStream copy;
	// Seven does not divide 32, so the piece at offset 28 carries the last 4 header bytes and the
	// first 3 of the bits. The stream must gather the header across writes and split that piece;
	// the final one is a single byte.
	for (size_t at = 0; at < bytes.size(); at += 7) {
		size_t length = std::min<size_t>(7, bytes.size() - at);
		ASSERT_EQ(copy.WriteAt((off_t)at, bytes.data() + at, length), (ssize_t)length);
	}
	BBitmap* made = nullptr;
	ASSERT_EQ(copy.DetachBitmap(&made), B_OK);
	std::unique_ptr<BBitmap> owned(made);
	expect_grid(made, 8, 0);
	BMemoryIO reread(bytes.data(), bytes.size());
	std::unique_ptr<BBitmap> fromStream(BTranslationUtils::GetBitmap(&reread));
	expect_grid(fromStream.get(), 8, 0);

	// A header past the size bound, or not matching its own data size, is refused.
	std::vector<uint8> huge(bytes.begin(), bytes.begin() + 32);
	// As the inclusive right and bottom edges this means 30001 pixels a side, one past the limit.
	const uint8 kBig[4] = {0x46, 0xEA, 0x60, 0}; // 30000.0f
	memcpy(huge.data() + 12, kBig, 4);
	memcpy(huge.data() + 16, kBig, 4);
	BBitmapStream refused;
	EXPECT_EQ(refused.WriteAt(0, huge.data(), huge.size()), B_NO_MEMORY);
	std::vector<uint8> wrong(bytes.begin(), bytes.begin() + 32);
	// Turns the declared data size from 2048 into 2049, which no longer equals 16 rows of 128
	// bytes.
	wrong[31] ^= 1;
	EXPECT_LT(refused.WriteAt(0, wrong.data(), wrong.size()), 0);
	// Rows far longer than the width needs, declared with a matching data size, and rows of a
	// sane length whose data passes the bound: refused from the header alone.
	std::vector<uint8> longRows(bytes.begin(), bytes.begin() + 32);
	// 16 rows of 0x08000000 bytes are 0x80000000, so the two fields agree with each other and the
	// refusal has to come from elsewhere: 32 pixels need only 128 bytes a row.
	const uint8 kRowBytes[4] = {0x08, 0, 0, 0}; // 128 MiB a row, 16 rows
	const uint8 kDataSize[4] = {0x80, 0, 0, 0};
	memcpy(longRows.data() + 20, kRowBytes, 4);
	memcpy(longRows.data() + 28, kDataSize, 4);
	EXPECT_EQ(refused.WriteAt(0, longRows.data(), longRows.size()), B_BAD_DATA);
	std::vector<uint8> notWhole(bytes.begin(), bytes.begin() + 32);
	// Far beyond the range of an integer, so the edge has to be judged as a float; converting it
	// first would be undefined in C++.
	const uint8 kHugeFloat[4] = {0x7F, 0x00, 0, 0}; // 1.7e38
	memcpy(notWhole.data() + 12, kHugeFloat, 4);
	EXPECT_EQ(refused.WriteAt(0, notWhole.data(), notWhole.size()), B_BAD_DATA);
	BBitmap* nothing = nullptr;
	// One stream took all four refused headers; none of them may have left a bitmap behind.
	EXPECT_EQ(refused.DetachBitmap(&nothing), B_ERROR);
}
