/*
 * Runs a thread that takes messages from a queue and hands them to handlers while the looper is
 * locked. _Enqueue puts a message in fQueue and releases fPortSem; _Loop acquires that semaphore,
 * takes the lock and passes one message to _DispatchOne. The registry's mutex protects the
 * question of whether a looper still exists, while fLockSem, fOwner and fOwnerCount together form
 * the recursive lock. Quit sets fTerminating, which makes the loop end with the lock held and its
 * thread delete the object.
 */
#include <app/Looper.h>

#include <app/LooperRegistry.h>
#include <app/MessageDelivery.h>
#include <app/MessageFilter.h>
#include <app/MessageQueue.h>
#include <app/Messenger.h>
#include <support/Debug.h>

using BPrivate::DeliveryInfo;
using BPrivate::LooperRegistry;

namespace {

// The probe wait_for_idle sends; answered by the loop itself, never dispatched to handlers.
constexpr uint32 kIdleProbe = '_ILP';

} // namespace

BLooper::BLooper(const char* name, int32 priority, int32) :
    BHandler(name), fRunCalled(false), fTerminating(false), fLooperToken(-1), fPriority(priority),
    fThread(-1), fOwner(-1), fOwnerCount(0), fQueue(new BMessageQueue), fCurrentMessage(nullptr),
    fHandlers(20), fPreferred(nullptr), fCommonFilters(nullptr)
{
	// The lock starts taken: the creating thread holds it until Run().
	fLockSem = create_sem(0, "looper lock");
	// Starts at zero, so the loop sleeps until _Enqueue or _WakeUp releases it.
	fPortSem = create_sem(0, "looper queue");
	// Ownership is recorded by hand, since nobody acquired the semaphore. Further Lock() calls by
	// the creator count up from 1.
	fOwner = find_thread(nullptr);
	fOwnerCount = 1;
	fConstructionLock = true;
	{
		LooperRegistry& registry = LooperRegistry::Default();
		std::lock_guard<std::mutex> guard(registry.Mutex());
		fLooperToken = registry.AddLooper(this);
	}
	// The looper is its own first handler, at index 0. This must follow the registration:
	// AddHandler asserts IsLocked(), which is false for a looper the registry does not know.
	AddHandler(this);
}

BLooper::~BLooper()
{
	ASSERT_WITH_MESSAGE(!fRunCalled || fTerminating || find_thread(nullptr) == fThread,
	    "a running BLooper was deleted; end it with Quit()");
	{
		// From here on nobody finds this looper: no new posts, Lock() fails.
		LooperRegistry& registry = LooperRegistry::Default();
		std::lock_guard<std::mutex> guard(registry.Mutex());
		// _Enqueue holds the same mutex while it uses fQueue, so after this no poster can be
		// adding to the queue deleted below.
		registry.RemoveLooper(this);
	}
	// Messages still queued are freed; their waiting senders get B_NO_REPLY.
	delete fQueue;
	fQueue = nullptr;
	delete fCurrentMessage;
	fCurrentMessage = nullptr;

	SetCommonFilterList(nullptr);
	// Handlers are detached, not deleted. The looper is in this list too; clearing its own fLooper
	// keeps ~BHandler from calling RemoveHandler when the BLooper part is already destroyed.
	for (int32 i = fHandlers.CountItems() - 1; i >= 0; i--) {
		auto* handler = static_cast<BHandler*>(fHandlers.ItemAt(i));
		handler->_SetLooper(nullptr);
		// Only links to this looper are cut; links between handlers stay as they were set.
		if (handler->fNextHandler == this)
			handler->fNextHandler = nullptr;
	}
	fHandlers.MakeEmpty();
	fPreferred = nullptr;

	// Threads waiting for the lock wake with an error.
	delete_sem(fPortSem);
	delete_sem(fLockSem);
}

// #pragma mark - posting

status_t
BLooper::PostMessage(uint32 command)
{
	BMessage message(command);
	return _Post(&message, B_NULL_TOKEN, nullptr);
}

status_t
BLooper::PostMessage(BMessage* message)
{
	return _Post(message, B_NULL_TOKEN, nullptr);
}

