/*
 * Turns file references into grid items showing a picture over a label, and builds them on
 * background threads. An item uses the thumbnail stored with the file if there is one, else a
 * fresh decode, else the file's icon; the size this sets is what Update extends by the label and
 * what the rectangle methods and Draw rely on. KThumbnailFeeder lists an entry into slots, lets
 * workers fill them in any order and posts the items in listing order, while KThumbnailRefsFeeder
 * makes a given list on one thread and posts it as one message. Items under way can be registered
 * in a KThumbnailInFlight, which settles who deletes them.
 */
#include "thumbnails/ThumbnailEntryItem.h"

#include "corvale_lib/IconCache.h"
#include "thumbnail_lib/Thumbnail.h"

#include <app/Message.h>
#include <interface/Bitmap.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/View.h>
#include <storage/Entry.h>
#include <storage/Node.h>
#include <storage/Path.h>
#include <support/Autolock.h>
#include <translation/TranslationUtils.h>

#include <translation/TranslationPrivate.h>

#include <csetjmp>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>

#include <jpeglib.h>

namespace {

constexpr float kIconSide = 32;

// Saves the colours and drawing mode of a view and puts them back when it goes.
class ViewStateSaver
{
public:
	explicit ViewStateSaver(BView* view) :
	    fView(view), fLow(view->LowColor()), fHigh(view->HighColor()), fMode(view->DrawingMode())
	{
	}
	~ViewStateSaver()
	{
		fView->SetLowColor(fLow);
		fView->SetHighColor(fHigh);
		fView->SetDrawingMode(fMode);
	}
	rgb_color Low() const { return fLow; }
	rgb_color High() const { return fHigh; }
	drawing_mode Mode() const { return fMode; }

private:
	BView* fView;
	rgb_color fLow;
	rgb_color fHigh;
	drawing_mode fMode;
};

// Holds a thumbnail set's lock for a scope; nothing for null.
class SetLocker
{
public:
	explicit SetLocker(DThumbnail* set) : fSet(set)
	{
		if (fSet != nullptr)
			fSet->Lock();
	}
	~SetLocker()
	{
		if (fSet != nullptr)
			fSet->Unlock();
	}
	// A copy would unlock the set a second time.
	SetLocker(const SetLocker&) = delete;
	SetLocker& operator=(const SetLocker&) = delete;

private:
	DThumbnail* fSet;
};

// The manager has to stay the first member: header_error_exit gets a pointer to it from libjpeg
// and casts it back to the whole structure.
struct header_error
{
	jpeg_error_mgr manager;
	jmp_buf jump;
};

// libjpeg does not expect this handler to return, and its default one ends the process. The jump
// goes back into jpeg_header_size instead.
void
header_error_exit(j_common_ptr info)
{
	longjmp(reinterpret_cast<header_error*>(info->err)->jump, 1);
}

// The pixel size a JPEG file declares, read from its header only; false for anything else.
bool
jpeg_header_size(const char* path, int32* width, int32* height)
{
	FILE* file = fopen(path, "rb");
	if (file == nullptr)
		return false;
	unsigned char magic[2] = {0, 0};
	bool ok = fread(magic, 1, 2, file) == 2 && magic[0] == 0xFF && magic[1] == 0xD8;
	if (ok) {
		// The decoder must see the file from its first byte, including the two just read.
		rewind(file);
		jpeg_decompress_struct info;
		header_error error;
		info.err = jpeg_std_error(&error.manager);
		error.manager.error_exit = header_error_exit;
		error.manager.output_message = [](j_common_ptr) {};
		// Set before the decoder is created, so an error in any later libjpeg call lands here and
		// both the decoder and the file are released.
		if (setjmp(error.jump) != 0) {
			jpeg_destroy_decompress(&info);
			fclose(file);
			return false;
		}
		jpeg_create_decompress(&info);
		jpeg_stdio_src(&info, file);
		ok = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
		if (ok) {
			*width = int32(info.image_width);
			*height = int32(info.image_height);
		}
		jpeg_destroy_decompress(&info);
	}
	fclose(file);
	return ok;
}

// Rounds up, as libjpeg does for scaled sizes: 1001 at 1/8 gives (1001 + 7) / 8 = 126. Meant for
// positive values.
int32
ceil_div(int32 value, int32 denominator)
{
	return (value + denominator - 1) / denominator;
}

// Decodes the image at path. A JPEG well over twice the thumbnail's size is decoded at the
// largest DCT scale (1/2, 1/4, 1/8) that keeps its longer side at twice the thumbnail's or more;
// *width and *height are then the full image's size (as shown, orientation applied), else 0.
BBitmap*
decode_for_thumbnail(const char* path, int32* width, int32* height)
{
	*width = *height = 0;
	int32 w, h;
	if (jpeg_header_size(path, &w, &h)) {
		int32 longer = w > h ? w : h;
		int32 denominator = 8;
		// Tries the strongest reduction first. If the lower bound were 200, a longer side of 1000
		// would give 125 at 1/8, which is too small, then 250 at 1/4, so 4 is used. Reaching 1
		// means an ordinary full decode.
		while (denominator > 1 && ceil_div(longer, denominator) < 2 * DThumbnail::cThumbnailSize)
			denominator /= 2;
		if (denominator > 1) {
			BBitmap* bitmap = BPrivate::get_jpeg_bitmap_scaled(path, denominator);
			if (bitmap != nullptr) {
				int32 sw = int32(bitmap->Bounds().Width()) + 1;
				int32 sh = int32(bitmap->Bounds().Height()) + 1;
				// The header gives the size before orientation is applied, so a mismatch means the
				// sides were swapped. For a 4000 by 3000 header at 1/8, a bitmap of 500 by 375 is
				// upright, while 375 by 500 reports 3000 by 4000.
				bool upright = sw == ceil_div(w, denominator) && sh == ceil_div(h, denominator);
				*width = upright ? w : h;
				*height = upright ? h : w;
				return bitmap;
			}
		}
	}
	// Also reached when the scaled decode fails. The sizes stay 0, which tells WriteAttributes
	// that it has no separate full size to store.
	return BTranslationUtils::GetBitmapFile(path);
}

} // namespace

