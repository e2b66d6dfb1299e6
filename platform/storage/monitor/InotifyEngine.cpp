#include "storage/monitor/InotifyEngine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace kits::monitor {

namespace {

const int32 kDefaultPollInterval = 1000; // ms, for nodes without a kernel watch
const int32 kMovePairWait = 5;           // ms to wait for the second half of a move
const uint64 kInternal = 0;              // the engine's own subscriptions
const bigtime_t kSettle = 20000;         // µs a node's stat and attribute notices wait for
                                         // more of the same, to be sent once
const int32 kSearchesPerBurst = 2;       // searches for stale folder paths per event burst;
                                         // the others wait for the next burst
const bigtime_t kSearchRetry = 2000000;  // µs before a failed search is tried again
const bigtime_t kDirtyRetry = 200000;    // µs before folders waiting for a search try again

bigtime_t
now_us()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (bigtime_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

struct NodeKey
{
	dev_t device;
	ino_t node;
	bool operator<(const NodeKey& o) const
	{
		return device < o.device || (device == o.device && node < o.node);
	}
	bool operator==(const NodeKey& o) const { return device == o.device && node == o.node; }
};

struct NodeKeyHash
{
	size_t operator()(const NodeKey& key) const noexcept
	{
		return std::hash<uint64>()((uint64)key.node * 0x9e3779b97f4a7c15ull ^ (uint64)key.device);
	}
};

struct WatchedNode
{
	NodeKey key;
	std::string path;
	bool isDirectory = false;
	ino_t parent = kUnknownNode; // folder the node was last seen in
	std::string name;            // its name there
	int wd = -1;
	bool polling = false;
	std::map<uint64, uint32> subscribers;
	bool cached = false;
	std::unordered_map<std::string, ino_t> names; // entries, when watched as a folder
	bool haveStat = false;
	struct stat last = {};
	bigtime_t nextSearch = 0; // a failed search of its path is not tried again before then

	uint32 Flags() const
	{
		uint32 flags = 0;
		for (const auto& [id, f] : subscribers)
			flags |= f;
		return flags;
	}
};

uint32
kernel_mask(uint32 flags, bool isDirectory)
{
	// Moves and removal of the node itself are always followed, so its path stays right.
	uint32 mask = IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
	if ((flags & kWatchDirectory) && isDirectory)
		mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
	if (flags & kWatchStat)
		mask |= IN_ATTRIB | IN_MODIFY;
	if (flags & kWatchAttr)
		mask |= IN_ATTRIB;
	return mask;
}

bool
same_stat_fields(const struct stat& a, const struct stat& b)
{
	return a.st_mode == b.st_mode && a.st_uid == b.st_uid && a.st_gid == b.st_gid &&
	       a.st_nlink == b.st_nlink && a.st_size == b.st_size &&
	       a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool
list_folder(const std::string& path, std::unordered_map<std::string, ino_t>* names)
{
	DIR* dir = opendir(path.c_str());
	if (dir == nullptr)
		return false;
	names->clear();
	while (struct dirent* entry = readdir(dir)) {
		const char* n = entry->d_name;
		if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
			continue;
		(*names)[n] = (ino_t)entry->d_ino;
	}
	closedir(dir);
	return true;
}

std::string
leaf_of(const std::string& path)
{
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string
parent_of(const std::string& path)
{
	size_t slash = path.rfind('/');
	if (slash == std::string::npos)
		return ".";
	return slash == 0 ? "/" : path.substr(0, slash);
}

std::string
child_path(const std::string& folder, const std::string& name)
{
	return folder == "/" ? "/" + name : folder + "/" + name;
}

// Mount points in mountinfo escape blanks, tabs, new lines and backslashes as octal.
std::string
unescape_mount(const std::string& text)
{
	std::string out;
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] == '\\' && i + 3 < text.size() + 0 && isdigit((unsigned char)text[i + 1])) {
			out += (char)strtol(text.substr(i + 1, 3).c_str(), nullptr, 8);
			i += 3;
		} else {
			out += text[i];
		}
	}
	return out;
}

struct Mount
{
	dev_t device;
	std::string point;
};

// Whether a move's first half has no second half among `events` (and the queue did not
// overflow, which loses second halves for good).
bool
has_unpaired_move(const std::vector<char>& events)
{
	std::set<uint32> from;
	for (size_t offset = 0; offset < events.size();) {
		auto* event = reinterpret_cast<const struct inotify_event*>(events.data() + offset);
		offset += sizeof(struct inotify_event) + event->len;
		if (event->mask & IN_Q_OVERFLOW)
			return false;
		if (event->mask & IN_MOVED_FROM)
			from.insert(event->cookie);
		else if (event->mask & IN_MOVED_TO)
			from.erase(event->cookie);
	}
	return !from.empty();
}

} // namespace

struct Engine::Impl
{
	std::mutex lock;
	Sink* sink = nullptr;
	int inotifyFd = -1;
	int wakeFd = -1;
	int mountFd = -1;
	bool threadStarted = false;

	std::map<NodeKey, std::unique_ptr<WatchedNode>> watches;
	// A node watched for its name has its folder watched too (by the engine itself), so that
	// a rename there is paired and reported with the new name: node → folder, folder → users.
	std::map<NodeKey, NodeKey> nameParents;
	std::map<NodeKey, int32> nameParentUsers;
	std::unordered_map<int, WatchedNode*> byWd;
	// Every cached entry by its node: the folder whose cache has it and its name there (the
	// key of that cache's map, which stays put). A node under two names keeps one of them.
	struct EntryPlace
	{
		WatchedNode* folder;
		const std::string* name;
	};
	std::unordered_map<NodeKey, EntryPlace, NodeKeyHash> entries;
	// Folders that may have missed changes because their path was stale when an event came;
	// each is listed again once its path is known (or forgotten when it is gone).
	std::set<NodeKey> dirty;
	int32 burstSearches = 0; // searches for stale paths in this burst
	std::set<uint64> mountSubscribers;
	std::map<int, Mount> mounts; // by mount id

	int32 watchLimit = -1;
	int32 pollInterval = kDefaultPollInterval;
	bigtime_t nextPoll = 0;
	bool overflowRequested = false;
	bool reportedNoSpace = false;
	bool paused = false;

