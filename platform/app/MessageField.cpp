// The item storage of a message field; the layout is described in MessageField.h.
#include <app/MessageField.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr size_t kInlineBytes = 8;

// The secret of this process's name hash, drawn once. Names come from other processes and
// from files, so a hash anyone could compute would let chosen names crowd the index.
struct HashKey
{
	uint64 k[3];

	HashKey()
	{
		size_t got = 0;
		char* bytes = reinterpret_cast<char*>(k);
		while (got < sizeof k) {
			ssize_t result = getrandom(bytes + got, sizeof k - got, GRND_NONBLOCK);
			if (result <= 0)
				break;
			got += (size_t)result;
		}
		if (got < sizeof k) {
			// No entropy yet (early boot): still differ from process to process.
			struct timespec now;
			clock_gettime(CLOCK_MONOTONIC, &now);
			k[0] ^= (uint64)now.tv_nsec * 0x9e3779b97f4a7c15ull ^ (uint64)getpid();
			k[1] ^= (uint64)now.tv_sec * 0xc2b2ae3d27d4eb4full ^ (uint64)(uintptr_t)this;
			k[2] ^= k[0] * 0x165667b19e3779f9ull + k[1];
		}
	}
};

const HashKey&
hash_key()
{
	static const HashKey key;
	return key;
}

// The high and low halves of the 128-bit product, folded.
inline uint64
fold_multiply(uint64 a, uint64 b)
{
	unsigned __int128 product = (unsigned __int128)a * b;
	return (uint64)product ^ (uint64)(product >> 64);
}

} // namespace

// A variable-size item: its size, and its bytes here or in an allocation of their own.
struct BMessage::Field::VariableSlot
{
	union
	{
		char* block;
		char bytes[kInlineBytes];
	};
	uint32 size;
	uint32 reserved;
};

// A keyed multiply-fold hash: both factors of every product are masked with secret words, so
// no input makes a product vanish whatever the key, and without the key nobody can pick names
// that share their low bits.
uint32
BMessage::Field::HashName(std::string_view name)
{
	const HashKey& key = hash_key();
	const char* p = name.data();
	size_t left = name.size();
	uint64 h = key.k[2] ^ ((uint64)left * 0x9e3779b97f4a7c15ull);
	while (left >= 8) {
		uint64 word;
		memcpy(&word, p, 8);
		h = fold_multiply(word ^ key.k[0], h ^ key.k[1]);
		p += 8;
		left -= 8;
	}
	uint64 tail = 0;
	if (left != 0)
		memcpy(&tail, p, left);
	h = fold_multiply(tail ^ key.k[0] ^ ((uint64)left << 59), h ^ key.k[1]);
	h = fold_multiply(h ^ key.k[2], 0x9e3779b97f4a7c15ull);
	return (uint32)h ^ (uint32)(h >> 32);
}

BMessage::Field::Field(
    std::string_view name, type_code type, bool fixedSize, uint32 itemSize, uint32 capacity) :
    type(type),
    fixedSize(fixedSize), fItemSize(fixedSize ? itemSize : 0),
    fSlotWidth(fixedSize ? itemSize : (uint32)sizeof(VariableSlot)), fCount(0),
    fCapacity0(std::max<uint32>(capacity, 1)), fMoreCount(0), fBytes(0), fChunk0(nullptr),
    fMore(nullptr)
{
	SetName(name);
	uint64 bytes = (uint64)fCapacity0 * fSlotWidth;
	if (bytes <= sizeof fInline)
		fChunk0 = reinterpret_cast<char*>(fInline);
	else if (bytes <= SIZE_MAX)
		fChunk0 = static_cast<char*>(malloc((size_t)bytes));
}

BMessage::Field::~Field()
{
	_FreeItems();
	if (fChunk0 != reinterpret_cast<char*>(fInline))
		free(fChunk0);
	for (uint32 i = 0; i < fMoreCount; i++)
		free(fMore[i]);
	free(fMore);
}

void
BMessage::Field::_FreeItems()
{
	if (fixedSize || fChunk0 == nullptr)
		return;
	for (uint32 i = 0; i < fCount; i++) {
		VariableSlot slot;
		memcpy(&slot, _Slot(i), sizeof slot);
		if (slot.size > kInlineBytes)
			free(slot.block);
	}
}

std::unique_ptr<BMessage::Field>
BMessage::Field::Clone(const Field& other)
{
	auto field = std::make_unique<Field>(
	    other.name, other.type, other.fixedSize, other.fItemSize, other.fCount);
	if (!field->Valid())
		return nullptr;
	if (other.fixedSize) {
		char* out = field->fChunk0;
		other.ForEachRun([&](const char* bytes, size_t length) {
			memcpy(out, bytes, length);
			out += length;
		});
		field->fCount = other.fCount;
		field->fBytes = other.fBytes;
		return field;
	}
	for (uint32 i = 0; i < other.fCount; i++) {
		size_t size;
		const char* data = other.ItemAt(i, &size);
		if (!field->Append(data, size))
			return nullptr;
	}
	return field;
}

