// The process-wide registry from folder node_refs to paths, and the layer's device ids.
//
// Linux cannot open a file by inode, so an entry_ref (device, folder inode, name) is resolved
// through this registry: every folder path the layer sees (entries set from paths, folders
// opened or listed, refs unflattened from messages once one lstat shows that their path names
// their folder, moves reported by the node monitor) is learned here. A lookup checks that the
// cached path still names that folder (one lstat); a stale path (an ancestor renamed behind our
// back) is searched for near its old place and then from the volume's root within a bounded
// budget, else the lookup fails with B_ENTRY_NOT_FOUND.
// A folder searched for in vain is not searched for again until its path is learned. The
// registry is thread-safe; one exists per process (PathRegistry::Default()).
// FIXME: folders are never evicted; a walk over a huge tree grows the registry for good.
//
// Device ids. The layer's dev_t values are stable ids from 0 to INT32_MAX that every process
// computes the same way, so they travel as int32 "device" fields and never look like error
// codes. The id of a Linux st_dev is st_dev itself when it is below 2^30, that is the kernel's
// 32-bit encoding (minor bits 0-7, major bits 8-19, minor bits 8-17 in 20-29) of every device
// with a major below 4096 and a minor below 2^18 — all disks and all but the rarest anonymous
// devices. Other devices get a hash of (major, minor) in [2^30, 2^31); mapping such an id back
// searches the mounted file systems.
#pragma once

#include <storage/EntryRef.h>

#include <list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

// The layer's id of a Linux st_dev value, and back (-1 when no mounted file system has it).
dev_t stable_device_id(dev_t systemDevice);
dev_t system_device_of(dev_t stableId);

// Paths of refs, and refs of paths. A ref's path is its folder's path plus its name; the name
// "." stands for the folder itself (the ref of "/" is (root device, root inode, ".")).
status_t path_for_ref(const entry_ref& ref, std::string* path);
status_t path_for_node(const node_ref& folder, std::string* path);
// The path of any node, file or link included: the nodes whose paths the layer saw recently
// (BStatable::GetNodeRef, node_ref_for_path), then the folders. For watching a file by its
// node_ref.
status_t path_for_any_node(const node_ref& node, std::string* path);
// The ref of an absolute, normalised path (the entry itself need not exist; its folder must).
// Learns the folder's path on the way.
status_t ref_for_path(const char* path, entry_ref* ref);
// The node_ref of whatever the path names, without following a final link.
status_t node_ref_for_path(const char* path, node_ref* ref);

namespace BPrivate {

class PathRegistry
{
public:
	static PathRegistry& Default();

	// The current path of a folder. Checks the cached path; re-finds a stale one.
	status_t Lookup(const node_ref& folder, std::string* path);

	// Records a folder's path (absolute, normalised). Cheap; does not touch the disk.
	void Learn(const node_ref& folder, const std::string& path);
	// Records a folder's path from an untrusted source (a flattened ref): only when one lstat
	// shows that the path names that folder; otherwise nothing changes. True when learned.
	bool LearnChecked(const node_ref& folder, const std::string& path);
	// Drops a folder (removed, or known to be unreachable).
	void Forget(const node_ref& folder);
	// Records the path of a node that is not a folder (kept for the most recent few thousand
	// nodes only; folders belong in Learn).
	void LearnNode(const node_ref& node, const std::string& path);
	// The current path of a node recorded by LearnNode (checked with one lstat).
	status_t LookupNode(const node_ref& node, std::string* path);

	// A folder moved from oldPath to newPath: it and every folder below it get the new prefix.
	void FolderMoved(const std::string& oldPath, const std::string& newPath);

	// The cached path of a folder, unchecked ("" when unknown). For tests and diagnostics.
	std::string CachedPath(const node_ref& folder);
	size_t CountFolders();

private:
	struct NodeHash
	{
		size_t operator()(const node_ref& ref) const
		{
			return std::hash<uint64>()((uint64)ref.node * 1000003u ^ (uint64)ref.device);
		}
	};

	void _LearnLocked(const node_ref& folder, const std::string& path);
	void _ForgetLocked(const node_ref& folder);
	bool _Search(const node_ref& folder, const std::string& stalePath, std::string* found);

	std::mutex fLock;
	std::unordered_map<node_ref, std::string, NodeHash> fPaths;
	std::map<std::string, node_ref> fByPath;
	std::unordered_set<node_ref, NodeHash> fMissing;

	// Recently seen non-folder nodes, oldest first in fNodeOrder.
	std::unordered_map<node_ref, std::string, NodeHash> fNodePaths;
	std::list<node_ref> fNodeOrder;
};

} // namespace BPrivate
