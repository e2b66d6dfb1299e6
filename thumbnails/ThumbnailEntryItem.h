// KThumbnailEntryItem: the grid item that stands for one directory entry — its picture (the
// thumbnail stored in the file's attributes, else one made by decoding the file, else the entry's
// Tracker icon) with the entry's name centred underneath. preview_info: how previews are made.
// KThumbnailFeeder: the folder reader that builds these items on a feeder thread.
//
// An item is made and set on one thread (a feeder, or a pane's worker) and then handed to its
// window's thread inside a message; from then on only that thread touches it.
#pragma once

#include "corvale_lib/AbstractEntry.h"
#include "corvale_lib/ContentsFeeder.h"
#include "thumbnails/Thumbnail.h"

#include <support/String.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class BBitmap;
class DThumbnail;
class KIconCache;

// Bits of preview_info::flags.
enum
{
	kPreviewIgnoreStored = 1, // always make a new thumbnail, whatever is stored
	kPreviewWriteAtOnce = 2,  // store a new thumbnail in the attributes as soon as it is made
};

struct preview_info
{
	preview_info() : size(96.0f), dither(true), flags(0) {}
	preview_info(float size, bool dither, long flags) : size(size), dither(dither), flags(flags) {}

	float size; // carried; previews are always made at 96
	bool dither;
	int32 flags;
};

class KThumbnailEntryItem : public KThumbnailItem, public KAbstractEntry
{
public:
	KThumbnailEntryItem(entry_ref* ref, preview_info info, float margin);
	~KThumbnailEntryItem() override;

	KThumbnailEntryItem(const KThumbnailEntryItem&) = delete;
	KThumbnailEntryItem& operator=(const KThumbnailEntryItem&) = delete;

	// Points the item at ref and makes its picture anew (everything held before is released);
	// returns the status of pointing the entry at ref.
	status_t SetTo(entry_ref* ref, preview_info info, float margin);
	// A new thumbnail from the file: B_OK, or B_ERROR when it cannot be decoded as an image.
	status_t UpdatePreview();
	// Stores the thumbnail set in the file's attributes; nothing unless it was made here.
	void WriteAttributes();
	// A copy of the picture, the caller's; null when there is none.
	BBitmap* GetPreview() const;

	void Draw(BView* view, BRect frame, bool active, bool erase, bool forDrag) override;
	void Update(BView* view, BFont* font) override;
	bool Contains(BRect frame, BPoint point) override;
	bool Intersects(BRect frame, BRect rect) override;
	void Archive(BMessage* into) override;

	bool AttrUpToDate() const { return fAttrUpToDate; }
	// The thumbnail set was made from the file here (its status is B_OK).
	bool HasNewThumbnail() const;
	bool HasPreview() const { return fPreview != nullptr; }
	bool HasIcon() const { return fIconCache != nullptr; }
	// The picture read from the attribute belongs to the item; one made here belongs to the set.
	bool OwnsPreview() const { return fOwnsPreview; }
	const BBitmap* Preview() const { return fPreview; }
	const char* Label() const { return fLabel.String(); }
	const preview_info& PreviewInfo() const { return fPreviewInfo; }
	DThumbnail* ThumbnailSet() const { return fThumbnail.get(); }

	BRect LabelRect(BRect frame) const;
	BRect PictureRect(BRect frame) const;

private:
	void ReleasePicture();
	bool ReadStoredThumbnail();

	preview_info fPreviewInfo;
	std::unique_ptr<KIconCache> fIconCache;
	BBitmap* fPreview = nullptr;
	bool fOwnsPreview = false;
	std::unique_ptr<DThumbnail> fThumbnail;
	bool fAttrUpToDate = false;
	BString fLabel;
	bool fLabelMeasured = false;
	float fLabelHalfWidth = 0;
	float fLabelDescent = 0;
	float fLabelHeight = 0;
	float fMargin = 10;
	// The image's size when the thumbnail came from a reduced-scale decode, else 0.
	int32 fSourceWidth = 0;
	int32 fSourceHeight = 0;
};

