// GIF through giflib: the first frame, placed on the logical screen.
//
// Records are read one by one (never DGifSlurp, which would allocate every frame at its declared
// size): extensions up to the first image, whose graphic control block gives the transparent
// index, then that image's rows. The screen is as large as the GIF says, or as the frame when
// it says nothing; parts of the frame outside it are cut. A frame that does not cover the
// screen, or has a transparent index, gives B_RGBA32 with alpha 0 where it shows nothing.
#include <translation/codecs/Codec.h>

#include <translation/TranslationPrivate.h>
#include <translation/TranslatorFormats.h>

#include <cstring>
#include <vector>

#include <gif_lib.h>

namespace BPrivate::codec {

namespace {

int
read_fn(GifFileType* gif, GifByteType* buffer, int length)
{
	Reader* reader = static_cast<Reader*>(gif->UserData);
	return length <= 0 ? 0 : (int)reader->Read(buffer, (size_t)length);
}

struct GifCloser
{
	void operator()(GifFileType* gif) const
	{
		int error;
		DGifCloseFile(gif, &error);
	}
};

bool
sniff(const uint8* head, size_t length)
{
	return length >= 6 && (memcmp(head, "GIF87a", 6) == 0 || memcmp(head, "GIF89a", 6) == 0);
}

status_t
decode(BPositionIO& stream, const DecodeOptions& options, std::unique_ptr<BBitmap>& _bitmap)
{
	Reader reader(stream);
	int error = 0;
	std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, read_fn, &error));
	if (gif == nullptr)
		return error == D_GIF_ERR_NOT_ENOUGH_MEM ? (status_t)B_NO_MEMORY : (status_t)B_ILLEGAL_DATA;

	int transparent = -1;
	for (;;) {
		GifRecordType record;
		if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
			return B_ILLEGAL_DATA;
		if (record == TERMINATE_RECORD_TYPE)
			return B_ILLEGAL_DATA; // no image at all
		if (record == EXTENSION_RECORD_TYPE) {
			int code;
			GifByteType* block;
			if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
				return B_ILLEGAL_DATA;
			while (block != nullptr) {
				if (code == GRAPHICS_EXT_FUNC_CODE && block[0] >= 4) {
					GraphicsControlBlock control;
					if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
						transparent = control.TransparentColor;
					code = 0; // only the first sub-block is the control block
				}
				if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
					return B_ILLEGAL_DATA;
			}
			continue;
		}
		if (record == IMAGE_DESC_RECORD_TYPE)
			break;
	}

	if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
		return B_ILLEGAL_DATA;
	const GifImageDesc& frame = gif->Image;
	int64 frameWidth = frame.Width, frameHeight = frame.Height;
	status_t status = check_image_size(frameWidth, frameHeight, options.maxBytes);
	if (status != B_OK)
		return status;
	int64 width = gif->SWidth, height = gif->SHeight;
	if (width <= 0 || height <= 0) {
		width = frame.Left + frameWidth;
		height = frame.Top + frameHeight;
	}
	const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
	if (map == nullptr || map->Colors == nullptr)
		return B_ILLEGAL_DATA;

	bool covers = frame.Left == 0 && frame.Top == 0 && frameWidth >= width && frameHeight >= height;
	bool alpha = transparent >= 0 || !covers;
	std::unique_ptr<BBitmap> bitmap;
	status = make_bitmap(width, height, alpha, bitmap, options.maxBytes);
	if (status != B_OK)
		return status;

	uint32 palette[256];
	for (int i = 0; i < 256; i++) {
		if (i < map->ColorCount) {
			const GifColorType& c = map->Colors[i];
			palette[i] = 0xFF000000u | uint32(c.Red) << 16 | uint32(c.Green) << 8 | c.Blue;
		} else
			palette[i] = 0xFF000000u;
	}
	if (transparent >= 0 && transparent < 256)
		palette[transparent] = 0;

	std::vector<GifPixelType> line((size_t)frameWidth);
	uint8* bits = static_cast<uint8*>(bitmap->Bits());
	auto put = [&](int64 row) {
		int64 y = frame.Top + row;
		if (y >= height)
			return;
		uint32* out = reinterpret_cast<uint32*>(bits + (size_t)y * bitmap->BytesPerRow());
		int64 end = std::min<int64>(frameWidth, width - frame.Left);
		for (int64 x = 0; x < end; x++)
			out[frame.Left + x] = palette[line[x]];
	};
	if (frame.Interlace) {
		static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
		for (int pass = 0; pass < 4; pass++) {
			for (int64 row = kStart[pass]; row < frameHeight; row += kStep[pass]) {
				if (DGifGetLine(gif.get(), line.data(), (int)frameWidth) == GIF_ERROR)
					return B_ILLEGAL_DATA;
				put(row);
			}
		}
	} else {
		for (int64 row = 0; row < frameHeight; row++) {
			if (DGifGetLine(gif.get(), line.data(), (int)frameWidth) == GIF_ERROR)
				return B_ILLEGAL_DATA;
			put(row);
		}
	}
	_bitmap = std::move(bitmap);
	return B_OK;
}

} // namespace

const Codec kGifCodec = {
    B_GIF_FORMAT,
    "image/gif",
    "GIF image",
    sniff,
    decode,
    nullptr,
};

} // namespace BPrivate::codec
