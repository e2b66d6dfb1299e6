// BMP, our own reader: OS/2 and Windows headers (12 to 124 bytes), 1, 4 and 8 bits with a
// palette, 16 and 32 bits with bit fields, 24 and 32 bits plain, bottom-up or top-down rows.
// An alpha mask (V4 and later headers, or the alpha bit-fields compression) gives B_RGBA32; the
// fourth byte of plain 32-bit pixels is unused. Run-length compressed files are not read.
#include <translation/codecs/Codec.h>

#include <translation/TranslationPrivate.h>
#include <translation/TranslatorFormats.h>

#include <cstring>
#include <vector>

namespace BPrivate::codec {

namespace {

// Decodes a BMP stream in one forward pass, in file order: file header, info header, bit masks,
// palette, pixel rows. sniff sees only the first bytes, so decode checks the headers again for
// itself. The depth and compression choose the masks, the depth sizes the palette, and together
// they decide how a row becomes 32-bit pixels. The caller's bitmap is set only after the last row
// was read.
enum
{
	kRgb = 0,
	kRle8 = 1,
	kRle4 = 2,
	kBitFields = 3,
	kAlphaBitFields = 6
};

// Each byte is widened before the shift: as a plain int, a high byte of 128 or more would be
// shifted into the sign bit.
uint32
le32(const uint8* p)
{
	return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24;
}

uint32
le16(const uint8* p)
{
	return uint32(p[0]) | uint32(p[1]) << 8;
}

// A bit field of a mask: where it starts and how wide it is, and the scaling to 8 bits.
struct Field
{
	uint32 mask = 0;
	int shift = 0;
	int bits = 0;

