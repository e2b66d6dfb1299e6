// The mounted file systems, read from /proc/self/mountinfo.
//
// A private helper of the storage kit (volumes, fs_info, find_directory, the path registry's
// search): each call reads the table afresh, so mounts and unmounts are seen at once. Safe from
// any thread.
#pragma once

#include <support/SupportDefs.h>

#include <cstdio>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace BPrivate {

struct MountEntry
{
	int32 id = 0;
	dev_t systemDevice = 0; // the major:minor of the mount line
	std::string root;       // the folder of the file system mounted here ("/" for a whole one)
	std::string mountPoint;
	std::string options; // per-mount options ("rw,relatime")
	std::string fsType;
	std::string source; // "/dev/sda1", "tmpfs", "server:/export"
	std::string superOptions;

	bool IsReadOnly() const;
	// proc, sysfs, cgroup and the other kernel file systems that hold no user files.
	bool IsPseudo() const;
	bool IsNetwork() const;
	bool IsPersistent() const;
};

std::vector<MountEntry> read_mount_table();
// stat() of a mount point that never waits on its file system: attributes the kernel has at
// hand (a network or FUSE file system that stopped answering would hold a plain stat).
int stat_mount_point(const std::string& path, struct stat* st);
// The same from a mountinfo stream, without the root fallback (for tests).
std::vector<MountEntry> read_mount_table_from(FILE* file);
// Puts an entry for the file system holding `root` at "/" first when the table has no "/"
// (a process in a chroot sees only the mounts below its root).
void add_root_if_missing(std::vector<MountEntry>* table, const char* root);

// The mount that shows the root of the file system with this stable device id: the first
// whole-file-system mount of it, else its first mount. Matches by the mount line's device and,
// failing that (btrfs subvolumes, overlays), by stat'ing the mount points.
bool find_mount_for_device(dev_t stableId, MountEntry* entry);

// The mount a path lives on (the longest mount point that is a prefix of the resolved path).
bool find_mount_for_path(const char* path, MountEntry* entry);

} // namespace BPrivate
