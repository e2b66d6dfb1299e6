// Counting semaphores with FIFO hand-over.
//
// Each waiter queues with the count it needs; a release hands counts to the queue in order and
// wakes only the waiters it satisfied. A waiter that needs more than is available blocks the
// ones behind it, so a big request is never starved by small ones.
#include <kernel/OS.h>
#include <kernel/ThreadPrivate.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

using BPrivate::ThreadRecord;

namespace {

// Rounds of about half a microsecond each that an acquire waits awake before it sleeps.
const int kSpinRounds = 40;

struct Waiter
{
	Waiter(int32 count, ThreadRecord* thread) : count(count), thread(thread) {}

	int32 count;
	ThreadRecord* thread;
	bool granted = false;
	std::condition_variable wake;
};

struct Semaphore
{
	sem_id id;
	std::string name;
	std::mutex lock;
	// Changed only under the lock; read without it by an acquire that spins.
	std::atomic<int32> count;
	std::deque<Waiter*> waiters;
	// Set under the lock; read without it by the lookup cache.
	std::atomic<bool> deleted{false};
	thread_id latestHolder = -1;
};

struct SemaphoreTable
{
	std::mutex lock;
	std::unordered_map<sem_id, std::shared_ptr<Semaphore>> sems;
	sem_id nextId = 1;
};

SemaphoreTable&
table()
{
	static SemaphoreTable* sTable = new SemaphoreTable;
	return *sTable;
}

// The semaphores a thread used last, so that a looper's and its senders' every acquire and
// release need not take the table's lock. Ids are never reused, so an entry stays right for its
// id; one whose semaphore was deleted is passed over (and the table says it is gone).
struct LookupCache
{
	static constexpr size_t kEntries = 4;
	std::array<sem_id, kEntries> ids{};
	std::array<std::shared_ptr<Semaphore>, kEntries> sems;
	size_t next = 0;
};

std::shared_ptr<Semaphore>
lookup(sem_id id)
{
	static thread_local LookupCache cache;
	for (size_t i = 0; i < LookupCache::kEntries; i++) {
		if (cache.ids[i] == id && cache.sems[i] && !cache.sems[i]->deleted.load())
			return cache.sems[i];
	}
	std::shared_ptr<Semaphore> sem;
	{
		SemaphoreTable& t = table();
		BPrivate::KernelLock guard(t.lock);
		auto found = t.sems.find(id);
		if (found == t.sems.end())
			return nullptr;
		sem = found->second;
	}
	size_t slot = cache.next++ % LookupCache::kEntries;
	cache.ids[slot] = id;
	cache.sems[slot] = sem;
	return sem;
}

// Hands the available count to the queue in order. Called with the semaphore locked.
void
grant_waiters(Semaphore& sem)
{
	while (!sem.waiters.empty() && sem.waiters.front()->count <= sem.count) {
		Waiter* waiter = sem.waiters.front();
		sem.waiters.pop_front();
		sem.count -= waiter->count;
		waiter->granted = true;
		waiter->wake.notify_one();
	}
}

void
remove_waiter(Semaphore& sem, Waiter* waiter)
{
	for (auto it = sem.waiters.begin(); it != sem.waiters.end(); ++it) {
		if (*it == waiter) {
			sem.waiters.erase(it);
			break;
		}
	}
	// Whoever queued behind this waiter may be satisfiable now.
	grant_waiters(sem);
}

// The steady clock counts nanoseconds in 64 bits. Deadlines it cannot hold (beyond some 292
// years of uptime) are never reached: waiting for them is waiting without a timeout.
constexpr bigtime_t kFarthestDeadline = INT64_MAX / 1000;

} // namespace

namespace BPrivate {

void
interrupt_sem_waiter(sem_id id, ThreadRecord* thread)
{
	std::shared_ptr<Semaphore> sem = lookup(id);
	if (!sem)
		return;
	BPrivate::KernelLock guard(sem->lock);
	for (Waiter* waiter : sem->waiters) {
		if (waiter->thread == thread)
			waiter->wake.notify_one();
	}
}

} // namespace BPrivate