	explicit Field(uint32 m = 0) : mask(m)
	{
		// A zero mask must leave here, as the loop below would never find a set bit. 0x7C00 gives
		// shift 10 and bits 5.
		if (mask == 0)
			return;
		while (!(m & 1)) {
			m >>= 1;
			shift++;
		}
		while (m & 1) {
			m >>= 1;
			bits++;
		}
	}
	uint8 Get(uint32 pixel) const
	{
		if (bits == 0)
			return 0;
		uint32 v = (pixel & mask) >> shift;
		if (bits >= 8)
			return (uint8)(v >> (bits - 8));
		// Rounds to the nearest of 255 steps, so that a full field gives full brightness: with 5
		// bits, 31 gives 255 and 16 gives (4080 + 15) / 31 = 132.
		uint32 max = (1u << bits) - 1;
		return (uint8)((v * 255 + max / 2) / max);
	}
};

bool
sniff(const uint8* head, size_t length)
{
	// 18 bytes are the 14 of the file header and the header size read below.
	if (length < 18 || head[0] != 'B' || head[1] != 'M')
		return false;
	uint32 headerSize = le32(head + 14);
	return headerSize == 12 || headerSize == 40 || headerSize == 52 || headerSize == 56 ||
	       headerSize == 64 || headerSize == 108 || headerSize == 124;
}

status_t
decode(BPositionIO& stream, const DecodeOptions& options, std::unique_ptr<BBitmap>& _bitmap)
{
	Reader reader(stream);
	off_t start = reader.Offset();
	uint8 file[14];
	if (!reader.ReadExactly(file, sizeof(file)) || file[0] != 'B' || file[1] != 'M')
		return B_NO_TRANSLATOR;
	uint32 dataOffset = le32(file + 10);
	uint8 info[124] = {};
	if (!reader.ReadExactly(info, 4))
		return B_ILLEGAL_DATA;
	uint32 headerSize = le32(info);
	// Keeps the read below inside info, and guarantees the fields up to offset 36 for every header
	// but the 12-byte one.
	if (headerSize < 12 || headerSize > 124 || (headerSize > 12 && headerSize < 40))
		return B_ILLEGAL_DATA;
	if (!reader.ReadExactly(info + 4, headerSize - 4))
		return B_ILLEGAL_DATA;

	int64 width, height;
	uint32 depth, compression = kRgb, colorsUsed = 0;
	size_t paletteEntry = 4;
	if (headerSize == 12) {
		width = le16(info + 4);
		height = (int16)le16(info + 6);
		depth = le16(info + 10);
		paletteEntry = 3;
	} else {
		width = (int32)le32(info + 4);
		height = (int32)le32(info + 8);
		depth = le16(info + 14);
		compression = le32(info + 16);
		colorsUsed = le32(info + 32);
	}
	// A negative height marks rows stored from the top. The 64-bit type lets even the lowest
	// 32-bit value be negated.
	bool topDown = height < 0;
	if (topDown)
		height = -height;
	status_t status = check_image_size(width, height, options.maxBytes);
	if (status != B_OK)
		return status;

	uint32 masks[4] = {};
	bool hasMasks = false;
	if (compression == kBitFields || compression == kAlphaBitFields) {
		if (depth != 16 && depth != 32)
			return B_ILLEGAL_DATA;
		int count = compression == kAlphaBitFields ? 4 : 3;
		// The masks lie inside a longer header, or follow a short one: with 40 bytes and three
		// masks, 40 < 52, so 12 more bytes are read from the stream.
		if (headerSize >= 40 + 4 * (uint32)count) {
			for (int i = 0; i < count; i++)
				masks[i] = le32(info + 40 + 4 * i);
		} else {
			uint8 extra[16];
			if (!reader.ReadExactly(extra, 4 * count))
				return B_ILLEGAL_DATA;
			for (int i = 0; i < count; i++)
				masks[i] = le32(extra + 4 * i);
		}
		if (headerSize >= 56)
			masks[3] = le32(info + 52);
		hasMasks = true;
	} else if (compression != kRgb) {
		return B_NO_TRANSLATOR; // FIXME: run-length compressed files
	} else if (depth == 16) {
		// Plain 16-bit pixels are 5-5-5, with the top bit unused.
		masks[0] = 0x7C00;
		masks[1] = 0x03E0;
		masks[2] = 0x001F;
		hasMasks = true;
	}
	// Must come before the palette and row code: a depth of 0 would divide by zero in 8 / depth.
	if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
		return B_ILLEGAL_DATA;

	// Opaque black stands in for entries the file leaves out, since a pixel may hold an index past
	// colorsUsed.
	uint32 palette[256];
	for (uint32& entry : palette)
		entry = 0xFF000000u;
	if (depth <= 8) {
		// Capped by the depth, so at most 256 entries are written however large colorsUsed is.
		uint32 count = colorsUsed == 0 || colorsUsed > (1u << depth) ? 1u << depth : colorsUsed;
		for (uint32 i = 0; i < count; i++) {
			uint8 entry[4];
			if (!reader.ReadExactly(entry, paletteEntry))
				return B_ILLEGAL_DATA;
			palette[i] = 0xFF000000u | uint32(entry[2]) << 16 | uint32(entry[1]) << 8 | entry[0];
		}
	}

	// Pixel rows start at the data offset (after the palette, or later).
	off_t here = reader.Offset();
	// Skip only goes forward and takes an unsigned size, so an offset pointing back into the
	// headers or palette is refused first.
	if (start + (off_t)dataOffset < here)
		return B_ILLEGAL_DATA;
	if (!reader.Skip(start + dataOffset - here))
		return B_ILLEGAL_DATA;

	Field red(masks[0]), green(masks[1]), blue(masks[2]), alphaField(masks[3]);
	bool alpha = hasMasks && masks[3] != 0;
	std::unique_ptr<BBitmap> bitmap;
	status = make_bitmap(width, height, alpha, bitmap, options.maxBytes);
	if (status != B_OK)
		return status;

	// Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, so (72 + 31) / 32 * 4 = 12
	// bytes.
	size_t rowLength = ((size_t)width * depth + 31) / 32 * 4;
	std::vector<uint8> row(rowLength);
	uint8* bits = static_cast<uint8*>(bitmap->Bits());
	for (int64 i = 0; i < height; i++) {
		if (!reader.ReadExactly(row.data(), rowLength))
			return B_ILLEGAL_DATA;
		int64 y = topDown ? i : height - 1 - i;
		uint32* out = reinterpret_cast<uint32*>(bits + (size_t)y * bitmap->BytesPerRow());
		const uint8* in = row.data();
		switch (depth) {
		case 1:
		case 4:
		case 8: {
			uint32 perByte = 8 / depth, mask = (1u << depth) - 1;
			for (int64 x = 0; x < width; x++) {
				uint32 byte = in[x / perByte];
				// The leftmost pixel sits in the highest bits: at depth 4, x = 0 shifts by 4 and x
				// = 1 by 0.
				uint32 shift = 8 - depth * (uint32)(x % perByte + 1);
				out[x] = palette[(byte >> shift) & mask];
			}
			break;
		}
		case 24:
			for (int64 x = 0; x < width; x++, in += 3)
				out[x] = 0xFF000000u | uint32(in[2]) << 16 | uint32(in[1]) << 8 | in[0];
			break;
		case 16:
		case 32:
			for (int64 x = 0; x < width; x++) {
				uint32 pixel = depth == 16 ? le16(in + 2 * x) : le32(in + 4 * x);
				// Only 32-bit pixels get here, as 16-bit ones have masks by now.
				if (!hasMasks) {
					out[x] = 0xFF000000u | (pixel & 0xFFFFFF);
					continue;
				}
				uint32 a = alpha ? alphaField.Get(pixel) : 255;
				out[x] = a << 24 | uint32(red.Get(pixel)) << 16 | uint32(green.Get(pixel)) << 8 |
				         blue.Get(pixel);
			}
			break;
		}
	}
	_bitmap = std::move(bitmap);
	return B_OK;
}

} // namespace

const Codec kBmpCodec = {
    B_BMP_FORMAT,
    "image/bmp",
    "BMP image",
    sniff,
    decode,
    nullptr,
};

} // namespace BPrivate::codec
