#include "corvale_lib/Feeder.h"

#include <app/Handler.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <app/MessageDelivery.h>

KFeeder::KFeeder(BHandler* owner, int32 priority) : fOwner(owner), fPriority(priority)
{
}

KFeeder::~KFeeder() = default;

int32
KFeeder::thread_func(void* data)
{
	auto* feeder = static_cast<KFeeder*>(data);
	int32 result = feeder->Main();
	// The last touch of the feeder: from here on the pooler may delete it at any moment.
	feeder->fState.store(kFeederFinished);
	return result;
}

void
KFeeder::Run()
{
	// The messenger is made here, on the owner's thread, while the owner is surely in its looper;
	// posting through it later fails cleanly if that looper has gone meanwhile.
	if (fOwner != nullptr && fOwner->Looper() != nullptr)
		fOwnerMessenger = BMessenger(fOwner, fOwner->Looper());
	fState.store(kFeederRunning);
	fThread = spawn_thread(thread_func, "feeder", fPriority, this);
	if (fThread < 0) {
		fState.store(kFeederFinished);
		return;
	}
	resume_thread(fThread);
}

void
KFeeder::Suspend()
{
	if (fThread < 0 || State() == kFeederFinished)
		return;
	fState.store(kFeederRunning);
	if (suspend_thread(fThread) == B_OK)
		fSuspended.store(true);
}

void
KFeeder::Resume()
{
	if (fThread < 0 || State() == kFeederFinished)
		return;
	fState.store(kFeederRunning);
	fSuspended.store(false);
	resume_thread(fThread);
}

void
KFeeder::StopAndWait()
{
	int32 running = kFeederRunning;
	if (!fState.compare_exchange_strong(running, kFeederStopping))
		return; // finished (or never started): nothing to wait for
	// A suspended thread cannot see the request until it runs again.
	if (fSuspended.exchange(false))
		resume_thread(fThread);
	status_t ignored;
	wait_for_thread(fThread, &ignored);
}

int32
KFeeder::Quit()
{
	StopAndWait();
	delete this;
	return 0;
}

int32
KFeeder::StopAndQuit(BHandler* handler)
{
	if (handler != nullptr && handler != fOwner)
		return 0;
	return Quit();
}

status_t
KFeeder::PostToOwner(BMessage* message)
{
	if (fOwner == nullptr || !fOwnerMessenger.IsValid())
		return B_BAD_HANDLER;
	return fOwnerMessenger.SendMessage(message, static_cast<BHandler*>(nullptr), 0);
}

status_t
KFeeder::PostToOwnerDetached(BMessage* message)
{
	if (fOwner == nullptr || !fOwnerMessenger.IsValid()) {
		delete message;
		return B_BAD_HANDLER;
	}
	return BPrivate::deliver_detached(fOwnerMessenger, message);
}
