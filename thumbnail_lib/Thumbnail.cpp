/*
 * Builds a thumbnail, a 32-pixel icon and a 16-pixel mini icon from one bitmap, and moves them to
 * and from a node's attributes. SetTo and ReadFromAttributes take the lock, empty the object, fill
 * it through their Do… counterparts and keep the result in fStatus. Pixels reach the scaler
 * through ConvertedSource, which hands it B_RGB32. The three bitmaps belong to the object until
 * Clear deletes them, so whoever borrows one depends on the lock, while the Get… methods copy
 * under it.
 */
#include "thumbnail_lib/Thumbnail.h"

#include "thumbnail_lib/Scaler.h"

#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/GraphicsDefs.h>
#include <storage/Node.h>
#include <support/Autolock.h>
#include <support/TypeConstants.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// These names are the storage format: change one and attributes already written under the old name
// are no longer found.
const char* const DThumbnail::cThumbnailAttributeName = "VOVAR:Thumbnail";
const char* const DThumbnail::cIconAttributeName = "BEOS:L:STD_ICON";
const char* const DThumbnail::cMiniIconAttributeName = "BEOS:M:STD_ICON";
const char* const DThumbnail::cWidthAttributeName = "VOVAR:Width";
const char* const DThumbnail::cHeightAttributeName = "VOVAR:Height";

namespace {

// A stored thumbnail larger than this is no thumbnail of ours: refused unread.
const off_t kMaxThumbnailAttributeSize = 1 << 20;

bool
node_usable(BNode* node)
{
	return node != nullptr && node->InitCheck() == B_OK;
}

} // namespace

DThumbnail::DThumbnail() : fLock("thumbnail")
{
}

// The result of SetTo is dropped here, so a caller learns of a failure through InitCheck().
DThumbnail::DThumbnail(const BBitmap* source, bool dither) : fLock("thumbnail")
{
	SetTo(source, dither);
}

DThumbnail::~DThumbnail()
{
	Clear();
}

void
DThumbnail::Clear()
{
	// Clear also runs inside SetTo and ReadFromAttributes, which already hold fLock. That works
	// because a BLocker may be taken again by the thread that holds it.
	BAutolock lock(fLock);
	delete fThumbnail;
	delete fIcon;
	delete fMiniIcon;
	fThumbnail = fIcon = fMiniIcon = nullptr;
	fWidth = fHeight = 0;
}

status_t
DThumbnail::SetTo(const BBitmap* source, bool dither)
{
	BAutolock lock(fLock);
	fStatus = DoSetTo(source, dither);
	return fStatus;
}

status_t
DThumbnail::DoSetTo(const BBitmap* source, bool dither)
{
	// The old set goes before the new source is checked, so a refused source leaves the object
	// empty. The source must not be one of this object's own bitmaps, which are deleted here.
	Clear();
	if (source == nullptr)
		return B_BAD_VALUE;
	BRect bounds = source->Bounds();
	if (bounds.right < bounds.left || bounds.bottom < bounds.top)
		return B_BAD_VALUE;
	if (dither) {
		// The thumbnail and both icons come from the source: made in one pass over it.
		std::unique_ptr<BBitmap> converted;
		const BBitmap* rgb = source;
		// The order matters: results are picked up by index below, 96, then 16, then 32. The out
		// pointers start null and stay so if the conversion fails, which the whole-or-nothing
		// check then catches.
		thumbnail_scaler::request requests[] = {
		    {cThumbnailSize, true, nullptr}, {16, true, nullptr}, {32, true, nullptr}};
		if (ConvertedSource(&rgb, &converted))
			thumbnail_scaler::scale(rgb, requests, 3);
		fThumbnail = requests[0].out;
		fMiniIcon = requests[1].out;
		fIcon = requests[2].out;
	} else {
		// Without dithering the icons are averaged from the finished thumbnail, not from the
		// source: 640 by 480 becomes 96 by 72, and that becomes 32 by 24. The thumbnail is
		// B_RGB32, so no conversion is needed on the way.
		fThumbnail = MakeThumbnail(source, cThumbnailSize, false);
		if (fThumbnail != nullptr) {
			fMiniIcon = MakeThumbnail(fThumbnail, 16, true);
			fIcon = MakeThumbnail(fThumbnail, 32, true);
		}
	}
	// A set is whole or nothing: no icons without the thumbnail they belong to.
	if (fThumbnail == nullptr || fMiniIcon == nullptr || fIcon == nullptr) {
		// Deletes whichever of the three were made. A source that could not be converted also ends
		// here, so B_NO_MEMORY covers more than a failed allocation.
		Clear();
		return B_NO_MEMORY;
	}
	// BRect edges are inclusive, hence the + 1: a right edge of 639 is a width of 640. The size
	// kept is that of the whole source, even where the thumbnail shows only a cut of it.
	fWidth = int32(bounds.right - bounds.left + 1);
	fHeight = int32(bounds.bottom - bounds.top + 1);
	return B_OK;
}

