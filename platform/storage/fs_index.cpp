/*
 * Keeps one text file of declared indices per device and answers create, remove, stat and listing
 * calls from it. Changes run through change_store, which takes the process mutex and then the lock
 * file, reads the whole file into a map, lets a callback edit it and writes it back only when the
 * callback marks it dirty. Stat and listing calls take the mutex alone and rely on the rename in
 * write_store to show them either the old file or the new one. The built-in indices live in a
 * table and never reach the store.
 */
#include <storage/fs_index.h>

#include <storage/BaseDirectories.h>
#include <storage/MountTable.h>
#include <storage/StorageDefs.h>
#include <support/TypeConstants.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kMagic[] = "corvale-indices 1";

struct IndexRecord
{
	uint32 type;
	time_t created;
};

struct BuiltIn
{
	const char* name;
	uint32 type;
} const kBuiltIns[] = {
    {"name", B_STRING_TYPE},
    {"size", B_INT64_TYPE},
    {"last_modified", B_INT64_TYPE},
};

std::mutex sLock;

// Sets errno next to the returned status, so callers can report both in one expression.
status_t
fail(status_t status)
{
	errno = status_to_errno(status);
	return status;
}

const BuiltIn*
built_in(const char* name)
{
	for (const BuiltIn& b : kBuiltIns) {
		if (strcmp(b.name, name) == 0)
			return &b;
	}
	return nullptr;
}

// A name has to fit a tab-separated line, so control bytes, tab and newline among them, are
// refused. The unsigned cast lets UTF-8 bytes above 127 pass.
bool
valid_name(const char* name)
{
	if (name == nullptr || *name == '\0' || strlen(name) >= B_ATTR_NAME_LENGTH)
		return false;
	for (const char* p = name; *p; p++) {
		if ((unsigned char)*p < 32 || *p == 127)
			return false;
	}
	return true;
}

std::string
store_folder()
{
	std::string base = BPrivate::xdg_base_folder(BPrivate::XDG_DATA_BASE);
	return base.empty() ? base : base + "/corvale/indices";
}

std::string
store_path(dev_t device)
{
	std::string folder = store_folder();
	return folder.empty() ? folder : folder + "/" + std::to_string((int32)device);
}

status_t
make_folders(const std::string& folder)
{
	// The added slash makes the loop create the last component too: "/a/b" leads to mkdir of "/a"
	// and then of "/a/b". Starting at 1 skips the root.
	std::string path = folder + "/";
	for (size_t i = 1; i < path.size(); i++) {
		if (path[i] == '/' && mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST)
			return status_from_errno(errno);
	}
	return B_OK;
}

std::map<std::string, IndexRecord>
read_store(dev_t device)
{
	std::map<std::string, IndexRecord> indices;
	FILE* file = fopen(store_path(device).c_str(), "re");
	// A store that cannot be opened reads as empty, so the first create on a volume starts from an
	// empty map.
	if (file == nullptr)
		return indices;
	char line[1024];
	bool first = true;
	while (fgets(line, sizeof line, file)) {
		size_t length = strlen(line);
		if (length && line[length - 1] == '\n')
			line[--length] = '\0';
		if (first) {
			first = false;
			if (strcmp(line, kMagic) != 0)
				break; // not ours: read as empty
			continue;
		}
		// type <tab> creation time <tab> name
		char* tab1 = strchr(line, '\t');
		char* tab2 = tab1 ? strchr(tab1 + 1, '\t') : nullptr;
		if (tab2 == nullptr)
			continue;
		*tab1 = *tab2 = '\0';
		// With both tabs turned into string ends, a line of 7, tab, 100, tab, foo reads as type 7,
		// time 100 and name "foo".
		const char* name = tab2 + 1;
		if (!valid_name(name))
			continue;
		indices[name] =
		    IndexRecord{(uint32)strtoul(line, nullptr, 10), (time_t)strtoll(tab1 + 1, nullptr, 10)};
	}
	fclose(file);
	return indices;
}

status_t
write_store(dev_t device, const std::map<std::string, IndexRecord>& indices)
{
	std::string path = store_path(device);
	// The temporary sits beside the target because rename works only within one file system.
	std::string temp = path + ".XXXXXX";
	int fd = mkstemp(temp.data());
	if (fd < 0)
		return status_from_errno(errno);
	std::ostringstream out;
	out << kMagic << "\n";
	for (const auto& [name, record] : indices)
		out << record.type << "\t" << (long long)record.created << "\t" << name << "\n";
	std::string text = out.str();
	status_t status = B_OK;
	if (write(fd, text.data(), text.size()) != (ssize_t)text.size() || fsync(fd) != 0)
		status = errno ? status_from_errno(errno) : B_IO_ERROR;
	close(fd);
	// The rename runs only after the write and the fsync succeeded, so the store's name never
	// points at a half-written file.
	if (status == B_OK && rename(temp.c_str(), path.c_str()) != 0)
		status = status_from_errno(errno);
	if (status != B_OK)
		unlink(temp.c_str());
	return status;
}