	struct PendingMove
	{
		NodeKey from;
		std::string name;
		ino_t node;
	};
	std::map<uint32, PendingMove> pendingMoves; // by cookie
	struct RecentMove
	{
		NodeKey from;
		ino_t to;
		std::string name;
		bigtime_t when;
	};
	// By moved node; kept a little while, since the moved node's own IN_MOVE_SELF may come in
	// a later read than its folders' events.
	std::map<NodeKey, RecentMove> recentMoves;

	// Notices about a node itself, held for kSettle and merged: the several inotify events of
	// one attribute write (the value, the marker), our own announcement of it and its echo
	// from the kernel become one notice. (node, opcode) → notice.
	struct Held
	{
		Notice notice;
		bigtime_t since;
		bool named = false; // the attribute's name is known and the same for all merged
	};
	std::map<std::pair<NodeKey, int32>, Held> merged;

	std::vector<Delivery> out;

	status_t StartLocked();
	void Run();
	void Wake();

	int32 CountKernelWatches() const { return (int32)byWd.size(); }
	status_t ApplyMaskLocked(WatchedNode* watch);
	void RemoveWatchLocked(WatchedNode* watch);
	status_t WatchLocked(uint64 subscriber, NodeKey key, const std::string& path, uint32 flags);
	void SyncNameParentLocked(NodeKey child);
	void ReleaseNameParentLocked(NodeKey child);
	void SeedLocked(WatchedNode* watch);
	void PutNameLocked(WatchedNode* folder, const std::string& name, ino_t node);
	void DropNameLocked(WatchedNode* folder, const std::string& name);
	void SetNamesLocked(WatchedNode* folder, std::unordered_map<std::string, ino_t>* names);
	void EraseWatchLocked(NodeKey key);
	std::string FolderPathLocked(WatchedNode* watch);

	// A folder whose path went stale (an ancestor renamed where no watch saw it) is resolved
	// through the Sink, whose search may take long: the monitor thread finds it under the
	// lock, resolves it without, and adopts the result under the lock again.
	struct StalePath
	{
		NodeKey key;
		std::string path;
		bool resolved = false;
	};
	bool IsStaleLocked(WatchedNode* watch);
	WatchedNode* NeedsPathLocked(const struct inotify_event* event);
	enum class Fate
	{
		kFresh,   // its path is right (again)
		kGone,    // removed, as the events of this burst say
		kWaiting, // its parent's events will tell where it went
		kSearch   // only a search can tell (of `*search`, itself or a stale ancestor)
	};
	Fate ClassifyLocked(WatchedNode* watch, const std::set<int>& goneWds, NodeKey* search);
	bool PlaceLocked(std::unique_lock<std::mutex>& guard, WatchedNode* watch,
	    const std::set<int>& goneWds, bool* gone);
	void SweepDirtyLocked(std::unique_lock<std::mutex>& guard, const std::set<int>& goneWds);
	void ResolveUnlocked(std::unique_lock<std::mutex>& guard, std::vector<StalePath>* stale);
	void AdoptPathsLocked(const std::vector<StalePath>& stale);
	void PlaceFromPathLocked(WatchedNode* watch);

	void ToSubscribers(
	    WatchedNode* watch, uint32 flag, const Notice& notice, std::set<uint64>* already = nullptr);
	void Merge(WatchedNode* watch, int32 opcode, const char* attribute = nullptr);
	void FlushMerged(bool all = false);
	int TimeoutForHeld() const;
	void ReadEventsLocked(std::vector<char>* events);
	void HandleEventsLocked(std::unique_lock<std::mutex>& guard, const std::vector<char>& events);
	void HandleEventLocked(const struct inotify_event* event);
	void FlushPendingMovesLocked();
	void RescanLocked(WatchedNode* watch);
	void OverflowLocked(std::unique_lock<std::mutex>& guard);
	void PollLocked();
	void MountsChangedLocked(bool report);
	void FolderMovedLocked(WatchedNode* watch, const std::string& newPath);
};

Engine&
Engine::Default()
{
	static Engine* sEngine = new Engine;
	return *sEngine;
}

Engine::Engine() : fImpl(new Impl) {}

void
Engine::SetSink(Sink* sink)
{
	std::lock_guard<std::mutex> guard(fImpl->lock);
	fImpl->sink = sink;
}

status_t
Engine::Impl::StartLocked()
{
	if (threadStarted)
		return B_OK;
	inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	if (inotifyFd < 0)
		return status_from_errno(errno);
	wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
	if (wakeFd < 0) {
		status_t status = status_from_errno(errno);
		close(inotifyFd);
		inotifyFd = -1;
		return status;
	}
	std::thread([this] { Run(); }).detach();
	threadStarted = true;
	return B_OK;
}

void
Engine::Impl::Wake()
{
	if (wakeFd >= 0) {
		uint64_t one = 1;
		ssize_t ignored = write(wakeFd, &one, sizeof one);
		(void)ignored;
	}
}

// The folder's path as the engine knows it; the monitor thread resolves stale ones before it
// handles what needs them (NeedsResolvingLocked).
std::string
Engine::Impl::FolderPathLocked(WatchedNode* watch)
{
	return watch->path;
}

bool
Engine::Impl::IsStaleLocked(WatchedNode* watch)
{
	struct stat st;
	return lstat(watch->path.c_str(), &st) != 0 || st.st_dev != watch->key.device ||
	       st.st_ino != watch->key.node;
}

// The watched folder whose path handling `event` needs, when that path went stale.
WatchedNode*
Engine::Impl::NeedsPathLocked(const struct inotify_event* event)
{
	auto found = byWd.find(event->wd);
	if (found == byWd.end())
		return nullptr;
	WatchedNode* watch = found->second;
	bool needsPath;
	if (event->len > 0 && event->name[0] != '\0')
		needsPath = watch->cached && (event->mask & (IN_CREATE | IN_MOVED_TO));
	else
		needsPath = (event->mask & IN_MOVE_SELF) && watch->isDirectory &&
		            recentMoves.count(watch->key) == 0;
	if (!needsPath || !IsStaleLocked(watch))
		return nullptr;
	return watch;
}