KThumbnailEntryItem::KThumbnailEntryItem(entry_ref* ref, preview_info info, float margin)
{
	SetTo(ref, info, margin);
}

KThumbnailEntryItem::~KThumbnailEntryItem()
{
	ReleasePicture();
}

// A preview that is not owned points into fThumbnail, so the pointer is cleared before the set is
// destroyed. Safe to call repeatedly, since every member is left empty.
void
KThumbnailEntryItem::ReleasePicture()
{
	fIconCache.reset();
	// Ownership is recorded, never guessed from the set's status: a preview read from the
	// attribute is the item's, one made here is the set's.
	if (fOwnsPreview)
		delete fPreview;
	fPreview = nullptr;
	fOwnsPreview = false;
	fThumbnail.reset();
}

// Drops the old picture and measurements even when ref is null or refused, leaving an item of size
// 0 with no picture. The result concerns the entry alone: a file that yields no picture still
// returns B_OK.
status_t
KThumbnailEntryItem::SetTo(entry_ref* ref, preview_info info, float margin)
{
	status_t status = ref != nullptr ? KAbstractEntry::SetTo(ref) : B_BAD_VALUE;
	fPreviewInfo = info;
	fMargin = margin;

	ReleasePicture();
	fLabelMeasured = false;
	fLabelHalfWidth = 0;
	fLabelDescent = 0;
	fLabelHeight = 0;
	fThumbnail = std::make_unique<DThumbnail>();
	fAttrUpToDate = false;
	fSourceWidth = fSourceHeight = 0;
	fLabel = Name() != nullptr ? Name() : "";
	SetWidth(0);
	SetHeight(0);
	if (status != B_OK)
		return status;

	if ((fPreviewInfo.flags & kPreviewIgnoreStored) == 0) {
		BNode node(Ref());
		attr_info attr;
		if (node.InitCheck() == B_OK
		    && node.GetAttrInfo(DThumbnail::cThumbnailAttributeName, &attr) == B_OK) {
			// A stored thumbnail decides the picture, whatever comes of reading it.
			ReadStoredThumbnail();
			return status;
		}
	}
	if (UpdatePreview() != B_OK) {
		fIconCache = std::make_unique<KIconCache>();
		if (fIconCache->CacheTrackerIcon(Ref(), B_LARGE_ICON) != B_OK)
			fIconCache.reset();
		// Set even when the icon could not be fetched, so the item keeps a place in the grid: with
		// a margin of 10 it is 42 by 42 before the label is added.
		SetWidth(kIconSide + fMargin);
		SetHeight(kIconSide + fMargin);
	}
	return status;
}

