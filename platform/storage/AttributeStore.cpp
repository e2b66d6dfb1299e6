#include <storage/AttributeStore.h>
#include <storage/AttributeStorePrivate.h>

#include <storage/PathRegistry.h>
#include <storage/StorageDefs.h>
#include <storage/StoragePrivate.h>
#include <storage/Trash.h>
#include <support/TypeConstants.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_set>

namespace BPrivate {

using namespace attr_store;

namespace {

const char kMarkerName[] = "user.!c.m";
const size_t kHeaderSize = 8;
const uint8 kHeaderMagic[3] = {0x7f, 'K', 'A'};
const uint8 kFormatVersion = 1;
// The longest attribute name the marker records.
const size_t kMarkerNameLimit = 64;
// Linux refuses xattr names longer than this (XATTR_NAME_MAX).
const size_t kXattrNameMax = 255;

struct Mirror
{
	const char* name;
	const char* xattr;
	type_code type;
};

const Mirror kMirrors[] = {
    {"BEOS:TYPE", "user.mime_type", B_MIME_STRING_TYPE},
    {"META:comment", "user.xdg.comment", B_STRING_TYPE},
    {"meta:keywords", "user.xdg.tags", B_STRING_TYPE},
};

const Mirror*
mirror_for_name(const char* name)
{
	for (const Mirror& mirror : kMirrors) {
		if (strcmp(mirror.name, name) == 0)
			return &mirror;
	}
	return nullptr;
}

// The xattr that holds an attribute in our typed form.
std::string
typed_xattr_name(const char* name)
{
	bool escape = name[0] == '!';
	for (const Mirror& mirror : kMirrors) {
		if (strcmp(mirror.xattr + 5, name) == 0)
			escape = true;
	}
	return std::string(escape ? "user.!=" : "user.") + name;
}

// The attribute an xattr stands for; false for internal and non-user names.
bool
attribute_name_of(const char* xattr, std::string* name)
{
	if (strncmp(xattr, "user.", 5) != 0)
		return false;
	const char* rest = xattr + 5;
	if (rest[0] == '!') {
		if (rest[1] != '=')
			return false;
		*name = rest + 2;
		return true;
	}
	for (const Mirror& mirror : kMirrors) {
		if (strcmp(mirror.xattr, xattr) == 0) {
			*name = mirror.name;
			return true;
		}
	}
	*name = rest;
	return true;
}

std::string
encode_value(type_code type, const std::string& value)
{
	std::string out(kHeaderSize, '\0');
	memcpy(out.data(), kHeaderMagic, 3);
	out[3] = (char)kFormatVersion;
	for (int i = 0; i < 4; i++)
		out[4 + i] = (char)(type >> (24 - 8 * i));
	out += value;
	return out;
}

// A stored xattr value: ours carry the header, anything else is another program's raw bytes.
void
decode_value(std::string&& stored, type_code* type, std::string* value)
{
	if (stored.size() >= kHeaderSize && memcmp(stored.data(), kHeaderMagic, 3) == 0 &&
	    (uint8)stored[3] == kFormatVersion) {
		type_code code = 0;
		for (int i = 0; i < 4; i++)
			code = (code << 8) | (uint8)stored[4 + i];
		*type = code;
		*value = stored.substr(kHeaderSize);
		return;
	}
	*type = B_RAW_TYPE;
	*value = std::move(stored);
}

// A mirror holds plain text: the value must be one string with its terminating NUL.
bool
is_plain_string(const std::string& value)
{
	return !value.empty() && value[value.size() - 1] == '\0' &&
	       memchr(value.data(), '\0', value.size() - 1) == nullptr;
}

bool
is_capacity_refusal(int error)
{
	return error == ENOSPC || error == E2BIG || error == ENOTSUP || error == ERANGE;
}

status_t
check_name(const char* name)
{
	if (name == nullptr || name[0] == '\0')
		return B_BAD_VALUE;
	if (strlen(name) >= B_ATTR_NAME_LENGTH)
		return B_NAME_TOO_LONG;
	return B_OK;
}

std::string
random_id()
{
	uint8 bytes[16];
	size_t got = 0;
	while (got < sizeof(bytes)) {
		ssize_t result = getrandom(bytes + got, sizeof(bytes) - got, 0);
		if (result < 0 && errno == EINTR)
			continue;
		if (result <= 0)
			break;
		got += result;
	}
	if (got < sizeof(bytes)) {
		// No entropy source: the time and the process still make collisions unlikely.
		struct timespec now;
		clock_gettime(CLOCK_REALTIME, &now);
		uint64 seed = (uint64)now.tv_nsec ^ ((uint64)now.tv_sec << 20) ^ ((uint64)getpid() << 40);
		for (size_t i = 0; i < sizeof(bytes); i++) {
			seed = seed * 6364136223846793005ull + 1442695040888963407ull;
			bytes[i] = (uint8)(seed >> 56);
		}
	}
	static const char kHex[] = "0123456789abcdef";
	std::string id;
	for (uint8 byte : bytes) {
		id += kHex[byte >> 4];
		id += kHex[byte & 15];
	}
	return id;
}

std::string
fallback_key(const struct stat& st)
{
	return "n:" + std::to_string((int64)stable_device_id(st.st_dev)) + ":" +
	       std::to_string((uint64)st.st_ino);
}

} // namespace

namespace attr_store {

const char kIdName[] = "user.!c.id";

// The check against inode reuse for keys made of device and inode: the birth time where the
// file system keeps one, else nothing.
static int64
birth_time_of(int fd, const char* path, int flags)
{
	struct statx stx;
	if (statx(fd, path, flags, STATX_BTIME, &stx) == 0 && (stx.stx_mask & STATX_BTIME) != 0)
		return (int64)stx.stx_btime.tv_sec * 1000000000 + stx.stx_btime.tv_nsec;
	return 0;
}

int64
generation_of(const std::string& path)
{
	return birth_time_of(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

// An open node may have been renamed since: the path could name nothing, or another node.
int64
generation_of(const AttrTarget& target)
{
	if (target.fd >= 0)
		return birth_time_of(target.fd, "", AT_EMPTY_PATH);
	return generation_of(target.path);
}

// A whole xattr value; -errno on failure. Retries when the value grows between the calls.
int
get_whole(XattrBackend& backend, const AttrTarget& target, const char* name, std::string* value)
{
	for (int attempt = 0; attempt < 8; attempt++) {
		ssize_t size = backend.Get(target.fd, target.path.c_str(), name, nullptr, 0);
		if (size < 0)
			return (int)size;
		value->resize(size);
		if (size == 0)
			return 0;
		ssize_t got = backend.Get(target.fd, target.path.c_str(), name, value->data(), size);
		if (got >= 0) {
			value->resize(got);
			return 0;
		}
		if (got != -ERANGE)
			return (int)got;
	}
	return -EIO;
}

} // namespace attr_store

// #pragma mark - targets and the system backend

status_t
AttrTarget::SetTo(int descriptor, const std::string& nodePath)
{
	fd = descriptor;
	path = nodePath;
	int result = fd >= 0 ? fstat(fd, &st) : lstat(path.c_str(), &st);
	if (result != 0)
		return status_from_errno(errno);
	if (path.empty())
		return B_BAD_VALUE;
	return B_OK;
}

node_ref
AttrTarget::NodeRef() const
{
	return node_ref(stable_device_id(st.st_dev), st.st_ino);
}

XattrBackend::~XattrBackend() {}

ssize_t
XattrBackend::Get(int fd, const char* path, const char* name, void* value, size_t size)
{
	ssize_t result =
	    fd >= 0 ? fgetxattr(fd, name, value, size) : lgetxattr(path, name, value, size);
	return result < 0 ? -errno : result;
}

int
XattrBackend::Set(
    int fd, const char* path, const char* name, const void* value, size_t size, int flags)
{
	int result = fd >= 0 ? fsetxattr(fd, name, value, size, flags)
	                     : lsetxattr(path, name, value, size, flags);
	return result < 0 ? -errno : 0;
}

int
XattrBackend::Remove(int fd, const char* path, const char* name)
{
	int result = fd >= 0 ? fremovexattr(fd, name) : lremovexattr(path, name);
	return result < 0 ? -errno : 0;
}

ssize_t
XattrBackend::List(int fd, const char* path, char* list, size_t size)
{
	ssize_t result = fd >= 0 ? flistxattr(fd, list, size) : llistxattr(path, list, size);
	return result < 0 ? -errno : result;
}

namespace {

int
list_xattrs(XattrBackend& backend, const AttrTarget& target, std::vector<std::string>* names)
{
	for (int attempt = 0; attempt < 8; attempt++) {
		ssize_t size = backend.List(target.fd, target.path.c_str(), nullptr, 0);
		if (size < 0)
			return (int)size;
		std::string buffer(size, '\0');
		ssize_t got = size ? backend.List(target.fd, target.path.c_str(), buffer.data(), size) : 0;
		if (got == -ERANGE)
			continue;
		if (got < 0)
			return (int)got;
		for (size_t start = 0; start < (size_t)got;) {
			size_t end = buffer.find('\0', start);
			if (end == std::string::npos || end > (size_t)got)
				end = got;
			if (end > start)
				names->push_back(buffer.substr(start, end - start));
			start = end + 1;
		}
		return 0;
	}
	return -EIO;
}

} // namespace

AttributeStore&
AttributeStore::Default()
{
	// Never destroyed: other images' static destructors may still write attributes.
	static AttributeStore* sStore = new AttributeStore;
	return *sStore;
}

// Holds the store's write serialization while active; Acquire may be called late (a write
// that turns out to need the overflow store).
class AttributeStore::WriteSerializer
{
public:
	WriteSerializer(AttributeStore& store, bool acquire) : fStore(store), fActive(false)
	{
		if (acquire)
			Acquire();
	}
	~WriteSerializer() { Release(); }

	bool Active() const { return fActive; }
	void Acquire()
	{
		if (fActive)
			return;
		fStore.fWriteLock.lock();
		fActive = true;
		if (fStore.fWriteLockFd >= 0 && fStore.fWriteLockPid != getpid()) {
			// A forked child shares its parent's lock description: it needs its own.
			fStore.fWriteLockFd = -1;
		}
		if (fStore.fWriteLockFd < 0) {
			std::string path = path_parent(fStore.DatabasePath()) + "/attributes.lock";
			make_folders(path_parent(path), 0700);
			fStore.fWriteLockFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
			fStore.fWriteLockPid = getpid();
		}
		if (fStore.fWriteLockFd >= 0) {
			struct flock lock = {};
			lock.l_type = F_WRLCK;
			lock.l_whence = SEEK_SET;
			while (fcntl(fStore.fWriteLockFd, F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
			}
		}
	}
	void Release()
	{
		if (!fActive)
			return;
		if (fStore.fWriteLockFd >= 0) {
			struct flock lock = {};
			lock.l_type = F_UNLCK;
			lock.l_whence = SEEK_SET;
			fcntl(fStore.fWriteLockFd, F_OFD_SETLK, &lock);
		}
		fActive = false;
		fStore.fWriteLock.unlock();
	}

private:
	AttributeStore& fStore;
	bool fActive;
};

AttributeStore::AttributeStore() : fDatabase(nullptr), fDatabasePid(0), fBackend(&fSystemBackend) {}

XattrBackend&
AttributeStore::_Backend()
{
	return *fBackend;
}

void
AttributeStore::SetBackendForTesting(XattrBackend* backend)
{
	fBackend = backend != nullptr ? backend : &fSystemBackend;
}

std::string
AttributeStore::DatabasePath()
{
	std::lock_guard<std::mutex> lock(fLock);
	if (fDatabasePath.empty())
		fDatabasePath = user_data_home() + "/corvale/attributes.db";
	return fDatabasePath;
}

// Called with fLock held. With `create` unset, a store that does not exist yet is
// B_ENTRY_NOT_FOUND: nothing was ever written to it.
status_t
AttributeStore::_Database(bool create, sqlite3** db)
{
	// A forked child must not use its parent's connection; it opens its own (the old handle
	// is left alone: closing it could disturb the parent's locks).
	if (fDatabase != nullptr && fDatabasePid != getpid())
		fDatabase = nullptr;
	if (fDatabase != nullptr) {
		*db = fDatabase;
		return B_OK;
	}
	if (fDatabasePath.empty())
		fDatabasePath = user_data_home() + "/corvale/attributes.db";
	if (!create && access(fDatabasePath.c_str(), F_OK) != 0)
		return B_ENTRY_NOT_FOUND;
	status_t status = make_folders(path_parent(fDatabasePath), 0700);
	if (status != B_OK)
		return status;

	sqlite3* handle = nullptr;
	int result = sqlite3_open_v2(fDatabasePath.c_str(), &handle,
	    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
	if (result != SQLITE_OK) {
		sqlite3_close(handle);
		return status_from_sqlite(result);
	}
	sqlite3_busy_timeout(handle, 30000);
	static const char kSchema[] = "PRAGMA journal_mode=WAL;"
	                              "PRAGMA synchronous=NORMAL;"
	                              "CREATE TABLE IF NOT EXISTS nodes("
	                              " key TEXT PRIMARY KEY,"
	                              " device INTEGER NOT NULL,"
	                              " inode INTEGER NOT NULL,"
	                              " generation INTEGER NOT NULL DEFAULT 0,"
	                              " path BLOB);"
	                              "CREATE INDEX IF NOT EXISTS nodes_by_path ON nodes(path);"
	                              "CREATE TABLE IF NOT EXISTS attrs("
	                              " key TEXT NOT NULL,"
	                              " name BLOB NOT NULL,"
	                              " type INTEGER NOT NULL,"
	                              " value BLOB NOT NULL,"
	                              " PRIMARY KEY(key, name));"
	                              // Nodes the last collection could not find.
	                              "CREATE TABLE IF NOT EXISTS missing(key TEXT PRIMARY KEY);";
	// Switching to WAL needs a moment alone with the file: another process opening it at the
	// same time gets SQLITE_BUSY without the busy handler being asked, so retry here.
	for (int attempt = 0; attempt < 500; attempt++) {
		result = sqlite3_exec(handle, kSchema, nullptr, nullptr, nullptr);
		if ((result & 0xff) != SQLITE_BUSY && (result & 0xff) != SQLITE_LOCKED)
			break;
		usleep(2000);
	}
	if (result != SQLITE_OK) {
		sqlite3_close(handle);
		return status_from_sqlite(result);
	}
	fDatabase = handle;
	fDatabasePid = getpid();
	*db = handle;
	return B_OK;
}

// Records (or replaces) who owns a key: its node, generation check and last known path.
static status_t
record_owner(sqlite3* db, const std::string& key, const node_ref& node, int64 generation,
    const std::string& path)
{
	Statement record(db, "INSERT OR REPLACE INTO nodes(key, device, inode, generation, path)"
	                     " VALUES(?1, ?2, ?3, ?4, ?5)");
	record.Bind(1, key);
	record.Bind(2, (int64)node.device);
	record.Bind(3, (int64)node.node);
	record.Bind(4, generation);
	record.BindBlob(5, path);
	return status_from_sqlite(record.Step());
}

// The key a node's overflow rows would have, without making one: B_ENTRY_NOT_FOUND when the
// node has none (and so no overflow values).
status_t
AttributeStore::_KeyOf(const AttrTarget& target, Key* key)
{
	if (!target.IsLink()) {
		std::string id;
		int result = get_whole(_Backend(), target, kIdName, &id);
		if (result == 0 && !id.empty()) {
			key->value = id;
			key->byId = true;
			return B_OK;
		}
		if (result == 0 || result == -ENODATA)
			return B_ENTRY_NOT_FOUND;
		if (result != -ENOTSUP)
			return status_from_errno(-result);
	}
	key->value = fallback_key(target.st);
	key->byId = false;
	key->generation = generation_of(target);
	return B_OK;
}

// The key for a write, made when missing; called inside a write transaction, so that ids are
// made, forked and adopted by one process at a time.
status_t
AttributeStore::_KeyForWrite(const AttrTarget& target, Key* key)
{
	sqlite3* db = fDatabase;
	node_ref self = target.NodeRef();
	XattrBackend& backend = _Backend();

	for (int attempt = 0; attempt < 4; attempt++) {
		status_t status = _KeyOf(target, key);
		if (status == B_ENTRY_NOT_FOUND) {
			// No id yet: make one. XATTR_CREATE, so a concurrent maker's id is never lost.
			std::string id = random_id();
			int result = backend.Set(
			    target.fd, target.path.c_str(), kIdName, id.data(), id.size(), XATTR_CREATE);
			if (result == -EEXIST)
				continue;
			if (result == -ENOSPC) {
				// The node's xattr space is full: our marker is the one thing we may drop.
				backend.Remove(target.fd, target.path.c_str(), kMarkerName);
				result = backend.Set(
				    target.fd, target.path.c_str(), kIdName, id.data(), id.size(), XATTR_CREATE);
				if (result == -EEXIST)
					continue;
			}
			if (result != 0)
				return result == -ENOSPC || result == -E2BIG ? B_DEVICE_FULL
				                                             : status_from_errno(-result);
			status = record_owner(db, id, self, 0, target.path);
			if (status != B_OK)
				return status;
			key->value = id;
			key->byId = true;
			return B_OK;
		}
		if (status != B_OK)
			return status;

		Statement select(db, "SELECT device, inode, generation, path FROM nodes WHERE key = ?1");
		select.Bind(1, key->value);
		int step = select.Step();
		if (step != SQLITE_ROW && step != SQLITE_DONE)
			return status_from_sqlite(step);
		bool known = step == SQLITE_ROW;

		if (!key->byId) {
			// Device + inode: a different birth time means the inode was reused.
			if (known && select.Int(2) != key->generation) {
				Statement drop(db, "DELETE FROM attrs WHERE key = ?1");
				drop.Bind(1, key->value);
				drop.Step();
			}
			return record_owner(db, key->value, self, key->generation, target.path);
		}

		node_ref owner = known ? node_ref((dev_t)select.Int(0), (ino_t)select.Int(1)) : node_ref();
		std::string ownerPath = known ? select.Blob(3) : std::string();
		if (known && owner == self) {
			if (ownerPath != target.path) {
				Statement update(db, "UPDATE nodes SET path = ?2 WHERE key = ?1");
				update.Bind(1, key->value);
				update.BindBlob(2, target.path);
				update.Step();
			}
			return B_OK;
		}
		if (!known) {
			return record_owner(db, key->value, self, 0, target.path);
		}

		// The id came with a copy (or with a move to another volume): the rows are forked. The
		// owner's recorded path going stale does not prove it gone, since it may have been
		// renamed without the layer seeing it; rows a gone owner leaves are freed by Collect.
		std::string id = random_id();
		status = record_owner(db, id, self, 0, target.path);
		if (status != B_OK)
			return status;
		Statement copy(db, "INSERT INTO attrs(key, name, type, value)"
		                   " SELECT ?1, name, type, value FROM attrs WHERE key = ?2");
		copy.Bind(1, id);
		copy.Bind(2, key->value);
		status = status_from_sqlite(copy.Step());
		if (status != B_OK)
			return status;
		key->value = id;
		key->forked = true;
		return B_OK;
	}
	return B_BUSY;
}

status_t
AttributeStore::_ReadOverflow(
    const AttrTarget& target, const char* name, type_code* type, std::string* value, bool* found)
{
	*found = false;
	Key key;
	status_t status = _KeyOf(target, &key);
	if (status == B_ENTRY_NOT_FOUND)
		return B_OK;
	if (status != B_OK)
		return status;

	std::lock_guard<std::mutex> lock(fLock);
	sqlite3* db;
	status = _Database(false, &db);
	if (status == B_ENTRY_NOT_FOUND)
		return B_OK;
	if (status != B_OK)
		return status;
	if (!key.byId) {
		Statement check(db, "SELECT generation FROM nodes WHERE key = ?1");
		check.Bind(1, key.value);
		// Rows of an earlier node that had this inode are not this node's.
		if (check.Step() != SQLITE_ROW || check.Int(0) != key.generation)
			return B_OK;
	}
	Statement select(db, "SELECT type, value FROM attrs WHERE key = ?1 AND name = ?2");
	select.Bind(1, key.value);
	select.BindBlob(2, std::string(name));
	int step = select.Step();
	if (step == SQLITE_ROW) {
		*type = (type_code)select.Int(0);
		*value = select.Blob(1);
		*found = true;
		return B_OK;
	}
	return step == SQLITE_DONE ? B_OK : status_from_sqlite(step);
}

// Runs `work` in a write transaction with the node's key (made, forked or adopted as needed),
// starting over when another process holds the store. Called with fLock held.
status_t
AttributeStore::_InWriteTransaction(
    sqlite3* db, const AttrTarget& target, const std::function<status_t(const Key&)>& work)
{
	for (int attempt = 0; attempt < 20; attempt++) {
		Transaction transaction(db);
		status_t status = transaction.InitCheck();
		if (status == B_BUSY)
			continue;
		if (status != B_OK)
			return status;
		Key key;
		status = _KeyForWrite(target, &key);
		if (status == B_OK)
			status = work(key);
		if (status == B_OK)
			status = transaction.Commit();
		if (status == B_OK && key.forked) {
			// Only now may the node point at its own rows: set earlier, a crash or a failed
			// commit would leave it with an id that has none. Writers of a node with overflow
			// values are serialized, so nobody forks it in between.
			int result = _Backend().Set(target.fd, target.path.c_str(), kIdName,
			    key.value.data(), key.value.size(), XATTR_REPLACE);
			if (result != 0)
				return status_from_errno(-result);
		}
		if (status != B_BUSY)
			return status;
	}
	return B_BUSY;
}

status_t
AttributeStore::_WriteOverflow(
    const AttrTarget& target, const std::string& name, type_code type, const std::string& value)
{
	std::lock_guard<std::mutex> lock(fLock);
	sqlite3* db;
	status_t status = _Database(true, &db);
	if (status != B_OK)
		return status;
	return _InWriteTransaction(db, target, [&](const Key& key) {
		Statement upsert(db, "INSERT OR REPLACE INTO attrs(key, name, type, value)"
		                     " VALUES(?1, ?2, ?3, ?4)");
		upsert.Bind(1, key.value);
		upsert.BindBlob(2, name);
		upsert.Bind(3, (int64)type);
		upsert.BindBlob(4, value);
		return status_from_sqlite(upsert.Step());
	});
}

status_t
AttributeStore::_RemoveOverflow(const AttrTarget& target, const std::string& name, bool* removed)
{
	*removed = false;
	Key key;
	status_t status = _KeyOf(target, &key);
	if (status == B_ENTRY_NOT_FOUND)
		return B_OK;
	if (status != B_OK)
		return status;

	std::lock_guard<std::mutex> lock(fLock);
	sqlite3* db;
	status = _Database(false, &db);
	if (status == B_ENTRY_NOT_FOUND)
		return B_OK;
	if (status != B_OK)
		return status;
	{
		// Nothing stored under the key: no need to fork a copy's rows just to remove nothing.
		Statement probe(db, "SELECT 1 FROM attrs WHERE key = ?1 AND name = ?2");
		probe.Bind(1, key.value);
		probe.BindBlob(2, name);
		if (probe.Step() != SQLITE_ROW)
			return B_OK;
	}
	return _InWriteTransaction(db, target, [&](const Key& writeKey) {
		Statement drop(db, "DELETE FROM attrs WHERE key = ?1 AND name = ?2");
		drop.Bind(1, writeKey.value);
		drop.BindBlob(2, name);
		status_t result = status_from_sqlite(drop.Step());
		*removed = result == B_OK && sqlite3_changes(db) > 0;
		return result;
	});
}

// Whether the caller may change this node's attributes, asked before a value goes to the
// overflow store: the store must never let through what the file system would have refused.
// xattr writes need write access to the node and refuse immutable and append-only ones; a
// link's attributes need write access to its folder (whoever may replace the link).
status_t
AttributeStore::_CheckWritable(const AttrTarget& target)
{
	if (target.IsLink()) {
		std::string folder = path_parent(target.path);
		if (faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0)
			return status_from_errno(errno);
		return B_OK;
	}
	std::string path = target.fd >= 0 ? "/proc/self/fd/" + std::to_string(target.fd) : target.path;
	if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
		return status_from_errno(errno);
	int fd = target.fd;
	bool opened = false;
	if (fd < 0) {
		fd = open(target.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
		opened = fd >= 0;
	}
	if (fd >= 0) {
		int flags = 0;
		bool refused = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
		               (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
		if (opened)
			close(fd);
		if (refused)
			return B_PERMISSION_DENIED;
	}
	return B_OK;
}

// #pragma mark - the API

status_t
AttributeStore::ReadValue(
    const AttrTarget& target, const char* name, type_code* type, std::string* value)
{
	status_t status = check_name(name);
	if (status != B_OK)
		return status;
	XattrBackend& backend = _Backend();
	if (!target.IsLink()) {
		const Mirror* mirror = mirror_for_name(name);
		if (mirror != nullptr) {
			int result = get_whole(backend, target, mirror->xattr, value);
			if (result == 0) {
				// Another tool may have stored the terminator; we keep exactly one.
				if (value->empty() || (*value)[value->size() - 1] != '\0')
					*value += '\0';
				*type = mirror->type;
				return B_OK;
			}
			if (result != -ENODATA && result != -ENOTSUP)
				return status_from_errno(-result);
		}
		std::string xattr = typed_xattr_name(name);
		if (xattr.size() <= kXattrNameMax) {
			std::string stored;
			int result = get_whole(backend, target, xattr.c_str(), &stored);
			if (result == 0) {
				decode_value(std::move(stored), type, value);
				return B_OK;
			}
			if (result != -ENODATA && result != -ENOTSUP)
				return status_from_errno(-result);
		}
	}
	bool found;
	status = _ReadOverflow(target, name, type, value, &found);
	if (status != B_OK)
		return status;
	return found ? B_OK : (status_t)B_ENTRY_NOT_FOUND;
}

ssize_t
AttributeStore::Read(
    const AttrTarget& target, const char* name, off_t offset, void* buffer, size_t size)
{
	if (offset < 0 || (buffer == nullptr && size > 0))
		return B_BAD_VALUE;
	type_code type;
	std::string value;
	status_t status = ReadValue(target, name, &type, &value);
	if (status != B_OK)
		return status;
	if ((uint64)offset >= value.size())
		return 0;
	size_t length = min_c(size, value.size() - (size_t)offset);
	memcpy(buffer, value.data() + offset, length);
	return (ssize_t)length;
}

status_t
AttributeStore::GetInfo(const AttrTarget& target, const char* name, attr_info* info)
{
	if (info == nullptr)
		return B_BAD_VALUE;
	type_code type;
	std::string value;
	status_t status = ReadValue(target, name, &type, &value);
	if (status != B_OK)
		return status;
	info->type = type;
	info->size = (off_t)value.size();
	return B_OK;
}

ssize_t
AttributeStore::Write(const AttrTarget& target, const char* name, type_code type, off_t offset,
    const void* buffer, size_t size)
{
	status_t status = check_name(name);
	if (status != B_OK)
		return status;
	if (offset < 0 || (buffer == nullptr && size > 0))
		return B_BAD_VALUE;
	if ((uint64)offset + size > (uint64)INT32_MAX)
		return B_NO_MEMORY;

	std::string value;
	if (offset > 0) {
		// A partial write patches the current value, whatever its type was.
		type_code oldType;
		status = ReadValue(target, name, &oldType, &value);
		if (status != B_OK && status != B_ENTRY_NOT_FOUND)
			return status;
		if (value.size() < (size_t)offset + size)
			value.resize((size_t)offset + size, '\0');
		memcpy(value.data() + offset, buffer, size);
	} else if (size > 0)
		value.assign(static_cast<const char*>(buffer), size);

	XattrBackend& backend = _Backend();
	const Mirror* mirror = mirror_for_name(name);
	bool plain = mirror != nullptr && type == mirror->type && is_plain_string(value);
	std::string typedName = typed_xattr_name(name);
	bool overflow = target.IsLink() || (!plain && typedName.size() > kXattrNameMax);
	Key key;
	WriteSerializer serializer(*this, target.IsLink() || _KeyOf(target, &key) == B_OK);

	if (!overflow) {
		int result;
		if (plain)
			result = backend.Set(
			    target.fd, target.path.c_str(), mirror->xattr, value.data(), value.size() - 1, 0);
		else {
			std::string stored = encode_value(type, value);
			result = backend.Set(
			    target.fd, target.path.c_str(), typedName.c_str(), stored.data(), stored.size(), 0);
		}
		if (result == 0) {
			// Drop the other places an older value may still be.
			if (mirror != nullptr)
				backend.Remove(
				    target.fd, target.path.c_str(), plain ? typedName.c_str() : mirror->xattr);
			if (serializer.Active()) {
				bool removed;
				_RemoveOverflow(target, name, &removed);
			}
			serializer.Release();
			_Changed(target, name, kAttrWritten);
			return (ssize_t)size;
		}
		if (!is_capacity_refusal(-result))
			return status_from_errno(-result);
		overflow = true;
		serializer.Acquire();
	}

	status = _CheckWritable(target);
	if (status != B_OK)
		return status;
	status = _WriteOverflow(target, name, type, value);
	if (status != B_OK)
		return status;
	if (!target.IsLink()) {
		// The new value is safely stored; now an older one in the xattrs must not shadow it.
		backend.Remove(target.fd, target.path.c_str(), typedName.c_str());
		if (mirror != nullptr)
			backend.Remove(target.fd, target.path.c_str(), mirror->xattr);
	}
	serializer.Release();
	_Changed(target, name, kAttrWritten);
	return (ssize_t)size;
}

status_t
AttributeStore::Remove(const AttrTarget& target, const char* name)
{
	status_t status = check_name(name);
	if (status != B_OK)
		return status;
	XattrBackend& backend = _Backend();
	Key key;
	bool hasKey = _KeyOf(target, &key) == B_OK;
	WriteSerializer serializer(*this, hasKey);
	bool removedAny = false;
	if (!target.IsLink()) {
		const Mirror* mirror = mirror_for_name(name);
		std::string typedName = typed_xattr_name(name);
		const char* names[2] = {mirror != nullptr ? mirror->xattr : nullptr,
		    typedName.size() <= kXattrNameMax ? typedName.c_str() : nullptr};
		for (const char* xattr : names) {
			if (xattr == nullptr)
				continue;
			int result = backend.Remove(target.fd, target.path.c_str(), xattr);
			if (result == 0)
				removedAny = true;
			else if (result != -ENODATA && result != -ENOTSUP)
				return status_from_errno(-result);
		}
	}
	// The overflow store may hold the value too (a crash between the two steps of a move).
	bool removedOverflow = false;
	if (hasKey) {
		status = removedAny ? B_OK : _CheckWritable(target);
		if (status == B_OK)
			status = _RemoveOverflow(target, name, &removedOverflow);
		if (status != B_OK && !removedAny)
			return status;
	}
	serializer.Release();
	if (!removedAny && !removedOverflow)
		return B_ENTRY_NOT_FOUND;
	_Changed(target, name, kAttrRemoved);
	return B_OK;
}

status_t
AttributeStore::Rename(const AttrTarget& target, const char* oldName, const char* newName)
{
	status_t status = check_name(oldName);
	if (status == B_OK)
		status = check_name(newName);
	if (status != B_OK)
		return status;
	type_code type;
	std::string value;
	status = ReadValue(target, oldName, &type, &value);
	if (status != B_OK)
		return status;
	if (strcmp(oldName, newName) == 0)
		return B_OK;
	ssize_t written = Write(target, newName, type, 0, value.data(), value.size());
	if (written < 0)
		return (status_t)written;
	return Remove(target, oldName);
}

status_t
AttributeStore::ListNames(const AttrTarget& target, std::vector<std::string>* names)
{
	if (names == nullptr)
		return B_BAD_VALUE;
	names->clear();
	if (!target.IsLink()) {
		std::vector<std::string> xattrs;
		int result = list_xattrs(_Backend(), target, &xattrs);
		if (result != 0 && result != -ENOTSUP)
			return status_from_errno(-result);
		for (const std::string& xattr : xattrs) {
			std::string name;
			if (attribute_name_of(xattr.c_str(), &name))
				names->push_back(std::move(name));
		}
	}

	Key key;
	if (_KeyOf(target, &key) == B_OK) {
		std::lock_guard<std::mutex> lock(fLock);
		sqlite3* db;
		if (_Database(false, &db) == B_OK) {
			bool current = key.byId;
			if (!key.byId) {
				Statement check(db, "SELECT generation FROM nodes WHERE key = ?1");
				check.Bind(1, key.value);
				current = check.Step() == SQLITE_ROW && check.Int(0) == key.generation;
			}
			if (current) {
				Statement select(db, "SELECT name FROM attrs WHERE key = ?1 ORDER BY rowid");
				select.Bind(1, key.value);
				while (select.Step() == SQLITE_ROW)
					names->push_back(select.Blob(0));
			}
		}
	}

	// A name can be in two places for a moment (a crash between the two steps of a move).
	std::unordered_set<std::string> seen;
	std::vector<std::string> unique;
	for (std::string& name : *names) {
		if (seen.insert(name).second)
			unique.push_back(std::move(name));
	}
	*names = std::move(unique);
	return B_OK;
}

status_t
AttributeStore::ReadMarker(const AttrTarget& target, int32* change, std::string* name)
{
	std::string marker;
	int result = get_whole(_Backend(), target, kMarkerName, &marker);
	if (result != 0)
		return status_from_errno(-result);
	if (marker.empty())
		return B_BAD_DATA;
	if (change != nullptr)
		*change = (uint8)marker[0];
	if (name != nullptr)
		*name = marker.substr(1);
	return B_OK;
}

void
AttributeStore::_Changed(const AttrTarget& target, const char* name, int32 change)
{
	XattrBackend& backend = _Backend();
	bool bumped = false;
	if (!target.IsLink()) {
		std::string marker(1, (char)change);
		if (strlen(name) <= kMarkerNameLimit)
			marker += name;
		int result = backend.Set(
		    target.fd, target.path.c_str(), kMarkerName, marker.data(), marker.size(), 0);
		// A full xattr space: removing the old marker is a change watchers see, too.
		bumped = result == 0 || backend.Remove(target.fd, target.path.c_str(), kMarkerName) == 0;
	}
	if (!bumped) {
		// Setting the times to what they are changes only the ctime, and inotify reports it.
		struct stat st;
		if (lstat(target.path.c_str(), &st) == 0) {
			struct timespec times[2] = {st.st_atim, st.st_mtim};
			utimensat(AT_FDCWD, target.path.c_str(), times, AT_SYMLINK_NOFOLLOW);
		}
	}

	std::vector<ListenerEntry> listeners;
	{
		std::lock_guard<std::mutex> lock(fLock);
		listeners = fListeners;
	}
	node_ref node = target.NodeRef();
	for (const ListenerEntry& entry : listeners)
		entry.listener(node, name, change, entry.cookie);
}

void
AttributeStore::AddListener(Listener listener, void* cookie)
{
	std::lock_guard<std::mutex> lock(fLock);
	fListeners.push_back({listener, cookie});
}

void
AttributeStore::RemoveListener(Listener listener, void* cookie)
{
	std::lock_guard<std::mutex> lock(fLock);
	for (auto it = fListeners.begin(); it != fListeners.end(); ++it) {
		if (it->listener == listener && it->cookie == cookie) {
			fListeners.erase(it);
			return;
		}
	}
}

int32
AttributeStore::CountOverflowValuesForTesting(const AttrTarget& target)
{
	Key key;
	if (_KeyOf(target, &key) != B_OK)
		return -1;
	std::lock_guard<std::mutex> lock(fLock);
	sqlite3* db;
	if (_Database(false, &db) != B_OK)
		return 0;
	Statement count(db, "SELECT count(*) FROM attrs WHERE key = ?1");
	count.Bind(1, key.value);
	return count.Step() == SQLITE_ROW ? (int32)count.Int(0) : -1;
}

} // namespace BPrivate