// What the events say of a folder whose path may have gone stale, without searching: a
// folder whose own watch reports its removal in this burst is gone; one whose parent is
// watched for its entries is where the parent's cache has it (under the parent's path, once
// that is known), or the parent's coming events will say where it went; only a folder whose
// parent's events already told that it left, or whose parent nobody watches, needs a search.
Engine::Impl::Fate
Engine::Impl::ClassifyLocked(WatchedNode* watch, const std::set<int>& goneWds, NodeKey* search)
{
	// Parents first, iteratively: the chain of watched folders up to the first fresh one.
	std::vector<WatchedNode*> chain;
	for (WatchedNode* at = watch; at != nullptr;) {
		if (!IsStaleLocked(at))
			break;
		if (at->wd >= 0 && goneWds.count(at->wd))
			return Fate::kGone;
		chain.push_back(at);
		auto parent = watches.find(NodeKey{at->key.device, at->parent});
		if (parent == watches.end() || !parent->second->cached || chain.size() > 4096 ||
		    std::find(chain.begin(), chain.end(), parent->second.get()) != chain.end()) {
			*search = at->key;
			return Fate::kSearch;
		}
		at = parent->second.get();
	}
	// From the outermost stale folder in: each is where its fresh parent's cache says.
	for (size_t i = chain.size(); i-- > 0;) {
		WatchedNode* at = chain[i];
		WatchedNode* parent = watches.find(NodeKey{at->key.device, at->parent})->second.get();
		auto entry = entries.find(at->key);
		if (entry == entries.end() || entry->second.folder != parent) {
			// The parent's events said it left: removed or moved where nobody watches.
			*search = at->key;
			return Fate::kSearch;
		}
		std::string path = child_path(parent->path, *entry->second.name);
		struct stat st;
		if (lstat(path.c_str(), &st) != 0 || st.st_dev != at->key.device ||
		    st.st_ino != at->key.node)
			return Fate::kWaiting; // renamed or removed: the parent's events are on the way
		FolderMovedLocked(at, path);
		at->name = *entry->second.name;
	}
	return Fate::kFresh;
}

// Brings the stale path of `watch` up to date, from the events or, within the burst's budget
// of searches, through the Sink. False when the path is still not known; `gone` then says
// whether the folder was removed.
bool
Engine::Impl::PlaceLocked(std::unique_lock<std::mutex>& guard, WatchedNode* watch,
    const std::set<int>& goneWds, bool* gone)
{
	NodeKey key = watch->key;
	*gone = false;
	NodeKey search{};
	Fate fate = ClassifyLocked(watch, goneWds, &search);
	if (fate == Fate::kSearch) {
		auto target = watches.find(search);
		if (target == watches.end() || now_us() < target->second->nextSearch) {
			// Searched for in vain a moment ago: taken as gone until an event needs it.
			*gone = true;
			return false;
		}
		if (burstSearches >= kSearchesPerBurst)
			return false;
		burstSearches++;
		std::vector<StalePath> stale{StalePath{search, std::string(), false}};
		ResolveUnlocked(guard, &stale);
		AdoptPathsLocked(stale);
		target = watches.find(search);
		if (!stale[0].resolved) {
			if (target != watches.end())
				target->second->nextSearch = now_us() + kSearchRetry;
			*gone = true;
			return false;
		}
		auto again = watches.find(key);
		if (again == watches.end()) {
			*gone = true;
			return false;
		}
		fate = ClassifyLocked(again->second.get(), goneWds, &search);
	}
	*gone = fate == Fate::kGone;
	return fate == Fate::kFresh;
}

// Lists again the folders that may have missed changes, once their paths are known.
void
Engine::Impl::SweepDirtyLocked(std::unique_lock<std::mutex>& guard, const std::set<int>& goneWds)
{
	std::vector<NodeKey> keys(dirty.begin(), dirty.end());
	for (const NodeKey& key : keys) {
		auto it = watches.find(key);
		if (it == watches.end()) {
			dirty.erase(key);
			continue;
		}
		bool gone = false;
		if (PlaceLocked(guard, it->second.get(), goneWds, &gone)) {
			it = watches.find(key);
			if (it != watches.end())
				RescanLocked(it->second.get());
			dirty.erase(key);
		} else if (gone) {
			dirty.erase(key);
		}
	}
}

void
Engine::Impl::ResolveUnlocked(std::unique_lock<std::mutex>& guard, std::vector<StalePath>* stale)
{
	Sink* target = sink;
	if (target == nullptr)
		return;
	guard.unlock();
	for (StalePath& entry : *stale) {
		entry.resolved = target->ResolveFolder(entry.key.device, entry.key.node, &entry.path);
	}
	guard.lock();
}

// Takes the resolved paths of folders still watched whose paths are still stale, and only
// paths that name the folder now: while the lock was free, a Watch call, or the folder moving
// again, may have changed what is right.
void
Engine::Impl::AdoptPathsLocked(const std::vector<StalePath>& stale)
{
	for (const StalePath& entry : stale) {
		auto it = watches.find(entry.key);
		if (!entry.resolved || it == watches.end())
			continue;
		WatchedNode* watch = it->second.get();
		struct stat st;
		if (!IsStaleLocked(watch) || lstat(entry.path.c_str(), &st) != 0 ||
		    st.st_dev != entry.key.device || st.st_ino != entry.key.node)
			continue;
		// Folders watched below it follow.
		FolderMovedLocked(watch, entry.path);
	}
}

void
Engine::Impl::PlaceFromPathLocked(WatchedNode* watch)
{
	struct stat st;
	watch->parent = kUnknownNode;
	if (lstat(parent_of(watch->path).c_str(), &st) == 0)
		watch->parent = st.st_ino;
	watch->name = leaf_of(watch->path);
}

void
Engine::Impl::SeedLocked(WatchedNode* watch)
{
	if (!watch->isDirectory || !(watch->Flags() & kWatchDirectory)) {
		watch->cached = false;
		std::unordered_map<std::string, ino_t> none;
		SetNamesLocked(watch, &none);
		return;
	}
	if (watch->cached)
		return;
	std::unordered_map<std::string, ino_t> names;
	watch->cached = list_folder(FolderPathLocked(watch), &names);
	SetNamesLocked(watch, &names);
}

void
Engine::Impl::PutNameLocked(WatchedNode* folder, const std::string& name, ino_t node)
{
	auto [it, inserted] = folder->names.try_emplace(name, node);
	if (!inserted) {
		auto place = entries.find(NodeKey{folder->key.device, it->second});
		if (place != entries.end() && place->second.name == &it->first)
			entries.erase(place);
		it->second = node;
	}
	entries[NodeKey{folder->key.device, node}] = EntryPlace{folder, &it->first};
}

