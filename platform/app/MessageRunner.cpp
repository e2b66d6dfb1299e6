/*
 * Keeps the runners in one table keyed by token and sends for them from a single thread. Add,
 * SetInterval and SetCount change the table under fLock and signal fChanged; _Run then goes over
 * the runners, sends what is due and sleeps until the earliest next time. A BMessageRunner holds
 * only its token, and a negative token is the error that Add returned. The constructors add owned
 * runners, which the destructor removes; StartSending adds unowned ones, which _Run erases itself.
 */
#include <app/MessageRunner.h>

#include <kernel/OS.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

// The steady clock counts nanoseconds in 64 bits; later times are never reached.
constexpr bigtime_t kFarthestTime = INT64_MAX / 1000;

// `from` + `interval`, or kFarthestTime when that lies beyond what the clock can reach.
bigtime_t
time_after(bigtime_t from, bigtime_t interval)
{
	// The comparison subtracts instead of adding, so a huge interval cannot overflow. With from =
	// 1000, an interval of 500 gives 1500, and B_INFINITE_TIMEOUT gives kFarthestTime.
	return interval >= kFarthestTime - from ? kFarthestTime : from + interval;
}

struct Runner
{
	BMessenger target;
	BMessage message;
	BMessenger replyTo;
	bigtime_t interval = 0;
	int32 remaining = -1; // negative: no limit
	bigtime_t next = 0;
	bool owned = true; // false for StartSending: removed once done
};

// The runners of the process and the one thread that sends for them.
class RunnerTable
{
public:
	static RunnerTable& Default()
	{
		// Never destroyed: the timer thread may outlive static destruction.
		static RunnerTable* sTable = new RunnerTable;
		return *sTable;
	}

	int32 Add(const BMessenger& target, const BMessage* message, bigtime_t interval, int32 count,
	    const BMessenger& replyTo, bool owned)
	{
		if (message == nullptr || interval <= 0 || count == 0)
			return B_BAD_VALUE;
		std::lock_guard<std::mutex> guard(fLock);
		// The thread is started by the first valid Add. It blocks on fLock in _Run until this call
		// has filled in its runner; if spawning fails, fThread stays negative and the next Add
		// tries again.
		if (fThread < 0) {
			fThread = spawn_thread(_ThreadEntry, "message runner", B_NORMAL_PRIORITY, this);
			if (fThread < 0)
				return fThread;
			resume_thread(fThread);
		}
		int32 token = fNextToken++;
		Runner& runner = fRunners[token];
		runner.target = target;
		runner.message = *message;
		runner.replyTo = replyTo;
		runner.interval = interval;
		runner.remaining = count;
		runner.next = time_after(system_time(), interval);
		runner.owned = owned;
		fChanged.notify_one();
		return token;
	}

	void Remove(int32 token)
	{
		std::lock_guard<std::mutex> guard(fLock);
		// _Run sends while it holds fLock, so no copy goes out once this returns. No signal is
		// needed: a wait set for the erased runner ends with nothing due and is worked out anew.
		fRunners.erase(token);
	}

	status_t SetInterval(int32 token, bigtime_t interval)
	{
		if (interval <= 0)
			return B_BAD_VALUE;
		std::lock_guard<std::mutex> guard(fLock);
		Runner* runner = _Find(token);
		if (runner == nullptr)
			return B_BAD_VALUE;
		runner->interval = interval;
		runner->next = time_after(system_time(), interval);
		fChanged.notify_one();
		return B_OK;
	}

	status_t SetCount(int32 token, int32 count)
	{
		std::lock_guard<std::mutex> guard(fLock);
		Runner* runner = _Find(token);
		if (runner == nullptr)
			return B_BAD_VALUE;
		// A count of 0 ends the runner for good, since _Find no longer returns it; a negative
		// count lifts the limit.
		runner->remaining = count;
		fChanged.notify_one();
		return B_OK;
	}

	status_t GetInfo(int32 token, bigtime_t* interval, int32* count)
	{
		std::lock_guard<std::mutex> guard(fLock);
		Runner* runner = _Find(token);
		if (runner == nullptr)
			return B_BAD_VALUE;
		if (interval != nullptr)
			*interval = runner->interval;
		if (count != nullptr)
			*count = runner->remaining;
		return B_OK;
	}

private:
	// A runner that has sent its count is no longer found.
	Runner* _Find(int32 token)
	{
		auto found = fRunners.find(token);
		if (found == fRunners.end() || found->second.remaining == 0)
			return nullptr;
		return &found->second;
	}

