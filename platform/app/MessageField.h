// BMessage::Field: one named, typed field of a message and the storage of its items.
//
// Private to the app kit: Message.cpp and MessageFormat.cpp use it, nothing else should. A
// field belongs to one message and is used by that message's thread.
//
// Items sit in slots of one width, in chunks that never move: chunk 0 holds the first
// `capacity` slots given at the start, and every later chunk holds as many slots as all chunks
// before it. So a field of n items uses fewer than 2n slots, a pointer to an item stays valid
// while items are added, and removing an item moves the later ones down one slot.
//
// A fixed-size field keeps its items themselves in slots of the item size. A variable-size
// field has 16-byte slots: the item's size, and its bytes inline when they fit in 8, or else a
// pointer to one block holding exactly them. Items are aligned to their size's largest power of
// two up to 8 (variable slots to 8); blocks as malloc or the message's arena aligns them.
//
// A field is one record: a 24-byte header, then the name with its zero, then chunk 0. It comes
// in two forms.
//   compact: made in place in the message's arena by unflattening and copying, with chunk 0
//            exactly as large as the items and inside the record, and the blocks of long
//            variable items in the arena too. So a message read from bytes takes about as much
//            memory as the bytes: one allocation for all its fields.
//   full:    an allocation of its own, made by adding; it also holds the addresses of chunk 0
//            and of the later chunks.
// A compact field that has to grow (or take a longer name) is replaced by a full one whose chunk
// 0 stays where it was: Append and SetName may hand back another record, and the caller keeps
// that one (the old record's memory stays with the arena).
#pragma once

#include <app/Message.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace BPrivate {

// The secret of this process's field-name hash, drawn once. Names come from other processes
// and from files, so a hash anyone could compute would let chosen names crowd the index.
struct MessageHashKey
{
	uint64 k[3] = {};

	MessageHashKey();
};

inline const MessageHashKey&
message_hash_key()
{
	static const MessageHashKey key;
	return key;
}

// The high and low halves of the 128-bit product, folded.
inline uint64
fold_multiply(uint64 a, uint64 b)
{
	unsigned __int128 product = (unsigned __int128)a * b;
	return (uint64)product ^ (uint64)(product >> 64);
}

} // namespace BPrivate

struct BMessage::Field
{
	// A full field with room for `capacity` items in chunk 0; null when memory runs out.
	static Field* Create(std::string_view name, uint32 hash, type_code type, bool fixedSize,
	    uint32 itemSize, uint32 capacity);
	// The bytes a compact field of `count` items takes in an arena (a multiple of 8), and those
	// a variable item of `itemSize` bytes takes there besides (a block when longer than 8).
	static size_t CompactSize(size_t nameLength, bool fixedSize, uint32 itemSize, uint32 count)
	{
		size_t slot = fixedSize ? itemSize : kVariableSlotSize;
		size_t items =
		    _AlignUp(_NameOffset(false) + nameLength + 1, _ItemAlignment(fixedSize, itemSize));
		return _AlignUp(items + (size_t)std::max<uint32>(count, 1) * slot, 8);
	}
	static size_t ArenaBlockSize(size_t itemSize)
	{
		return itemSize > 8 ? (itemSize + 7) & ~size_t(7) : 0;
	}
	// A compact field made at `at` (8-aligned, CompactSize bytes), with room for `count` items
	// (at least 1) to be added with AppendItems or AppendFromArena.
	static Field* CreateCompact(void* at, std::string_view name, uint32 hash, type_code type,
	    bool fixedSize, uint32 itemSize, uint32 count);
	// A compact copy at `at` (CompactSize bytes); its long variable items are copied to
	// `*blocks`, which moves past them.
	static Field* CloneCompact(const Field& other, void* at, char** blocks);
	// Frees what the field owns (and the record itself when it is full).
	static void Destroy(Field* field);

