// A synchronous wait from a window's thread that keeps that window on screen.
//
// A window thread that must wait for something another thread does (an alert's answer, a pop-up
// menu's choice) cannot just block: its window would stop drawing and the test harness would
// see it as hung. wait_keeping_window() waits on a semaphore and meanwhile, every few
// milliseconds, serves the window's updates itself: it draws the pending update, puts what was
// drawn on the screen, takes the window manager's moves and resizes, and answers the idle probes
// of the test helpers. Every other message (input included) stays queued for after the wait, in
// order. The window stays locked by the waiting thread throughout, so the thread that is waited
// for must not need that window's lock.
//
// From a thread that is not a window's (the application's, any other) it is a plain wait.
#pragma once

#include <kernel/OS.h>

class BWindow;

namespace BPrivate {

// The window whose thread is the calling one, or null.
BWindow* window_of_current_thread();

// Waits until sem can be acquired (once) or is deleted. window may be null (plain wait); when
// given it must be locked by the calling thread. Returns B_OK, or the semaphore's error
// (B_BAD_SEM_ID when it was deleted).
status_t wait_keeping_window(sem_id sem, BWindow* window);

} // namespace BPrivate
