/*
 * Turns a device id into sizes, flags and names, and walks the volumes worth listing. fs_stat_dev
 * finds the mount for the id, then combines statvfs, the mount point's stat data, sysfs and the
 * udev label folder into one fs_info. next_dev rebuilds the filtered list on each call and uses
 * the cookie as an index into it, so no list is kept between calls. Both dev_for_path and next_dev
 * report failure as a negative status cast to dev_t, which a caller detects by casting to a signed
 * 64-bit value.
 */
#include <storage/fs_info.h>

#include <storage/MountTable.h>
#include <storage/PathRegistry.h>
#include <storage/StoragePrivate.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

using namespace BPrivate;

namespace {

// Cuts the text to size - 1 bytes and ends it with a zero, so size must be at least 1.
void
copy_text(char* out, size_t size, const std::string& text)
{
	size_t length = min_c(text.size(), size - 1);
	memcpy(out, text.data(), length);
	out[length] = '\0';
}

// udev names labels with \xHH escapes for unsafe bytes.
std::string
decode_label(const char* name)
{
	std::string out;
	for (const char* p = name; *p != '\0'; p++) {
		if (p[0] == '\\' && p[1] == 'x' && isxdigit((unsigned char)p[2]) &&
		    isxdigit((unsigned char)p[3])) {
			// In "My\x20Disk" the digits "20" give byte 32, a space. The index moves 3 here and 1
			// in the loop header, past all four characters.
			char hex[3] = {p[2], p[3], '\0'};
			out += (char)strtol(hex, nullptr, 16);
			p += 3;
		} else
			out += *p;
	}
	return out;
}

std::string
label_of(const std::string& source)
{
	// Sources such as "tmpfs" or "server:/export" are not device paths and have no label to find.
	if (source.empty() || source[0] != '/')
		return std::string();
	char* device = realpath(source.c_str(), nullptr);
	if (device == nullptr)
		return std::string();
	std::string resolved = device;
	free(device);
	std::string label;
	DIR* dir = opendir("/dev/disk/by-label");
	if (dir == nullptr)
		return label;
	while (struct dirent* entry = readdir(dir)) {
		if (entry->d_name[0] == '.')
			continue;
		std::string link = std::string("/dev/disk/by-label/") + entry->d_name;
		char* target = realpath(link.c_str(), nullptr);
		if (target != nullptr && resolved == target)
			label = decode_label(entry->d_name);
		free(target);
		if (!label.empty())
			break;
	}
	closedir(dir);
	return label;
}

bool
is_removable(dev_t systemDevice)
{
	std::string sys = "/sys/dev/block/" + std::to_string(major(systemDevice)) + ":" +
	                  std::to_string(minor(systemDevice));
	// The resolved path shows where the device hangs in the sysfs tree, so a USB ancestor appears
	// in its text.
	char* real = realpath(sys.c_str(), nullptr);
	if (real == nullptr)
		return false;
	std::string folder = real;
	free(real);
	// USB disks often say "not removable" (the medium stays in), but they come and go.
	if (folder.find("/usb") != std::string::npos)
		return true;
	// For a partition such as sda1 the first round finds no flag in .../sda/sda1, and the second
	// reads .../sda/removable.
	for (int level = 0; level < 2 && !folder.empty(); level++) {
		std::string flag = folder + "/removable";
		if (FILE* file = fopen(flag.c_str(), "re")) {
			int value = fgetc(file);
			fclose(file);
			return value == '1';
		}
		// A partition's flag is its disk's.
		folder = path_parent(folder);
	}
	return false;
}

// The volumes the roster lists: real file systems, each once.
std::vector<MountEntry>
listed_volumes()
{
	std::vector<MountEntry> volumes;
	for (MountEntry& mount : read_mount_table()) {
		if (mount.IsPseudo())
			continue;
		// Listing the volumes never waits on one that stopped answering.
		struct stat st;
		if (stat_mount_point(mount.mountPoint, &st) != 0)
			continue;
		dev_t id = stable_device_id(st.st_dev);
		bool seen = false;
		// Entries already kept carry the stable id, so a second mount of the same file system
		// compares equal and the first in the table wins.
		for (const MountEntry& other : volumes)
			seen = seen || other.systemDevice == id;
		if (seen)
			continue;
		// Keep the id the volume's files report in place of the mount line's numbers.
		mount.systemDevice = id;
		volumes.push_back(std::move(mount));
	}
	return volumes;
}

} // namespace

status_t
fs_stat_dev(dev_t device, fs_info* info)
{
	if (info == nullptr)
		return B_BAD_VALUE;
	MountEntry mount;
	if (!find_mount_for_device(device, &mount))
		return B_BAD_VALUE;
	struct statvfs vfs;
	if (statvfs(mount.mountPoint.c_str(), &vfs) != 0)
		return status_from_errno(errno);
	struct stat root;
	if (stat_mount_point(mount.mountPoint, &root) != 0)
		return status_from_errno(errno);

	memset(info, 0, sizeof(*info));
	info->dev = device;
	info->root = root.st_ino;
	info->flags = B_FS_HAS_MIME | B_FS_HAS_ATTR | B_FS_HAS_QUERY;
	if (mount.IsReadOnly() || (vfs.f_flag & ST_RDONLY) != 0)
		info->flags |= B_FS_IS_READONLY;
	if (is_removable(mount.systemDevice))
		info->flags |= B_FS_IS_REMOVABLE;
	if (mount.IsPersistent())
		info->flags |= B_FS_IS_PERSISTENT;
	if (mount.IsNetwork())
		info->flags |= B_FS_IS_SHARED;
	// statvfs counts blocks in units of f_frsize, so that is the size to multiply by; f_bsize is
	// only the preferred transfer size.
	info->block_size = (off_t)vfs.f_frsize;
	info->io_size = (off_t)vfs.f_bsize;
	info->total_blocks = (off_t)vfs.f_blocks;
	info->free_blocks = (off_t)vfs.f_bavail;
	info->total_nodes = (off_t)vfs.f_files;
	info->free_nodes = (off_t)vfs.f_ffree;
	copy_text(info->device_name, sizeof(info->device_name), mount.source);
	std::string name = label_of(mount.source);
	if (name.empty())
		name = path_leaf(mount.mountPoint);
	copy_text(info->volume_name, sizeof(info->volume_name), name);
	copy_text(info->fsh_name, sizeof(info->fsh_name), mount.fsType);
	return B_OK;
}

dev_t
dev_for_path(const char* path)
{
	if (path == nullptr)
		return (dev_t)(int64)B_BAD_VALUE;
	struct stat st;
	if (stat(path, &st) != 0)
		return (dev_t)(int64)status_from_errno(errno);
	return stable_device_id(st.st_dev);
}

dev_t
next_dev(int32* cookie)
{
	if (cookie == nullptr || *cookie < 0)
		return (dev_t)(int64)B_BAD_VALUE;
	std::vector<MountEntry> volumes = listed_volumes();
	if ((size_t)*cookie >= volumes.size())
		return (dev_t)(int64)B_BAD_VALUE;
	// The cookie moves only when a volume is returned; a call at the end leaves it in place.
	return volumes[(*cookie)++].systemDevice;
}