status_t
BLooper::PostMessage(uint32 command, BHandler* handler, BHandler* replyTo)
{
	BMessage message(command);
	return PostMessage(&message, handler, replyTo);
}

status_t
BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo)
{
	// The preferred handler is looked up at dispatch, not here, so a change made while the message
	// is queued still counts.
	if (handler == nullptr)
		return _Post(message, B_PREFERRED_TOKEN, replyTo);
	if (handler->Looper() != this)
		return B_MISMATCHED_VALUES;
	return _Post(message, handler->Token(), replyTo);
}

status_t
BLooper::_Post(BMessage* message, int32 handlerToken, BHandler* replyTo)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	// Only the pointer is compared here, so posting to a looper that is gone is an error
	// rather than a use of freed memory.
	int32 token;
	{
		LooperRegistry& registry = LooperRegistry::Default();
		std::lock_guard<std::mutex> guard(registry.Mutex());
		token = registry.TokenOf(this);
	}
	if (token < 0)
		return B_BAD_PORT_ID;
	BMessenger target;
	target.SetTo(current_team(), token, handlerToken);
	BMessenger replyMessenger;
	if (replyTo != nullptr)
		replyMessenger.SetTo(replyTo);
	return BPrivate::deliver_message(target, message, replyMessenger, nullptr, nullptr);
}

status_t
BLooper::_Enqueue(int32 token, BMessage* message)
{
	sem_id port = -1;
	{
		LooperRegistry& registry = LooperRegistry::Default();
		std::lock_guard<std::mutex> guard(registry.Mutex());
		// Lookup and queueing share one hold of the mutex. The destructor needs it to unregister,
		// so the looper cannot go away between the two.
		BLooper* looper = registry.LooperFor(token);
		if (looper != nullptr) {
			looper->fQueue->AddMessage(message);
			port = looper->fPortSem;
		}
	}
	if (port >= 0) {
		// Woken outside the registry's lock: the waking may enter the kernel, and the woken
		// looper's first step takes that lock. A looper that has gone meanwhile deleted the
		// semaphore (ids are never reused), and its queue with the message.
		release_sem(port);
		return B_OK;
	}
	// The message was handed over by the caller, so it is freed here when there is no looper to
	// take it.
	delete message;
	return B_BAD_PORT_ID;
}

// #pragma mark - dispatching

bool
BLooper::_Loop()
{
	while (true) {
		status_t status = acquire_sem(fPortSem);
		// An interrupted wait took nothing from the semaphore, so it is simply repeated.
		if (status == B_INTERRUPTED)
			continue;
		if (status != B_OK)
			return false;
		if (_LockLooper(this, -1, B_INFINITE_TIMEOUT) != B_OK)
			return false;
		// Checked before a message is taken: after a Quit() from another thread, what is still
		// queued is left for the destructor to free.
		if (fTerminating)
			return true;
		BMessage* message = fQueue->NextMessage();
		if (message != nullptr)
			_DispatchOne(message);
		// The dispatch may have called Quit(), which in this thread only sets the flag. Returning
		// without Unlock() keeps other threads out until the looper is deleted.
		if (fTerminating)
			return true;
		Unlock();
	}
}

void
BLooper::_DispatchOne(BMessage* message)
{
	DeliveryInfo* info = DeliveryInfo::Get(message);
	if (info != nullptr)
		info->delivered = true;
	// Remembered so that a dispatch made inside another one gives the outer message back to
	// CurrentMessage() afterwards.
	BMessage* outer = fCurrentMessage;
	fCurrentMessage = message;

	// Both the code and the null target must match; a message with the same code sent to a
	// particular handler is dispatched as usual.
	if (message->what == kIdleProbe && info != nullptr && info->targetToken == B_NULL_TOKEN) {
		BMessage reply(B_REPLY);
		// The probe itself has already left the queue, so this tells whether anything is waiting
		// behind it.
		reply.AddBool("empty", fQueue->IsEmpty());
		message->SendReply(&reply);
	} else {
		// The common filters run first and may choose another handler; the filters run next are
		// those of the handler they chose.
		BHandler* handler = _ResolveTarget(message);
		if (handler != nullptr && fCommonFilters != nullptr)
			handler = _ApplyFilters(fCommonFilters, message, handler);
		if (handler != nullptr && handler->fLooper == this && handler->fFilters != nullptr)
			handler = _ApplyFilters(handler->fFilters, message, handler);
		// Tested again because a filter may have redirected the message to a handler outside this
		// looper, or removed the handler from it. Such a message is dropped.
		if (handler != nullptr && handler->fLooper == this)
			DispatchMessage(message, handler);
	}

	// Deleting an unanswered message tells a waiting sender B_NO_REPLY.
	BMessage* done = fCurrentMessage;
	fCurrentMessage = outer;
	// Null when DetachCurrentMessage() was called during the dispatch, and then nothing is
	// deleted.
	delete done;
}

