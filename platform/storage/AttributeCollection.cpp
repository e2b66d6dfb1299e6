#include <storage/AttributeStore.h>
#include <storage/AttributeStorePrivate.h>

#include <storage/MountTable.h>
#include <storage/PathRegistry.h>
#include <storage/StoragePrivate.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <unordered_map>

namespace BPrivate {

using namespace attr_store;

// #pragma mark - moves, removals, collection

void
AttributeStore::EntryMoved(const std::string& from, const std::string& to)
{
	Connection connection(*this, false);
	if (connection.InitCheck() != B_OK)
		return;
	sqlite3* db = connection.Database();
	// The entry itself and everything below it (paths from "from/" up to "from0").
	Statement select(db, "SELECT key, path FROM nodes WHERE path = ?1"
	                     " OR (path >= ?2 AND path < ?3)");
	select.BindBlob(1, from);
	select.BindBlob(2, from + "/");
	select.BindBlob(3, from + "0");
	std::vector<std::pair<std::string, std::string>> moved;
	while (select.Step() == SQLITE_ROW) {
		std::string key = select.Blob(0);
		std::string path = select.Blob(1);
		moved.emplace_back(key, to + path.substr(from.size()));
	}
	if (moved.empty())
		return;
	Transaction transaction(db);
	if (transaction.InitCheck() != B_OK)
		return;
	for (auto& [key, path] : moved) {
		Statement update(db, "UPDATE nodes SET path = ?2 WHERE key = ?1");
		update.Bind(1, key);
		update.BindBlob(2, path);
		update.Step();
	}
	transaction.Commit();
}

// Only keys made of device and inode are freed at once: an id may live on in a copy.
std::string
AttributeStore::KeyForRemoval(const std::string& path, const struct stat& st)
{
	if (!S_ISDIR(st.st_mode) && st.st_nlink > 1)
		return std::string();
	AttrTarget target;
	if (target.SetTo(path.c_str()) != B_OK)
		return std::string();
	Key key;
	if (_KeyOf(target, &key) != B_OK || key.byId)
		return std::string();
	return key.value;
}

void
AttributeStore::NodeRemoved(const std::string& key)
{
	if (key.empty())
		return;
	Connection connection(*this, false);
	if (connection.InitCheck() != B_OK)
		return;
	sqlite3* db = connection.Database();
	Transaction transaction(db);
	if (transaction.InitCheck() != B_OK)
		return;
	Statement dropValues(db, "DELETE FROM attrs WHERE key = ?1");
	dropValues.Bind(1, key);
	dropValues.Step();
	Statement dropHistory(db, "DELETE FROM history WHERE key = ?1");
	dropHistory.Bind(1, key);
	dropHistory.Step();
	Statement dropNode(db, "DELETE FROM nodes WHERE key = ?1");
	dropNode.Bind(1, key);
	dropNode.Step();
	Statement dropMark(db, "DELETE FROM missing WHERE key = ?1");
	dropMark.Bind(1, key);
	dropMark.Step();
	transaction.Commit();
}

namespace {

struct Candidate
{
	std::string key;
	bool byId;
	node_ref node;
	int64 generation;
	std::string path;
	bool missingBefore = false; // the previous collection did not find it either
	bool found = false;
	// A node other than the recorded one that carries the id (a copy), taken when the walk
	// does not find the recorded node itself.
	bool foundCopy = false;
	std::string foundPath;
	node_ref foundNode;
};

// Whether the node a record names is still where the record last saw it.
bool
is_at_recorded_path(XattrBackend& backend, const Candidate& record)
{
	AttrTarget target;
	if (target.SetTo(record.path.c_str()) != B_OK)
		return false;
	if (!record.byId)
		return target.NodeRef() == record.node &&
		       same_generation(record.generation, generation_of(target));
	std::string id;
	return !target.IsLink() && get_whole(backend, target, kIdName, &id) == 0 && id == record.key;
}

bool
is_under(const std::string& path, const std::string& root)
{
	if (root == "/")
		return true;
	return path.compare(0, root.size(), root) == 0 &&
	       (path.size() == root.size() || path[root.size()] == '/');
}

struct NodeRefHash
{
	size_t operator()(const node_ref& ref) const
	{
		return std::hash<uint64>()((uint64)ref.node * 1000003u ^ (uint64)ref.device);
	}
};

// Walks a folder tree on one file system, matching candidates by the id xattr their node
// carries or, for device + inode keys, by inode and birth time. Each entry is looked up once
// (by id, by node), and the walk ends when every candidate is found.
void
walk_for_candidates(XattrBackend& backend, const std::string& root, dev_t systemDevice,
    std::vector<Candidate*>& candidates)
{
	std::unordered_map<std::string, Candidate*> byId;
	std::unordered_map<node_ref, Candidate*, NodeRefHash> byNode;
	size_t remaining = 0;
	for (Candidate* candidate : candidates) {
		if (candidate->found)
			continue;
		if (candidate->byId)
			byId.emplace(candidate->key, candidate);
		else
			byNode.emplace(candidate->node, candidate);
		remaining++;
	}
	std::vector<std::string> stack{root};
	while (!stack.empty() && remaining > 0) {
		std::string folder = std::move(stack.back());
		stack.pop_back();
		DIR* dir = opendir(folder.c_str());
		if (dir == nullptr)
			continue;
		while (remaining > 0) {
			struct dirent* entry = readdir(dir);
			if (entry == nullptr)
				break;
			if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
				continue;
			std::string path = path_join(folder, entry->d_name);
			struct stat st;
			if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
			    st.st_dev != systemDevice)
				continue;
			node_ref node(stable_device_id(st.st_dev), st.st_ino);
			auto found = [&](Candidate* candidate) {
				candidate->found = true;
				candidate->foundPath = path;
				candidate->foundNode = node;
				remaining--;
			};
			if (!byId.empty() && !S_ISLNK(st.st_mode)) {
				AttrTarget target;
				target.path = path;
				target.st = st;
				std::string id;
				if (get_whole(backend, target, kIdName, &id) == 0) {
					auto it = byId.find(id);
					if (it != byId.end() && !it->second->found) {
						Candidate* candidate = it->second;
						if (node == candidate->node)
							found(candidate);
						else if (!candidate->foundCopy) {
							// Perhaps a copy: the node itself may still be found elsewhere.
							candidate->foundCopy = true;
							candidate->foundPath = path;
							candidate->foundNode = node;
						}
					}
				}
			}
			auto it = byNode.find(node);
			if (it != byNode.end() && !it->second->found &&
			    same_generation(it->second->generation, generation_of(path)))
				found(it->second);
			if (S_ISDIR(st.st_mode))
				stack.push_back(std::move(path));
		}
		closedir(dir);
	}
	for (Candidate* candidate : candidates) {
		if (candidate->foundCopy)
			candidate->found = true;
	}
}

// The lowest version each id is carried with by a node other than its owner, over a whole
// volume (ids not seen are left out).
void
find_copies(XattrBackend& backend, const std::string& root, dev_t systemDevice,
    const std::unordered_map<std::string, node_ref>& owners,
    std::unordered_map<std::string, int64>* lowest)
{
	std::vector<std::string> stack{root};
	while (!stack.empty()) {
		std::string folder = std::move(stack.back());
		stack.pop_back();
		DIR* dir = opendir(folder.c_str());
		if (dir == nullptr)
			continue;
		while (struct dirent* entry = readdir(dir)) {
			if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
				continue;
			std::string path = path_join(folder, entry->d_name);
			struct stat st;
			if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
			    st.st_dev != systemDevice || S_ISLNK(st.st_mode))
				continue;
			AttrTarget target;
			target.path = path;
			target.st = st;
			std::string id;
			if (get_whole(backend, target, kIdName, &id) == 0) {
				auto owner = owners.find(id);
				if (owner != owners.end() && owner->second != target.NodeRef()) {
					int64 stamp = stamp_of(backend, target);
					auto it = lowest->find(id);
					if (it == lowest->end() || stamp < it->second)
						(*lowest)[id] = stamp;
				}
			}
			if (S_ISDIR(st.st_mode))
				stack.push_back(std::move(path));
		}
		closedir(dir);
	}
}

} // namespace

