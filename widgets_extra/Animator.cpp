/*
 * Drives Anim() from a thread that alternates a call with a timed wait on a semaphore. Stop() sets
 * the quit flag, releases the semaphore and leaves the thread in fFinishing; _Join() waits for it
 * and then deletes the semaphore. The thread sleeps on that semaphore, so Start() must join the
 * previous thread before it replaces fWake.
 */
#include "widgets_extra/Animator.h"

#include <algorithm>

Animator::Animator(bigtime_t snooze_delay, int32 priority) :
    fSnoozeDelay(snooze_delay), fPriority(priority), fRunning(false), fThread(0), fQuit(false),
    fWake(-1), fFinishing(-1)
{
}

Animator::~Animator()
{
	Halt();
}

status_t
Animator::Start()
{
	if (fRunning)
		return B_OK;
	_Join();
	fQuit = false;
	fWake = create_sem(0, "animator wake");
	if (fWake < 0)
		return fWake;
	thread_id thread = spawn_thread(_Run, "animator", fPriority, this);
	if (thread < 0) {
		delete_sem(fWake);
		fWake = -1;
		return thread;
	}
	fThread = thread;
	fRunning = true;
	return resume_thread(thread);
}

status_t
Animator::Stop()
{
	if (!fRunning)
		return B_OK;
	// Set before the release, so the woken thread finds it at the loop test.
	fQuit = true;
	status_t status = release_sem(fWake);
	fFinishing = fThread;
	fThread = 0;
	fRunning = false;
	return status;
}

void
Animator::Toggle()
{
	if (fRunning)
		Stop();
	else
		Start();
}

void
Animator::Halt()
{
	Stop();
	_Join();
}

bigtime_t
Animator::LockTimeout() const
{
	return std::clamp<bigtime_t>(fSnoozeDelay, 1000, 100000);
}

void
Animator::_Join()
{
	if (fFinishing < 0)
		return;
	status_t result;
	wait_for_thread(fFinishing, &result);
	fFinishing = -1;
	delete_sem(fWake);
	fWake = -1;
}

status_t
Animator::_Run(void* data)
{
	Animator* self = static_cast<Animator*>(data);
	while (!self->fQuit) {
		self->Anim();
		if (self->fQuit)
			break;
		// A release (Stop) ends the sleep at once.
		acquire_sem_etc(self->fWake, 1, B_RELATIVE_TIMEOUT, self->fSnoozeDelay);
	}
	return B_OK;
}
