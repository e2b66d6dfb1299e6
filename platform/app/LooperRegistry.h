// The process-wide registry of loopers and handlers.
//
// Loopers and handlers register under tokens; messengers keep tokens, never pointers, and the
// registry turns them back into objects only while its lock is held. A looper leaves the registry
// first thing in its destructor, under that lock, so whoever finds it in the registry may touch it
// until the lock is released. Lock order: registry, then a looper's queue, then semaphores.
// Private to the app kit.
#pragma once

#include <kernel/OS.h>
#include <support/SupportDefs.h>

#include <mutex>
#include <unordered_map>
#include <vector>

class BHandler;
class BLooper;
class BMessage;
class BWindow;

namespace BPrivate {

class LooperRegistry
{
public:
	static LooperRegistry& Default();

	LooperRegistry();

	std::mutex& Mutex() { return fLock; }

	// All of the following need Mutex() held.
	int32 AddLooper(BLooper* looper);
	void RemoveLooper(BLooper* looper);
	BLooper* LooperFor(int32 token) const;
	// The token of a registered looper, or -1 (the pointer is only compared).
	int32 TokenOf(const BLooper* looper) const;
	BLooper* LooperForThread(thread_id thread) const;
	std::vector<BLooper*> Loopers() const;

	int32 AddHandler(BHandler* handler);
	void RemoveHandler(int32 token);
	BHandler* HandlerFor(int32 token) const;

	// Windows in creation order, with their looper side.
	void AddWindow(BWindow* window, BLooper* looper);
	void RemoveWindow(BWindow* window);
	const std::vector<std::pair<BWindow*, BLooper*>>& Windows() const { return fWindows; }

private:
	std::mutex fLock;
	std::unordered_map<int32, BLooper*> fLoopers;
	std::unordered_map<const BLooper*, int32> fLooperTokens;
	std::vector<BLooper*> fLooperOrder;
	std::unordered_map<int32, BHandler*> fHandlers;
	std::vector<std::pair<BWindow*, BLooper*>> fWindows;
	int32 fNextLooperToken = 1;
	int32 fNextHandlerToken = 1;
};

// The app kit's own way into a looper's private parts (queueing and locking by token).
class LooperAccess
{
public:
	// Queues a message (with its delivery state) for the looper with this token; always takes
	// the message. B_BAD_PORT_ID when the looper is gone.
	static status_t Enqueue(int32 looperToken, BMessage* message);
	static status_t Lock(int32 looperToken, bigtime_t timeout);
	// Whether the calling thread is the looper's own and it runs (a reply would never come).
	static bool IsLooperThread(int32 looperToken);
};

} // namespace BPrivate