void
Engine::Impl::DropNameLocked(WatchedNode* folder, const std::string& name)
{
	auto it = folder->names.find(name);
	if (it == folder->names.end())
		return;
	auto place = entries.find(NodeKey{folder->key.device, it->second});
	if (place != entries.end() && place->second.name == &it->first)
		entries.erase(place);
	folder->names.erase(it);
}

// Replaces the folder's cache with `names` (left empty).
void
Engine::Impl::SetNamesLocked(WatchedNode* folder, std::unordered_map<std::string, ino_t>* names)
{
	for (const auto& [name, node] : folder->names) {
		auto place = entries.find(NodeKey{folder->key.device, node});
		if (place != entries.end() && place->second.name == &name)
			entries.erase(place);
	}
	folder->names.clear();
	folder->names.swap(*names);
	for (const auto& [name, node] : folder->names)
		entries[NodeKey{folder->key.device, node}] = EntryPlace{folder, &name};
}

void
Engine::Impl::EraseWatchLocked(NodeKey key)
{
	auto it = watches.find(key);
	if (it == watches.end())
		return;
	std::unordered_map<std::string, ino_t> none;
	SetNamesLocked(it->second.get(), &none);
	dirty.erase(key);
	watches.erase(it);
}

status_t
Engine::Impl::ApplyMaskLocked(WatchedNode* watch)
{
	uint32 flags = watch->Flags();
	if (watch->polling)
		return B_OK;
	bool fresh = watch->wd < 0;
	if (!fresh) {
		// A kernel watch is changed through a path: one that now names another node (the
		// node moved where we did not see it) would aim a second watch there, or change
		// another node's. The broader mask stays instead; delivery filters by flags.
		struct stat st;
		if (lstat(watch->path.c_str(), &st) != 0 || st.st_dev != watch->key.device ||
		    st.st_ino != watch->key.node)
			return B_OK;
	}
	if (fresh && watchLimit >= 0 && CountKernelWatches() >= watchLimit) {
		errno = ENOSPC;
	} else {
		int wd = inotify_add_watch(
		    inotifyFd, watch->path.c_str(), kernel_mask(flags, watch->isDirectory));
		if (wd >= 0) {
			if (fresh) {
				// Two paths to one node (hard links) give the same kernel watch.
				auto existing = byWd.find(wd);
				if (existing != byWd.end() && existing->second != watch)
					return B_BUSY;
				byWd[wd] = watch;
			} else if (wd != watch->wd) {
				// The path changed hands since it was checked: leave that node alone.
				if (byWd.count(wd) == 0)
					inotify_rm_watch(inotifyFd, wd);
				return B_OK;
			}
			watch->wd = wd;
			return B_OK;
		}
	}
	if (errno == ENOSPC) {
		if (!reportedNoSpace) {
			reportedNoSpace = true;
			fprintf(stderr,
			    "node monitor: out of inotify watches (see fs.inotify.max_user_watches); "
			    "polling the rest every %d ms\n",
			    (int)pollInterval);
		}
		watch->polling = true;
		if (watch->wd >= 0) {
			inotify_rm_watch(inotifyFd, watch->wd);
			byWd.erase(watch->wd);
			watch->wd = -1;
		}
		Wake();
		return B_OK;
	}
	return status_from_errno(errno);
}

void
Engine::Impl::RemoveWatchLocked(WatchedNode* watch)
{
	NodeKey key = watch->key;
	if (watch->wd >= 0) {
		inotify_rm_watch(inotifyFd, watch->wd);
		byWd.erase(watch->wd);
	}
	EraseWatchLocked(key);
	ReleaseNameParentLocked(key);
}

void
Engine::Impl::ReleaseNameParentLocked(NodeKey child)
{
	auto it = nameParents.find(child);
	if (it == nameParents.end())
		return;
	NodeKey parent = it->second;
	nameParents.erase(it);
	if (--nameParentUsers[parent] > 0)
		return;
	nameParentUsers.erase(parent);
	WatchLocked(kInternal, parent, std::string(), 0);
}

void
Engine::Impl::SyncNameParentLocked(NodeKey child)
{
	auto it = watches.find(child);
	bool wanted = false;
	NodeKey parent{child.device, kUnknownNode};
	std::string parentPath;
	if (it != watches.end()) {
		WatchedNode* watch = it->second.get();
		uint32 flags = 0;
		for (const auto& [id, f] : watch->subscribers)
			flags |= id == kInternal ? 0 : f;
		parent.node = watch->parent;
		parentPath = parent_of(watch->path);
		wanted = (flags & kWatchName) && watch->parent != kUnknownNode && watch->path != "/";
	}
	auto current = nameParents.find(child);
	if (current != nameParents.end()) {
		if (wanted && current->second.node == parent.node)
			return;
		ReleaseNameParentLocked(child);
	}
	if (!wanted)
		return;
	if (nameParentUsers[parent]++ == 0 &&
	    WatchLocked(kInternal, parent, parentPath, kWatchDirectory) != B_OK) {
		nameParentUsers.erase(parent);
		return;
	}
	nameParents[child] = parent;
}

status_t
Engine::Impl::WatchLocked(uint64 subscriber, NodeKey key, const std::string& path, uint32 flags)
{
	Impl* d = this;
	auto it = d->watches.find(key);
	if (flags == 0) {
		if (it == d->watches.end())
			return B_OK;
		WatchedNode* watch = it->second.get();
		watch->subscribers.erase(subscriber);
		if (watch->subscribers.empty())
			d->RemoveWatchLocked(watch);
		else {
			d->ApplyMaskLocked(watch);
			d->SeedLocked(watch);
		}
		return B_OK;
	}
	status_t status = d->StartLocked();
	if (status != B_OK)
		return status;

	struct stat st;
	if (lstat(path.c_str(), &st) != 0)
		return status_from_errno(errno);
	if (st.st_dev != key.device || st.st_ino != key.node)
		return B_ENTRY_NOT_FOUND;

	bool created = false;
	if (it == d->watches.end()) {
		auto watch = std::make_unique<WatchedNode>();
		watch->key = key;
		it = d->watches.emplace(key, std::move(watch)).first;
		created = true;
	}
	WatchedNode* watch = it->second.get();
	watch->path = path;
	watch->isDirectory = S_ISDIR(st.st_mode);
	watch->name = leaf_of(path);
	struct stat parent;
	if (lstat(parent_of(path).c_str(), &parent) == 0)
		watch->parent = parent.st_ino;
	watch->last = st;
	watch->haveStat = true;
	uint32 before = watch->subscribers.count(subscriber) ? watch->subscribers[subscriber] : 0;
	watch->subscribers[subscriber] = flags;
	status = d->ApplyMaskLocked(watch);
	if (status != B_OK) {
		if (created)
			d->EraseWatchLocked(key);
		else if (before)
			watch->subscribers[subscriber] = before;
		else
			watch->subscribers.erase(subscriber);
		return status;
	}
	d->SeedLocked(watch);
	return B_OK;
}

