/*
 * Splits a wait into short slices and, after each slice that runs out, lets the blocked thread
 * dispatch its own window's drawing messages by hand.
 */
#include "interface/ModalLoop.h"

#include <app/Message.h>
#include <app/MessageQueue.h>
#include <interface/Window.h>

#include "interface/WindowPrivate.h"

#include <vector>

namespace BPrivate {

namespace {

const bigtime_t kServeInterval = 15000;

bool
served_while_waiting(uint32 what)
{
	return what == kMsgUpdate || what == kMsgFlush || what == kMsgUserFrame ||
	       what == kMsgIdleProbe;
}

// Takes the messages the wait serves out of the queue, oldest first, and dispatches them.
void
serve(BWindow* window)
{
	BMessageQueue* queue = window->MessageQueue();
	std::vector<BMessage*> taken;
	if (queue != nullptr && queue->Lock()) {
		for (int32 i = 0; BMessage* m = queue->FindMessage(i); i++) {
			if (served_while_waiting(m->what))
				taken.push_back(m);
		}
		// Removed in a second pass, because taking a message out while searching would shift the
		// indices behind it.
		for (BMessage* m : taken)
			queue->RemoveMessage(m);
		// Unlocked before dispatching, so that other threads can post to the window meanwhile.
		queue->Unlock();
	}
	for (BMessage* m : taken) {
		window->DispatchMessage(m, window);
		delete m;
	}
	window->UpdateIfNeeded();
}

} // namespace

BWindow*
window_of_current_thread()
{
	BLooper* looper = BLooper::LooperForThread(find_thread(nullptr));
	return dynamic_cast<BWindow*>(looper);
}

status_t
wait_keeping_window(sem_id sem, BWindow* window)
{
	// A window that this thread doesn't hold must not be served from it, so the wait becomes a
	// plain one.
	if (window != nullptr && window->LockingThread() != find_thread(nullptr))
		window = nullptr;
	for (;;) {
		status_t status = window != nullptr
		                      ? acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, kServeInterval)
		                      : acquire_sem(sem);
		if (status == B_OK)
			return B_OK;
		if (status == B_TIMED_OUT && window != nullptr) {
			serve(window);
			continue;
		}
		if (status == B_INTERRUPTED)
			continue;
		return status;
	}
}

} // namespace BPrivate
