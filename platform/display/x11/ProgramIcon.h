// The running program's own icon for the window manager (_NET_WM_ICON), kept apart from the
// X11 back end so that the kits' headers never meet Xlib's macros.
#pragma once

#include <vector>

namespace BPrivate {

// The program's mini and large icons from its resources (BApplication::AppResources), as
// _NET_WM_ICON wants them: for each size its width, its height and its 0xAARRGGBB pixels, one
// per long. Empty when the program carries no icon.
std::vector<unsigned long> program_icon_property();

} // namespace BPrivate