status_t
Engine::Watch(uint64 subscriber, dev_t device, ino_t node, const std::string& path, uint32 flags)
{
	if (subscriber == kInternal)
		return B_BAD_VALUE;
	flags &= kWatchName | kWatchStat | kWatchAttr | kWatchDirectory;
	std::lock_guard<std::mutex> guard(fImpl->lock);
	NodeKey key{device, node};
	status_t status = fImpl->WatchLocked(subscriber, key, path, flags);
	if (status == B_OK)
		fImpl->SyncNameParentLocked(key);
	return status;
}

void
Engine::StopAll(uint64 subscriber)
{
	Impl* d = fImpl;
	std::lock_guard<std::mutex> guard(d->lock);
	d->mountSubscribers.erase(subscriber);
	std::vector<NodeKey> touched;
	for (auto& [key, watch] : d->watches) {
		if (watch->subscribers.count(subscriber))
			touched.push_back(key);
	}
	// Removing one watch may remove another (a folder kept only for a name watch).
	for (const NodeKey& key : touched) {
		auto it = d->watches.find(key);
		if (it == d->watches.end())
			continue;
		d->WatchLocked(subscriber, key, std::string(), 0);
		d->SyncNameParentLocked(key);
	}
}

status_t
Engine::WatchMounts(uint64 subscriber, bool watch)
{
	Impl* d = fImpl;
	std::lock_guard<std::mutex> guard(d->lock);
	if (!watch) {
		d->mountSubscribers.erase(subscriber);
		return B_OK;
	}
	status_t status = d->StartLocked();
	if (status != B_OK)
		return status;
	if (d->mountFd < 0) {
		d->mountFd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
		if (d->mountFd < 0)
			return status_from_errno(errno);
		d->MountsChangedLocked(false);
		d->Wake();
	}
	d->mountSubscribers.insert(subscriber);
	return B_OK;
}

void
Engine::AttributeChanged(dev_t device, ino_t node, const char* attribute)
{
	Impl* d = fImpl;
	{
		std::lock_guard<std::mutex> guard(d->lock);
		auto it = d->watches.find(NodeKey{device, node});
		if (it == d->watches.end())
			return;
		WatchedNode* watch = it->second.get();
		if (!(watch->Flags() & kWatchAttr))
			return;
		d->Merge(watch, kAttrChanged, attribute ? attribute : "");
		d->Wake();
	}
}

bool
Engine::FindEntry(dev_t device, ino_t node, std::string* path)
{
	std::lock_guard<std::mutex> guard(fImpl->lock);
	auto place = fImpl->entries.find(NodeKey{device, node});
	if (place == fImpl->entries.end() || !place->second.folder->cached)
		return false;
	*path = child_path(place->second.folder->path, *place->second.name);
	return true;
}

void
Engine::CountWatches(int32* kernel, int32* polled)
{
	std::lock_guard<std::mutex> guard(fImpl->lock);
	int32 p = 0;
	for (const auto& [key, watch] : fImpl->watches)
		p += watch->polling ? 1 : 0;
	if (kernel)
		*kernel = fImpl->CountKernelWatches();
	if (polled)
		*polled = p;
}

void
Engine::SetWatchLimitForTesting(int32 limit)
{
	std::lock_guard<std::mutex> guard(fImpl->lock);
	fImpl->watchLimit = limit;
}

void
Engine::SetPollIntervalForTesting(int32 milliseconds)
{
	std::lock_guard<std::mutex> guard(fImpl->lock);
	fImpl->pollInterval = milliseconds > 0 ? milliseconds : kDefaultPollInterval;
	fImpl->nextPoll = 0;
	fImpl->Wake();
}

void
Engine::PauseForTesting(bool paused)
{
	std::lock_guard<std::mutex> guard(fImpl->lock);
	fImpl->paused = paused;
	fImpl->Wake();
}

// Delivery helpers ---------------------------------------------------------------------------

void
Engine::Impl::ToSubscribers(
    WatchedNode* watch, uint32 flag, const Notice& notice, std::set<uint64>* already)
{
	for (const auto& [id, flags] : watch->subscribers) {
		if (id == kInternal || !(flags & flag))
			continue;
		if (already && !already->insert(id).second)
			continue;
		out.push_back(Delivery{id, notice});
	}
}

void
Engine::Impl::Merge(WatchedNode* watch, int32 opcode, const char* attribute)
{
	auto key = std::make_pair(watch->key, opcode);
	auto it = merged.find(key);
	if (it == merged.end()) {
		Held held;
		held.since = now_us();
		held.notice.opcode = opcode;
		held.notice.device = watch->key.device;
		held.notice.node = watch->key.node;
		if (opcode == kAttrChanged)
			held.notice.path = watch->path;
		if (attribute && *attribute) {
			held.notice.attribute = attribute;
			held.named = true;
		}
		merged.emplace(key, held);
		return;
	}
	// A kernel event says nothing of the name; only a different name makes it unknown.
	Held& held = it->second;
	if (attribute && *attribute) {
		if (held.notice.attribute.empty() && !held.named) {
			held.notice.attribute = attribute;
			held.named = true;
		} else if (held.notice.attribute != attribute) {
			held.notice.attribute.clear();
		}
	}
}

void
Engine::Impl::FlushMerged(bool all)
{
	bigtime_t now = now_us();
	for (auto it = merged.begin(); it != merged.end();) {
		if (!all && now - it->second.since < kSettle) {
			++it;
			continue;
		}
		auto watch = watches.find(it->first.first);
		if (watch != watches.end()) {
			ToSubscribers(watch->second.get(),
			    it->first.second == kStatChanged ? kWatchStat : kWatchAttr, it->second.notice);
		}
		it = merged.erase(it);
	}
}

int
Engine::Impl::TimeoutForHeld() const
{
	if (merged.empty())
		return -1;
	bigtime_t first = INT64_MAX;
	for (const auto& [key, held] : merged)
		first = std::min(first, held.since);
	bigtime_t wait = first + kSettle - now_us();
	return wait <= 0 ? 0 : (int)(wait / 1000) + 1;
}

