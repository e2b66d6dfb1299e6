// WebP through libwebp: still images and the first frame of animations, with the EXIF
// orientation.
//
// libwebp decodes from memory, so the file is read whole, but never more of it than the RIFF
// header declares (and the stream holds); the demuxer then checks the container before the
// canvas is allocated. A truncated file is refused by the demuxer.
#include <translation/codecs/Codec.h>

#include <translation/TranslationPrivate.h>
#include <translation/TranslatorFormats.h>

#include <cstring>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

namespace BPrivate::codec {

namespace {

constexpr uint64 kMaxFileSize = uint64(1) << 30;

bool
sniff(const uint8* head, size_t length)
{
	return length >= 12 && memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WEBP", 4) == 0;
}

struct DemuxDeleter
{
	void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

status_t
decode(BPositionIO& stream, const DecodeOptions& options, std::unique_ptr<BBitmap>& _bitmap)
{
	off_t start = std::max<off_t>(stream.Position(), 0);
	uint8 header[12];
	if (stream.ReadAt(start, header, sizeof(header)) != (ssize_t)sizeof(header) ||
	    !sniff(header, sizeof(header))) {
		return B_NO_TRANSLATOR;
	}
	uint64 declared = uint64(header[4]) | uint64(header[5]) << 8 | uint64(header[6]) << 16 |
	                  uint64(header[7]) << 24;
	declared += 8;
	off_t streamSize;
	if (stream.GetSize(&streamSize) == B_OK && streamSize >= start &&
	    (uint64)(streamSize - start) < declared) {
		return B_ILLEGAL_DATA; // truncated
	}
	if (declared > kMaxFileSize)
		return B_NO_MEMORY;
	// In pieces, so that a stream that cannot tell its size still costs only what it holds.
	std::vector<uint8> data;
	while (data.size() < declared) {
		size_t done = data.size();
		data.resize(std::min<uint64>(declared, done + (1 << 20)));
		ssize_t length = stream.ReadAt(start + (off_t)done, data.data() + done, data.size() - done);
		if (length < 0)
			return (status_t)length;
		if ((size_t)length != data.size() - done)
			return B_ILLEGAL_DATA; // truncated
	}

	WebPData webp = {data.data(), data.size()};
	std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&webp));
	if (demux == nullptr)
		return B_ILLEGAL_DATA;
	int64 width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
	int64 height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
	uint32 flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
	status_t status = check_image_size(width, height, options.maxBytes);
	if (status != B_OK)
		return status;

	WebPIterator frame;
	if (!WebPDemuxGetFrame(demux.get(), 1, &frame))
		return B_ILLEGAL_DATA;
	bool alpha = (flags & ALPHA_FLAG) != 0 || frame.has_alpha || frame.x_offset != 0 ||
	             frame.y_offset != 0 || frame.width != width || frame.height != height;
	int32 orientation = 1;
	WebPChunkIterator exif;
	if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &exif)) {
		orientation = exif_orientation(exif.chunk.bytes, exif.chunk.size);
		WebPDemuxReleaseChunkIterator(&exif);
	}

	std::unique_ptr<BBitmap> bitmap;
	status = make_bitmap(width, height, alpha, bitmap, options.maxBytes);
	if (status == B_OK && (frame.x_offset + (int64)frame.width > width ||
	                          frame.y_offset + (int64)frame.height > height)) {
		status = B_ILLEGAL_DATA;
	}
	if (status == B_OK) {
		size_t bytesPerRow = bitmap->BytesPerRow();
		size_t offset = (size_t)frame.y_offset * bytesPerRow + (size_t)frame.x_offset * 4;
		uint8* out = static_cast<uint8*>(bitmap->Bits()) + offset;
		if (WebPDecodeBGRAInto(frame.fragment.bytes, frame.fragment.size, out,
		        (size_t)bitmap->BitsLength() - offset, (int)bytesPerRow) == nullptr) {
			status = B_ILLEGAL_DATA;
		}
	}
	WebPDemuxReleaseIterator(&frame);
	if (status != B_OK)
		return status;
	status = apply_orientation(bitmap, orientation);
	if (status != B_OK)
		return status;
	_bitmap = std::move(bitmap);
	return B_OK;
}

} // namespace

const Codec kWebpCodec = {
    B_WEBP_FORMAT,
    "image/webp",
    "WebP image",
    sniff,
    decode,
    nullptr,
};

} // namespace BPrivate::codec
