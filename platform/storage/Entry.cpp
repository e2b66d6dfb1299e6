/*
 * Reduces paths, refs and folder-relative names to a resolved folder plus a leaf name, then works
 * on the disk through that pair. Most ways of setting an entry end in _SetToAbsolute, which
 * resolves the parent folder and passes the leaf to _SetInFolder; a plain ref goes straight to the
 * latter. Renames and moves share _MoveToPath. On disk the change comes first, and the path
 * registry, the attribute store and the Trash records follow it, so a failed system call leaves
 * them as they were. fStatus gates the operations: unless it is B_OK, the stored strings mean
 * nothing.
 */
#include <storage/Entry.h>

#include <storage/AttributeStore.h>
#include <storage/Directory.h>
#include <storage/Path.h>
#include <storage/PathRegistry.h>
#include <storage/StoragePrivate.h>
#include <storage/Trash.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace BPrivate;

namespace {

// Follows the links in `path`, checks that the result is a folder and teaches its node to the path
// registry. A file in the middle of the path counts as a missing entry, while a file at its end
// gives B_NOT_A_DIRECTORY: "/etc/passwd/x" fails the first way, "/etc/passwd" the second.
// *resolved may already be written when the folder check fails, so use the results on B_OK only.
status_t
resolve_folder(const std::string& path, std::string* resolved, node_ref* ref)
{
	char* real = realpath(path.c_str(), nullptr);
	if (real == nullptr)
		return errno == ENOTDIR ? B_ENTRY_NOT_FOUND : status_from_errno(errno);
	*resolved = real;
	// realpath allocated the buffer itself because it was given none, so it is released here.
	free(real);
	struct stat st;
	if (stat(resolved->c_str(), &st) != 0)
		return status_from_errno(errno);
	if (!S_ISDIR(st.st_mode))
		return B_NOT_A_DIRECTORY;
	*ref = node_ref(stable_device_id(st.st_dev), st.st_ino);
	PathRegistry::Default().Learn(*ref, *resolved);
	return B_OK;
}

// renameat2 with RENAME_NOREPLACE where the file system has it; elsewhere a check first
// (racy, but only file systems without the flag take this road).
int
rename_no_replace(const char* from, const char* to)
{
	// The kernel checks and renames in one step here, so a name created meanwhile cannot be
	// overwritten.
	if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
		return 0;
	// These errors mean the flag is not supported. Others, such as EEXIST or EXDEV, are the real
	// answer and go back to the caller.
	if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
		return -1;
	struct stat st;
	// lstat rather than stat, so that a dangling link also counts as a taken name.
	if (lstat(to, &st) == 0) {
		// Sets what renameat2 would have set, so callers translate errno the same way on both
		// roads.
		errno = EEXIST;
		return -1;
	}
	return rename(from, to);
}

} // namespace

BEntry::BEntry() : fStatus(B_NO_INIT) {}

BEntry::BEntry(const BDirectory* dir, const char* path, bool traverse) : fStatus(B_NO_INIT)
{
	SetTo(dir, path, traverse);
}

BEntry::BEntry(const entry_ref* ref, bool traverse) : fStatus(B_NO_INIT)
{
	SetTo(ref, traverse);
}

BEntry::BEntry(const char* path, bool traverse) : fStatus(B_NO_INIT)
{
	SetTo(path, traverse);
}

BEntry::BEntry(const BEntry& entry) :
    BStatable(), fPath(entry.fPath), fFolderPath(entry.fFolderPath), fName(entry.fName),
    fFolder(entry.fFolder), fStatus(entry.fStatus)
{
}

BEntry::~BEntry() {}

BEntry&
BEntry::operator=(const BEntry& item)
{
	if (this != &item) {
		fPath = item.fPath;
		fFolderPath = item.fFolderPath;
		fName = item.fName;
		fFolder = item.fFolder;
		fStatus = item.fStatus;
	}
	return *this;
}

status_t
BEntry::InitCheck() const
{
	return fStatus;
}

bool
BEntry::Exists() const
{
	struct stat st;
	// lstat looks at the entry itself, so a link whose target is missing still exists.
	return fStatus == B_OK && lstat(fPath.c_str(), &st) == 0;
}