// A box filter in one pass over the source, integer arithmetic only, into B_RGB32 or, with
// serpentine error diffusion through the palette's inverse table, into B_CMAP8. Images of at
// most 3:1 are scaled whole and never enlarged; longer ones are cut about their centre.
BBitmap*
DThumbnail::MakeThumbnail(const BBitmap* source, long size, bool cmap8)
{
	thumbnail_scaler::request request{size, cmap8, nullptr};
	// Holds the converted pixels until scale() has returned, since source may point into it from
	// the next step on.
	std::unique_ptr<BBitmap> converted;
	if (!ConvertedSource(&source, &converted))
		return nullptr;
	thumbnail_scaler::scale(source, &request, 1);
	return request.out;
}

// Sources in other colour spaces are converted to B_RGB32 first.
bool
DThumbnail::ConvertedSource(const BBitmap** source, std::unique_ptr<BBitmap>* converted)
{
	if (*source == nullptr || (*source)->InitCheck() != B_OK)
		return false;
	// The usual case costs no copy: *source is left alone and *converted stays empty. Otherwise
	// *source is redirected to a bitmap that lives only as long as *converted.
	if ((*source)->ColorSpace() == B_RGB32)
		return true;
	*converted = std::make_unique<BBitmap>((*source)->Bounds(), B_RGB32);
	if ((*converted)->InitCheck() != B_OK || (*converted)->ImportBits(*source) != B_OK)
		return false;
	*source = converted->get();
	return true;
}

BBitmap*
DThumbnail::CopyBitmap(const BBitmap* source)
{
	if (source == nullptr)
		return nullptr;
	auto* copy = new BBitmap(source->Bounds(), source->ColorSpace());
	// Equal bounds and colour space do not guarantee equal row lengths. Comparing the total
	// lengths keeps the memcpy below within both buffers.
	if (copy->InitCheck() != B_OK || copy->BitsLength() != source->BitsLength()) {
		delete copy;
		return nullptr;
	}
	memcpy(copy->Bits(), source->Bits(), size_t(source->BitsLength()));
	return copy;
}

const BBitmap*
DThumbnail::Bitmap() const
{
	// The lock covers just the reading of the pointer and is released on return.
	BAutolock lock(fLock);
	return fThumbnail;
}

const BBitmap*
DThumbnail::Icon() const
{
	BAutolock lock(fLock);
	return fIcon;
}

const BBitmap*
DThumbnail::MiniIcon() const
{
	BAutolock lock(fLock);
	return fMiniIcon;
}

BBitmap*
DThumbnail::GetBitmap() const
{
	// Held through the copy, so another thread's SetTo or Clear cannot delete the bitmap halfway.
	// The result is null when there is no thumbnail.
	BAutolock lock(fLock);
	return CopyBitmap(fThumbnail);
}

BBitmap*
DThumbnail::GetIcon() const
{
	BAutolock lock(fLock);
	return CopyBitmap(fIcon);
}

BBitmap*
DThumbnail::GetMiniIcon() const
{
	BAutolock lock(fLock);
	return CopyBitmap(fMiniIcon);
}

int32
DThumbnail::Width() const
{
	BAutolock lock(fLock);
	return fWidth;
}

