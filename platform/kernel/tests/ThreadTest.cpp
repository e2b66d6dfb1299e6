/*
 * Tests the life of threads: spawning, naming, waiting, suspending, killing, and the clocks at the
 * end. Thread bodies are plain function pointers and cannot capture, so they share static atomics
 * with their test, which sets them again at its start because they outlive a run. Tests use
 * wait_until to reach a known state before they act, and suspend_until_parked where a thread must
 * really have stopped. One test also steps into the sending of signals through sBeforeSignal,
 * which the pthread_sigqueue defined here calls.
 */
#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs inside the layer's pthread_sigqueue calls, just before the signal is sent; returns
// false to drop the signal.
std::atomic<bool (*)()> sBeforeSignal{nullptr};

} // namespace

// Interposes the C library's function for this test program, so that a test can act in the
// instant between the layer deciding to signal a thread and the signal leaving.
extern "C" int
pthread_sigqueue(pthread_t thread, int signal, const union sigval value) noexcept
{
	using Real = int (*)(pthread_t, int, const union sigval);
	// RTLD_NEXT finds the next definition after this program's own, which is the C library's; a
	// plain call by name would come back here.
	static Real sReal = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_sigqueue"));
	bool (*hook)() = sBeforeSignal.load();
	// A dropped signal is reported as sent, so the layer carries on as usual.
	if (hook != nullptr && !hook())
		return 0;
	return sReal(thread, signal, value);
}

namespace {

template <typename Condition>
void
wait_until(Condition cond)
{
	while (!cond())
		snooze(200);
}

status_t
return_data(void* data)
{
	// The counterpart of the casts in the tests that pass a small number as the data pointer.
	return static_cast<status_t>(reinterpret_cast<intptr_t>(data));
}

} // namespace

TEST(Thread, LongNamesAreKeptAndFoundInFull)
{
	static std::atomic<bool> release{false};
	release = false;
	auto body = [](void*) -> status_t {
		wait_until([] { return release.load(); });
		return B_OK;
	};
	// The second name begins with the whole of the first, and both are longer than the 15
	// characters Linux keeps for a thread, so finding each one needs the layer's own full copy.
	thread_id a = spawn_thread(body, "header_auto_scrolling", B_LOW_PRIORITY, nullptr);
	thread_id b = spawn_thread(body, "header_auto_scrolling_2", B_LOW_PRIORITY, nullptr);
	ASSERT_GT(a, 0);
	ASSERT_GT(b, 0);
	EXPECT_NE(a, b);
	EXPECT_EQ(find_thread("header_auto_scrolling"), a);
	EXPECT_EQ(find_thread("header_auto_scrolling_2"), b);
	// A mere beginning of a name must not match.
	EXPECT_EQ(find_thread("header_auto_scrol"), B_NAME_NOT_FOUND);

	thread_info info;
	ASSERT_EQ(get_thread_info(b, &info), B_OK);
	EXPECT_STREQ(info.name, "header_auto_scrolling_2");
	EXPECT_EQ(info.priority, B_LOW_PRIORITY);
	EXPECT_EQ(info.team, current_team());

	ASSERT_EQ(rename_thread(b, "a very long name for a thread, longer than the info"), B_OK);
	EXPECT_EQ(find_thread("a very long name for a thread, longer than the info"), b);
	ASSERT_EQ(get_thread_info(b, &info), B_OK);
	// The thread is found by its full new name, while the fixed array in thread_info holds only as
	// much as fits before its terminating null.
	EXPECT_EQ(strlen(info.name), size_t(B_OS_NAME_LENGTH - 1));

	// The call returns the priority the thread had before.
	EXPECT_EQ(set_thread_priority(b, B_URGENT_DISPLAY_PRIORITY), B_LOW_PRIORITY);
	ASSERT_EQ(resume_thread(a), B_OK);
	ASSERT_EQ(resume_thread(b), B_OK);
	release = true;
	EXPECT_EQ(wait_for_thread(a, nullptr), B_OK);
	EXPECT_EQ(wait_for_thread(b, nullptr), B_OK);
	// Waiting has collected the thread, so its name is gone from the table too.
	EXPECT_EQ(find_thread("header_auto_scrolling"), B_NAME_NOT_FOUND);
}

