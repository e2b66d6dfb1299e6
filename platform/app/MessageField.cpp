// The item storage of a message field; the layout is described in MessageField.h.
#include <app/MessageField.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace {

// Allocates, grows, edits and frees the slots and blocks that hold a field's items, and seeds the
// key for field-name hashing. Append runs through _Promote when a compact record is full, then
// _MakeRoom, then _FillSlot; Replace and Remove edit slots where they lie. fCount, fCapacity0 and
// fMoreCount together locate a slot, so they must change in step with the chunks. The flags steer
// freeing: kFull and kChunk0Allocated mark separate allocations, and kOwnsBlocks tells whether
// slots must be scanned for heap blocks.
constexpr size_t kInlineBytes = 8; // the bytes of a VariableSlot

} // namespace

BPrivate::MessageHashKey::MessageHashKey()
{
	size_t got = 0;
	char* bytes = reinterpret_cast<char*>(k);
	while (got < sizeof k) {
		// GRND_NONBLOCK makes the call fail instead of stalling when the kernel's pool is not
		// ready; a short read just continues where it stopped.
		ssize_t result = getrandom(bytes + got, sizeof k - got, GRND_NONBLOCK);
		if (result <= 0)
			break;
		got += (size_t)result;
	}
	if (got < sizeof k) {
		// No entropy yet (early boot): still differ from process to process.
		struct timespec now;
		clock_gettime(CLOCK_MONOTONIC, &now);
		// Mixed in with XOR, so random bytes that did arrive still count.
		k[0] ^= (uint64)now.tv_nsec * 0x9e3779b97f4a7c15ull ^ (uint64)getpid();
		k[1] ^= (uint64)now.tv_sec * 0xc2b2ae3d27d4eb4full ^ (uint64)(uintptr_t)this;
		k[2] ^= k[0] * 0x165667b19e3779f9ull + k[1];
	}
}

BMessage::Field*
BMessage::Field::Create(std::string_view name, uint32 hash, type_code type, bool fixedSize,
    uint32 itemSize, uint32 capacity)
{
	// _LaterSlot divides by fCapacity0 and chunks grow by doubling it, so zero would break both.
	capacity = std::max<uint32>(capacity, 1);
	size_t slot = fixedSize ? itemSize : sizeof(VariableSlot);
	size_t itemsAt =
	    _AlignUp(_NameOffset(true) + name.size() + 1, _ItemAlignment(fixedSize, itemSize));
	uint64 chunkBytes = (uint64)capacity * slot;
	// Chunk 0 of a few bytes lives in the record, a larger one apart (made that large only
	// when asked for: a field starts with room for one item).
	bool inlineChunk = chunkBytes <= 128;
	// For example, a 5-character name and one 8-byte item: 48 bytes of header and Chunks plus 6
	// for the name make 54, aligned to 56, and the item ends the record at 64.
	size_t recordSize = inlineChunk ? itemsAt + (size_t)chunkBytes : itemsAt;
	if (chunkBytes > SIZE_MAX / 2)
		return nullptr;
	void* memory = malloc(recordSize);
	if (memory == nullptr)
		return nullptr;
	Field* field = new (memory) Field(type);
	field->fHash = hash;
	field->fCount = 0;
	field->fCapacity0 = capacity;
	field->fSizeOrBytes = fixedSize ? itemSize : 0;
	field->fNameLength = (uint16)name.size();
	field->fFlags = (fixedSize ? kFixed : 0) | kFull;
	field->fMoreCount = 0;
	Chunks* chunks = field->_Full();
	chunks->more = nullptr;
	chunks->previous = nullptr;
	char* out = reinterpret_cast<char*>(field) + _NameOffset(true);
	memcpy(out, name.data(), name.size());
	out[name.size()] = '\0';
	if (inlineChunk) {
		chunks->chunk0 = reinterpret_cast<char*>(field) + itemsAt;
	} else {
		chunks->chunk0 = static_cast<char*>(malloc((size_t)chunkBytes));
		if (chunks->chunk0 == nullptr) {
			free(memory);
			return nullptr;
		}
		field->fFlags |= kChunk0Allocated;
	}
	return field;
}