// Values owners replaced are kept for copies made before (see _InWriteTransaction). Those
// below the lowest version any copy on the owner's volume carries, and below what the owner
// itself carries (what copies made from now on will), are forgotten, but only when the
// previous pruning found that bound too: a copy moved behind the walk is missed once.
status_t
AttributeStore::_PruneHistory()
{
	struct Owner
	{
		node_ref node;
		std::string path;
		int64 previous = -1;
		int64 bound = 0;
	};
	std::map<std::string, Owner> owners;
	{
		Connection connection(*this, false);
		status_t status = connection.InitCheck();
		if (status == B_ENTRY_NOT_FOUND)
			return B_OK;
		if (status != B_OK)
			return status;
		Statement select(connection.Database(), "SELECT key, device, inode, path FROM nodes"
		                                        " WHERE key IN (SELECT DISTINCT key FROM history)");
		while (select.Step() == SQLITE_ROW) {
			Owner owner;
			owner.node = node_ref((dev_t)select.Int(1), (ino_t)select.Int(2));
			owner.path = select.Blob(3);
			owners[select.Blob(0)] = owner;
		}
		Statement previous(connection.Database(), "SELECT key, below FROM pruning");
		while (previous.Step() == SQLITE_ROW) {
			auto it = owners.find(previous.Blob(0));
			if (it != owners.end())
				it->second.previous = previous.Int(1);
		}
	}
	if (owners.empty())
		return B_OK;

	XattrBackend& backend = _Backend();
	std::map<dev_t, std::unordered_map<std::string, node_ref>> volumes;
	for (auto& [key, owner] : owners) {
		// What the owner carries now; unknown (the owner moved) prunes nothing.
		AttrTarget target;
		std::string id;
		if (target.SetTo(owner.path.c_str()) == B_OK && target.NodeRef() == owner.node &&
		    get_whole(backend, target, kIdName, &id) == 0 && id == key)
			owner.bound = stamp_of(backend, target);
		volumes[owner.node.device][key] = owner.node;
	}
	std::unordered_map<std::string, int64> lowest;
	for (auto& [device, onVolume] : volumes) {
		MountEntry mount;
		struct stat st;
		if (!find_mount_for_device(device, &mount) || lstat(mount.mountPoint.c_str(), &st) != 0) {
			for (auto& [key, node] : onVolume)
				owners[key].bound = 0; // not mounted now: nothing known
			continue;
		}
		find_copies(backend, mount.mountPoint, st.st_dev, onVolume, &lowest);
	}

	Connection connection(*this, false);
	status_t status = connection.InitCheck();
	if (status != B_OK)
		return status;
	sqlite3* db = connection.Database();
	Transaction transaction(db);
	status = transaction.InitCheck();
	if (status != B_OK)
		return status;
	for (auto& [key, owner] : owners) {
		auto copy = lowest.find(key);
		int64 bound = copy != lowest.end() ? min_c(owner.bound, copy->second) : owner.bound;
		if (owner.previous >= 0) {
			Statement drop(db, "DELETE FROM history WHERE key = ?1 AND version < ?2");
			drop.Bind(1, key);
			drop.Bind(2, min_c(bound, owner.previous));
			drop.Step();
		}
		Statement remember(db, "INSERT OR REPLACE INTO pruning(key, below) VALUES(?1, ?2)");
		remember.Bind(1, key);
		remember.Bind(2, bound);
		remember.Step();
	}
	Statement stale(db, "DELETE FROM pruning WHERE key NOT IN (SELECT key FROM history)");
	stale.Step();
	return transaction.Commit();
}

