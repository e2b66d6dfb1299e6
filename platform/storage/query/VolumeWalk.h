// The walk that answers a query: every entry of one volume, tested against a predicate.
//
// The walk starts at the volume's root folder and goes depth first to any depth, never
// leaving the root's file system: a folder on another device or one that is a
// mount point (a bind mount of the same device included) is not entered. Links are not
// followed. Each entry is tested lazily: its name first, then, only when the predicate needs
// them, its stat fields (one fstatat relative to the open folder), its type and attributes.
// Next() returns one match at a time, so a caller streams the answer of a large volume.
// Folders that cannot be read are skipped. Each folder is opened relative to its parent, so
// paths longer than PATH_MAX are walked too; only the innermost folders keep a descriptor
// open: an outer one has the rest of its listing read into memory and is opened again through
// ".." when the walk climbs back to it.
//
// One walk belongs to one thread at a time.
#pragma once

#include "storage/query/Predicate.h"

#include <dirent.h>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kits::query {

struct WalkMatch
{
	dev_t device;       // st_dev of the folder
	ino_t directory;    // the folder's inode
	std::string folder; // the folder's path
	std::string name;
	ino_t node; // the entry's inode (d_ino)
};

// Reads one attribute of the file at `path` into `value` (typed by the attribute's type
// code); false when the file has none of that name.
using AttributeReader =
    std::function<bool(const std::string& path, const std::string& attribute, Value* value)>;

// The file's type for "BEOS:TYPE" terms: its stored type, else a guess by name; folders and
// links get the platform's types.
using TypeReader = std::function<bool(const std::string& path, const std::string& name,
    bool isDirectory, bool isLink, std::string* type)>;

class VolumeWalk
{
public:
	VolumeWalk(std::shared_ptr<const Predicate> predicate, const std::string& root,
	    AttributeReader attributes, TypeReader types);
	~VolumeWalk();

	status_t InitCheck() const { return fStatus; }

	// The next matching entry; B_ENTRY_NOT_FOUND at the end.
	status_t Next(WalkMatch* match);

	// Starts again from the root.
	void Rewind();

	// Entries tested so far (for tests and benchmarks).
	int64 Visited() const { return fVisited; }

	// False when a folder the walk had partly listed could not be opened again (it was moved
	// or removed meanwhile), so that the rest of it was left out.
	bool Complete() const { return fComplete; }

private:
	struct Listed
	{
		std::string name;
		ino_t node;
		unsigned char type;
	};
	struct Frame
	{
		DIR* dir = nullptr;  // while the listing streams
		int fd = -1;         // the open folder, when it has one
		size_t pathLength;   // of fPath while this frame is the innermost
		ino_t inode;
		bool listed = false; // the rest of the listing is in `rest`
		std::vector<Listed> rest;
		size_t next = 0;
	};

	void Close();
	bool Enter(int parentFd, const char* name);
	void ListAndClose(Frame& frame);
	bool Reopen(size_t index, int childFd);

	std::shared_ptr<const Predicate> fPredicate;
	std::string fRoot;
	AttributeReader fAttributes;
	TypeReader fTypes;
	status_t fStatus = B_NO_INIT;
	dev_t fDevice = 0;
	std::set<std::string> fMountPoints; // other mounts under the root, never entered
	std::vector<Frame> fStack;
	size_t fFirstOpen = 0; // frames from here on have a descriptor
	std::string fPath;     // the innermost frame's folder
	int64 fVisited = 0;
	bool fComplete = true;
};

} // namespace kits::query