	// A keyed multiply-fold hash: both factors of every product are masked with secret words,
	// so no input makes a product vanish whatever the key, and without the key nobody can pick
	// names that share their low bits.
	__attribute__((always_inline)) static uint32 HashName(std::string_view name)
	{
		const BPrivate::MessageHashKey& key = BPrivate::message_hash_key();
		const char* p = name.data();
		size_t left = name.size();
		uint64 h = key.k[2] ^ ((uint64)left * 0x9e3779b97f4a7c15ull);
		if (left > 8 && left <= 16) {
			// Most names: their first and last eight bytes (overlapping) in one product.
			uint64 first, last;
			memcpy(&first, p, 8);
			memcpy(&last, p + left - 8, 8);
			h = BPrivate::fold_multiply(first ^ key.k[0], last ^ key.k[1] ^ h);
			h = BPrivate::fold_multiply(h ^ key.k[2], 0x9e3779b97f4a7c15ull);
			return (uint32)h ^ (uint32)(h >> 32);
		}
		while (left > 8) {
			uint64 word;
			memcpy(&word, p, 8);
			h = BPrivate::fold_multiply(word ^ key.k[0], h ^ key.k[1]);
			p += 8;
			left -= 8;
		}
		// The last 1 to 8 bytes, read without a byte loop (the length is in h already).
		uint64 tail = 0;
		if (left >= 4) {
			uint32 first, last;
			memcpy(&first, p, 4);
			memcpy(&last, p + left - 4, 4);
			tail = ((uint64)first << 32) | last;
		} else if (left > 0) {
			const uint8* b = reinterpret_cast<const uint8*>(p);
			tail = ((uint64)b[0] << 16) | ((uint64)b[left >> 1] << 8) | b[left - 1];
		}
		h = BPrivate::fold_multiply(tail ^ key.k[0], h ^ key.k[1]);
		h = BPrivate::fold_multiply(h ^ key.k[2], 0x9e3779b97f4a7c15ull);
		return (uint32)h ^ (uint32)(h >> 32);
	}

	std::string_view Name() const { return std::string_view(_Name(), fNameLength); }
	const char* NameCString() const { return _Name(); }
	uint32 Hash() const { return fHash; }
	bool FixedSize() const { return (fFlags & kFixed) != 0; }

	uint32 Count() const { return fCount; }
	// The sum of the item sizes.
	size_t ByteCount() const
	{
		if (FixedSize())
			return (size_t)fCount * fSizeOrBytes;
		return (fFlags & kBytesUnknown) ? _SumBytes() : fSizeOrBytes;
	}
	// The size of every item of a fixed-size field.
	uint32 ItemSize() const { return FixedSize() ? fSizeOrBytes : 0; }

	// Never null, even for an empty item.
	const char* ItemAt(uint32 index, size_t* size) const;

	// False when memory runs out; the field is then unchanged. Fixed-size fields take only
	// items of ItemSize(); `data` may point into this field. `field` may be replaced.
	static bool Append(Field*& field, const void* data, size_t size);
	static bool SetName(Field*& field, std::string_view name, uint32 hash);
	// Appends `count` items of a fixed-size field lying back to back (room for them is there).
	void AppendItems(const char* items, uint32 count);
	// Appends one variable item into the room of a compact field; a long one is copied to
	// `*blocks` (the arena), which moves past it.
	void AppendFromArena(const char* data, uint32 size, char** blocks);
	bool Replace(uint32 index, const void* data, size_t size);
	void Remove(uint32 index);

	// Calls function(bytes, length) for each run of consecutive items of a fixed-size field,
	// in index order.
	template <typename Function> void ForEachRun(Function function) const
	{
		uint32 done = 0;
		for (uint32 chunk = 0; done < fCount; chunk++) {
			uint32 run = std::min(_ChunkCapacity(chunk), fCount - done);
			function(_Chunk(chunk), (size_t)run * _SlotWidth());
			done += run;
		}
	}

	const type_code type;

private:
	// A variable-size item: its size, and its bytes here or in a block of their own.
	struct VariableSlot
	{
		union
		{
			char* block;
			char bytes[8];
		};
		uint32 size;
		// The block lies in the message's arena and is not ours to free.
		uint32 inArena;
	};
	// What a full record holds after the header.
	struct Chunks
	{
		char* chunk0;
		char** more;
		// A record whose chunk 0 this one took over (freed with this one), or null.
		Field* previous;
	};