// Only through the codec's checked path: a bounded attribute holding an archived BBitmap of the
// expected class and colour space, at most 96 by 96, with all its pixels. Anything else leaves the
// item without picture.
bool
KThumbnailEntryItem::ReadStoredThumbnail()
{
	BNode node(Ref());
	DThumbnail stored;
	if (stored.ReadFromAttributes(&node) != B_OK)
		return false;
	BBitmap* bitmap = stored.GetBitmap();
	if (bitmap == nullptr)
		return false;
	// Recorded as the item's own, because it is used after the local set it was read through has
	// gone.
	fPreview = bitmap;
	fOwnsPreview = true;
	fAttrUpToDate = true;
	BRect bounds = bitmap->Bounds();
	SetWidth(bounds.Width() + fMargin);
	SetHeight(bounds.Height() + fMargin);
	return true;
}

// Decodes the file again and replaces the picture. Nothing is released until the decode has
// succeeded, so a file that cannot be read leaves the earlier picture in place.
status_t
KThumbnailEntryItem::UpdatePreview()
{
	BEntry entry(Ref(), false);
	BPath path;
	if (entry.GetPath(&path) != B_OK)
		return B_ERROR;
	int32 fullWidth, fullHeight;
	std::unique_ptr<BBitmap> decoded(decode_for_thumbnail(path.Path(), &fullWidth, &fullHeight));
	if (decoded == nullptr)
		return B_ERROR;
	if (fOwnsPreview)
		delete fPreview;
	fPreview = nullptr;
	fOwnsPreview = false;
	if (fThumbnail == nullptr)
		fThumbnail = std::make_unique<DThumbnail>();
	fThumbnail->SetTo(decoded.get(), fPreviewInfo.dither);
	decoded.reset();
	fSourceWidth = fullWidth;
	fSourceHeight = fullHeight;
	{
		SetLocker lock(fThumbnail.get());
		// The pointer is borrowed from the set: fOwnsPreview stays false, and later drawing or
		// copying has to hold the set's lock.
		if (fThumbnail->InitCheck() == B_OK)
			fPreview = const_cast<BBitmap*>(fThumbnail->Bitmap());
	}
	if (fPreview == nullptr)
		return B_ERROR;
	fIconCache.reset();
	// The size below is that of the bare picture again, so the label must be measured anew for
	// Update to add its height back.
	fLabelMeasured = false;
	BRect bounds = fPreview->Bounds();
	SetWidth(bounds.Width() + fMargin);
	SetHeight(bounds.Height() + fMargin);
	fAttrUpToDate = false;
	if ((fPreviewInfo.flags & kPreviewWriteAtOnce) != 0)
		WriteAttributes();
	return B_OK;
}

bool
KThumbnailEntryItem::HasNewThumbnail() const
{
	return fThumbnail != nullptr && fThumbnail->InitCheck() == B_OK;
}

void
KThumbnailEntryItem::WriteAttributes()
{
	if (!HasNewThumbnail())
		return;
	fAttrUpToDate = true;
	BNode node(Ref());
	fThumbnail->WriteThumbnailAttribute(&node);
	fThumbnail->WriteIconAttribute(&node);
	fThumbnail->WriteMiniIconAttribute(&node);
	fThumbnail->WriteResolutionAttributes(&node);
	// A reduced-scale decode: the size stored is the image's own.
	if (fSourceWidth > 0 && fSourceHeight > 0) {
		// Comes after WriteResolutionAttributes so that the full size is the last value written
		// under these two names.
		node.WriteAttr(DThumbnail::cWidthAttributeName, B_INT32_TYPE, 0, &fSourceWidth,
		    sizeof(fSourceWidth));
		node.WriteAttr(DThumbnail::cHeightAttributeName, B_INT32_TYPE, 0, &fSourceHeight,
		    sizeof(fSourceHeight));
	}
}

