/*
 * Reads and changes the metadata of the object that a derived class locates. The system calls made
 * here take their target from _GetLocation, whose error is passed on unchanged. Reads use the
 * descriptor whenever there is one; changes use it only with changeThroughFd, because an O_PATH
 * descriptor is refused by fchmod and fchown. The simple getters and the type tests go through the
 * virtual GetStat, so overriding it changes their answers too, while GetNodeRef and
 * GetCreationTime make their own calls.
 */
#include <storage/Statable.h>

#include <storage/PathRegistry.h>
#include <storage/Volume.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One field of the stat data into *out.
template <typename T, typename Field>
status_t
stat_field(const BStatable& object, T* out, Field field)
{
	if (out == nullptr)
		return B_BAD_VALUE;
	struct stat st;
	// On failure *out keeps its old value, so callers must look at the status before using it.
	status_t status = object.GetStat(&st);
	if (status == B_OK)
		*out = field(st);
	return status;
}

} // namespace

BStatable::~BStatable() {}

status_t
BStatable::GetStat(struct stat* st) const
{
	if (st == nullptr)
		return B_BAD_VALUE;
	Location where;
	status_t status = _GetLocation(&where);
	if (status != B_OK)
		return status;
	// lstat keeps a final link from being followed, so the path branch describes the link itself,
	// as the descriptor branch does for a descriptor opened on a link.
	int result = where.fd >= 0 ? fstat(where.fd, st) : lstat(where.path, st);
	return result == 0 ? B_OK : status_from_errno(errno);
}

bool
BStatable::IsFile() const
{
	// A failed stat also gives false, here and in the two tests below, so false does not prove
	// that the object exists as some other kind.
	struct stat st;
	return GetStat(&st) == B_OK && S_ISREG(st.st_mode);
}

bool
BStatable::IsDirectory() const
{
	struct stat st;
	return GetStat(&st) == B_OK && S_ISDIR(st.st_mode);
}

bool
BStatable::IsSymLink() const
{
	struct stat st;
	return GetStat(&st) == B_OK && S_ISLNK(st.st_mode);
}

status_t
BStatable::GetNodeRef(node_ref* ref) const
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	Location where;
	status_t status = _GetLocation(&where);
	if (status != B_OK)
		return status;
	struct stat st;
	int result = where.fd >= 0 ? fstat(where.fd, &st) : lstat(where.path, &st);
	if (result != 0)
		return status_from_errno(errno);
	*ref = node_ref(stable_device_id(st.st_dev), st.st_ino);
	// Remember where the node is, so that it can be watched by its node_ref alone.
	if (where.path != nullptr && where.path[0] == '/') {
		// Only absolute paths get this far: a relative one would name something else once the
		// working folder changes. Folders are registered through a different call from other
		// nodes.
		if (S_ISDIR(st.st_mode))
			BPrivate::PathRegistry::Default().Learn(*ref, where.path);
		else
			BPrivate::PathRegistry::Default().LearnNode(*ref, where.path);
	}
	return B_OK;
}

status_t
BStatable::GetOwner(uid_t* owner) const
{
	return stat_field(*this, owner, [](const struct stat& st) { return st.st_uid; });
}

status_t
BStatable::GetGroup(gid_t* group) const
{
	return stat_field(*this, group, [](const struct stat& st) { return st.st_gid; });
}

status_t
BStatable::GetPermissions(mode_t* permissions) const
{
	return stat_field(*this, permissions, [](const struct stat& st) { return st.st_mode & 07777; });
}

status_t
BStatable::GetSize(off_t* size) const
{
	return stat_field(*this, size, [](const struct stat& st) { return st.st_size; });
}

status_t
BStatable::GetModificationTime(time_t* mtime) const
{
	return stat_field(*this, mtime, [](const struct stat& st) { return st.st_mtime; });
}

status_t
BStatable::GetAccessTime(time_t* atime) const
{
	return stat_field(*this, atime, [](const struct stat& st) { return st.st_atime; });
}

