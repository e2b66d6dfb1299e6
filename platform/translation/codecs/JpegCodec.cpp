// JPEG through libjpeg-turbo: decoding (whole or DCT-scaled) and encoding.
//
// libjpeg reports errors by calling error_exit, which here longjmps back to the setjmp in the
// function that owns the decompressor; that function holds no C++ object with a destructor, so
// nothing is skipped. A file whose entropy data stops before the image does (libjpeg's
// "premature end" warnings) is refused rather than shown half grey; so is a file with
// more scans than any real progressive JPEG has (each scan re-reads the whole image). libjpeg's
// own memory (the coefficient buffer of a progressive image) is capped. A file that lost only
// its end marker, or scans after complete ones, still gives every row.
#include <translation/codecs/Codec.h>

#include <translation/TranslationPrivate.h>
#include <translation/TranslatorFormats.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace BPrivate::codec {

namespace {

constexpr long kMaxLibraryMemory = 768L << 20;
constexpr int kMaxScans = 500;
constexpr size_t kInputBuffer = 65536;
constexpr JDIMENSION kStripRows = 16;
// Rows of a turned image collected before they are placed: each output row then gets this many
// pixels side by side.
constexpr JDIMENSION kTurnRows = 64;

struct ErrorManager
{
	jpeg_error_mgr pub;
	jmp_buf jump;
	status_t status;
};

void
error_exit(j_common_ptr info)
{
	ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
	if (errors->status == B_OK) {
		int code = errors->pub.msg_code;
		errors->status = code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE
		                     ? (status_t)B_NO_MEMORY
		                     : (status_t)B_ILLEGAL_DATA;
	}
	longjmp(errors->jump, 1);
}

void
emit_message(j_common_ptr info, int level)
{
	// Warnings (level -1) that mean the data ran out are errors here.
	if (level == -1) {
		int code = info->err->msg_code;
		if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) {
			ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
			errors->status = B_ILLEGAL_DATA;
			longjmp(errors->jump, 1);
		}
		info->err->num_warnings++;
	}
}

void
output_message(j_common_ptr)
{
}

void
init_errors(ErrorManager& errors)
{
	jpeg_std_error(&errors.pub);
	errors.pub.error_exit = error_exit;
	errors.pub.emit_message = emit_message;
	errors.pub.output_message = output_message;
	errors.status = B_OK;
}

// The source manager: reads the stream through a buffer of its own.
struct Source
{
	jpeg_source_mgr pub;
	BPositionIO* stream;
	off_t offset;
	JOCTET* buffer;
	bool atEnd;
};

void
init_source(j_decompress_ptr)
{
}

boolean
fill_input_buffer(j_decompress_ptr info)
{
	Source* source = reinterpret_cast<Source*>(info->src);
	ssize_t length =
	    source->atEnd ? 0 : source->stream->ReadAt(source->offset, source->buffer, kInputBuffer);
	if (length <= 0) {
		// The end: an end marker of our own, as libjpeg's sources do. Whether data was missing
		// shows when a decoder needs bits beyond it (JWRN_HIT_MARKER, an error here); a file
		// that lost only its end marker is whole.
		source->atEnd = true;
		source->buffer[0] = 0xFF;
		source->buffer[1] = JPEG_EOI;
		length = 2;
	} else {
		source->offset += length;
	}
	source->pub.next_input_byte = source->buffer;
	source->pub.bytes_in_buffer = (size_t)length;
	return TRUE;
}

void
skip_input_data(j_decompress_ptr info, long count)
{
	if (count <= 0)
		return;
	Source* source = reinterpret_cast<Source*>(info->src);
	if ((size_t)count <= source->pub.bytes_in_buffer) {
		source->pub.next_input_byte += count;
		source->pub.bytes_in_buffer -= count;
		return;
	}
	source->offset += count - (long)source->pub.bytes_in_buffer;
	source->pub.bytes_in_buffer = 0;
	source->pub.next_input_byte = source->buffer;
}

void
term_source(j_decompress_ptr)
{
}

void
progress(j_common_ptr common)
{
	j_decompress_ptr info = reinterpret_cast<j_decompress_ptr>(common);
	if (info->is_decompressor && info->input_scan_number > kMaxScans) {
		ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
		errors->status = B_ILLEGAL_DATA;
		longjmp(errors->jump, 1);
	}
}

// What the decode needs that outlives a longjmp: owned by the caller, plain data only here.
struct DecodeState
{
	jpeg_decompress_struct info;
	ErrorManager errors;
	Source source;
	jpeg_progress_mgr progress;
	bool created;
	int32 orientation;
	bool cmyk;
	bool adobe;
};

void
cmyk_to_bgra(const uint8* in, uint8* out, JDIMENSION width, bool inverted)
{
	for (JDIMENSION x = 0; x < width; x++, in += 4, out += 4) {
		uint32 c = in[0], m = in[1], y = in[2], k = in[3];
		if (!inverted) {
			c = 255 - c;
			m = 255 - m;
			y = 255 - y;
			k = 255 - k;
		}
		out[0] = (uint8)((y * k + 127) / 255);
		out[1] = (uint8)((m * k + 127) / 255);
		out[2] = (uint8)((c * k + 127) / 255);
		out[3] = 255;
	}
}

