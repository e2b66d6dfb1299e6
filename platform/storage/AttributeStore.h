// The attribute store: typed attributes of any size on any node.
//
// Every attribute is first offered to the file system as a `user.` extended attribute holding
// an 8-byte header (0x7f 'K' 'A', format version 1, the type code big-endian) and the value.
// Values the file system refuses for capacity or support (ENOSPC, E2BIG, ENOTSUP, a name too
// long for the xattr namespace, or any attribute of a symbolic link, which cannot carry user
// xattrs on Linux) go to a per-user SQLite store ($XDG_DATA_HOME/corvale/attributes.db, WAL).
// Waits for other processes (a held database, a held node) are bounded to a few seconds and
// then answer B_BUSY; no process-wide lock is held while waiting (each thread takes a
// connection of its own from a small pool). The database file is checked on every use: one
// deleted or replaced under the process is left for the one now at its place. Permission and
// read-only errors are returned, never sent to the overflow store.
//
// Overflow rows are keyed by a random id kept in the xattr "user.!c.id" of the node (an id
// that is not 32 hex digits, such as an empty one another tool left, counts as none and is
// replaced); the id travels with the inode through renames and moves. The store records the
// id's owning inode and a version of its rows, which the node carries in "user.!c.v". A copy
// that brought the id along (cp -a) shares the rows: each change by the owner keeps the value
// it replaces under the version it had, so a copy sees the rows as they were at the version
// it carries, and its first write forks them to a fresh id of its own (Collect does that for
// a copy when the original is gone). A collection over whole volumes forgets kept values that
// no copy on the owner's volume still sees. Nodes that can hold no xattr at all (links, file
// systems without xattrs) are keyed by device + inode, with a check against inode reuse: the
// birth time, else a link's modification time and target, else the inode's generation
// number (FS_IOC_GETVERSION), taken through the node's descriptor when it has one, so that
// a node renamed while open keeps its rows. Rows of deleted files are freed by Collect() (by
// the second collection that misses them); removing a link or an xattr-less file through
// BEntry frees its rows at once (such keys cannot be copied).
//
// FIXME: nothing calls Collect() on its own yet; a program could run it now and then on a
// thread of its own (it walks whole volumes).
//
// Values of 128 bytes or more are offered to the file system zlib-compressed (header version
// 2: the value's length, then the compressed bytes) when that makes them smaller, so that
// more of them stay in the file itself. A node whose values went to the overflow store keeps
// a manifest of them (names, types, sizes) in the xattr "user.!c.o", best effort: on another
// account or machine, whose store lacks the rows, those attributes are still listed, GetInfo
// describes them, reading one answers B_ATTRIBUTE_NOT_HERE, and removing one drops it from
// the manifest. The tool corvale-attr bundles such values into the node for copying.
//
// Standard names are mirrored where other Linux tools look: "BEOS:TYPE" (B_MIME_STRING_TYPE)
// is stored as plain text in user.mime_type, "META:comment" (B_STRING_TYPE) in
// user.xdg.comment and "meta:keywords" (B_STRING_TYPE) in user.xdg.tags, without our header
// and without the terminating NUL, which reads add back. Other user.* values without our
// header (written by other tools) read as B_RAW_TYPE. Internal names start with "user.!";
// an attribute whose own name starts with "!" or equals a mirror's xattr name is stored as
// "user.!=" + name. Internal xattrs never appear in listings.
//
// Every write and removal also bumps the marker xattr "user.!c.m" (one opcode byte and the
// attribute name), so that other processes' inotify watches see IN_ATTRIB even for values that
// went to the overflow store; links, which cannot carry it, get their times touched instead.
// In-process listeners are called after every change. Writes and removals of a node go one
// at a time across threads and processes (an OFD lock on a byte of a lock file beside the
// database, chosen by the node), so partial writes lose no update and an xattr write and an
// overflow write of one name never undo each other. Reads take no lock, but a value found
// missing where a writer could be moving it (a mirrored name, a node with overflow rows) is
// read again under the node's shared lock.
//
// Thread-safe; one store per process (Default()). Each call is independent; nothing is cached
// per node.
#pragma once

#include <storage/EntryRef.h>
#include <storage/fs_attr.h>

#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

struct sqlite3;

namespace BPrivate {

// The node an attribute call is about: a readable descriptor of it, or its path.
struct AttrTarget
{
	int fd = -1;      // used for xattr calls when >= 0
	std::string path; // always set: for path calls, the owner record and permission checks
	struct stat st;   // of the node itself (a link's own, not its target's)

	// From a descriptor (may be -1) and the node's path (never following a final link).
	status_t SetTo(int fd, const std::string& path);
	status_t SetTo(const char* path) { return SetTo(-1, path ? std::string(path) : std::string()); }

	bool IsLink() const { return S_ISLNK(st.st_mode); }
	node_ref NodeRef() const;
};

// What changed, for listeners and for the marker's opcode byte.
enum attr_change
{
	kAttrWritten = 1,
	kAttrRemoved = 2,
};

// The extended-attribute calls of the file system; tests substitute refusals. Each returns
// what the system call does, with -errno instead of -1.
class XattrBackend
{
public:
	virtual ~XattrBackend();
	virtual ssize_t Get(int fd, const char* path, const char* name, void* value, size_t size);
	virtual int Set(
	    int fd, const char* path, const char* name, const void* value, size_t size, int flags);
	virtual int Remove(int fd, const char* path, const char* name);
	virtual ssize_t List(int fd, const char* path, char* list, size_t size);
};

class AttributeStore
{
public:
	typedef void (*Listener)(const node_ref& node, const char* name, int32 change, void* cookie);