status_t
BStatable::GetCreationTime(time_t* ctime) const
{
	if (ctime == nullptr)
		return B_BAD_VALUE;
	Location where;
	status_t status = _GetLocation(&where);
	if (status != B_OK)
		return status;
	struct statx stx;
	// AT_EMPTY_PATH with an empty name makes statx report on the descriptor itself.
	int result = where.fd >= 0
	                 ? statx(where.fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BTIME, &stx)
	                 : statx(AT_FDCWD, where.path, AT_SYMLINK_NOFOLLOW, STATX_BTIME, &stx);
	if (result != 0)
		return status_from_errno(errno);
	// statx succeeds even when the file system keeps no birth time, and only the returned mask
	// tells. Without this test a meaningless stx_btime would be handed out.
	if ((stx.stx_mask & STATX_BTIME) == 0)
		return B_UNSUPPORTED;
	*ctime = (time_t)stx.stx_btime.tv_sec;
	return B_OK;
}

status_t
BStatable::SetCreationTime(time_t)
{
	// Linux keeps birth times but offers no way to change one.
	return B_UNSUPPORTED;
}

status_t
BStatable::_SetTimes(const struct timespec times[2])
{
	Location where;
	status_t status = _GetLocation(&where);
	if (status != B_OK)
		return status;
	int result = where.changeThroughFd
	                 ? futimens(where.fd, times)
	                 : utimensat(AT_FDCWD, where.path, times, AT_SYMLINK_NOFOLLOW);
	return result == 0 ? B_OK : status_from_errno(errno);
}

status_t
BStatable::SetModificationTime(time_t mtime)
{
	// Slot 0 is the access time and slot 1 the modification time. UTIME_OMIT leaves the access
	// time as it is, and the new time falls on a whole second.
	struct timespec times[2] = {{0, UTIME_OMIT}, {mtime, 0}};
	return _SetTimes(times);
}

status_t
BStatable::SetAccessTime(time_t atime)
{
	struct timespec times[2] = {{atime, 0}, {0, UTIME_OMIT}};
	return _SetTimes(times);
}

status_t
BStatable::SetPermissions(mode_t permissions)
{
	Location where;
	status_t status = _GetLocation(&where);
	if (status != B_OK)
		return status;
	// The mask drops the file type bits, so a full st_mode such as 0100644 can be passed in and
	// 0644 is applied.
	int result = where.changeThroughFd
	                 ? fchmod(where.fd, permissions & 07777)
	                 : fchmodat(AT_FDCWD, where.path, permissions & 07777, AT_SYMLINK_NOFOLLOW);
	// This is how a symbolic link's refusal shows up, since Linux cannot change a link's own mode.
	// errno must be read before any other call can overwrite it.
	if (result != 0 && !where.changeThroughFd && errno == ENOTSUP)
		return B_UNSUPPORTED;
	return result == 0 ? B_OK : status_from_errno(errno);
}

status_t
BStatable::_Chown(uid_t owner, gid_t group)
{
	Location where;
	status_t status = _GetLocation(&where);
	if (status != B_OK)
		return status;
	int result = where.changeThroughFd
	                 ? fchown(where.fd, owner, group)
	                 : fchownat(AT_FDCWD, where.path, owner, group, AT_SYMLINK_NOFOLLOW);
	return result == 0 ? B_OK : status_from_errno(errno);
}

status_t
BStatable::SetOwner(uid_t owner)
{
	// An id of -1 tells chown to leave that half alone, so the owner changes without the group
	// being read first.
	return _Chown(owner, (gid_t)-1);
}

status_t
BStatable::SetGroup(gid_t group)
{
	return _Chown((uid_t)-1, group);
}

status_t
BStatable::GetVolume(BVolume* volume) const
{
	if (volume == nullptr)
		return B_BAD_VALUE;
	node_ref ref;
	status_t status = GetNodeRef(&ref);
	if (status != B_OK)
		return status;
	// ref.device comes from stable_device_id, not straight from st_dev, so SetTo receives the same
	// kind of id that node_refs carry.
	return volume->SetTo(ref.device);
}
