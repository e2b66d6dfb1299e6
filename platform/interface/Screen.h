// The screen a window is on: its frame, colours, palette and pixels.
//
// There is one screen, the display's primary monitor (on X11 the Xrandr primary output). A
// BScreen is a small value made on the stack by any thread; it asks the display each time.
#pragma once

#include <interface/GraphicsDefs.h>
#include <interface/Rect.h>

class BBitmap;
class BWindow;

struct screen_id
{
	int32 id;
};

extern const screen_id B_MAIN_SCREEN_ID;

class BScreen
{
public:
	BScreen(screen_id id = B_MAIN_SCREEN_ID);
	BScreen(BWindow* window);
	~BScreen();

	bool IsValid();
	status_t SetToNext();
	screen_id ID();

	BRect Frame();
	color_space ColorSpace();
	status_t WaitForRetrace();
	status_t WaitForRetrace(bigtime_t timeout);

	// The system palette, for B_CMAP8 pictures.
	const color_map* ColorMap();
	uint8 IndexForColor(rgb_color color);
	uint8 IndexForColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255);
	rgb_color ColorForIndex(uint8 index);
	uint8 InvertIndex(uint8 index);

	// A copy of the screen's pixels (all of it, or frame in screen coordinates) as a new
	// B_RGB32 bitmap the caller owns, or into an existing bitmap of the area's size.
	status_t GetBitmap(BBitmap** screenshot, bool drawCursor = true, BRect* frame = nullptr);
	status_t ReadBitmap(BBitmap* bitmap, bool drawCursor = true, BRect* frame = nullptr);

	rgb_color DesktopColor();
	rgb_color DesktopColor(uint32 workspace);
	void SetDesktopColor(rgb_color color, bool makeDefault = true);
	void SetDesktopColor(rgb_color color, uint32 workspace, bool makeDefault = true);

private:
	bool fValid;
};
