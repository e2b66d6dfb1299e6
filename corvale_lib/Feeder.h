// KFeeder: one piece of background work on a thread of its own ("feeder"), reporting to one
// handler, its owner, only by posting messages to the owner's looper.
//
// A feeder is made by its owner on the owner's window thread and handed to the program's pooler
// (KPooler), which runs, stops and deletes it. Main() is the thread's body; it reads State()
// before each unit of work and returns once the state is no longer kFeederRunning. The state is
// the only field both threads touch.
#pragma once

#include <app/Messenger.h>
#include <kernel/OS.h>

#include <atomic>

class BHandler;
class BMessage;

enum {
	kFeederIdle = 0,
	kFeederRunning = 1,
	kFeederStopping = 2,
	kFeederFinished = 3,
};

class KFeeder
{
public:
	KFeeder(BHandler* owner, int32 priority);
	virtual ~KFeeder();

	virtual int32 Main() = 0;

	// Spawns the thread and starts it; called by the pooler, on the owner's thread.
	void Run();
	void Suspend();
	void Resume();
	// Asks a running feeder to stop, waits for its thread, and deletes the feeder: the caller
	// must not touch it afterwards. Returns 0.
	int32 Quit();
	// Quit, unless handler is given and is not the owner (then nothing happens).
	int32 StopAndQuit(BHandler* handler);
	// Declares the work done, so that the pooler may reclaim the feeder.
	void GameOver() { fState.store(kFeederFinished); }

	int32 State() const { return fState.load(std::memory_order_relaxed); }
	BHandler* Owner() const { return fOwner; }
	thread_id Thread() const { return fThread; }

protected:
	// Posts to the owner's looper with the owner as target. Fails (nothing delivered) when the
	// feeder has no owner or the owner's looper has gone.
	status_t PostToOwner(BMessage* message);
	// The same for a message made only to be posted: it is handed over without a copy and
	// belongs to the owner's looper from here on, whether or not the post succeeds.
	status_t PostToOwnerDetached(BMessage* message);

private:
	friend class KPooler;

	static int32 thread_func(void* feeder);
	// Sets a running feeder to stopping (waking it if suspended) and waits for its thread.
	void StopAndWait();

	BHandler* fOwner;
	int32 fPriority;
	thread_id fThread = -1;
	std::atomic<int32> fState{kFeederIdle};
	std::atomic<bool> fSuspended{false};
	BMessenger fOwnerMessenger;
};
