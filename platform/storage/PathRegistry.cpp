#include <storage/PathRegistry.h>

#include <storage/MountTable.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

// Device ids from here up to INT32_MAX are hashes; below, they are st_dev itself.
static const dev_t kHashedIdBase = 0x40000000;

// How many folders a search for a moved folder may read before it gives up.
static const size_t kSearchBudget = 4000;
// How many folders searched for in vain are remembered.
static const size_t kMissingLimit = 1024;
// How many non-folder nodes keep their paths (for watching files by node_ref).
static const size_t kNodeLimit = 8192;

dev_t
stable_device_id(dev_t systemDevice)
{
	if (systemDevice < kHashedIdBase)
		return systemDevice;
	// A device whose numbers do not fit the plain encoding: a hash in the upper range.
	uint64 major = ::major(systemDevice);
	uint64 minor = ::minor(systemDevice);
	uint64 hash = (major * 0x9E3779B97F4A7C15ull) ^ (minor + 0x7F4A7C159E3779B9ull);
	hash ^= hash >> 29;
	return kHashedIdBase + (dev_t)(hash % (uint64)(INT32_MAX - kHashedIdBase + 1));
}

dev_t
system_device_of(dev_t stableId)
{
	if (stableId < kHashedIdBase)
		return stableId;
	std::vector<BPrivate::MountEntry> table = BPrivate::read_mount_table();
	for (const BPrivate::MountEntry& mount : table) {
		if (stable_device_id(mount.systemDevice) == stableId)
			return mount.systemDevice;
	}
	// File systems whose files report another device than their mount line.
	for (const BPrivate::MountEntry& mount : table) {
		if (mount.IsPseudo())
			continue;
		struct stat st;
		if (BPrivate::stat_mount_point(mount.mountPoint, &st) == 0 &&
		    stable_device_id(st.st_dev) == stableId)
			return st.st_dev;
	}
	return (dev_t)-1;
}

status_t
path_for_node(const node_ref& folder, std::string* path)
{
	return BPrivate::PathRegistry::Default().Lookup(folder, path);
}

status_t
path_for_any_node(const node_ref& node, std::string* path)
{
	BPrivate::PathRegistry& registry = BPrivate::PathRegistry::Default();
	if (registry.LookupNode(node, path) == B_OK)
		return B_OK;
	return registry.Lookup(node, path);
}

status_t
path_for_ref(const entry_ref& ref, std::string* path)
{
	if (ref.name == nullptr || ref.name[0] == '\0' || strchr(ref.name, '/') != nullptr)
		return B_BAD_VALUE;
	std::string folder;
	status_t status = path_for_node(node_ref(ref.device, ref.directory), &folder);
	if (status != B_OK)
		return status;
	if (strcmp(ref.name, ".") == 0) {
		*path = folder;
		return B_OK;
	}
	if (strcmp(ref.name, "..") == 0) {
		size_t slash = folder.rfind('/');
		*path = slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
		return B_OK;
	}
	*path = folder == "/" ? "/" + std::string(ref.name) : folder + "/" + ref.name;
	return B_OK;
}

status_t
ref_for_path(const char* path, entry_ref* ref)
{
	if (path == nullptr || path[0] != '/')
		return B_BAD_VALUE;
	std::string full = path;
	struct stat st;
	if (full == "/") {
		if (lstat("/", &st) != 0)
			return status_from_errno(errno);
		node_ref root(stable_device_id(st.st_dev), st.st_ino);
		BPrivate::PathRegistry::Default().Learn(root, "/");
		entry_ref result(root.device, root.node, ".");
		*ref = std::move(result);
		return B_OK;
	}
	size_t slash = full.rfind('/');
	std::string folder = slash == 0 ? "/" : full.substr(0, slash);
	std::string name = full.substr(slash + 1);
	if (name.empty())
		return B_BAD_VALUE;
	if (lstat(folder.c_str(), &st) != 0)
		return status_from_errno(errno);
	if (!S_ISDIR(st.st_mode)) {
		// The registry keeps resolved folders only: a folder reached through a link is
		// learned under its real path.
		char* real = realpath(folder.c_str(), nullptr);
		if (real == nullptr)
			return status_from_errno(errno);
		folder = real;
		free(real);
		if (stat(folder.c_str(), &st) != 0)
			return status_from_errno(errno);
		if (!S_ISDIR(st.st_mode))
			return B_ENTRY_NOT_FOUND;
	}
	node_ref parent(stable_device_id(st.st_dev), st.st_ino);
	BPrivate::PathRegistry::Default().Learn(parent, folder);
	entry_ref result(parent.device, parent.node, name.c_str());
	if (result.name == nullptr)
		return B_NO_MEMORY;
	*ref = std::move(result);
	return B_OK;
}

status_t
node_ref_for_path(const char* path, node_ref* ref)
{
	struct stat st;
	if (path == nullptr)
		return B_BAD_VALUE;
	if (lstat(path, &st) != 0)
		return status_from_errno(errno);
	*ref = node_ref(stable_device_id(st.st_dev), st.st_ino);
	if (path[0] == '/') {
		if (S_ISDIR(st.st_mode))
			BPrivate::PathRegistry::Default().Learn(*ref, path);
		else
			BPrivate::PathRegistry::Default().LearnNode(*ref, path);
	}
	return B_OK;
}

