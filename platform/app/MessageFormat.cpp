// The flattened message format; its layout is described in MessageFormat.h.
#include <app/MessageFormat.h>

#include <app/MessageField.h>

#include <bit>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

static_assert(std::endian::native == std::endian::little,
    "item bytes are kept in host order, which the flattened format fixes as little-endian");

namespace BPrivate {

namespace {

const char kMagic[4] = {'K', 'M', 'S', 'G'};
constexpr size_t kFieldHeaderSize = 12;
constexpr uint8 kFieldFixedSize = 0x01;

inline void
put16(char*& out, uint16 value)
{
	out[0] = (char)(value & 0xff);
	out[1] = (char)(value >> 8);
	out += 2;
}

inline void
put32(char*& out, uint32 value)
{
	for (int i = 0; i < 4; i++)
		out[i] = (char)((value >> (8 * i)) & 0xff);
	out += 4;
}

inline uint16
get16(const char* in)
{
	const uint8* p = reinterpret_cast<const uint8*>(in);
	return (uint16)(p[0] | (p[1] << 8));
}

inline uint32
get32(const char* in)
{
	const uint8* p = reinterpret_cast<const uint8*>(in);
	return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

// A bounds-checked reader over one flattened message.
class Reader
{
public:
	Reader(const char* data, size_t size) : fData(data), fSize(size), fOffset(0) {}

	size_t Remaining() const { return fSize - fOffset; }

	bool Take(size_t count, const char** bytes)
	{
		if (count > Remaining())
			return false;
		*bytes = fData + fOffset;
		fOffset += count;
		return true;
	}

	bool Take32(uint32* value)
	{
		const char* bytes;
		if (!Take(4, &bytes))
			return false;
		*value = get32(bytes);
		return true;
	}

private:
	const char* fData;
	size_t fSize;
	size_t fOffset;
};

// Whether any byte of the word is zero.
inline bool
word_has_zero(uint64 word)
{
	return ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0;
}

// Names are short: eight bytes at a time (the last word overlapping the one before) beats a
// call and a byte loop.
inline bool
has_zero(const char* bytes, size_t length)
{
	if (length > 64)
		return memchr(bytes, 0, length) != nullptr;
	if (length < 8) {
		for (size_t i = 0; i < length; i++) {
			if (bytes[i] == 0)
				return true;
		}
		return false;
	}
	uint64 word;
	for (size_t i = 0; i + 8 <= length; i += 8) {
		memcpy(&word, bytes + i, 8);
		if (word_has_zero(word))
			return true;
	}
	memcpy(&word, bytes + length - 8, 8);
	return word_has_zero(word);
}

} // namespace

namespace {

// The types with a fixed width, found through a perfect hash: unflattening asks once per field,
// and a switch over mixed types mispredicts.
struct KnownWidth
{
	type_code type = 0;
	uint8 width = 0;
};

constexpr KnownWidth kKnownWidths[] = {
    {B_BOOL_TYPE, 1}, {B_INT8_TYPE, 1}, {B_UINT8_TYPE, 1}, {B_INT16_TYPE, 2},
    {B_UINT16_TYPE, 2}, {B_INT32_TYPE, 4}, {B_UINT32_TYPE, 4}, {B_FLOAT_TYPE, 4},
    {B_RGB_COLOR_TYPE, 4}, {B_INT64_TYPE, 8}, {B_UINT64_TYPE, 8}, {B_DOUBLE_TYPE, 8},
    {B_POINT_TYPE, 8}, {B_POINTER_TYPE, 8}, {B_NODE_REF_TYPE, 12}, {B_RECT_TYPE, 16},
};

constexpr uint32 kWidthHashFactor = 0xdc2574bd;

constexpr uint32
width_slot(type_code type)
{
	return (uint32)(type * kWidthHashFactor) >> 27;
}

struct WidthTable
{
	KnownWidth slots[32];

