// The thread table: POSIX threads with the platform's ids, full names, start-suspended life
// cycle, exit values and suspension.
#include <kernel/OS.h>
#include <kernel/ThreadPrivate.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace BPrivate {

enum class Phase
{
	kCreated,
	kRunning,
	kExited
};

struct ThreadRecord
{
	thread_id id = -1;
	bool foreign = false; // not started by spawn_thread
	thread_func function = nullptr;
	void* data = nullptr;
	pthread_t pthread{};
	pid_t tid = 0;

	std::mutex lock; // guards the fields below, and name
	std::condition_variable changed;
	std::string name;
	int32 priority = B_NORMAL_PRIORITY;
	std::atomic<Phase> phase{Phase::kCreated};
	status_t exitValue = B_OK;
	bool collected = false; // a waiter got the exit value

	std::atomic<bool> suspended{false};
	std::atomic<bool> killed{false};
	std::atomic<sem_id> blockedOn{-1};

	// Only the thread itself (and its signal handler) touches these.
	std::atomic<int32> criticalDepth{0};  // CriticalSections it is in
	std::atomic<bool> parkPending{false}; // a park signal arrived inside one
};

} // namespace BPrivate

using BPrivate::Phase;
using BPrivate::ThreadRecord;

namespace {

// Exited threads nobody waited for keep their exit value for a while; beyond this many the
// oldest are forgotten, so a program that never waits for its threads does not grow forever.
constexpr size_t kMaxUnwaitedExits = 4096;

struct ThreadTable
{
	std::mutex lock;
	std::map<thread_id, std::shared_ptr<ThreadRecord>> threads;
	std::deque<thread_id> unwaited;
	thread_id nextId = 1;
};

// Never destroyed: threads may still end while the process runs its exit handlers.
ThreadTable&
table()
{
	static ThreadTable* sTable = new ThreadTable;
	return *sTable;
}

std::shared_ptr<ThreadRecord>
lookup(thread_id id)
{
	ThreadTable& t = table();
	BPrivate::KernelLock guard(t.lock);
	auto found = t.threads.find(id);
	if (found == t.threads.end())
		return nullptr;
	return found->second;
}

void
mark_exited(const std::shared_ptr<ThreadRecord>& record)
{
	{
		BPrivate::KernelLock guard(record->lock);
		if (record->phase == Phase::kExited)
			return;
		record->phase = Phase::kExited;
		// Nobody can resume it any more, so it must not park on its way out.
		record->suspended = false;
	}
	record->changed.notify_all();

	ThreadTable& t = table();
	BPrivate::KernelLock guard(t.lock);
	t.unwaited.push_back(record->id);
	while (t.unwaited.size() > kMaxUnwaitedExits) {
		thread_id old = t.unwaited.front();
		t.unwaited.pop_front();
		auto found = t.threads.find(old);
		if (found != t.threads.end() && found->second->phase == Phase::kExited)
			t.threads.erase(found);
	}
}

// The calling thread's record. Its destructor runs when the thread ends, which is how the end
// of a thread the layer did not start becomes visible to wait_for_thread.
struct CurrentThread
{
	std::shared_ptr<ThreadRecord> record;