// A full record in place of `field`, named `name`, whose chunks are those of `field`; the old
// record stays (in the arena, or as the new one's previous) since chunk 0 may lie in it.
BMessage::Field*
BMessage::Field::_Promote(Field* field, std::string_view name, uint32 hash)
{
	// No room for items is reserved, because chunk 0 is only pointed to.
	size_t recordSize = _NameOffset(true) + name.size() + 1;
	void* memory = malloc(recordSize);
	if (memory == nullptr)
		return nullptr;
	Field* full = new (memory) Field(field->type);
	full->fHash = hash;
	full->fCount = field->fCount;
	full->fCapacity0 = field->fCapacity0;
	full->fSizeOrBytes = field->fSizeOrBytes;
	full->fNameLength = (uint16)name.size();
	full->fMoreCount = field->fMoreCount;
	Chunks* chunks = full->_Full();
	if (field->fFlags & kFull) {
		*chunks = *field->_Full();
		// Only full records enter this chain, which lets _DestroyOwned walk it through _Full().
		chunks->previous = field;
		full->fFlags = field->fFlags;
		// Ownership of a separate chunk 0 passes to the new record, whose copied flags still carry
		// the bit.
		field->fFlags &= ~kChunk0Allocated;
	} else {
		chunks->chunk0 = field->_InlineChunk0();
		chunks->more = nullptr;
		chunks->previous = nullptr;
		full->fFlags = field->fFlags | kFull;
	}
	char* out = reinterpret_cast<char*>(full) + _NameOffset(true);
	// `name` may point into the old record, as it does when Append promotes; that record is still
	// alive here.
	memcpy(out, name.data(), name.size());
	out[name.size()] = '\0';
	return full;
}

BMessage::Field*
BMessage::Field::CloneCompact(const Field& other, void* at, char** blocks)
{
	// Capacity is the item count, so however many chunks `other` has, the copy has one.
	Field* field = CreateCompact(at, other.Name(), other.fHash, other.type, other.FixedSize(),
	    other.ItemSize(), other.fCount);
	if (other.FixedSize()) {
		char* out = field->_InlineChunk0();
		other.ForEachRun([&](const char* bytes, size_t length) {
			memcpy(out, bytes, length);
			out += length;
		});
		// The runs were copied behind the count's back, so it is set here; AppendFromArena counts
		// for itself.
		field->fCount = other.fCount;
		return field;
	}
	for (uint32 i = 0; i < other.fCount; i++) {
		size_t size;
		const char* data = other.ItemAt(i, &size);
		field->AppendFromArena(data, (uint32)size, blocks);
	}
	return field;
}

void
BMessage::Field::_DestroyOwned(Field* field)
{
	// Must come first: the block pointers are read from chunks that are freed below.
	field->_FreeItems();
	if (!(field->fFlags & kFull))
		return; // the arena's
	Chunks* chunks = field->_Full();
	for (uint32 i = 0; i < field->fMoreCount; i++)
		free(chunks->more[i]);
	free(chunks->more);
	if (field->fFlags & kChunk0Allocated)
		free(chunks->chunk0);
	Field* previous = chunks->previous;
	while (previous != nullptr) {
		Field* next = previous->_Full()->previous;
		free(previous);
		previous = next;
	}
	free(field);
}

void
BMessage::Field::_FreeItems()
{
	// The flag is not cleared when the last heap block goes, so it means "maybe" and each slot is
	// still checked.
	if (!(fFlags & kOwnsBlocks))
		return;
	for (uint32 i = 0; i < fCount; i++) {
		VariableSlot slot;
		memcpy(&slot, _Slot(i), sizeof slot);
		if (slot.size > kInlineBytes && !slot.inArena)
			free(slot.block);
	}
}

