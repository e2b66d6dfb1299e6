/*
 * Keeps untyped pointers in one contiguous array obtained from realloc(). Adding, removing,
 * assigning and emptying size it through _Resize(), which changes the capacity but leaves fCount
 * to the caller. Room is made before items are shifted up, and given back only after they have
 * been shifted down, so no move leaves the buffer. Between calls the valid items are at 0 to
 * fCount - 1, and fCount does not exceed fCapacity.
 */
#include <support/List.h>

#include <cstdlib>
#include <cstring>

// A block size of zero or less becomes 1, because _Resize() divides by it.
BList::BList(int32 blockSize) :
    fItems(nullptr), fCount(0), fCapacity(0), fBlockSize(blockSize > 0 ? blockSize : 1)
{
}

// The members need their empty values before the assignment runs, since it passes fItems to
// realloc() and compares against fCapacity.
BList::BList(const BList& other) :
    fItems(nullptr), fCount(0), fCapacity(0), fBlockSize(other.fBlockSize)
{
	*this = other;
}

BList::~BList()
{
	free(fItems);
}

BList&
BList::operator=(const BList& other)
{
	if (&other == this)
		return *this;
	fBlockSize = other.fBlockSize;
	// When memory runs out the list is left empty; comparing the counts afterwards shows whether
	// the copy was made.
	if (!_Resize(other.fCount)) {
		fCount = 0;
		return *this;
	}
	if (other.fCount > 0)
		memcpy(fItems, other.fItems, other.fCount * sizeof(void*));
	fCount = other.fCount;
	return *this;
}

bool
BList::operator==(const BList& other) const
{
	return fCount == other.fCount &&
	       (fCount == 0 || memcmp(fItems, other.fItems, fCount * sizeof(void*)) == 0);
}

// With blocks of 20, a count of 21 needs 40 slots. At a capacity of 100, a count of 20 needs 20
// slots, less than a quarter, and shrinks the array; a count of 21 needs 40 and keeps all 100.
bool
BList::_Resize(int32 count)
{
	// Grow to the next whole block; shrink only when less than a quarter is used, so that a
	// list that goes up and down around a block boundary does not reallocate each time.
	int32 needed = ((count + fBlockSize - 1) / fBlockSize) * fBlockSize;
	// An empty list still keeps one block, so realloc() is not asked for zero bytes.
	if (needed < fBlockSize)
		needed = fBlockSize;
	if (needed > fCapacity || (needed < fCapacity / 4 && fCapacity > fBlockSize)) {
		void** items = static_cast<void**>(realloc(fItems, needed * sizeof(void*)));
		// A failed realloc() leaves the old block intact, so the items survive and only a failed
		// growth counts as an error.
		if (items == nullptr)
			return needed < fCapacity; // shrinking may fail harmlessly
		fItems = items;
		fCapacity = needed;
	}
	return true;
}

bool
BList::AddItem(void* item)
{
	return AddItem(item, fCount);
}

bool
BList::AddItem(void* item, int32 index)
{
	if (index < 0 || index > fCount)
		return false;
	if (!_Resize(fCount + 1))
		return false;
	memmove(fItems + index + 1, fItems + index, (fCount - index) * sizeof(void*));
	fItems[index] = item;
	fCount++;
	return true;
}

bool
BList::AddList(const BList* list)
{
	return list != nullptr && AddList(list, fCount);
}

bool
BList::AddList(const BList* list, int32 index)
{
	if (list == nullptr || index < 0 || index > fCount)
		return false;
	int32 added = list->fCount;
	if (added == 0)
		return true;
	if (!_Resize(fCount + added))
		return false;
	// The list may be added to itself: the source items stay in place until copied.
	memmove(fItems + index + added, fItems + index, (fCount - index) * sizeof(void*));
	// Adding [A, B, C] to itself at 1: B and C have moved to slots 4 and 5, slot 1 takes A from
	// the front, and slots 2 and 3 take B and C from their new place, giving A A B C B C.
	if (list == this) {
		memmove(fItems + index, fItems, index * sizeof(void*));
		memmove(fItems + 2 * index, fItems + index + added, (added - index) * sizeof(void*));
	} else {
		memcpy(fItems + index, list->fItems, added * sizeof(void*));
	}
	fCount += added;
	return true;
}

