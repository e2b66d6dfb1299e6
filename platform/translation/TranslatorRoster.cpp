// The built-in translators: one per row of the codec table.
#include <translation/TranslatorRoster.h>

#include <interface/Bitmap.h>
#include <translation/BitmapStream.h>
#include <translation/TranslationPrivate.h>
#include <translation/codecs/Codec.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace BPrivate {
// Presents the codec table as a set of numbered translators and converts images between their
// formats. Identification first looks for a bitmap stream and then lets the codecs examine the
// data. Both Translate calls settle on a source codec, with null standing for a bitmap stream, and
// pass it to one common routine. That routine copies the bytes when the format is already right;
// otherwise it obtains a bitmap and encodes it, hands it over or writes it out. The only state
// kept here is the default roster and the format lists, each built on first use.
void make_translator_header(const BBitmap& bitmap, TranslatorBitmap* header);
status_t bitmap_for_header(const uint8* bytes, BBitmap** _bitmap);
} // namespace BPrivate

using BPrivate::codec::Codec;

namespace {

constexpr int32 kTranslatorVersion = 100;

// An id is the table row plus one, so 0 is no translator. Passing id 0 with _count is a way to get
// just the number of translators.
const Codec*
codec_for_id(translator_id id, translator_id* _count = nullptr)
{
	size_t count;
	const Codec* table = BPrivate::codec::codecs(&count);
	if (_count != nullptr)
		*_count = count;
	return id >= 1 && id <= count ? &table[id - 1] : nullptr;
}

translator_id
id_of(const Codec* codec)
{
	size_t count;
	const Codec* table = BPrivate::codec::codecs(&count);
	// The pointer must point into the codec table itself; a copied Codec would give a meaningless
	// id. The third row has index 2 and id 3.
	return (translator_id)(codec - table) + 1;
}

bool
is_bitmap_stream(BPositionIO& source)
{
	uint8 magic[4];
	off_t position = source.Position();
	// Peeks with ReadAt so that the source's position stays put for the reading that follows. Only
	// the magic is compared; bitmap_for_header checks the rest when the stream is read.
	return position >= 0 && source.ReadAt(position, magic, 4) == 4 && memcmp(magic, "bits", 4) == 0;
}

// What each translator reads and writes: its own format and, when it encodes, bitmaps too.
struct Formats
{
	std::vector<translation_format> input;
	std::vector<translation_format> output;
};

// Built once, under the language's thread-safe initialisation of local statics, and not changed
// afterwards. GetInputFormats and GetOutputFormats hand out pointers into these vectors, which
// therefore must not be rebuilt or resized.
const std::vector<Formats>&
formats()
{
	static const std::vector<Formats> all = [] {
		size_t count;
		const Codec* table = BPrivate::codec::codecs(&count);
		std::vector<Formats> result(count);
		for (size_t i = 0; i < count; i++) {
			translation_format own = {};
			own.type = table[i].type;
			own.group = B_TRANSLATOR_BITMAP;
			own.quality = 0.8f;
			own.capability = 0.8f;
			snprintf(own.MIME, sizeof(own.MIME), "%s", table[i].mime);
			snprintf(own.name, sizeof(own.name), "%s", table[i].name);
			translation_format bits = {};
			bits.type = B_TRANSLATOR_BITMAP;
			bits.group = B_TRANSLATOR_BITMAP;
			bits.quality = 0.6f;
			bits.capability = 0.6f;
			snprintf(bits.MIME, sizeof(bits.MIME), "image/x-be-bitmap");
			snprintf(bits.name, sizeof(bits.name), "Be Bitmap Format");
			result[i].input.push_back(own);
			result[i].output.push_back(bits);
			// A codec that only decodes lists its own format as input and bitmaps as output. One
			// that also encodes lists both formats on both sides.
			if (table[i].encode != nullptr) {
				result[i].input.push_back(bits);
				result[i].output.push_back(own);
			}
		}
		return result;
	}();
	return all;
}

// The type describes the source while the translator id names the codec, and the two can differ. A
// bitmap stream wanted as PNG gets the bitmap type with the id of the PNG codec.
void
fill_info(translator_info* info, const Codec* codec, uint32 type)
{
	info->type = type;
	info->translator = id_of(codec);
	info->group = B_TRANSLATOR_BITMAP;
	// These ratings repeat those in formats() and must be changed together with them.
	info->quality = type == B_TRANSLATOR_BITMAP ? 0.6f : 0.8f;
	info->capability = info->quality;
	snprintf(info->name, sizeof(info->name), "%s",
	    type == B_TRANSLATOR_BITMAP ? "Be Bitmap Format" : codec->name);
	snprintf(info->MIME, sizeof(info->MIME), "%s",
	    type == B_TRANSLATOR_BITMAP ? "image/x-be-bitmap" : codec->mime);
}

bool
can_write(uint32 wantType, const Codec* source)
{
	if (wantType == 0 || wantType == B_TRANSLATOR_BITMAP)
		return true;
	// Wanting the source's own format needs no encoder, because translate copies the bytes.
	if (source != nullptr && source->type == wantType)
		return true;
	const Codec* codec = BPrivate::codec::codec_for_type(wantType);
	return codec != nullptr && codec->encode != nullptr;
}

// The source's bitmap: the one a BBitmapStream holds (no copy), or a new one read from a
// bitmap stream or decoded.
status_t
source_bitmap(BPositionIO& source, const Codec* codec, std::unique_ptr<BBitmap>& owned,
    const BBitmap** _bitmap)
{
	if (codec != nullptr) {
		status_t status = codec->decode(source, BPrivate::codec::DecodeOptions(), owned);
		*_bitmap = owned.get();
		return status;
	}
	if (BBitmapStream* stream = dynamic_cast<BBitmapStream*>(&source)) {
		// The held bitmap stands for the stream from its first byte, so the shortcut applies only
		// at position 0. owned stays empty here, which tells translate that the bitmap is
		// borrowed.
		if (stream->Position() == 0 && stream->_Bitmap() != nullptr) {
			*_bitmap = stream->_Bitmap();
			return B_OK;
		}
	}
	off_t position = source.Position();
	uint8 header[sizeof(TranslatorBitmap)];
	if (position < 0 || source.ReadAt(position, header, sizeof(header)) != sizeof(header))
		return B_NO_TRANSLATOR;
	BBitmap* bitmap = nullptr;
	status_t status = BPrivate::bitmap_for_header(header, &bitmap);
	if (status != B_OK)
		return status;
	// Owned before the pixels are read, so the error return below frees it.
	owned.reset(bitmap);
	ssize_t length = source.ReadAt(
	    position + (off_t)sizeof(header), bitmap->Bits(), (size_t)bitmap->BitsLength());
	// Missing pixel data is an error; a partly filled bitmap is not passed on.
	if (length != bitmap->BitsLength())
		return length < 0 ? (status_t)length : B_ILLEGAL_DATA;
	*_bitmap = bitmap;
	return B_OK;
}

// Copies from the source's current position to its end in blocks of 64 KB. It keeps its own read
// position, and an empty remainder counts as success.
status_t
copy_stream(BPositionIO& source, BPositionIO& destination)
{
	std::vector<uint8> buffer(65536);
	off_t position = source.Position();
	// A negative position is itself the error code.
	if (position < 0)
		return (status_t)position;
	for (;;) {
		ssize_t length = source.ReadAt(position, buffer.data(), buffer.size());
		if (length < 0)
			return (status_t)length;
		if (length == 0)
			return B_OK;
		status_t status = destination.WriteExactly(buffer.data(), (size_t)length);
		if (status != B_OK)
			return status;
		position += length;
	}
}

// A null codec means that the source is a bitmap stream. Callers must have matched the codec to
// the source already, since the data is not examined again.
status_t
translate(BPositionIO* source, const Codec* codec, BPositionIO* destination, uint32 wantType)
{
	if (source == nullptr || destination == nullptr)
		return B_BAD_VALUE;
	if (wantType == 0)
		wantType = B_TRANSLATOR_BITMAP;
	// Comes before the search for an encoder, so a format that can only be read can still be
	// copied unchanged.
	if (codec != nullptr && codec->type == wantType)
		return copy_stream(*source, *destination);
	const Codec* encoder = nullptr;
	if (wantType != B_TRANSLATOR_BITMAP) {
		// Looked up before decoding, so that an unsupported target costs no decode and writes
		// nothing.
		encoder = BPrivate::codec::codec_for_type(wantType);
		if (encoder == nullptr || encoder->encode == nullptr)
			return B_NO_TRANSLATOR;
	}

	std::unique_ptr<BBitmap> owned;
	const BBitmap* bitmap = nullptr;
	status_t status = source_bitmap(*source, codec, owned, &bitmap);
	if (status != B_OK)
		return status;
	if (encoder != nullptr)
		return encoder->encode(*bitmap, *destination);

	if (BBitmapStream* stream = dynamic_cast<BBitmapStream*>(destination)) {
		// Size 0 also rules out a stream that has received part of a header, which must go on
		// through ordinary writes.
		if (stream->_Bitmap() == nullptr && stream->Size() == 0) {
			// The destination will delete its bitmap, so a borrowed one cannot be handed over; the
			// source stream would delete it too. A new bitmap is made from it instead.
			if (owned == nullptr)
				owned = std::make_unique<BBitmap>(bitmap, false, false);
			stream->_SetBitmap(owned.release());
			return B_OK;
		}
	}
	TranslatorBitmap header;
	BPrivate::make_translator_header(*bitmap, &header);
	status = destination->WriteExactly(&header, sizeof(header));
	if (status != B_OK)
		return status;
	return destination->WriteExactly(bitmap->Bits(), (size_t)bitmap->BitsLength());
}

} // namespace

