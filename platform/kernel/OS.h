// Threads, counting semaphores and time.
//
// Threads are POSIX threads with the platform's life cycle on top: spawn_thread creates a thread
// that waits until resume_thread (or wait_for_thread) starts it; its full name, priority and exit
// value live in the layer's own table, so names longer than the 15 characters Linux keeps are
// still found by find_thread. Threads the layer did not start (the main thread, a host program's
// threads) get an id the first time they call into the thread or lock API, and wait_for_thread
// works on them too (it returns when the thread ends). Ids are never reused within a process.
//
// Priorities are hints: they are mapped to nice values where the process may set them, and
// otherwise only recorded.
//
// suspend_thread stops a thread through a signal that parks it until resume_thread. The rule:
// a thread is never parked while it holds one of this layer's own locks (the thread table, a
// thread's record, a semaphore's state); a suspension that arrives meanwhile takes effect as
// the thread leaves that section, and a thread blocked in acquire_sem or wait_for_thread stops
// when it wakes, before the call returns. Anywhere else it stops at once, wherever it is: it
// may hold a BLocker, a looper, or a lock of the C library (malloc's, stdio's), and whoever
// needs that lock waits until the thread is resumed. So suspend only threads whose state you
// know; cooperative stops (a flag the thread polls) are the way to end work. The park signal's
// handler keeps the thread's errno. kill_thread cancels the thread at its next cancellation
// point (a blocking call) and is kept only for completeness.
//
// Semaphores are process-local counting semaphores with FIFO hand-over: a waiter that asks for
// more than is available keeps later waiters behind it. Deleting a semaphore wakes its waiters
// with B_BAD_SEM_ID. Times are in microseconds; system_time() is monotonic.
#pragma once

#include <support/SupportDefs.h>

typedef int32 thread_id;
typedef int32 sem_id;
typedef int32 team_id;
typedef int32 area_id;
typedef int32 port_id;

#define B_OS_NAME_LENGTH 32

// Thread priorities.
enum
{
	B_IDLE_PRIORITY = 0,
	B_LOWEST_ACTIVE_PRIORITY = 1,
	B_LOW_PRIORITY = 5,
	B_NORMAL_PRIORITY = 10,
	B_DISPLAY_PRIORITY = 15,
	B_URGENT_DISPLAY_PRIORITY = 20,
	B_REAL_TIME_DISPLAY_PRIORITY = 100,
	B_URGENT_PRIORITY = 110,
	B_REAL_TIME_PRIORITY = 120,
};

#define B_FIRST_REAL_TIME_PRIORITY B_REAL_TIME_DISPLAY_PRIORITY

typedef enum
{
	B_THREAD_RUNNING = 1,
	B_THREAD_READY,
	B_THREAD_RECEIVING,
	B_THREAD_ASLEEP,
	B_THREAD_SUSPENDED,
	B_THREAD_WAITING,
} thread_state;

typedef struct
{
	thread_id thread;
	team_id team;
	char name[B_OS_NAME_LENGTH]; // the full name, cut to fit
	thread_state state;
	int32 priority;
	sem_id sem; // the semaphore the thread waits on, or -1
	bigtime_t user_time;
	bigtime_t kernel_time;
	void* stack_base;
	void* stack_end;
} thread_info;

typedef status_t (*thread_func)(void* data);
#define thread_entry thread_func

// Flags of acquire_sem_etc and release_sem_etc.
enum
{
	B_CAN_INTERRUPT = 0x01,
	B_CHECK_PERMISSION = 0x04,
	B_KILL_CAN_INTERRUPT = 0x20,
	B_DO_NOT_RESCHEDULE = 0x02,
	B_RELEASE_ALL = 0x08,
	B_RELEASE_IF_WAITING_ONLY = 0x10,
	B_TIMEOUT = 0x08,
	B_RELATIVE_TIMEOUT = 0x08,
	B_ABSOLUTE_TIMEOUT = 0x10,
};

typedef struct
{
	sem_id sem;
	team_id team;
	char name[B_OS_NAME_LENGTH];
	int32 count; // negative: the count that waiting threads still need
	thread_id latest_holder;
} sem_info;

// Time bases of snooze_until.
enum
{
	B_SYSTEM_TIMEBASE = 0,
};

// Threads.
thread_id spawn_thread(thread_func function, const char* name, int32 priority, void* data);
status_t resume_thread(thread_id thread);
status_t suspend_thread(thread_id thread);
// Blocks until the thread ended and gives its exit value. A thread that was never resumed is
// started first. Waiting for oneself is B_NOT_ALLOWED.
status_t wait_for_thread(thread_id thread, status_t* _returnValue);
status_t kill_thread(thread_id thread);
[[noreturn]] void exit_thread(status_t status);
// The calling thread for null, otherwise the first live thread with that full name, or
// B_NAME_NOT_FOUND.
thread_id find_thread(const char* name);
status_t rename_thread(thread_id thread, const char* newName);
// Returns the previous priority, or a negative status.
status_t set_thread_priority(thread_id thread, int32 newPriority);
status_t get_thread_info(thread_id thread, thread_info* info);
status_t get_next_thread_info(team_id team, int32* cookie, thread_info* info);
// Gives up the processor to another ready thread.
void thread_yield();

// The process.
team_id current_team();

// Semaphores.
sem_id create_sem(int32 count, const char* name);
status_t delete_sem(sem_id sem);
status_t acquire_sem(sem_id sem);
// With B_RELATIVE_TIMEOUT a timeout of 0 never blocks (B_WOULD_BLOCK when unavailable);
// otherwise an expired timeout is B_TIMED_OUT. B_ABSOLUTE_TIMEOUT takes a system_time().
status_t acquire_sem_etc(sem_id sem, int32 count, uint32 flags, bigtime_t timeout);
status_t release_sem(sem_id sem);
status_t release_sem_etc(sem_id sem, int32 count, uint32 flags);
status_t get_sem_count(sem_id sem, int32* threadCount);
status_t get_sem_info(sem_id sem, sem_info* info);
status_t set_sem_owner(sem_id sem, team_id team);

// Time.
bigtime_t system_time();
nanotime_t system_time_nsecs();
status_t snooze(bigtime_t microseconds);
status_t snooze_until(bigtime_t time, int timeBase);
status_t snooze_etc(bigtime_t amount, int timeBase, uint32 flags);
// Seconds since 1970 (wall clock).
uint32 real_time_clock();
bigtime_t real_time_clock_usecs();