BHandler*
BLooper::_ResolveTarget(BMessage* message)
{
	DeliveryInfo* info = DeliveryInfo::Get(message);
	int32 token = info != nullptr ? info->targetToken : B_NULL_TOKEN;
	// A message without delivery information also ends up here and goes to the looper itself.
	if (token == B_NULL_TOKEN)
		return this;
	if (token == B_PREFERRED_TOKEN)
		return fPreferred != nullptr ? fPreferred : this;
	LooperRegistry& registry = LooperRegistry::Default();
	std::lock_guard<std::mutex> guard(registry.Mutex());
	BHandler* handler = registry.HandlerFor(token);
	// A handler that left this looper no longer gets its messages.
	return handler != nullptr && handler->fLooper == this ? handler : nullptr;
}

// Each filter gets the address of target, so it sees the handler chosen by the filters before it.
// The walk stays on the same list even when the target changes. Null means that the message is to
// be dropped, either because a filter skipped it or because it cleared the target.
BHandler*
BLooper::_ApplyFilters(BList* filters, BMessage* message, BHandler* target)
{
	for (int32 i = 0; i < filters->CountItems(); i++) {
		auto* filter = static_cast<BMessageFilter*>(filters->ItemAt(i));
		if (!filter->_Matches(message))
			continue;
		if (filter->_Run(message, &target) == B_SKIP_MESSAGE || target == nullptr)
			return nullptr;
	}
	return target;
}

void
BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
	// The same code sent to another handler is an ordinary message and does not end the looper.
	if (message->what == B_QUIT_REQUESTED && handler == this) {
		_QuitRequested(message);
		return;
	}
	handler->MessageReceived(message);
}

void
BLooper::_QuitRequested(BMessage* message)
{
	bool quit = QuitRequested();
	// Answered before Quit(), which may delete the looper.
	if (message->IsSourceWaiting()) {
		BMessage reply(B_REPLY);
		reply.AddBool("result", quit);
		message->SendReply(&reply);
	}
	if (quit)
		Quit();
}

void
BLooper::MessageReceived(BMessage* message)
{
	BHandler::MessageReceived(message);
}

BMessage*
BLooper::DetachCurrentMessage()
{
	// Returns null outside a dispatch, and also on a second call during the same one.
	BMessage* message = fCurrentMessage;
	fCurrentMessage = nullptr;
	return message;
}

bool
BLooper::IsMessageWaiting() const
{
	return !fQueue->IsEmpty();
}

// #pragma mark - handlers

void
BLooper::AddHandler(BHandler* handler)
{
	ASSERT_WITH_MESSAGE(IsLocked(), "BLooper::AddHandler needs the looper locked");
	// A handler that is already in a looper, this one included, is left where it is, and the
	// caller is not told.
	if (handler == nullptr || handler->fLooper != nullptr)
		return;
	handler->_SetLooper(this);
	fHandlers.AddItem(handler);
	// A next handler chosen beforehand is kept. The looper gets none by default, so it ends the
	// chain.
	if (handler != this && handler->fNextHandler == nullptr)
		handler->SetNextHandler(this);
}

