#include "corvale_lib/ContentsFeeder.h"

#include "corvale_lib/AbstractEntry.h"

#include <interface/InterfaceDefs.h>
#include <interface/ListItem.h>

KContentsFeeder::KContentsFeeder(
    BHandler* owner, BMessage* templateMessage, KAbstractEntry* entry, int32 batchSize)
    : KFeeder(owner, B_NORMAL_PRIORITY), fEntry(entry), fBatchSize(batchSize > 0 ? batchSize : 1)
{
	if (templateMessage != nullptr)
		fTemplate = *templateMessage;
}

KContentsFeeder::~KContentsFeeder()
{
	// Items gathered but never posted (a failed post) are still ours.
	void* item;
	for (int32 i = 0; fBatch.FindPointer("items", i, &item) == B_OK; i++)
		delete static_cast<BListItem*>(item);
}

int32
KContentsFeeder::Main()
{
	bigtime_t clickSpeed = 0;
	if (get_click_speed(&clickSpeed) == B_OK && clickSpeed > 0)
		snooze(clickSpeed / 2);
	fBatch = fTemplate;
	fCount = 0;
	status_t result = fEntry != nullptr ? fEntry->Explore(this) : B_ERROR;
	// A stopped listing still delivers what it gathered, but says nothing of its end.
	if (fCount > 0)
		PostBatch();
	if (State() == kFeederRunning) {
		BMessage end(kContentsEnd);
		end.AddInt32("error", result);
		if (fEntry != nullptr)
			end.AddRef("dir", fEntry->Ref());
		PostToOwner(&end);
	}
	return 0;
}

void
KContentsFeeder::SendItem(entry_ref* ref)
{
	BListItem* item = MakeItem(ref);
	if (item == nullptr)
		return;
	fBatch.AddPointer("items", item);
	if (++fCount >= fBatchSize) {
		PostBatch();
		fBatch = fTemplate;
		fCount = 0;
	}
}

void
KContentsFeeder::PostBatch()
{
	// Once posted the items are the receiver's; a post that fails leaves them in the batch, and
	// they are deleted here.
	if (PostToOwner(&fBatch) != B_OK) {
		void* item;
		for (int32 i = 0; fBatch.FindPointer("items", i, &item) == B_OK; i++)
			delete static_cast<BListItem*>(item);
	}
	fBatch.MakeEmpty();
	fCount = 0;
}