	~CurrentThread()
	{
		if (record)
			mark_exited(record);
	}
};

thread_local CurrentThread tCurrent;

thread_id
register_record(const std::shared_ptr<ThreadRecord>& record)
{
	ThreadTable& t = table();
	BPrivate::KernelLock guard(t.lock);
	if (t.nextId <= 0)
		return B_NO_MORE_THREADS;
	record->id = t.nextId++;
	t.threads[record->id] = record;
	return record->id;
}

// The name Linux shows (ps, debuggers): the first 15 bytes.
void
set_system_name(pthread_t thread, const std::string& name)
{
	char shortName[16];
	snprintf(shortName, sizeof shortName, "%s", name.c_str());
	pthread_setname_np(thread, shortName);
}

// Priorities become nice values: 10 is the process's normal level, lower priorities are nicer,
// higher ones are tried and silently stay normal when the process may not raise them.
void
apply_priority(pid_t tid, int32 priority)
{
	if (tid == 0)
		return;
	int niceness;
	if (priority >= B_REAL_TIME_DISPLAY_PRIORITY)
		niceness = -10;
	else if (priority > B_NORMAL_PRIORITY)
		niceness = -(priority - B_NORMAL_PRIORITY) / 2;
	else
		niceness = std::min(19, (B_NORMAL_PRIORITY - std::max<int32>(priority, 0)) * 2);
	if (setpriority(PRIO_PROCESS, tid, niceness) != 0 && niceness < 0)
		setpriority(PRIO_PROCESS, tid, 0);
}

// Suspension: the thread is sent a signal whose handler parks it until resumed. The record
// travels with the signal, so the handler touches no thread-local storage. Inside a
// CriticalSection the handler only notes the request; the section's end parks the thread.
int
suspend_signal()
{
	return SIGRTMAX - 3;
}

// Waits with the park signal blocked except inside sigsuspend, so that the resume signal
// cannot slip in between the test and the wait. The resume signal's handler runs inside
// sigsuspend and returns at once (the flag is already cleared).
void
park(ThreadRecord* record)
{
	int savedErrno = errno;
	sigset_t park, old;
	sigemptyset(&park);
	sigaddset(&park, suspend_signal());
	pthread_sigmask(SIG_BLOCK, &park, &old);
	sigset_t waitMask = old;
	sigdelset(&waitMask, suspend_signal());
	while (record->suspended.load())
		sigsuspend(&waitMask);
	pthread_sigmask(SIG_SETMASK, &old, nullptr);
	errno = savedErrno;
}

void
park_handler(int, siginfo_t* info, void*)
{
	ThreadRecord* record = static_cast<ThreadRecord*>(info->si_value.sival_ptr);
	if (record == nullptr)
		return;
	if (record->criticalDepth.load() > 0) {
		record->parkPending = true;
		return;
	}
	park(record);
}

void
install_park_handler()
{
	static std::once_flag sOnce;
	std::call_once(sOnce, [] {
		struct sigaction action = {};
		action.sa_sigaction = park_handler;
		action.sa_flags = SA_SIGINFO | SA_RESTART;
		sigemptyset(&action.sa_mask);
		sigaction(suspend_signal(), &action, nullptr);
	});
}

// Called with the record locked: a thread marks itself exited under that lock before it ends, so
// while the record says it runs, its pthread_t is valid (it may be detached). A thread resumed
// before it reached thread_start has no pthread_t of its own yet and needs no signal:
// thread_start looks at the flags itself.
status_t
signal_thread(ThreadRecord* record)
{
	if (record->phase != Phase::kRunning || record->tid == 0)
		return B_OK;
	union sigval value;
	value.sival_ptr = record;
	int error = pthread_sigqueue(record->pthread, suspend_signal(), value);
	return error == 0 ? status_t(B_OK) : status_t(B_BAD_THREAD_ID);
}

void*
thread_start(void* argument)
{
	auto* holder = static_cast<std::shared_ptr<ThreadRecord>*>(argument);
	std::shared_ptr<ThreadRecord> record = *holder;
	delete holder;
	tCurrent.record = record;

	{
		BPrivate::KernelLock guard(record->lock);
		record->pthread = pthread_self();
		record->tid = gettid();
		apply_priority(record->tid, record->priority);
		record->changed.wait(guard.Lock(), [&] { return record->phase != Phase::kCreated; });
		if (record->killed.load())
			return nullptr; // killed before it ever ran: tCurrent's end marks it exited
		// Suspended between its resumption and its start: the section's end parks it.
		if (record->suspended.load())
			record->parkPending = true;
	}

	// tCurrent marks the thread exited when it ends, by returning, by exit_thread or by a
	// kill request (both unwind the stack).
	status_t result = record->function(record->data);
	{
		BPrivate::KernelLock guard(record->lock);
		record->exitValue = result;
	}
	return nullptr;
}

} // namespace