TEST(Thread, StartsSuspendedAndGivesItsExitValue)
{
	static std::atomic<int> ran{0};
	ran = 0;
	thread_id id = spawn_thread(
	    [](void*) -> status_t {
		    ran++;
		    return 1234;
	    },
	    "suspended start", B_NORMAL_PRIORITY, nullptr);
	ASSERT_GT(id, 0);
	thread_info info;
	ASSERT_EQ(get_thread_info(id, &info), B_OK);
	EXPECT_EQ(info.state, B_THREAD_SUSPENDED);
	// Time enough for a thread that was wrongly started to show itself in the counter.
	snooze(2000);
	EXPECT_EQ(ran.load(), 0);
	ASSERT_EQ(resume_thread(id), B_OK);
	status_t exitValue = 0;
	ASSERT_EQ(wait_for_thread(id, &exitValue), B_OK);
	EXPECT_EQ(exitValue, 1234);
	EXPECT_EQ(ran.load(), 1);
	// Once collected, the id is gone.
	EXPECT_EQ(wait_for_thread(id, &exitValue), B_BAD_THREAD_ID);
	EXPECT_EQ(resume_thread(id), B_BAD_THREAD_ID);
}

TEST(Thread, WaitingStartsAThreadThatWasNeverResumed)
{
	thread_id id = spawn_thread(
	    return_data, "never resumed", B_NORMAL_PRIORITY, reinterpret_cast<void*>(intptr_t(77)));
	status_t exitValue = 0;
	// There is no resume_thread before this; if waiting did not start the thread, the test would
	// hang here.
	ASSERT_EQ(wait_for_thread(id, &exitValue), B_OK);
	EXPECT_EQ(exitValue, 77);
}

TEST(Thread, ExitThreadEndsWithItsValueAndUnwinds)
{
	static std::atomic<bool> unwound{false};
	unwound = false;
	thread_id id = spawn_thread(
	    [](void*) -> status_t {
		    struct Guard
		    {
			    // Runs only if exit_thread unwinds the stack; ending the thread outright would
			    // leave the flag false.
			    ~Guard() { unwound = true; }
		    } guard;
		    exit_thread(-42);
	    },
	    "exiter", B_NORMAL_PRIORITY, nullptr);
	resume_thread(id);
	status_t exitValue = 0;
	ASSERT_EQ(wait_for_thread(id, &exitValue), B_OK);
	EXPECT_EQ(exitValue, -42);
	EXPECT_TRUE(unwound.load());
}

TEST(Thread, ForeignThreadsGetIdsAndCanBeWaitedFor)
{
	thread_id self = find_thread(nullptr);
	EXPECT_GT(self, 0);
	// The first call registers this thread with the layer; the second must find that record, not
	// make another.
	EXPECT_EQ(find_thread(nullptr), self);
	// A thread waiting for its own end would never return.
	EXPECT_EQ(wait_for_thread(self, nullptr), B_NOT_ALLOWED);

	std::atomic<thread_id> foreignId{-1};
	std::atomic<bool> release{false};
	std::thread foreign([&] {
		foreignId = find_thread(nullptr);
		wait_until([&] { return release.load(); });
	});
	wait_until([&] { return foreignId.load() > 0; });
	EXPECT_NE(foreignId.load(), self);

	// A layer thread waits for the foreign one, which ends when released.
	static thread_id sTarget;
	sTarget = foreignId;
	thread_id waiter = spawn_thread(
	    [](void*) -> status_t {
		    status_t value = -1;
		    // The added 1000 tells a successful wait, whose value is B_OK, from the -1 of a failed
		    // one.
		    return wait_for_thread(sTarget, &value) == B_OK ? value + 1000 : -1;
	    },
	    "waiter", B_NORMAL_PRIORITY, nullptr);
	resume_thread(waiter);
	release = true;
	status_t result = 0;
	ASSERT_EQ(wait_for_thread(waiter, &result), B_OK);
	EXPECT_EQ(result, 1000 + B_OK);
	foreign.join();
}

