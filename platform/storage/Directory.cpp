/*
 * Opens folders, lists and counts their entries, tests what they contain and creates new nodes in
 * them. The SetTo() variants turn their argument into a path and hand it to _Open(), which
 * resolves it, opens a descriptor and registers the folder. Listing calls share one buffer of raw
 * kernel records, read through _NextRecord(), so they all advance the same position until Rewind()
 * resets it. Some operations work relative to the descriptor, while those that set up another
 * object go through the stored path.
 */
#include <storage/Directory.h>

#include <storage/Entry.h>
#include <storage/EntryLook.h>
#include <storage/File.h>
#include <storage/PathRegistry.h>
#include <storage/StoragePrivate.h>
#include <storage/SymLink.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace BPrivate;

// Large enough that a folder of 100 000 entries is read in a few dozen calls.
static const size_t kListingBufferSize = 64 * 1024;

// The tests run left to right and stop at the terminating NUL, so a one-character name is not read
// past its end. Names such as ".a" and "..." are ordinary entries.
static bool
is_dot_or_dot_dot(const char* name)
{
	return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Anything that is neither a folder nor a link counts as a file here, so sockets, pipes and device
// nodes match B_FILE_NODE.
static bool
matches_flavor(mode_t mode, int32 nodeFlags)
{
	if (S_ISDIR(mode))
		return (nodeFlags & B_DIRECTORY_NODE) != 0;
	if (S_ISLNK(mode))
		return (nodeFlags & B_SYMLINK_NODE) != 0;
	return (nodeFlags & B_FILE_NODE) != 0;
}

BDirectory::BDirectory() : fBufferUsed(0), fBufferPosition(0), fAtEnd(false) {}

BDirectory::BDirectory(const BDirectory& dir) : BDirectory()
{
	*this = dir;
}

BDirectory::BDirectory(const entry_ref* ref) : BDirectory()
{
	SetTo(ref);
}

BDirectory::BDirectory(const node_ref* nref) : BDirectory()
{
	SetTo(nref);
}

BDirectory::BDirectory(const BEntry* entry) : BDirectory()
{
	SetTo(entry);
}

BDirectory::BDirectory(const char* path) : BDirectory()
{
	SetTo(path);
}

BDirectory::BDirectory(const BDirectory* dir, const char* path) : BDirectory()
{
	SetTo(dir, path);
}

BDirectory::~BDirectory()
{
	Unset();
}

// The path and state of the source are taken before Unset(), and the folder is then opened anew
// through that path. A source that is not initialised leaves this object unset, and assigning an
// object to itself keeps its listing position.
BDirectory&
BDirectory::operator=(const BDirectory& dir)
{
	if (this != &dir) {
		std::string path = dir.FullPath();
		bool valid = dir.InitCheck() == B_OK;
		Unset();
		// A copy lists from the start with its own descriptor.
		if (valid)
			_Open(path);
	}
	return *this;
}

void
BDirectory::Unset()
{
	// The hold is released while fNodeRef still names the folder it was taken for; resetting the
	// reference first would lose the key.
	if (fHeld)
		release_open_folder(fNodeRef);
	fHeld = false;
	BNode::Unset();
	fNodeRef = node_ref();
	fBuffer.clear();
	fBufferUsed = fBufferPosition = 0;
	fAtEnd = false;
}

status_t
BDirectory::SetTo(const entry_ref* ref)
{
	Unset();
	if (ref == nullptr)
		return _SetStatus(B_BAD_VALUE);
	std::string path;
	status_t status = path_for_ref(*ref, &path);
	if (status != B_OK)
		return _SetStatus(status);
	return _Open(path);
}

status_t
BDirectory::SetTo(const node_ref* nref)
{
	Unset();
	if (nref == nullptr)
		return _SetStatus(B_BAD_VALUE);
	std::string path;
	status_t status = path_for_node(*nref, &path);
	if (status != B_OK)
		return _SetStatus(status);
	return _Open(path);
}

status_t
BDirectory::SetTo(const BEntry* entry)
{
	Unset();
	if (entry == nullptr)
		return _SetStatus(B_BAD_VALUE);
	if (entry->InitCheck() != B_OK)
		return _SetStatus(entry->InitCheck());
	return _Open(entry->FullPath());
}

status_t
BDirectory::SetTo(const char* path)
{
	if (path == nullptr || path[0] == '\0') {
		Unset();
		return _SetStatus(path == nullptr ? (status_t)B_BAD_VALUE : (status_t)B_ENTRY_NOT_FOUND);
	}
	// Made absolute before Unset(), so that a string belonging to this object is read while it is
	// still intact.
	std::string absolute = path_absolute(path);
	Unset();
	return _Open(absolute);
}

status_t
BDirectory::SetTo(const BDirectory* dir, const char* path)
{
	// The base folder must be another object, and it must be initialised even when the path is
	// absolute and does not use it.
	if (dir == nullptr || path == nullptr || dir == this) {
		Unset();
		return _SetStatus(B_BAD_VALUE);
	}
	if (dir->InitCheck() != B_OK) {
		Unset();
		return _SetStatus(B_NO_INIT);
	}
	std::string full = path[0] == '/' ? std::string(path) : path_join(dir->FullPath(), path);
	Unset();
	return _Open(full);
}

// Expects an object that was just unset. Each failure before _Adopt() has to close the descriptor
// itself and record the status; after it the descriptor belongs to the node.
status_t
BDirectory::_Open(const std::string& path)
{
	// Resolving links first makes the stored path name the folder itself, which the prefix test in
	// Contains() relies on.
	char* real = realpath(path.c_str(), nullptr);
	if (real == nullptr)
		return _SetStatus(status_from_errno(errno));
	std::string resolved = real;
	free(real);
	int fd = open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return _SetStatus(status_from_errno(errno));
	struct stat st;
	if (fstat(fd, &st) != 0) {
		// The error is saved before close(), which may change errno.
		status_t status = status_from_errno(errno);
		close(fd);
		return _SetStatus(status);
	}
	// Device and inode come from the open descriptor, so the reference describes the folder really
	// opened even if the path changes meanwhile.
	fNodeRef = node_ref(stable_device_id(st.st_dev), st.st_ino);
	PathRegistry::Default().Learn(fNodeRef, resolved);
	_Adopt(fd, resolved, false);
	// Entries of the folder are looked at through it while it is open.
	fHeld = hold_open_folder(fNodeRef, fd);
	return B_OK;
}

std::string
BDirectory::_PathFor(const char* path) const
{
	return path[0] == '/' ? std::string(path) : path_join(FullPath(), path);
}

status_t
BDirectory::GetEntry(BEntry* entry) const
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	if (InitCheck() != B_OK)
		return InitCheck();
	return entry->SetTo(FullPath().c_str());
}