int32
DThumbnail::Height() const
{
	BAutolock lock(fLock);
	return fHeight;
}

status_t
DThumbnail::WriteIconAttribute(BNode* node)
{
	BAutolock lock(fLock);
	// 31 is the inclusive edge of a 32-pixel canvas, not its side; the mini icon likewise passes
	// 15 for 16 pixels.
	return WriteSingleIconAttribute(node, cIconAttributeName, fIcon, 31.0f, 'ICON');
}

status_t
DThumbnail::WriteMiniIconAttribute(BNode* node)
{
	BAutolock lock(fLock);
	return WriteSingleIconAttribute(node, cMiniIconAttributeName, fMiniIcon, 15.0f, 'MICN');
}

// The icon centred on a transparent canvas of the icon size, written as its bytes; a place at
// x.5 goes to the right/lower pixel, as drawing there would.
status_t
DThumbnail::WriteSingleIconAttribute(
    BNode* node, const char* name, const BBitmap* icon, float size, uint32 type)
{
	if (!((size == 15.0f && type == 'MICN') || (size == 31.0f && type == 'ICON')))
		return B_BAD_VALUE; // size == 15.0 && attrType == 'MICN' || size == 31.0 && attrType == 'ICON'
	// Checked before the node, so an object without icons, as after ReadFromAttributes, reports
	// B_NO_INIT whatever node it is given.
	if (icon == nullptr)
		return B_NO_INIT;
	if (!node_usable(node))
		return B_BAD_VALUE;
	BBitmap canvas(BRect(0, 0, size, size), B_CMAP8);
	if (canvas.InitCheck() != B_OK)
		return B_NO_MEMORY;
	memset(canvas.Bits(), B_TRANSPARENT_8_BIT, size_t(canvas.BitsLength()));
	BRect bounds = icon->Bounds();
	// For a 32 by 24 icon, top is floor((31 - 23) * 0.5 + 0.5) = floor(4.5) = 4 and left is 0. A
	// single pixel gives floor(16.0) = 16 both ways.
	long left = long(std::floor((size - (bounds.right - bounds.left)) * 0.5f + 0.5f));
	long top = long(std::floor((size - (bounds.bottom - bounds.top)) * 0.5f + 0.5f));
	long width = long(bounds.right - bounds.left) + 1;
	long height = long(bounds.bottom - bounds.top) + 1;
	long side = long(size) + 1;
	const uint8* from = static_cast<const uint8*>(icon->Bits());
	uint8* to = static_cast<uint8*>(canvas.Bits());
	for (long y = 0; y < height; y++) {
		long cy = top + y;
		// An icon larger than the canvas would give a negative left or top; rows and columns that
		// fall outside are dropped rather than written past the buffer.
		if (cy < 0 || cy >= side)
			continue;
		for (long x = 0; x < width; x++) {
			long cx = left + x;
			if (cx >= 0 && cx < side)
				to[cy * canvas.BytesPerRow() + cx] = from[y * icon->BytesPerRow() + x];
		}
	}
	ssize_t written = node->WriteAttr(name, type, 0, canvas.Bits(), size_t(canvas.BitsLength()));
	return written == canvas.BitsLength() ? B_OK : B_ERROR;
}

status_t
DThumbnail::WriteThumbnailAttribute(BNode* node)
{
	BAutolock lock(fLock);
	if (fThumbnail == nullptr)
		return B_NO_INIT;
	if (!node_usable(node))
		return B_BAD_VALUE;
	BMessage archive;
	if (fThumbnail->Archive(&archive, false) != B_OK)
		return B_ERROR;
	ssize_t length = archive.FlattenedSize();
	if (length <= 0)
		return B_ERROR;
	std::vector<char> buffer(static_cast<size_t>(length));
	if (archive.Flatten(buffer.data(), length) != B_OK)
		return B_ERROR;
	ssize_t written =
	    node->WriteAttr(cThumbnailAttributeName, B_MESSAGE_TYPE, 0, buffer.data(), buffer.size());
	// A failed write passes on the node's own error code, while a short one, which has no code,
	// becomes B_ERROR.
	return written == length ? B_OK : (written < 0 ? status_t(written) : B_ERROR);
}

