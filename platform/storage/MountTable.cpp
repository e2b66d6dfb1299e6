#include <storage/MountTable.h>

#include <storage/PathRegistry.h>

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace BPrivate {

namespace {

// Mount points escape space, tab, newline and backslash as three octal digits.
std::string
unescape(const char* text)
{
	std::string out;
	for (const char* p = text; *p != '\0'; p++) {
		if (p[0] == '\\' && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '7' &&
		    p[3] >= '0' && p[3] <= '7') {
			out += (char)((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
			p += 3;
		} else
			out += *p;
	}
	return out;
}

bool
has_option(const std::string& options, const char* option)
{
	size_t length = strlen(option);
	size_t start = 0;
	while (start <= options.size()) {
		size_t end = options.find(',', start);
		if (end == std::string::npos)
			end = options.size();
		if (end - start == length && options.compare(start, length, option) == 0)
			return true;
		start = end + 1;
	}
	return false;
}

bool
parse_line(char* line, MountEntry* entry)
{
	// id parent major:minor root mountpoint options [optional...] - fstype source superoptions
	std::vector<char*> fields;
	for (char *save = nullptr, *field = strtok_r(line, " \n", &save); field != nullptr;
	     field = strtok_r(nullptr, " \n", &save))
		fields.push_back(field);
	size_t dash = 0;
	for (size_t i = 6; i < fields.size(); i++) {
		if (strcmp(fields[i], "-") == 0) {
			dash = i;
			break;
		}
	}
	if (dash == 0 || dash + 2 >= fields.size())
		return false;
	unsigned int major = 0, minor = 0;
	if (sscanf(fields[2], "%u:%u", &major, &minor) != 2)
		return false;
	entry->id = atoi(fields[0]);
	entry->systemDevice = makedev(major, minor);
	entry->root = unescape(fields[3]);
	entry->mountPoint = unescape(fields[4]);
	entry->options = fields[5];
	entry->fsType = fields[dash + 1];
	entry->source = unescape(fields[dash + 2]);
	entry->superOptions = dash + 3 < fields.size() ? fields[dash + 3] : "";
	return true;
}

} // namespace

bool
MountEntry::IsReadOnly() const
{
	return has_option(options, "ro") || has_option(superOptions, "ro");
}

bool
MountEntry::IsPseudo() const
{
	static const char* const kPseudo[] = {"proc", "sysfs", "cgroup", "cgroup2", "devpts",
	    "devtmpfs", "securityfs", "debugfs", "tracefs", "configfs", "fusectl", "mqueue",
	    "hugetlbfs", "pstore", "bpf", "autofs", "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",
	    "selinuxfs", "ramfs", "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs"};
	for (const char* type : kPseudo) {
		if (fsType == type)
			return true;
	}
	// The system's own run-time folders are memory file systems nobody browses.
	static const char* const kSystemFolders[] = {"/proc", "/sys", "/dev", "/run"};
	for (const char* folder : kSystemFolders) {
		size_t length = strlen(folder);
		if (mountPoint.compare(0, length, folder) == 0 &&
		    (mountPoint.size() == length || mountPoint[length] == '/')) {
			// Removable media are mounted under /run/media on many desktops.
			if (mountPoint.compare(0, 11, "/run/media/") == 0)
				return false;
			return true;
		}
	}
	return false;
}

bool
MountEntry::IsNetwork() const
{
	static const char* const kNetwork[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs",
	    "9p", "ceph", "glusterfs", "fuse.sshfs", "davfs", "fuse.davfs2"};
	for (const char* type : kNetwork) {
		if (fsType == type)
			return true;
	}
	return false;
}

bool
MountEntry::IsPersistent() const
{
	return fsType != "tmpfs" && fsType != "ramfs" && !IsPseudo();
}

namespace {

// The name of a file system type from its statfs magic, for a root the table does not list.
const char*
type_of_magic(unsigned long magic)
{
	switch (magic) {
		case 0xEF53: return "ext4";
		case 0x01021994: return "tmpfs";
		case 0x794c7630: return "overlay";
		case 0x9123683e: return "btrfs";
		case 0x58465342: return "xfs";
		case 0x2fc12fc1: return "zfs";
		case 0xf2f52010: return "f2fs";
		default: return "unknown";
	}
}

} // namespace

void
add_root_if_missing(std::vector<MountEntry>* table, const char* root)
{
	for (const MountEntry& mount : *table) {
		if (mount.mountPoint == "/")
			return;
	}
	struct stat st;
	struct statfs fs;
	if (stat(root, &st) != 0 || statfs(root, &fs) != 0)
		return;
	MountEntry entry;
	entry.id = -1;
	entry.systemDevice = st.st_dev;
	entry.root = "/";
	entry.mountPoint = "/";
	entry.options = (fs.f_flags & ST_RDONLY) ? "ro" : "rw";
	entry.fsType = type_of_magic((unsigned long)fs.f_type);
	entry.source = "rootfs";
	// First, so that the mounts the table does list lie over it.
	table->insert(table->begin(), std::move(entry));
}

std::vector<MountEntry>
read_mount_table_from(FILE* file)
{
	std::vector<MountEntry> table;
	char* line = nullptr;
	size_t capacity = 0;
	while (getline(&line, &capacity, file) > 0) {
		MountEntry entry;
		if (parse_line(line, &entry))
			table.push_back(std::move(entry));
	}
	free(line);
	return table;
}

std::vector<MountEntry>
read_mount_table()
{
	std::vector<MountEntry> table;
	FILE* file = fopen("/proc/self/mountinfo", "re");
	if (file != nullptr) {
		table = read_mount_table_from(file);
		fclose(file);
	}
	// Inside a chroot the root folder is no mount point of its own, and the table lists only
	// what is mounted below it; the file system holding "/" is still a volume.
	add_root_if_missing(&table, "/");
	return table;
}

bool
find_mount_for_device(dev_t stableId, MountEntry* entry)
{
	std::vector<MountEntry> table = read_mount_table();
	const MountEntry* first = nullptr;
	for (const MountEntry& mount : table) {
		if (stable_device_id(mount.systemDevice) != stableId)
			continue;
		if (mount.root == "/") {
			*entry = mount;
			return true;
		}
		if (first == nullptr)
			first = &mount;
	}
	if (first != nullptr) {
		*entry = *first;
		return true;
	}
	// File systems whose files report another device than their mount line (btrfs
	// subvolumes, some overlays): ask each mount point.
	for (const MountEntry& mount : table) {
		if (mount.IsPseudo())
			continue;
		struct stat st;
		if (stat_mount_point(mount.mountPoint, &st) == 0 &&
		    stable_device_id(st.st_dev) == stableId) {
			*entry = mount;
			return true;
		}
	}
	return false;
}

int
stat_mount_point(const std::string& path, struct stat* st)
{
	struct statx sx;
	if (statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT,
	        STATX_TYPE | STATX_MODE | STATX_INO, &sx) != 0)
		return -1;
	*st = {};
	st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
	st->st_ino = (ino_t)sx.stx_ino;
	st->st_mode = sx.stx_mode;
	return 0;
}

bool
find_mount_for_path(const char* path, MountEntry* entry)
{
	char* resolved = realpath(path, nullptr);
	if (resolved == nullptr)
		return false;
	std::string full = resolved;
	free(resolved);
	std::vector<MountEntry> table = read_mount_table();
	const MountEntry* best = nullptr;
	for (const MountEntry& mount : table) {
		const std::string& point = mount.mountPoint;
		bool inside = point == "/" || full == point ||
		              (full.compare(0, point.size(), point) == 0 && full[point.size()] == '/');
		// Later lines mount over earlier ones at the same place.
		if (inside && (best == nullptr || point.size() >= best->mountPoint.size()))
			best = &mount;
	}
	if (best == nullptr)
		return false;
	*entry = *best;
	return true;
}

} // namespace BPrivate