BTranslatorRoster::BTranslatorRoster() {}

BTranslatorRoster::~BTranslatorRoster() {}

BTranslatorRoster*
BTranslatorRoster::Default()
{
	// Created on the first call and not deleted, so the pointer stays valid until the process
	// ends. Callers must not delete it.
	static BTranslatorRoster* roster = new BTranslatorRoster();
	return roster;
}

// Fills _info only on success. The extension message and both hints have no influence; the result
// rests on the data and the wanted type.
status_t
BTranslatorRoster::Identify(BPositionIO* source, BMessage*, translator_info* _info, uint32 hintType,
    const char* hintMIME, uint32 wantType)
{
	if (source == nullptr || _info == nullptr)
		return B_BAD_VALUE;
	if (is_bitmap_stream(*source)) {
		// Any translator that writes the wanted type reads bitmaps; the first one otherwise.
		const Codec* writer = wantType != 0 && wantType != B_TRANSLATOR_BITMAP
		                          ? BPrivate::codec::codec_for_type(wantType)
		                          : codec_for_id(1);
		// The encode test applies only when a specific format is wanted; for plain bitmaps the
		// first translator serves even if it cannot encode.
		if (writer == nullptr ||
		    (wantType != 0 && wantType != B_TRANSLATOR_BITMAP && writer->encode == nullptr)) {
			return B_NO_TRANSLATOR;
		}
		fill_info(_info, writer, B_TRANSLATOR_BITMAP);
		return B_OK;
	}
	const Codec* codec = BPrivate::codec::sniff_codec(*source);
	if (codec == nullptr || !can_write(wantType, codec))
		return B_NO_TRANSLATOR;
	fill_info(_info, codec, codec->type);
	return B_OK;
}