bool
BList::RemoveItem(void* item)
{
	int32 index = IndexOf(item);
	if (index < 0)
		return false;
	RemoveItem(index);
	return true;
}

// Null can mean a bad index or a stored null pointer.
void*
BList::RemoveItem(int32 index)
{
	if (index < 0 || index >= fCount)
		return nullptr;
	void* item = fItems[index];
	RemoveItems(index, 1);
	return item;
}

bool
BList::RemoveItems(int32 index, int32 count)
{
	if (index < 0 || index >= fCount || count < 0)
		return false;
	// Comparing with fCount - index avoids overflow in index + count. A run past the end is cut:
	// 100 items from index 3 of 5 removes 2.
	if (count > fCount - index)
		count = fCount - index;
	memmove(fItems + index, fItems + index + count, (fCount - index - count) * sizeof(void*));
	fCount -= count;
	_Resize(fCount);
	return true;
}

bool
BList::ReplaceItem(int32 index, void* item)
{
	if (index < 0 || index >= fCount)
		return false;
	fItems[index] = item;
	return true;
}

void
BList::MakeEmpty()
{
	fCount = 0;
	_Resize(0);
}

void
BList::SortItems(int (*compareFunc)(const void*, const void*))
{
	if (compareFunc != nullptr && fCount > 1)
		qsort(fItems, fCount, sizeof(void*), compareFunc);
}

bool
BList::SwapItems(int32 indexA, int32 indexB)
{
	if (indexA < 0 || indexA >= fCount || indexB < 0 || indexB >= fCount)
		return false;
	void* item = fItems[indexA];
	fItems[indexA] = fItems[indexB];
	fItems[indexB] = item;
	return true;
}

// toIndex is the item's final position: moving 0 to 2 in [A, B, C, D] gives B C A D.
bool
BList::MoveItem(int32 fromIndex, int32 toIndex)
{
	if (fromIndex < 0 || fromIndex >= fCount || toIndex < 0 || toIndex >= fCount)
		return false;
	void* item = fItems[fromIndex];
	if (fromIndex < toIndex) {
		memmove(fItems + fromIndex, fItems + fromIndex + 1, (toIndex - fromIndex) * sizeof(void*));
	} else if (fromIndex > toIndex) {
		memmove(fItems + toIndex + 1, fItems + toIndex, (fromIndex - toIndex) * sizeof(void*));
	}
	fItems[toIndex] = item;
	return true;
}

void*
BList::ItemAt(int32 index) const
{
	if (index < 0 || index >= fCount)
		return nullptr;
	return fItems[index];
}

void*
BList::FirstItem() const
{
	return fCount > 0 ? fItems[0] : nullptr;
}

void*
BList::LastItem() const
{
	return fCount > 0 ? fItems[fCount - 1] : nullptr;
}

bool
BList::HasItem(void* item) const
{
	return IndexOf(item) >= 0;
}

bool
BList::HasItem(const void* item) const
{
	return IndexOf(item) >= 0;
}

int32
BList::IndexOf(void* item) const
{
	return IndexOf(static_cast<const void*>(item));
}

// Compares the pointers themselves, not what they point to.
int32
BList::IndexOf(const void* item) const
{
	for (int32 i = 0; i < fCount; i++) {
		if (fItems[i] == item)
			return i;
	}
	return -1;
}

void
BList::DoForEach(bool (*func)(void* item))
{
	if (func == nullptr)
		return;
	for (int32 i = 0; i < fCount; i++) {
		if (func(fItems[i]))
			break;
	}
}

void
BList::DoForEach(bool (*func)(void* item, void* arg), void* arg)
{
	if (func == nullptr)
		return;
	for (int32 i = 0; i < fCount; i++) {
		if (func(fItems[i], arg))
			break;
	}
}
