// Clocks and sleeping.
#include <kernel/OS.h>
#include <kernel/ThreadPrivate.h>

#include <cerrno>
#include <ctime>

namespace {

bigtime_t
to_usecs(const timespec& time)
{
	return static_cast<bigtime_t>(time.tv_sec) * 1000000 + time.tv_nsec / 1000;
}

// Sleeps until the monotonic clock reaches deadline; interruptions (suspension, a kill request)
// resume the sleep unless the thread is to end.
status_t
sleep_until(bigtime_t deadline)
{
	BPrivate::ThreadRecord* self = BPrivate::current_thread();
	BPrivate::note_blocking(self, BPrivate::kAsleep);
	timespec target;
	// The deadline is split into whole seconds and the rest in nanoseconds: 2500000 becomes 2 s
	// and 500000000 ns.
	target.tv_sec = deadline / 1000000;
	target.tv_nsec = (deadline % 1000000) * 1000;
	// The target is a point in time, so a sleep interrupted by a signal starts again with the same
	// target and does not grow longer.
	while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
		if (BPrivate::kill_requested(self))
			BPrivate::exit_killed_thread();
	}
	BPrivate::note_blocking(self, -1);
	return B_OK;
}

} // namespace

bigtime_t
system_time()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return to_usecs(now);
}

nanotime_t
system_time_nsecs()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<nanotime_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

status_t
snooze(bigtime_t microseconds)
{
	if (microseconds <= 0) {
		// Nothing to wait for, but the caller still gives up its turn on the processor.
		thread_yield();
		return B_OK;
	}
	bigtime_t now = system_time();
	// Comparing with the difference avoids computing now + microseconds, which could overflow for
	// B_INFINITE_TIMEOUT and values near it.
	if (microseconds >= B_INFINITE_TIMEOUT - now)
		return sleep_until(B_INFINITE_TIMEOUT / 2);
	return sleep_until(now + microseconds);
}

status_t
snooze_until(bigtime_t time, int timeBase)
{
	if (timeBase != B_SYSTEM_TIMEBASE)
		return B_BAD_VALUE;
	// A moment already reached returns here, without yielding as snooze does for zero.
	if (time <= system_time())
		return B_OK;
	return sleep_until(time);
}

status_t
snooze_etc(bigtime_t amount, int timeBase, uint32 flags)
{
	// With this flag the amount is a moment on the clock, otherwise a duration from now.
	if ((flags & B_ABSOLUTE_TIMEOUT) != 0)
		return snooze_until(amount, timeBase);
	if (timeBase != B_SYSTEM_TIMEBASE)
		return B_BAD_VALUE;
	return snooze(amount);
}

uint32
real_time_clock()
{
	return static_cast<uint32>(time(nullptr));
}

bigtime_t
real_time_clock_usecs()
{
	timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	return to_usecs(now);
}
