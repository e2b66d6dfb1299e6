/*
 * Turns cursor data or a stock id into a 16 x 16 picture and passes the application's cursor on to
 * the display. Pictures from either source are unpacked by _Set(), and _Shape() repacks them for
 * Display::SetCursor(), where null stands for the display's own arrow. Raw data given to the
 * application arrives through a hook that is installed once, during static initialisation, and
 * ends in the same call. Whether the pointer is hidden is kept apart from its picture, in an
 * atomic flag.
 */
#include <interface/Cursor.h>

#include <app/Application.h>
#include <display/Display.h>

#include <atomic>
#include <cstring>
#include <mutex>

// clang-format off
const unsigned char B_HAND_CURSOR[68] = {
	0x10, 0x01, 0x00, 0x05, 0x0c, 0x00, 0x12, 0x00, 0x12, 0x00, 0x12, 0x00,
	0x13, 0xc0, 0x12, 0x70, 0x72, 0x4c, 0x92, 0x4a, 0x90, 0x09, 0x80, 0x09,
	0x40, 0x01, 0x20, 0x01, 0x20, 0x02, 0x10, 0x02, 0x08, 0x04, 0x0f, 0xfc,
	0x0c, 0x00, 0x1e, 0x00, 0x1e, 0x00, 0x1e, 0x00, 0x1f, 0xc0, 0x1f, 0xf0,
	0x7f, 0xfc, 0xff, 0xfe, 0xff, 0xff, 0xff, 0xff, 0x7f, 0xff, 0x3f, 0xff,
	0x3f, 0xfe, 0x1f, 0xfe, 0x0f, 0xfc, 0x0f, 0xfc,
};
// clang-format on

// clang-format off
const unsigned char B_I_BEAM_CURSOR[68] = {
	0x10, 0x01, 0x08, 0x07, 0x0e, 0xe0, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00,
	0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00,
	0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x0e, 0xe0,
	0x1f, 0xf0, 0x1f, 0xf0, 0x03, 0x80, 0x03, 0x80, 0x03, 0x80, 0x03, 0x80,
	0x03, 0x80, 0x03, 0x80, 0x03, 0x80, 0x03, 0x80, 0x03, 0x80, 0x03, 0x80,
	0x03, 0x80, 0x03, 0x80, 0x1f, 0xf0, 0x1f, 0xf0,
};
// clang-format on

static const BCursor sDefaultCursor(B_CURSOR_ID_SYSTEM_DEFAULT);
static const BCursor sIBeamCursor(B_CURSOR_ID_I_BEAM);
// These pointers hold their addresses before any constructor runs, but the cursors behind them are
// filled in only when this file's static objects are constructed.
const BCursor* B_CURSOR_SYSTEM_DEFAULT = &sDefaultCursor;
const BCursor* B_CURSOR_I_BEAM = &sIBeamCursor;

BCursor::BCursor(const void* cursorData) :
    fStatus(B_BAD_VALUE), fID(B_CURSOR_ID_SYSTEM_DEFAULT), fHasShape(false), fImage(), fMask(),
    fHotX(0), fHotY(0)
{
	const unsigned char* data = static_cast<const unsigned char*>(cursorData);
	// Only the first two bytes are checked. The length cannot be, so the caller must supply all 68
	// bytes.
	if (data == nullptr || data[0] != 16 || data[1] != 1)
		return;
	_Set(data);
}

BCursor::BCursor(BCursorID id) :
    fStatus(B_OK), fID(id), fHasShape(false), fImage(), fMask(), fHotX(0), fHotY(0)
{
	switch (id) {
	case B_CURSOR_ID_SYSTEM_DEFAULT:
		break;
	case B_CURSOR_ID_NO_CURSOR:
		// Nothing painted at all.
		fHasShape = true;
		break;
	case B_CURSOR_ID_I_BEAM:
	case B_CURSOR_ID_I_BEAM_HORIZONTAL:
		_Set(B_I_BEAM_CURSOR);
		break;
	default:
		_Set(B_HAND_CURSOR);
		break;
	}
	fID = id;
}