// Returns with the bitmap filled or a status; holds nothing that needs destruction across the
// setjmp (the bitmap and the buffers belong to the caller).
status_t
decode_into(DecodeState& state, const DecodeOptions& options, std::unique_ptr<BBitmap>& bitmap,
    std::vector<uint8>& rowBuffer, std::vector<uint8>& strip)
{
	jpeg_decompress_struct& info = state.info;
	if (setjmp(state.errors.jump))
		return state.errors.status != B_OK ? state.errors.status : B_ILLEGAL_DATA;

	info.err = &state.errors.pub;
	jpeg_create_decompress(&info);
	state.created = true;
	// A progressive image keeps all its coefficients: up to 6 bytes a pixel (4:4:4).
	info.mem->max_memory_to_use = (long)std::min<int64>(kMaxLibraryMemory, 2 * options.maxBytes);
	info.src = &state.source.pub;
	state.progress.progress_monitor = progress;
	info.progress = &state.progress;
	jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);

	jpeg_read_header(&info, TRUE);
	status_t status = check_image_size(info.image_width, info.image_height, options.maxBytes);
	if (status != B_OK)
		return status;
	for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr;
	     marker = marker->next) {
		if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 &&
		    memcmp(marker->data, "Exif\0\0", 6) == 0) {
			state.orientation = exif_orientation(marker->data, marker->data_length);
			break;
		}
	}
	state.cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
	state.adobe = info.saw_Adobe_marker;
	info.out_color_space = state.cmyk ? JCS_CMYK : JCS_EXT_BGRX;
	info.scale_num = 1;
	info.scale_denom = (unsigned)options.scaleDenominator;

	jpeg_start_decompress(&info);
	// The bitmap is made upright from the start: turned rows go straight to their place.
	bool turned = state.orientation >= 5 && state.orientation <= 8;
	int64 width = info.output_width, height = info.output_height;
	status = make_bitmap(
	    turned ? height : width, turned ? width : height, false, bitmap, options.maxBytes);
	if (status != B_OK)
		return status;

	uint8* bits = static_cast<uint8*>(bitmap->Bits());
	size_t bytesPerRow = bitmap->BytesPerRow();
	if (state.orientation == 1 && !state.cmyk) {
		while (info.output_scanline < info.output_height) {
			JDIMENSION y = info.output_scanline;
			JSAMPROW rows[kStripRows];
			JDIMENSION count = std::min<JDIMENSION>(kStripRows, info.output_height - y);
			for (JDIMENSION i = 0; i < count; i++)
				rows[i] = bits + (y + i) * bytesPerRow;
			if (jpeg_read_scanlines(&info, rows, count) == 0)
				return B_ILLEGAL_DATA; // never with this source, which never suspends
		}
		return B_OK;
	}

	// Through a strip of rows: CMYK is converted there, turned images placed from there.
	size_t stripRow = (size_t)width * 4;
	strip.resize(stripRow * kTurnRows);
	if (state.cmyk)
		rowBuffer.resize(stripRow);
	while (info.output_scanline < info.output_height) {
		JDIMENSION y = info.output_scanline;
		JDIMENSION count = std::min<JDIMENSION>(kTurnRows, info.output_height - y);
		for (JDIMENSION i = 0; i < count;) {
			uint8* row = strip.data() + i * stripRow;
			if (state.cmyk) {
				JSAMPROW in = rowBuffer.data();
				if (jpeg_read_scanlines(&info, &in, 1) != 1)
					return B_ILLEGAL_DATA;
				cmyk_to_bgra(in, row, info.output_width, state.adobe);
				i++;
			} else {
				JSAMPROW rows[kTurnRows];
				for (JDIMENSION j = i; j < count; j++)
					rows[j - i] = strip.data() + j * stripRow;
				JDIMENSION read = jpeg_read_scanlines(&info, rows, count - i);
				if (read == 0)
					return B_ILLEGAL_DATA; // never with this source, which never suspends
				i += read;
			}
		}
		place_rows(reinterpret_cast<const uint32*>(strip.data()), width, (int32)y, (int32)count,
		    (int32)width, (int32)height, state.orientation, *bitmap);
	}
	// Every row is decoded: a missing end marker (a common loss at the end of a copied file)
	// costs nothing, so the trailer is not read.
	return B_OK;
}

} // namespace

