// Pointer cursors.
//
// A cursor is 16 x 16 pixels of two colours with a mask and a hot spot, given as 68 bytes:
// {16, 1, hot spot row, hot spot column, 32 bytes of image, 32 bytes of mask}, rows top to bottom,
// two bytes per row with the leftmost pixel in the highest bit of the first byte. An image bit
// paints black, a mask bit without an image bit white, neither leaves the pixel transparent.
// The application's cursor (BApplication::SetCursor) is one for all its windows. BCursor objects
// are plain values, usable from any thread.
#pragma once

#include <support/SupportDefs.h>

namespace display {
struct CursorShape;
}

enum BCursorID
{
	B_CURSOR_ID_SYSTEM_DEFAULT = 1,
	B_CURSOR_ID_CONTEXT_MENU,
	B_CURSOR_ID_COPY,
	B_CURSOR_ID_CREATE_LINK,
	B_CURSOR_ID_CROSS_HAIR,
	B_CURSOR_ID_FOLLOW_LINK,
	B_CURSOR_ID_GRAB,
	B_CURSOR_ID_GRABBING,
	B_CURSOR_ID_HELP,
	B_CURSOR_ID_I_BEAM,
	B_CURSOR_ID_I_BEAM_HORIZONTAL,
	B_CURSOR_ID_MOVE,
	B_CURSOR_ID_NO_CURSOR,
	B_CURSOR_ID_NOT_ALLOWED,
	B_CURSOR_ID_PROGRESS,
	B_CURSOR_ID_RESIZE_NORTH,
	B_CURSOR_ID_RESIZE_EAST,
	B_CURSOR_ID_RESIZE_SOUTH,
	B_CURSOR_ID_RESIZE_WEST,
	B_CURSOR_ID_RESIZE_NORTH_EAST,
	B_CURSOR_ID_RESIZE_NORTH_WEST,
	B_CURSOR_ID_RESIZE_SOUTH_EAST,
	B_CURSOR_ID_RESIZE_SOUTH_WEST,
	B_CURSOR_ID_RESIZE_NORTH_SOUTH,
	B_CURSOR_ID_RESIZE_EAST_WEST,
	B_CURSOR_ID_RESIZE_NORTH_EAST_SOUTH_WEST,
	B_CURSOR_ID_RESIZE_NORTH_WEST_SOUTH_EAST,
	B_CURSOR_ID_ZOOM_IN,
	B_CURSOR_ID_ZOOM_OUT,
};

// The stock cursors in the 68-byte form: the pointing hand (the default) and the text beam.
extern const unsigned char B_HAND_CURSOR[68];
extern const unsigned char B_I_BEAM_CURSOR[68];

class BCursor
{
public:
	// From 68 bytes as above; InitCheck() says B_BAD_VALUE for data of another size or depth.
	explicit BCursor(const void* cursorData);
	// A stock cursor; ids without a picture of their own get the hand.
	explicit BCursor(BCursorID id);
	BCursor(const BCursor& other);
	~BCursor();

	BCursor& operator=(const BCursor& other);
	bool operator==(const BCursor& other) const;
	bool operator!=(const BCursor& other) const { return !(*this == other); }

	status_t InitCheck() const { return fStatus; }
	BCursorID ID() const { return fID; }
	// The hot spot, column and row.
	void GetHotSpot(int32* x, int32* y) const;
	// The colour a pixel shows: 0 transparent, 1 black, 2 white.
	int32 PixelAt(int32 x, int32 y) const;

	// For the display: the picture (null for B_CURSOR_ID_SYSTEM_DEFAULT's own arrow).
	const display::CursorShape* _Shape() const;

private:
	void _Set(const unsigned char* data);

	status_t fStatus;
	BCursorID fID;
	bool fHasShape;
	uint16 fImage[16];
	uint16 fMask[16];
	int32 fHotX;
	int32 fHotY;
};

extern const BCursor* B_CURSOR_SYSTEM_DEFAULT;
extern const BCursor* B_CURSOR_I_BEAM;

namespace BPrivate {

// The application-wide cursor, for BApplication::SetCursor and its kin (null data: the default).
void set_application_cursor(const void* cursorData);
void set_application_cursor(const BCursor* cursor);
void show_application_cursor(bool show);
bool is_application_cursor_hidden();
// Makes BApplication::SetCursor reach the display (done when the first window is made).
void install_cursor_hook();

} // namespace BPrivate
