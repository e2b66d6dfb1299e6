// A wait from a window's thread that keeps the window drawing.
//
// A window whose thread waits here (a synchronous pop-up) handles none of its messages; its
// invalidated areas are still drawn, every few hundredths of a second, so that the window does
// not look hung behind the menu or move blank areas around. FIXME: one waiting helper for pop-ups
// and alerts.
#include "interface/menu/MenuSession.h"

#include <app/Looper.h>
#include <interface/Window.h>
#include <kernel/OS.h>

namespace BPrivate {

static constexpr bigtime_t kRedrawInterval = 20000;

status_t
wait_keeping_window_drawn(sem_id sem)
{
	BWindow* window = dynamic_cast<BWindow*>(BLooper::LooperForThread(find_thread(nullptr)));
	if (window == nullptr) {
		status_t status;
		do
			status = acquire_sem(sem);
		while (status == B_INTERRUPTED);
		return status;
	}
	for (;;) {
		status_t status = acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, kRedrawInterval);
		if (status != B_TIMED_OUT && status != B_INTERRUPTED)
			return status;
		if (window->NeedsUpdate())
			window->UpdateIfNeeded();
	}
}

} // namespace BPrivate