// The caller owns the returned array and frees it with delete[]. Ids run from 1 to the count, in
// table order.
status_t
BTranslatorRoster::GetTranslators(translator_id** _ids, int32* _count)
{
	if (_ids == nullptr || _count == nullptr)
		return B_BAD_VALUE;
	translator_id count;
	codec_for_id(0, &count);
	*_ids = new translator_id[count];
	for (translator_id i = 0; i < count; i++)
		(*_ids)[i] = i + 1;
	*_count = (int32)count;
	return B_OK;
}

status_t
BTranslatorRoster::GetTranslators(BPositionIO* source, BMessage* ioExtension,
    translator_info** _info, int32* _count, uint32 hintType, const char* hintMIME, uint32 wantType)
{
	if (_info == nullptr || _count == nullptr)
		return B_BAD_VALUE;
	*_info = nullptr;
	*_count = 0;
	translator_info info;
	status_t status = Identify(source, ioExtension, &info, hintType, hintMIME, wantType);
	if (status != B_OK)
		return status;
	*_info = new translator_info[1];
	(*_info)[0] = info;
	*_count = 1;
	return B_OK;
}

// Each output may be null if it is not wanted. The strings are not copies made for the caller and
// must not be freed.
status_t
BTranslatorRoster::GetTranslatorInfo(
    translator_id id, const char** _name, const char** _info, int32* _version)
{
	const Codec* codec = codec_for_id(id);
	if (codec == nullptr)
		return B_NO_TRANSLATOR;
	if (_name != nullptr)
		*_name = codec->name;
	if (_info != nullptr)
		*_info = codec->encode != nullptr ? "Reads and writes the format." : "Reads the format.";
	if (_version != nullptr)
		*_version = kTranslatorVersion;
	return B_OK;
}

