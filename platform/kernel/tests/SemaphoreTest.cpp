/*
 * Tests counting, timeouts, deletion and the order of waiters on semaphores. A negative count is
 * the number of units that blocked threads still ask for, and the tests rely on it: they start
 * threads, poll with wait_until until count_of shows the expected sum, and only then release or
 * delete. That makes the order of arrival certain without guessing at delays.
 */
#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

template <typename Condition>
void
wait_until(Condition cond)
{
	// There is no time limit: a condition that never comes true hangs the test.
	while (!cond())
		snooze(200);
}

int32
count_of(sem_id sem)
{
	int32 count = 0;
	EXPECT_EQ(get_sem_count(sem, &count), B_OK);
	return count;
}

} // namespace

TEST(Semaphore, CountsAndTimeouts)
{
	sem_id sem = create_sem(2, "counts");
	ASSERT_GT(sem, 0);
	EXPECT_EQ(acquire_sem_etc(sem, 2, 0, 0), B_OK);
	EXPECT_EQ(count_of(sem), 0);
	// A relative timeout of 0 never waits and has its own error; the positive timeout below waits
	// and then reports B_TIMED_OUT.
	EXPECT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 0), B_WOULD_BLOCK);
	EXPECT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 1000), B_TIMED_OUT);
	EXPECT_EQ(acquire_sem_etc(sem, 1, B_ABSOLUTE_TIMEOUT, system_time() + 1000), B_TIMED_OUT);
	// An absolute time already past is a timeout, not B_WOULD_BLOCK.
	EXPECT_EQ(acquire_sem_etc(sem, 1, B_ABSOLUTE_TIMEOUT, system_time() - 1), B_TIMED_OUT);
	EXPECT_EQ(count_of(sem), 0); // timed-out waiters left nothing behind
	EXPECT_EQ(release_sem_etc(sem, 3, 0), B_OK);
	EXPECT_EQ(count_of(sem), 3);
	EXPECT_EQ(acquire_sem_etc(sem, 3, B_RELATIVE_TIMEOUT, 0), B_OK);
	EXPECT_EQ(acquire_sem_etc(sem, 0, 0, 0), B_BAD_VALUE);
	EXPECT_EQ(release_sem_etc(sem, -1, 0), B_BAD_VALUE);
	EXPECT_EQ(create_sem(-1, "negative"), B_BAD_VALUE);

	sem_info info;
	ASSERT_EQ(get_sem_info(sem, &info), B_OK);
	EXPECT_STREQ(info.name, "counts");
	EXPECT_EQ(info.latest_holder, find_thread(nullptr));
	EXPECT_EQ(delete_sem(sem), B_OK);
	EXPECT_EQ(delete_sem(sem), B_BAD_SEM_ID);
	EXPECT_EQ(acquire_sem(sem), B_BAD_SEM_ID);
	EXPECT_EQ(release_sem(sem), B_BAD_SEM_ID);
}

TEST(Semaphore, DeleteWakesEveryWaiterWithAnError)
{
	sem_id sem = create_sem(0, "doomed");
	std::vector<status_t> results(3, B_OK);
	std::vector<std::thread> waiters;
	for (int i = 0; i < 3; i++) {
		// The index is captured by value because the loop goes on changing it; each thread writes
		// only its own element, read after the join.
		waiters.emplace_back([&, i] {
			results[i] =
			    i == 0 ? acquire_sem(sem) : acquire_sem_etc(sem, i, B_RELATIVE_TIMEOUT, 60000000);
		});
	}
	// Waiter 0 asks for one unit through acquire_sem, waiters 1 and 2 for one and two, so -4 means
	// that all three are queued. Their timeouts of 60 seconds leave the deletion as what wakes
	// them.
	wait_until([&] { return count_of(sem) == -(1 + 1 + 2); });
	ASSERT_EQ(delete_sem(sem), B_OK);
	for (auto& t : waiters)
		t.join();
	for (status_t result : results)
		EXPECT_EQ(result, B_BAD_SEM_ID);
}

