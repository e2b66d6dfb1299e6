// The flattened form of a BMessage.
//
// Private to the app kit: BMessage's members call these; nothing else should.
//
// Layout, version 1. Every integer is little-endian; there is no padding anywhere, so the same
// message always gives the same bytes (fields in insertion order, items in index order).
//
//   header, 24 bytes
//     0  4  magic, the bytes 'K' 'M' 'S' 'G'
//     4  2  version (1)
//     6  2  flags (0; reserved)
//     8  4  total size in bytes, header included
//    12  4  what
//    16  4  current specifier index (int32, -1 for none)
//    20  4  number of fields
//   then each field, in insertion order
//     0  4  type code
//     4  1  flags: bit 0 = fixed size (other bits 0)
//     5  1  reserved (0)
//     6  2  name length in bytes (no terminator; the name holds no zero byte)
//     8  4  number of items (at least 1)
//    12  n  the name
//     fixed size:     4-byte item size (at least 1), then the items back to back
//     variable size:  per item, a 4-byte size then the item's bytes
//
// Item bytes are the values in the layer's own form: integers, floats, points (x, y) and rects
// (left, top, right, bottom) in little-endian; bool one byte 0/1; pointers as their 64-bit
// value; strings with their terminating zero; node_refs as int32 device + int64 node; refs in
// the entry_ref_flatten form (which carries the path); nested messages flattened inline in this
// same format, at most B_MESSAGE_MAX_NESTING deep.
//
// Unflattening accepts exactly what flattening produces: sizes must add up to the header's
// total, every count and length is checked against the bytes that remain before anything is
// allocated, the item sizes of the types with a fixed width are checked, strings must end in
// their zero, names must be unique, and nested messages are checked the same way. So
// flatten(unflatten(bytes)) gives back the same bytes.
#pragma once

#include <app/Message.h>

namespace BPrivate {

class MessageFormat
{
public:
	static constexpr size_t kHeaderSize = 24;
	static constexpr uint16 kVersion = 1;
	// Neither flattening nor unflattening handles messages larger than this.
	static constexpr size_t kMaxSize = 256u << 20;

	static size_t FlattenedSize(const BMessage& message);
	// Writes exactly FlattenedSize() bytes.
	static void Write(const BMessage& message, char* buffer);

	// Reads the size announced in a header; B_NOT_A_MESSAGE for a foreign header.
	static status_t PeekSize(const char* header, size_t available, size_t* size);
	// Parses one flattened message of exactly `size` bytes into `message` (null: checks only).
	// On failure `message` is left unchanged. `depth` of the outermost message is 1; *maxDepth
	// receives the deepest level found.
	static status_t Read(
	    const char* data, size_t size, int32 depth, BMessage* message, int32* maxDepth = nullptr);

	// The what of a flattened message that passed Read().
	static uint32 PeekWhat(const char* data);

	// The fixed width of items of a type the layer knows, 0 for the others.
	static size_t ItemSizeOf(type_code type);
	// Checks one item against the rules of its type (widths, string zero, nested messages).
	static status_t CheckItem(type_code type, const char* data, size_t size);

	// Points at the bytes of the first string item of `name` inside a flattened message, or
	// null; the string lies inside `data`.
	static const char* FindFlatString(const char* data, size_t size, const char* name);

	// For tests: the number of index slots a look-up of `name` examines (0 for a message
	// small enough to be searched without its index).
	static size_t IndexProbes(const BMessage& message, const char* name);

private:
	// Checks one message that is only checked (a nested one, say), with nothing of the build.
	static status_t _CheckMessage(const char* data, size_t size, int32 depth, int32* maxDepth);
	// Checks the fields of a message whose header is sound; when building, also sums the bytes
	// they take in the arena (and leaves repeated names to the index).
	template <bool kBuilding>
	static status_t _CheckFields(const char* data, size_t size, uint32 fieldCount, int32 depth,
	    int32* deepest, size_t* arenaSize);
};

} // namespace BPrivate