// The hooks the flattened ref form uses (see EntryRef.cpp).
status_t
kits_entry_ref_path(const entry_ref& ref, std::string* path)
{
	return path_for_ref(ref, path);
}

// The path inside a flattened ref comes from another process or a file: it is only a hint,
// learned once one lstat shows that it names the ref's folder. A wrong one is ignored and
// leaves every cached path as it was.
void
kits_entry_ref_learn_path(const entry_ref& ref, const char* path)
{
	if (path == nullptr || path[0] != '/' || ref.name == nullptr)
		return;
	std::string full = path;
	node_ref folder(ref.device, ref.directory);
	if (strcmp(ref.name, ".") != 0) {
		size_t slash = full.rfind('/');
		if (slash == std::string::npos ||
		    full.compare(slash + 1, std::string::npos, ref.name) != 0)
			return;
		full = slash == 0 ? "/" : full.substr(0, slash);
	}
	BPrivate::PathRegistry::Default().LearnChecked(folder, full);
}

namespace BPrivate {

PathRegistry&
PathRegistry::Default()
{
	// Never destroyed: threads and static destructors of other images may still resolve refs.
	static PathRegistry* sRegistry = new PathRegistry;
	return *sRegistry;
}

static bool
names_folder(const std::string& path, const node_ref& folder)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_ino == folder.node &&
	       stable_device_id(st.st_dev) == folder.device;
}

status_t
PathRegistry::Lookup(const node_ref& folder, std::string* path)
{
	std::string cached;
	{
		std::lock_guard<std::mutex> lock(fLock);
		auto found = fPaths.find(folder);
		if (found != fPaths.end())
			cached = found->second;
	}
	if (!cached.empty() && names_folder(cached, folder)) {
		*path = cached;
		return B_OK;
	}

	// Unknown or stale: the root of a volume is always findable, others by a search.
	std::string found;
	if (cached.empty()) {
		for (const MountEntry& mount : read_mount_table()) {
			if (!mount.IsPseudo() && names_folder(mount.mountPoint, folder)) {
				found = mount.mountPoint;
				break;
			}
		}
	}
	if (found.empty()) {
		{
			// A folder searched for in vain is not searched for again until it is learned.
			std::lock_guard<std::mutex> lock(fLock);
			if (fMissing.count(folder) != 0)
				return B_ENTRY_NOT_FOUND;
		}
		if (!_Search(folder, cached, &found)) {
			std::lock_guard<std::mutex> lock(fLock);
			_ForgetLocked(folder);
			if (fMissing.size() >= kMissingLimit)
				fMissing.clear();
			fMissing.insert(folder);
			return B_ENTRY_NOT_FOUND;
		}
	}
	if (!cached.empty() && cached != found)
		FolderMoved(cached, found);
	Learn(folder, found);
	*path = found;
	return B_OK;
}

static bool
names_node(const std::string& path, const node_ref& node)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && st.st_ino == node.node &&
	       stable_device_id(st.st_dev) == node.device;
}

void
PathRegistry::LearnNode(const node_ref& node, const std::string& path)
{
	if (path.empty() || path[0] != '/')
		return;
	std::lock_guard<std::mutex> lock(fLock);
	auto known = fNodePaths.find(node);
	if (known != fNodePaths.end()) {
		known->second = path;
		return;
	}
	if (fNodePaths.size() >= kNodeLimit) {
		fNodePaths.erase(fNodeOrder.front());
		fNodeOrder.pop_front();
	}
	fNodePaths.emplace(node, path);
	fNodeOrder.push_back(node);
}

status_t
PathRegistry::LookupNode(const node_ref& node, std::string* path)
{
	std::string cached;
	{
		std::lock_guard<std::mutex> lock(fLock);
		auto found = fNodePaths.find(node);
		if (found == fNodePaths.end())
			return B_ENTRY_NOT_FOUND;
		cached = found->second;
	}
	// A file renamed behind our back is not searched for: its folder's watch reports moves.
	if (!names_node(cached, node))
		return B_ENTRY_NOT_FOUND;
	*path = cached;
	return B_OK;
}

void
PathRegistry::Learn(const node_ref& folder, const std::string& path)
{
	if (path.empty() || path[0] != '/')
		return;
	std::lock_guard<std::mutex> lock(fLock);
	_LearnLocked(folder, path);
}

bool
PathRegistry::LearnChecked(const node_ref& folder, const std::string& path)
{
	if (path.empty() || path[0] != '/')
		return false;
	{
		std::lock_guard<std::mutex> lock(fLock);
		auto known = fPaths.find(folder);
		if (known != fPaths.end() && known->second == path)
			return true;
	}
	if (!names_folder(path, folder))
		return false;
	Learn(folder, path);
	return true;
}

