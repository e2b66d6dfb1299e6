// KIconCache: one entry's Tracker icon at one size, fetched once, and a darkened copy of it that
// selected rows and items draw. make_offscreen_view: a view drawing into a bitmap of its own, for
// drag images.
//
// The darkening maps palette indices through one table that all caches of the process share. The
// table is filled once, under a lock, by the first thread that needs it; until the screen's palette
// can be read it stays unfilled and selected icons are drawn plain, so a later attempt can still
// fill it. A cache itself is used by one thread at a time (the window that shows it, or a feeder
// before it hands its items over); the shared table may be read by any number of threads.
#pragma once

#include <interface/Point.h>
#include <interface/Rect.h>
#include <interface/Screen.h>
#include <storage/MimeType.h>
#include <support/SupportDefs.h>

#include <atomic>
#include <sys/stat.h>

class BBitmap;
class BView;
struct entry_ref;

class KIconCache
{
public:
	KIconCache();
	virtual ~KIconCache();

	KIconCache(const KIconCache&) = delete;
	KIconCache& operator=(const KIconCache&) = delete;

	// B_BAD_VALUE for a size other than 16 or 32 (the cache is then invalid), else the result of
	// the platform's look-up. The last argument is kept for its callers and has no effect.
	status_t CacheTrackerIcon(entry_ref* ref, icon_size size, bool = false);
	// The same from what a look at the entry just showed (storage/EntryLook.h): its stat and
	// whether it is bare.
	status_t CacheTrackerIcon(entry_ref* ref, icon_size size, const struct stat& st, bool bare);
	// B_NO_INIT when nothing valid is cached, B_ERROR when there is no bitmap to draw.
	status_t DrawIcon(BView* view, BPoint where, bool highlighted = false, bool async = false);
	status_t GetIcon(const BBitmap* = nullptr, bool highlighted = false);
	void Highlight();

	BRect IconRect() const { return BRect(0, 0, fIconWidth - 1, fIconWidth - 1); }
	int32 IconWidth() const { return fIconWidth; }
	icon_size IconSize() const { return fIconSize; }
	const BBitmap* Icon() const { return fIcon; }
	const BBitmap* Highlighted() const { return fHighlighted; }

	// Fills the shared table once; false while the palette of the screen cannot be read (the
	// table is then left to a later call).
	static bool init_tint_table(float tint, screen_id screen = B_MAIN_SCREEN_ID);
	// A new B_CMAP8 bitmap, the caller's, with each index of source mapped through the table.
	static BBitmap* tint_bitmap(BBitmap* source);

	static uint8 tint_table[256];
	static std::atomic<bool> tint_table_initialized;

private:
	// Makes the bitmap for size; B_BAD_VALUE for a size other than 16 or 32.
	status_t _Prepare(icon_size size);

	BBitmap* fIcon = nullptr;
	BBitmap* fHighlighted = nullptr;
	icon_size fIconSize = B_LARGE_ICON;
	int32 fIconWidth = -1;
};

// A new view covering a new B_RGB32 bitmap of frame's size (both the caller's; deleting the
// bitmap deletes the view). clear: start fully transparent. keepLocked: the bitmap stays locked
// for the caller to draw into at once and unlock.
BView* make_offscreen_view(
    BRect frame, BBitmap** bitmap, bool clear = true, bool keepLocked = false);
