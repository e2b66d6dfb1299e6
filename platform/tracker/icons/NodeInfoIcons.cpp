// BNodeInfo's icons: the node's own icon attributes and the tracker icon (IconLookup.h).
#include <storage/NodeInfo.h>

#include "tracker/icons/IconLookup.h"

#include <app/Looper.h>
#include <interface/Bitmap.h>
#include <interface/Window.h>
#include <kernel/OS.h>
#include <storage/Entry.h>
#include <support/TypeConstants.h>

#include <cstring>
#include <vector>

namespace {

// Both names are fixed attribute names that GetIcon and SetIcon share, so changing one cuts off
// the icons already stored under it.
const char kLargeIconAttribute[] = "BEOS:L:STD_ICON";
const char kMiniIconAttribute[] = "BEOS:M:STD_ICON";

// The bitmap must have exactly the asked size. Bounds are inclusive, so a 32-pixel icon runs from
// 0 to 31 and its width of 31 gets one added before the comparison. The colour space is not
// checked, since ImportBits converts.
bool
fits(const BBitmap* icon, icon_size which)
{
	if (icon == nullptr || icon->InitCheck() != B_OK)
		return false;
	if (which != B_LARGE_ICON && which != B_MINI_ICON)
		return false;
	BRect bounds = icon->Bounds();
	return (int32)bounds.Width() + 1 == (int32)which && (int32)bounds.Height() + 1 == (int32)which;
}

// The bytes come tightly packed, `which` to a row: 32 × 32 gives 1024. ImportBits fits them to the
// bitmap's own row length and colour space.
status_t
deliver(const uint8* bits, BBitmap* icon, icon_size which)
{
	return icon->ImportBits(bits, (int32)which * (int32)which, (int32)which, 0, B_CMAP8);
}

// Window threads never read file contents for icons: they draw rows of big listings.
bool
on_window_thread()
{
	// find_thread(nullptr) is the calling thread. With no looper, or a looper that is no window,
	// the cast gives null and the answer is false.
	return dynamic_cast<BWindow*>(BLooper::LooperForThread(find_thread(nullptr))) != nullptr;
}

} // namespace

status_t
BNodeInfo::GetIcon(BBitmap* icon, icon_size which) const
{
	if (fStatus != B_OK)
		return fStatus;
	if (!fits(icon, which))
		return B_BAD_VALUE;
	const char* name = which == B_LARGE_ICON ? kLargeIconAttribute : kMiniIconAttribute;
	type_code code = which == B_LARGE_ICON ? B_LARGE_ICON_TYPE : B_MINI_ICON_TYPE;
	size_t size = (size_t)which * which;
	// The spare byte shows an attribute that is too long: for a mini icon 257 bytes are asked for,
	// and any length but 256 is refused rather than cut.
	std::vector<uint8> bits(size + 1);
	ssize_t length = fNode->ReadAttr(name, code, 0, bits.data(), bits.size());
	if (length < 0)
		return (status_t)length;
	if ((size_t)length != size)
		return B_BAD_DATA;
	return deliver(bits.data(), icon, which);
}

status_t
BNodeInfo::SetIcon(const BBitmap* icon, icon_size which)
{
	if (fStatus != B_OK)
		return fStatus;
	if (which != B_LARGE_ICON && which != B_MINI_ICON)
		return B_BAD_VALUE;
	const char* name = which == B_LARGE_ICON ? kLargeIconAttribute : kMiniIconAttribute;
	// A null icon removes the attribute; one that was not there counts as success.
	if (icon == nullptr) {
		status_t status = fNode->RemoveAttr(name);
		return status == B_ENTRY_NOT_FOUND ? B_OK : status;
	}
	if (!fits(icon, which))
		return B_BAD_VALUE;
	BBitmap cmap8(BRect(0, 0, which - 1, which - 1), B_CMAP8);
	status_t status = cmap8.InitCheck();
	if (status == B_OK)
		status = cmap8.ImportBits(icon);
	if (status != B_OK)
		return status;
	std::vector<uint8> bits((size_t)which * which);
	const uint8* rows = static_cast<const uint8*>(cmap8.Bits());
	// The attribute holds rows without padding, while the bitmap's rows may be longer than `which`
	// bytes, so each row is copied from its own offset.
	for (int32 y = 0; y < (int32)which; y++)
		memcpy(bits.data() + (size_t)y * which, rows + (size_t)y * cmap8.BytesPerRow(), which);
	type_code code = which == B_LARGE_ICON ? B_LARGE_ICON_TYPE : B_MINI_ICON_TYPE;
	ssize_t written = fNode->WriteAttr(name, code, 0, bits.data(), bits.size());
	return written < 0 ? (status_t)written : B_OK;
}

status_t
BNodeInfo::GetTrackerIcon(BBitmap* icon, icon_size which) const
{
	if (fStatus != B_OK)
		return fStatus;
	entry_ref ref;
	status_t status = get_ref_for_path(fNode->FullPath().c_str(), &ref);
	if (status != B_OK)
		return status;
	return GetTrackerIcon(&ref, icon, which);
}

status_t
BNodeInfo::GetTrackerIcon(const entry_ref* ref, BBitmap* icon, icon_size which)
{
	if (ref == nullptr || !fits(icon, which))
		return B_BAD_VALUE;
	// Sized for the large icon; for a mini one deliver reads just the first 256 bytes.
	uint8 bits[32 * 32];
	status_t status = kits::icons::tracker_icon(*ref, which, bits, !on_window_thread());
	if (status != B_OK)
		return status;
	return deliver(bits, icon, which);
}

namespace BPrivate {

// Like GetTrackerIcon on a ref, but with the stat the caller already has.
status_t
get_tracker_icon(const entry_ref* ref, const struct stat& st, bool bare, BBitmap* icon,
    icon_size which)
{
	if (ref == nullptr || !fits(icon, which))
		return B_BAD_VALUE;
	uint8 bits[32 * 32];
	status_t status = kits::icons::tracker_icon_of(*ref, st, bare, which, bits, !on_window_thread());
	if (status != B_OK)
		return status;
	return deliver(bits, icon, which);
}

} // namespace BPrivate
