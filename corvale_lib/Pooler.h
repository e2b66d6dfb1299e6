// KPooler: every feeder a program has started, in the order added; reclaims the finished ones and
// stops the feeders of one handler when that handler changes what it shows or goes away.
//
// The pooler owns its feeders: a feeder leaves the list only to be deleted. It is shared by every
// window of the program and called from each window's own thread, so the list is guarded by a
// lock; waiting for feeder threads to end happens outside it, so one window stopping its feeders
// never holds up another window adding or stopping its own.
#pragma once

#include <support/List.h>
#include <support/Locker.h>

class BHandler;
class KFeeder;

class KPooler : public BList
{
public:
	KPooler();
	~KPooler() override;

	// Reclaims the finished feeders, then takes the feeder and runs it.
	void AddFeeder(KFeeder* feeder);
	// Stops (waiting for each thread) and deletes every feeder of handler, or every feeder at all
	// when handler is null.
	void StopAll(BHandler* handler);
	// Deletes the finished feeders, last to first.
	void CleanUp();
	void SuspendAll(BHandler* handler);
	void ResumeAll(BHandler* handler);

private:
	void CleanUpLocked();

	BLocker fLock;
};

// The program's pooler: made at start by the programs that run feeders, deleted after the run.
extern KPooler* main_pooler;