void
BEntry::Unset()
{
	fPath.clear();
	fFolderPath.clear();
	fName.clear();
	fFolder = node_ref();
	fStatus = B_NO_INIT;
}

status_t
BEntry::SetTo(const char* path, bool traverse)
{
	if (path == nullptr || path[0] == '\0') {
		Unset();
		return fStatus = path == nullptr ? (status_t)B_BAD_VALUE : (status_t)B_ENTRY_NOT_FOUND;
	}
	// Copied before Unset: `path` may be this entry's own (GetParent(this)).
	std::string absolute = path_absolute(path);
	Unset();
	return _SetToAbsolute(std::move(absolute), traverse);
}

status_t
BEntry::SetTo(const BDirectory* dir, const char* path, bool traverse)
{
	if (dir == nullptr || path == nullptr) {
		Unset();
		return fStatus = B_BAD_VALUE;
	}
	// Checked before the absolute case below: even a path that makes no use of `dir` needs an
	// initialised one.
	if (dir->InitCheck() != B_OK) {
		Unset();
		return fStatus = B_NO_INIT;
	}
	if (path[0] == '/')
		return SetTo(path, traverse);
	if (path[0] == '\0') {
		Unset();
		return fStatus = B_ENTRY_NOT_FOUND;
	}
	// Joined before Unset for the same reason as in the path overload: `path` may point into this
	// entry.
	std::string absolute = path_join(dir->FullPath(), path);
	Unset();
	return _SetToAbsolute(std::move(absolute), traverse);
}

status_t
BEntry::SetTo(const entry_ref* ref, bool traverse)
{
	Unset();
	if (ref == nullptr)
		return fStatus = B_BAD_VALUE;
	std::string path;
	status_t status = path_for_ref(*ref, &path);
	if (status != B_OK)
		return fStatus = status;
	// Dot names cannot be kept as leaves. The ref of "/" is named "." (see GetRef), so this road
	// turns it back into the root entry.
	if (traverse || strcmp(ref->name, ".") == 0 || strcmp(ref->name, "..") == 0)
		return _SetToAbsolute(path, traverse);
	// The registry just checked the folder's path: no need to resolve it again.
	return _SetInFolder(path_parent(path), node_ref(ref->device, ref->directory), ref->name);
}

// On a bad name only fStatus changes; the other fields keep what they held.
status_t
BEntry::_SetInFolder(const std::string& folder, const node_ref& folderRef, const char* name)
{
	size_t length = strlen(name);
	if (length == 0 || strchr(name, '/') != nullptr)
		return fStatus = B_BAD_VALUE;
	// The length leaves out the terminator, so an accepted name always fits the buffer GetName
	// asks for.
	if (length >= B_FILE_NAME_LENGTH)
		return fStatus = B_NAME_TOO_LONG;
	fFolderPath = folder;
	fName = name;
	fPath = path_join(folder, fName);
	fFolder = folderRef;
	return fStatus = B_OK;
}