bool
BLooper::RemoveHandler(BHandler* handler)
{
	// The looper cannot be removed from itself; only its destructor detaches it.
	if (handler == nullptr || handler == this || handler->fLooper != this)
		return false;
	fHandlers.RemoveItem(handler);
	handler->_SetLooper(nullptr);
	// Cleared whatever it pointed to, so a later AddHandler links the handler to its new looper.
	handler->fNextHandler = nullptr;
	if (fPreferred == handler)
		fPreferred = nullptr;
	return true;
}

int32
BLooper::CountHandlers() const
{
	return fHandlers.CountItems();
}

BHandler*
BLooper::HandlerAt(int32 index) const
{
	return static_cast<BHandler*>(fHandlers.ItemAt(index));
}

int32
BLooper::IndexOf(BHandler* handler) const
{
	return fHandlers.IndexOf(handler);
}

void
BLooper::SetPreferredHandler(BHandler* handler)
{
	// A handler from elsewhere clears the preference instead of leaving the old one, and preferred
	// messages then go to the looper.
	fPreferred = handler != nullptr && handler->fLooper == this ? handler : nullptr;
}

// #pragma mark - life cycle

thread_id
BLooper::Run()
{
	ASSERT_WITH_MESSAGE(!fRunCalled, "BLooper::Run called twice");
	fRunCalled = true;
	const char* name = Name() != nullptr ? Name() : "BLooper";
	// The new thread stays suspended until resume_thread, so fThread is set before the loop can
	// run code that compares against it.
	fThread = spawn_thread(_ThreadEntry, name, fPriority, this);
	if (fThread < 0) {
		// The looper counts as never run again: Run() can be retried, and Quit() deletes it
		// directly.
		fRunCalled = false;
		return fThread;
	}
	resume_thread(fThread);
	// The constructor's lock; whatever the caller locked on top stays locked.
	if (IsLocked()) {
		fConstructionLock = false;
		// If the creator locked once more, the count goes from 2 to 1 here and the loop's thread
		// waits for the caller's own Unlock().
		Unlock();
	} else {
		// Started by another thread than its creator (a window made on one thread and shown
		// from another): the creator's construction lock would otherwise never be released.
		LooperRegistry& registry = LooperRegistry::Default();
		std::unique_lock<std::mutex> guard(registry.Mutex());
		// A count of 1 means that the creator holds only the construction lock. With anything on
		// top, the lock is left for the creator to release.
		if (fConstructionLock && fOwnerCount == 1 && atomic_get(&fOwner) >= 0) {
			fConstructionLock = false;
			fOwnerCount = 0;
			atomic_set(&fOwner, -1);
			// The mutex is dropped first because the thread woken by the semaphore takes it next,
			// in _LockLooper.
			guard.unlock();
			release_sem(fLockSem);
		}
	}
	return fThread;
}

status_t
BLooper::_ThreadEntry(void* data)
{
	auto* looper = static_cast<BLooper*>(data);
	// A looper that quit ends in its own thread, with its lock held.
	if (looper->_Loop())
		delete looper;
	return B_OK;
}

void
BLooper::Quit()
{
	if (!IsLocked() && !Lock())
		return; // already gone
	if (!fRunCalled) {
		delete this;
		return;
	}
	if (find_thread(nullptr) == fThread) {
		// The loop deletes the looper once the current dispatch is over.
		fTerminating = true;
		return;
	}
	fTerminating = true;
	// Copied while the lock is held. Once _UnlockFully() lets the loop continue, its thread may
	// delete the object, so no member may be used after that.
	thread_id thread = fThread;
	// Done before unlocking, while fPortSem is sure to exist. The loop wakes but cannot get past
	// the looper's lock yet.
	_WakeUp();
	// Every level must go: with a count of 2, a single Unlock() would leave 1, the loop could
	// never take the lock, and the wait below would not end.
	_UnlockFully();
	wait_for_thread(thread, nullptr);
}

bool
BLooper::QuitRequested()
{
	return true;
}

void
BLooper::_WakeUp()
{
	release_sem(fPortSem);
}

// #pragma mark - locking

