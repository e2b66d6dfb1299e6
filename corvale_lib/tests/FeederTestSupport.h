// A looper with one handler that records what the feeders post to it.
#pragma once

#include <app/Handler.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <kernel/OS.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace feeder_testing {

// Only a guard against hangs: what the tests wait for happens at once on any machine.
constexpr bigtime_t kHangGuard = 20000000;

class Recorder : public BHandler
{
public:
	Recorder() : BHandler("recorder") {}

	void MessageReceived(BMessage* message) override
	{
		std::lock_guard<std::mutex> guard(fLock);
		fMessages.push_back(*message);
		fChanged.notify_all();
	}

	// Waits until a message with `what` has arrived.
	bool WaitFor(uint32 what)
	{
		std::unique_lock<std::mutex> guard(fLock);
		return fChanged.wait_for(guard, std::chrono::microseconds(kHangGuard), [&] {
			for (const BMessage& m : fMessages) {
				if (m.what == what)
					return true;
			}
			return false;
		});
	}

	std::vector<BMessage> Messages()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fMessages;
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<BMessage> fMessages;
};

// A looper running on its own thread with a Recorder in it; quits on destruction.
class RecordingLooper
{
public:
	RecordingLooper() : fLooper(new BLooper("recording looper"))
	{
		fLooper->AddHandler(&recorder);
		fLooper->Run();
	}
	~RecordingLooper()
	{
		fLooper->Lock();
		fLooper->RemoveHandler(&recorder);
		fLooper->Quit();
	}
	// Waits until everything posted so far has been handled.
	void Idle() { BPrivate::wait_for_idle(BMessenger(fLooper), kHangGuard); }

	Recorder recorder;

private:
	BLooper* fLooper;
};

} // namespace feeder_testing