// Each pass reduces the path to folder and leaf; when traversing, a link's target becomes the path
// of the next pass. With "/a/link/" pointing to "../b", the first pass strips the slash, resolves
// "/a" and builds "/a/../b"; the second resolves "/a/.." to "/" and ends with the name "b". The
// last target need not exist.
status_t
BEntry::_SetToAbsolute(std::string absolute, bool traverse)
{
	fStatus = B_NO_INIT;
	for (int links = 0;; links++) {
		// The size test keeps the root's own slash.
		while (absolute.size() > 1 && absolute[absolute.size() - 1] == '/')
			absolute.erase(absolute.size() - 1);
		std::string leaf = path_leaf(absolute);
		if (leaf == "." || leaf == "..") {
			// The entry of a folder named through a dot is that folder's own entry.
			char* real = realpath(absolute.c_str(), nullptr);
			if (real == nullptr)
				return fStatus = status_from_errno(errno);
			absolute = real;
			free(real);
			continue;
		}
		// The root has no parent to split off, so it serves as its own folder, and its three
		// strings are all "/".
		if (absolute == "/") {
			struct stat st;
			if (lstat("/", &st) != 0)
				return fStatus = status_from_errno(errno);
			fFolder = node_ref(stable_device_id(st.st_dev), st.st_ino);
			PathRegistry::Default().Learn(fFolder, "/");
			fPath = fFolderPath = fName = "/";
			return fStatus = B_OK;
		}

		std::string folder;
		node_ref folderRef;
		status_t status = resolve_folder(path_parent(absolute), &folder, &folderRef);
		if (status != B_OK)
			return fStatus = status;
		status = _SetInFolder(folder, folderRef, leaf.c_str());
		if (status != B_OK || !traverse)
			return status;

		struct stat st;
		// A missing name is a valid result too: _SetInFolder has already set the entry.
		if (lstat(fPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
			return fStatus;
		// Links that lead back to each other would otherwise keep the loop going for ever.
		if (links >= B_MAX_SYMLINKS) {
			Unset();
			return fStatus = B_LINK_LIMIT;
		}
		// st_size is the length of the link's text, but some file systems, such as proc, report 0;
		// then PATH_MAX bytes are offered.
		std::string target(st.st_size > 0 ? st.st_size + 1 : PATH_MAX, '\0');
		ssize_t length = readlink(fPath.c_str(), target.data(), target.size());
		if (length < 0) {
			status = status_from_errno(errno);
			Unset();
			return fStatus = status;
		}
		// readlink writes no terminator and returns the length, so the string is cut to it.
		target.resize(length);
		// A relative target counts from the folder that holds the link, not from the current
		// directory.
		absolute = target[0] == '/' ? target : path_join(folder, target);
		fStatus = B_NO_INIT;
	}
}

status_t
BEntry::GetRef(entry_ref* ref) const
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	// Built aside and moved over at the end, so a failure leaves *ref untouched.
	entry_ref result(fFolder.device, fFolder.node, fPath == "/" ? "." : fName.c_str());
	if (result.name == nullptr)
		return B_NO_MEMORY;
	*ref = std::move(result);
	return B_OK;
}

status_t
BEntry::GetPath(BPath* path) const
{
	if (path == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	return path->SetTo(fPath.c_str());
}

status_t
BEntry::GetParent(BEntry* entry) const
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	// The root is its own folder, so without this test a walk up through the parents would never
	// end.
	if (fPath == "/")
		return B_ENTRY_NOT_FOUND;
	return entry->SetTo(fFolderPath.c_str());
}

status_t
BEntry::GetParent(BDirectory* dir) const
{
	if (dir == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	if (fPath == "/")
		return B_ENTRY_NOT_FOUND;
	return dir->SetTo(fFolderPath.c_str());
}

status_t
BEntry::GetName(char* buffer) const
{
	if (buffer == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK) {
		buffer[0] = '\0';
		return fStatus;
	}
	// The extra byte is the terminator; _SetInFolder has bounded the length.
	memcpy(buffer, fName.c_str(), fName.size() + 1);
	return B_OK;
}

status_t
BEntry::Rename(const char* path, bool clobber)
{
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	if (fPath == "/")
		return B_NOT_ALLOWED;
	return _MoveToPath(path[0] == '/' ? std::string(path) : path_join(fFolderPath, path), clobber);
}

status_t
BEntry::MoveTo(BDirectory* dir, const char* path, bool clobber)
{
	if (dir == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	if (dir->InitCheck() != B_OK)
		return B_NO_INIT;
	if (fPath == "/")
		return B_NOT_ALLOWED;
	if (path != nullptr && path[0] == '\0')
		return B_BAD_VALUE;
	if (path != nullptr && path[0] == '/')
		return _MoveToPath(path, clobber);
	// A null path keeps the present name: "/x/a" moved into "/y" becomes "/y/a".
	return _MoveToPath(path_join(dir->FullPath(), path != nullptr ? path : fName.c_str()), clobber);
}

// Renames on disk first, then brings the records into line, and changes the entry's own fields
// last, so every failure return leaves the entry with its old name.
status_t
BEntry::_MoveToPath(const std::string& destination, bool clobber)
{
	std::string cleaned = destination;
	while (cleaned.size() > 1 && cleaned[cleaned.size() - 1] == '/')
		cleaned.erase(cleaned.size() - 1);
	std::string name = path_leaf(cleaned);
	if (name.empty() || name == "." || name == ".." || name == "/")
		return B_BAD_VALUE;
	if (name.size() >= B_FILE_NAME_LENGTH)
		return B_NAME_TOO_LONG;
	std::string folder;
	node_ref folderRef;
	status_t status = resolve_folder(path_parent(cleaned), &folder, &folderRef);
	if (status != B_OK)
		return status;
	std::string trash, top;
	bool intoTrash = is_trash_files_folder(folder, &trash, &top);
	if (intoTrash)
		name = trash_entry_name(name);
	std::string target = path_join(folder, name);
	// The folder is resolved by now, so a destination spelled through links is also recognised as
	// the present place.
	if (target == fPath)
		return B_OK;

	struct stat st;
	// Taken before the rename: a missing source fails early, and the mode tells afterwards whether
	// a folder moved.
	if (lstat(fPath.c_str(), &st) != 0)
		return status_from_errno(errno);
	int result = clobber ? rename(fPath.c_str(), target.c_str())
	                     : rename_no_replace(fPath.c_str(), target.c_str());
	if (result != 0)
		return status_from_errno(errno);

	std::string oldPath = fPath;
	std::string oldFolder = fFolderPath;
	std::string oldName = fName;
	if (intoTrash) {
		// Without its record the desktop's file managers can neither list nor restore it.
		status = write_trash_info(trash, top, name, oldPath);
		if (status != B_OK) {
			// Puts the file back without replacing anything that has taken the old name meanwhile.
			rename_no_replace(target.c_str(), oldPath.c_str());
			return status;
		}
	}
	if (S_ISDIR(st.st_mode))
		PathRegistry::Default().FolderMoved(oldPath, target);
	AttributeStore::Default().EntryMoved(oldPath, target);

	std::string oldTrash, oldTop;
	// The old record goes when the entry leaves that Trash or changes its name there. With the
	// same Trash and name it is the record just written, so it stays.
	if (is_trash_files_folder(oldFolder, &oldTrash, &oldTop) &&
	    (!intoTrash || oldTrash != trash || oldName != name))
		remove_trash_info(oldTrash, oldTop, oldName);

	_SetInFolder(folder, folderRef, name.c_str());
	return B_OK;
}

// Removes a file, a link or an empty folder. The entry stays initialised afterwards and still
// names the same place, though Exists then says false.
status_t
BEntry::Remove()
{
	if (fStatus != B_OK)
		return fStatus;
	struct stat st;
	if (lstat(fPath.c_str(), &st) != 0)
		return status_from_errno(errno);
	// Asked for while the node is still there; the key is used once the removal has succeeded.
	std::string key = AttributeStore::Default().KeyForRemoval(fPath, st);
	if (S_ISDIR(st.st_mode)) {
		// rmdir refuses a folder that still has entries, and the records are then left alone.
		if (rmdir(fPath.c_str()) != 0)
			return status_from_errno(errno);
		// Inode numbers can be used again, so a stale record could lend this path to another
		// folder.
		PathRegistry::Default().Forget(node_ref(stable_device_id(st.st_dev), st.st_ino));
	} else if (unlink(fPath.c_str()) != 0)
		return status_from_errno(errno);
	AttributeStore::Default().NodeRemoved(key);
	std::string trash, top;
	if (is_trash_files_folder(fFolderPath, &trash, &top))
		remove_trash_info(trash, top, fName);
	return B_OK;
}

// Compares the folder's node and the leaf, not the path text. Two uninitialised entries are equal,
// and two hard links with different names are not.
bool
BEntry::operator==(const BEntry& item) const
{
	if (fStatus != B_OK || item.fStatus != B_OK)
		return fStatus != B_OK && item.fStatus != B_OK;
	return fFolder == item.fFolder && fName == item.fName;
}

status_t
BEntry::_GetLocation(Location* location) const
{
	if (fStatus != B_OK)
		return fStatus;
	location->fd = -1;
	location->changeThroughFd = false;
	location->path = fPath.c_str();
	return B_OK;
}

// Does not follow a final link. The folder must exist, but the leaf need not, and *ref is written
// on success only.
status_t
get_ref_for_path(const char* path, entry_ref* ref)
{
	if (path == nullptr || ref == nullptr)
		return B_BAD_VALUE;
	BEntry entry(path);
	status_t status = entry.InitCheck();
	return status == B_OK ? entry.GetRef(ref) : status;
}
