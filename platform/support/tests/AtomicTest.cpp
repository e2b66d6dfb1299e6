/*
 * Checks what the atomic helpers return and leave behind, first in one thread and then with eight
 * threads sharing a counter.
 */
#include <support/SupportDefs.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(Atomic, OperationsReturnThePreviousValue)
{
	int32 v = 5;
	EXPECT_EQ(atomic_add(&v, 3), 5);
	// 8 & 0xC keeps 8, then 8 | 1 makes the 9 that atomic_set returns.
	EXPECT_EQ(atomic_and(&v, 0xC), 8);
	EXPECT_EQ(atomic_or(&v, 1), 8);
	EXPECT_EQ(atomic_set(&v, 42), 9);
	EXPECT_EQ(atomic_test_and_set(&v, 7, 41), 42); // no match: unchanged
	EXPECT_EQ(atomic_get(&v), 42);
	EXPECT_EQ(atomic_test_and_set(&v, 7, 42), 42);
	EXPECT_EQ(v, 7);

	int64 w = int64(1) << 40;
	EXPECT_EQ(atomic_add64(&w, 1), int64(1) << 40);
	EXPECT_EQ(atomic_set64(&w, -1), (int64(1) << 40) + 1);
	EXPECT_EQ(atomic_test_and_set64(&w, 0, -1), -1);
	EXPECT_EQ(atomic_get64(&w), 0);
}

TEST(Atomic, ExactlyOneDecrementSeesOne)
{
	// A window counter shared by many threads: exactly one decrement takes it from 1 to 0.
	int32 count = 8000;
	std::atomic<int> sawOne{0};
	std::vector<std::thread> threads;
	// Eight threads of 1000 decrements use up the 8000 exactly, so the count must end at 0.
	for (int t = 0; t < 8; t++) {
		threads.emplace_back([&] {
			for (int i = 0; i < 1000; i++) {
				if (atomic_add(&count, -1) == 1)
					sawOne++;
			}
		});
	}
	for (auto& t : threads)
		t.join();
	EXPECT_EQ(count, 0);
	EXPECT_EQ(sawOne.load(), 1);
}
