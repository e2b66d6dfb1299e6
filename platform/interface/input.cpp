// Input settings of the process: modifiers, the double-click speed and click counting.
#include <interface/InterfaceDefs.h>

#include <display/Display.h>

#include "interface/InputPrivate.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

// Half a second in microseconds. Atomic because set_click_speed() writes it without the lock that
// count_click() holds while reading it.
std::atomic<bigtime_t> sClickSpeed{500000};

struct ClickCounter
{
	std::mutex lock;
	bigtime_t last = 0;
	int32 x = 0, y = 0;
	uint32 buttons = 0;
	int32 count = 0;
};

ClickCounter sClicks;

} // namespace

status_t
get_click_speed(bigtime_t* speed)
{
	if (speed == nullptr)
		return B_BAD_VALUE;
	*speed = sClickSpeed;
	return B_OK;
}

status_t
set_click_speed(bigtime_t speed)
{
	// Zero or negative speeds leave the old value in place.
	if (speed <= 0)
		return B_BAD_VALUE;
	sClickSpeed = speed;
	return B_OK;
}

uint32
modifiers()
{
	return display::Display::Default()->Modifiers();
}

namespace BPrivate {

int32
count_click(const display::Event& e)
{
	std::lock_guard<std::mutex> guard(sClicks.lock);
	// count > 0 keeps the initial zeros from passing as an earlier click. Limits are inclusive and
	// measured from the previous click, not the first of the run: 4 pixels off continues it, 5
	// restarts at 1.
	bool again = sClicks.count > 0 && e.buttons == sClicks.buttons &&
	             e.when - sClicks.last <= sClickSpeed && std::abs(e.x - sClicks.x) <= 4 &&
	             std::abs(e.y - sClicks.y) <= 4;
	sClicks.count = again ? sClicks.count + 1 : 1;
	sClicks.last = e.when;
	sClicks.x = e.x;
	sClicks.y = e.y;
	sClicks.buttons = e.buttons;
	return sClicks.count;
}

} // namespace BPrivate
