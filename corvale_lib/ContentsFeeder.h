// KContentsFeeder: the feeder that lists the contents of one KAbstractEntry (a folder or a query
// file) on its own thread, asks its subclass to make a list item per entry, and posts the items to
// its owner in batches inside copies of a message the owner supplied ("items": pointers, which
// belong to the receiver). A listing that was not stopped ends with a 'kFxx' message ("error",
// "dir").
#pragma once

#include "corvale_lib/Feeder.h"

#include <app/Message.h>

#include <memory>
#include <vector>

class BListItem;
class KAbstractEntry;

enum {
	kContentsEnd = 'kFxx',
};

class KContentsFeeder : public KFeeder
{
public:
	// The entry is not owned: it belongs to the owner or one of its items, and must not change
	// while the feeder runs.
	KContentsFeeder(BHandler* owner, BMessage* templateMessage, KAbstractEntry* entry,
	    int32 batchSize);
	~KContentsFeeder() override;

	int32 Main() override;
	// A new item for the ref, or null to leave it out; runs on the feeder's thread and must not
	// touch the owner's views.
	virtual BListItem* MakeItem(entry_ref* ref) = 0;

	// Hands one found ref to the batch; posts the batch when it is full.
	void SendItem(entry_ref* ref);

	KAbstractEntry* Entry() const { return fEntry; }
	// Whether the listing starts at once, without the pause of half a double-click.
	bool StartsAtOnce() const { return fAtOnce; }

private:
	void PostBatch();

	KAbstractEntry* fEntry;
	BMessage fTemplate;
	// The batch being filled and the items in it, which stay the feeder's until posted.
	std::unique_ptr<BMessage> fBatch;
	std::vector<BListItem*> fItems;
	int32 fCount = 0;
	int32 fBatchSize;
	bool fAtOnce;
};

// While one exists, contents feeders made on its thread start listing at once: the pause that
// lets a double-click go by before a selected folder is read is for folders the user picks, not
// for a folder a pane shows again (another kind of pane on the same folder).
class KListAtOnce
{
public:
	KListAtOnce();
	~KListAtOnce();
	KListAtOnce(const KListAtOnce&) = delete;
	KListAtOnce& operator=(const KListAtOnce&) = delete;

	static bool Active();
};
