/*
 * Turns an entry, reference or path into an open descriptor and runs locking, syncing and
 * attribute access through it. The SetTo forms first drop the old node, resolve their argument to
 * a path and end in _OpenPath, which hands the descriptor to _Adopt. The status set on the way
 * gates the later calls, so a failed SetTo leaves a closed node that reports its error. Attribute
 * calls build a target from the descriptor or the path and leave the work to the attribute store.
 * Listing attribute names keeps a cached list and a position in the node.
 */
#include <storage/Node.h>

#include <storage/AttributeStore.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/PathRegistry.h>
#include <support/String.h>
#include <support/TypeConstants.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using BPrivate::AttributeStore;
using BPrivate::AttrTarget;

// The other constructors delegate here first, because SetTo begins with Unset, which would
// otherwise read an uninitialised descriptor and close it.
BNode::BNode() :
    fFd(-1), fPathOnly(false), fStatus(B_NO_INIT), fNextAttr(0), fAttrNamesRead(false),
    fLocked(false)
{
}

BNode::BNode(const entry_ref* ref) : BNode()
{
	SetTo(ref);
}

BNode::BNode(const BEntry* entry) : BNode()
{
	SetTo(entry);
}

BNode::BNode(const char* path) : BNode()
{
	SetTo(path);
}

BNode::BNode(const BDirectory* dir, const char* path) : BNode()
{
	SetTo(dir, path);
}

BNode::BNode(const BNode& node) : BNode()
{
	*this = node;
}

BNode::~BNode()
{
	Unset();
}

// Copies by duplicating the descriptor rather than reopening the path, so the copy refers to the
// same node even if the path has since been renamed. The attribute listing starts afresh. An unset
// or failed source leaves this node at B_NO_INIT, not at the source's error.
BNode&
BNode::operator=(const BNode& node)
{
	// Without this test, Unset would close the very descriptor that is about to be duplicated.
	if (this == &node)
		return *this;
	Unset();
	if (node.fStatus != B_OK)
		return *this;
	int fd = fcntl(node.fFd, F_DUPFD_CLOEXEC, 0);
	if (fd < 0) {
		fStatus = status_from_errno(errno);
		return *this;
	}
	_Adopt(fd, node.fPath, node.fPathOnly);
	return *this;
}

status_t
BNode::InitCheck() const
{
	return fStatus;
}

void
BNode::Unset()
{
	if (fFd >= 0)
		close(fFd);
	fFd = -1;
	fPathOnly = false;
	fPath.clear();
	fStatus = B_NO_INIT;
	fAttrNames.clear();
	fNextAttr = 0;
	fAttrNamesRead = false;
	fLocked = false;
}

// Changes the status alone; the descriptor and path stay as they are.
status_t
BNode::_SetStatus(status_t status)
{
	return fStatus = status;
}

// Takes ownership of the descriptor, which Unset closes later. It does not close a previous one,
// so the node must be unset before this is called.
void
BNode::_Adopt(int fd, const std::string& path, bool pathOnly)
{
	fFd = fd;
	fPath = path;
	fPathOnly = pathOnly;
	fStatus = B_OK;
}

status_t
BNode::SetTo(const entry_ref* ref)
{
	Unset();
	if (ref == nullptr)
		return fStatus = B_BAD_VALUE;
	std::string path;
	status_t status = path_for_ref(*ref, &path);
	if (status != B_OK)
		return fStatus = status;
	return _OpenPath(path);
}

status_t
BNode::SetTo(const BEntry* entry)
{
	Unset();
	if (entry == nullptr)
		return fStatus = B_BAD_VALUE;
	if (entry->InitCheck() != B_OK)
		return fStatus = entry->InitCheck();
	return _OpenPath(entry->FullPath());
}

status_t
BNode::SetTo(const char* path)
{
	// Resolved before Unset because the path may point into this node's own fPath, as in
	// SetTo(node.FullPath().c_str()), which Unset clears.
	BEntry entry(path);
	Unset();
	if (entry.InitCheck() != B_OK)
		return fStatus = entry.InitCheck();
	return _OpenPath(entry.FullPath());
}

