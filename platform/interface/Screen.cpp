/*
 * Answers questions about the one screen by asking the default display on each call; the only
 * state kept is a validity flag set at construction. Most calls check that flag first and give a
 * neutral or error result when it is false. Captures run through ReadBitmap(), which fetches
 * pixels from the display, places them in a black 32-bit picture of the requested size and imports
 * that into the caller's bitmap. GetBitmap() wraps this with an allocation.
 */
#include <interface/Screen.h>

#include <display/Display.h>
#include <interface/Bitmap.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <cmath>
#include <cstring>

const screen_id B_MAIN_SCREEN_ID = {0};

// Id 0 is the only one accepted; any other gives an object whose IsValid() is false.
BScreen::BScreen(screen_id id) : fValid(id.id == 0) {}

BScreen::BScreen(BWindow*) : fValid(true) {}

BScreen::~BScreen() = default;

bool
BScreen::IsValid()
{
	return fValid;
}

status_t
BScreen::SetToNext()
{
	// One screen: there is no next one.
	return B_ERROR;
}

screen_id
BScreen::ID()
{
	return B_MAIN_SCREEN_ID;
}

BRect
BScreen::Frame()
{
	if (!fValid)
		return BRect();
	display::DisplayRect r = display::Display::Default()->ScreenFrame();
	// Edges are inclusive, hence the -1: a screen 1920 wide at x = 0 has its right edge at 1919.
	return BRect(r.x, r.y, r.x + r.width - 1, r.y + r.height - 1);
}

color_space
BScreen::ColorSpace()
{
	return fValid ? B_RGB32 : B_NO_COLOR_SPACE;
}

status_t
BScreen::WaitForRetrace()
{
	return WaitForRetrace(B_INFINITE_TIMEOUT);
}

status_t
BScreen::WaitForRetrace(bigtime_t)
{
	return fValid ? B_OK : B_ERROR;
}

const color_map*
BScreen::ColorMap()
{
	return fValid ? system_colors() : nullptr;
}

uint8
BScreen::IndexForColor(rgb_color color)
{
	return fValid ? index_for_color(color) : 0;
}

uint8
BScreen::IndexForColor(uint8 red, uint8 green, uint8 blue, uint8 alpha)
{
	return IndexForColor(rgb_color{red, green, blue, alpha});
}

rgb_color
BScreen::ColorForIndex(uint8 index)
{
	if (!fValid)
		return rgb_color{0, 0, 0, 0};
	// The palette has 256 entries, so every uint8 index is within it.
	return system_colors()->color_list[index];
}

uint8
BScreen::InvertIndex(uint8 index)
{
	return fValid ? system_colors()->inversion_map[index] : 0;
}

status_t
BScreen::ReadBitmap(BBitmap* bitmap, bool drawCursor, BRect* frame)
{
	if (!fValid)
		return B_ERROR;
	if (bitmap == nullptr || !bitmap->IsValid())
		return B_BAD_VALUE;
	BRect area = frame != nullptr ? *frame : Frame();
	// Rounds the edges, not the size, so the pixel count follows from whole coordinates: 9.6 to
	// 19.4 becomes 10 to 19, which is 10 columns.
	area.left = roundf(area.left);
	area.top = roundf(area.top);
	area.right = roundf(area.right);
	area.bottom = roundf(area.bottom);
	display::Image image;
	display::DisplayRect r{
	    (int32)area.left, (int32)area.top, (int32)area.Width() + 1, (int32)area.Height() + 1};
	// A window that looks at the screen does not see itself (an about box over its window
	// shows what it covers).
	display::DisplayWindow* self = nullptr;
	// The calling thread's looper tells which window is asking; in a thread without a window, self
	// stays null and no window is left out.
	if (BWindow* window = dynamic_cast<BWindow*>(BLooper::LooperForThread(find_thread(nullptr))))
		self = BPrivate::display_window_of(window);
	status_t status = display::Display::Default()->Capture(r, drawCursor, &image, self);
	if (status != B_OK)
		return status;
	// Parts of the area off the screen stay black.
	BBitmap full(BRect(0, 0, r.width - 1, r.height - 1), B_RGB32);
	if (!full.IsValid())
		return B_NO_MEMORY;
	memset(full.Bits(), 0, full.BitsLength());
	// An area that starts left of or above the screen shifts the picture: with r.x = -5, captured
	// column 0 lands in column 5.
	int32 dx = std::max<int32>(0, -r.x), dy = std::max<int32>(0, -r.y);
	// A scaled display captures at its resolution: one pixel of each block is the bitmap's.
	int32 s = display::Display::Default()->Scale();
	for (int32 y = 0; y * s < image.height && y + dy < r.height; y++) {
		uint8* row = (uint8*)full.Bits() + (size_t)(y + dy) * full.BytesPerRow();
		int32 count = std::min(image.width / s, r.width - dx);
		// At scale 2, bitmap row y comes from captured row 2y, and the loop below takes every
		// second pixel of it.
		const uint32* src = image.pixels.get() + (size_t)y * s * image.width;
		if (s == 1) {
			memcpy(row + dx * 4, src, (size_t)count * 4);
			continue;
		}
		uint32* dst = reinterpret_cast<uint32*>(row) + dx;
		for (int32 x = 0; x < count; x++)
			dst[x] = src[x * s];
	}
	// Nothing is stretched: a smaller bitmap gets the top left part, and in a larger one the
	// pixels beyond the area are not written.
	return bitmap->ImportBits(&full, BPoint(0, 0), BPoint(0, 0),
	    std::min<int32>(r.width, bitmap->Bounds().IntegerWidth() + 1),
	    std::min<int32>(r.height, bitmap->Bounds().IntegerHeight() + 1));
}

status_t
BScreen::GetBitmap(BBitmap** screenshot, bool drawCursor, BRect* frame)
{
	if (screenshot == nullptr)
		return B_BAD_VALUE;
	*screenshot = nullptr;
	if (!fValid)
		return B_ERROR;
	BRect area = frame != nullptr ? *frame : Frame();
	if (!area.IsValid())
		return B_BAD_VALUE;
	// Moving the area to (0, 0) keeps its size but gives the bitmap its own origin; area itself
	// keeps the screen position for ReadBitmap().
	BBitmap* bitmap = new BBitmap(area.OffsetToCopy(0, 0), B_RGB32);
	status_t status = bitmap->InitCheck();
	if (status == B_OK)
		status = ReadBitmap(bitmap, drawCursor, &area);
	if (status != B_OK) {
		// The caller's pointer is still null here, so a failure leaves it nothing to free.
		delete bitmap;
		return status;
	}
	*screenshot = bitmap;
	return B_OK;
}

rgb_color
BScreen::DesktopColor()
{
	// The display packs the colour as 0xRRGGBB: 0x336698 gives 51, 102, 152. Alpha is set to
	// opaque.
	uint32 c = display::Display::Default()->DesktopColor();
	return rgb_color{(uint8)(c >> 16), (uint8)(c >> 8), (uint8)c, 255};
}

rgb_color
BScreen::DesktopColor(uint32)
{
	return DesktopColor();
}

void
BScreen::SetDesktopColor(rgb_color, bool)
{
	// FIXME: the desktop's background belongs to the desktop; it is not changed from here.
}

void
BScreen::SetDesktopColor(rgb_color color, uint32, bool makeDefault)
{
	SetDesktopColor(color, makeDefault);
}