void
PathRegistry::_LearnLocked(const node_ref& folder, const std::string& path)
{
	fMissing.erase(folder);
	auto known = fPaths.find(folder);
	if (known != fPaths.end()) {
		if (known->second == path)
			return;
		auto byPath = fByPath.find(known->second);
		if (byPath != fByPath.end() && byPath->second == folder)
			fByPath.erase(byPath);
		known->second = path;
	} else
		fPaths.emplace(folder, path);
	// Another folder cached under this path is gone from it.
	auto previous = fByPath.find(path);
	if (previous != fByPath.end() && previous->second != folder) {
		fPaths.erase(previous->second);
		previous->second = folder;
	} else
		fByPath[path] = folder;
}

void
PathRegistry::Forget(const node_ref& folder)
{
	std::lock_guard<std::mutex> lock(fLock);
	_ForgetLocked(folder);
}

void
PathRegistry::_ForgetLocked(const node_ref& folder)
{
	auto known = fPaths.find(folder);
	if (known == fPaths.end())
		return;
	auto byPath = fByPath.find(known->second);
	if (byPath != fByPath.end() && byPath->second == folder)
		fByPath.erase(byPath);
	fPaths.erase(known);
}

void
PathRegistry::FolderMoved(const std::string& oldPath, const std::string& newPath)
{
	if (oldPath.empty() || newPath.empty() || oldPath == newPath || oldPath == "/")
		return;
	std::lock_guard<std::mutex> lock(fLock);
	// The folder itself and everything below it: the paths from oldPath up to oldPath + "0"
	// ('0' follows '/'), keeping only those that continue with a slash.
	std::vector<std::pair<std::string, node_ref>> moved;
	auto it = fByPath.lower_bound(oldPath);
	std::string end = oldPath + "0";
	while (it != fByPath.end() && it->first < end) {
		const std::string& path = it->first;
		if (path.size() == oldPath.size() || path[oldPath.size()] == '/') {
			moved.emplace_back(newPath + path.substr(oldPath.size()), it->second);
			fPaths.erase(it->second);
			it = fByPath.erase(it);
		} else
			++it;
	}
	for (auto& [path, folder] : moved)
		_LearnLocked(folder, path);
}

std::string
PathRegistry::CachedPath(const node_ref& folder)
{
	std::lock_guard<std::mutex> lock(fLock);
	auto found = fPaths.find(folder);
	return found == fPaths.end() ? std::string() : found->second;
}

size_t
PathRegistry::CountFolders()
{
	std::lock_guard<std::mutex> lock(fLock);
	return fPaths.size();
}

// Breadth-first from the deepest surviving ancestor of the stale path, then from each higher
// ancestor up to the volume's root, never leaving the folder's file system, reading at most
// kSearchBudget folders in all. Folders are compared by the inode getdents reports, so the
// search costs one open per folder read.
bool
PathRegistry::_Search(const node_ref& folder, const std::string& stalePath, std::string* found)
{
	dev_t systemDevice = system_device_of(folder.device);
	if (systemDevice == (dev_t)-1)
		return false;
	MountEntry mount;
	if (!find_mount_for_device(folder.device, &mount))
		return false;

	std::vector<std::string> starts;
	std::string ancestor = stalePath;
	while (!ancestor.empty() && ancestor != "/") {
		size_t slash = ancestor.rfind('/');
		ancestor = slash == 0 ? "/" : ancestor.substr(0, slash);
		struct stat st;
		if (lstat(ancestor.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == systemDevice)
			starts.push_back(ancestor);
		if (ancestor.size() <= mount.mountPoint.size())
			break;
	}
	if (starts.empty() || starts.back() != mount.mountPoint)
		starts.push_back(mount.mountPoint);

	// Other file systems mounted inside this one are never entered: opening one that stopped
	// answering (a stalled network or FUSE mount) would hold the search, and whoever waits on it.
	std::set<std::string> otherMounts;
	for (const MountEntry& other : read_mount_table()) {
		if (other.mountPoint != mount.mountPoint)
			otherMounts.insert(other.mountPoint);
	}

	std::set<ino_t> visited;
	size_t budget = kSearchBudget;
	for (const std::string& start : starts) {
		std::deque<std::string> queue{start};
		while (!queue.empty() && budget > 0) {
			std::string current = std::move(queue.front());
			queue.pop_front();
			int fd = open(current.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
			if (fd < 0)
				continue;
			struct stat st;
			if (fstat(fd, &st) != 0 || st.st_dev != systemDevice ||
			    !visited.insert(st.st_ino).second) {
				close(fd);
				continue;
			}
			budget--;
			DIR* dir = fdopendir(fd);
			if (dir == nullptr) {
				close(fd);
				continue;
			}
			while (struct dirent* entry = readdir(dir)) {
				if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
					continue;
				if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
					continue;
				std::string child = current == "/" ? "/" + std::string(entry->d_name)
				                                   : current + "/" + entry->d_name;
				if (otherMounts.count(child) != 0)
					continue;
				if (entry->d_ino == folder.node && names_folder(child, folder)) {
					closedir(dir);
					*found = child;
					return true;
				}
				queue.push_back(std::move(child));
			}
			closedir(dir);
		}
	}
	return false;
}

} // namespace BPrivate