status_t
AttributeStore::Collect(const char* root, int32* collected)
{
	if (collected != nullptr)
		*collected = 0;
	std::string scope;
	if (root != nullptr) {
		char* resolved = realpath(root, nullptr);
		if (resolved == nullptr)
			return status_from_errno(errno);
		scope = resolved;
		free(resolved);
	}

	// Read the records, then check them without holding the lock: walks take long.
	std::vector<Candidate> records;
	{
		Connection connection(*this, false);
		status_t status = connection.InitCheck();
		if (status == B_ENTRY_NOT_FOUND)
			return B_OK;
		if (status != B_OK)
			return status;
		sqlite3* db = connection.Database();
		Statement select(db, "SELECT nodes.key, device, inode, generation, path,"
		                     " missing.key IS NOT NULL FROM nodes"
		                     " LEFT JOIN missing ON missing.key = nodes.key");
		while (select.Step() == SQLITE_ROW) {
			Candidate record;
			record.key = select.Blob(0);
			record.byId = record.key.compare(0, 2, "n:") != 0;
			record.node = node_ref((dev_t)select.Int(1), (ino_t)select.Int(2));
			record.generation = select.Int(3);
			record.path = select.Blob(4);
			record.missingBefore = select.Int(5) != 0;
			records.push_back(std::move(record));
		}
	}

	XattrBackend& backend = _Backend();
	std::vector<Candidate*> candidates;
	std::vector<const Candidate*> back; // marked missing before, at their place again
	for (Candidate& record : records) {
		if (is_at_recorded_path(backend, record)) {
			if (record.missingBefore)
				back.push_back(&record);
			continue;
		}
		if (!scope.empty() && !is_under(record.path, scope))
			continue;
		candidates.push_back(&record);
	}
	if (scope.empty()) {
		status_t status = _PruneHistory();
		if (status != B_OK)
			return status;
	}
	if (candidates.empty() && back.empty())
		return B_OK;

	if (candidates.empty()) {
		// Only marks to clear.
	} else if (!scope.empty()) {
		struct stat st;
		if (lstat(scope.c_str(), &st) != 0)
			return status_from_errno(errno);
		walk_for_candidates(backend, scope, st.st_dev, candidates);
	} else {
		// One walk per volume, from its root; unmounted volumes keep their rows.
		std::map<dev_t, std::vector<Candidate*>> volumes;
		for (Candidate* candidate : candidates)
			volumes[candidate->node.device].push_back(candidate);
		for (auto& [device, onVolume] : volumes) {
			MountEntry mount;
			struct stat st;
			if (!find_mount_for_device(device, &mount) ||
			    lstat(mount.mountPoint.c_str(), &st) != 0) {
				for (Candidate* candidate : onVolume)
					candidate->found = true; // kept: cannot be checked now
				continue;
			}
			walk_for_candidates(backend, mount.mountPoint, st.st_dev, onVolume);
		}
	}

	// A node missed twice may have come back to its place in the meantime.
	for (Candidate* candidate : candidates) {
		if (!candidate->found && candidate->missingBefore &&
		    is_at_recorded_path(backend, *candidate)) {
			candidate->found = true;
			back.push_back(candidate);
		}
	}

	Connection connection(*this, false);
	status_t status = connection.InitCheck();
	if (status != B_OK)
		return status;
	sqlite3* db = connection.Database();
	Transaction transaction(db);
	status = transaction.InitCheck();
	if (status != B_OK)
		return status;
	auto unmark = [db](const std::string& key) {
		Statement drop(db, "DELETE FROM missing WHERE key = ?1");
		drop.Bind(1, key);
		drop.Step();
	};
	for (const Candidate* record : back)
		unmark(record->key);
	int32 freed = 0;
	std::vector<const Candidate*> copies;
	for (Candidate* candidate : candidates) {
		if (candidate->found) {
			if (candidate->foundPath.empty())
				continue; // on a volume not mounted now: not checked, mark or not
			if (candidate->foundNode != candidate->node) {
				// Only a copy carries the id now: it gets rows of its own below, as they
				// were when it was made. Other copies may still carry the id; a later
				// collection finds them in turn, and frees the rows when it finds none.
				copies.push_back(candidate);
				unmark(candidate->key);
				continue;
			}
			// Found elsewhere: remember where.
			Statement update(db, "UPDATE nodes SET path = ?2, device = ?3, inode = ?4"
			                     " WHERE key = ?1");
			update.Bind(1, candidate->key);
			update.BindBlob(2, candidate->foundPath);
			update.Bind(3, (int64)candidate->foundNode.device);
			update.Bind(4, (int64)candidate->foundNode.node);
			update.Step();
			unmark(candidate->key);
			continue;
		}
		// A writer that recorded the node anew while we walked saw it alive.
		Statement current(db, "SELECT device, inode, generation, path FROM nodes WHERE key = ?1");
		current.Bind(1, candidate->key);
		if (current.Step() != SQLITE_ROW)
			continue;
		if (node_ref((dev_t)current.Int(0), (ino_t)current.Int(1)) != candidate->node ||
		    current.Int(2) != candidate->generation || current.Blob(3) != candidate->path) {
			unmark(candidate->key);
			continue;
		}
		if (!candidate->missingBefore) {
			// Missed once: perhaps only moved behind the walk. Freed when missed again.
			Statement mark(db, "INSERT OR IGNORE INTO missing(key) VALUES(?1)");
			mark.Bind(1, candidate->key);
			mark.Step();
			continue;
		}
		Statement dropValues(db, "DELETE FROM attrs WHERE key = ?1");
		dropValues.Bind(1, candidate->key);
		dropValues.Step();
		Statement dropHistory(db, "DELETE FROM history WHERE key = ?1");
		dropHistory.Bind(1, candidate->key);
		dropHistory.Step();
		Statement dropNode(db, "DELETE FROM nodes WHERE key = ?1");
		dropNode.Bind(1, candidate->key);
		dropNode.Step();
		unmark(candidate->key);
		freed++;
	}
	// Marks of keys freed some other way (a removal through BEntry, an inode reused).
	Statement stale(db, "DELETE FROM missing WHERE key NOT IN (SELECT key FROM nodes)");
	stale.Step();
	status = transaction.Commit();
	if (status != B_OK)
		return status;
	if (collected != nullptr)
		*collected = freed;

	// The copies found in place of gone nodes fork their rows, as their first write would.
	for (const Candidate* candidate : copies) {
		AttrTarget copy;
		std::string id;
		if (copy.SetTo(candidate->foundPath.c_str()) != B_OK ||
		    copy.NodeRef() != candidate->foundNode)
			continue;
		NodeLock lock(*this);
		if (lock.Acquire(copy, true) != B_OK)
			continue;
		if (get_whole(backend, copy, kIdName, &id) != 0 || id != candidate->key)
			continue;
		_InWriteTransaction(db, copy, std::string(), [](const Key&) { return B_OK; });
	}
	return B_OK;
}

} // namespace BPrivate