	constexpr WidthTable() : slots()
	{
		for (const KnownWidth& known : kKnownWidths)
			slots[width_slot(known.type)] = known;
	}
};

constexpr WidthTable kWidthTable;

constexpr bool
width_table_is_perfect()
{
	for (const KnownWidth& known : kKnownWidths) {
		if (kWidthTable.slots[width_slot(known.type)].type != known.type)
			return false;
	}
	return true;
}
static_assert(width_table_is_perfect(), "two known types share a slot: pick another factor");

// Inline forms of ItemSizeOf and CheckItem for the read loop (the exported ones may not be
// inlined into it).
inline size_t
item_width(type_code type)
{
	const KnownWidth& slot = kWidthTable.slots[width_slot(type)];
	return slot.type == type ? slot.width : 0;
}

inline bool
item_is_sound(type_code type, const char* data, size_t size)
{
	size_t width = item_width(type);
	if (width != 0 && size != width)
		return false;
	return type != B_STRING_TYPE || (size != 0 && data[size - 1] == '\0');
}

} // namespace

size_t
MessageFormat::ItemSizeOf(type_code type)
{
	return item_width(type);
}

status_t
MessageFormat::CheckItem(type_code type, const char* data, size_t size)
{
	return item_is_sound(type, data, size) ? B_OK : B_BAD_DATA;
}

size_t
MessageFormat::FlattenedSize(const BMessage& message)
{
	size_t size = kHeaderSize;
	for (const BMessage::Field* field : message.fFields) {
		size += kFieldHeaderSize + field->Name().size() + field->ByteCount();
		size += field->FixedSize() ? 4 : 4 * (size_t)field->Count();
	}
	return size;
}

void
MessageFormat::Write(const BMessage& message, char* out)
{
	size_t total = FlattenedSize(message);
	memcpy(out, kMagic, 4);
	out += 4;
	put16(out, kVersion);
	put16(out, 0);
	put32(out, (uint32)total);
	put32(out, message.what);
	put32(out, (uint32)message.fCurrentSpecifier);
	put32(out, (uint32)message.fFields.size());
	for (const BMessage::Field* field : message.fFields) {
		put32(out, field->type);
		*out++ = field->FixedSize() ? (char)kFieldFixedSize : 0;
		*out++ = 0;
		std::string_view name = field->Name();
		put16(out, (uint16)name.size());
		put32(out, field->Count());
		memcpy(out, name.data(), name.size());
		out += name.size();
		if (field->FixedSize()) {
			put32(out, field->ItemSize());
			field->ForEachRun([&](const char* bytes, size_t length) {
				memcpy(out, bytes, length);
				out += length;
			});
			continue;
		}
		for (uint32 i = 0; i < field->Count(); i++) {
			size_t size;
			const char* item = field->ItemAt(i, &size);
			put32(out, (uint32)size);
			if (size != 0)
				memcpy(out, item, size);
			out += size;
		}
	}
}

status_t
MessageFormat::PeekSize(const char* header, size_t available, size_t* size)
{
	// (A word compare: a memcmp call per nested message shows.)
	uint32 magic = 0;
	if (header != nullptr && available >= 4)
		memcpy(&magic, header, 4);
	if (header == nullptr || available < 4 || magic != get32(kMagic))
		return B_NOT_A_MESSAGE;
	if (available < 12)
		return B_BAD_DATA;
	if (get16(header + 4) != kVersion)
		return B_NOT_A_MESSAGE;
	if (get16(header + 6) != 0)
		return B_BAD_DATA;
	size_t total = get32(header + 8);
	if (total < kHeaderSize || total > kMaxSize)
		return B_BAD_DATA;
	*size = total;
	return B_OK;
}

namespace {

// The names of one message seen so far, for the duplicate check of a message that is only
// checked (one being built checks against its own index).
class NameSet
{
public:
	explicit NameSet(uint32 fieldCount)
	{
		if (fieldCount > kLinearLimit)
			fSlots.assign(std::bit_ceil((size_t)fieldCount * 2), std::string_view());
	}

	// False when the name was there already.
	bool Insert(std::string_view name, uint32 hash)
	{
		if (fSlots.empty()) {
			for (uint32 i = 0; i < fCount; i++) {
				if (names_equal(std::string_view(fFew[i], fFewLengths[i]), name))
					return false;
			}
			fFew[fCount] = name.data();
			fFewLengths[fCount++] = name.size();
			return true;
		}
		size_t mask = fSlots.size() - 1;
		for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
			if (fSlots[slot].data() == nullptr) {
				fSlots[slot] = name;
				return true;
			}
			if (fSlots[slot] == name)
				return false;
		}
	}