status_t
DThumbnail::WriteResolutionAttributes(BNode* node)
{
	BAutolock lock(fLock);
	// Zero means the size is unknown: nothing was set, or a thumbnail was read without its size
	// attributes.
	if (fWidth == 0 || fHeight == 0)
		return B_NO_INIT;
	if (!node_usable(node))
		return B_BAD_VALUE;
	// Both writes are tried even if the first fails, and the width's error is the one reported
	// first.
	ssize_t a = node->WriteAttr(cWidthAttributeName, B_INT32_TYPE, 0, &fWidth, sizeof(fWidth));
	ssize_t b = node->WriteAttr(cHeightAttributeName, B_INT32_TYPE, 0, &fHeight, sizeof(fHeight));
	if (a == ssize_t(sizeof(int32)) && b == ssize_t(sizeof(int32)))
		return B_OK;
	if (a < 0)
		return status_t(a);
	return b < 0 ? status_t(b) : B_ERROR;
}

status_t
DThumbnail::ReadFromAttributes(BNode* node)
{
	BAutolock lock(fLock);
	fStatus = DoReadFromAttributes(node);
	return fStatus;
}

// Only an archived bitmap of ours is accepted: the class BBitmap, B_CMAP8 or B_RGB32, sides of 1
// to 96 pixels at the origin, the whole of its pixels, at most 1 MiB in all. No other class named
// by the attribute is ever made.
status_t
DThumbnail::DoReadFromAttributes(BNode* node)
{
	Clear();
	if (!node_usable(node))
		return B_BAD_VALUE;
	attr_info info;
	status_t status = node->GetAttrInfo(cThumbnailAttributeName, &info);
	if (status != B_OK)
		return status;
	// Tested before the buffer is allocated, so the stored size cannot demand an arbitrary amount
	// of memory.
	if (info.size <= 0 || info.size > kMaxThumbnailAttributeSize)
		return B_ERROR;
	std::vector<char> buffer(static_cast<size_t>(info.size));
	ssize_t read =
	    node->ReadAttr(cThumbnailAttributeName, B_MESSAGE_TYPE, 0, buffer.data(), buffer.size());
	if (read != info.size)
		return B_ERROR;
	BMessage archive;
	status = archive.Unflatten(buffer.data(), ssize_t(buffer.size()));
	if (status != B_OK)
		return status;
	// Must come before the BBitmap is built from the archive below.
	if (!validate_instantiation(&archive, "BBitmap"))
		return B_ERROR;
	BRect frame;
	int32 space;
	// The negated range tests also refuse NaN, for which every ordered comparison is false. The
	// floor tests refuse fractions such as 95.5, which the range alone would let through.
	if (archive.FindRect("_frame", &frame) != B_OK || archive.FindInt32("_cspace", &space) != B_OK
	    || (space != B_CMAP8 && space != B_RGB32) || frame.left != 0 || frame.top != 0
	    || !(frame.right >= 0 && frame.right < cThumbnailSize) || !(frame.bottom >= 0
	    && frame.bottom < cThumbnailSize) || frame.right != std::floor(frame.right)
	    || frame.bottom != std::floor(frame.bottom))
		return B_ERROR;
	auto bitmap = std::make_unique<BBitmap>(&archive);
	// The bitmap must agree with the fields checked above, and must have come up properly from its
	// archived pixels.
	if (bitmap->InitCheck() != B_OK || bitmap->Bounds() != frame
	    || bitmap->ColorSpace() != color_space(space))
		return B_ERROR;
	fThumbnail = bitmap.release();
	int32 value;
	// A missing or short size attribute does not fail the read: the field keeps the 0 that Clear
	// gave it. Reading into a local first keeps a partial value out of the field.
	if (node->ReadAttr(cWidthAttributeName, B_INT32_TYPE, 0, &value, sizeof(value))
	    == ssize_t(sizeof(value)))
		fWidth = value;
	if (node->ReadAttr(cHeightAttributeName, B_INT32_TYPE, 0, &value, sizeof(value))
	    == ssize_t(sizeof(value)))
		fHeight = value;
	return B_OK;
}
