// What the thread table shares with the semaphores and timers of the kernel folder.
//
// Every thread the layer knows has a record; blocking calls note in it what they wait on, so
// that get_thread_info can tell, and check whether kill_thread asked the thread to end, so that
// a killed thread ends where it blocks instead of at an arbitrary instruction.
//
// The folder's own locks (the thread table, thread records, semaphores) are only ever taken
// through KernelLock, which defers a suspension that arrives meanwhile until the lock is
// released: a parked thread never holds one of them.
#pragma once

#include <kernel/OS.h>

#include <atomic>
#include <mutex>

namespace BPrivate {

struct ThreadRecord;

// The record of the calling thread; threads the layer did not start are registered here.
ThreadRecord* current_thread();

// Marks the calling thread as blocked on a semaphore (sem >= 0), asleep (kAsleep) or neither
// (-1). A killed thread is ended on the spot instead.
constexpr sem_id kAsleep = -2;
void note_blocking(ThreadRecord* thread, sem_id sem);

// Whether kill_thread was called for this thread.
bool kill_requested(ThreadRecord* thread);

// Ends the calling thread after a kill request (exit value B_INTERRUPTED).
[[noreturn]] void exit_killed_thread();

// Wakes one thread blocked on a semaphore so that it sees its kill request.
void interrupt_sem_waiter(sem_id sem, ThreadRecord* thread);

// While one exists on a thread, a suspension of that thread waits; the last one to end parks
// the thread if it was suspended meanwhile. Nests; costs two atomic operations.
class CriticalSection
{
public:
	CriticalSection();
	~CriticalSection();
	CriticalSection(const CriticalSection&) = delete;
	CriticalSection& operator=(const CriticalSection&) = delete;

private:
	ThreadRecord* fThread;
};

// A std::unique_lock on one of the folder's own mutexes, held inside a CriticalSection
// (entered before locking, left after unlocking). Lock() is for condition variables; waiting
// on one keeps the section, so a blocked thread is suspended when it wakes.
class KernelLock
{
public:
	explicit KernelLock(std::mutex& mutex) : fLock(mutex) {}

	std::unique_lock<std::mutex>& Lock() { return fLock; }
	void Unlock() { fLock.unlock(); }

private:
	CriticalSection fSection;
	std::unique_lock<std::mutex> fLock;
};

} // namespace BPrivate