TEST(Thread, SuspendParksAThreadUntilResumed)
{
	static std::atomic<int64> counter{0};
	static std::atomic<bool> stop{false};
	// Set before the spawn, since the new thread reads both as soon as it is resumed.
	counter = 0;
	stop = false;
	thread_id id = spawn_thread(
	    [](void*) -> status_t {
		    while (!stop.load())
			    counter++;
		    return B_OK;
	    },
	    "spinner", B_NORMAL_PRIORITY, nullptr);
	resume_thread(id);
	wait_until([] { return counter.load() > 0; });

	ASSERT_EQ(suspend_thread(id), B_OK);
	wait_until([&] {
		thread_info info;
		return get_thread_info(id, &info) == B_OK && info.state == B_THREAD_SUSPENDED;
	});
	// The handler parks the thread soon after the signal; once parked it stays parked.
	int64 before;
	// The state can read suspended before the thread has stopped, so the counter is sampled until
	// it stays the same over 2 ms.
	do {
		before = counter.load();
		snooze(2000);
	} while (counter.load() != before);
	snooze(2000);
	EXPECT_EQ(counter.load(), before);

	ASSERT_EQ(resume_thread(id), B_OK);
	// Only a thread that runs again can move the counter past the value it was parked at.
	wait_until([&] { return counter.load() > before; });
	EXPECT_EQ(resume_thread(id), B_BAD_THREAD_STATE); // not suspended
	stop = true;
	EXPECT_EQ(wait_for_thread(id, nullptr), B_OK);
}

namespace {

// Suspends a spinning thread and waits until it has really stopped: its counter holds still.
int64
suspend_until_parked(thread_id id, const std::atomic<int64>& counter)
{
	EXPECT_EQ(suspend_thread(id), B_OK);
	int64 before;
	// The thread passed in must keep counting while it runs; one that is idle for 1 ms would pass
	// for parked.
	do {
		before = counter.load();
		snooze(1000);
	} while (counter.load() != before);
	return before;
}

} // namespace

TEST(Thread, ParkingKeepsTheThreadsErrno)
{
	static std::atomic<int64> counter{0};
	static std::atomic<bool> stop{false};
	static std::atomic<int> seenErrno{0};
	counter = 0;
	stop = false;
	thread_id id = spawn_thread(
	    [](void*) -> status_t {
		    errno = ERANGE;
		    while (!stop.load()) {
			    counter++;
			    // Nothing in this loop sets errno, so another value can come only from the signal
			    // handler that parked the thread in between.
			    if (errno != ERANGE)
				    seenErrno = errno;
		    }
		    return B_OK;
	    },
	    "errno keeper", B_NORMAL_PRIORITY, nullptr);
	resume_thread(id);
	wait_until([] { return counter.load() > 0; });
	int64 parked = suspend_until_parked(id, counter);
	ASSERT_EQ(resume_thread(id), B_OK);
	// The loop counts first and checks errno after. Parked at 100, the thread may have done the
	// check for 100 already; once the counter reads 102, the check that follows 101 has surely run
	// after the resume.
	wait_until([&] { return counter.load() > parked + 1; });
	stop = true;
	EXPECT_EQ(wait_for_thread(id, nullptr), B_OK);
	EXPECT_EQ(seenErrno.load(), 0);
}

// A thread suspended inside the layer (here while it walks the thread table) must not stop
// there holding the layer's locks: everyone else would wait for it until it is resumed.
TEST(Thread, SuspendingAThreadInsideTheLayerBlocksNobody)
{
	static std::atomic<int64> counter{0};
	static std::atomic<bool> stop{false};
	counter = 0;
	stop = false;
	thread_id id = spawn_thread(
	    [](void*) -> status_t {
		    while (!stop.load()) {
			    // The name matches no thread, so the search goes through the whole table before it
			    // fails.
			    find_thread("no thread has this name");
			    counter++;
		    }
		    return B_OK;
	    },
	    "table walker", B_NORMAL_PRIORITY, nullptr);
	resume_thread(id);
	wait_until([] { return counter.load() > 0; });
	// Where a suspension lands is chance; twenty rounds make it likely that some arrive in the
	// middle of a walk.
	for (int round = 0; round < 20; round++) {
		suspend_until_parked(id, counter);
		thread_info info;
		// This needs the same table as the parked thread, so it would hang if that thread had
		// stopped while holding the lock.
		EXPECT_EQ(find_thread("no thread has this name"), B_NAME_NOT_FOUND);
		ASSERT_EQ(get_thread_info(id, &info), B_OK);
		EXPECT_EQ(info.state, B_THREAD_SUSPENDED);
		ASSERT_EQ(resume_thread(id), B_OK);
	}
	stop = true;
	EXPECT_EQ(wait_for_thread(id, nullptr), B_OK);
}

