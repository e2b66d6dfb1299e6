/*
 * Flows a list of items into lines that wrap at a width, then answers where an item lies and
 * paints the grid. Adding and removing drop the item-to-index map through _ItemsChanged and lower
 * the change mark through InvalidateItem; UpdateThumbnail rebuilds fLines from that mark and
 * clears it. ItemFrame, IndexOf, GetNextItemLocation and Draw read those lines and work out
 * positions by walking a line from its left edge with _LineSpacing, so they need a finished layout
 * pass and must keep the same arithmetic. SaveToFile sends the grid through Draw into an
 * off-screen bitmap and translates it to JPEG.
 */
#include "thumbnails/Thumbnail.h"

#include <interface/Bitmap.h>
#include <interface/Font.h>
#include <interface/View.h>
#include <storage/File.h>
#include <translation/BitmapStream.h>
#include <translation/TranslatorFormats.h>
#include <translation/TranslatorRoster.h>

#include <algorithm>
#include <memory>

// ---- KThumbnailItem ----

KThumbnailItem::KThumbnailItem() : fItemWidth(0), fItemHeight(0), fSelected(false) {}

KThumbnailItem::~KThumbnailItem() = default;

void
KThumbnailItem::SelectionChanged(bool)
{
}

bool
KThumbnailItem::Contains(BRect, BPoint)
{
	return true;
}

bool
KThumbnailItem::Intersects(BRect, BRect)
{
	return true;
}

bool
KThumbnailItem::AcceptMessage(const BMessage*)
{
	return false;
}

void
KThumbnailItem::Archive(BMessage*)
{
}

// ---- line_desc ----

line_desc::line_desc(long first, long last, BRect frame, bool justify) :
    first((int32)first), last((int32)last), frame(frame), height(frame.bottom - frame.top),
    justify(justify), spacing(0)
{
}

// ---- KThumbnail ----

KThumbnail::KThumbnail() :
    fNeedsUpdate(true), fFirstDirty(0), fBounds(0, 0, 0, 0), fItemSpacing(0), fIndexValid(false),
    fLookupsSinceChange(0)
{
}

KThumbnail::~KThumbnail() = default;

bool
KThumbnail::AddItem(KThumbnailItem* item, long index)
{
	// Resolved before the insertion, while the count is still the new item's index; InvalidateItem
	// needs the real position, not the negative one.
	if (index < 0)
		index = fItems.CountItems();
	if (!fItems.AddItem(item, (int32)index))
		return false;
	_ItemsChanged();
	InvalidateItem(index);
	return true;
}

KThumbnailItem*
KThumbnail::RemoveItem(long index)
{
	auto* item = static_cast<KThumbnailItem*>(fItems.RemoveItem((int32)index));
	if (item == nullptr)
		return nullptr;
	_ItemsChanged();
	InvalidateItem(index);
	return item;
}

bool
KThumbnail::RemoveItem(KThumbnailItem* item)
{
	int32 index = IndexOf(item);
	if (index < 0)
		return false;
	// The qualified call bypasses an override of RemoveItem(long) in a derived class.
	return KThumbnail::RemoveItem((long)index) != nullptr;
}

void
KThumbnail::MakeEmpty(bool deleteItems)
{
	if (deleteItems) {
		for (int32 i = 0; i < fItems.CountItems(); i++)
			delete static_cast<KThumbnailItem*>(fItems.ItemAtFast(i));
	}
	fItems.MakeEmpty();
	_ItemsChanged();
	// With -1 the next InvalidateItem sets the mark whatever its index. The old lines stay in
	// fLines until the next pass, so code walking them has to allow for items that are gone.
	fFirstDirty = -1;
}

// Keeps the lowest changed index: with the mark at 3, a call for 7 changes nothing and a call for
// 1 moves it to 1. A mark of -1 means no change is pending.
int32
KThumbnail::InvalidateItem(long index)
{
	int32 old = fFirstDirty;
	if (fFirstDirty < 0 || fFirstDirty > index) {
		fNeedsUpdate = true;
		fFirstDirty = (int32)index;
	}
	return old;
}

KThumbnailItem*
KThumbnail::ItemAt(long index) const
{
	return static_cast<KThumbnailItem*>(fItems.ItemAt((int32)index));
}