void
BMessage::Field::SetName(std::string_view newName)
{
	name.assign(newName);
	hash = HashName(newName);
}

uint32
BMessage::Field::_ChunkCapacity(uint32 chunk) const
{
	return chunk == 0 ? fCapacity0 : fCapacity0 << (chunk - 1);
}

char*
BMessage::Field::_Slot(uint32 index) const
{
	if (index < fCapacity0)
		return fChunk0 + (size_t)index * fSlotWidth;
	// Chunk k >= 1 starts at fCapacity0 << (k - 1) and is as long.
	uint32 chunk = (uint32)std::bit_width(index / fCapacity0);
	uint32 start = fCapacity0 << (chunk - 1);
	return fMore[chunk - 1] + (size_t)(index - start) * fSlotWidth;
}

bool
BMessage::Field::_MakeRoom()
{
	// All chunks so far hold fCapacity0 << fMoreCount slots; the next one as many again.
	uint64 capacity = (uint64)fCapacity0 << fMoreCount;
	if (fCount < capacity)
		return true;
	if (capacity > UINT32_MAX / 2 + 1 || capacity * fSlotWidth > SIZE_MAX)
		return false;
	char** more = static_cast<char**>(realloc(fMore, (fMoreCount + 1) * sizeof(char*)));
	if (more == nullptr)
		return false;
	fMore = more;
	char* chunk = static_cast<char*>(malloc((size_t)(capacity * fSlotWidth)));
	if (chunk == nullptr)
		return false;
	fMore[fMoreCount++] = chunk;
	return true;
}

bool
BMessage::Field::_FillSlot(VariableSlot* slot, const void* data, size_t size)
{
	static_assert(sizeof(VariableSlot) == 16);
	if (size > UINT32_MAX)
		return false;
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
	return true;
}

const char*
BMessage::Field::ItemAt(uint32 index, size_t* size) const
{
	char* slot = _Slot(index);
	if (fixedSize) {
		*size = fItemSize;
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
BMessage::Field::Append(const void* data, size_t size)
{
	if (fCount == UINT32_MAX || !_MakeRoom())
		return false;
	char* slot = _Slot(fCount);
	if (fixedSize) {
		memcpy(slot, data, fItemSize);
	} else {
		VariableSlot item;
		if (!_FillSlot(&item, data, size))
			return false;
		memcpy(slot, &item, sizeof item);
	}
	fCount++;
	fBytes += size;
	return true;
}

bool
BMessage::Field::AppendItems(const char* items, uint32 count)
{
	if (fCount == 0 && count <= fCapacity0) {
		memcpy(fChunk0, items, (size_t)count * fItemSize);
		fCount = count;
		fBytes = (size_t)count * fItemSize;
		return true;
	}
	for (uint32 i = 0; i < count; i++) {
		if (!Append(items + (size_t)i * fItemSize, fItemSize))
			return false;
	}
	return true;
}

bool
BMessage::Field::Replace(uint32 index, const void* data, size_t size)
{
	char* slot = _Slot(index);
	if (fixedSize) {
		memmove(slot, data, fItemSize);
		return true;
	}
	// The new bytes are copied before the old ones go: `data` may be the old item.
	VariableSlot item;
	if (!_FillSlot(&item, data, size))
		return false;
	VariableSlot old;
	memcpy(&old, slot, sizeof old);
	if (old.size > kInlineBytes)
		free(old.block);
	memcpy(slot, &item, sizeof item);
	fBytes = fBytes - old.size + size;
	return true;
}

void
BMessage::Field::Remove(uint32 index)
{
	size_t size;
	const char* removed = ItemAt(index, &size);
	if (!fixedSize && size > kInlineBytes)
		free(const_cast<char*>(removed));
	fBytes -= size;

	// Moves every later slot down one, chunk by chunk.
	uint32 chunk = 0;
	uint32 start = 0;
	while (start + _ChunkCapacity(chunk) <= index) {
		start += _ChunkCapacity(chunk);
		chunk++;
	}
	for (uint32 at = index; at + 1 < fCount; chunk++) {
		uint32 end = std::min(start + _ChunkCapacity(chunk), fCount); // past this chunk's last
		char* base = _Chunk(chunk);
		memmove(base + (size_t)(at - start) * fSlotWidth,
		    base + (size_t)(at - start + 1) * fSlotWidth, (size_t)(end - 1 - at) * fSlotWidth);
		if (end < fCount)
			memcpy(base + (size_t)(end - 1 - start) * fSlotWidth, _Chunk(chunk + 1), fSlotWidth);
		start += _ChunkCapacity(chunk);
		at = end;
	}
	fCount--;

	// A last chunk that emptied goes.
	if (fMoreCount > 0 && fCount <= (uint64)fCapacity0 << (fMoreCount - 1)) {
		free(fMore[--fMoreCount]);
		fMore[fMoreCount] = nullptr;
	}
}