namespace BPrivate {

// The record is taken as it is, not created: a thread without one has no id yet, so nobody can
// suspend it.
CriticalSection::CriticalSection() : fThread(tCurrent.record.get())
{
	if (fThread != nullptr)
		fThread->criticalDepth.fetch_add(1);
}

CriticalSection::~CriticalSection()
{
	if (fThread != nullptr && fThread->criticalDepth.fetch_sub(1) == 1 &&
	    fThread->parkPending.exchange(false))
		park(fThread);
}

ThreadRecord*
current_thread()
{
	if (!tCurrent.record) {
		auto record = std::make_shared<ThreadRecord>();
		record->foreign = true;
		record->pthread = pthread_self();
		record->tid = gettid();
		record->phase = Phase::kRunning;
		char name[64] = {};
		if (pthread_getname_np(pthread_self(), name, sizeof name) != 0)
			snprintf(name, sizeof name, "thread %d", static_cast<int>(record->tid));
		record->name = name;
		install_park_handler();
		register_record(record);
		tCurrent.record = record;
	}
	return tCurrent.record.get();
}

void
note_blocking(ThreadRecord* thread, sem_id sem)
{
	if (thread == nullptr)
		return;
	if (sem != -1 && thread->killed.load())
		exit_killed_thread();
	thread->blockedOn.store(sem);
}

bool
kill_requested(ThreadRecord* thread)
{
	return thread != nullptr && thread->killed.load();
}

void
exit_killed_thread()
{
	current_thread()->blockedOn.store(-1);
	exit_thread(B_INTERRUPTED);
}

} // namespace BPrivate

thread_id
spawn_thread(thread_func function, const char* name, int32 priority, void* data)
{
	if (function == nullptr)
		return B_BAD_VALUE;
	install_park_handler();

	auto record = std::make_shared<ThreadRecord>();
	record->function = function;
	record->data = data;
	record->name = name != nullptr ? name : "unnamed thread";
	record->priority = priority;
	thread_id id = register_record(record);
	if (id < 0)
		return id;

	pthread_attr_t attributes;
	pthread_attr_init(&attributes);
	pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
	auto* holder = new std::shared_ptr<ThreadRecord>(record);
	pthread_t thread;
	int error = pthread_create(&thread, &attributes, thread_start, holder);
	pthread_attr_destroy(&attributes);
	if (error != 0) {
		delete holder;
		BPrivate::KernelLock guard(table().lock);
		table().threads.erase(id);
		return B_NO_MORE_THREADS;
	}
	{
		BPrivate::KernelLock guard(record->lock);
		record->pthread = thread;
	}
	set_system_name(thread, record->name);
	return id;
}

status_t
resume_thread(thread_id id)
{
	std::shared_ptr<ThreadRecord> record = lookup(id);
	if (!record)
		return B_BAD_THREAD_ID;
	BPrivate::KernelLock guard(record->lock);
	if (record->phase == Phase::kExited)
		return B_BAD_THREAD_ID;
	if (record->phase == Phase::kCreated) {
		record->phase = Phase::kRunning;
		guard.Unlock();
		record->changed.notify_all();
		return B_OK;
	}
	if (!record->suspended.exchange(false))
		return B_BAD_THREAD_STATE;
	// Wakes the parked handler; it sees the flag cleared and returns.
	signal_thread(record.get());
	return B_OK;
}

status_t
suspend_thread(thread_id id)
{
	std::shared_ptr<ThreadRecord> record = lookup(id);
	if (!record)
		return B_BAD_THREAD_ID;
	install_park_handler();
	// Suspending oneself parks at the end of this section, once the record is unlocked.
	BPrivate::KernelLock guard(record->lock);
	if (record->phase == Phase::kExited)
		return B_BAD_THREAD_ID;
	if (record->phase == Phase::kCreated)
		return B_OK; // not started yet: already suspended
	if (record->suspended.exchange(true))
		return B_OK;
	return signal_thread(record.get());
}