status_t
BTranslatorRoster::GetInputFormats(
    translator_id id, const translation_format** _formats, int32* _count)
{
	if (_formats == nullptr || _count == nullptr)
		return B_BAD_VALUE;
	// Must come before the indexing below, where id 0 would wrap around and reach outside the
	// vector.
	if (codec_for_id(id) == nullptr)
		return B_NO_TRANSLATOR;
	// The local name hides the function, hence the leading colons. The caller gets a pointer into
	// the shared list and must not free it.
	const Formats& formats = ::formats()[id - 1];
	*_formats = formats.input.data();
	*_count = (int32)formats.input.size();
	return B_OK;
}

status_t
BTranslatorRoster::GetOutputFormats(
    translator_id id, const translation_format** _formats, int32* _count)
{
	if (_formats == nullptr || _count == nullptr)
		return B_BAD_VALUE;
	if (codec_for_id(id) == nullptr)
		return B_NO_TRANSLATOR;
	const Formats& formats = ::formats()[id - 1];
	*_formats = formats.output.data();
	*_count = (int32)formats.output.size();
	return B_OK;
}

status_t
BTranslatorRoster::Translate(BPositionIO* source, const translator_info* info,
    BMessage* ioExtension, BPositionIO* destination, uint32 wantOutType, uint32 hintType,
    const char* hintMIME)
{
	if (source == nullptr || destination == nullptr)
		return B_BAD_VALUE;
	// Declared outside the block because info may point to it until the end of the call.
	translator_info found;
	if (info == nullptr) {
		status_t status = Identify(source, ioExtension, &found, hintType, hintMIME, wantOutType);
		if (status != B_OK)
			return status;
		info = &found;
	}
	// Only the type of a given info is used; its translator id is not looked at.
	const Codec* codec =
	    info->type == B_TRANSLATOR_BITMAP ? nullptr : BPrivate::codec::codec_for_type(info->type);
	// A null codec is ambiguous, so the type is tested again to tell a bitmap stream from an
	// unknown format.
	if (info->type != B_TRANSLATOR_BITMAP && codec == nullptr)
		return B_NO_TRANSLATOR;
	return translate(source, codec, destination, wantOutType);
}

status_t
BTranslatorRoster::Translate(translator_id id, BPositionIO* source, BMessage* ioExtension,
    BPositionIO* destination, uint32 wantOutType)
{
	const Codec* codec = codec_for_id(id);
	if (codec == nullptr)
		return B_NO_TRANSLATOR;
	if (source == nullptr || destination == nullptr)
		return B_BAD_VALUE;
	if (is_bitmap_stream(*source)) {
		// From a bitmap, this translator offers only its own format or a bitmap. If the codec has
		// no encoder, translate refuses its format.
		if (wantOutType != codec->type && wantOutType != B_TRANSLATOR_BITMAP)
			return B_NO_TRANSLATOR;
		return translate(source, nullptr, destination, wantOutType);
	}
	// Sniffing returns a table row, so comparing pointers is enough to confirm that the data
	// belongs to the translator asked for. The wanted type may still be another codec's format,
	// which translate then encodes.
	if (BPrivate::codec::sniff_codec(*source) != codec)
		return B_NO_TRANSLATOR;
	return translate(source, codec, destination, wantOutType);
}