status_t
BNode::SetTo(const BDirectory* dir, const char* path)
{
	// As above, the arguments are resolved while the node's old state is still intact.
	BEntry entry(dir, path);
	Unset();
	if (entry.InitCheck() != B_OK)
		return fStatus = entry.InitCheck();
	return _OpenPath(entry.FullPath());
}

// Expects an unset node. Tries a readable descriptor for files and folders and falls back to an
// O_PATH one, which needs no read permission on the node itself.
status_t
BNode::_OpenPath(const std::string& path)
{
	struct stat st;
	if (lstat(path.c_str(), &st) != 0)
		return fStatus = status_from_errno(errno);
	int fd = -1;
	bool pathOnly = true;
	// Only files and folders are opened for real: opening a device or a FIFO can have effects.
	// O_NONBLOCK keeps a FIFO swapped in behind our back from blocking the open.
	if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
		// O_NOFOLLOW makes the open fail with ELOOP if a link has replaced the file since the
		// lstat; the fallback below then opens the link itself.
		fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
		if (fd >= 0)
			pathOnly = false;
		else if (errno != EACCES && errno != EPERM && errno != ELOOP)
			return fStatus = status_from_errno(errno);
	}
	if (fd < 0) {
		// O_PATH with O_NOFOLLOW yields a descriptor of a link rather than of its target, and does
		// not trigger a device's open.
		fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
		if (fd < 0)
			return fStatus = status_from_errno(errno);
	}
	_Adopt(fd, path, pathOnly);
	return B_OK;
}

status_t
BNode::_GetLocation(Location* location) const
{
	if (fStatus != B_OK)
		return fStatus;
	location->fd = fFd;
	// Calls such as fchmod fail with EBADF on an O_PATH descriptor, so changes to such a node must
	// go by path. The path pointer is valid only until the node is set again or unset.
	location->changeThroughFd = !fPathOnly;
	location->path = fPath.c_str();
	return B_OK;
}

status_t
BNode::Lock()
{
	if (fStatus != B_OK)
		return fStatus;
	// flock succeeds again on a descriptor that already holds the lock, so the flag is what makes
	// a second Lock on this object report B_BUSY.
	if (fLocked)
		return B_BUSY;
	// LOCK_NB returns at once instead of waiting for the other holder.
	if (flock(fFd, LOCK_EX | LOCK_NB) != 0)
		return errno == EWOULDBLOCK ? B_BUSY : status_from_errno(errno);
	fLocked = true;
	return B_OK;
}

status_t
BNode::Unlock()
{
	if (fStatus != B_OK)
		return fStatus;
	if (!fLocked)
		return B_BAD_VALUE;
	flock(fFd, LOCK_UN);
	fLocked = false;
	return B_OK;
}

status_t
BNode::Sync()
{
	if (fStatus != B_OK)
		return fStatus;
	// fsync fails with EBADF on an O_PATH descriptor, so such a node reports B_OK without syncing.
	if (fPathOnly)
		return B_OK;
	return fsync(fFd) == 0 ? B_OK : status_from_errno(errno);
}

int
BNode::Dup()
{
	if (fStatus != B_OK)
		return -1;
	// The duplicate shares the file offset with this node's descriptor, and is an O_PATH one if
	// this node's is.
	return fcntl(fFd, F_DUPFD_CLOEXEC, 0);
}

bool
BNode::operator==(const BNode& node) const
{
	// Two nodes that are not set compare equal, whatever their errors; a set node never equals an
	// unset one.
	if (fStatus != B_OK || node.fStatus != B_OK)
		return fStatus != B_OK && node.fStatus != B_OK;
	// Compares identity, not paths, so two hard links to one file are equal.
	node_ref a, b;
	return GetNodeRef(&a) == B_OK && node.GetNodeRef(&b) == B_OK && a == b;
}

// The attribute calls hand the node to the store as a target: its descriptor when it is a
// real one, else its path (links and unreadable files).

ssize_t
BNode::WriteAttr(const char* name, type_code type, off_t offset, const void* buffer, size_t length)
{
	if (fStatus != B_OK)
		return fStatus;
	AttrTarget target;
	// Extended-attribute calls on an O_PATH descriptor fail with EBADF, hence -1 to select the
	// path. The other attribute calls choose the same way.
	status_t status = target.SetTo(fPathOnly ? -1 : fFd, fPath);
	if (status != B_OK)
		return status;
	return AttributeStore::Default().Write(target, name, type, offset, buffer, length);
}