// suspend_thread and kill_thread must signal a thread only while its record keeps it alive:
// a detached thread that ended has no valid pthread_t any more. The hook lets the target
// return from its function at the last moment and then watches whether the thread can
// actually end before the signal goes out.
TEST(Thread, ThreadsAreSignalledOnlyWhileAlive)
{
	static std::atomic<bool> finish{false};
	static std::atomic<pid_t> targetTid{0};
	static std::atomic<bool> signalledTheDead{false};
	auto body = [](void*) -> status_t {
		// The kernel's thread id, which the hook can still probe after the thread has ended,
		// unlike a pthread_t.
		targetTid = static_cast<pid_t>(syscall(SYS_gettid));
		wait_until([] { return finish.load(); });
		return B_OK;
	};
	auto letItEnd = []() -> bool {
		// From here the target is free to return, while the layer is about to signal it.
		finish = true;
		for (int i = 0; i < 20; i++) {
			snooze(1000);
			// Signal 0 delivers nothing and only checks that the thread exists; ESRCH means it has
			// ended. Twenty looks 1 ms apart give it ample time to do so if nothing holds it back.
			if (syscall(SYS_tgkill, getpid(), targetTid.load(), 0) != 0 && errno == ESRCH) {
				signalledTheDead = true;
				// Drops the signal, since passing on a pthread_t that is no longer valid could
				// crash the test instead of failing it.
				return false;
			}
		}
		// The target is still there after every look, so its record kept it alive and the signal
		// may go out.
		return true;
	};
	using Request = status_t (*)(thread_id);
	for (bool kill : {false, true}) {
		Request request = kill ? Request(kill_thread) : Request(suspend_thread);
		finish = false;
		targetTid = 0;
		signalledTheDead = false;
		thread_id id = spawn_thread(body, "ending target", B_NORMAL_PRIORITY, nullptr);
		ASSERT_GT(id, 0);
		resume_thread(id);
		// The hook needs the target's id, and the target must be running before it is signalled.
		wait_until([] { return targetTid.load() != 0; });
		// Set only around the request, so that signals sent by resume_thread, before and after, do
		// not run it.
		sBeforeSignal = letItEnd;
		EXPECT_EQ(request(id), B_OK);
		sBeforeSignal = nullptr;
		EXPECT_FALSE(signalledTheDead.load());
		// Suspended before it ended, it ends once resumed.
		if (!kill) {
			EXPECT_EQ(resume_thread(id), B_OK);
		}
		EXPECT_EQ(wait_for_thread(id, nullptr), B_OK);
	}
}

// The signal goes out while the thread's own record is locked; it must park only after.
TEST(Thread, AThreadCanSuspendItself)
{
	static std::atomic<int> stage{0};
	stage = 0;
	thread_id id = spawn_thread(
	    [](void*) -> status_t {
		    stage = 1;
		    status_t status = suspend_thread(find_thread(nullptr));
		    stage = 2;
		    return status;
	    },
	    "self-suspender", B_NORMAL_PRIORITY, nullptr);
	resume_thread(id);
	// The stage is checked as well because a spawned thread also reads as suspended before it
	// first runs; stage 1 rules that out.
	wait_until([&] {
		thread_info info;
		return stage.load() == 1 && get_thread_info(id, &info) == B_OK &&
		       info.state == B_THREAD_SUSPENDED;
	});
	EXPECT_EQ(find_thread("self-suspender"), id); // the table is free
	snooze(2000);
	// Still 1 after the pause: suspend_thread has not returned in the suspended thread.
	EXPECT_EQ(stage.load(), 1);
	ASSERT_EQ(resume_thread(id), B_OK);
	status_t value = -1;
	ASSERT_EQ(wait_for_thread(id, &value), B_OK);
	// After the resume, suspend_thread returns to its caller with B_OK, which the thread passes on
	// as its exit value.
	EXPECT_EQ(value, B_OK);
	EXPECT_EQ(stage.load(), 2);
}