status_t
BLooper::_LockLooper(const BLooper* which, int32 token, bigtime_t timeout)
{
	// Works in three steps: look the looper up under the registry's mutex, wait for its semaphore
	// with the mutex free, then look it up again. Waiting with the mutex held would block all
	// other registry users, the lock's present owner among them.
	LooperRegistry& registry = LooperRegistry::Default();
	thread_id self = find_thread(nullptr);
	sem_id sem;
	{
		std::lock_guard<std::mutex> guard(registry.Mutex());
		if (which != nullptr)
			token = registry.TokenOf(which);
		BLooper* looper = registry.LooperFor(token);
		if (looper == nullptr)
			return B_BAD_VALUE;
		// Only the calling thread can have stored its own id here, so a match means it already
		// holds the lock, and counting is enough.
		if (atomic_get(&looper->fOwner) == self) {
			looper->fOwnerCount++;
			return B_OK;
		}
		// The id is copied out because the object may be deleted as soon as the mutex is released.
		sem = looper->fLockSem;
	}
	status_t status = acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, timeout);
	if (status == B_BAD_SEM_ID)
		return B_BAD_VALUE; // deleted while we waited
	if (status != B_OK)
		return status;
	std::lock_guard<std::mutex> guard(registry.Mutex());
	BLooper* looper = registry.LooperFor(token);
	// The looper may have been unregistered between the semaphore's release and this lookup, so it
	// is not touched until it is found again.
	if (looper == nullptr || looper->fLockSem != sem)
		return B_BAD_VALUE;
	atomic_set(&looper->fOwner, self);
	looper->fOwnerCount = 1;
	return B_OK;
}

bool
BLooper::Lock()
{
	return _LockLooper(this, -1, B_INFINITE_TIMEOUT) == B_OK;
}

status_t
BLooper::LockWithTimeout(bigtime_t timeout)
{
	return _LockLooper(this, -1, timeout);
}

void
BLooper::Unlock()
{
	ASSERT_WITH_MESSAGE(atomic_get(&fOwner) == find_thread(nullptr),
	    "BLooper::Unlock called by a thread that does not hold the lock");
	// After two Lock() calls the count is 2: the first Unlock() stops here with 1 left, the second
	// reaches 0 and frees the lock.
	if (--fOwnerCount > 0)
		return;
	fConstructionLock = false;
	// The owner is cleared before the semaphore is released. The other way round, a thread that
	// had just taken the lock could have its id overwritten with -1.
	atomic_set(&fOwner, -1);
	release_sem(fLockSem);
}

void
BLooper::_UnlockFully()
{
	// Does nothing for a thread that does not hold the lock, where Unlock() would assert.
	if (atomic_get(&fOwner) != find_thread(nullptr))
		return;
	fOwnerCount = 0;
	fConstructionLock = false;
	atomic_set(&fOwner, -1);
	release_sem(fLockSem);
}

bool
BLooper::IsLocked() const
{
	LooperRegistry& registry = LooperRegistry::Default();
	std::lock_guard<std::mutex> guard(registry.Mutex());
	// Asked first, so that a looper already gone gives false without its fOwner being read.
	if (registry.TokenOf(this) < 0)
		return false;
	return atomic_get(const_cast<vint32*>(&fOwner)) == find_thread(nullptr);
}

team_id
BLooper::Team() const
{
	return current_team();
}

BLooper*
BLooper::LooperForThread(thread_id thread)
{
	LooperRegistry& registry = LooperRegistry::Default();
	std::lock_guard<std::mutex> guard(registry.Mutex());
	return registry.LooperForThread(thread);
}

thread_id
BLooper::LockingThread() const
{
	return atomic_get(const_cast<vint32*>(&fOwner));
}

int32
BLooper::CountLocks() const
{
	return LockingThread() >= 0 ? fOwnerCount : 0;
}

int32
BLooper::CountLockRequests() const
{
	// With the lock held and a semaphore count of -2 the result is 3: the holder and two waiters.
	int32 count = 0;
	if (get_sem_count(fLockSem, &count) != B_OK)
		return 0;
	// A negative count is the number of waiters.
	return (LockingThread() >= 0 ? 1 : 0) + (count < 0 ? -count : 0);
}

// #pragma mark - common filters

