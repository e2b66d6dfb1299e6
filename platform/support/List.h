// BList: an ordered array of untyped pointers.
//
// The list stores pointers and never owns what they point to. It grows in steps of the block
// size given at construction (20 items by default) and shrinks again when it is mostly empty.
// Out-of-range indices are refused (false or null), never undefined. Programs derive from it, so
// its members are virtual where a subclass may want to watch changes. One thread at a time.
#pragma once

#include <support/SupportDefs.h>

class BList
{
public:
	BList(int32 blockSize = 20);
	BList(const BList& other);
	virtual ~BList();

	BList& operator=(const BList& other);
	bool operator==(const BList& other) const;
	bool operator!=(const BList& other) const { return !(*this == other); }

	// Adding: at the end, or before index (index == CountItems() appends; beyond is refused).
	bool AddItem(void* item);
	bool AddItem(void* item, int32 index);
	bool AddList(const BList* list);
	bool AddList(const BList* list, int32 index);

	// Removing: by index (returns the item or null), by pointer (first occurrence), or a run.
	bool RemoveItem(void* item);
	void* RemoveItem(int32 index);
	bool RemoveItems(int32 index, int32 count);
	bool ReplaceItem(int32 index, void* item);
	void MakeEmpty();

	// Reordering.
	// The comparator receives pointers to the elements (void** in disguise), as qsort passes them.
	void SortItems(int (*compareFunc)(const void*, const void*));
	bool SwapItems(int32 indexA, int32 indexB);
	// Takes the item at fromIndex out and puts it back at toIndex.
	bool MoveItem(int32 fromIndex, int32 toIndex);

	// Reading.
	void* ItemAt(int32 index) const;
	void* FirstItem() const;
	void* LastItem() const;
	// Unchecked access for loops that already know the count.
	void* ItemAtFast(int32 index) const { return fItems[index]; }
	void* Items() const { return fItems; }

	bool HasItem(void* item) const;
	bool HasItem(const void* item) const;
	int32 IndexOf(void* item) const;
	int32 IndexOf(const void* item) const;
	int32 CountItems() const { return fCount; }
	bool IsEmpty() const { return fCount == 0; }

	// Calls func for every item in order until it returns true. The list must not change while
	// the walk runs.
	void DoForEach(bool (*func)(void* item));
	void DoForEach(bool (*func)(void* item, void* arg), void* arg);

private:
	bool _Resize(int32 count);

	void** fItems;
	int32 fCount;
	int32 fCapacity;
	int32 fBlockSize;
};