TEST(Thread, KillEndsAThreadWhereItBlocks)
{
	static sem_id sSem;
	sSem = create_sem(0, "never released");
	thread_id blocked = spawn_thread(
	    [](void*) -> status_t {
		    acquire_sem(sSem);
		    return B_OK;
	    },
	    "blocked", B_NORMAL_PRIORITY, nullptr);
	thread_id sleeper = spawn_thread(
	    [](void*) -> status_t {
		    snooze(B_INFINITE_TIMEOUT);
		    return B_OK;
	    },
	    "sleeper", B_NORMAL_PRIORITY, nullptr);
	// Never resumed, to cover a kill that reaches a thread before it has run at all.
	thread_id unstarted = spawn_thread(return_data, "unstarted", B_NORMAL_PRIORITY, nullptr);
	resume_thread(blocked);
	resume_thread(sleeper);
	// Both threads must really be blocked, one on this semaphore and one asleep, or the kill could
	// reach them earlier and the test would not cover waking them.
	wait_until([&] {
		thread_info a, b;
		return get_thread_info(blocked, &a) == B_OK && a.state == B_THREAD_WAITING &&
		       a.sem == sSem && get_thread_info(sleeper, &b) == B_OK && b.state == B_THREAD_ASLEEP;
	});
	for (thread_id id : {blocked, sleeper, unstarted}) {
		ASSERT_EQ(kill_thread(id), B_OK);
		status_t value = 0;
		ASSERT_EQ(wait_for_thread(id, &value), B_OK);
		// The bodies would return B_OK, so this value shows that each thread ended through the
		// kill and not by running to its end.
		EXPECT_EQ(value, B_INTERRUPTED);
	}
	int32 count = -1;
	ASSERT_EQ(get_sem_count(sSem, &count), B_OK);
	EXPECT_EQ(count, 0); // the killed waiter left the queue
	delete_sem(sSem);
}

TEST(Thread, UnknownIdsAreRefused)
{
	EXPECT_EQ(resume_thread(-5), B_BAD_THREAD_ID);
	EXPECT_EQ(suspend_thread(999999), B_BAD_THREAD_ID);
	EXPECT_EQ(wait_for_thread(999999, nullptr), B_BAD_THREAD_ID);
	EXPECT_EQ(kill_thread(999999), B_BAD_THREAD_ID);
	EXPECT_EQ(spawn_thread(nullptr, "x", 10, nullptr), B_BAD_VALUE);
	thread_info info;
	EXPECT_EQ(get_thread_info(999999, &info), B_BAD_THREAD_ID);

	// Asking for its own id registers the calling thread, so the walk below has to come across it.
	thread_id self = find_thread(nullptr);
	int32 cookie = 0;
	bool sawSelf = false;
	// Team 0 stands for the caller's own, and a cookie of 0 starts the walk, which ends at the
	// first status other than B_OK.
	while (get_next_thread_info(0, &cookie, &info) == B_OK)
		sawSelf |= info.thread == self;
	EXPECT_TRUE(sawSelf);
}

TEST(Time, ClocksAdvance)
{
	bigtime_t start = system_time();
	ASSERT_EQ(snooze(1000), B_OK);
	// A sleep may last longer than asked but never shorter, so only the lower bound is checked.
	EXPECT_GE(system_time() - start, 1000);
	bigtime_t target = system_time() + 500;
	ASSERT_EQ(snooze_until(target, B_SYSTEM_TIMEBASE), B_OK);
	EXPECT_GE(system_time(), target);
	EXPECT_GT(real_time_clock(), 1600000000u);
	// The same bound as above times 1000000, which catches a clock that counts in the wrong unit.
	EXPECT_GT(real_time_clock_usecs(), bigtime_t(1600000000) * 1000000);
}