void
BLooper::AddCommonFilter(BMessageFilter* filter)
{
	if (filter == nullptr)
		return;
	ASSERT_WITH_MESSAGE(filter->fHandler == nullptr && filter->fCommonLooper == nullptr,
	    "BLooper::AddCommonFilter: a message filter can be installed in one place only");
	if (fCommonFilters == nullptr)
		fCommonFilters = new BList;
	fCommonFilters->AddItem(filter);
	filter->fCommonLooper = this;
}

bool
BLooper::RemoveCommonFilter(BMessageFilter* filter)
{
	// As with handler filters, a removed filter is not deleted and belongs to the caller again.
	if (fCommonFilters == nullptr || filter == nullptr || !fCommonFilters->RemoveItem(filter))
		return false;
	filter->fCommonLooper = nullptr;
	return true;
}

void
BLooper::SetCommonFilterList(BList* filters)
{
	// The old filters are deleted along with their list; the destructor passes null to do just
	// that.
	if (fCommonFilters != nullptr) {
		for (int32 i = 0; i < fCommonFilters->CountItems(); i++)
			delete static_cast<BMessageFilter*>(fCommonFilters->ItemAt(i));
		delete fCommonFilters;
	}
	fCommonFilters = filters;
	if (fCommonFilters == nullptr)
		return;
	for (int32 i = 0; i < fCommonFilters->CountItems(); i++) {
		auto* filter = static_cast<BMessageFilter*>(fCommonFilters->ItemAt(i));
		ASSERT_WITH_MESSAGE(filter->fHandler == nullptr && filter->fCommonLooper == nullptr,
		    "BLooper::SetCommonFilterList: a message filter can be installed in one place only");
		filter->fCommonLooper = this;
	}
}

// #pragma mark - private access and helpers

namespace BPrivate {

status_t
LooperAccess::Enqueue(int32 looperToken, BMessage* message)
{
	return BLooper::_Enqueue(looperToken, message);
}

status_t
LooperAccess::Lock(int32 looperToken, bigtime_t timeout)
{
	return BLooper::_LockLooper(nullptr, looperToken, timeout);
}

bool
LooperAccess::IsLooperThread(int32 looperToken)
{
	LooperRegistry& registry = LooperRegistry::Default();
	std::lock_guard<std::mutex> guard(registry.Mutex());
	BLooper* looper = registry.LooperFor(looperToken);
	// Before Run() there is no thread to compare with, so the answer is false even for the
	// creating thread.
	return looper != nullptr && looper->fRunCalled && looper->fThread == find_thread(nullptr);
}

int32
looper_token(const BLooper* looper)
{
	LooperRegistry& registry = LooperRegistry::Default();
	std::lock_guard<std::mutex> guard(registry.Mutex());
	return registry.TokenOf(looper);
}

status_t
wait_for_idle(const BMessenger& looper, bigtime_t timeout)
{
	// Compared by subtraction because adding a huge timeout to the current time could overflow. At
	// time 1000 a timeout of 500 gives a deadline of 1500.
	bigtime_t deadline = timeout >= B_INFINITE_TIMEOUT - system_time() ? B_INFINITE_TIMEOUT
	                                                                   : system_time() + timeout;
	// A message the looper itself answers: everything queued before it has been dispatched
	// by then. Repeat while the dispatches queued more.
	BMessenger target;
	// The null token is what makes _DispatchOne treat the message as a probe.
	target.SetTo(looper.Team(), looper.LooperToken(), B_NULL_TOKEN);
	while (true) {
		bigtime_t left =
		    deadline == B_INFINITE_TIMEOUT ? B_INFINITE_TIMEOUT : deadline - system_time();
		// The deadline covers all rounds together, so a looper that keeps posting to itself ends
		// in a timeout. A timeout of 0 returns here before any probe is sent.
		if (left <= 0)
			return B_TIMED_OUT;
		BMessage probe(kIdleProbe);
		BMessage reply;
		status_t status = deliver_and_wait(target, &probe, &reply, left, nullptr);
		if (status != B_OK)
			return status;
		// If something was queued behind the probe, the next round's probe goes in after it and
		// waits for it in turn.
		if (reply.what == B_REPLY && reply.GetBool("empty", false))
			return B_OK;
	}
}

} // namespace BPrivate
