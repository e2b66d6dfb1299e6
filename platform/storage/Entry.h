// BEntry: one name in one folder.
//
// An entry is a folder and a name in it; the file need not exist, but its folder must
// (InitCheck fails otherwise). The entry is kept as the folder's resolved path (symbolic
// links in it followed) and the leaf name; nothing is held open, so any number of entries
// may exist. Unless asked to traverse, an entry is the link itself, never its target. Rename
// and MoveTo never replace an existing entry unless `clobber` is set (B_FILE_EXISTS) and
// refuse moves between volumes (B_CROSS_DEVICE_LINK); a move into a Trash "files" folder
// also writes the freedesktop .trashinfo record, a move out of it removes that record. The
// entry of "/" has the name "/" (its ref's name is "."). Used by one thread at a time.
#pragma once

#include <storage/Statable.h>
#include <storage/StorageDefs.h>

#include <string>

class BDirectory;
class BPath;

class BEntry : public BStatable
{
public:
	BEntry();
	BEntry(const BDirectory* dir, const char* path, bool traverse = false);
	BEntry(const entry_ref* ref, bool traverse = false);
	BEntry(const char* path, bool traverse = false);
	BEntry(const BEntry& entry);
	~BEntry() override;

	status_t InitCheck() const;
	bool Exists() const;

	status_t SetTo(const BDirectory* dir, const char* path, bool traverse = false);
	status_t SetTo(const entry_ref* ref, bool traverse = false);
	status_t SetTo(const char* path, bool traverse = false);
	void Unset();

	status_t GetRef(entry_ref* ref) const;
	status_t GetPath(BPath* path) const;
	status_t GetParent(BEntry* entry) const;
	status_t GetParent(BDirectory* dir) const;
	// Copies the name into a buffer of at least B_FILE_NAME_LENGTH bytes.
	status_t GetName(char* buffer) const;

	// `path` is a new name, or a path relative to the entry's folder, or an absolute one.
	status_t Rename(const char* path, bool clobber = false);
	// Moves into `dir`, keeping the name when `path` is null.
	status_t MoveTo(BDirectory* dir, const char* path = nullptr, bool clobber = false);
	status_t Remove();

	bool operator==(const BEntry& item) const;
	bool operator!=(const BEntry& item) const { return !(*this == item); }
	BEntry& operator=(const BEntry& item);

	// The entry's absolute path ("" when not initialised). Not part of the platform's API:
	// the layer's other classes use it to avoid building a BPath.
	const std::string& FullPath() const { return fPath; }

protected:
	status_t _GetLocation(Location* location) const override;

private:
	friend class BDirectory;

	status_t _SetToAbsolute(std::string absolute, bool traverse);
	// Sets the entry from a folder known to be resolved; checks nothing but the name.
	status_t _SetInFolder(const std::string& folder, const node_ref& folderRef, const char* name);
	status_t _MoveToPath(const std::string& destination, bool clobber);

	std::string fPath;       // absolute: folder + "/" + name ("/" for the root)
	std::string fFolderPath; // the resolved folder ("/" for the root itself)
	std::string fName;       // the leaf ("/" for the root)
	node_ref fFolder;        // the folder holding the entry (for the root: itself)
	status_t fStatus;
};

// The ref of a path (following links only when asked).
status_t get_ref_for_path(const char* path, entry_ref* ref);