int32
KThumbnail::IndexOf(KThumbnailItem* item) const
{
	if (!fIndexValid && fLookupsSinceChange++ < 2) {
		// Right after a change (a reorder alternates changes and look-ups) one scan is
		// cheaper than a map; repeated look-ups get the map.
		return fItems.IndexOf(item);
	}
	if (!fIndexValid) {
		fIndex.clear();
		fIndex.reserve((size_t)fItems.CountItems());
		// Filled from the back so that an item listed twice ends with its lowest index, the same
		// answer the scan gives.
		for (int32 i = fItems.CountItems() - 1; i >= 0; i--)
			fIndex[static_cast<const KThumbnailItem*>(fItems.ItemAtFast(i))] = i;
		fIndexValid = true;
	}
	auto found = fIndex.find(item);
	return found == fIndex.end() ? -1 : found->second;
}

// Points into the list's own storage, so it must not be kept across an addition or removal.
KThumbnailItem**
KThumbnail::Items() const
{
	return static_cast<KThumbnailItem**>(fItems.Items());
}

// The record stays valid until the next layout pass, which may erase it or move it in memory.
const line_desc*
KThumbnail::LineAt(int32 index) const
{
	if (index < 0 || index >= (int32)fLines.size())
		return nullptr;
	return &fLines[(size_t)index];
}

// Places items left to right until the next one would pass wrapWidth. With spacing 0, wrap width
// 120 and three items 50 wide and 40 high, the edge runs 51, 102, 153: items 0 and 1 form a
// justified line with frame (0, 0, 102, 40), and item 2 starts the next at top 41. With no mark,
// or a mark at 0, the pass is a full one. Lines before a later restart keep their old wrapping, so
// a new wrap width needs InvalidateItem(0) if a higher mark is pending.
void
KThumbnail::UpdateThumbnail(BView* view, float wrapWidth)
{
	const float g = fItemSpacing;
	const int32 count = fItems.CountItems();

	// Lines are in item order: every line from the first one starting at or after the lowest
	// change goes, and the one before it (which may now take more items) is redone too.
	int32 start = 0;
	float top = 0;
	float gridWidth = 0;
	if (fFirstDirty > 0) {
		auto dirty = std::partition_point(fLines.begin(), fLines.end(),
		    [this](const line_desc& line) { return line.first < fFirstDirty; });
		if (dirty != fLines.begin()) {
			const line_desc& restart = *(dirty - 1);
			start = std::min(restart.first, count);
			top = restart.frame.top;
			// The lines kept are not measured again, so the earlier grid width stands in for them
			// as a minimum.
			gridWidth = fBounds.right - fBounds.left;
			fLines.erase(dirty - 1, fLines.end());
		} else
			fLines.clear();
	} else
		fLines.clear();

	BFont font;
	if (view != nullptr)
		view->GetFont(&font);

	float edge = 0, lineHeight = 0, lineSum = 0, lineRight = 0;
	int32 lineFirst = start;
	auto closeLine = [&](int32 last, bool justify) {
		fLines.emplace_back(lineFirst, last, BRect(0, top, lineRight, top + lineHeight), justify);
		// The grid width counts widths and spacing without the extra pixel per item that lineRight
		// includes; _LineSpacing makes up for that difference.
		gridWidth = std::max(gridWidth, lineSum);
		top = top + lineHeight + 1;
		lineHeight = lineSum = lineRight = 0;
	};
	for (int32 i = start; i < count; i++) {
		auto* item = static_cast<KThumbnailItem*>(fItems.ItemAtFast(i));
		item->Update(view, &font);
		float w = item->Width(), h = item->Height();
		if (i == start) {
			// Only the grid's very first item has the extra pixel in its edge; a pass that
			// restarts at a later line starts it as that line was started in a full pass.
			edge = (start == 0 ? 1 : 0) + w + g;
		} else {
			edge += 1 + w + g;
			// The first item of a line is not tested, so an item wider than the wrap width gets a
			// line to itself instead of looping or being dropped.
			if (edge > wrapWidth) {
				closeLine(i - 1, true);
				lineFirst = i;
				edge = w + g;
			}
		}
		lineHeight = std::max(lineHeight, h);
		lineSum += w + g;
		lineRight += w + g + 1;
	}
	// A last line of several items has passed the wrap test, so it is justified only when it holds
	// a single item wider than wrapWidth.
	if (lineFirst < count && start < count)
		closeLine(count - 1, edge > wrapWidth);

	fBounds = BRect(0, 0, gridWidth, top);
	fNeedsUpdate = false;
	fFirstDirty = -1;
}

