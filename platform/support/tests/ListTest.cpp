/*
 * Drives BList through refused indices, clipped removal, reordering, insertion into itself,
 * sorting, early-ending iteration and bulk growth. The items are pointers into one static array in
 * which slot i holds the number i. item() supplies those pointers and contents() turns a list back
 * into numbers, so expected results can be written as plain integer vectors.
 */
#include <support/List.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

int gValues[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// The index must be 0 to 9, as nothing checks it here. Equal indices give equal pointers, which is
// what the lookups by item rely on.
void*
item(int i)
{
	return &gValues[i];
}

std::vector<int>
contents(const BList& list)
{
	std::vector<int> values;
	for (int32 i = 0; i < list.CountItems(); i++)
		values.push_back(*static_cast<int*>(list.ItemAt(i)));
	return values;
}

} // namespace

TEST(List, IndicesOutsideTheListAreRefused)
{
	BList list(2);
	EXPECT_EQ(list.ItemAt(0), nullptr);
	EXPECT_EQ(list.FirstItem(), nullptr);
	EXPECT_EQ(list.LastItem(), nullptr);
	// The cast makes plain that the index overload is meant, not the one that takes an item
	// pointer.
	EXPECT_EQ(list.RemoveItem(int32(0)), nullptr);
	EXPECT_FALSE(list.AddItem(item(1), 1)); // index > count
	EXPECT_FALSE(list.AddItem(item(1), -1));
	EXPECT_TRUE(list.AddItem(item(1), 0)); // index == count appends
	EXPECT_TRUE(list.AddItem(item(3)));
	EXPECT_TRUE(list.AddItem(item(2), 1));
	EXPECT_FALSE(list.AddItem(item(9), 4));
	EXPECT_EQ(contents(list), (std::vector<int>{1, 2, 3}));
	EXPECT_EQ(list.ItemAt(3), nullptr);
	EXPECT_EQ(list.ItemAt(-1), nullptr);
	EXPECT_FALSE(list.ReplaceItem(3, item(0)));
	EXPECT_FALSE(list.SwapItems(0, 3));
	EXPECT_FALSE(list.MoveItem(-1, 0));
	EXPECT_FALSE(list.RemoveItems(3, 1));
	EXPECT_EQ(list.IndexOf(item(9)), -1);
	EXPECT_FALSE(list.RemoveItem(item(9)));
}

TEST(List, RemovingAndReordering)
{
	BList list;
	for (int i = 0; i < 10; i++)
		list.AddItem(item(i));
	EXPECT_EQ(list.RemoveItem(int32(0)), item(0));
	EXPECT_TRUE(list.RemoveItem(item(5)));
	// The list is 1 2 3 4 6 7 8 9 at this point, so index 5 onwards drops 7, 8 and 9.
	EXPECT_TRUE(list.RemoveItems(5, 100)); // clipped to the end
	EXPECT_EQ(contents(list), (std::vector<int>{1, 2, 3, 4, 6}));
	// The target is the index the item has afterwards: 1 ends up at index 4, the last of five.
	EXPECT_TRUE(list.MoveItem(0, 4));
	EXPECT_EQ(contents(list), (std::vector<int>{2, 3, 4, 6, 1}));
	EXPECT_TRUE(list.MoveItem(4, 1));
	EXPECT_EQ(contents(list), (std::vector<int>{2, 1, 3, 4, 6}));
	EXPECT_TRUE(list.SwapItems(0, 4));
	EXPECT_TRUE(list.ReplaceItem(2, item(9)));
	EXPECT_EQ(contents(list), (std::vector<int>{6, 1, 9, 4, 2}));
	EXPECT_TRUE(list.HasItem(item(9)));
	// The five items go in at index 2, between 1 and 9, and must be taken as they were before the
	// insertion shifted any of them.
	list.AddList(&list, 2); // a list added to itself
	EXPECT_EQ(contents(list), (std::vector<int>{6, 1, 6, 1, 9, 4, 2, 9, 4, 2}));
	list.MakeEmpty();
	EXPECT_EQ(list.CountItems(), 0);
	EXPECT_TRUE(list.AddItem(item(7)));
	EXPECT_EQ(list.FirstItem(), item(7));
}

TEST(List, SortItemsPassesPointersToTheElements)
{
	BList list;
	for (int i : {3, 1, 4, 1, 5, 9, 2, 6})
		list.AddItem(item(i));
	list.SortItems([](const void* a, const void* b) {
		// The comparator gets the addresses of two slots of the array.
		int x = **static_cast<int* const*>(a);
		int y = **static_cast<int* const*>(b);
		// The values lie between 0 and 9, so the subtraction cannot overflow.
		return x - y;
	});
	EXPECT_EQ(contents(list), (std::vector<int>{1, 1, 2, 3, 4, 5, 6, 9}));
}

TEST(List, DoForEachStopsWhenTheFunctionReturnsTrue)
{
	BList list;
	for (int i = 0; i < 6; i++)
		list.AddItem(item(i));
	// The callback captures nothing, so the vector it fills has to be static. Clearing it keeps
	// out values from an earlier run in the same process.
	static std::vector<int> seen;
	seen.clear();
	list.DoForEach([](void* p) {
		seen.push_back(*static_cast<int*>(p));
		return *static_cast<int*>(p) == 3;
	});
	EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));

	int sum = 0;
	list.DoForEach(
	    [](void* p, void* arg) {
		    *static_cast<int*>(arg) += *static_cast<int*>(p);
		    return false;
	    },
	    &sum);
	EXPECT_EQ(sum, 15);
}

TEST(List, GrowsAndShrinksAcrossManyBlocks)
{
	BList list(3);
	for (int round = 0; round < 3; round++) {
		// The list holds i items here, so index i / 2 is in range, and inserting mid-list makes
		// later items shift.
		for (int i = 0; i < 1000; i++)
			ASSERT_TRUE(list.AddItem(item(i % 10), i / 2));
		ASSERT_EQ(list.CountItems(), 1000);
		while (!list.IsEmpty())
			list.RemoveItem(list.CountItems() - 1);
	}
	BList copy(list);
	EXPECT_TRUE(copy == list);
}