// Events -------------------------------------------------------------------------------------

// Appends what the kernel has queued to `events`.
void
Engine::Impl::ReadEventsLocked(std::vector<char>* events)
{
	alignas(struct inotify_event) char buffer[64 * 1024];
	for (;;) {
		ssize_t length = read(inotifyFd, buffer, sizeof buffer);
		if (length <= 0)
			return;
		events->insert(events->end(), buffer, buffer + length);
	}
}

// Handles events in order; one that needs a stale folder path waits, without the lock, for
// the Sink to resolve it, and is handled then (with the old path when it could not be).
void
Engine::Impl::HandleEventsLocked(
    std::unique_lock<std::mutex>& guard, const std::vector<char>& events)
{
	// The kernel pads each event to a multiple of the header's size and the buffer is
	// allocated aligned, so every event in it is aligned.
	// Folders whose own watches report their removal in this burst need no path any more.
	std::set<int> goneWds;
	for (size_t offset = 0; offset < events.size();) {
		auto* event = reinterpret_cast<const struct inotify_event*>(events.data() + offset);
		if (event->mask & (IN_DELETE_SELF | IN_IGNORED))
			goneWds.insert(event->wd);
		offset += sizeof(struct inotify_event) + event->len;
	}
	for (size_t offset = 0; offset < events.size();) {
		auto* event = reinterpret_cast<const struct inotify_event*>(events.data() + offset);
		offset += sizeof(struct inotify_event) + event->len;
		if (WatchedNode* watch = NeedsPathLocked(event)) {
			NodeKey key = watch->key;
			bool gone = false;
			if (!PlaceLocked(guard, watch, goneWds, &gone)) {
				// Handled with the old path; the folder is listed again once its path is
				// known, which reports what this event could not.
				if (!gone)
					dirty.insert(key);
			}
		}
		HandleEventLocked(event);
	}
	SweepDirtyLocked(guard, goneWds);
}

void
Engine::Impl::FolderMovedLocked(WatchedNode* moved, const std::string& newPath)
{
	std::string oldPath = moved->path;
	if (oldPath == newPath)
		return;
	// Every watch at or below the old path follows.
	for (auto& [key, watch] : watches) {
		const std::string& p = watch->path;
		if (p == oldPath)
			watch->path = newPath;
		else if (p.size() > oldPath.size() && p.compare(0, oldPath.size(), oldPath) == 0 &&
		         p[oldPath.size()] == '/')
			watch->path = newPath + p.substr(oldPath.size());
	}
	if (sink)
		sink->FolderMoved(moved->key.device, moved->key.node, oldPath, newPath);
}

void
Engine::Impl::HandleEventLocked(const struct inotify_event* event)
{
	if (event->mask & IN_Q_OVERFLOW) {
		overflowRequested = true;
		return;
	}
	auto found = byWd.find(event->wd);
	if (found == byWd.end())
		return;
	WatchedNode* watch = found->second;
	const NodeKey key = watch->key;

	if (event->mask & IN_IGNORED) {
		// The node is gone (or its file system unmounted); the kernel dropped the watch.
		byWd.erase(event->wd);
		watch->wd = -1;
		EraseWatchLocked(key);
		ReleaseNameParentLocked(key);
		return;
	}

	if (event->len > 0 && event->name[0] != '\0') {
		if (!watch->cached)
			return; // an event about an entry of a folder not watched for its entries
		std::string name = event->name;
		std::string folder = FolderPathLocked(watch);
		Notice notice;
		notice.device = key.device;
		notice.name = name;
		// The cache may be newer than an event (a listing after an overflow, or a creation
		// seen with a node that replaced the created one): an event that does not change
		// what the cache has reports nothing, so each entry is announced once.
		if (event->mask & IN_CREATE) {
			struct stat st;
			if (lstat(child_path(folder, name).c_str(), &st) != 0)
				return; // already gone again: never announced, never removed
			auto known = watch->names.find(name);
			if (known != watch->names.end()) {
				if (known->second == st.st_ino)
					return;
				notice.opcode = kEntryRemoved; // replaced behind our back
				notice.directory = key.node;
				notice.node = known->second;
				ToSubscribers(watch, kWatchDirectory, notice);
			}
			PutNameLocked(watch, name, st.st_ino);
			notice.opcode = kEntryCreated;
			notice.directory = key.node;
			notice.node = st.st_ino;
			ToSubscribers(watch, kWatchDirectory, notice);
		} else if (event->mask & IN_DELETE) {
			auto it = watch->names.find(name);
			if (it == watch->names.end())
				return;
			struct stat st;
			if (lstat(child_path(folder, name).c_str(), &st) == 0 && st.st_ino == it->second &&
			    st.st_dev == key.device)
				return; // an earlier node of that name: the cached one is still there
			notice.opcode = kEntryRemoved;
			notice.directory = key.node;
			notice.node = it->second;
			DropNameLocked(watch, name);
			ToSubscribers(watch, kWatchDirectory, notice);
		} else if (event->mask & IN_MOVED_FROM) {
			auto it = watch->names.find(name);
			ino_t node = kUnknownNode;
			if (it != watch->names.end()) {
				node = it->second;
				DropNameLocked(watch, name);
			}
			pendingMoves[event->cookie] = PendingMove{key, name, node};
		} else if (event->mask & IN_MOVED_TO) {
			struct stat st;
			ino_t node = kUnknownNode;
			bool isDirectory = false;
			if (lstat(child_path(folder, name).c_str(), &st) == 0) {
				node = st.st_ino;
				isDirectory = S_ISDIR(st.st_mode);
			}
			notice.opcode = kEntryMoved;
			notice.toDirectory = key.node;
			std::set<uint64> already;
			auto pending = pendingMoves.find(event->cookie);
			if (pending != pendingMoves.end()) {
				if (node == kUnknownNode)
					node = pending->second.node;
				notice.fromDirectory = pending->second.from.node;
				notice.node = node;
				auto from = watches.find(pending->second.from);
				if (from != watches.end())
					ToSubscribers(from->second.get(), kWatchDirectory, notice, &already);
				recentMoves[NodeKey{key.device, node}] =
				    RecentMove{pending->second.from, key.node, name, now_us()};
				if (isDirectory && watches.count(NodeKey{key.device, node}) == 0 && sink &&
				    from != watches.end()) {
					sink->FolderMoved(key.device, node,
					    child_path(from->second->path, pending->second.name),
					    child_path(folder, name));
				}
				pendingMoves.erase(pending);
			} else {
				notice.fromDirectory = kUnknownNode;
				notice.node = node;
			}
			// A watched node that moved here has its path and place updated.
			auto moved = watches.find(NodeKey{key.device, node});
			if (node != kUnknownNode && moved != watches.end()) {
				if (isDirectory)
					FolderMovedLocked(moved->second.get(), child_path(folder, name));
				else
					moved->second->path = child_path(folder, name);
				moved->second->parent = key.node;
				moved->second->name = name;
			}
			if (node != kUnknownNode)
				PutNameLocked(watch, name, node);
			ToSubscribers(watch, kWatchDirectory, notice, &already);
		}
		return;
	}

	// About the watched node itself.
	if (event->mask & IN_MOVE_SELF) {
		Notice notice;
		notice.opcode = kEntryMoved;
		notice.device = key.device;
		notice.node = key.node;
		auto recent = recentMoves.find(key);
		if (recent != recentMoves.end()) {
			notice.fromDirectory = recent->second.from.node;
			notice.toDirectory = recent->second.to;
			notice.name = recent->second.name;
			watch->parent = recent->second.to;
			watch->name = recent->second.name;
			recentMoves.erase(recent);
		} else {
			// Seen only by the node's own watch: where it went is not known here.
			notice.fromDirectory = watch->parent;
			notice.toDirectory = kUnknownNode;
			notice.name = watch->name;
			// Its path was resolved before this event was handled; now its place follows.
			if (watch->isDirectory && !IsStaleLocked(watch))
				PlaceFromPathLocked(watch);
		}
		ToSubscribers(watch, kWatchName, notice);
		SyncNameParentLocked(key);
		return;
	}
	if (event->mask & IN_DELETE_SELF) {
		Notice notice;
		notice.opcode = kEntryRemoved;
		notice.device = key.device;
		notice.node = key.node;
		notice.directory = watch->parent;
		notice.name = watch->name;
		ToSubscribers(watch, kWatchName, notice);
		return;
	}
	if (event->mask & IN_MODIFY) {
		Merge(watch, kStatChanged);
		return;
	}
	if (event->mask & IN_ATTRIB) {
		struct stat st;
		bool statChanged = true;
		if (lstat(watch->path.c_str(), &st) == 0 && st.st_ino == key.node) {
			statChanged = !watch->haveStat || !same_stat_fields(st, watch->last);
			watch->last = st;
			watch->haveStat = true;
		}
		if (statChanged) {
			Merge(watch, kStatChanged);
		} else {
			// Only the change time moved: an extended attribute (ours bump a marker).
			Merge(watch, kAttrChanged);
		}
	}
}

