/*
 * Holds the rectangle arithmetic, the choice of scale and the making and replacing of the
 * process's display. Default(), SetDefault() and Current() share one pointer under one lock, which
 * Default() keeps for the whole creation so that two threads cannot make two displays.
 * SetDefault() deletes the display it replaces, so pointers obtained earlier end with it. The
 * primary selection is a process-wide string under its own lock, for displays that do not override
 * those methods.
 */
#include <display/Display.h>

#include <display/headless/HeadlessDisplay.h>
#include <display/x11/X11Display.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace display {

DisplayRect
DisplayRect::Intersect(const DisplayRect& o) const
{
	int32 l = std::max(x, o.x), t = std::max(y, o.y);
	int32 r = std::min(x + width, o.x + o.width), b = std::min(y + height, o.y + o.height);
	// Rectangles that only touch do not overlap: x 0 to 10 and 10 to 20 give l = r = 10 and an
	// empty result.
	if (r <= l || b <= t)
		return DisplayRect{l, t, 0, 0};
	return DisplayRect{l, t, r - l, b - t};
}

DisplayRect
DisplayRect::Union(const DisplayRect& o) const
{
	// An empty rectangle is left out, or its origin would stretch the result.
	if (IsEmpty())
		return o;
	if (o.IsEmpty())
		return *this;
	int32 l = std::min(x, o.x), t = std::min(y, o.y);
	int32 r = std::max(x + width, o.x + o.width), b = std::max(y + height, o.y + o.height);
	return DisplayRect{l, t, r - l, b - t};
}

namespace {

std::mutex sDefaultLock;
Display* sDefault = nullptr;

bool
parse_size(const char* text, int32* width, int32* height)
{
	// The outputs are written only on success, so Default() keeps 1024x768 when the text is
	// refused.
	int w = 0, h = 0;
	if (text == nullptr || sscanf(text, "%dx%d", &w, &h) != 2 || w < 16 || h < 16 || w > 16384 ||
	    h > 16384)
		return false;
	*width = w;
	*height = h;
	return true;
}

} // namespace

int32
scale_from_environment(double dpi)
{
	for (const char* name : {"KITS_SCALE", "GDK_SCALE"}) {
		const char* value = getenv(name);
		if (value == nullptr || *value == '\0')
			continue;
		char* end = nullptr;
		long scale = strtol(value, &end, 10);
		// The whole value has to be a number: "1.5" or "0" passes on to the next variable, while
		// "8" gives 4.
		if (end != value && *end == '\0' && scale >= 1)
			return (int32)std::min(scale, 4L);
	}
	// Rounds to the nearest multiple: 144 gives 1.5 + 0.5 = 2, and 240 gives 2.5 + 0.5 = 3.
	if (dpi >= 144)
		return (int32)std::clamp((long)(dpi / 96 + 0.5), 2L, 4L);
	return 1;
}

Display*
Display::Default()
{
	std::lock_guard<std::mutex> lock(sDefaultLock);
	if (sDefault != nullptr)
		return sDefault;

	const char* which = getenv("KITS_DISPLAY");
	if (which != nullptr && strcmp(which, "headless") == 0) {
		int32 width = 1024, height = 768;
		const char* size = getenv("KITS_HEADLESS_SCREEN");
		if (size != nullptr && !parse_size(size, &width, &height))
			fprintf(
			    stderr, "KITS_HEADLESS_SCREEN=\"%s\" is not WIDTHxHEIGHT; using 1024x768\n", size);
		auto* headless = new HeadlessDisplay(width, height);
		headless->SetScale(scale_from_environment());
		sDefault = headless;
		return sDefault;
	}
	if (which != nullptr && *which != '\0' && strcmp(which, "x11") != 0) {
		fprintf(stderr, "KITS_DISPLAY=\"%s\" is unknown (use \"x11\" or \"headless\")\n", which);
		exit(1);
	}

	const char* name = getenv("DISPLAY");
	X11Display* x11 = X11Display::Open(name);
	if (x11 == nullptr) {
		fprintf(stderr,
		    "Cannot open the X display \"%s\". Run this program inside an X11 or XWayland "
		    "session (set DISPLAY), or set KITS_DISPLAY=headless for a virtual screen.\n",
		    name != nullptr ? name : "");
		exit(1);
	}
	sDefault = x11;
	return sDefault;
}

void
Display::SetDefault(Display* display)
{
	std::lock_guard<std::mutex> lock(sDefaultLock);
	// Installing the current display again must not delete it.
	if (sDefault != display)
		delete sDefault;
	sDefault = display;
}

Display*
Display::Current()
{
	std::lock_guard<std::mutex> lock(sDefaultLock);
	return sDefault;
}

namespace {
std::mutex sPrimaryLock;
std::string sPrimary;
// Tells an empty selection from one that was never set.
bool sPrimarySet = false;
} // namespace

status_t
Display::SetPrimary(const std::string& text)
{
	std::lock_guard<std::mutex> lock(sPrimaryLock);
	sPrimary = text;
	sPrimarySet = true;
	return B_OK;
}

status_t
Display::GetPrimary(std::string* text)
{
	std::lock_guard<std::mutex> lock(sPrimaryLock);
	if (!sPrimarySet)
		return B_NAME_NOT_FOUND;
	*text = sPrimary;
	return B_OK;
}

} // namespace display
