// BDirectory: a folder, its listing and the making of entries in it.
//
// Opening follows a final link (a link to a folder opens the folder) and keeps the folder's
// resolved path, which it teaches the path registry. Listing reads the folder with getdents64
// in large blocks, in the folder's own order, leaving out "." and ".."; GetNextRef stats
// nothing, GetNextEntry only builds the entry. The Create… calls fail with B_FILE_EXISTS when
// the name is taken (CreateFile only when asked to). Opening something that is not a folder
// fails with B_NOT_A_DIRECTORY. Used by one thread at a time.
#pragma once

#include <storage/EntryList.h>
#include <storage/Node.h>

class BFile;
class BSymLink;

class BDirectory : public BNode, public BEntryList
{
public:
	BDirectory();
	BDirectory(const BDirectory& dir);
	BDirectory(const entry_ref* ref);
	BDirectory(const node_ref* nref);
	BDirectory(const BEntry* entry);
	BDirectory(const char* path);
	BDirectory(const BDirectory* dir, const char* path);
	~BDirectory() override;

	status_t SetTo(const entry_ref* ref);
	status_t SetTo(const node_ref* nref);
	status_t SetTo(const BEntry* entry);
	status_t SetTo(const char* path);
	status_t SetTo(const BDirectory* dir, const char* path);
	void Unset();

	status_t GetEntry(BEntry* entry) const;
	bool IsRootDirectory() const;

	// `path` relative to this folder, or absolute; the entry need not exist.
	status_t FindEntry(const char* path, BEntry* entry, bool traverse = false) const;
	// Relative: whether it exists here; absolute: whether it lies inside this folder.
	// `nodeFlags` (B_FILE_NODE, B_DIRECTORY_NODE, B_SYMLINK_NODE) restricts the kind.
	bool Contains(const char* path, int32 nodeFlags = B_ANY_NODE) const;
	bool Contains(const BEntry* entry, int32 nodeFlags = B_ANY_NODE) const;
	status_t GetStatFor(const char* path, struct stat* st) const;

	status_t GetNextEntry(BEntry* entry, bool traverse = false) override;
	status_t GetNextRef(entry_ref* ref) override;
	int32 GetNextDirents(struct dirent* buffer, size_t length, int32 count = INT32_MAX) override;
	status_t Rewind() override;
	int32 CountEntries() override;

	status_t CreateDirectory(const char* path, BDirectory* dir);
	status_t CreateFile(const char* path, BFile* file, bool failIfExists = false);
	status_t CreateSymLink(const char* path, const char* linkToPath, BSymLink* link);

	BDirectory& operator=(const BDirectory& dir);

private:
	status_t _Open(const std::string& path);
	// The next name, or null at the end (or on an error, left in *status).
	const struct dirent64* _NextRecord(status_t* status);
	std::string _PathFor(const char* path) const;

	node_ref fNodeRef;
	std::vector<char> fBuffer;
	size_t fBufferUsed;
	size_t fBufferPosition;
	bool fAtEnd;
	// Whether the folder is held among the process's open folders (storage/EntryLook.h).
	bool fHeld = false;
};

// Creates a folder and its missing parents (mode applies to those it makes).
status_t create_directory(const char* path, mode_t mode);
