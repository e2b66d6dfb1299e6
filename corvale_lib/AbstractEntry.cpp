#include "corvale_lib/AbstractEntry.h"

#include "corvale_lib/ContentsFeeder.h"
#include "corvale_lib/Feeder.h"

#include <kernel/OS.h>
#include <storage/AttributeStore.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/EntryLook.h>
#include <storage/File.h>
#include <storage/MimeType.h>
#include <storage/Node.h>
#include <storage/NodeInfo.h>
#include <storage/PathRegistry.h>
#include <storage/Query.h>
#include <storage/Volume.h>
#include <storage/fs_attr.h>
#include <storage/mime/ContentSniffer.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

namespace {

// Attribute writes and removals in this process, counted by a listener of the store, so that a
// look taken before one is not trusted after it.
std::atomic<uint64> sAttributeWrites{0};

void
count_attribute_write(const node_ref&, const char*, int32, void*)
{
	sAttributeWrites.fetch_add(1, std::memory_order_relaxed);
}

// Whether the node (not a link) certainly has no attributes: the attribute store keeps every
// value, or the id of its overflowed values, under "user." extended attributes, so a node that
// lists none holds none (the store's own reads take the same short cut). False when the file
// system cannot list them.
bool
holds_no_attributes(const std::string& path)
{
	char names[1024];
	ssize_t length = llistxattr(path.c_str(), names, sizeof names);
	return length >= 0 && !BPrivate::lists_user_xattr(names, length);
}

uint64
attribute_writes()
{
	static bool listening = [] {
		BPrivate::AttributeStore::Default().AddListener(count_attribute_write, nullptr);
		return true;
	}();
	(void)listening;
	return sAttributeWrites.load(std::memory_order_relaxed);
}

const char* const kQueryType = "application/x-vnd.Be-query";
const char* const kQueryPredicateAttribute = "_trk/qrystr";
// A query predicate longer than this is not one a user wrote: refused rather than read.
const off_t kMaxPredicateSize = 64 * 1024;

} // namespace

KAbstractEntry::KAbstractEntry() = default;

KAbstractEntry::KAbstractEntry(BEntry* entry)
{
	SetTo(entry);
}

KAbstractEntry::KAbstractEntry(entry_ref* ref)
{
	SetTo(ref);
}

KAbstractEntry::~KAbstractEntry() = default;

status_t
KAbstractEntry::SetTo(entry_ref* ref)
{
	if (ref == nullptr)
		return fStatus = B_BAD_VALUE;
	fRef = *ref;
	fLookTime = 0;
	// One look at the node, through its open folder when there is one: a file or link in a
	// listing needs nothing else. Folders (whose paths the registry learns) and entries the
	// look fails on are classified through their entry.
	uint64 writes = attribute_writes();
	if (BPrivate::look_at_entry(fRef, &fLook, &fLookBare) == B_OK && !S_ISDIR(fLook.st_mode)) {
		ClassifyLooked(writes);
		return fStatus;
	}
	BEntry entry(&fRef, false);
	Classify(&entry);
	return fStatus;
}

status_t
KAbstractEntry::SetTo(BEntry* entry)
{
	if (entry == nullptr)
		return fStatus = B_BAD_VALUE;
	entry->GetRef(&fRef);
	fLookTime = 0;
	Classify(entry);
	return fStatus;
}

void
KAbstractEntry::ClassifyLooked(uint64 writes)
{
	const struct stat& st = fLook;
	// Files and links only: the registry learns nodes' paths where they are watched by node_ref
	// (through BStatable::GetNodeRef), and folders' paths through their own classification.
	fNodeRef = node_ref(stable_device_id(st.st_dev), st.st_ino);
	fIsFile = S_ISREG(st.st_mode);
	fIsDirectory = false;
	fIsSymLink = S_ISLNK(st.st_mode);
	fHasContents = false;
	fAbstractType = kAbstractOther;
	if (fLookBare) {
		// No type attribute: the type is what BNodeInfo::GetType gives such a node, without
		// opening it.
		char type[B_MIME_TYPE_LENGTH];
		std::string sniffed;
		bool query = false;
		if (fIsFile) {
			if (guess_type_by_name(fRef.name, type, sizeof type))
				query = strcmp(type, kQueryType) == 0;
			else if (kits::mime::cached_sniff(st, &sniffed))
				query = sniffed == kQueryType;
		}
		if (query) {
			fHasContents = true;
			fAbstractType = kAbstractQuery;
		}
	} else {
		// A link is classified by its own node: a link to a folder or a query has no contents.
		BNode node(&fRef);
		BNodeInfo info(&node);
		char type[B_MIME_TYPE_LENGTH];
		if (node.InitCheck() == B_OK && info.GetType(type) == B_OK
		    && strcmp(type, kQueryType) == 0) {
			fHasContents = true;
			fAbstractType = kAbstractQuery;
		}
	}
	fLookTime = system_time();
	fLookWrites = writes;
	fStatus = B_OK;
}

