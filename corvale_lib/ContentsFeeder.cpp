#include "corvale_lib/ContentsFeeder.h"

#include "corvale_lib/AbstractEntry.h"

#include <interface/InterfaceDefs.h>
#include <interface/ListItem.h>

KContentsFeeder::KContentsFeeder(
    BHandler* owner, BMessage* templateMessage, KAbstractEntry* entry, int32 batchSize)
    : KFeeder(owner, B_NORMAL_PRIORITY), fEntry(entry), fBatchSize(batchSize > 0 ? batchSize : 1),
      fAtOnce(KListAtOnce::Active())
{
	if (templateMessage != nullptr)
		fTemplate = *templateMessage;
}

namespace {
thread_local int sListAtOnce = 0;
}

KListAtOnce::KListAtOnce()
{
	sListAtOnce++;
}

KListAtOnce::~KListAtOnce()
{
	sListAtOnce--;
}

bool
KListAtOnce::Active()
{
	return sListAtOnce > 0;
}

KContentsFeeder::~KContentsFeeder()
{
	for (BListItem* item : fItems)
		delete item;
}

int32
KContentsFeeder::Main()
{
	bigtime_t clickSpeed = 0;
	if (!fAtOnce && get_click_speed(&clickSpeed) == B_OK && clickSpeed > 0)
		snooze(clickSpeed / 2);
	fBatch = std::make_unique<BMessage>(fTemplate);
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
	fItems.push_back(item);
	if (++fCount >= fBatchSize) {
		PostBatch();
		fBatch = std::make_unique<BMessage>(fTemplate);
	}
}

void
KContentsFeeder::PostBatch()
{
	// The items go in together, into a field made for all of them at once.
	if (!fItems.empty()) {
		fBatch->AddData("items", B_POINTER_TYPE, &fItems[0], sizeof(void*), true,
		    (int32)fItems.size());
		for (size_t i = 1; i < fItems.size(); i++)
			fBatch->AddPointer("items", fItems[i]);
	}
	// The batch is handed over as it is, not copied; once posted its items are the receiver's.
	// A post that fails (the owner's looper has gone) leaves them to be deleted here.
	if (PostToOwnerDetached(fBatch.release()) != B_OK) {
		for (BListItem* item : fItems)
			delete item;
	}
	fItems.clear();
	fCount = 0;
}