// What a receiver has been posted but not yet taken out of its queue: the items (and bitmaps)
// inside messages still queued. A receiver that goes away first (its window quitting with
// batches queued) deletes them here, since a dropped message knows nothing of the pointers it
// carries. Shared by a receiver and its feeders; safe from any thread.
class KThumbnailInFlight
{
public:
	~KThumbnailInFlight();
	void Add(KThumbnailEntryItem* item);
	void Add(BBitmap* bitmap);
	// False when the pointer was not in flight (it has been reclaimed already).
	bool Take(KThumbnailEntryItem* item);
	bool Take(BBitmap* bitmap);
	void DeleteAll();

private:
	std::mutex fLock;
	std::set<KThumbnailEntryItem*> fItems;
	std::set<BBitmap*> fBitmaps;
};

// Reads a folder (or query) into KThumbnailEntryItems and posts them to the owner in batches of
// copies of the template ("items": KThumbnailEntryItem pointers, which belong to the receiver), in
// listing order, then 'kFxx' unless stopped. The listing runs on the feeder's thread; the items
// (decoding, attribute reads) are made by up to `workers` helper threads at once, each taking the
// next entry listed, so the first entries — the ones the grid shows first — come first. Every
// wait re-checks the feeder's state, so StopAll never waits for more than the decodes under way.
class KThumbnailFeeder : public KContentsFeeder
{
public:
	KThumbnailFeeder(BHandler* owner, BMessage* templateMessage, KAbstractEntry* entry,
	    preview_info info, long batchSize, int32 workers = 0);
	~KThumbnailFeeder() override;

	int32 Main() override;
	// Queues the entry for the workers and posts the batches ready; returns null (the base's
	// own batch holds list rows, not grid items).
	BListItem* MakeItem(entry_ref* ref) override;

	// The item the feeder would make for ref; called on the helper threads.
	virtual KThumbnailEntryItem* MakeThumbnailItem(entry_ref* ref);

	// The helper threads used when none is asked for: the machine's cores.
	static int32 DefaultWorkers();
	// Items posted are recorded there until their receiver takes them.
	void SetInFlight(std::shared_ptr<KThumbnailInFlight> inFlight) { fInFlight = inFlight; }

private:
	struct Slot
	{
		entry_ref ref;
		KThumbnailEntryItem* item = nullptr;
		bool done = false;
	};
	void WorkerLoop();
	// Moves the finished items at the front into the batch, posting it whenever it is full.
	void PostReady(std::unique_lock<std::mutex>& lock);
	void PostBatch();

	preview_info fPreviewInfo;
	BMessage fTemplateCopy;
	std::vector<KThumbnailEntryItem*> fPending;
	int32 fBatchSize;
	int32 fWorkerCount;

	std::mutex fLock;
	std::condition_variable fChanged;
	std::deque<Slot> fSlots;
	size_t fNextToTake = 0;
	size_t fNextToPost = 0;
	bool fListingDone = false;
	bool fQuit = false;
	std::shared_ptr<KThumbnailInFlight> fInFlight;
};

// Makes the items of a list of refs on a feeder thread — the entries a node monitor reported or a
// drop moved in — and posts one message: the template plus "items" (KThumbnailEntryItem
// pointers, in the order of the refs; the receiver's). Nothing is posted once stopped.
class KThumbnailRefsFeeder : public KFeeder
{
public:
	KThumbnailRefsFeeder(BHandler* owner, const BMessage& templateMessage,
	    std::vector<entry_ref> refs, preview_info info);
	int32 Main() override;
	void SetInFlight(std::shared_ptr<KThumbnailInFlight> inFlight) { fInFlight = inFlight; }

private:
	BMessage fTemplate;
	std::vector<entry_ref> fRefs;
	preview_info fPreviewInfo;
	std::shared_ptr<KThumbnailInFlight> fInFlight;
};
