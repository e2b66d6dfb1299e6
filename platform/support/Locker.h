// BLocker: a named, recursive lock.
//
// The thread that holds the lock may lock it again; it is free once every Lock has its Unlock.
// Waiting threads queue in order on a counting semaphore. Deleting a locker while other threads
// wait on it is allowed: the waiters' Lock returns false and they must not touch the locker
// again. Unlocking a lock one does not hold is a programming error (debugger). Any thread.
#pragma once

#include <kernel/OS.h>
#include <support/SupportDefs.h>

class BLocker
{
public:
	BLocker();
	BLocker(const char* name);
	// The platform's "benaphore" choice is a speed hint; every locker here is the same.
	BLocker(bool benaphoreStyle);
	BLocker(const char* name, bool benaphoreStyle);
	virtual ~BLocker();

	status_t InitCheck() const;

	bool Lock();
	// B_OK, B_TIMED_OUT (B_WOULD_BLOCK for a zero timeout), or B_BAD_SEM_ID when the locker
	// went away while waiting.
	status_t LockWithTimeout(bigtime_t timeout);
	void Unlock();

	const char* Name() const { return fName; }
	// The holder, or -1.
	thread_id LockingThread() const;
	// Whether the calling thread holds the lock.
	bool IsLocked() const;
	// How many times the holder has locked it (0 when free).
	int32 CountLocks() const;
	// Threads holding or waiting for the lock.
	int32 CountLockRequests() const;
	sem_id Sem() const { return fSemaphore; }

private:
	BLocker(const BLocker&) = delete;
	BLocker& operator=(const BLocker&) = delete;

	void _Init(const char* name);
	status_t _Acquire(bigtime_t timeout);

	char fName[B_OS_NAME_LENGTH];
	sem_id fSemaphore;
	vint32 fOwner;
	int32 fRecursion; // only the holder touches it
	vint32 fRequests;
};