// Hands out a copy, so the result does not depend on the item's lifetime. The set's lock is held
// while copying a picture that lives in the set.
BBitmap*
KThumbnailEntryItem::GetPreview() const
{
	if (fPreview == nullptr)
		return nullptr;
	if (!fOwnsPreview && fThumbnail != nullptr) {
		SetLocker lock(fThumbnail.get());
		return DThumbnail::CopyBitmap(fPreview);
	}
	return DThumbnail::CopyBitmap(fPreview);
}

// Widens the item to fit its label and adds the label's height, once per picture; without the
// flag, each layout pass would make the item taller. A size of 73 by 73 with a label 90 wide and
// 12 high becomes 100 by 85.
void
KThumbnailEntryItem::Update(BView* view, BFont* font)
{
	if (fLabelMeasured)
		return;
	fLabelMeasured = true;
	float width = view->StringWidth(fLabel.String());
	if (Width() < width + 10)
		SetWidth(width + 10);
	fLabelHalfWidth = width * 0.5f;
	font_height height;
	if (font != nullptr)
		font->GetHeight(&height);
	else
		view->GetFontHeight(&height);
	fLabelDescent = height.descent;
	fLabelHeight = height.ascent + height.descent;
	SetHeight(Height() + fLabelHeight);
}

// Centres the label at the bottom of the frame. With a frame from 0 to 100 across and a bottom of
// 80, a half width of 20 and a height of 12 give (29, 68, 70, 80). Needs the measurements made by
// Update.
BRect
KThumbnailEntryItem::LabelRect(BRect frame) const
{
	float cx = frame.left + (frame.right - frame.left) * 0.5f;
	return BRect(cx - fLabelHalfWidth - 1, frame.bottom - fLabelHeight, cx + fLabelHalfWidth,
	    frame.bottom);
}

// Centres the preview in the part of the frame above the label. Bounds of 63 by 63 in a frame of
// 99 by 99 with a label height of 12 move by (99 - 63) / 2 = 18 across and (99 - 12 - 63) / 2 = 12
// down. Without a preview, a fixed area at the bottom centre is used, matching where Draw puts the
// icon.
BRect
KThumbnailEntryItem::PictureRect(BRect frame) const
{
	if (fPreview == nullptr) {
		float cx = frame.left + (frame.right - frame.left) * 0.5f;
		return BRect(cx - 16, frame.bottom - 47, cx + 16, frame.bottom);
	}
	BRect bounds = fPreview->Bounds();
	BRect picture = bounds.OffsetToCopy(frame.left, frame.top);
	picture.OffsetBy(((frame.right - frame.left) - (bounds.right - bounds.left)) * 0.5f,
	    ((frame.bottom - frame.top) - fLabelHeight - (bounds.bottom - bounds.top)) * 0.5f);
	return picture;
}

// Empty parts of the frame do not count as a hit, so a click beside the picture misses the item.
bool
KThumbnailEntryItem::Contains(BRect frame, BPoint point)
{
	return LabelRect(frame).Contains(point) || PictureRect(frame).Contains(point);
}

bool
KThumbnailEntryItem::Intersects(BRect frame, BRect rect)
{
	return LabelRect(frame).Intersects(rect) || PictureRect(frame).Intersects(rect);
}