BCursor::BCursor(const BCursor& other) = default;
BCursor::~BCursor() = default;
BCursor& BCursor::operator=(const BCursor& other) = default;

bool
BCursor::operator==(const BCursor& other) const
{
	// The id is left out: two stock ids that both fall back to the hand compare equal.
	return fStatus == other.fStatus && fHasShape == other.fHasShape && fHotX == other.fHotX &&
	       fHotY == other.fHotY && memcmp(fImage, other.fImage, sizeof(fImage)) == 0 &&
	       memcmp(fMask, other.fMask, sizeof(fMask)) == 0;
}

void
BCursor::_Set(const unsigned char* data)
{
	// The row comes before the column in the data. The masks keep the hot spot within 0 to 15.
	fHotY = data[2] & 15;
	fHotX = data[3] & 15;
	for (int i = 0; i < 16; i++) {
		// The first byte becomes the high half, so the bytes 0x80 0x01 give 0x8001, the leftmost
		// and rightmost pixels of the row. Row 15 of the mask ends at byte 67, the last one.
		fImage[i] = (uint16)(data[4 + i * 2] << 8 | data[5 + i * 2]);
		fMask[i] = (uint16)(data[36 + i * 2] << 8 | data[37 + i * 2]);
	}
	fHasShape = true;
	fStatus = B_OK;
}

void
BCursor::GetHotSpot(int32* x, int32* y) const
{
	if (x != nullptr)
		*x = fHotX;
	if (y != nullptr)
		*y = fHotY;
}

int32
BCursor::PixelAt(int32 x, int32 y) const
{
	if (x < 0 || y < 0 || x > 15 || y > 15 || !fHasShape)
		return 0;
	// Column 0 is the highest bit; column 3 tests 0x1000. The image bit is looked at first, so it
	// wins over the mask.
	uint16 bit = 0x8000 >> x;
	if (fImage[y] & bit)
		return 1;
	return (fMask[y] & bit) ? 2 : 0;
}

const display::CursorShape*
BCursor::_Shape() const
{
	if (!fHasShape || fStatus != B_OK)
		return nullptr;
	// The shape has the same layout as our fields; built on demand into thread-local storage.
	thread_local display::CursorShape shape;
	// The next call on the same thread overwrites this buffer, whichever cursor it is made on, so
	// a result must be used before another is asked for.
	memcpy(shape.image, fImage, sizeof(fImage));
	memcpy(shape.mask, fMask, sizeof(fMask));
	shape.hotX = fHotX;
	shape.hotY = fHotY;
	return &shape;
}

namespace BPrivate {

static std::atomic<bool> sCursorHidden{false};

void
set_application_cursor(const void* cursorData)
{
	if (cursorData == nullptr) {
		// The argument's type picks the BCursor overload here, so this does not call itself again.
		set_application_cursor(B_CURSOR_SYSTEM_DEFAULT);
		return;
	}
	BCursor cursor(cursorData);
	// Data that is not a valid cursor leaves the current one in place.
	if (cursor.InitCheck() == B_OK)
		set_application_cursor(&cursor);
}

void
set_application_cursor(const BCursor* cursor)
{
	display::Display* screen = display::Display::Default();
	screen->SetCursor(cursor != nullptr ? cursor->_Shape() : nullptr);
}

void
show_application_cursor(bool show)
{
	sCursorHidden = !show;
	display::Display::Default()->ShowCursor(show);
}

bool
is_application_cursor_hidden()
{
	return sCursorHidden;
}

static void
cursor_hook(const void* cursorData)
{
	// The const void* type selects the overload that takes raw data.
	set_application_cursor(cursorData);
}

void
install_cursor_hook()
{
	static std::once_flag once;
	// Both the static initialiser below and later callers may come here; the flag lets just one of
	// them set the hook.
	std::call_once(once, [] { set_cursor_hook(cursor_hook); });
}

} // namespace BPrivate

// The application's cursor reaches the display from the start, before any window is made.
static const bool sCursorHookInstalled = (BPrivate::install_cursor_hook(), true);
