// BMessage::Field: one named, typed field of a message and the storage of its items.
//
// Private to the app kit: Message.cpp and MessageFormat.cpp use it, nothing else should. A
// field belongs to one message and is used by that message's thread.
//
// Items sit in slots of one width, in chunks that never move: chunk 0 holds the first
// `capacity` slots given at the start (inside the field itself when they fit in 16 bytes), and
// every later chunk holds as many slots as all chunks before it. So a field of n items uses
// fewer than 2n slots, a pointer to an item stays valid while items are added, and removing an
// item moves the later ones down one slot. Unflattening and copying size chunk 0 to the exact
// count, so a field read from bytes takes about as much memory as its items did there.
//
// A fixed-size field keeps its items themselves in slots of the item size. A variable-size
// field has 16-byte slots: the item's size, and its bytes inline when they fit in 8, or else a
// pointer to one allocation holding exactly them. Inline bytes are 8-aligned, allocated ones
// as malloc aligns.
#pragma once

#include <app/Message.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

struct BMessage::Field
{
	// `capacity` items are room in chunk 0; `itemSize` is the size of every item of a
	// fixed-size field (ignored otherwise). Check Valid() afterwards: chunk 0 may not fit in
	// memory.
	Field(std::string_view name, type_code type, bool fixedSize, uint32 itemSize, uint32 capacity);
	~Field();
	Field(const Field&) = delete;
	Field& operator=(const Field&) = delete;

	// A deep copy with chunk 0 exactly as large as the items; null when memory runs out.
	static std::unique_ptr<Field> Clone(const Field& other);

	bool Valid() const { return fChunk0 != nullptr; }

	void SetName(std::string_view name);
	static uint32 HashName(std::string_view name);

	uint32 Count() const { return fCount; }
	// The sum of the item sizes.
	size_t ByteCount() const { return fBytes; }
	// The size of every item of a fixed-size field.
	uint32 ItemSize() const { return fItemSize; }

	// Never null, even for an empty item.
	const char* ItemAt(uint32 index, size_t* size) const;

	// False when memory runs out; the field is then unchanged. Fixed-size fields take only
	// items of ItemSize(); `data` may point into this field.
	bool Append(const void* data, size_t size);
	// Appends `count` items of a fixed-size field lying back to back.
	bool AppendItems(const char* items, uint32 count);
	bool Replace(uint32 index, const void* data, size_t size);
	void Remove(uint32 index);

	// Calls function(bytes, length) for each run of consecutive items of a fixed-size field,
	// in index order.
	template <typename Function> void ForEachRun(Function function) const
	{
		uint32 done = 0;
		for (uint32 chunk = 0; done < fCount; chunk++) {
			uint32 run = std::min(_ChunkCapacity(chunk), fCount - done);
			function(_Chunk(chunk), (size_t)run * fSlotWidth);
			done += run;
		}
	}

	std::string name;
	// The hash of the name, for the message's index.
	uint32 hash;
	const type_code type;
	const bool fixedSize;

private:
	struct VariableSlot;

	uint32 _ChunkCapacity(uint32 chunk) const;
	char* _Chunk(uint32 chunk) const { return chunk == 0 ? fChunk0 : fMore[chunk - 1]; }
	char* _Slot(uint32 index) const;
	bool _MakeRoom();
	static bool _FillSlot(VariableSlot* slot, const void* data, size_t size);
	void _FreeItems();

	uint32 fItemSize;
	uint32 fSlotWidth;
	uint32 fCount;
	uint32 fCapacity0; // slots in chunk 0
	uint8 fMoreCount;  // chunks after chunk 0
	size_t fBytes;
	char* fChunk0; // fInline or an allocation
	char** fMore;
	alignas(8) unsigned char fInline[16];
};
