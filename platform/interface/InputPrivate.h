// Click counting, shared by every window of the process.
#pragma once

#include <display/Display.h>

namespace BPrivate {

// The "clicks" of a mouse-down event: presses of the same buttons within the click speed and
// about the same place (4 pixels) count up; any other press starts again at 1. Any thread.
int32 count_click(const display::Event& event);

} // namespace BPrivate