bool
BMessage::Field::SetName(Field*& field, std::string_view name, uint32 hash)
{
	// In place when the name fits where the old one was and nothing after it moves (the items
	// of a compact field follow its name).
	bool full = (field->fFlags & kFull) != 0;
	// A compact field finds its items from the name length, so even a shorter name would lose
	// them: with 8-byte items, a 10-character name puts them at offset 40, a 5-character one at
	// 32. A full record stores the address of chunk 0 instead.
	if (name.size() == field->fNameLength || (full && name.size() < field->fNameLength)) {
		char* out = reinterpret_cast<char*>(field) + _NameOffset(full);
		memmove(out, name.data(), name.size());
		out[name.size()] = '\0';
		field->fNameLength = (uint16)name.size();
		field->fHash = hash;
		return true;
	}
	Field* renamed = _Promote(field, name, hash);
	if (renamed == nullptr)
		return false;
	field = renamed;
	return true;
}

size_t
BMessage::Field::_SumBytes() const
{
	size_t bytes = 0;
	for (uint32 i = 0; i < fCount; i++) {
		size_t size;
		ItemAt(i, &size);
		bytes += size;
	}
	return bytes;
}

void
BMessage::Field::_SubtractBytes(size_t size)
{
	// In a fixed-size field this member is the item size and must not change; once kBytesUnknown
	// is set, ByteCount sums the items instead.
	if (FixedSize() || (fFlags & kBytesUnknown))
		return;
	fSizeOrBytes -= (uint32)size;
}

char*
BMessage::Field::_LaterSlot(uint32 index) const
{
	// Chunk k >= 1 starts at fCapacity0 << (k - 1) and is as long.
	uint32 chunk = (uint32)std::bit_width(index / fCapacity0);
	// With fCapacity0 = 4, index 13 gives 13 / 4 = 3, bit width 2, start 8: slot 5 of more[1].
	uint32 start = fCapacity0 << (chunk - 1);
	return _Full()->more[chunk - 1] + (size_t)(index - start) * _SlotWidth();
}

// Only for full records.
bool
BMessage::Field::_MakeRoom()
{
	// All chunks so far hold fCapacity0 << fMoreCount slots; the next one as many again.
	uint64 capacity = (uint64)fCapacity0 << fMoreCount;
	if (fCount < capacity)
		return true;
	uint64 width = _SlotWidth();
	if (capacity > UINT32_MAX / 2 + 1 || capacity * width > SIZE_MAX / 2)
		return false;
	Chunks* chunks = _Full();
	char** more = static_cast<char**>(realloc(chunks->more, (fMoreCount + 1) * sizeof(char*)));
	if (more == nullptr)
		return false;
	// Stored before the next allocation can fail, since realloc may have freed the old array. The
	// chunk count rises only once the chunk exists.
	chunks->more = more;
	char* chunk = static_cast<char*>(malloc((size_t)(capacity * width)));
	if (chunk == nullptr)
		return false;
	chunks->more[fMoreCount++] = chunk;
	return true;
}

bool
BMessage::Field::_FillSlot(VariableSlot* slot, const void* data, size_t size)
{
	static_assert(sizeof(VariableSlot) == kVariableSlotSize);
	if (size > UINT32_MAX)
		return false;
	// Clears inArena, so a block made here counts as the field's own.
	memset(slot, 0, sizeof *slot);
	slot->size = (uint32)size;
	if (size <= kInlineBytes) {
		if (size != 0)
			memcpy(slot->bytes, data, size);
		return true;
	}
	slot->block = static_cast<char*>(malloc(size));
	if (slot->block == nullptr)
		return false;
	memcpy(slot->block, data, size);
	// Without this flag, Destroy would skip a compact field that got a heap block through Replace.
	fFlags |= kOwnsBlocks;
	return true;
}