void
Engine::Impl::FlushPendingMovesLocked()
{
	for (auto& [cookie, pending] : pendingMoves) {
		auto from = watches.find(pending.from);
		if (from == watches.end())
			continue;
		Notice notice;
		notice.opcode = kEntryMoved;
		notice.device = pending.from.device;
		notice.node = pending.node;
		notice.fromDirectory = pending.from.node;
		notice.toDirectory = kUnknownNode;
		notice.name = pending.name;
		ToSubscribers(from->second.get(), kWatchDirectory, notice);
	}
	pendingMoves.clear();
	bigtime_t now = now_us();
	for (auto it = recentMoves.begin(); it != recentMoves.end();)
		it = now - it->second.when > 1000000 ? recentMoves.erase(it) : std::next(it);
}

void
Engine::Impl::RescanLocked(WatchedNode* watch)
{
	if (!watch->isDirectory || !(watch->Flags() & kWatchDirectory))
		return;
	std::unordered_map<std::string, ino_t> now;
	if (!list_folder(FolderPathLocked(watch), &now))
		return;
	Notice notice;
	notice.device = watch->key.device;
	notice.directory = watch->key.node;
	for (const auto& [name, node] : watch->names) {
		auto it = now.find(name);
		if (it != now.end() && it->second == node)
			continue;
		notice.opcode = kEntryRemoved;
		notice.node = node;
		notice.name = name;
		ToSubscribers(watch, kWatchDirectory, notice);
	}
	for (const auto& [name, node] : now) {
		auto it = watch->names.find(name);
		if (it != watch->names.end() && it->second == node)
			continue;
		// A watched folder renamed while its events were lost takes its new place.
		auto moved = watches.find(NodeKey{watch->key.device, node});
		if (moved != watches.end() && moved->second.get() != watch &&
		    moved->second->isDirectory && IsStaleLocked(moved->second.get())) {
			std::string path = child_path(watch->path, name);
			struct stat st;
			if (lstat(path.c_str(), &st) == 0 && st.st_ino == node) {
				FolderMovedLocked(moved->second.get(), path);
				moved->second->parent = watch->key.node;
				moved->second->name = name;
			}
		}
		notice.opcode = kEntryCreated;
		notice.node = node;
		notice.name = name;
		ToSubscribers(watch, kWatchDirectory, notice);
	}
	SetNamesLocked(watch, &now);
	watch->cached = true;
}

void
Engine::Impl::OverflowLocked(std::unique_lock<std::mutex>& guard)
{
	overflowRequested = false;
	pendingMoves.clear();
	recentMoves.clear();
	merged.clear();
	// Folders whose paths are right are listed first; a listing that finds a watched folder
	// under a new name puts it (and the folders below it) there, so that it is listed next.
	// The rest wait for their paths to be found, as folders that missed events do.
	std::set<NodeKey> listed;
	for (bool progress = true; progress;) {
		progress = false;
		for (auto& [key, watch] : watches) {
			if (listed.count(key) || !watch->isDirectory || !(watch->Flags() & kWatchDirectory) ||
			    IsStaleLocked(watch.get()))
				continue;
			RescanLocked(watch.get());
			listed.insert(key);
			progress = true;
		}
	}
	for (auto& [key, watch] : watches) {
		if (watch->isDirectory && (watch->Flags() & kWatchDirectory) && listed.count(key) == 0)
			dirty.insert(key);
		// What happened to the node itself is lost; tell its watchers to look again.
		uint32 flags = watch->Flags();
		if (flags & kWatchStat)
			Merge(watch.get(), kStatChanged);
		if (flags & kWatchAttr)
			Merge(watch.get(), kAttrChanged);
	}
	FlushMerged();
	SweepDirtyLocked(guard, std::set<int>());
}