	// Whether Insert needs the names' hashes.
	bool Hashed() const { return !fSlots.empty(); }

private:
	static constexpr uint32 kLinearLimit = 16;
	// Left uninitialised past fCount: a nested message is checked on every read.
	const char* fFew[kLinearLimit];
	size_t fFewLengths[kLinearLimit];
	uint32 fCount = 0;
	std::vector<std::string_view> fSlots;
};


} // namespace

// The fields of one message, checked: every count and size against the bytes that remain, the
// names for zeros (and, when only checking, for repeats: a message being built finds repeats
// through its own index), the items against their types, nested messages through
// _CheckMessage. When building, *arenaSize receives what the fields will take in the arena.
// Two forms, so that the checks of the many small nested messages carry nothing of the build.
// Checks one nested message of exactly `size` bytes.
status_t
MessageFormat::_CheckMessage(const char* data, size_t size, int32 depth, int32* maxDepth)
{
	if (depth > B_MESSAGE_MAX_NESTING)
		return B_BAD_DATA;
	size_t total;
	status_t status = MessageFormat::PeekSize(data, size, &total);
	if (status != B_OK)
		return status;
	if (total != size)
		return B_BAD_DATA;
	int32 currentSpecifier = (int32)get32(data + 16);
	uint32 fieldCount = get32(data + 20);
	if (currentSpecifier < -1)
		return B_BAD_DATA;
	// Every field takes at least its header and one item size.
	if (fieldCount > (size - MessageFormat::kHeaderSize) / (kFieldHeaderSize + 4))
		return B_BAD_DATA;
	*maxDepth = depth;
	return _CheckFields<false>(data, size, fieldCount, depth, maxDepth, nullptr);
}

template <bool kBuilding>
status_t
MessageFormat::_CheckFields(const char* data, size_t size, uint32 fieldCount, int32 depth, int32* deepest,
    size_t* arenaSize)
{
	// An empty name has a non-null view here, so the name table tells it from a free slot.
	NameSet names(kBuilding ? 0 : fieldCount);
	size_t arena = 0;
	Reader reader(data + MessageFormat::kHeaderSize, size - MessageFormat::kHeaderSize);
	for (uint32 f = 0; f < fieldCount; f++) {
		const char* fieldHeader;
		if (!reader.Take(kFieldHeaderSize, &fieldHeader))
			return B_BAD_DATA;
		type_code type = get32(fieldHeader);
		uint8 flags = (uint8)fieldHeader[4];
		uint8 reserved = (uint8)fieldHeader[5];
		uint16 nameLength = get16(fieldHeader + 6);
		uint32 count = get32(fieldHeader + 8);
		if (type == 0 || type == B_ANY_TYPE || (flags & ~kFieldFixedSize) != 0 || reserved != 0 ||
		    count == 0)
			return B_BAD_DATA;
		const char* nameBytes;
		if (!reader.Take(nameLength, &nameBytes) || has_zero(nameBytes, nameLength))
			return B_BAD_DATA;
		if (!kBuilding) {
			std::string_view name(nameBytes, nameLength);
			if (!names.Insert(name, names.Hashed() ? BMessage::Field::HashName(name) : 0))
				return B_BAD_DATA;
		}

		bool fixedSize = (flags & kFieldFixedSize) != 0;
		uint32 itemSize = 0;
		if (fixedSize) {
			// (A product, not a quotient: a division per field shows.)
			if (!reader.Take32(&itemSize) || itemSize == 0 ||
			    (uint64)count * itemSize > reader.Remaining())
				return B_BAD_DATA;
		} else if (count > reader.Remaining() / 4) {
			return B_BAD_DATA;
		}
		if (kBuilding)
			arena += BMessage::Field::CompactSize(nameLength, fixedSize, itemSize, count);

		// Items whose type puts rules on their bytes are checked one by one; for the others the
		// width check of the first stands for all.
		bool checkEach = !fixedSize || type == B_STRING_TYPE || type == B_MESSAGE_TYPE;
		if (!checkEach) {
			const char* items;
			if (!reader.Take((size_t)count * itemSize, &items) ||
			    !item_is_sound(type, items, itemSize))
				return B_BAD_DATA;
			continue;
		}
		for (uint32 i = 0; i < count; i++) {
			uint32 length = itemSize;
			if (!fixedSize && !reader.Take32(&length))
				return B_BAD_DATA;
			const char* item;
			if (!reader.Take(length, &item))
				return B_BAD_DATA;
			if (!item_is_sound(type, item, length))
				return B_BAD_DATA;
			if (type == B_MESSAGE_TYPE) {
				int32 nestedDepth = 0;
				if (_CheckMessage(item, length, depth + 1, &nestedDepth) != B_OK)
					return B_BAD_DATA;
				if (nestedDepth > *deepest)
					*deepest = nestedDepth;
			}
			if (kBuilding && !fixedSize)
				arena += BMessage::Field::ArenaBlockSize(length);
		}
	}
	if (reader.Remaining() != 0)
		return B_BAD_DATA;
	if (kBuilding)
		*arenaSize = arena;
	return B_OK;
}

// Two passes: the first checks everything and sums what the fields will take, the second
// (only when building) makes them in one arena of exactly that size.
status_t
MessageFormat::Read(const char* data, size_t size, int32 depth, BMessage* message, int32* maxDepth)
{
	if (message == nullptr) {
		int32 deepest = depth;
		status_t status = _CheckMessage(data, size, depth, &deepest);
		if (status == B_OK && maxDepth != nullptr)
			*maxDepth = deepest;
		return status;
	}
	if (depth > B_MESSAGE_MAX_NESTING)
		return B_BAD_DATA;
	size_t total;
	status_t status = PeekSize(data, size, &total);
	if (status != B_OK)
		return status;
	if (total != size)
		return B_BAD_DATA;

	uint32 what = get32(data + 12);
	int32 currentSpecifier = (int32)get32(data + 16);
	uint32 fieldCount = get32(data + 20);
	if (currentSpecifier < -1)
		return B_BAD_DATA;
	// Every field takes at least its header and one item size.
	if (fieldCount > (size - kHeaderSize) / (kFieldHeaderSize + 4))
		return B_BAD_DATA;

	int32 deepest = depth;
	size_t arenaSize = 0;
	status = _CheckFields<true>(data, size, fieldCount, depth, &deepest, &arenaSize);
	if (status != B_OK)
		return status;
	if (maxDepth != nullptr)
		*maxDepth = deepest;

	// The bytes are sound: build.
	BMessage result(what);
	result._Reserve(fieldCount);
	if (arenaSize != 0) {
		result.fArena = static_cast<char*>(malloc(arenaSize));
		if (result.fArena == nullptr)
			return B_NO_MEMORY;
	}
	char* cursor = result.fArena;
	const char* in = data + kHeaderSize;
	// A message with an index gets it filled in a loop of its own once the fields are made:
	// its probes, at random places, then overlap instead of waiting in turn behind the
	// building of each field. Beside the index lies the hash of each taken slot, so that a
	// probe compares hashes without reaching into another field's record. The hashes are
	// scratch kept per thread (never cleared: only slots the index marks taken are read).
	const bool indexed = result.fIndexed;
	const size_t mask = indexed ? result.fIndex.size() - 1 : 0;
	constexpr size_t kKeptHashes = 1 << 16;
	static thread_local std::vector<uint32> sKeptHashes;
	std::vector<uint32> ownHashes;
	uint32* slotHashes = nullptr;
	uint32* fieldHashes = nullptr;
	if (indexed) {
		size_t needed = mask + 1 + fieldCount;
		std::vector<uint32>& hashes = needed <= kKeptHashes ? sKeptHashes : ownHashes;
		if (hashes.size() < needed)
			hashes.resize(needed);
		slotHashes = hashes.data();
		fieldHashes = slotHashes + mask + 1;
	}
	for (uint32 f = 0; f < fieldCount; f++) {
		type_code type = get32(in);
		bool fixedSize = (in[4] & kFieldFixedSize) != 0;
		uint16 nameLength = get16(in + 6);
		uint32 count = get32(in + 8);
		std::string_view name(in + kFieldHeaderSize, nameLength);
		in += kFieldHeaderSize + nameLength;
		uint32 hash = BMessage::Field::HashName(name);
		// The names must be unique (checked below when indexed).
		if (indexed)
			fieldHashes[f] = hash;
		else if (result._FindPosition(name, hash) >= 0)
			return B_BAD_DATA;
		uint32 itemSize = 0;
		if (fixedSize) {
			itemSize = get32(in);
			in += 4;
		}
		char* at = cursor;
		cursor += BMessage::Field::CompactSize(nameLength, fixedSize, itemSize, count);
		BMessage::Field* field =
		    BMessage::Field::CreateCompact(at, name, hash, type, fixedSize, itemSize, count);
		if (fixedSize) {
			field->AppendItems(in, count);
			in += (size_t)count * itemSize;
		} else {
			for (uint32 i = 0; i < count; i++) {
				uint32 length = get32(in);
				field->AppendFromArena(in + 4, length, &cursor);
				in += 4 + (size_t)length;
			}
		}
		result.fFields.push_back(field);
	}
	if (indexed) {
		uint32* const index = result.fIndex.data();
		BMessage::Field* const* fields = result.fFields.data();
		for (uint32 f = 0; f < fieldCount; f++) {
			uint32 hash = fieldHashes[f];
			size_t slot = hash & mask;
			for (; index[slot] != 0; slot = (slot + 1) & mask) {
				if (slotHashes[slot] == hash &&
				    names_equal(fields[index[slot] - 1]->Name(), fields[f]->Name()))
					return B_BAD_DATA;
			}
			index[slot] = f + 1;
			slotHashes[slot] = hash;
		}
	}
	result.fCurrentSpecifier = currentSpecifier;
	message->_Swap(result);
	return B_OK;
}

uint32
MessageFormat::PeekWhat(const char* data)
{
	return get32(data + 12);
}

const char*
MessageFormat::FindFlatString(const char* data, size_t size, const char* name)
{
	// Only ever called on items that already passed Read(), so the walk needs no checks
	// beyond staying inside the buffer.
	if (size < kHeaderSize)
		return nullptr;
	Reader reader(data + kHeaderSize, size - kHeaderSize);
	uint32 fieldCount = get32(data + 20);
	size_t nameLength = strlen(name);
	for (uint32 f = 0; f < fieldCount; f++) {
		const char* fieldHeader;
		if (!reader.Take(kFieldHeaderSize, &fieldHeader))
			return nullptr;
		type_code type = get32(fieldHeader);
		bool fixedSize = (fieldHeader[4] & kFieldFixedSize) != 0;
		uint16 length = get16(fieldHeader + 6);
		uint32 count = get32(fieldHeader + 8);
		const char* fieldName;
		if (!reader.Take(length, &fieldName))
			return nullptr;
		bool match =
		    type == B_STRING_TYPE && length == nameLength && memcmp(fieldName, name, length) == 0;
		uint32 itemSize = 0;
		if (fixedSize && !reader.Take32(&itemSize))
			return nullptr;
		for (uint32 i = 0; i < count; i++) {
			uint32 itemLength = itemSize;
			if (!fixedSize && !reader.Take32(&itemLength))
				return nullptr;
			const char* item;
			if (!reader.Take(itemLength, &item))
				return nullptr;
			if (match)
				return item;
		}
	}
	return nullptr;
}

size_t
MessageFormat::IndexProbes(const BMessage& message, const char* name)
{
	if (!message.fIndexed)
		return 0;
	std::string_view wanted(name);
	uint32 hash = BMessage::Field::HashName(wanted);
	size_t mask = message.fIndex.size() - 1;
	size_t probes = 1;
	for (size_t slot = hash & mask; message.fIndex[slot] != 0; slot = (slot + 1) & mask) {
		if (message.fFields[message.fIndex[slot] - 1]->Name() == wanted)
			break;
		probes++;
	}
	return probes;
}

} // namespace BPrivate