sem_id
create_sem(int32 count, const char* name)
{
	if (count < 0)
		return B_BAD_VALUE;
	auto sem = std::make_shared<Semaphore>();
	sem->name = name != nullptr ? name : "unnamed semaphore";
	sem->count = count;
	SemaphoreTable& t = table();
	BPrivate::KernelLock guard(t.lock);
	if (t.nextId <= 0)
		return B_NO_MORE_SEMS;
	sem->id = t.nextId++;
	t.sems[sem->id] = sem;
	return sem->id;
}

status_t
delete_sem(sem_id id)
{
	std::shared_ptr<Semaphore> sem;
	{
		SemaphoreTable& t = table();
		BPrivate::KernelLock guard(t.lock);
		auto found = t.sems.find(id);
		if (found == t.sems.end())
			return B_BAD_SEM_ID;
		sem = found->second;
		t.sems.erase(found);
	}
	// Waiters hold their own reference to the semaphore; they wake, see it deleted and leave.
	BPrivate::KernelLock guard(sem->lock);
	sem->deleted = true;
	for (Waiter* waiter : sem->waiters)
		waiter->wake.notify_one();
	sem->waiters.clear();
	return B_OK;
}

status_t
acquire_sem(sem_id id)
{
	return acquire_sem_etc(id, 1, 0, B_INFINITE_TIMEOUT);
}

status_t
acquire_sem_etc(sem_id id, int32 count, uint32 flags, bigtime_t timeout)
{
	if (count < 1)
		return B_BAD_VALUE;
	std::shared_ptr<Semaphore> sem = lookup(id);
	if (!sem)
		return B_BAD_SEM_ID;
	ThreadRecord* self = BPrivate::current_thread();
	thread_id selfId = find_thread(nullptr);

	BPrivate::KernelLock guard(sem->lock);
	if (sem->deleted)
		return B_BAD_SEM_ID;
	if (sem->waiters.empty() && sem->count >= count) {
		sem->count -= count;
		sem->latestHolder = selfId;
		return B_OK;
	}
	// A release often follows within microseconds (a looper fed message after message): wait
	// for it a little before going to sleep, which spares both threads a kernel round trip.
	if (timeout != 0 || (flags & (B_RELATIVE_TIMEOUT | B_ABSOLUTE_TIMEOUT)) == 0) {
		for (int spin = 0; spin < kSpinRounds && sem->waiters.empty(); spin++) {
			// Watching the count, not taking the lock, until it looks enough: the releasing
			// thread then finds the lock free.
			guard.Lock().unlock();
			for (; spin < kSpinRounds && sem->count.load(std::memory_order_relaxed) < count;
			     spin++) {
				for (int i = 0; i < 64; i++)
					__builtin_ia32_pause();
			}
			guard.Lock().lock();
			if (sem->deleted)
				return B_BAD_SEM_ID;
			if (sem->waiters.empty() && sem->count >= count) {
				sem->count -= count;
				sem->latestHolder = selfId;
				return B_OK;
			}
		}
	}

	bool bounded = false;
	bigtime_t deadline = 0;
	if ((flags & B_RELATIVE_TIMEOUT) != 0 && timeout != B_INFINITE_TIMEOUT) {
		if (timeout <= 0)
			return B_WOULD_BLOCK;
		bigtime_t now = system_time();
		if (timeout < kFarthestDeadline - now) {
			bounded = true;
			deadline = now + timeout;
		}
	} else if ((flags & B_ABSOLUTE_TIMEOUT) != 0 && timeout != B_INFINITE_TIMEOUT) {
		if (timeout <= system_time())
			return B_TIMED_OUT;
		bounded = timeout < kFarthestDeadline;
		deadline = bounded ? timeout : 0;
	}

	// Ends the thread here when it was killed, before it is queued.
	BPrivate::note_blocking(self, id);
	Waiter waiter(count, self);
	sem->waiters.push_back(&waiter);
	auto until = std::chrono::steady_clock::time_point(std::chrono::microseconds(deadline));
	status_t result = B_OK;
	while (!waiter.granted) {
		if (sem->deleted) {
			result = B_BAD_SEM_ID;
			break;
		}
		if (BPrivate::kill_requested(self)) {
			remove_waiter(*sem, &waiter);
			guard.Unlock();
			BPrivate::exit_killed_thread();
		}
		if (!bounded) {
			waiter.wake.wait(guard.Lock());
		} else if (waiter.wake.wait_until(guard.Lock(), until) == std::cv_status::timeout &&
		           !waiter.granted && !sem->deleted) {
			remove_waiter(*sem, &waiter);
			result = B_TIMED_OUT;
			break;
		}
	}
	BPrivate::note_blocking(self, -1);
	if (result == B_OK)
		sem->latestHolder = selfId;
	return result;
}

