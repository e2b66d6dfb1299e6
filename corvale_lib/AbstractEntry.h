// KAbstractEntry: the program's record of one directory entry — its ref and node ref, what kind
// of node it is (links are not followed), and whether it has contents that can be listed (a
// folder or a query file).
//
// Entry rows and thumbnail items carry one as a second base; the browser window keeps one for the
// folder it shows. Explore() runs on a feeder's thread and only reads the record, which its owner
// must not change while a feeder uses it.
#pragma once

#include <storage/EntryRef.h>
#include <support/SupportDefs.h>

#include <sys/stat.h>

class BEntry;
class BFile;
class BNodeInfo;
class KContentsFeeder;

enum {
	kAbstractDirectory = 1,
	kAbstractQuery = 2,
	kAbstractOther = 5,
};

class KAbstractEntry
{
public:
	KAbstractEntry();
	explicit KAbstractEntry(BEntry* entry);
	explicit KAbstractEntry(entry_ref* ref);
	virtual ~KAbstractEntry();

	status_t SetTo(entry_ref* ref);
	status_t SetTo(BEntry* entry);
	status_t InitCheck() const { return fStatus; }

	entry_ref* Ref() { return &fRef; }
	const entry_ref* Ref() const { return &fRef; }
	void GetRef(entry_ref* ref) const { *ref = fRef; }
	node_ref* NodeRef() { return &fNodeRef; }
	const node_ref* NodeRef() const { return &fNodeRef; }
	void GetNodeRef(node_ref* ref) const { *ref = fNodeRef; }
	ino_t Node() const { return fNodeRef.node; }
	const char* Name() const { return fRef.name; }

	bool IsDirectory() const { return fIsDirectory; }
	bool IsSymLink() const { return fIsSymLink; }
	bool IsFile() const { return fIsFile; }
	bool HasContents() const { return fHasContents; }
	int32 AbstractType() const { return fAbstractType; }

	// What the classification's look at the node showed, while it is recent: taken less than
	// kLookLifetime ago and with no attribute written in this process since. Then *st is the
	// entry's stat (a link not followed) and *bare whether the node certainly held no
	// attribute (storage/EntryLook.h). False when stale or never taken; ask the node again.
	bool RecentLook(struct stat* st, bool* bare) const;
	static const bigtime_t kLookLifetime = 1000000;

	// Whether the type stored with the file begins with "application/". The file and the info
	// are reused when given (a BAppFileInfo serves as the info), else made for the call.
	bool IsApplication(BFile* file = nullptr, BNodeInfo* info = nullptr) const;

	// Lists the contents into the feeder by kind; B_ERROR at once for an entry without contents.
	status_t Explore(KContentsFeeder* feeder) const;

private:
	void Classify(BEntry* entry);
	void ClassifyLooked(uint64 writes);
	status_t ExploreDirectory(KContentsFeeder* feeder) const;
	status_t ExploreQuery(KContentsFeeder* feeder) const;

	status_t fStatus = B_NO_INIT;
	entry_ref fRef;
	node_ref fNodeRef;
	bool fIsDirectory = false;
	bool fIsSymLink = false;
	bool fIsFile = false;
	bool fHasContents = false;
	int32 fAbstractType = kAbstractOther;
	// The classification's look: valid when fLookTime > 0.
	struct stat fLook;
	bool fLookBare = false;
	bigtime_t fLookTime = 0;
	uint64 fLookWrites = 0;
};
