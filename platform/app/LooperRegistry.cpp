#include <app/LooperRegistry.h>

#include <app/Looper.h>

#include <algorithm>

#include <pthread.h>

namespace BPrivate {

LooperRegistry&
LooperRegistry::Default()
{
	// Never destroyed: loopers may still quit while the process runs its exit handlers.
	static LooperRegistry* sRegistry = new LooperRegistry;
	return *sRegistry;
}

LooperRegistry::LooperRegistry()
{
	// Every post and every dispatch holds the lock for a few look-ups: a thread that finds it
	// taken spins a little before it sleeps, rather than paying a sleep and a wake-up (and the
	// holder a call into the kernel) for a hold much shorter than either.
	pthread_mutexattr_t attributes;
	pthread_mutexattr_init(&attributes);
	pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
	pthread_mutex_init(fLock.native_handle(), &attributes);
	pthread_mutexattr_destroy(&attributes);
}

int32
LooperRegistry::AddLooper(BLooper* looper)
{
	int32 token = fNextLooperToken++;
	fLoopers[token] = looper;
	fLooperTokens[looper] = token;
	fLooperOrder.push_back(looper);
	return token;
}

void
LooperRegistry::RemoveLooper(BLooper* looper)
{
	auto found = fLooperTokens.find(looper);
	if (found == fLooperTokens.end())
		return;
	fLoopers.erase(found->second);
	fLooperTokens.erase(found);
	fLooperOrder.erase(
	    std::remove(fLooperOrder.begin(), fLooperOrder.end(), looper), fLooperOrder.end());
}

BLooper*
LooperRegistry::LooperFor(int32 token) const
{
	auto found = fLoopers.find(token);
	return found == fLoopers.end() ? nullptr : found->second;
}

int32
LooperRegistry::TokenOf(const BLooper* looper) const
{
	auto found = fLooperTokens.find(looper);
	return found == fLooperTokens.end() ? -1 : found->second;
}

BLooper*
LooperRegistry::LooperForThread(thread_id thread) const
{
	for (BLooper* looper : fLooperOrder) {
		if (looper->Thread() == thread)
			return looper;
	}
	return nullptr;
}

std::vector<BLooper*>
LooperRegistry::Loopers() const
{
	return fLooperOrder;
}

int32
LooperRegistry::AddHandler(BHandler* handler)
{
	int32 token = fNextHandlerToken++;
	fHandlers[token] = handler;
	return token;
}

void
LooperRegistry::RemoveHandler(int32 token)
{
	fHandlers.erase(token);
}

BHandler*
LooperRegistry::HandlerFor(int32 token) const
{
	auto found = fHandlers.find(token);
	return found == fHandlers.end() ? nullptr : found->second;
}

void
LooperRegistry::AddWindow(BWindow* window, BLooper* looper)
{
	fWindows.emplace_back(window, looper);
}

void
LooperRegistry::RemoveWindow(BWindow* window)
{
	fWindows.erase(std::remove_if(fWindows.begin(), fWindows.end(),
	                   [&](const auto& entry) { return entry.first == window; }),
	    fWindows.end());
}

} // namespace BPrivate