const char*
BMessage::Field::ItemAt(uint32 index, size_t* size) const
{
	char* slot = _Slot(index);
	if (FixedSize()) {
		*size = fSizeOrBytes;
		return slot;
	}
	uint32 length;
	memcpy(&length, slot + offsetof(VariableSlot, size), sizeof length);
	*size = length;
	if (length <= kInlineBytes)
		return slot;
	char* block;
	memcpy(&block, slot, sizeof block);
	return block;
}

bool
BMessage::Field::Append(Field*& field, const void* data, size_t size)
{
	if (field->fCount == UINT32_MAX)
		return false;
	if (!(field->fFlags & kFull) && field->fCount == field->fCapacity0) {
		Field* full = _Promote(field, field->Name(), field->fHash);
		if (full == nullptr)
			return false;
		// From here `field` is the new record even if a later step fails, so the caller must keep
		// it on false too.
		field = full;
	}
	if ((field->fFlags & kFull) && !field->_MakeRoom())
		return false;
	char* slot = field->_Slot(field->fCount);
	if (field->FixedSize()) {
		memcpy(slot, data, field->fSizeOrBytes);
	} else {
		VariableSlot item;
		if (!field->_FillSlot(&item, data, size))
			return false;
		memcpy(slot, &item, sizeof item);
	}
	field->fCount++;
	field->_AddBytes(size);
	return true;
}

bool
BMessage::Field::Replace(uint32 index, const void* data, size_t size)
{
	char* slot = _Slot(index);
	if (FixedSize()) {
		// memmove, because `data` may overlap the item being replaced.
		memmove(slot, data, fSizeOrBytes);
		return true;
	}
	// The new bytes are copied before the old ones go: `data` may be the old item.
	VariableSlot item;
	if (!_FillSlot(&item, data, size))
		return false;
	VariableSlot old;
	memcpy(&old, slot, sizeof old);
	if (old.size > kInlineBytes && !old.inArena)
		free(old.block);
	memcpy(slot, &item, sizeof item);
	// Subtracting first keeps the sum from passing the 32-bit limit for a moment, which would set
	// kBytesUnknown for good.
	_SubtractBytes(old.size);
	_AddBytes(size);
	return true;
}

void
BMessage::Field::Remove(uint32 index)
{
	size_t size;
	if (!FixedSize()) {
		VariableSlot removed;
		memcpy(&removed, _Slot(index), sizeof removed);
		size = removed.size;
		if (removed.size > kInlineBytes && !removed.inArena)
			free(removed.block);
	} else {
		size = fSizeOrBytes;
	}
	_SubtractBytes(size);

	// Moves every later slot down one, chunk by chunk.
	uint32 width = _SlotWidth();
	uint32 chunk = 0;
	uint32 start = 0;
	while (start + _ChunkCapacity(chunk) <= index) {
		start += _ChunkCapacity(chunk);
		chunk++;
	}
	// With fCapacity0 = 2 and five items, removing index 1 copies item 2 into chunk 0, shifts item
	// 3 down within chunk 1, and copies item 4 in behind it. Removing the last item moves nothing.
	for (uint32 at = index; at + 1 < fCount; chunk++) {
		uint32 end = std::min(start + _ChunkCapacity(chunk), fCount); // past this chunk's last
		char* base = _Chunk(chunk);
		memmove(base + (size_t)(at - start) * width, base + (size_t)(at - start + 1) * width,
		    (size_t)(end - 1 - at) * width);
		if (end < fCount)
			memcpy(base + (size_t)(end - 1 - start) * width, _Chunk(chunk + 1), width);
		start += _ChunkCapacity(chunk);
		at = end;
	}
	fCount--;

	// A last chunk that emptied goes.
	if (fMoreCount > 0 && fCount <= (uint64)fCapacity0 << (fMoreCount - 1)) {
		// The chunks before the last hold fCapacity0 << (fMoreCount - 1) slots: in that example
		// four, so the four items left release chunk 2. Chunk 0 stays even when the field is
		// empty.
		Chunks* chunks = _Full();
		free(chunks->more[--fMoreCount]);
		chunks->more[fMoreCount] = nullptr;
	}
}