// Read-modify-write under the process lock and the store's lock file.
template <typename F>
status_t
change_store(dev_t device, F change)
{
	std::lock_guard<std::mutex> guard(sLock);
	std::string folder = store_folder();
	if (folder.empty())
		return B_ENTRY_NOT_FOUND;
	status_t status = make_folders(folder);
	if (status != B_OK)
		return status;
	int lock = open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	if (lock < 0)
		return status_from_errno(errno);
	while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
	}
	// Read only now that the lock is taken: a map read earlier could miss another process's change
	// and overwrite it.
	std::map<std::string, IndexRecord> indices = read_store(device);
	bool dirty = false;
	status = change(indices, &dirty);
	if (status == B_OK && dirty)
		status = write_store(device, indices);
	flock(lock, LOCK_UN);
	close(lock);
	return status;
}

// What the handed-out DIR* really points to: a snapshot of the names, the read position and a
// single dirent. Each read overwrites that dirent, so an entry is good only until the next read or
// the close.
struct IndexDir
{
	uint32 magic = 0x1d3c0de5;
	std::vector<std::string> names;
	size_t next = 0;
	struct dirent entry;
};

// Yields null for a null handle or a wrong magic number; reading then reports EBADF, closing
// B_BAD_VALUE, and rewinding does nothing.
IndexDir*
as_index_dir(DIR* dir)
{
	IndexDir* d = reinterpret_cast<IndexDir*>(dir);
	return d && d->magic == 0x1d3c0de5 ? d : nullptr;
}

// Whether a mounted file system has this id.
bool
volume_exists(dev_t device)
{
	BPrivate::MountEntry mount;
	return BPrivate::find_mount_for_device(device, &mount);
}

} // namespace

status_t
fs_create_index(dev_t device, const char* name, uint32 type, uint32 flags)
{
	if (!valid_name(name) || !volume_exists(device))
		return fail(B_BAD_VALUE);
	// A built-in index counts as already there, so creating it succeeds and the requested type is
	// ignored.
	if (built_in(name))
		return B_OK;
	return fail(change_store(
	    device, [&](std::map<std::string, IndexRecord>& indices, bool* dirty) -> status_t {
		    if (indices.count(name))
			    return B_OK; // already there: nothing changes, not even its type
		    indices[name] = IndexRecord{type, time(nullptr)};
		    *dirty = true;
		    return B_OK;
	    }));
}

status_t
fs_remove_index(dev_t device, const char* name)
{
	if (!valid_name(name) || !volume_exists(device))
		return fail(B_BAD_VALUE);
	if (built_in(name))
		return fail(B_NOT_ALLOWED);
	return fail(change_store(
	    device, [&](std::map<std::string, IndexRecord>& indices, bool* dirty) -> status_t {
		    if (indices.erase(name) == 0)
			    return B_ENTRY_NOT_FOUND;
		    *dirty = true;
		    return B_OK;
	    }));
}

status_t
fs_stat_index(dev_t device, const char* name, struct index_info* info)
{
	if (!valid_name(name) || info == nullptr)
		return fail(B_BAD_VALUE);
	// The size stays zero, and so do the times of a built-in index, since only the store records a
	// creation time.
	memset(info, 0, sizeof *info);
	info->uid = getuid();
	info->gid = getgid();
	if (const BuiltIn* b = built_in(name)) {
		info->type = b->type;
		return B_OK;
	}
	std::lock_guard<std::mutex> guard(sLock);
	std::map<std::string, IndexRecord> indices = read_store(device);
	auto it = indices.find(name);
	if (it == indices.end())
		return fail(B_ENTRY_NOT_FOUND);
	info->type = it->second.type;
	info->creation_time = info->modification_time = it->second.created;
	return B_OK;
}

DIR*
fs_open_index_dir(dev_t device)
{
	if (!volume_exists(device)) {
		errno = ENODEV;
		return nullptr;
	}
	IndexDir* dir = new IndexDir;
	for (const BuiltIn& b : kBuiltIns)
		dir->names.push_back(b.name);
	{
		// The names are copied, so later creates and removes do not alter a listing that is
		// already open.
		std::lock_guard<std::mutex> guard(sLock);
		for (const auto& [name, record] : read_store(device))
			dir->names.push_back(name);
	}
	return reinterpret_cast<DIR*>(dir);
}

struct dirent*
fs_read_index_dir(DIR* handle)
{
	IndexDir* dir = as_index_dir(handle);
	if (dir == nullptr) {
		errno = EBADF;
		return nullptr;
	}
	// The end of the listing leaves errno alone, which tells it apart from a bad handle.
	if (dir->next >= dir->names.size())
		return nullptr;
	const std::string& name = dir->names[dir->next++];
	memset(&dir->entry, 0, sizeof dir->entry);
	// The position has already advanced, so inode numbers start at 1 and are never 0.
	dir->entry.d_ino = dir->next;
	dir->entry.d_type = DT_UNKNOWN;
	snprintf(dir->entry.d_name, sizeof dir->entry.d_name, "%s", name.c_str());
	return &dir->entry;
}

void
fs_rewind_index_dir(DIR* handle)
{
	if (IndexDir* dir = as_index_dir(handle))
		dir->next = 0;
}

status_t
fs_close_index_dir(DIR* handle)
{
	IndexDir* dir = as_index_dir(handle);
	if (dir == nullptr)
		return fail(B_BAD_VALUE);
	dir->magic = 0;
	delete dir;
	return B_OK;
}
