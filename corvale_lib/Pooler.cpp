/*
 * Keeps started feeders in one list and ends them in two ways: finished ones are deleted while the
 * lock is held, whereas stopping first unlinks the matching ones under the lock and then calls
 * Quit on each without it.
 */
#include "corvale_lib/Pooler.h"

#include "corvale_lib/Feeder.h"

#include <support/Autolock.h>

#include <vector>

KPooler* main_pooler = nullptr;

KPooler::KPooler() : BList(20), fLock("pooler")
{
}

KPooler::~KPooler()
{
	StopAll(nullptr);
}

void
KPooler::AddFeeder(KFeeder* feeder)
{
	BAutolock lock(fLock);
	CleanUpLocked();
	if (feeder == nullptr)
		return;
	AddItem(feeder);
	feeder->Run();
}

void
KPooler::StopAll(BHandler* handler)
{
	std::vector<KFeeder*> stopping;
	{
		BAutolock lock(fLock);
		// RemoveItem shifts later items down, so i advances only when a feeder stays: after index
		// 2 is removed, the old index 3 is examined at 2.
		for (int32 i = 0; i < CountItems();) {
			auto* feeder = static_cast<KFeeder*>(ItemAt(i));
			if (handler == nullptr || feeder->Owner() == handler) {
				RemoveItem(i);
				stopping.push_back(feeder);
			} else {
				i++;
			}
		}
	}
	for (KFeeder* feeder : stopping)
		feeder->Quit();
}

void
KPooler::CleanUp()
{
	BAutolock lock(fLock);
	CleanUpLocked();
}

void
KPooler::CleanUpLocked()
{
	// The caller must hold fLock. Going backwards, a removal shifts only items already checked.
	for (int32 i = CountItems() - 1; i >= 0; i--) {
		auto* feeder = static_cast<KFeeder*>(ItemAt(i));
		if (feeder->State() == kFeederFinished) {
			RemoveItem(i);
			delete feeder;
		}
	}
}

void
KPooler::SuspendAll(BHandler* handler)
{
	BAutolock lock(fLock);
	for (int32 i = 0; i < CountItems(); i++) {
		auto* feeder = static_cast<KFeeder*>(ItemAt(i));
		if (handler == nullptr || feeder->Owner() == handler)
			feeder->Suspend();
	}
}

void
KPooler::ResumeAll(BHandler* handler)
{
	BAutolock lock(fLock);
	for (int32 i = 0; i < CountItems(); i++) {
		auto* feeder = static_cast<KFeeder*>(ItemAt(i));
		if (handler == nullptr || feeder->Owner() == handler)
			feeder->Resume();
	}
}