void
KThumbnailEntryItem::Draw(BView* view, BRect frame, bool active, bool erase, bool forDrag)
{
	ViewStateSaver saved(view);
	// A preview made here lives in the set, which has its own lock.
	SetLocker setLock(fPreview != nullptr && !fOwnsPreview ? fThumbnail.get() : nullptr);
	// A selected item is drawn as unselected while the window is inactive.
	bool selected = active && IsSelected();
	BRect picture = PictureRect(frame);
	float cx = frame.left + (frame.right - frame.left) * 0.5f;

	if (erase) {
		if (fPreview != nullptr) {
			// Four strips around the picture are cleared, not the whole frame, so the picture's
			// own pixels are not wiped just before being drawn over.
			view->FillRect(BRect(frame.left, frame.top, frame.right, picture.top - 1), B_SOLID_LOW);
			view->FillRect(
			    BRect(frame.left, picture.top, picture.left - 1, frame.bottom), B_SOLID_LOW);
			view->FillRect(
			    BRect(picture.right + 1, picture.top, frame.right, frame.bottom), B_SOLID_LOW);
			view->FillRect(
			    BRect(picture.left, picture.bottom + 1, picture.right, frame.bottom), B_SOLID_LOW);
		} else
			view->FillRect(frame, B_SOLID_LOW);
	} else if (fPreview != nullptr && !forDrag) {
		// Blends the low colour into two strips set off to the right and below, as a shadow over
		// the background image. Skipped in a drag image.
		view->SetDrawingMode(B_OP_BLEND);
		view->FillRect(BRect(picture.right + 1, picture.top + 3, picture.right + 4,
		                   picture.bottom + 4), B_SOLID_LOW);
		view->FillRect(BRect(picture.left + 3, picture.bottom + 1, picture.right,
		                   picture.bottom + 4), B_SOLID_LOW);
		view->SetLowColor(saved.Low());
		view->SetDrawingMode(saved.Mode());
	}

	if (selected) {
		view->SetLowColor(make_color(0, 0, 0, 255));
		view->SetHighColor(make_color(255, 255, 255, 255));
	} else {
		view->SetLowColor(saved.Low());
		view->SetHighColor(make_color(0, 0, 0, 255));
	}
	view->FillRect(LabelRect(frame), B_SOLID_LOW);
	view->MovePenTo(cx - fLabelHalfWidth, frame.bottom - fLabelDescent);
	view->DrawString(fLabel.String());
	view->SetHighColor(saved.High());
	view->SetLowColor(saved.Low());

	if (fPreview != nullptr) {
		if (selected) {
			view->SetLowColor(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
			// Grown by 2 on each side, which leaves one clear pixel between the outline and the
			// picture.
			view->StrokeRect(picture.InsetByCopy(-2, -2), B_SOLID_LOW);
			view->SetLowColor(saved.Low());
		}
		view->DrawBitmap(fPreview, picture.LeftTop());
	} else if (fIconCache != nullptr) {
		view->SetDrawingMode(B_OP_OVER);
		fIconCache->DrawIcon(view, BPoint(cx - 16, frame.bottom - 47), selected, false);
		view->SetDrawingMode(B_OP_COPY);
	}
}

void
KThumbnailEntryItem::Archive(BMessage* into)
{
	if (into != nullptr)
		into->AddRef("refs", Ref());
}

// #pragma mark - KThumbnailInFlight

KThumbnailInFlight::~KThumbnailInFlight()
{
	DeleteAll();
}

void
KThumbnailInFlight::Add(KThumbnailEntryItem* item)
{
	std::lock_guard<std::mutex> guard(fLock);
	fItems.insert(item);
}

void
KThumbnailInFlight::Add(BBitmap* bitmap)
{
	if (bitmap == nullptr)
		return;
	std::lock_guard<std::mutex> guard(fLock);
	fBitmaps.insert(bitmap);
}

// True for just one caller per registered item, since the look-up and removal happen under one
// lock. Whoever gets true owns the item; false means it has been claimed already.
bool
KThumbnailInFlight::Take(KThumbnailEntryItem* item)
{
	std::lock_guard<std::mutex> guard(fLock);
	return fItems.erase(item) > 0;
}

bool
KThumbnailInFlight::Take(BBitmap* bitmap)
{
	std::lock_guard<std::mutex> guard(fLock);
	return fBitmaps.erase(bitmap) > 0;
}

void
KThumbnailInFlight::DeleteAll()
{
	// The sets are emptied under the lock but the objects deleted after it is released, so their
	// destructors never run while other threads wait for it.
	std::set<KThumbnailEntryItem*> items;
	std::set<BBitmap*> bitmaps;
	{
		std::lock_guard<std::mutex> guard(fLock);
		items.swap(fItems);
		bitmaps.swap(fBitmaps);
	}
	for (KThumbnailEntryItem* item : items)
		delete item;
	for (BBitmap* bitmap : bitmaps)
		delete bitmap;
}

// #pragma mark - KThumbnailFeeder

namespace {

// How long a wait lasts before the feeder's state is looked at again.
constexpr auto kStateCheck = std::chrono::milliseconds(20);

} // namespace

// A batch size below 1 becomes 1, and a worker count below 1 selects one worker per core. The
// template is copied because every batch and the end message read it later.
KThumbnailFeeder::KThumbnailFeeder(BHandler* owner, BMessage* templateMessage,
    KAbstractEntry* entry, preview_info info, long batchSize, int32 workers) :
    KContentsFeeder(owner, templateMessage, entry, int32(batchSize)),
    fPreviewInfo(info),
    fBatchSize(batchSize > 0 ? int32(batchSize) : 1),
    fWorkerCount(workers > 0 ? workers : DefaultWorkers())
{
	if (templateMessage != nullptr)
		fTemplateCopy = *templateMessage;
}

// Deletes what was made but never posted: items awaiting a batch, and those still in slots after a
// stopped listing.
KThumbnailFeeder::~KThumbnailFeeder()
{
	for (KThumbnailEntryItem* item : fPending)
		delete item;
	for (Slot& slot : fSlots)
		delete slot.item;
}

// The standard library may report 0 when the number of cores is unknown; one worker is used then.
int32
KThumbnailFeeder::DefaultWorkers()
{
	unsigned cores = std::thread::hardware_concurrency();
	return cores > 0 ? int32(cores) : 1;
}

KThumbnailEntryItem*
KThumbnailFeeder::MakeThumbnailItem(entry_ref* ref)
{
	return new KThumbnailEntryItem(ref, fPreviewInfo, 10);
}

// Takes the next untaken slot and makes its item with the lock released, so that workers decode
// side by side. Ends when told to quit, when the feeder stops, or when the listing is complete and
// no slot is left.
void
KThumbnailFeeder::WorkerLoop()
{
	std::unique_lock<std::mutex> lock(fLock);
	while (true) {
		if (fQuit || State() != kFeederRunning)
			return;
		if (fNextToTake < fSlots.size()) {
			size_t index = fNextToTake++;
			// Copied, because the slots may grow while the lock is released; the slot is found
			// again by its index afterwards.
			entry_ref ref = fSlots[index].ref;
			lock.unlock();
			KThumbnailEntryItem* item = MakeThumbnailItem(&ref);
			lock.lock();
			fSlots[index].item = item;
			fSlots[index].done = true;
			fChanged.notify_all();
			continue;
		}
		if (fListingDone)
			return;
		// The wait is limited because a change of the feeder's state need not signal fChanged.
		fChanged.wait_for(lock, kStateCheck);
	}
}

// Queues the reference for the workers and returns null, since the item is made later and reaches
// the owner in a message. Each call also posts whatever has become ready meanwhile.
BListItem*
KThumbnailFeeder::MakeItem(entry_ref* ref)
{
	if (State() != kFeederRunning)
		return nullptr;
	std::unique_lock<std::mutex> lock(fLock);
	Slot slot;
	slot.ref = *ref;
	fSlots.push_back(slot);
	fChanged.notify_all();
	PostReady(lock);
	return nullptr;
}

// Moves finished items to the pending batch strictly in slot order. If slot 1 finishes before slot
// 0, nothing moves; once slot 0 is done both go, and the loop stops at slot 2 until that is done.
// Expects the lock held and returns with it held.
void
KThumbnailFeeder::PostReady(std::unique_lock<std::mutex>& lock)
{
	while (fNextToPost < fSlots.size() && fSlots[fNextToPost].done) {
		Slot& slot = fSlots[fNextToPost++];
		if (slot.item != nullptr)
			fPending.push_back(slot.item);
		// The pending list holds the item now; leaving it here would make the destructor delete it
		// twice.
		slot.item = nullptr;
		if (int32(fPending.size()) >= fBatchSize) {
			// Posting happens without the lock so that workers can go on taking and finishing
			// slots. They never touch fPending.
			lock.unlock();
			PostBatch();
			lock.lock();
		}
	}
}

void
KThumbnailFeeder::PostBatch()
{
	if (fPending.empty())
		return;
	auto* batch = new BMessage(fTemplateCopy);
	for (KThumbnailEntryItem* item : fPending) {
		batch->AddPointer("items", item);
		// Registered before the post, because the receiver may claim the item before the post has
		// returned.
		if (fInFlight != nullptr)
			fInFlight->Add(item);
	}
	// Handed over without a copy; when the post fails the items are still ours to delete.
	if (PostToOwnerDetached(batch) != B_OK) {
		for (KThumbnailEntryItem* item : fPending) {
			if (fInFlight == nullptr || fInFlight->Take(item))
				delete item;
		}
	}
	fPending.clear();
}

// Starts the workers, lists the entry on this thread, then waits for the remaining slots and posts
// them. The end message follows the last batch and carries the listing's result; without an entry
// it reports B_ERROR and has no "dir".
int32
KThumbnailFeeder::Main()
{
	std::vector<std::thread> workers;
	for (int32 i = 0; i < fWorkerCount; i++)
		workers.emplace_back([this] { WorkerLoop(); });

	KAbstractEntry* entry = Entry();
	status_t result = entry != nullptr ? entry->Explore(this) : B_ERROR;
	{
		std::unique_lock<std::mutex> lock(fLock);
		fListingDone = true;
		fChanged.notify_all();
		// PostReady may release the lock while posting, so the position is checked again before
		// waiting.
		while (State() == kFeederRunning && fNextToPost < fSlots.size()) {
			PostReady(lock);
			if (fNextToPost < fSlots.size())
				fChanged.wait_for(lock, kStateCheck);
		}
		fQuit = true;
		fChanged.notify_all();
	}
	// Joined after the lock's scope has closed, since a worker needs the lock to store its last
	// item and leave.
	for (std::thread& worker : workers)
		worker.join();
	// A stopped listing posts nothing more: what it holds goes with it.
	if (State() == kFeederRunning) {
		PostBatch();
		BMessage end(kContentsEnd);
		end.AddInt32("error", result);
		if (entry != nullptr)
			end.AddRef("dir", entry->Ref());
		// The reading's generation, when the owner gave one, tells an end of an earlier reading.
		int32 momentum;
		if (fTemplateCopy.FindInt32("momentum", &momentum) == B_OK)
			end.AddInt32("momentum", momentum);
		PostToOwner(&end);
	}
	return 0;
}

// #pragma mark - KThumbnailRefsFeeder

KThumbnailRefsFeeder::KThumbnailRefsFeeder(BHandler* owner, const BMessage& templateMessage,
    std::vector<entry_ref> refs, preview_info info) :
    KFeeder(owner, B_NORMAL_PRIORITY),
    fTemplate(templateMessage),
    fRefs(std::move(refs)),
    fPreviewInfo(info)
{
}

// Makes all the items before posting anything, so the owner receives them in one message, in the
// order of the references. An empty list still posts a message, just without items.
int32
KThumbnailRefsFeeder::Main()
{
	std::vector<KThumbnailEntryItem*> items;
	for (entry_ref& ref : fRefs) {
		if (State() != kFeederRunning)
			break;
		items.push_back(new KThumbnailEntryItem(&ref, fPreviewInfo, 10));
	}
	// A stop during the last item is caught here too; nothing has been registered or posted yet,
	// so everything is simply deleted.
	if (State() != kFeederRunning) {
		for (KThumbnailEntryItem* item : items)
			delete item;
		return 0;
	}
	auto* message = new BMessage(fTemplate);
	for (KThumbnailEntryItem* item : items) {
		message->AddPointer("items", item);
		if (fInFlight != nullptr)
			fInFlight->Add(item);
	}
	if (PostToOwnerDetached(message) != B_OK) {
		for (KThumbnailEntryItem* item : items) {
			// An item no longer registered has been claimed elsewhere and must not be deleted
			// here.
			if (fInFlight == nullptr || fInFlight->Take(item))
				delete item;
		}
	}
	return 0;
}