bool
KAbstractEntry::RecentLook(struct stat* st, bool* bare) const
{
	if (fLookTime <= 0 || system_time() - fLookTime >= kLookLifetime ||
	    attribute_writes() != fLookWrites)
		return false;
	*st = fLook;
	*bare = fLookBare;
	return true;
}

void
KAbstractEntry::Classify(BEntry* entry)
{
	fNodeRef = node_ref();
	entry->GetNodeRef(&fNodeRef);
	// One stat answers the three kinds.
	struct stat st;
	bool known = entry->GetStat(&st) == B_OK;
	fIsFile = known && S_ISREG(st.st_mode);
	fIsDirectory = known && S_ISDIR(st.st_mode);
	fIsSymLink = known && S_ISLNK(st.st_mode);
	fHasContents = false;
	fAbstractType = kAbstractOther;
	if (fIsDirectory) {
		fHasContents = true;
		fAbstractType = kAbstractDirectory;
	} else if (entry->InitCheck() == B_OK && known && !fIsSymLink &&
	           holds_no_attributes(entry->FullPath())) {
		// No type attribute: the type is what BNodeInfo::GetType gives such a node, without
		// opening it.
		char type[B_MIME_TYPE_LENGTH];
		std::string sniffed;
		bool query = false;
		if (S_ISREG(st.st_mode)) {
			std::string name = entry->FullPath().substr(entry->FullPath().rfind('/') + 1);
			if (guess_type_by_name(name.c_str(), type, sizeof type))
				query = strcmp(type, kQueryType) == 0;
			else if (kits::mime::cached_sniff(st, &sniffed))
				query = sniffed == kQueryType;
		}
		if (query) {
			fHasContents = true;
			fAbstractType = kAbstractQuery;
		}
	} else if (entry->InitCheck() == B_OK) {
		// A link is classified by its own node: a link to a folder or a query has no contents.
		BNode node(entry);
		BNodeInfo info(&node);
		char type[B_MIME_TYPE_LENGTH];
		if (node.InitCheck() == B_OK && info.GetType(type) == B_OK
		    && strcmp(type, kQueryType) == 0) {
			fHasContents = true;
			fAbstractType = kAbstractQuery;
		}
	}
	fStatus = entry->InitCheck();
	fLookTime = 0;
}

bool
KAbstractEntry::IsApplication(BFile* file, BNodeInfo* info) const
{
	std::unique_ptr<BFile> ownFile;
	std::unique_ptr<BNodeInfo> ownInfo;
	if (file == nullptr) {
		ownFile = std::make_unique<BFile>();
		file = ownFile.get();
	}
	if (info == nullptr) {
		ownInfo = std::make_unique<BNodeInfo>();
		info = ownInfo.get();
	}
	if (file->SetTo(&fRef, B_READ_ONLY) != B_OK || info->SetTo(file) != B_OK)
		return false;
	char type[B_MIME_TYPE_LENGTH];
	if (info->GetType(type) != B_OK)
		return false;
	return strncmp(type, "application/", 12) == 0;
}

status_t
KAbstractEntry::Explore(KContentsFeeder* feeder) const
{
	switch (fAbstractType) {
		case kAbstractDirectory:
			return ExploreDirectory(feeder);
		case kAbstractQuery:
			return ExploreQuery(feeder);
		default:
			return B_ERROR;
	}
}

status_t
KAbstractEntry::ExploreDirectory(KContentsFeeder* feeder) const
{
	BDirectory directory(&fRef);
	if (directory.InitCheck() != B_OK)
		return B_OK;
	directory.Rewind();
	entry_ref ref;
	while (feeder->State() == kFeederRunning && directory.GetNextRef(&ref) == B_OK)
		feeder->SendItem(&ref);
	return B_OK;
}

status_t
KAbstractEntry::ExploreQuery(KContentsFeeder* feeder) const
{
	BNode node(&fRef);
	if (node.InitCheck() != B_OK)
		return B_ERROR;
	attr_info info;
	if (node.GetAttrInfo(kQueryPredicateAttribute, &info) != B_OK || info.type != B_STRING_TYPE
	    || info.size < 1 || info.size > kMaxPredicateSize)
		return B_ERROR;
	std::vector<char> predicate(size_t(info.size) + 1, '\0');
	ssize_t read = node.ReadAttr(kQueryPredicateAttribute, B_STRING_TYPE, 0, predicate.data(),
	    size_t(info.size));
	if (read < 1)
		return B_ERROR;
	BVolume volume(fRef.device);
	BQuery query;
	if (query.SetVolume(&volume) != B_OK || query.SetPredicate(predicate.data()) != B_OK
	    || query.Fetch() != B_OK)
		return B_ERROR;
	entry_ref ref;
	while (feeder->State() == kFeederRunning && query.GetNextRef(&ref) == B_OK)
		feeder->SendItem(&ref);
	return B_OK;
}