status_t
wait_for_thread(thread_id id, status_t* _returnValue)
{
	std::shared_ptr<ThreadRecord> record = lookup(id);
	if (!record)
		return B_BAD_THREAD_ID;
	ThreadRecord* self = BPrivate::current_thread();
	if (record.get() == self)
		return B_NOT_ALLOWED;

	BPrivate::KernelLock guard(record->lock);
	if (record->phase == Phase::kCreated) {
		record->phase = Phase::kRunning;
		record->changed.notify_all();
	}
	self->blockedOn.store(BPrivate::kAsleep);
	record->changed.wait(guard.Lock(), [&] { return record->phase == Phase::kExited; });
	self->blockedOn.store(-1);
	status_t value = record->exitValue;
	bool first = !record->collected;
	record->collected = true;
	guard.Unlock();

	if (first) {
		ThreadTable& t = table();
		BPrivate::KernelLock tableGuard(t.lock);
		t.threads.erase(id);
		auto unwaited = std::find(t.unwaited.begin(), t.unwaited.end(), id);
		if (unwaited != t.unwaited.end())
			t.unwaited.erase(unwaited);
	}
	if (_returnValue != nullptr)
		*_returnValue = value;
	return B_OK;
}

status_t
kill_thread(thread_id id)
{
	std::shared_ptr<ThreadRecord> record = lookup(id);
	if (!record)
		return B_BAD_THREAD_ID;
	if (record.get() == BPrivate::current_thread())
		exit_thread(B_INTERRUPTED);
	{
		BPrivate::KernelLock guard(record->lock);
		if (record->phase == Phase::kExited)
			return B_BAD_THREAD_ID;
		record->killed.store(true);
		record->exitValue = B_INTERRUPTED;
		if (record->phase == Phase::kCreated)
			record->phase = Phase::kRunning; // lets it start only to end at once
		record->suspended.store(false);
		// The signal wakes it from a park or interrupts a sleep; the handler returns at once.
		signal_thread(record.get());
	}
	record->changed.notify_all();
	// A semaphore waiter is woken through its semaphore, outside the record's lock: a killed
	// waiter takes its own record's lock while it holds the semaphore's.
	sem_id sem = record->blockedOn.load();
	if (sem >= 0)
		BPrivate::interrupt_sem_waiter(sem, record.get());
	return B_OK;
}

void
exit_thread(status_t status)
{
	ThreadRecord* self = BPrivate::current_thread();
	{
		BPrivate::KernelLock guard(self->lock);
		self->exitValue = status;
	}
	// Unwinds the stack (destructors run); the thread-local record then marks the end.
	pthread_exit(nullptr);
}

thread_id
find_thread(const char* name)
{
	if (name == nullptr)
		return BPrivate::current_thread()->id;
	ThreadTable& t = table();
	BPrivate::KernelLock guard(t.lock);
	for (auto& [id, record] : t.threads) {
		BPrivate::KernelLock recordGuard(record->lock);
		if (record->phase != Phase::kExited && record->name == name)
			return id;
	}
	return B_NAME_NOT_FOUND;
}

status_t
rename_thread(thread_id id, const char* newName)
{
	if (newName == nullptr)
		return B_BAD_VALUE;
	std::shared_ptr<ThreadRecord> record = lookup(id);
	if (!record)
		return B_BAD_THREAD_ID;
	BPrivate::KernelLock guard(record->lock);
	if (record->phase == Phase::kExited)
		return B_BAD_THREAD_ID;
	record->name = newName;
	set_system_name(record->pthread, record->name);
	return B_OK;
}

status_t
set_thread_priority(thread_id id, int32 newPriority)
{
	if (newPriority < B_IDLE_PRIORITY || newPriority > B_REAL_TIME_PRIORITY)
		return B_BAD_VALUE;
	std::shared_ptr<ThreadRecord> record = lookup(id);
	if (!record)
		return B_BAD_THREAD_ID;
	BPrivate::KernelLock guard(record->lock);
	if (record->phase == Phase::kExited)
		return B_BAD_THREAD_ID;
	int32 old = record->priority;
	record->priority = newPriority;
	apply_priority(record->tid, newPriority);
	return old;
}

