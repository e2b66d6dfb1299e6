#include <storage/AttributeStore.h>
#include <storage/AttributeStorePrivate.h>

#include <storage/PathRegistry.h>
#include <storage/StorageDefs.h>
#include <storage/StoragePrivate.h>
#include <storage/Trash.h>
#include <support/TypeConstants.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <memory>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <zlib.h>

namespace BPrivate {

using namespace attr_store;

namespace {

const char kMarkerName[] = "user.!c.m";
const size_t kHeaderSize = 8;
const uint8 kHeaderMagic[3] = {0x7f, 'K', 'A'};
const uint8 kFormatVersion = 1;
// The header's version for a compressed value: a 4-byte big-endian length, then zlib data.
const uint8 kCompressedVersion = 2;
// Values this long or longer are offered compressed when that makes them smaller.
const size_t kCompressFrom = 128;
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
	if (value.size() >= kCompressFrom && value.size() <= UINT32_MAX) {
		// Compressed before the file system judges its size, so more values stay in the file.
		uLongf length = compressBound(value.size());
		std::string packed(4 + length, '\0');
		for (int i = 0; i < 4; i++)
			packed[i] = (char)(value.size() >> (24 - 8 * i));
		if (compress2((Bytef*)packed.data() + 4, &length, (const Bytef*)value.data(),
		        value.size(), Z_BEST_COMPRESSION) == Z_OK &&
		    4 + length < value.size()) {
			packed.resize(4 + length);
			out[3] = (char)kCompressedVersion;
			return out + packed;
		}
	}
	out += value;
	return out;
}

// The value of a compressed payload; false when it is damaged.
bool
uncompress_value(const char* data, size_t size, std::string* value)
{
	if (size < 4)
		return false;
	uLongf length = 0;
	for (int i = 0; i < 4; i++)
		length = (length << 8) | (uint8)data[i];
	// zlib expands at most about 1032 times: a larger claim is damage, not a value.
	if (length > (uLongf)(size - 4) * 1032 + 64)
		return false;
	std::string out(length, '\0');
	uLongf got = length;
	if (uncompress((Bytef*)out.data(), &got, (const Bytef*)data + 4, size - 4) != Z_OK ||
	    got != length)
		return false;
	*value = std::move(out);
	return true;
}

// A stored xattr value: ours carry the header, anything else is another program's raw bytes.
void
decode_value(std::string&& stored, type_code* type, std::string* value)
{
	if (stored.size() >= kHeaderSize && memcmp(stored.data(), kHeaderMagic, 3) == 0 &&
	    ((uint8)stored[3] == kFormatVersion || (uint8)stored[3] == kCompressedVersion)) {
		type_code code = 0;
		for (int i = 0; i < 4; i++)
			code = (code << 8) | (uint8)stored[4 + i];
		if ((uint8)stored[3] == kFormatVersion) {
			*type = code;
			*value = stored.substr(kHeaderSize);
			return;
		}
		if (uncompress_value(stored.data() + kHeaderSize, stored.size() - kHeaderSize, value)) {
			*type = code;
			return;
		}
		// Damaged: the raw bytes, as for a value we did not write.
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
const char kStampName[] = "user.!c.v";

static std::atomic<bool> sBirthTimes(true);

// The birth time where the file system keeps one, else 0.
static int64
birth_time_of(int fd, const char* path, int flags)
{
	struct statx stx;
	if (sBirthTimes.load(std::memory_order_relaxed) &&
	    statx(fd, path, flags, STATX_BTIME, &stx) == 0 && (stx.stx_mask & STATX_BTIME) != 0)
		return (int64)stx.stx_btime.tv_sec * 1000000000 + stx.stx_btime.tv_nsec;
	return 0;
}

// Without birth times: a link never changes, so its modification time and its target tell
// it from a later link that got its inode; files and folders have the inode's generation
// number where the file system keeps one (ext2/3/4). Tagged so that they never equal a
// birth time, and never 0 (which records made before these checks have).
static int64
identity_of(int fd, const char* path, int flags)
{
	struct stat st;
	if (fstatat(fd, path, &st, flags) != 0)
		return 0;
	const uint64 kTag = 1ull << 62;
	if (S_ISLNK(st.st_mode)) {
		char target[PATH_MAX];
		ssize_t length = readlinkat(fd, path, target, sizeof(target));
		uint64 hash = 1469598103934665603ull;
		auto mix = [&hash](const void* data, size_t size) {
			for (size_t i = 0; i < size; i++)
				hash = (hash ^ static_cast<const uint8*>(data)[i]) * 1099511628211ull;
		};
		mix(&st.st_mtim.tv_sec, sizeof(st.st_mtim.tv_sec));
		mix(&st.st_mtim.tv_nsec, sizeof(st.st_mtim.tv_nsec));
		if (length > 0)
			mix(target, length);
		return (int64)((hash >> 2) | kTag);
	}
	if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
		return 0;
	// A descriptor of our own: the caller's may be one the ioctl does not take (O_PATH).
	std::string at = path[0] == '\0' ? "/proc/self/fd/" + std::to_string(fd) : std::string(path);
	int own = openat(path[0] == '\0' ? AT_FDCWD : fd, at.c_str(),
	    O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (path[0] == '\0' ? 0 : O_NOFOLLOW));
	if (own < 0)
		return 0;
	int version = 0;
	bool known = ioctl(own, FS_IOC_GETVERSION, &version) == 0;
	close(own);
	return known ? (int64)(kTag | (1ull << 61) | (uint32)version) : 0;
}

static int64
generation_at(int fd, const char* path, int flags)
{
	int64 birth = birth_time_of(fd, path, flags);
	return birth != 0 ? birth : identity_of(fd, path, flags);
}

int64
generation_of(const std::string& path)
{
	return generation_at(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

// An open node may have been renamed since: the path could name nothing, or another node.
int64
generation_of(const AttrTarget& target)
{
	if (target.fd >= 0)
		return generation_at(target.fd, "", AT_EMPTY_PATH);
	return generation_of(target.path);
}

bool
is_valid_id(const std::string& id)
{
	if (id.size() != 32)
		return false;
	for (char c : id) {
		if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
			return false;
	}
	return true;
}

int64
stamp_of(XattrBackend& backend, const AttrTarget& target)
{
	std::string stamp;
	if (get_whole(backend, target, kStampName, &stamp) != 0 || stamp.empty() || stamp.size() > 18)
		return 0;
	int64 version = 0;
	for (char c : stamp) {
		if (c < '0' || c > '9')
			return 0;
		version = version * 10 + (c - '0');
	}
	return version;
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

// The overflow manifest: a node's record, in its own xattrs, of the values that live in the
// overflow store (name, type, size), so that another account or machine still lists them.
// Each entry: name length (2 bytes), name, type (4), size (8), all big-endian.
const char kManifestName[] = "user.!c.o";

std::vector<manifest_entry>
read_manifest(XattrBackend& backend, const AttrTarget& target)
{
	std::vector<manifest_entry> entries;
	std::string data;
	if (target.IsLink() || get_whole(backend, target, kManifestName, &data) != 0)
		return entries;
	size_t at = 0;
	while (at + 2 <= data.size()) {
		size_t length = (uint8)data[at] << 8 | (uint8)data[at + 1];
		at += 2;
		if (at + length + 12 > data.size())
			break;
		manifest_entry entry;
		entry.name = data.substr(at, length);
		at += length;
		for (int i = 0; i < 4; i++)
			entry.type = (entry.type << 8) | (uint8)data[at++];
		for (int i = 0; i < 8; i++)
			entry.size = (entry.size << 8) | (uint8)data[at++];
		entries.push_back(std::move(entry));
	}
	return entries;
}

// Sets (present) or drops the entry of one name; best effort: a file system that cannot hold
// the manifest leaves it as it was (the values are still in the store for this account).
void
update_manifest(XattrBackend& backend, const AttrTarget& target, const std::string& name,
    bool present, type_code type, uint64 size)
{
	if (target.IsLink())
		return;
	std::vector<manifest_entry> entries = read_manifest(backend, target);
	bool changed = false, found = false;
	for (auto it = entries.begin(); it != entries.end();) {
		if (it->name != name) {
			++it;
			continue;
		}
		found = true;
		if (!present) {
			it = entries.erase(it);
			changed = true;
			continue;
		}
		if (it->type != type || it->size != size) {
			it->type = type;
			it->size = size;
			changed = true;
		}
		++it;
	}
	if (present && !found && name.size() <= 0xffff) {
		entries.push_back(manifest_entry{name, type, size});
		changed = true;
	}
	if (!changed)
		return;
	if (entries.empty()) {
		backend.Remove(target.fd, target.path.c_str(), kManifestName);
		return;
	}
	std::string data;
	for (const manifest_entry& entry : entries) {
		data += (char)(entry.name.size() >> 8);
		data += (char)entry.name.size();
		data += entry.name;
		for (int i = 0; i < 4; i++)
			data += (char)(entry.type >> (24 - 8 * i));
		for (int i = 0; i < 8; i++)
			data += (char)(entry.size >> (56 - 8 * i));
	}
	backend.Set(target.fd, target.path.c_str(), kManifestName, data.data(), data.size(), 0);
}

bool
manifest_lookup(XattrBackend& backend, const AttrTarget& target, const char* name,
    manifest_entry* out)
{
	for (manifest_entry& entry : read_manifest(backend, target)) {
		if (entry.name == name) {
			*out = std::move(entry);
			return true;
		}
	}
	return false;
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

namespace {

// How long a call waits for another process (a held node, a database in use) before it
// gives up with B_BUSY.
const bigtime_t kWaitLimit = 5000000;

bigtime_t
now_us()
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (bigtime_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

} // namespace

status_t
AttributeStore::NodeLock::Acquire(const AttrTarget& target, bool exclusive)
{
	Release();
	int fd = fStore._AcquireLockFile();
	if (fd < 0)
		return B_OK; // no lock file to be had (a read-only home): nothing to serialize with
	uint64 hash = ((uint64)stable_device_id(target.st.st_dev) * 0x9E3779B97F4A7C15ull) ^
	              ((uint64)target.st.st_ino * 0xC2B2AE3D27D4EB4Full);
	off_t offset = (off_t)((hash >> 34) & 0x3fffffff);
	struct flock lock = {};
	lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
	lock.l_whence = SEEK_SET;
	lock.l_start = offset;
	lock.l_len = 1;
	int result;
	while ((result = fcntl(fd, F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
	}
	if (result != 0 && errno != EAGAIN && errno != EACCES) {
		// A file system without such locks: go on as without a lock file.
		fStore._ReleaseLockFile(fd);
		return B_OK;
	}
	if (result != 0) {
		// Held: wait in the kernel's queue (fair, unlike polling) on a thread of its own, so
		// that the wait can be given up. A waiter given up releases and closes what it gets.
		struct Waiter
		{
			std::mutex mutex;
			std::condition_variable done;
			bool finished = false;
			bool acquired = false;
			bool abandoned = false;
		};
		auto waiter = std::make_shared<Waiter>();
		try {
			std::thread([waiter, fd, lock]() mutable {
				int got;
				while ((got = fcntl(fd, F_OFD_SETLKW, &lock)) != 0 && errno == EINTR) {
				}
				std::lock_guard<std::mutex> guard(waiter->mutex);
				waiter->finished = true;
				waiter->acquired = got == 0;
				if (waiter->abandoned) {
					close(fd); // drops the lock with the description
					return;
				}
				waiter->done.notify_all();
			}).detach();
		} catch (const std::system_error&) {
			fStore._ReleaseLockFile(fd);
			return B_NO_MEMORY;
		}
		std::unique_lock<std::mutex> guard(waiter->mutex);
		waiter->done.wait_for(
		    guard, std::chrono::microseconds(kWaitLimit), [&] { return waiter->finished; });
		if (!waiter->finished) {
			waiter->abandoned = true;
			return B_BUSY;
		}
		if (!waiter->acquired) {
			guard.unlock();
			fStore._ReleaseLockFile(fd);
			return B_OK; // as above: locks not to be had
		}
	}
	fFd = fd;
	fOffset = offset;
	return B_OK;
}

void
AttributeStore::NodeLock::Release()
{
	if (fFd < 0)
		return;
	struct flock lock = {};
	lock.l_type = F_UNLCK;
	lock.l_whence = SEEK_SET;
	lock.l_start = fOffset;
	lock.l_len = 1;
	fcntl(fFd, F_OFD_SETLK, &lock);
	fStore._ReleaseLockFile(fFd);
	fFd = -1;
}

AttributeStore::AttributeStore() :
    fPid(getpid()), fEpoch(1), fDatabaseKnown(false), fDatabaseDevice(0), fDatabaseInode(0),
    fBackend(&fSystemBackend)
{
}

void
AttributeStore::SetBirthTimesForTesting(bool available)
{
	sBirthTimes.store(available);
}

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

// The store's file under the user's data folder; "" when there is no usable home.
static std::string
store_database_path()
{
	std::string data = user_data_home();
	return data.empty() ? data : data + "/corvale/attributes.db";
}

std::string
AttributeStore::DatabasePath()
{
	std::lock_guard<std::mutex> lock(fLock);
	if (fDatabasePath.empty())
		fDatabasePath = store_database_path();
	return fDatabasePath;
}

namespace {

// The schema, with what older stores lack added.
int
set_up_schema(sqlite3* handle)
{
	static const char kSchema[] = "PRAGMA journal_mode=WAL;"
	                              "PRAGMA synchronous=NORMAL;"
	                              "CREATE TABLE IF NOT EXISTS nodes("
	                              " key TEXT PRIMARY KEY,"
	                              " device INTEGER NOT NULL,"
	                              " inode INTEGER NOT NULL,"
	                              " generation INTEGER NOT NULL DEFAULT 0,"
	                              " path BLOB,"
	                              " version INTEGER NOT NULL DEFAULT 0);"
	                              "CREATE INDEX IF NOT EXISTS nodes_by_path ON nodes(path);"
	                              "CREATE TABLE IF NOT EXISTS attrs("
	                              " key TEXT NOT NULL,"
	                              " name BLOB NOT NULL,"
	                              " type INTEGER NOT NULL,"
	                              " value BLOB NOT NULL,"
	                              " PRIMARY KEY(key, name));"
	                              // Nodes the last collection could not find.
	                              "CREATE TABLE IF NOT EXISTS missing(key TEXT PRIMARY KEY);"
	                              // Values an id's owner replaced or removed, as they were
	                              // up to `version`, for copies that carry the id too.
	                              "CREATE TABLE IF NOT EXISTS history("
	                              " key TEXT NOT NULL,"
	                              " name BLOB NOT NULL,"
	                              " version INTEGER NOT NULL,"
	                              " present INTEGER NOT NULL,"
	                              " type INTEGER NOT NULL DEFAULT 0,"
	                              " value BLOB,"
	                              " PRIMARY KEY(key, name, version));"
	                              // The bound the last pruning of an id's history found.
	                              "CREATE TABLE IF NOT EXISTS pruning("
	                              " key TEXT PRIMARY KEY, below INTEGER NOT NULL);";
	int result = sqlite3_exec(handle, kSchema, nullptr, nullptr, nullptr);
	if (result != SQLITE_OK)
		return result;
	// Stores made before nodes had versions.
	{
		Statement probe(handle, "SELECT version FROM nodes LIMIT 0");
		if (probe.IsValid())
			return SQLITE_OK;
	}
	result = sqlite3_exec(handle, "ALTER TABLE nodes ADD COLUMN version INTEGER NOT NULL DEFAULT 0",
	    nullptr, nullptr, nullptr);
	if (result != SQLITE_OK) {
		// Another process may have just added it.
		Statement again(handle, "SELECT version FROM nodes LIMIT 0");
		if (again.IsValid())
			return SQLITE_OK;
	}
	return result;
}

} // namespace

// The database of this process for one thread. The file is checked on every call: one that
// was deleted or replaced is left for the one now at its place (made anew for writes).
status_t
AttributeStore::_AcquireDatabase(bool create, sqlite3** db, uint64* epoch)
{
	std::string path;
	for (int attempt = 0; attempt < 4; attempt++) {
		struct stat st;
		{
			std::lock_guard<std::mutex> lock(fLock);
			if (fPid != getpid()) {
				// A forked child must not use its parent's connections (closing them could
				// disturb the parent's locks) nor share its lock descriptions.
				fIdleDatabases.clear();
				for (int fd : fIdleLockFds)
					close(fd);
				fIdleLockFds.clear();
				fPid = getpid();
				fEpoch++;
				fDatabaseKnown = false;
			}
			if (fDatabasePath.empty())
				fDatabasePath = store_database_path();
			path = fDatabasePath;
			if (path.empty())
				return B_ENTRY_NOT_FOUND;
			bool present = stat(path.c_str(), &st) == 0;
			if (fDatabaseKnown &&
			    (!present || st.st_dev != fDatabaseDevice || st.st_ino != fDatabaseInode)) {
				for (sqlite3* handle : fIdleDatabases)
					sqlite3_close_v2(handle);
				fIdleDatabases.clear();
				fEpoch++;
				fDatabaseKnown = false;
			}
			if (!present && !create)
				return B_ENTRY_NOT_FOUND;
			if (fDatabaseKnown && !fIdleDatabases.empty()) {
				*db = fIdleDatabases.back();
				fIdleDatabases.pop_back();
				*epoch = fEpoch;
				return B_OK;
			}
			*epoch = fEpoch;
		}

		status_t status = make_folders(path_parent(path), 0700);
		if (status != B_OK)
			return status;
		sqlite3* handle = nullptr;
		int result = sqlite3_open_v2(path.c_str(), &handle,
		    SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX,
		    nullptr);
		if (result != SQLITE_OK) {
			sqlite3_close(handle);
			if (!create && (result & 0xff) == SQLITE_CANTOPEN)
				return B_ENTRY_NOT_FOUND;
			return status_from_sqlite(result);
		}
		sqlite3_busy_timeout(handle, 1000);
		// Switching to WAL needs a moment alone with the file: another process opening it at
		// the same time gets SQLITE_BUSY without the busy handler being asked, so retry here.
		bigtime_t deadline = now_us() + kWaitLimit;
		for (;;) {
			result = set_up_schema(handle);
			if (((result & 0xff) != SQLITE_BUSY && (result & 0xff) != SQLITE_LOCKED) ||
			    now_us() >= deadline)
				break;
			usleep(2000);
		}
		if (result != SQLITE_OK) {
			sqlite3_close(handle);
			return status_from_sqlite(result);
		}
		if (stat(path.c_str(), &st) != 0) {
			sqlite3_close(handle);
			continue; // gone again already
		}
		std::lock_guard<std::mutex> lock(fLock);
		if (fPid == getpid() && *epoch == fEpoch) {
			if (!fDatabaseKnown) {
				fDatabaseKnown = true;
				fDatabaseDevice = st.st_dev;
				fDatabaseInode = st.st_ino;
			}
			if (st.st_dev == fDatabaseDevice && st.st_ino == fDatabaseInode) {
				*db = handle;
				return B_OK;
			}
		}
		sqlite3_close(handle);
	}
	return B_BUSY;
}

void
AttributeStore::_ReleaseDatabase(sqlite3* db, uint64 epoch)
{
	std::lock_guard<std::mutex> lock(fLock);
	if (fPid != getpid())
		return; // opened before a fork, in the parent: left alone
	if (epoch == fEpoch && fIdleDatabases.size() < 8)
		fIdleDatabases.push_back(db);
	else
		sqlite3_close_v2(db);
}

int
AttributeStore::_AcquireLockFile()
{
	std::string path;
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fPid != getpid()) {
			fIdleDatabases.clear();
			for (int fd : fIdleLockFds)
				close(fd);
			fIdleLockFds.clear();
			fPid = getpid();
			fEpoch++;
			fDatabaseKnown = false;
		}
		if (!fIdleLockFds.empty()) {
			int fd = fIdleLockFds.back();
			fIdleLockFds.pop_back();
			return fd;
		}
		if (fDatabasePath.empty())
			fDatabasePath = store_database_path();
		if (fDatabasePath.empty()) {
			errno = ENOENT;
			return -1;
		}
		path = path_parent(fDatabasePath) + "/attributes.lock";
	}
	// Each thread holds its own open description: OFD locks of one description never
	// conflict with each other, those of two do, in one process as across processes.
	make_folders(path_parent(path), 0700);
	return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

void
AttributeStore::_ReleaseLockFile(int fd)
{
	std::lock_guard<std::mutex> lock(fLock);
	if (fPid == getpid() && fIdleLockFds.size() < 8)
		fIdleLockFds.push_back(fd);
	else if (fPid == getpid())
		close(fd);
}

// Records (or replaces) who owns a key: its node, generation check, last known path and the
// version of its rows.
static status_t
record_owner(sqlite3* db, const std::string& key, const node_ref& node, int64 generation,
    const std::string& path, int64 version = 0)
{
	Statement record(db, "INSERT OR REPLACE INTO nodes(key, device, inode, generation, path,"
	                     " version) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
	record.Bind(1, key);
	record.Bind(2, (int64)node.device);
	record.Bind(3, (int64)node.node);
	record.Bind(4, generation);
	record.BindBlob(5, path);
	record.Bind(6, version);
	return status_from_sqlite(record.Step());
}

// The key a node's overflow rows would have, without making one: B_ENTRY_NOT_FOUND when the
// node has none (and so no overflow values). An id xattr that is not one of ours (another
// tool's, or an empty one) counts as none; a write replaces it.
status_t
AttributeStore::_KeyOf(const AttrTarget& target, Key* key)
{
	if (!target.IsLink()) {
		std::string id;
		int result = get_whole(_Backend(), target, kIdName, &id);
		if (result == 0 && is_valid_id(id)) {
			key->value = id;
			key->byId = true;
			return B_OK;
		}
		if (result == 0) {
			key->invalidId = true;
			return B_ENTRY_NOT_FOUND;
		}
		if (result == -ENODATA)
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
AttributeStore::_KeyForWrite(sqlite3* db, const AttrTarget& target, Key* key)
{
	node_ref self = target.NodeRef();
	XattrBackend& backend = _Backend();

	for (int attempt = 0; attempt < 4; attempt++) {
		*key = Key();
		status_t status = _KeyOf(target, key);
		if (status == B_ENTRY_NOT_FOUND) {
			// No id yet: make one. XATTR_CREATE, so a concurrent maker's id is never lost
			// (an id that is not ours is replaced: writers hold the node, nobody races us).
			std::string id = random_id();
			int flags = key->invalidId ? XATTR_REPLACE : XATTR_CREATE;
			int result =
			    backend.Set(target.fd, target.path.c_str(), kIdName, id.data(), id.size(), flags);
			if (result == -EEXIST || result == -ENODATA)
				continue;
			if (result == -ENOSPC) {
				// The node's xattr space is full: our marker is the one thing we may drop.
				backend.Remove(target.fd, target.path.c_str(), kMarkerName);
				result = backend.Set(
				    target.fd, target.path.c_str(), kIdName, id.data(), id.size(), flags);
				if (result == -EEXIST || result == -ENODATA)
					continue;
			}
			if (result != 0)
				return result == -ENOSPC || result == -E2BIG ? B_DEVICE_FULL
				                                             : status_from_errno(-result);
			// A stamp left by another id means nothing for this one.
			backend.Remove(target.fd, target.path.c_str(), kStampName);
			status = record_owner(db, id, self, 0, target.path);
			if (status != B_OK)
				return status;
			*key = Key();
			key->value = id;
			key->byId = true;
			key->fresh = true;
			return B_OK;
		}
		if (status != B_OK)
			return status;

		Statement select(
		    db, "SELECT device, inode, generation, path, version FROM nodes WHERE key = ?1");
		select.Bind(1, key->value);
		int step = select.Step();
		if (step != SQLITE_ROW && step != SQLITE_DONE)
			return status_from_sqlite(step);
		bool known = step == SQLITE_ROW;

		if (!key->byId) {
			// Device + inode: a different generation means the inode was reused.
			if (known && !same_generation(select.Int(2), key->generation)) {
				Statement drop(db, "DELETE FROM attrs WHERE key = ?1");
				drop.Bind(1, key->value);
				drop.Step();
			}
			return record_owner(db, key->value, self, key->generation, target.path);
		}

		node_ref owner = known ? node_ref((dev_t)select.Int(0), (ino_t)select.Int(1)) : node_ref();
		std::string ownerPath = known ? select.Blob(3) : std::string();
		if (known && owner == self) {
			key->version = select.Int(4);
			if (ownerPath != target.path) {
				Statement update(db, "UPDATE nodes SET path = ?2 WHERE key = ?1");
				update.Bind(1, key->value);
				update.BindBlob(2, target.path);
				update.Step();
			}
			return B_OK;
		}
		if (!known)
			return record_owner(db, key->value, self, 0, target.path);

		// The id came with a copy (or with a move to another volume): the rows are forked, as
		// they were when the copy was made. The owner's recorded path going stale does not
		// prove it gone, since it may have been renamed without the layer seeing it; rows a
		// gone owner leaves are freed by Collect. The fresh id starts at the copy's version,
		// so that the stamp the copy carries stays true.
		int64 stamp = stamp_of(backend, target);
		std::string id = random_id();
		status = record_owner(db, id, self, 0, target.path, stamp);
		if (status != B_OK)
			return status;
		Statement changed(db, "INSERT INTO attrs(key, name, type, value)"
		                      " SELECT ?1, name, type, value FROM"
		                      " (SELECT name, present, type, value, min(version) FROM history"
		                      "  WHERE key = ?2 AND version >= ?3 GROUP BY name)"
		                      " WHERE present != 0");
		changed.Bind(1, id);
		changed.Bind(2, key->value);
		changed.Bind(3, stamp);
		status = status_from_sqlite(changed.Step());
		if (status != B_OK)
			return status;
		Statement same(db, "INSERT INTO attrs(key, name, type, value)"
		                   " SELECT ?1, name, type, value FROM attrs WHERE key = ?2 AND name NOT IN"
		                   " (SELECT name FROM history WHERE key = ?2 AND version >= ?3)");
		same.Bind(1, id);
		same.Bind(2, key->value);
		same.Bind(3, stamp);
		status = status_from_sqlite(same.Step());
		if (status != B_OK)
			return status;
		*key = Key();
		key->value = id;
		key->byId = true;
		key->forked = true;
		key->version = stamp;
		return B_OK;
	}
	return B_BUSY;
}

namespace {

// How a node sees the rows of its key: as their owner (the current rows), or as a copy that
// carries the id (the rows as they were at the version it carries).
struct View
{
	bool current = true;
	int64 version = 0;
};

// B_ENTRY_NOT_FOUND when the rows are not the node's at all (an inode reused).
status_t
view_of(sqlite3* db, XattrBackend& backend, const AttrTarget& target, const std::string& key,
    bool byId, int64 generation, View* view)
{
	Statement check(db, "SELECT device, inode, generation FROM nodes WHERE key = ?1");
	check.Bind(1, key);
	bool known = check.Step() == SQLITE_ROW;
	if (!byId) {
		// Rows of an earlier node that had this inode are not this node's.
		return known && same_generation(check.Int(2), generation) ? B_OK : B_ENTRY_NOT_FOUND;
	}
	if (known && node_ref((dev_t)check.Int(0), (ino_t)check.Int(1)) != target.NodeRef()) {
		view->current = false;
		view->version = stamp_of(backend, target);
	}
	return B_OK;
}

} // namespace

namespace {

// True when the node's xattrs can be listed and none of them is a user one.
bool
holds_no_user_xattr(XattrBackend& backend, const AttrTarget& target)
{
	char list[256];
	ssize_t size = backend.List(target.fd, target.path.c_str(), list, sizeof(list));
	if (size == 0)
		return true;
	if (size < 0)
		return false; // too long to list here (ERANGE), or no xattrs on this file system
	for (ssize_t start = 0; start < size;) {
		const char* name = list + start;
		size_t length = strnlen(name, size_t(size - start));
		if (strncmp(name, "user.", 5) == 0)
			return false;
		start += ssize_t(length) + 1;
	}
	return true;
}

} // namespace

status_t
AttributeStore::_ReadOverflow(const AttrTarget& target, const char* name, type_code* type,
    std::string* value, bool* found, bool* hasKey)
{
	*found = false;
	*hasKey = false;
	Key key;
	status_t status = _KeyOf(target, &key);
	if (status == B_ENTRY_NOT_FOUND)
		return B_OK;
	if (status != B_OK)
		return status;
	*hasKey = true;

	Connection connection(*this, false);
	status = connection.InitCheck();
	if (status == B_ENTRY_NOT_FOUND)
		return B_OK;
	if (status != B_OK)
		return status;
	sqlite3* db = connection.Database();
	View view;
	if (view_of(db, _Backend(), target, key.value, key.byId, key.generation, &view) != B_OK)
		return B_OK;
	if (!view.current) {
		Statement past(db, "SELECT present, type, value FROM history"
		                   " WHERE key = ?1 AND name = ?2 AND version >= ?3"
		                   " ORDER BY version LIMIT 1");
		past.Bind(1, key.value);
		past.BindBlob(2, std::string(name));
		past.Bind(3, view.version);
		int step = past.Step();
		if (step == SQLITE_ROW) {
			if (past.Int(0) == 0)
				return B_OK;
			*type = (type_code)past.Int(1);
			*value = past.Blob(2);
			*found = true;
			return B_OK;
		}
		if (step != SQLITE_DONE)
			return status_from_sqlite(step);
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

// Runs `work` (a change of `name`) in a write transaction with the node's key (made, forked or
// adopted as needed), starting over while another process holds the store, for a few seconds
// at most. The owner of an id keeps the value it replaces for copies of the node, under the
// version the rows had, and moves on to the next version.
status_t
AttributeStore::_InWriteTransaction(sqlite3* db, const AttrTarget& target, const std::string& name,
    const std::function<status_t(const Key&)>& work)
{
	bigtime_t deadline = now_us() + kWaitLimit;
	do {
		Transaction transaction(db);
		status_t status = transaction.InitCheck();
		if (status == B_BUSY)
			continue;
		if (status != B_OK)
			return status;
		Key key;
		status = _KeyForWrite(db, target, &key);
		bool versioned = status == B_OK && key.byId && !key.forked && !key.fresh;
		if (versioned) {
			Statement keep(db, "INSERT OR IGNORE INTO history(key, name, version, present, type,"
			                   " value) SELECT ?1, ?2, ?3, count(*), coalesce(max(type), 0),"
			                   " max(value) FROM attrs WHERE key = ?1 AND name = ?2");
			keep.Bind(1, key.value);
			keep.BindBlob(2, name);
			keep.Bind(3, key.version);
			status = status_from_sqlite(keep.Step());
			if (status == B_OK) {
				Statement bump(db, "UPDATE nodes SET version = ?2 WHERE key = ?1");
				bump.Bind(1, key.value);
				bump.Bind(2, key.version + 1);
				status = status_from_sqlite(bump.Step());
			}
		}
		if (status == B_OK)
			status = work(key);
		if (status == B_OK)
			status = transaction.Commit();
		if (status == B_OK && key.forked) {
			// Only now may the node point at its own rows: set earlier, a crash or a failed
			// commit would leave it with an id that has none. Writers hold the node, so
			// nobody forks it in between.
			int result = _Backend().Set(target.fd, target.path.c_str(), kIdName, key.value.data(),
			    key.value.size(), XATTR_REPLACE);
			if (result != 0)
				return status_from_errno(-result);
		}
		if (status == B_OK && versioned) {
			// What a copy made from now on carries.
			std::string stamp = std::to_string(key.version + 1);
			_Backend().Set(
			    target.fd, target.path.c_str(), kStampName, stamp.data(), stamp.size(), 0);
		}
		if (status != B_BUSY)
			return status;
	} while (now_us() < deadline);
	return B_BUSY;
}

status_t
AttributeStore::_WriteOverflow(
    const AttrTarget& target, const std::string& name, type_code type, const std::string& value)
{
	Connection connection(*this, true);
	status_t status = connection.InitCheck();
	if (status != B_OK)
		return status;
	sqlite3* db = connection.Database();
	return _InWriteTransaction(db, target, name, [&](const Key& key) {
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
	type_code type;
	std::string value;
	bool found, hasKey;
	// Nothing stored for the node: no need to fork a copy's rows just to remove nothing.
	status_t status = _ReadOverflow(target, name.c_str(), &type, &value, &found, &hasKey);
	if (status != B_OK || !found)
		return status;

	Connection connection(*this, false);
	status = connection.InitCheck();
	if (status == B_ENTRY_NOT_FOUND)
		return B_OK;
	if (status != B_OK)
		return status;
	sqlite3* db = connection.Database();
	status = _InWriteTransaction(db, target, name, [&](const Key& writeKey) {
		Statement drop(db, "DELETE FROM attrs WHERE key = ?1 AND name = ?2");
		drop.Bind(1, writeKey.value);
		drop.BindBlob(2, name);
		return status_from_sqlite(drop.Step());
	});
	*removed = status == B_OK;
	return status;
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

// The value as the node has it, without waiting for anyone: a writer moving it between its
// places at that moment can make it look missing (`mayMove` tells whether it could).
status_t
AttributeStore::_ReadValue(
    const AttrTarget& target, const char* name, type_code* type, std::string* value, bool* mayMove)
{
	XattrBackend& backend = _Backend();
	*mayMove = false;
	status_t status;
	if (!target.IsLink()) {
		const Mirror* mirror = mirror_for_name(name);
		if (mirror != nullptr) {
			*mayMove = true;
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
	bool found, hasKey;
	status = _ReadOverflow(target, name, type, value, &found, &hasKey);
	if (hasKey)
		*mayMove = true;
	if (status != B_OK && status != B_ENTRY_NOT_FOUND)
		return status;
	if (found && status == B_OK)
		return B_OK;
	// Listed by the node's manifest but not in this account's store: the value stayed with
	// the store of the account (or machine) that wrote it.
	manifest_entry entry;
	if (manifest_lookup(backend, target, name, &entry))
		return B_ATTRIBUTE_NOT_HERE;
	return status != B_OK ? status : (status_t)B_ENTRY_NOT_FOUND;
}

status_t
AttributeStore::ReadValue(
    const AttrTarget& target, const char* name, type_code* type, std::string* value)
{
	status_t status = check_name(name);
	if (status != B_OK)
		return status;
	// Most nodes carry no attribute at all; one listing says so at once. A node's values live in
	// its xattrs, or in the overflow store under its id xattr, and every write sets the new place
	// before it clears the old one: a node that lists no user xattr at that moment holds nothing.
	if (!target.IsLink() && holds_no_user_xattr(_Backend(), target))
		return B_ENTRY_NOT_FOUND;
	bool mayMove;
	status = _ReadValue(target, name, type, value, &mayMove);
	if ((status != B_ENTRY_NOT_FOUND && status != B_ATTRIBUTE_NOT_HERE) || !mayMove)
		return status;
	// Missing where it could have been moved between places under us: ask again while no
	// writer can be in the middle of it.
	NodeLock lock(*this);
	status = lock.Acquire(target, false);
	if (status != B_OK)
		return status;
	return _ReadValue(target, name, type, value, &mayMove);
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
	manifest_entry entry;
	if (status == B_ATTRIBUTE_NOT_HERE && manifest_lookup(_Backend(), target, name, &entry)) {
		// Listed and described, though its value is elsewhere.
		info->type = entry.type;
		info->size = (off_t)entry.size;
		return B_OK;
	}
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

	// Writers of a node go one at a time, across processes: a partial write patches the value
	// it read, and a value moving between places must not be undone by another's move.
	NodeLock lock(*this);
	status = lock.Acquire(target, true);
	if (status != B_OK)
		return status;

	std::string value;
	if (offset > 0) {
		// A partial write patches the current value, whatever its type was.
		type_code oldType;
		bool mayMove;
		status = _ReadValue(target, name, &oldType, &value, &mayMove);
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
	bool hasKey = target.IsLink() || _KeyOf(target, &key) == B_OK;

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
			if (hasKey) {
				bool removed;
				_RemoveOverflow(target, name, &removed);
				update_manifest(backend, target, name, false, 0, 0);
			}
			lock.Release();
			_Changed(target, name, kAttrWritten);
			return (ssize_t)size;
		}
		if (!is_capacity_refusal(-result))
			return status_from_errno(-result);
		overflow = true;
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
		update_manifest(backend, target, name, true, type, value.size());
	}
	lock.Release();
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
	NodeLock lock(*this);
	status = lock.Acquire(target, true);
	if (status != B_OK)
		return status;
	Key key;
	bool hasKey = _KeyOf(target, &key) == B_OK;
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
	// The manifest's entry goes too; a name only the manifest knows (its value kept by another
	// account) is removed with it.
	manifest_entry entry;
	if (!target.IsLink() && manifest_lookup(backend, target, name, &entry)) {
		status = removedAny || removedOverflow ? B_OK : _CheckWritable(target);
		if (status != B_OK)
			return status;
		update_manifest(backend, target, name, false, 0, 0);
		removedAny = true;
	}
	lock.Release();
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

// The names of the node's values in this account's overflow store, appended to names.
void
AttributeStore::_ListOverflow(const AttrTarget& target, std::vector<std::string>* names)
{
	Key key;
	if (_KeyOf(target, &key) == B_OK) {
		Connection connection(*this, false);
		sqlite3* db = connection.Database();
		View view;
		if (connection.InitCheck() == B_OK &&
		    view_of(db, _Backend(), target, key.value, key.byId, key.generation, &view) == B_OK) {
			std::unordered_set<std::string> gone;
			if (!view.current) {
				// A copy: names changed since it was made are as they were then.
				Statement past(db, "SELECT name, present, min(version) FROM history"
				                   " WHERE key = ?1 AND version >= ?2 GROUP BY name");
				past.Bind(1, key.value);
				past.Bind(2, view.version);
				while (past.Step() == SQLITE_ROW) {
					std::string name = past.Blob(0);
					if (past.Int(1) != 0)
						names->push_back(name);
					gone.insert(std::move(name));
				}
			}
			Statement select(db, "SELECT name FROM attrs WHERE key = ?1 ORDER BY rowid");
			select.Bind(1, key.value);
			while (select.Step() == SQLITE_ROW) {
				std::string name = select.Blob(0);
				if (gone.count(name) == 0)
					names->push_back(std::move(name));
			}
		}
	}
}

status_t
AttributeStore::ListOverflowNames(const AttrTarget& target, std::vector<std::string>* names)
{
	if (names == nullptr)
		return B_BAD_VALUE;
	names->clear();
	_ListOverflow(target, names);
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
			// Other tools may leave names that stand for no attribute ("user.!=").
			if (attribute_name_of(xattr.c_str(), &name) && !name.empty())
				names->push_back(std::move(name));
		}
	}

	_ListOverflow(target, names);

	// Values kept by another account's store are still listed.
	for (manifest_entry& entry : read_manifest(_Backend(), target))
		names->push_back(std::move(entry.name));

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
	Connection connection(*this, false);
	if (connection.InitCheck() != B_OK)
		return 0;
	Statement count(connection.Database(), "SELECT count(*) FROM attrs WHERE key = ?1");
	count.Bind(1, key.value);
	return count.Step() == SQLITE_ROW ? (int32)count.Int(0) : -1;
}

} // namespace BPrivate