TEST(Semaphore, TimeoutsBeyondAnyClockWaitLikeNoTimeout)
{
	struct
	{
		uint32 flags;
		bigtime_t timeout;
	} cases[] = {
	    {B_RELATIVE_TIMEOUT, bigtime_t(1) << 60},
	    {B_RELATIVE_TIMEOUT, B_INFINITE_TIMEOUT - 1},
	    {B_ABSOLUTE_TIMEOUT, bigtime_t(1) << 62},
	};
	// Adding such a relative timeout to the current time can overflow or leave the range of a
	// clock; a deadline that wrapped into the past would end the wait at once.
	for (const auto& c : cases) {
		SCOPED_TRACE(c.timeout);
		sem_id sem = create_sem(0, "far away");
		std::atomic<bool> done{false};
		status_t result = B_ERROR;
		std::thread waiter([&] {
			result = acquire_sem_etc(sem, 1, c.flags, c.timeout);
			done = true;
		});
		// Either it waits, as it should, or it gave up at once.
		wait_until([&] { return done.load() || count_of(sem) == -1; });
		// If the waiter gave up early, this release comes too late to change its result, and the
		// check after the join fails.
		release_sem(sem);
		waiter.join();
		EXPECT_EQ(result, B_OK);
		delete_sem(sem);
	}
}

TEST(Semaphore, HandsCountsOverInArrivalOrder)
{
	sem_id sem = create_sem(0, "fifo");
	std::atomic<bool> bigDone{false}, smallDone{false};
	std::thread big([&] {
		ASSERT_EQ(acquire_sem_etc(sem, 2, 0, 0), B_OK);
		bigDone = true;
	});
	// The large request must be queued before the small one starts, or the order under test would
	// be left to chance.
	wait_until([&] { return count_of(sem) == -2; });
	std::thread small([&] {
		ASSERT_EQ(acquire_sem(sem), B_OK);
		smallDone = true;
	});
	wait_until([&] { return count_of(sem) == -3; });

	// One unit is not enough for the first waiter, and the second must not overtake it.
	ASSERT_EQ(release_sem(sem), B_OK);
	// Gives a waiter woken by mistake time to set its flag.
	snooze(2000);
	EXPECT_FALSE(bigDone.load());
	EXPECT_FALSE(smallDone.load());
	// Three units were wanted and one was released: -3 + 1 = -2, even though nobody has been woken
	// yet.
	EXPECT_EQ(count_of(sem), -2);
	ASSERT_EQ(release_sem(sem), B_OK);
	big.join();
	EXPECT_FALSE(smallDone.load());
	EXPECT_EQ(count_of(sem), -1);
	ASSERT_EQ(release_sem(sem), B_OK);
	small.join();
	EXPECT_EQ(count_of(sem), 0);
	delete_sem(sem);
}

TEST(Semaphore, ReleaseAllAndReleaseIfWaiting)
{
	sem_id sem = create_sem(0, "all");
	// With nobody waiting the five units are dropped, not added to the count.
	ASSERT_EQ(release_sem_etc(sem, 5, B_RELEASE_IF_WAITING_ONLY), B_OK);
	EXPECT_EQ(count_of(sem), 0);
	std::vector<std::thread> waiters;
	for (int i = 1; i <= 3; i++)
		waiters.emplace_back([&, i] { EXPECT_EQ(acquire_sem_etc(sem, i, 0, 0), B_OK); });
	wait_until([&] { return count_of(sem) == -6; });
	// B_RELEASE_ALL works out the amount itself: the six units wanted (1 + 2 + 3) are given and
	// none are left over.
	ASSERT_EQ(release_sem_etc(sem, 0, B_RELEASE_ALL), B_OK);
	for (auto& t : waiters)
		t.join();
	EXPECT_EQ(count_of(sem), 0);
	delete_sem(sem);
}

// Both semaphores start at 0, so each side can go on only after the other's release; a single lost
// wakeup in the 2000 rounds would stop both for good.
TEST(Semaphore, ManyThreadsPingPong)
{
	sem_id ping = create_sem(0, "ping");
	sem_id pong = create_sem(0, "pong");
	constexpr int kRounds = 2000;
	std::thread partner([&] {
		for (int i = 0; i < kRounds; i++) {
			ASSERT_EQ(acquire_sem(ping), B_OK);
			ASSERT_EQ(release_sem(pong), B_OK);
		}
	});
	for (int i = 0; i < kRounds; i++) {
		ASSERT_EQ(release_sem(ping), B_OK);
		ASSERT_EQ(acquire_sem(pong), B_OK);
	}
	partner.join();
	delete_sem(ping);
	delete_sem(pong);
}