// Takes the last line that starts at or before index, then checks that the line reaches that far;
// an item added since the last pass gives -1.
int32
KThumbnail::_LineOfItem(long index) const
{
	auto after = std::partition_point(fLines.begin(), fLines.end(),
	    [index](const line_desc& line) { return line.first <= index; });
	if (after == fLines.begin())
		return -1;
	const line_desc& line = *(after - 1);
	if (index > line.last)
		return -1;
	return (int32)(after - 1 - fLines.begin());
}

// A y in the one-pixel gap between two lines yields the lower line, so a hit still has to be
// tested against the item's frame.
int32
KThumbnail::_LineBelow(float y) const
{
	auto found = std::partition_point(fLines.begin(), fLines.end(),
	    [y](const line_desc& line) { return line.frame.top + line.height <= y; });
	return found == fLines.end() ? -1 : (int32)(found - fLines.begin());
}

// Shares the room left in a justified line among its items. In a grid 100 wide, two items of 45
// have a line frame 92 wide, so the step is (100 - 92) / 2 + 1 = 5 and the frames start at 0 and
// 50. For the widest line the step comes to 0.
float
KThumbnail::_LineSpacing(const line_desc& line) const
{
	if (!line.justify)
		return 1;
	return ((fBounds.right - fBounds.left) - (line.frame.right - line.frame.left)) /
	           (float)(line.last - line.first + 1) +
	       1;
}

// An index outside the laid-out lines gives the last line's frame, or an empty rectangle at the
// origin when there are no lines.
BRect
KThumbnail::ItemFrame(long index) const
{
	int32 lineIndex = _LineOfItem(index);
	if (lineIndex < 0)
		return fLines.empty() ? BRect(0, 0, 0, 0) : fLines.back().frame;
	const line_desc& line = fLines[(size_t)lineIndex];
	float s = _LineSpacing(line);
	float left = line.frame.left;
	for (int32 k = line.first;; k++) {
		KThumbnailItem* item = ItemAt(k);
		float right = left + (item != nullptr ? item->Width() : 0) + fItemSpacing;
		if (k >= index)
			return BRect(left, line.frame.top, right, line.frame.top + line.height);
		left = right + s;
	}
}

int32
KThumbnail::IndexOf(BPoint point, BRect* frame) const
{
	int32 lineIndex = _LineBelow(point.y);
	if (lineIndex < 0)
		return -1;
	const line_desc& line = fLines[(size_t)lineIndex];
	float s = _LineSpacing(line);
	float left = line.frame.left;
	for (int32 k = line.first; k <= line.last; k++) {
		KThumbnailItem* item = ItemAt(k);
		// Frames run left to right, so once one starts beyond the point no later one can hold it.
		if (item == nullptr || left > point.x)
			return -1;
		BRect itemFrame(left, line.frame.top, left + item->Width() + fItemSpacing,
		    line.frame.top + line.height);
		if (itemFrame.Contains(point)) {
			if (frame != nullptr)
				*frame = itemFrame;
			return k;
		}
		left = itemFrame.right + s;
	}
	return -1;
}

// Steps a walk whose whole state is held by the caller. Start with *lineIndex at -1 and *endOfLine
// true, then pass the same variables back unchanged: each step derives the next frame from the
// previous one.
status_t
KThumbnail::GetNextItemLocation(long* index, BRect* frame, long* lineIndex, BRect* lineFrame,
    bool* endOfLine, KThumbnailItem** item)
{
	if (!*endOfLine) {
		if (*lineIndex < 0 || *lineIndex >= (long)fLines.size())
			return K_THUMBNAIL_WALK_NO_LINE;
		line_desc& line = fLines[(size_t)*lineIndex];
		if (*index < line.last) {
			*index += 1;
			KThumbnailItem* next = ItemAt(*index);
			if (next == nullptr)
				return K_THUMBNAIL_WALK_NO_ITEM;
			// The step was stored when the walk entered this line, which is why a walk cannot
			// begin in the middle of one.
			frame->left += (frame->right - frame->left) + line.spacing;
			frame->right = frame->left + next->Width() + fItemSpacing;
			*endOfLine = *index >= line.last;
			*item = next;
			return B_OK;
		}
	}
	*lineIndex += 1;
	if (*lineIndex < 0 || *lineIndex >= (long)fLines.size())
		return K_THUMBNAIL_WALK_END;
	line_desc& line = fLines[(size_t)*lineIndex];
	line.spacing = _LineSpacing(line);
	*lineFrame = line.frame;
	*index = line.first;
	KThumbnailItem* first = ItemAt(*index);
	if (first == nullptr)
		return K_THUMBNAIL_WALK_NO_FIRST;
	*frame = BRect(lineFrame->left, lineFrame->top, lineFrame->left + first->Width() + fItemSpacing,
	    lineFrame->bottom);
	*endOfLine = *index >= line.last;
	*item = first;
	return B_OK;
}