ssize_t
BNode::ReadAttr(const char* name, type_code type, off_t offset, void* buffer, size_t length) const
{
	if (fStatus != B_OK)
		return fStatus;
	AttrTarget target;
	status_t status = target.SetTo(fPathOnly ? -1 : fFd, fPath);
	if (status != B_OK)
		return status;
	return AttributeStore::Default().Read(target, name, offset, buffer, length);
}

status_t
BNode::RemoveAttr(const char* name)
{
	if (fStatus != B_OK)
		return fStatus;
	AttrTarget target;
	status_t status = target.SetTo(fPathOnly ? -1 : fFd, fPath);
	if (status != B_OK)
		return status;
	return AttributeStore::Default().Remove(target, name);
}

status_t
BNode::RenameAttr(const char* oldName, const char* newName)
{
	if (fStatus != B_OK)
		return fStatus;
	AttrTarget target;
	status_t status = target.SetTo(fPathOnly ? -1 : fFd, fPath);
	if (status != B_OK)
		return status;
	return AttributeStore::Default().Rename(target, oldName, newName);
}

status_t
BNode::GetAttrInfo(const char* name, struct attr_info* info) const
{
	if (fStatus != B_OK)
		return fStatus;
	if (info == nullptr)
		return B_BAD_VALUE;
	AttrTarget target;
	status_t status = target.SetTo(fPathOnly ? -1 : fFd, fPath);
	if (status != B_OK)
		return status;
	return AttributeStore::Default().GetInfo(target, name, info);
}

status_t
BNode::GetNextAttrName(char* buffer)
{
	if (buffer == nullptr)
		return B_BAD_VALUE;
	// Cleared before the status check, so the caller has an empty string after each failure that
	// follows.
	buffer[0] = '\0';
	if (fStatus != B_OK)
		return fStatus;
	// The names are a snapshot: later changes do not show until RewindAttrs. A failed listing
	// leaves the flag false, so the next call tries again.
	if (!fAttrNamesRead) {
		AttrTarget target;
		status_t status = target.SetTo(fPathOnly ? -1 : fFd, fPath);
		if (status == B_OK)
			status = AttributeStore::Default().ListNames(target, &fAttrNames);
		if (status != B_OK)
			return status;
		fAttrNamesRead = true;
		fNextAttr = 0;
	}
	if (fNextAttr >= fAttrNames.size())
		return B_ENTRY_NOT_FOUND;
	const std::string& name = fAttrNames[fNextAttr++];
	// Leaves room for the NUL; a longer name is cut to B_ATTR_NAME_LENGTH - 1 bytes.
	size_t length = min_c(name.size(), (size_t)B_ATTR_NAME_LENGTH - 1);
	memcpy(buffer, name.data(), length);
	buffer[length] = '\0';
	return B_OK;
}

status_t
BNode::RewindAttrs()
{
	if (fStatus != B_OK)
		return fStatus;
	fAttrNames.clear();
	fNextAttr = 0;
	fAttrNamesRead = false;
	return B_OK;
}

status_t
BNode::WriteAttrString(const char* name, const BString* data)
{
	if (data == nullptr)
		return B_BAD_VALUE;
	// The terminator is stored too, so "abc" is written as 4 bytes.
	ssize_t length = data->Length() + 1;
	ssize_t written = WriteAttr(name, B_STRING_TYPE, 0, data->String(), length);
	// A negative count is an error code and is passed on; a short write becomes B_ERROR.
	return written == length ? B_OK : (written < 0 ? (status_t)written : B_ERROR);
}

status_t
BNode::ReadAttrString(const char* name, BString* result) const
{
	if (result == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	AttrTarget target;
	status_t status = target.SetTo(fPathOnly ? -1 : fFd, fPath);
	// ReadValue delivers the value into a string that grows as needed, so no size is asked for
	// first. The caller's string is untouched on failure.
	type_code type;
	std::string value;
	if (status == B_OK)
		status = AttributeStore::Default().ReadValue(target, name, &type, &value);
	if (status != B_OK)
		return status;
	// Up to the first NUL: the terminator, or the end of a value written without one.
	result->SetTo(value.c_str(), (int32)strnlen(value.c_str(), value.size()));
	return B_OK;
}