	enum : uint8
	{
		kFixed = 0x01,
		kFull = 0x02,
		// The byte count of a variable field did not fit in 32 bits: it is summed when asked.
		kBytesUnknown = 0x04,
		// A full record whose chunk 0 is an allocation of its own.
		kChunk0Allocated = 0x08,
		// Some variable item has a block of its own (not in the arena) to free.
		kOwnsBlocks = 0x10,
	};

	Field(type_code type) : type(type) {}

	static constexpr size_t kVariableSlotSize = 16;

	static size_t _AlignUp(size_t value, size_t alignment)
	{
		return (value + alignment - 1) & ~(alignment - 1);
	}
	// The largest power of two dividing the item size, up to 8; variable slots take 8.
	static size_t _ItemAlignment(bool fixedSize, uint32 itemSize)
	{
		if (!fixedSize)
			return 8;
		uint32 lowest = itemSize & (~itemSize + 1);
		return lowest == 0 || lowest > 8 ? 8 : lowest;
	}
	static size_t _NameOffset(bool full)
	{
		return full ? sizeof(Field) + sizeof(Chunks) : sizeof(Field);
	}
	static Field* _Promote(Field* field, std::string_view name, uint32 hash);

	const char* _Name() const
	{
		return reinterpret_cast<const char*>(this) + _NameOffset((fFlags & kFull) != 0);
	}
	Chunks* _Full() const
	{
		return reinterpret_cast<Chunks*>(
		    const_cast<char*>(reinterpret_cast<const char*>(this)) + sizeof(Field));
	}
	char* _InlineChunk0() const
	{
		size_t offset = _AlignUp(_NameOffset((fFlags & kFull) != 0) + fNameLength + 1,
		    _ItemAlignment(FixedSize(), fSizeOrBytes));
		return const_cast<char*>(reinterpret_cast<const char*>(this)) + offset;
	}
	uint32 _SlotWidth() const { return FixedSize() ? fSizeOrBytes : 16; }
	uint32 _ChunkCapacity(uint32 chunk) const
	{
		return chunk == 0 ? fCapacity0 : fCapacity0 << (chunk - 1);
	}
	char* _Chunk(uint32 chunk) const
	{
		if (!(fFlags & kFull))
			return _InlineChunk0();
		return chunk == 0 ? _Full()->chunk0 : _Full()->more[chunk - 1];
	}
	char* _Slot(uint32 index) const
	{
		if (index < fCapacity0)
			return _Chunk(0) + (size_t)index * _SlotWidth();
		return _LaterSlot(index);
	}
	char* _LaterSlot(uint32 index) const;
	bool _MakeRoom();
	bool _FillSlot(VariableSlot* slot, const void* data, size_t size);
	void _AddBytes(size_t size);
	void _SubtractBytes(size_t size);
	void _FreeItems();
	size_t _SumBytes() const;
	static void _DestroyOwned(Field* field);

	uint32 fHash;
	uint32 fCount;
	uint32 fCapacity0; // slots in chunk 0
	// Fixed-size fields: the item size; variable ones: the sum of the item sizes.
	uint32 fSizeOrBytes;
	uint16 fNameLength;
	uint8 fFlags;
	uint8 fMoreCount; // chunks after chunk 0
};

// The hot parts of unflattening and copying, inline.

inline BMessage::Field*
BMessage::Field::CreateCompact(void* at, std::string_view name, uint32 hash, type_code type,
    bool fixedSize, uint32 itemSize, uint32 count)
{
	static_assert(sizeof(Field) == 24, "the record header is 24 bytes");
	Field* field = new (at) Field(type);
	field->fHash = hash;
	field->fCount = 0;
	field->fCapacity0 = std::max<uint32>(count, 1);
	field->fSizeOrBytes = fixedSize ? itemSize : 0;
	field->fNameLength = (uint16)name.size();
	field->fFlags = fixedSize ? kFixed : 0;
	field->fMoreCount = 0;
	char* out = reinterpret_cast<char*>(field) + _NameOffset(false);
	// Names are short: two overlapping words beat a call.
	size_t length = name.size();
	const char* from = name.data();
	if (length >= 8 && length <= 16) {
		uint64 head, tail;
		memcpy(&head, from, 8);
		memcpy(&tail, from + length - 8, 8);
		memcpy(out, &head, 8);
		memcpy(out + length - 8, &tail, 8);
	} else if (length >= 4 && length < 8) {
		uint32 head, tail;
		memcpy(&head, from, 4);
		memcpy(&tail, from + length - 4, 4);
		memcpy(out, &head, 4);
		memcpy(out + length - 4, &tail, 4);
	} else {
		memcpy(out, from, length);
	}
	out[length] = '\0';
	return field;
}

