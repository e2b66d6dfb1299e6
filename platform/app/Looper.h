// BLooper: a thread with a message queue that dispatches to handlers.
//
// Sources: the looper's queue, filled by PostMessage and messengers from any thread (no lock
// needed), and by message runners. Run() starts the looper's own thread, which takes the messages
// in FIFO order; each one is dispatched with the looper locked: common filters, then the target
// handler's filters, then DispatchMessage (B_QUIT_REQUESTED for the looper itself runs the quit
// protocol: QuitRequested(), a "result" reply when the sender waits, Quit() when it agreed),
// otherwise the handler's MessageReceived. The message is deleted after its dispatch unless the
// handler took it with DetachCurrentMessage.
//
// Threads: the lock is recursive for its holder. The creating thread holds it from construction
// until Run(), so it may set the looper up (and lock it again) before the thread starts; Run()
// called from another thread releases that construction lock too, as long as the creator holds
// nothing on top of it. Any thread may lock a running looper; locking a looper that was deleted fails instead of crashing:
// a process-wide registry says which loopers exist, and Lock() consults it before touching the
// object. A looper is ended by Quit(), never by delete while it runs: from its own thread Quit()
// takes effect after the current dispatch; from another thread (which must hold, or gets, the
// lock) it stops the thread, waits for it to end and returns with the looper deleted. Messages
// still queued are deleted, which answers waiting senders with B_NO_REPLY. A looper that never
// ran is deleted by Quit() at once.
//
// There are no nested loops in a looper: a handler that blocks blocks its looper. Tests wait for
// a looper to go idle with BPrivate::wait_for_idle.
#pragma once

#include <app/Handler.h>
#include <app/Message.h>
#include <kernel/OS.h>
#include <support/List.h>

class BMessageFilter;
class BMessageQueue;
class BMessenger;

namespace BPrivate {
class LooperAccess;
}

#define B_LOOPER_PORT_DEFAULT_CAPACITY 200

class BLooper : public BHandler
{
public:
	// The port capacity is accepted for compatibility; local queues are unbounded.
	BLooper(const char* name = nullptr, int32 priority = B_NORMAL_PRIORITY,
	    int32 portCapacity = B_LOOPER_PORT_DEFAULT_CAPACITY);
	~BLooper() override;

	// Posting: to the looper itself, or (with a handler argument) to that handler, which must be
	// in this looper (B_MISMATCHED_VALUES otherwise); a null handler means the preferred handler.
	// The message is copied. B_BAD_PORT_ID once the looper is gone.
	status_t PostMessage(uint32 command);
	status_t PostMessage(BMessage* message);
	status_t PostMessage(uint32 command, BHandler* handler, BHandler* replyTo = nullptr);
	status_t PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo = nullptr);

	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	void MessageReceived(BMessage* message) override;
	BMessage* CurrentMessage() const { return fCurrentMessage; }
	// The caller takes the message being dispatched; the looper will not delete it.
	BMessage* DetachCurrentMessage();
	BMessageQueue* MessageQueue() const { return fQueue; }
	bool IsMessageWaiting() const;

	// Handlers; the looper must be locked. The looper does not own its handlers.
	void AddHandler(BHandler* handler);
	bool RemoveHandler(BHandler* handler);
	int32 CountHandlers() const;
	BHandler* HandlerAt(int32 index) const;
	int32 IndexOf(BHandler* handler) const;
	BHandler* PreferredHandler() const { return fPreferred; }
	void SetPreferredHandler(BHandler* handler);

	// Life cycle.
	virtual thread_id Run();
	virtual void Quit();
	virtual bool QuitRequested();

	// Locking.
	bool Lock();
	void Unlock();
	bool IsLocked() const;
	status_t LockWithTimeout(bigtime_t timeout);
	thread_id Thread() const { return fThread; }
	team_id Team() const;
	static BLooper* LooperForThread(thread_id thread);
	thread_id LockingThread() const;
	int32 CountLocks() const;
	int32 CountLockRequests() const;
	sem_id Sem() const { return fLockSem; }

	// Common filters: for every message of this looper, before handler filters. Owned.
	virtual void AddCommonFilter(BMessageFilter* filter);
	virtual bool RemoveCommonFilter(BMessageFilter* filter);
	virtual void SetCommonFilterList(BList* filters);
	BList* CommonFilterList() const { return fCommonFilters; }

protected:
	// The thread's loop: takes and dispatches messages until the looper quits. Returns true
	// when it ended because of Quit (with the lock held), false when the looper went away.
	bool _Loop();
	// Dispatches one message through the filters, as the loop does, and deletes it unless it
	// was detached. The looper must be locked.
	void _DispatchOne(BMessage* message);
	// Runs the quit protocol for a B_QUIT_REQUESTED message.
	void _QuitRequested(BMessage* message);
	// Releases every level of the caller's lock.
	void _UnlockFully();
	// Wakes the loop without a message (after fTerminating was set).
	void _WakeUp();

	bool fRunCalled;
	bool fTerminating;

private:
	friend class BMessenger;
	friend class BApplication;
	friend class BHandler;
	friend class BPrivate::LooperAccess;

	static status_t _ThreadEntry(void* looper);
	// Locks a looper known only by pointer or token; the object is touched only once the
	// registry has vouched for it. Exactly one of looper and token identifies it.
	static status_t _LockLooper(const BLooper* looper, int32 token, bigtime_t timeout);
	// Queues a message (with its delivery state) for the looper with this token; takes it.
	static status_t _Enqueue(int32 token, BMessage* message);
	BHandler* _ResolveTarget(BMessage* message);
	BHandler* _ApplyFilters(BList* filters, BMessage* message, BHandler* target);
	status_t _Post(BMessage* message, int32 handlerToken, BHandler* replyTo);

	int32 fLooperToken;
	int32 fPriority;
	thread_id fThread;
	sem_id fLockSem;
	sem_id fPortSem;
	vint32 fOwner;
	int32 fOwnerCount;
	// The creator still holds the lock the constructor took for it (Run() releases it).
	bool fConstructionLock;
	BMessageQueue* fQueue;
	BMessage* fCurrentMessage;
	BList fHandlers;
	BHandler* fPreferred;
	BList* fCommonFilters;
};

namespace BPrivate {

// Returns once the looper has dispatched every message queued before the call (and those they
// queued in turn), or B_TIMED_OUT; B_BAD_PORT_ID when the looper is gone. For tests.
status_t wait_for_idle(const BMessenger& looper, bigtime_t timeout = B_INFINITE_TIMEOUT);

// The looper's token, as messengers name it.
int32 looper_token(const BLooper* looper);

} // namespace BPrivate
