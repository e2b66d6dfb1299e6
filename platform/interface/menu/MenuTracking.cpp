// A wait from a window's thread that keeps the window drawing.
//
// A window whose thread waits here (a synchronous pop-up) handles none of its messages; its
// updates are still drawn (and the test helpers' idle probes answered) by the modal wait that
// alerts use too, so that the window does not look hung behind the menu.
#include "interface/menu/MenuSession.h"

#include <app/Looper.h>
#include <interface/ModalLoop.h>
#include <interface/Window.h>
#include <kernel/OS.h>

namespace BPrivate {

status_t
wait_keeping_window_drawn(sem_id sem)
{
	// The modal wait also answers the test helpers' idle probes, so a synchronous pop-up opened
	// from a window's hook does not look like a hang.
	return wait_keeping_window(sem, window_of_current_thread());
}

} // namespace BPrivate
