// PNM, our own reader: P1 to P6 (bitmaps, grey maps, pixel maps; text and binary), samples of
// up to 16 bits scaled to 8.
#include <translation/codecs/Codec.h>

#include <translation/TranslationPrivate.h>
#include <translation/TranslatorFormats.h>

#include <vector>

namespace BPrivate::codec {

namespace {

bool
is_space(int c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The next decimal number of the header or of a text raster (comments skipped); -1 when there
// is none or it is too large.
int64
read_number(Reader& reader, int* _last)
{
	// Blanks and comments may alternate in any number before the digits. A comment runs to its
	// line end or to -1; the line end is then skipped as white space, while -1 leaves the loop and
	// fails the digit test.
	int c = reader.Get();
	for (;;) {
		if (c == '#') {
			while (c != '\n' && c != '\r' && c != -1)
				c = reader.Get();
		} else if (is_space(c))
			c = reader.Get();
		else
			break;
	}
	if (c < '0' || c > '9')
		return -1;
	int64 value = 0;
	while (c >= '0' && c <= '9') {
		value = value * 10 + (c - '0');
		// Testing after each digit keeps the int64 from overflowing however long the digit run is:
		// 4294967296 is refused at its tenth digit.
		if (value > 0xFFFFFFFF)
			return -1;
		// The byte that ends the number is consumed here and handed back through _last, so a
		// binary raster starts at the very next read.
		c = reader.Get();
	}
	*_last = c;
	return value;
}

bool
sniff(const uint8* head, size_t length)
{
	return length >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && is_space(head[2]);
}

status_t
decode(BPositionIO& stream, const DecodeOptions& options, std::unique_ptr<BBitmap>& _bitmap)
{
	Reader reader(stream);
	if (reader.Get() != 'P')
		return B_NO_TRANSLATOR;
	int kind = reader.Get() - '0';
	if (kind < 1 || kind > 6)
		return B_NO_TRANSLATOR;
	bool text = kind <= 3;
	bool bits = kind == 1 || kind == 4;
	int channels = kind == 3 || kind == 6 ? 3 : 1;

	int last = 0;
	int64 width = read_number(reader, &last);
	int64 height = width < 0 ? -1 : read_number(reader, &last);
	// A failed read passes -1 along without reading further. Bitmaps have no maximum in their
	// header, so 1 is used and nothing is read.
	int64 maxValue = bits ? 1 : height < 0 ? -1 : read_number(reader, &last);
	if (width < 0 || height < 0 || maxValue < 1 || maxValue > 65535)
		return B_ILLEGAL_DATA;
	// Binary rasters start after exactly one white-space byte.
	if (!text && !is_space(last))
		return B_ILLEGAL_DATA;
	// The header's dimensions are checked before the bitmap and the row buffers are sized from
	// them.
	status_t status = check_image_size(width, height, options.maxBytes);
	if (status != B_OK)
		return status;
	std::unique_ptr<BBitmap> bitmap;
	status = make_bitmap(width, height, false, bitmap, options.maxBytes);
	if (status != B_OK)
		return status;

	int sampleBytes = maxValue > 255 ? 2 : 1;
	// Packed bits round up to whole bytes: 10 pixels take 2 bytes in P4, but 60 in P6 with 16-bit
	// samples.
	size_t rowLength = bits ? ((size_t)width + 7) / 8 : (size_t)width * channels * sampleBytes;
	std::vector<uint8> row(text ? 0 : rowLength);
	std::vector<uint32> samples((size_t)width * channels);
	uint8* out = static_cast<uint8*>(bitmap->Bits());
	for (int64 y = 0; y < height; y++) {
		if (text) {
			for (uint32& sample : samples) {
				if (bits) {
					// Bitmap digits need no separators.
					int c;
					do
						c = reader.Get();
					while (is_space(c));
					if (c != '0' && c != '1')
						return B_ILLEGAL_DATA;
					sample = (uint32)(c - '0');
				} else {
					int64 value = read_number(reader, &last);
					if (value < 0 || value > maxValue)
						return B_ILLEGAL_DATA;
					sample = (uint32)value;
				}
			}
		} else {
			if (!reader.ReadExactly(row.data(), rowLength))
				return B_ILLEGAL_DATA;
			// Bits are taken from the high end, so pixel 10 is bit 5 of byte 1; two-byte samples
			// are big-endian. Values above maxValue are clamped here, whereas text rasters reject
			// them, so the scaling below stays within 255.
			for (size_t i = 0; i < samples.size(); i++) {
				if (bits)
					samples[i] = row[i / 8] >> (7 - i % 8) & 1;
				else if (sampleBytes == 2)
					samples[i] = std::min<uint32>(
					    uint32(row[2 * i]) << 8 | row[2 * i + 1], (uint32)maxValue);
				else
					samples[i] = std::min<uint32>(row[i], (uint32)maxValue);
			}
		}
		uint8* pixel = out + (size_t)y * bitmap->BytesPerRow();
		for (int64 x = 0; x < width; x++, pixel += 4) {
			uint8 c[3];
			for (int i = 0; i < 3; i++) {
				uint32 v = samples[(size_t)x * channels + (channels == 3 ? i : 0)];
				// In bitmaps 1 is black.
				c[i] = bits ? (v ? 0 : 255) : (uint8)((v * 255 + maxValue / 2) / maxValue);
			}
			pixel[0] = c[2];
			pixel[1] = c[1];
			pixel[2] = c[0];
			pixel[3] = 255;
		}
	}
	// Handed over only once every row is filled; earlier returns leave the caller's pointer
	// untouched.
	_bitmap = std::move(bitmap);
	return B_OK;
}

} // namespace

const Codec kPnmCodec = {
    B_PPM_FORMAT,
    "image/x-portable-anymap",
    "PNM image",
    sniff,
    decode,
    nullptr,
};

} // namespace BPrivate::codec