bool
BDirectory::IsRootDirectory() const
{
	if (InitCheck() != B_OK)
		return false;
	// The process's own root is the root of its volume, also inside a chroot, where it is no
	// mount point.
	struct stat self, root;
	if (fstat(FD(), &self) == 0 && stat("/", &root) == 0 && self.st_dev == root.st_dev &&
	    self.st_ino == root.st_ino)
		return true;
	struct statx stx;
	// The mask tells whether the kernel reports this attribute at all. Without that check, a clear
	// bit from an older kernel would read as "not a mount root".
	if (statx(FD(), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &stx) == 0 &&
	    (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
		return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
	// Older kernels: a mount root is on another device than its parent, or is "/".
	struct stat parent;
	if (fstat(FD(), &self) != 0 || fstatat(FD(), "..", &parent, 0) != 0)
		return false;
	// The parent of "/" is "/" itself, so equal inodes on the same device also mean a root.
	return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

status_t
BDirectory::FindEntry(const char* path, BEntry* entry, bool traverse) const
{
	if (path == nullptr || entry == nullptr)
		return B_BAD_VALUE;
	if (InitCheck() != B_OK)
		return InitCheck();
	status_t status = entry->SetTo(this, path, traverse);
	if (status != B_OK)
		return status;
	// An entry can be set to a name that does not exist yet, so success of SetTo() is not enough.
	// The entry is unset again on a miss.
	if (!entry->Exists()) {
		entry->Unset();
		return B_ENTRY_NOT_FOUND;
	}
	return B_OK;
}

bool
BDirectory::Contains(const char* path, int32 nodeFlags) const
{
	if (path == nullptr || InitCheck() != B_OK)
		return false;
	// A relative path is looked up from the descriptor without following a final link, so a link
	// is judged as a link. It may have several components.
	if (path[0] != '/') {
		struct stat st;
		return fstatat(FD(), path, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
		       matches_flavor(st.st_mode, nodeFlags);
	}
	BEntry entry(path);
	return Contains(&entry, nodeFlags);
}

bool
BDirectory::Contains(const BEntry* entry, int32 nodeFlags) const
{
	if (entry == nullptr || entry->InitCheck() != B_OK || InitCheck() != B_OK)
		return false;
	const std::string& path = entry->FullPath();
	const std::string& folder = FullPath();
	// Compares path text at any depth, and the folder itself counts as inside. The slash check
	// keeps siblings apart: for folder /home/a, the path /home/ab matches the first 7 characters
	// but has 'b' at index 7.
	bool inside = path == folder || folder == "/" ||
	              (path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
	struct stat st;
	return inside && entry->GetStat(&st) == B_OK && matches_flavor(st.st_mode, nodeFlags);
}

status_t
BDirectory::GetStatFor(const char* path, struct stat* st) const
{
	if (path == nullptr || st == nullptr)
		return B_BAD_VALUE;
	if (InitCheck() != B_OK)
		return InitCheck();
	if (path[0] == '\0')
		return B_ENTRY_NOT_FOUND;
	return fstatat(FD(), path, st, AT_SYMLINK_NOFOLLOW) == 0 ? B_OK : status_from_errno(errno);
}

// Hands out records from the buffer and refills it when it is used up. The returned pointer refers
// into that buffer, so it must be used before the next call. Null with B_OK means the end; null
// with an error means the read failed, and the end flag stays clear so that a later call tries
// again.
const struct dirent64*
BDirectory::_NextRecord(status_t* status)
{
	*status = B_OK;
	for (;;) {
		if (fBufferPosition < fBufferUsed) {
			const struct dirent64* record =
			    reinterpret_cast<const struct dirent64*>(fBuffer.data() + fBufferPosition);
			// Records vary in length, so the position moves by the length stored in each one.
			fBufferPosition += record->d_reclen;
			if (!is_dot_or_dot_dot(record->d_name))
				return record;
			continue;
		}
		if (fAtEnd)
			return nullptr;
		if (fBuffer.empty())
			fBuffer.resize(kListingBufferSize);
		ssize_t got = getdents64(FD(), fBuffer.data(), fBuffer.size());
		if (got < 0) {
			*status = status_from_errno(errno);
			return nullptr;
		}
		if (got == 0) {
			fAtEnd = true;
			return nullptr;
		}
		fBufferUsed = (size_t)got;
		fBufferPosition = 0;
	}
}

status_t
BDirectory::GetNextRef(entry_ref* ref)
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	if (InitCheck() != B_OK)
		return InitCheck();
	status_t status;
	const struct dirent64* record = _NextRecord(&status);
	if (record == nullptr)
		return status != B_OK ? status : B_ENTRY_NOT_FOUND;
	// The reference names the entry by this folder's node and its leaf name, so the entry itself
	// is not looked at.
	ref->device = fNodeRef.device;
	ref->directory = fNodeRef.node;
	return ref->set_name(record->d_name);
}

status_t
BDirectory::GetNextEntry(BEntry* entry, bool traverse)
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	if (InitCheck() != B_OK)
		return InitCheck();
	status_t status;
	const struct dirent64* record = _NextRecord(&status);
	if (record == nullptr) {
		entry->Unset();
		return status != B_OK ? status : B_ENTRY_NOT_FOUND;
	}
	entry->Unset();
	status = entry->_SetInFolder(FullPath(), fNodeRef, record->d_name);
	if (status == B_OK && traverse) {
		// Copied first, because SetTo() replaces the path held by the same entry.
		std::string path = entry->FullPath();
		status = entry->SetTo(path.c_str(), true);
	}
	return status;
}

// Returns the number of records stored, 0 at the end, or an error if nothing was stored. An error
// after some records is not reported by this call, which returns those records instead.
int32
BDirectory::GetNextDirents(struct dirent* buffer, size_t length, int32 count)
{
	if (buffer == nullptr || InitCheck() != B_OK)
		return InitCheck() != B_OK ? InitCheck() : B_BAD_VALUE;
	char* out = reinterpret_cast<char*>(buffer);
	size_t used = 0;
	int32 filled = 0;
	while (filled < count) {
		size_t savedPosition = fBufferPosition;
		status_t status;
		const struct dirent64* record = _NextRecord(&status);
		if (record == nullptr)
			return filled > 0 ? filled : (status != B_OK ? status : 0);
		size_t nameLength = strlen(record->d_name);
		size_t size = offsetof(struct dirent, d_name) + nameLength + 1;
		// Rounded up to a multiple of 8 so that the next record starts aligned. With d_name at
		// offset 19, "abc" needs 23 bytes and takes 24, while "abcde" needs 25 and takes 32.
		// Callers step by d_reclen, which holds the rounded size.
		size = (size + 7) & ~(size_t)7;
		if (used + size > length) {
			// Give the record back for the next call (it is still in our buffer).
			fBufferPosition = savedPosition;
			if (filled == 0)
				return B_BAD_VALUE;
			break;
		}
		struct dirent* dirent = reinterpret_cast<struct dirent*>(out + used);
		dirent->d_ino = record->d_ino;
		dirent->d_off = record->d_off;
		dirent->d_reclen = (unsigned short)size;
		dirent->d_type = record->d_type;
		memcpy(dirent->d_name, record->d_name, nameLength + 1);
		used += size;
		filled++;
	}
	return filled;
}

status_t
BDirectory::Rewind()
{
	if (InitCheck() != B_OK)
		return InitCheck();
	if (lseek(FD(), 0, SEEK_SET) < 0)
		return status_from_errno(errno);
	// Records already buffered must go as well, or the listing would continue with them before
	// reading from the start.
	fBufferUsed = fBufferPosition = 0;
	fAtEnd = false;
	return B_OK;
}

// Counts by reading the whole folder, without "." and "..". It shares the listing position, so a
// listing in progress starts over afterwards.
int32
BDirectory::CountEntries()
{
	if (InitCheck() != B_OK)
		return InitCheck();
	status_t status = Rewind();
	if (status != B_OK)
		return status;
	int32 count = 0;
	while (_NextRecord(&status) != nullptr)
		count++;
	Rewind();
	return status != B_OK ? status : count;
}

status_t
BDirectory::CreateDirectory(const char* path, BDirectory* dir)
{
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;
	if (InitCheck() != B_OK)
		return InitCheck();
	// Made relative to the descriptor, with permissions narrowed by the umask. The parent must
	// exist, since only the last component is created.
	if (mkdirat(FD(), path, 0777) != 0)
		return status_from_errno(errno);
	return dir != nullptr ? dir->SetTo(_PathFor(path).c_str()) : B_OK;
}

status_t
BDirectory::CreateFile(const char* path, BFile* file, bool failIfExists)
{
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;
	if (InitCheck() != B_OK)
		return InitCheck();
	// Without failIfExists, an existing file is opened and its contents are erased.
	uint32 mode = B_READ_WRITE | B_CREATE_FILE | (failIfExists ? B_FAIL_IF_EXISTS : B_ERASE_FILE);
	BFile local;
	BFile* target = file != nullptr ? file : &local;
	return target->SetTo(_PathFor(path).c_str(), mode);
}

status_t
BDirectory::CreateSymLink(const char* path, const char* linkToPath, BSymLink* link)
{
	if (path == nullptr || path[0] == '\0' || linkToPath == nullptr)
		return B_BAD_VALUE;
	if (InitCheck() != B_OK)
		return InitCheck();
	// The target text is stored as given and need not exist. A relative target is resolved from
	// the folder holding the link, not from the current directory.
	if (symlinkat(linkToPath, FD(), path) != 0)
		return status_from_errno(errno);
	return link != nullptr ? link->SetTo(_PathFor(path).c_str()) : B_OK;
}

status_t
create_directory(const char* path, mode_t mode)
{
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;
	return make_folders(path_absolute(path), mode);
}
