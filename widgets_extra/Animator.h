// A mix-in that runs a thread named "animator" calling Anim() at a fixed pace.
//
// Start() and Stop() are called from the owner's thread (a view's window thread, with the window
// locked). Stop() is a request: the thread ends after its current pass and is never cut off, so
// the caller never waits for it while holding a lock the pass may need. Start() after a Stop()
// first waits for the previous thread to end (it ends within one lock attempt), so at most one
// thread runs per animator. Halt() stops and waits; a subclass calls it in its destructor (and
// whenever what Anim() touches goes away) so that Anim() is never called on a half-destroyed
// object. An Anim() that needs a lock takes it with a timeout (LockTimeout()), so that Halt()
// from a thread holding that lock never deadlocks.
#pragma once

#include <kernel/OS.h>

#include <atomic>

class Animator
{
public:
	Animator(bigtime_t snooze_delay, int32 priority);
	virtual ~Animator();

	virtual status_t Start();
	virtual status_t Stop();
	// One step of the animation, on the animator thread.
	virtual void Anim() = 0;

	void Toggle();
	bool IsRunning() const { return fRunning; }
	bigtime_t SnoozeDelay() const { return fSnoozeDelay; }
	void SetSnoozeDelay(bigtime_t delay) { fSnoozeDelay = delay; }
	// The running thread, 0 when not running.
	thread_id Thread() const { return fThread; }

protected:
	// Stops the thread and waits until it (and any thread still finishing its last pass) ended.
	void Halt();
	// How long Anim() may wait for a lock: one period, at most 100 ms.
	bigtime_t LockTimeout() const;

private:
	static status_t _Run(void* data);
	void _Join();

	std::atomic<bigtime_t> fSnoozeDelay;
	int32 fPriority;
	bool fRunning;
	thread_id fThread;

	std::atomic<bool> fQuit;
	sem_id fWake;         // released to end a sleep early
	thread_id fFinishing; // stopped, maybe still in its last pass; -1 when none
};
