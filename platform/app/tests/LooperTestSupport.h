// Helpers for the looper tests: a log that outlives the loopers writing into it, and a looper
// that records what it receives.
#pragma once

#include <app/Looper.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace looper_testing {

// Longest a test waits for something that should happen at once; only a guard against hangs.
constexpr bigtime_t kHangGuard = 20000000;

// What loopers saw, in order. Owned by the test, so it can be read after a looper is gone.
class Log
{
public:
	Log() : fSem(create_sem(0, "log entries")) {}
	~Log() { delete_sem(fSem); }

	void Add(const std::string& entry)
	{
		{
			std::lock_guard<std::mutex> guard(fLock);
			fEntries.push_back(entry);
		}
		release_sem(fSem);
	}

	// Waits until count entries have been added since the last wait.
	bool WaitFor(int32 count)
	{
		return acquire_sem_etc(fSem, count, B_RELATIVE_TIMEOUT, kHangGuard) == B_OK;
	}

	std::vector<std::string> Entries()
	{
		std::lock_guard<std::mutex> guard(fLock);
		return fEntries;
	}

	std::string Joined()
	{
		std::string all;
		for (const std::string& entry : Entries())
			all += (all.empty() ? "" : " ") + entry;
		return all;
	}

private:
	std::mutex fLock;
	std::vector<std::string> fEntries;
	sem_id fSem;
};

// The four characters of a command, for readable logs.
inline std::string
command_name(uint32 what)
{
	std::string name;
	for (int shift = 24; shift >= 0; shift -= 8)
		name.push_back(static_cast<char>((what >> shift) & 0xff));
	return name;
}

// A looper that logs "<name>:<command>" for each message it receives.
class RecordingLooper : public BLooper
{
public:
	RecordingLooper(Log* log, const char* name = "recorder") : BLooper(name), fLog(log) {}

	void MessageReceived(BMessage* message) override
	{
		fLog->Add(std::string(Name()) + ":" + command_name(message->what));
	}

protected:
	Log* fLog;
};

// Ends a running looper from the test thread.
inline void
quit_looper(BLooper* looper)
{
	ASSERT_TRUE(looper->Lock());
	looper->Quit();
}

// Polls until cond holds; for hand-overs between threads without fixed sleeps.
template <typename Condition>
bool
wait_until(Condition cond)
{
	bigtime_t deadline = system_time() + kHangGuard;
	while (!cond()) {
		if (system_time() > deadline)
			return false;
		snooze(200);
	}
	return true;
}

} // namespace looper_testing
