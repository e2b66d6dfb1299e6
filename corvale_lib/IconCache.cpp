/*
 * Fetches an entry's Tracker icon into a palette bitmap and draws it plain or darkened.
 * CacheTrackerIcon goes first: _Prepare readies the bitmap and drops the old darkened copy, and
 * the look-up then fills the bitmap. DrawIcon has Highlight make the darkened copy at the first
 * highlighted draw, through a table shared by the whole process.
 */
#include "corvale_lib/IconCache.h"

#include <interface/Bitmap.h>
#include <interface/InterfaceDefs.h>
#include <interface/View.h>
#include <kernel/OS.h>
#include <storage/NodeInfo.h>
#include <tracker/icons/IconLookup.h>
#include <support/Debug.h>

#include <cstring>
#include <mutex>

uint8 KIconCache::tint_table[256];
std::atomic<bool> KIconCache::tint_table_initialized{false};

namespace {

std::mutex sTintLock;

} // namespace

KIconCache::KIconCache() = default;

KIconCache::~KIconCache()
{
	delete fIcon;
	delete fHighlighted;
}

status_t
KIconCache::_Prepare(icon_size size)
{
	// A bitmap of the right size is filled again in place; a new one is made after a change of
	// size or a failed look-up, which leaves fIcon null.
	if (fIconWidth == -1 || fIcon == nullptr || size != fIconSize) {
		if (size == B_LARGE_ICON)
			fIconWidth = 32;
		else if (size == B_MINI_ICON)
			fIconWidth = 16;
		else {
			fIconWidth = -1;
			return B_BAD_VALUE;
		}
		fIconSize = size;
		delete fIcon;
		// The width must be set before IconRect() is used: 16 gives a rect from 0 to 15, which is
		// 16 pixels, as both edges count.
		fIcon = new BBitmap(IconRect(), B_CMAP8);
	}
	// The darkened copy was made from the old pixels, so it goes even when the bitmap is kept.
	delete fHighlighted;
	fHighlighted = nullptr;
	return B_OK;
}

status_t
KIconCache::CacheTrackerIcon(entry_ref* ref, icon_size size, bool)
{
	status_t status = _Prepare(size);
	if (status != B_OK)
		return status;
	status = BNodeInfo::GetTrackerIcon(ref, fIcon, fIconSize);
	if (status == B_OK)
		return B_OK;
	// fIconWidth stays valid here, so DrawIcon then answers B_ERROR and not B_NO_INIT.
	delete fIcon;
	fIcon = nullptr;
	return status;
}

status_t
KIconCache::CacheTrackerIcon(entry_ref* ref, icon_size size, const struct stat& st, bool bare)
{
	status_t status = _Prepare(size);
	if (status != B_OK)
		return status;
	status = BPrivate::get_tracker_icon(ref, st, bare, fIcon, fIconSize);
	if (status == B_OK)
		return B_OK;
	delete fIcon;
	fIcon = nullptr;
	return status;
}

status_t
KIconCache::DrawIcon(BView* view, BPoint where, bool highlighted, bool async)
{
	if (fIconWidth == -1)
		return B_NO_INIT;
	if (highlighted && fHighlighted == nullptr)
		Highlight();
	// Without a tint table (no palette yet) the selected icon is drawn plain rather than black.
	BBitmap* bitmap = highlighted && fHighlighted != nullptr ? fHighlighted : fIcon;
	if (bitmap == nullptr)
		return B_ERROR;
	if (async)
		view->DrawBitmapAsync(bitmap, where);
	else
		view->DrawBitmap(bitmap, where);
	return B_OK;
}

status_t
KIconCache::GetIcon(const BBitmap*, bool highlighted)
{
	if (fIconWidth == -1)
		return B_NO_INIT;
	if (highlighted && fHighlighted == nullptr)
		Highlight();
	return B_OK;
}

void
KIconCache::Highlight()
{
	if (!tint_table_initialized.load(std::memory_order_acquire) &&
	    !init_tint_table(B_DARKEN_2_TINT))
		return;
	if (fIcon == nullptr)
		return;
	delete fHighlighted;
	fHighlighted = tint_bitmap(fIcon);
}

bool
KIconCache::init_tint_table(float tint, screen_id screenID)
{
	// Once filled, the table keeps its first tint, whatever tint a later call asks for.
	if (tint_table_initialized.load(std::memory_order_acquire))
		return true;
	std::lock_guard<std::mutex> guard(sTintLock);
	// Another thread may have filled the table while this one waited for the lock.
	if (tint_table_initialized.load(std::memory_order_relaxed))
		return true;
	BScreen screen(screenID);
	if (!screen.IsValid())
		return false;
	for (int32 i = 0; i < 256; i++) {
		rgb_color color = tint_color(screen.ColorForIndex((uint8)i), tint);
		tint_table[i] = screen.IndexForColor(color.red, color.green, color.blue, color.alpha);
	}
	// The loop darkened this index like a colour; without this line transparent pixels would turn
	// opaque.
	tint_table[B_TRANSPARENT_8_BIT] = B_TRANSPARENT_8_BIT;
	// Set last, with release order, so that a thread that sees true also sees the full table;
	// readers take no lock.
	tint_table_initialized.store(true, std::memory_order_release);
	return true;
}

BBitmap*
KIconCache::tint_bitmap(BBitmap* source)
{
	if (source->ColorSpace() != B_CMAP8)
		debugger("tint_bitmap works only with B_CMAP8 bitmap");
	BBitmap* tinted = new BBitmap(source->Bounds(), B_CMAP8);
	tinted->SetBits(source->Bits(), source->BitsLength(), 0, source->ColorSpace());
	uint8* bits = (uint8*)tinted->Bits();
	int32 length = tinted->BitsLength();
	for (int32 i = 0; i < length; i++)
		bits[i] = tint_table[bits[i]];
	return tinted;
}

BView*
make_offscreen_view(BRect frame, BBitmap** bitmap, bool clear, bool keepLocked)
{
	*bitmap = new BBitmap(frame, B_RGB32, true);
	// The view covers the bitmap's pixels whatever frame's origin is.
	BView* view = new BView(frame.OffsetToCopy(0, 0), "", 0, 0);
	// The view goes in before the lock: a bitmap locked before it has views is locked by a
	// lock of its own, which the window its first view brings does not release.
	(*bitmap)->AddChild(view);
	(*bitmap)->Lock();
	if (clear) {
		view->SetLowColor(B_TRANSPARENT_32_BIT);
		view->FillRect(view->Bounds(), B_SOLID_LOW);
	}
	if (!keepLocked)
		(*bitmap)->Unlock();
	return view;
}
