/*
 * Builds a recursive lock from a one-unit semaphore and an atomically accessed owner id. Both ways
 * of locking go through _Acquire(), where the holder just raises fRecursion and other threads wait
 * on the semaphore. The last matching Unlock() clears the owner and gives the unit back.
 */
#include <support/Locker.h>

#include <support/Debug.h>

#include <cstdio>

BLocker::BLocker()
{
	_Init(nullptr);
}

BLocker::BLocker(const char* name)
{
	_Init(name);
}

BLocker::BLocker(bool)
{
	_Init(nullptr);
}

BLocker::BLocker(const char* name, bool)
{
	_Init(name);
}

BLocker::~BLocker()
{
	// Wakes every waiter with B_BAD_SEM_ID.
	delete_sem(fSemaphore);
}

void
BLocker::_Init(const char* name)
{
	snprintf(fName, sizeof fName, "%s", name != nullptr ? name : "some BLocker");
	fSemaphore = create_sem(1, fName);
	fOwner = -1;
	fRecursion = 0;
	fRequests = 0;
}

status_t
BLocker::InitCheck() const
{
	return fSemaphore >= 0 ? B_OK : fSemaphore;
}

bool
BLocker::Lock()
{
	return _Acquire(B_INFINITE_TIMEOUT) == B_OK;
}

status_t
BLocker::LockWithTimeout(bigtime_t timeout)
{
	return _Acquire(timeout);
}

status_t
BLocker::_Acquire(bigtime_t timeout)
{
	thread_id self = find_thread(nullptr);
	// A thread's id is stored here only by that thread, so a match cannot be undone by another
	// thread meanwhile.
	if (atomic_get(&fOwner) == self) {
		fRecursion++;
		return B_OK;
	}
	// Copy the semaphore: if the locker is deleted while we wait, `this` is gone when the wait
	// returns and nothing but the result may be used.
	sem_id sem = fSemaphore;
	atomic_add(&fRequests, 1);
	status_t status = acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, timeout);
	if (status == B_BAD_SEM_ID)
		return status;
	// A wait that timed out or was interrupted no longer counts as a request.
	if (status != B_OK) {
		atomic_add(&fRequests, -1);
		return status;
	}
	atomic_set(&fOwner, self);
	fRecursion = 1;
	return B_OK;
}

void
BLocker::Unlock()
{
	ASSERT_WITH_MESSAGE(
	    IsLocked(), "BLocker::Unlock called by a thread that does not hold the lock");
	if (--fRecursion > 0)
		return;
	// The owner is cleared before the release: the next holder may run at once, and a later store
	// would wipe out its id.
	atomic_set(&fOwner, -1);
	atomic_add(&fRequests, -1);
	release_sem(fSemaphore);
}

thread_id
BLocker::LockingThread() const
{
	return atomic_get(const_cast<vint32*>(&fOwner));
}

bool
BLocker::IsLocked() const
{
	return LockingThread() == find_thread(nullptr);
}

int32
BLocker::CountLocks() const
{
	return LockingThread() >= 0 ? fRecursion : 0;
}

int32
BLocker::CountLockRequests() const
{
	return atomic_get(const_cast<vint32*>(&fRequests));
}