status_t
release_sem(sem_id id)
{
	return release_sem_etc(id, 1, 0);
}

status_t
release_sem_etc(sem_id id, int32 count, uint32 flags)
{
	if (count < 0 || (count == 0 && (flags & B_RELEASE_ALL) == 0))
		return B_BAD_VALUE;
	std::shared_ptr<Semaphore> sem = lookup(id);
	if (!sem)
		return B_BAD_SEM_ID;
	BPrivate::KernelLock guard(sem->lock);
	if (sem->deleted)
		return B_BAD_SEM_ID;
	if ((flags & B_RELEASE_IF_WAITING_ONLY) != 0 && sem->waiters.empty())
		return B_OK;
	if ((flags & B_RELEASE_ALL) != 0) {
		// Exactly what the waiters need, so every waiter runs and the count stays.
		int64 needed = 0;
		for (Waiter* waiter : sem->waiters)
			needed += waiter->count;
		needed -= sem->count;
		count = needed > 0 ? static_cast<int32>(std::min<int64>(needed, INT32_MAX)) : 0;
	}
	if (count > INT32_MAX - sem->count)
		return B_BAD_VALUE;
	sem->count += count;
	grant_waiters(*sem);
	return B_OK;
}

status_t
get_sem_count(sem_id id, int32* threadCount)
{
	if (threadCount == nullptr)
		return B_BAD_VALUE;
	std::shared_ptr<Semaphore> sem = lookup(id);
	if (!sem)
		return B_BAD_SEM_ID;
	BPrivate::KernelLock guard(sem->lock);
	if (sem->waiters.empty()) {
		*threadCount = sem->count;
	} else {
		int64 waiting = 0;
		for (Waiter* waiter : sem->waiters)
			waiting += waiter->count;
		*threadCount = static_cast<int32>(std::max<int64>(sem->count - waiting, INT32_MIN));
	}
	return B_OK;
}

status_t
get_sem_info(sem_id id, sem_info* info)
{
	if (info == nullptr)
		return B_BAD_VALUE;
	status_t status = get_sem_count(id, &info->count);
	if (status != B_OK)
		return status;
	std::shared_ptr<Semaphore> sem = lookup(id);
	if (!sem)
		return B_BAD_SEM_ID;
	BPrivate::KernelLock guard(sem->lock);
	info->sem = id;
	info->team = current_team();
	snprintf(info->name, sizeof info->name, "%s", sem->name.c_str());
	info->latest_holder = sem->latestHolder;
	return B_OK;
}

status_t
set_sem_owner(sem_id id, team_id team)
{
	// Semaphores never leave the process.
	if (!lookup(id))
		return B_BAD_SEM_ID;
	return team == current_team() ? status_t(B_OK) : status_t(B_BAD_TEAM_ID);
}