status_t
decode_jpeg(BPositionIO& stream, const DecodeOptions& options, std::unique_ptr<BBitmap>& _bitmap)
{
	int32 denominator = options.scaleDenominator;
	if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8)
		return B_BAD_VALUE;
	std::unique_ptr<JOCTET[]> buffer(new JOCTET[kInputBuffer]);
	std::unique_ptr<DecodeState> state(new DecodeState());
	init_errors(state->errors);
	state->source.pub.init_source = init_source;
	state->source.pub.fill_input_buffer = fill_input_buffer;
	state->source.pub.skip_input_data = skip_input_data;
	state->source.pub.resync_to_restart = jpeg_resync_to_restart;
	state->source.pub.term_source = term_source;
	state->source.pub.bytes_in_buffer = 0;
	state->source.pub.next_input_byte = nullptr;
	state->source.stream = &stream;
	state->source.offset = std::max<off_t>(stream.Position(), 0);
	state->source.buffer = buffer.get();
	state->source.atEnd = false;
	state->orientation = 1;

	std::unique_ptr<BBitmap> bitmap;
	std::vector<uint8> rowBuffer, strip;
	status_t status = decode_into(*state, options, bitmap, rowBuffer, strip);
	if (state->created)
		jpeg_destroy_decompress(&state->info);
	if (status != B_OK)
		return status;
	_bitmap = std::move(bitmap);
	return B_OK;
}

namespace {

bool
sniff(const uint8* head, size_t length)
{
	return length >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

status_t
decode(BPositionIO& stream, const DecodeOptions& options, std::unique_ptr<BBitmap>& _bitmap)
{
	return decode_jpeg(stream, options, _bitmap);
}

// The destination manager: writes the stream through a buffer.
struct Destination
{
	jpeg_destination_mgr pub;
	BPositionIO* stream;
	JOCTET* buffer;
	status_t status;
};

void
init_destination(j_compress_ptr info)
{
	Destination* destination = reinterpret_cast<Destination*>(info->dest);
	destination->pub.next_output_byte = destination->buffer;
	destination->pub.free_in_buffer = kInputBuffer;
}

boolean
empty_output_buffer(j_compress_ptr info)
{
	Destination* destination = reinterpret_cast<Destination*>(info->dest);
	status_t status = destination->stream->WriteExactly(destination->buffer, kInputBuffer);
	if (status != B_OK) {
		destination->status = status;
		ERREXIT(info, JERR_FILE_WRITE);
	}
	destination->pub.next_output_byte = destination->buffer;
	destination->pub.free_in_buffer = kInputBuffer;
	return TRUE;
}

void
term_destination(j_compress_ptr info)
{
	Destination* destination = reinterpret_cast<Destination*>(info->dest);
	size_t length = kInputBuffer - destination->pub.free_in_buffer;
	status_t status = destination->stream->WriteExactly(destination->buffer, length);
	if (status != B_OK) {
		destination->status = status;
		ERREXIT(info, JERR_FILE_WRITE);
	}
}

struct EncodeState
{
	jpeg_compress_struct info;
	ErrorManager errors;
	Destination destination;
	bool created;
};

status_t
encode_into(EncodeState& state, const BBitmap& rows)
{
	jpeg_compress_struct& info = state.info;
	if (setjmp(state.errors.jump)) {
		if (state.destination.status != B_OK)
			return state.destination.status;
		return state.errors.status != B_OK ? state.errors.status : B_ERROR;
	}
	info.err = &state.errors.pub;
	jpeg_create_compress(&info);
	state.created = true;
	info.dest = &state.destination.pub;
	info.image_width = (JDIMENSION)rows.Bounds().IntegerWidth() + 1;
	info.image_height = (JDIMENSION)rows.Bounds().IntegerHeight() + 1;
	info.input_components = 4;
	info.in_color_space = JCS_EXT_BGRX;
	jpeg_set_defaults(&info);
	jpeg_set_quality(&info, 90, TRUE);
	jpeg_start_compress(&info, TRUE);
	const uint8* bits = static_cast<const uint8*>(rows.Bits());
	while (info.next_scanline < info.image_height) {
		JSAMPROW row[16];
		JDIMENSION count = std::min<JDIMENSION>(16, info.image_height - info.next_scanline);
		for (JDIMENSION i = 0; i < count; i++) {
			row[i] =
			    const_cast<uint8*>(bits) + (size_t)(info.next_scanline + i) * rows.BytesPerRow();
		}
		jpeg_write_scanlines(&info, row, count);
	}
	jpeg_finish_compress(&info);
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
	std::unique_ptr<JOCTET[]> buffer(new JOCTET[kInputBuffer]);
	std::unique_ptr<EncodeState> state(new EncodeState());
	init_errors(state->errors);
	state->destination.pub.init_destination = init_destination;
	state->destination.pub.empty_output_buffer = empty_output_buffer;
	state->destination.pub.term_destination = term_destination;
	state->destination.stream = &stream;
	state->destination.buffer = buffer.get();
	state->destination.status = B_OK;
	status = encode_into(*state, *rows);
	if (state->created)
		jpeg_destroy_compress(&state->info);
	return status;
}

} // namespace

const Codec kJpegCodec = {
    B_JPEG_FORMAT,
    "image/jpeg",
    "JPEG image",
    sniff,
    decode,
    encode,
};

} // namespace BPrivate::codec
