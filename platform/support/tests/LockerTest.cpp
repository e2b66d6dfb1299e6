/*
 * Checks who may hold a BLocker and for how long, using real threads, and how BAutolock ties a
 * lock to a scope. The tests go from recursion in one thread, through timeouts and mutual
 * exclusion, to waiters whose locker is deleted and an unlock by a thread that is not the holder.
 * Results written by a thread are compared after it has been joined.
 */
#include <support/Autolock.h>
#include <support/Locker.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Polls until cond holds; for hand-overs between threads without fixed sleeps.
template <typename Condition>
void
wait_until(Condition cond)
{
	while (!cond())
		snooze(200);
}

} // namespace

TEST(Locker, IsRecursiveForItsHolder)
{
	BLocker locker("recursive");
	EXPECT_STREQ(locker.Name(), "recursive");
	EXPECT_EQ(locker.InitCheck(), B_OK);
	EXPECT_FALSE(locker.IsLocked());
	EXPECT_EQ(locker.LockingThread(), -1);
	ASSERT_TRUE(locker.Lock());
	ASSERT_TRUE(locker.Lock());
	// A zero timeout succeeds here because the holder never has to wait for itself; it still adds
	// a third level that needs its own Unlock.
	EXPECT_EQ(locker.LockWithTimeout(0), B_OK);
	EXPECT_EQ(locker.CountLocks(), 3);
	EXPECT_TRUE(locker.IsLocked());
	EXPECT_EQ(locker.LockingThread(), find_thread(nullptr));
	locker.Unlock();
	locker.Unlock();
	EXPECT_TRUE(locker.IsLocked());
	locker.Unlock();
	EXPECT_FALSE(locker.IsLocked());
	EXPECT_EQ(locker.CountLocks(), 0);
}

TEST(Locker, OtherThreadsTimeOutWhileItIsHeld)
{
	BLocker locker;
	ASSERT_TRUE(locker.Lock());
	status_t zero = B_OK, timed = B_OK;
	bool lockedAfter = false;
	std::thread other([&] {
		zero = locker.LockWithTimeout(0);
		timed = locker.LockWithTimeout(2000);
		// IsLocked answers for the calling thread, so it is false here although the main thread
		// holds the lock.
		EXPECT_FALSE(locker.IsLocked());
	});
	other.join();
	EXPECT_EQ(zero, B_WOULD_BLOCK);
	EXPECT_EQ(timed, B_TIMED_OUT);
	EXPECT_EQ(locker.CountLockRequests(), 1); // the timed-out attempts left nothing behind
	locker.Unlock();

	std::thread later([&] {
		lockedAfter = locker.LockWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
		locker.Unlock();
	});
	later.join();
	EXPECT_TRUE(lockedAfter);
}

TEST(Locker, ExcludesOtherThreads)
{
	BLocker locker;
	int64 counter = 0;
	std::thread threads[4];
	for (auto& t : threads) {
		t = std::thread([&] {
			for (int i = 0; i < 2000; i++) {
				BAutolock lock(locker);
				ASSERT_TRUE(lock.IsLocked());
				int64 seen = counter;
				// Yielding between the read and the write invites the other threads in. Without
				// the lock two of them could store the same value, and the total would fall short
				// of 4 x 2000.
				thread_yield();
				counter = seen + 1;
			}
		});
	}
	for (auto& t : threads)
		t.join();
	EXPECT_EQ(counter, 8000);
}

TEST(Locker, DeletingALockerWakesItsWaitersWithFailure)
{
	auto* locker = new BLocker("doomed");
	ASSERT_TRUE(locker->Lock());
	std::atomic<int> results[2] = {{-1}, {-1}};
	std::thread waiters[2];
	// The index is captured by value because the loop changes it while the thread may still be
	// starting.
	for (int i = 0; i < 2; i++)
		waiters[i] = std::thread([&, i] { results[i] = locker->Lock() ? 1 : 0; });
	// The holder and two waiters make 3 requests. Deleting sooner could let a thread call Lock on
	// an object that is already gone.
	wait_until([&] { return locker->CountLockRequests() == 3; });
	delete locker; // its holder deletes it, as a window does when it quits
	for (auto& t : waiters)
		t.join();
	EXPECT_EQ(results[0], 0);
	EXPECT_EQ(results[1], 0);
}

TEST(Locker, AutolockWorksWithAnyLockable)
{
	struct Lockable
	{
		bool allow;
		int locks = 0;
		// The && stops before the increment when allow is false, so a refused lock leaves the
		// count at 0.
		bool Lock() { return allow && ++locks > 0; }
		void Unlock() { locks--; }
	};
	Lockable yes{true};
	{
		BAutolock lock(&yes);
		EXPECT_TRUE(lock.IsLocked());
		EXPECT_EQ(yes.locks, 1);
		// After this the destructor must not unlock again, or the count checked below the block
		// would be -1.
		lock.Unlock();
		EXPECT_EQ(yes.locks, 0);
	}
	EXPECT_EQ(yes.locks, 0);
	Lockable no{false};
	{
		BAutolock lock(&no);
		EXPECT_FALSE(lock.IsLocked());
	}
	EXPECT_EQ(no.locks, 0);
	BAutolock none(static_cast<BLocker*>(nullptr));
	EXPECT_FALSE(none.IsLocked());
}

TEST(LockerDeathTest, UnlockingALockOneDoesNotHoldStops)
{
	// This style runs the death test in a freshly started copy of the executable, which suits a
	// process that has used threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	BLocker locker;
	EXPECT_DEATH(locker.Unlock(), "does not hold the lock");
}