	static status_t _ThreadEntry(void* data)
	{
		static_cast<RunnerTable*>(data)->_Run();
		return B_OK;
	}

	void _Run()
	{
		std::unique_lock<std::mutex> guard(fLock);
		while (true) {
			bigtime_t now = system_time();
			bigtime_t earliest = B_INFINITE_TIMEOUT;
			for (auto it = fRunners.begin(); it != fRunners.end();) {
				Runner& runner = it->second;
				if (runner.remaining != 0 && runner.next <= now) {
					// Local sends only queue the copy, so this never blocks the other runners.
					runner.target.SendMessage(&runner.message, runner.replyTo, 0);
					// The result of the send is not looked at, so a failed one uses up the count
					// too.
					if (runner.remaining > 0)
						runner.remaining--;
					// A late timer does not send a burst to catch up.
					runner.next = time_after(runner.next, runner.interval);
					// The schedule keeps its phase while on time: due at 1000 with interval 100
					// and sent at 1020, the next is 1100. Sent at 1350, 1100 has passed already,
					// so it becomes 1450.
					if (runner.next <= now)
						runner.next = time_after(now, runner.interval);
				}
				if (runner.remaining == 0 && !runner.owned) {
					it = fRunners.erase(it);
					continue;
				}
				// Runners at kFarthestTime set no deadline; if there are no others, the thread
				// waits for a signal alone.
				if (runner.remaining != 0 && runner.next < earliest && runner.next < kFarthestTime)
					earliest = runner.next;
				++it;
			}
			if (earliest == B_INFINITE_TIMEOUT) {
				fChanged.wait(guard);
			} else {
				auto until =
				    std::chrono::steady_clock::time_point(std::chrono::microseconds(earliest));
				// Takes system_time() and the steady clock to count from the same start. An early
				// wake-up does no harm, as the loop checks the times again.
				fChanged.wait_until(guard, until);
			}
		}
	}

	std::mutex fLock;
	std::condition_variable fChanged;
	std::map<int32, Runner> fRunners;
	int32 fNextToken = 1;
	thread_id fThread = -1;
};

} // namespace

BMessageRunner::BMessageRunner(
    BMessenger target, const BMessage* message, bigtime_t interval, int32 count) :
    fToken(RunnerTable::Default().Add(target, message, interval, count, BMessenger(), true))
{
}

BMessageRunner::BMessageRunner(
    BMessenger target, const BMessage& message, bigtime_t interval, int32 count) :
    BMessageRunner(target, &message, interval, count)
{
}

BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
    int32 count, BMessenger replyTo) :
    fToken(RunnerTable::Default().Add(target, message, interval, count, replyTo, true))
{
}

BMessageRunner::~BMessageRunner()
{
	if (fToken >= 0)
		RunnerTable::Default().Remove(fToken);
}

status_t
BMessageRunner::SetInterval(bigtime_t interval)
{
	return fToken < 0 ? fToken : RunnerTable::Default().SetInterval(fToken, interval);
}

status_t
BMessageRunner::SetCount(int32 count)
{
	return fToken < 0 ? fToken : RunnerTable::Default().SetCount(fToken, count);
}

status_t
BMessageRunner::GetInfo(bigtime_t* interval, int32* count) const
{
	return fToken < 0 ? fToken : RunnerTable::Default().GetInfo(fToken, interval, count);
}

status_t
BMessageRunner::StartSending(
    BMessenger target, const BMessage* message, bigtime_t interval, int32 count)
{
	return StartSending(target, message, interval, count, BMessenger());
}

status_t
BMessageRunner::StartSending(
    BMessenger target, const BMessage* message, bigtime_t interval, int32 count, BMessenger replyTo)
{
	// An unowned runner with no limit could never be stopped.
	if (count <= 0)
		return B_BAD_VALUE;
	int32 token = RunnerTable::Default().Add(target, message, interval, count, replyTo, false);
	return token < 0 ? token : B_OK;
}