void
KThumbnail::Draw(BRect update, BView* view, bool active, bool erase)
{
	auto fill = [&](BRect area) {
		if (erase && area.IsValid())
			view->FillRect(area, B_SOLID_LOW);
	};
	// Done before the early return, so the area below the last line is cleared even when no line
	// meets the update.
	fill(BRect(update.left, fBounds.bottom, update.right, update.bottom));

	int32 lineIndex = _LineBelow(update.top);
	if (lineIndex < 0)
		return;
	const int32 count = fItems.CountItems();
	for (; lineIndex < (int32)fLines.size(); lineIndex++) {
		const line_desc& line = fLines[(size_t)lineIndex];
		// The count check covers lines left over from before items were removed.
		if (line.frame.top > update.bottom || line.first >= count)
			break;
		const float s = _LineSpacing(line);
		const float top = line.frame.top, bottom = line.frame.top + line.height;
		if (!line.justify)
			fill(BRect(line.frame.right, top, update.right, line.frame.bottom));
		float left = line.frame.left;
		bool drawn = false;
		for (int32 k = line.first;; k++) {
			if (k > line.last || k >= count) {
				fill(BRect(left, top, update.right, bottom));
				break;
			}
			auto* item = static_cast<KThumbnailItem*>(fItems.ItemAtFast(k));
			BRect frame(left, top, left + item->Width() + fItemSpacing, bottom);
			if (frame.Intersects(update)) {
				// Items left of the update are skipped, so the gap before the first drawn item is
				// filled here; later gaps are filled after the item on their left.
				if (!drawn)
					fill(BRect(frame.left - s - 1, top, frame.left - 1, bottom));
				item->Draw(view, frame, active, erase, false);
				drawn = true;
				if (s > 1)
					fill(BRect(frame.right + 1, top, frame.right + s, bottom));
			} else if (drawn || frame.left > update.right) {
				fill(BRect(frame.left, top, update.right, bottom));
				break;
			}
			left = frame.right + s;
		}
	}
}

status_t
KThumbnail::SaveToFile(BFile* file, const BBitmap* background)
{
	if (file == nullptr || file->InitCheck() != B_OK || !file->IsWritable())
		return B_ERROR;
	// Refused before anything is made or written: a side the JPEG format cannot hold, or a
	// canvas the bitmap cannot hold (its InitCheck).
	if (fBounds.IntegerWidth() + 1 > kMaxSnapshotSide ||
	    fBounds.IntegerHeight() + 1 > kMaxSnapshotSide)
		return B_BAD_VALUE;
	auto canvas = std::make_unique<BBitmap>(
	    fBounds, B_BITMAP_ACCEPTS_VIEWS | B_BITMAP_CLEAR_TO_WHITE, B_RGB32);
	if (canvas->InitCheck() != B_OK)
		return canvas->InitCheck();
	// The canvas owns the view once it is added and deletes it with itself.
	auto* view = new BView(fBounds, "", B_FOLLOW_NONE, B_WILL_DRAW);
	canvas->AddChild(view);
	if (!canvas->Lock())
		return B_ERROR;
	if (background != nullptr && background->IsValid()) {
		BRect tile = background->Bounds();
		// Rectangles include both edges, so a tile 64 pixels wide reports 63; without the extra
		// one, tiles would overlap.
		float tileWidth = tile.IntegerWidth() + 1, tileHeight = tile.IntegerHeight() + 1;
		for (float y = 0; y <= fBounds.bottom; y += tileHeight) {
			for (float x = 0; x <= fBounds.right; x += tileWidth)
				view->DrawBitmap(background, BPoint(x, y));
		}
	}
	Draw(fBounds, view, false, false);
	// Waits until the drawing has reached the bitmap; the translator reads its pixels straight
	// afterwards.
	view->Sync();
	canvas->Unlock();

	// The stream takes over the bitmap and deletes it, hence the release.
	BBitmapStream stream(canvas.release());
	return BTranslatorRoster::Default()->Translate(&stream, nullptr, nullptr, file, B_JPEG_FORMAT);
}
