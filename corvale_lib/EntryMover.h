// KEntryMover: the file work of one drop of entries, on a feeder thread of its own, so that the
// window that took the drop never waits for the file system: it moves the dropped entries into a
// folder, in order, or hands them to an application through the roster.
//
// A mover has no owner: a view that shows another folder (stopping its own feeders) or goes away
// does not stop a drop halfway; only the pool's final stop does, between entries or between
// blocks of a copy. Its alerts are its own: a name clash waits on this thread for the user's
// answer while the windows go on. When done it posts kEntryDropDone to the messenger it was
// given, with "status" (int32: B_OK, or what ended the work) and "moved" (int32).
//
// move_entry_into() is the single move: never replacing an entry of the folder; between volumes
// a copy (data, attributes, permissions and times; a folder with all it holds) made in full, and
// synced, before the original is removed; a copy that fails or is stopped is removed again and
// the original kept.
#pragma once

#include "corvale_lib/Feeder.h"

#include <app/Message.h>
#include <app/Messenger.h>
#include <storage/Entry.h>

#include <functional>
#include <vector>

enum {
	kEntryDropDone = 'kDdn',
};

// What a drop does, chosen by the row under it.
enum {
	kDropMove = 1,
	kDropLaunch = 4,
};

class KEntryMover : public KFeeder
{
public:
	// refs: the entries to move into target (a folder), or to hand to target (an application)
	// as B_REFS_RECEIVED with the other fields of dropped.
	KEntryMover(int32 action, const entry_ref& target, const BMessage& dropped,
	    const BMessenger& notify);

	int32 Main() override;
	// The same work on the calling thread (no pool to run it).
	void RunHere();

private:
	bool Stopped() const;
	status_t MoveAll(int32* moved);
	status_t Launch();

	int32 fAction;
	entry_ref fTarget;
	BMessage fDropped;
	BMessenger fNotify;
	bool fHere = false;
};

// B_FILE_EXISTS when the folder already holds an entry of that name; stopped is asked between
// blocks of a copy (may be empty).
status_t move_entry_into(const entry_ref& entry, const entry_ref& folder,
    const std::function<bool()>& stopped = {});
