// BAutolock: holds a lock for the lifetime of a scope.
//
// Works with a BLocker and with anything that has bool Lock() and void Unlock() (a BLooper, a
// BWindow). Check IsLocked(): locking can fail (a looper that is gone). Unlock() releases early.
#pragma once

#include <support/Locker.h>

class BAutolock
{
public:
	BAutolock(BLocker* locker) :
	    fObject(locker), fUnlock(&UnlockAs<BLocker>), fLocked(locker != nullptr && locker->Lock())
	{
	}

	BAutolock(BLocker& locker) : BAutolock(&locker) {}

	template <typename Lockable>
	BAutolock(Lockable* lockable) :
	    fObject(lockable), fUnlock(&UnlockAs<Lockable>),
	    fLocked(lockable != nullptr && lockable->Lock())
	{
	}

	~BAutolock() { Unlock(); }

	bool IsLocked() const { return fLocked; }

	void Unlock()
	{
		if (fLocked) {
			fLocked = false;
			fUnlock(fObject);
		}
	}

private:
	BAutolock(const BAutolock&) = delete;
	BAutolock& operator=(const BAutolock&) = delete;

	template <typename Lockable> static void UnlockAs(void* object)
	{
		static_cast<Lockable*>(object)->Unlock();
	}

	void* fObject;
	void (*fUnlock)(void*);
	bool fLocked;
};