void
Engine::Impl::PollLocked()
{
	std::vector<NodeKey> gone;
	for (auto& [key, watch] : watches) {
		if (!watch->polling)
			continue;
		struct stat st;
		if (lstat(watch->path.c_str(), &st) != 0 || st.st_ino != key.node) {
			Notice notice;
			notice.opcode = kEntryRemoved;
			notice.device = key.device;
			notice.node = key.node;
			notice.directory = watch->parent;
			notice.name = watch->name;
			ToSubscribers(watch.get(), kWatchName, notice);
			gone.push_back(key);
			continue;
		}
		RescanLocked(watch.get());
		if (watch->haveStat) {
			if (!same_stat_fields(st, watch->last))
				Merge(watch.get(), kStatChanged);
			else if (st.st_ctim.tv_sec != watch->last.st_ctim.tv_sec ||
			         st.st_ctim.tv_nsec != watch->last.st_ctim.tv_nsec)
				Merge(watch.get(), kAttrChanged);
		}
		watch->last = st;
		watch->haveStat = true;
		// Watches may have been freed in the meantime: go back to the kernel's notices.
		if (watchLimit < 0 || CountKernelWatches() < watchLimit) {
			int wd = inotify_add_watch(
			    inotifyFd, watch->path.c_str(), kernel_mask(watch->Flags(), watch->isDirectory));
			if (wd >= 0 && byWd.count(wd) == 0) {
				watch->wd = wd;
				watch->polling = false;
				byWd[wd] = watch.get();
			} else if (wd >= 0) {
				inotify_rm_watch(inotifyFd, wd);
			}
		}
	}
	for (const NodeKey& key : gone) {
		EraseWatchLocked(key);
		ReleaseNameParentLocked(key);
	}
	FlushMerged();
}

void
Engine::Impl::MountsChangedLocked(bool report)
{
	if (mountFd < 0)
		return;
	std::string text;
	char buffer[8192];
	lseek(mountFd, 0, SEEK_SET);
	for (;;) {
		ssize_t got = read(mountFd, buffer, sizeof buffer);
		if (got <= 0)
			break;
		text.append(buffer, (size_t)got);
	}
	std::map<int, Mount> now;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		std::string line = text.substr(start, end - start);
		start = end + 1;
		int id = 0, parentId = 0;
		unsigned major = 0, minor = 0;
		char root[4096], point[4096];
		if (sscanf(line.c_str(), "%d %d %u:%u %4095s %4095s", &id, &parentId, &major, &minor, root,
		        point) != 6)
			continue;
		now[id] = Mount{(dev_t)makedev(major, minor), unescape_mount(point)};
	}
	if (report) {
		for (const auto& [id, mount] : now) {
			if (mounts.count(id))
				continue;
			Notice notice;
			notice.opcode = kDeviceMounted;
			notice.device = mount.device;
			struct stat st;
			if (lstat(parent_of(mount.point).c_str(), &st) == 0) {
				notice.parentDevice = st.st_dev;
				notice.directory = st.st_ino;
			}
			notice.name = mount.point;
			for (uint64 subscriber : mountSubscribers)
				out.push_back(Delivery{subscriber, notice});
		}
		for (const auto& [id, mount] : mounts) {
			if (now.count(id))
				continue;
			Notice notice;
			notice.opcode = kDeviceUnmounted;
			notice.device = mount.device;
			notice.name = mount.point;
			for (uint64 subscriber : mountSubscribers)
				out.push_back(Delivery{subscriber, notice});
		}
	}
	mounts.swap(now);
}

void
Engine::Impl::Run()
{
	for (;;) {
		struct pollfd fds[3];
		int count = 0;
		int timeout = -1;
		int mountIndex = -1;
		{
			std::lock_guard<std::mutex> guard(lock);
			fds[count++] = {paused ? -1 : inotifyFd, POLLIN, 0};
			fds[count++] = {wakeFd, POLLIN, 0};
			if (mountFd >= 0 && !mountSubscribers.empty()) {
				mountIndex = count;
				fds[count++] = {mountFd, POLLPRI, 0};
			}
			bool polling = false;
			for (const auto& [key, watch] : watches)
				polling = polling || watch->polling;
			if (polling) {
				bigtime_t wait = nextPoll - now_us();
				timeout = wait <= 0 ? 0 : (int)(wait / 1000) + 1;
			}
			int held = TimeoutForHeld();
			if (held >= 0 && (timeout < 0 || held < timeout))
				timeout = held;
			if (overflowRequested)
				timeout = 0;
			int retry = (int)(kDirtyRetry / 1000);
			if (!dirty.empty() && (timeout < 0 || retry < timeout))
				timeout = retry;
		}
		int ready = poll(fds, (nfds_t)count, timeout);
		if (ready < 0 && errno != EINTR)
			continue;
		if (fds[1].revents & POLLIN) {
			uint64_t value;
			ssize_t ignored = read(wakeFd, &value, sizeof value);
			(void)ignored;
		}

		Sink* target;
		std::vector<Delivery> batch;
		{
			std::unique_lock<std::mutex> guard(lock);
			out.clear();
			burstSearches = 0;
			if (fds[0].revents & POLLIN) {
				std::vector<char> events;
				ReadEventsLocked(&events);
				// The two halves of a move may straddle a read; give the second a moment.
				while (has_unpaired_move(events)) {
					struct pollfd more = {inotifyFd, POLLIN, 0};
					if (poll(&more, 1, kMovePairWait) <= 0)
						break;
					ReadEventsLocked(&events);
				}
				HandleEventsLocked(guard, events);
				FlushPendingMovesLocked();
			}
			FlushMerged();
			if (overflowRequested) {
				// Every folder watched for its entries is listed again.
				OverflowLocked(guard);
			} else if (!dirty.empty()) {
				SweepDirtyLocked(guard, std::set<int>());
			}
			bool polling = false;
			for (const auto& [key, watch] : watches)
				polling = polling || watch->polling;
			if (polling && now_us() >= nextPoll) {
				PollLocked();
				nextPoll = now_us() + (bigtime_t)pollInterval * 1000;
			}
			if (mountIndex >= 0 && (fds[mountIndex].revents & (POLLPRI | POLLERR)))
				MountsChangedLocked(true);
			batch.swap(out);
			target = sink;
		}
		if (target && !batch.empty())
			target->Deliver(batch);
	}
}

} // namespace kits::monitor
