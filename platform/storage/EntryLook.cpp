/*
 * Answers what an entry is from one stat and one listing of its extended attributes. A
 * process-wide table, keyed by device and inode, keeps one counted descriptor for each held
 * folder; a look goes through it when it can and through the ref's path otherwise. Looks share the
 * table's lock, while holding and releasing take it alone, so no descriptor closes in the middle
 * of a look.
 */
#include "storage/EntryLook.h"

#include <storage/PathRegistry.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <shared_mutex>
#include <string>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_map>

namespace BPrivate {

namespace {

struct FolderHash
{
	size_t operator()(const node_ref& ref) const
	{
		// The multiplication binds first: it spreads neighbouring inode numbers, then the device
		// is mixed in.
		return std::hash<uint64>()((uint64)ref.node * 1000003u ^ (uint64)ref.device);
	}
};

struct HeldFolder
{
	int fd;
	int holders;
};

struct OpenFolders
{
	// Looks hold it shared while they use a descriptor; closing one takes it alone.
	std::shared_mutex lock;
	std::unordered_map<node_ref, HeldFolder, FolderHash> folders;
};

OpenFolders&
open_folders()
{
	// Never destroyed: directories of other images' static objects may close late.
	static OpenFolders* sFolders = new OpenFolders;
	return *sFolders;
}

#ifndef SYS_listxattrat
#if defined(__x86_64__) || defined(__aarch64__) || defined(__riscv)
#define SYS_listxattrat 465
#endif
#endif

// Cleared once the kernel says it has no listxattrat.
std::atomic<bool> sHaveListAt{true};

// listxattrat(2) (Linux 6.13), not followed through a final link; -1 with ENOSYS without it.
ssize_t
list_xattrs_at(int folder, const char* name, char* names, size_t size)
{
#ifdef SYS_listxattrat
	if (sHaveListAt.load(std::memory_order_relaxed)) {
		long result = syscall(SYS_listxattrat, folder, name, AT_SYMLINK_NOFOLLOW, names, size);
		if (result >= 0 || errno != ENOSYS)
			return result;
		// Relaxed order is enough, since the flag guards no other data; a thread that misses the
		// change just makes one more failing call.
		sHaveListAt.store(false, std::memory_order_relaxed);
	}
#else
	(void)folder;
	(void)name;
	(void)names;
	(void)size;
#endif
	errno = ENOSYS;
	return -1;
}

// Accepts plain leaf names only: a slash or a dot name could lead the look out of the held folder.
bool
usable_name(const char* name)
{
	return name != nullptr && name[0] != '\0' && strchr(name, '/') == nullptr &&
	       strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

} // namespace

bool
lists_user_xattr(const char* names, ssize_t length)
{
	// The names lie end to end, each with its terminator. In "security.selinux" followed by
	// "user.a", i goes from 0 to 17 and the match is found there. A negative length gives false,
	// so callers test for failure first.
	for (ssize_t i = 0; i < length; i += (ssize_t)strnlen(names + i, size_t(length - i)) + 1) {
		if (strncmp(names + i, "user.", 5) == 0)
			return true;
	}
	return false;
}

status_t
look_at_entry(const entry_ref& ref, struct stat* st, bool* bare)
{
	if (st == nullptr || bare == nullptr)
		return B_BAD_VALUE;
	// A list that does not fit fails with ERANGE, and the node then counts as not bare.
	char names[1024];
	if (usable_name(ref.name)) {
		OpenFolders& open = open_folders();
		std::shared_lock<std::shared_mutex> guard(open.lock);
		auto found = open.folders.find(node_ref(ref.device, ref.directory));
		if (found != open.folders.end()) {
			int fd = found->second.fd;
			// A failure here is final; the path is not tried as well.
			if (fstatat(fd, ref.name, st, AT_SYMLINK_NOFOLLOW) != 0)
				return status_from_errno(errno);
			if (S_ISLNK(st->st_mode)) {
				*bare = false;
				return B_OK;
			}
			ssize_t length = list_xattrs_at(fd, ref.name, names, sizeof names);
			// Any error but ENOSYS leaves length negative, which makes the node not bare.
			if (length >= 0 || errno != ENOSYS) {
				*bare = length >= 0 && !lists_user_xattr(names, length);
				return B_OK;
			}
			// No listxattrat: the attributes are listed by path below, the stat kept.
		}
	}
	std::string path;
	status_t status = path_for_ref(ref, &path);
	if (status != B_OK)
		return status;
	if (lstat(path.c_str(), st) != 0)
		return status_from_errno(errno);
	if (S_ISLNK(st->st_mode)) {
		*bare = false;
		return B_OK;
	}
	ssize_t length = llistxattr(path.c_str(), names, sizeof names);
	*bare = length >= 0 && !lists_user_xattr(names, length);
	return B_OK;
}

bool
hold_open_folder(const node_ref& folder, int fd)
{
	OpenFolders& open = open_folders();
	std::unique_lock<std::shared_mutex> guard(open.lock);
	auto found = open.folders.find(folder);
	if (found != open.folders.end()) {
		found->second.holders++;
		return true;
	}
	// The table needs its own duplicate, because the first holder may close `fd` while others
	// still count on the folder.
	int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
	if (own < 0)
		return false;
	open.folders.emplace(folder, HeldFolder{own, 1});
	return true;
}

// Call once for each successful hold. With two holders the first call lowers the count to 1 and
// returns, and the second closes the descriptor. An unknown folder is ignored.
void
release_open_folder(const node_ref& folder)
{
	OpenFolders& open = open_folders();
	std::unique_lock<std::shared_mutex> guard(open.lock);
	auto found = open.folders.find(folder);
	if (found == open.folders.end() || --found->second.holders > 0)
		return;
	close(found->second.fd);
	open.folders.erase(found);
}

size_t
count_open_folders()
{
	OpenFolders& open = open_folders();
	std::shared_lock<std::shared_mutex> guard(open.lock);
	return open.folders.size();
}

} // namespace BPrivate