inline void
BMessage::Field::AppendItems(const char* items, uint32 count)
{
	char* out = _Slot(fCount);
	size_t bytes = (size_t)count * fSizeOrBytes;
	// Most fields hold one small item.
	switch (bytes) {
	case 1:
		*out = *items;
		break;
	case 4:
		memcpy(out, items, 4);
		break;
	case 8:
		memcpy(out, items, 8);
		break;
	case 16:
		memcpy(out, items, 16);
		break;
	default:
		memcpy(out, items, bytes);
		break;
	}
	fCount += count;
}

inline void
BMessage::Field::AppendFromArena(const char* data, uint32 size, char** blocks)
{
	// Written in place: a slot built aside and copied over stalls on the copy.
	VariableSlot* slot = reinterpret_cast<VariableSlot*>(_Slot(fCount));
	slot->size = size;
	if (size <= sizeof slot->bytes) {
		slot->block = nullptr;
		slot->inArena = 0;
		for (uint32 i = 0; i < size; i++)
			slot->bytes[i] = data[i];
	} else {
		slot->block = *blocks;
		slot->inArena = 1;
		memcpy(*blocks, data, size);
		*blocks += ArenaBlockSize(size);
	}
	fCount++;
	_AddBytes(size);
}

inline void
BMessage::Field::_AddBytes(size_t size)
{
	if (FixedSize() || (fFlags & kBytesUnknown))
		return;
	uint64 total = (uint64)fSizeOrBytes + size;
	if (total >= UINT32_MAX)
		fFlags |= kBytesUnknown;
	else
		fSizeOrBytes = (uint32)total;
}

inline void
BMessage::Field::Destroy(Field* field)
{
	// A compact field with no blocks of its own is the arena's entirely.
	if (field != nullptr && (field->fFlags & (kFull | kOwnsBlocks)) != 0)
		_DestroyOwned(field);
}

// Name look-up, inline: it is the hot part of every Find.

namespace BPrivate {

// Equal names, compared a word at a time without reading past either.
inline bool
names_equal(std::string_view a, std::string_view b)
{
	size_t length = a.size();
	if (length != b.size())
		return false;
	const char* p = a.data();
	const char* q = b.data();
	if (length >= 8 && length <= 16) {
		uint64 p0, p1, q0, q1;
		memcpy(&p0, p, 8);
		memcpy(&q0, q, 8);
		memcpy(&p1, p + length - 8, 8);
		memcpy(&q1, q + length - 8, 8);
		return ((p0 ^ q0) | (p1 ^ q1)) == 0;
	}
	if (length >= 4 && length < 8) {
		uint32 p0, p1, q0, q1;
		memcpy(&p0, p, 4);
		memcpy(&q0, q, 4);
		memcpy(&p1, p + length - 4, 4);
		memcpy(&q1, q + length - 4, 4);
		return ((p0 ^ q0) | (p1 ^ q1)) == 0;
	}
	return memcmp(p, q, length) == 0;
}

} // namespace BPrivate

inline int32
BMessage::_FindPosition(std::string_view name, uint32 hash) const
{
	if (!fIndexed) {
		for (size_t i = 0; i < fFields.size(); i++) {
			if (BPrivate::names_equal(fFields[i]->Name(), name))
				return (int32)i;
		}
		return -1;
	}
	size_t mask = fIndex.size() - 1;
	for (size_t slot = hash & mask; fIndex[slot] != 0; slot = (slot + 1) & mask) {
		uint32 position = fIndex[slot] - 1;
		const Field* field = fFields[position];
		if (field->Hash() == hash && BPrivate::names_equal(field->Name(), name))
			return (int32)position;
	}
	return -1;
}