namespace {

// CPU times from /proc, in microseconds; zero when unavailable.
void
read_cpu_times(pid_t tid, bigtime_t* user, bigtime_t* kernel)
{
	*user = *kernel = 0;
	if (tid == 0)
		return;
	char path[64];
	snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
	FILE* file = fopen(path, "r");
	if (file == nullptr)
		return;
	char line[1024];
	size_t length = fread(line, 1, sizeof line - 1, file);
	fclose(file);
	line[length] = '\0';
	// The name field may contain spaces and parentheses: fields restart after the last ')'.
	const char* rest = strrchr(line, ')');
	if (rest == nullptr)
		return;
	unsigned long long utime = 0, stime = 0;
	// Fields 3..13 (state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt,
	// cmajflt) come before utime and stime.
	if (sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
	        &stime) != 2)
		return;
	long ticks = sysconf(_SC_CLK_TCK);
	if (ticks <= 0)
		return;
	*user = static_cast<bigtime_t>(utime) * 1000000 / ticks;
	*kernel = static_cast<bigtime_t>(stime) * 1000000 / ticks;
}

void
fill_info(ThreadRecord* record, thread_info* info)
{
	pid_t tid;
	{
		BPrivate::KernelLock guard(record->lock);
		info->thread = record->id;
		info->team = current_team();
		snprintf(info->name, sizeof info->name, "%s", record->name.c_str());
		info->priority = record->priority;
		sem_id blocked = record->blockedOn.load();
		info->sem = blocked >= 0 ? blocked : -1;
		if (record->phase == Phase::kCreated || record->suspended.load())
			info->state = B_THREAD_SUSPENDED;
		else if (blocked >= 0)
			info->state = B_THREAD_WAITING;
		else if (blocked == BPrivate::kAsleep)
			info->state = B_THREAD_ASLEEP;
		else
			info->state = B_THREAD_RUNNING;
		tid = record->tid;
		info->stack_base = nullptr;
		info->stack_end = nullptr;
		if (record->phase == Phase::kRunning) {
			pthread_attr_t attributes;
			if (pthread_getattr_np(record->pthread, &attributes) == 0) {
				void* base = nullptr;
				size_t size = 0;
				if (pthread_attr_getstack(&attributes, &base, &size) == 0) {
					info->stack_base = base;
					info->stack_end = static_cast<char*>(base) + size;
				}
				pthread_attr_destroy(&attributes);
			}
		}
	}
	read_cpu_times(tid, &info->user_time, &info->kernel_time);
}

} // namespace

status_t
get_thread_info(thread_id id, thread_info* info)
{
	if (info == nullptr)
		return B_BAD_VALUE;
	std::shared_ptr<ThreadRecord> record = lookup(id);
	if (!record || record->phase.load() == Phase::kExited)
		return B_BAD_THREAD_ID;
	fill_info(record.get(), info);
	return B_OK;
}

status_t
get_next_thread_info(team_id team, int32* cookie, thread_info* info)
{
	if (cookie == nullptr || info == nullptr)
		return B_BAD_VALUE;
	if (team != 0 && team != current_team())
		return B_BAD_TEAM_ID;
	std::shared_ptr<ThreadRecord> record;
	{
		ThreadTable& t = table();
		BPrivate::KernelLock guard(t.lock);
		for (auto it = t.threads.upper_bound(*cookie); it != t.threads.end(); ++it) {
			if (it->second->phase != Phase::kExited) {
				record = it->second;
				break;
			}
		}
	}
	if (!record)
		return B_BAD_VALUE;
	*cookie = record->id;
	fill_info(record.get(), info);
	return B_OK;
}

void
thread_yield()
{
	sched_yield();
}

namespace {

// The process id, asked of the kernel once per process: messengers compare teams on every send.
// A forked child learns its own at the fork.
std::atomic<team_id> sCurrentTeam{-1};

void
forget_team_after_fork()
{
	sCurrentTeam.store(-1, std::memory_order_relaxed);
}

} // namespace

team_id
current_team()
{
	team_id team = sCurrentTeam.load(std::memory_order_relaxed);
	if (team < 0) {
		static pthread_once_t once = PTHREAD_ONCE_INIT;
		pthread_once(&once, [] { pthread_atfork(nullptr, nullptr, forget_team_after_fork); });
		team = static_cast<team_id>(getpid());
		sCurrentTeam.store(team, std::memory_order_relaxed);
	}
	return team;
}
