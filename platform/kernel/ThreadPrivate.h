// What the thread table shares with the semaphores and timers of the kernel folder.
//
// Every thread the layer knows has a record; blocking calls note in it what they wait on, so
// that get_thread_info can tell, and check whether kill_thread asked the thread to end, so that
// a killed thread ends where it blocks instead of at an arbitrary instruction.
#pragma once

#include <kernel/OS.h>

#include <atomic>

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

} // namespace BPrivate