	static AttributeStore& Default();

	ssize_t Read(
	    const AttrTarget& target, const char* name, off_t offset, void* buffer, size_t size);
	// The whole value and its type.
	status_t ReadValue(
	    const AttrTarget& target, const char* name, type_code* type, std::string* value);
	ssize_t Write(const AttrTarget& target, const char* name, type_code type, off_t offset,
	    const void* buffer, size_t size);
	status_t GetInfo(const AttrTarget& target, const char* name, attr_info* info);
	status_t Remove(const AttrTarget& target, const char* name);
	status_t Rename(const AttrTarget& target, const char* oldName, const char* newName);
	status_t ListNames(const AttrTarget& target, std::vector<std::string>* names);
	// The names whose values live in this account's overflow store (for corvale-attr export).
	status_t ListOverflowNames(const AttrTarget& target, std::vector<std::string>* names);

	// Called after every write and removal, on the writer's thread, outside the store's locks.
	void AddListener(Listener listener, void* cookie);
	void RemoveListener(Listener listener, void* cookie);

	// The marker of a node: the last change (kAttrWritten/kAttrRemoved) and attribute name any
	// process made through the store (name "" when it was too long to record).
	status_t ReadMarker(const AttrTarget& target, int32* change, std::string* name);

	// Frees the overflow rows of deleted nodes. A node counts as alive when its recorded path
	// still holds it, or when a walk finds it: with `root`, rows last seen under root are
	// checked by walking root (the caller vouches that nothing moved out of it); without,
	// each mounted volume that has candidates is walked from its root (never crossing into
	// other mounts). Rows of volumes not mounted now are kept. A walk can miss a node that
	// moves while it runs (from a folder not walked yet into one already walked), so a node
	// not found is only marked missing, and its rows are freed by a later collection that
	// still cannot find it (a node found again, or written meanwhile, loses its mark). Gives
	// the number of nodes freed. Without `root`, also forgets the values owners replaced that
	// no copy on their volume still sees (in two steps, as above, against copies moving
	// while the walk runs); copies on other volumes then see the owner's current values.
	status_t Collect(const char* root = nullptr, int32* collected = nullptr);

	// Hooks for BEntry: paths below `from` are now below `to`; a node is about to be removed.
	void EntryMoved(const std::string& from, const std::string& to);
	std::string KeyForRemoval(const std::string& path, const struct stat& st);
	void NodeRemoved(const std::string& key);

	// For tests: the backend (null restores the real one; the caller keeps ownership), and the
	// number of overflow values stored for a node (-1 when it has no key).
	void SetBackendForTesting(XattrBackend* backend);
	int32 CountOverflowValuesForTesting(const AttrTarget& target);
	// The database file (for tests that look inside).
	std::string DatabasePath();

	// For tests: behave as on a file system that keeps no birth times.
	static void SetBirthTimesForTesting(bool available);

private:
	AttributeStore();

	struct Key;
	class Transaction;
	class Connection;
	class NodeLock;

	XattrBackend& _Backend();
	// A connection of this process to the database, for one thread at a time; B_ENTRY_NOT_FOUND
	// without `create` when there is no database yet.
	status_t _AcquireDatabase(bool create, sqlite3** db, uint64* epoch);
	void _ReleaseDatabase(sqlite3* db, uint64 epoch);
	int _AcquireLockFile();
	void _ReleaseLockFile(int fd);
	status_t _KeyOf(const AttrTarget& target, Key* key);
	status_t _KeyForWrite(sqlite3* db, const AttrTarget& target, Key* key);
	status_t _InWriteTransaction(sqlite3* db, const AttrTarget& target, const std::string& name,
	    const std::function<status_t(const Key&)>& work);
	status_t _ReadValue(const AttrTarget& target, const char* name, type_code* type,
	    std::string* value, bool* mayMove);
	status_t _ReadOverflow(const AttrTarget& target, const char* name, type_code* type,
	    std::string* value, bool* found, bool* hasKey);
	status_t _WriteOverflow(const AttrTarget& target, const std::string& name, type_code type,
	    const std::string& value);
	status_t _RemoveOverflow(const AttrTarget& target, const std::string& name, bool* removed);
	status_t _CheckWritable(const AttrTarget& target);
	void _Changed(const AttrTarget& target, const char* name, int32 change);
	status_t _PruneHistory();
	void _ListOverflow(const AttrTarget& target, std::vector<std::string>* names);

	// Guards what follows. Never held while waiting for another process: connections and lock
	// descriptors are handed out to one thread at a time and used without it.
	std::mutex fLock;
	pid_t fPid;    // the process the handles below belong to (a forked child opens its own)
	uint64 fEpoch; // changes when the database file was found gone or replaced
	bool fDatabaseKnown;
	dev_t fDatabaseDevice;
	ino_t fDatabaseInode;
	std::vector<sqlite3*> fIdleDatabases;
	std::vector<int> fIdleLockFds;
	std::string fDatabasePath;
	XattrBackend fSystemBackend;
	XattrBackend* fBackend;
	struct ListenerEntry
	{
		Listener listener;
		void* cookie;
	};
	std::vector<ListenerEntry> fListeners;
};

} // namespace BPrivate
