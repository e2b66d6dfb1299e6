/*
 * Keeps the user's MIME type records as text files and merges them with the shipped types. Lookup
 * reads the user's record through a cache checked against the file's stat data, then fills its
 * unset fields from the shipped record. Install and Delete take fLock first and the store's lock
 * file second, which keeps out both other threads and other processes. ReadUserRecord and
 * WriteUserRecord lock nothing themselves and depend on their callers for it. Writes and deletes
 * raise a generation counter by which caches elsewhere can notice that they are stale.
 */
#include "storage/mime/MimeDatabase.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kits::mime {

namespace {

// Counts this process's changes only; a record changed by another process is noticed through the
// stat check in ReadUserRecord.
std::atomic<uint64> sGeneration{0};

const char kMagic[] = "corvale-mime-type 1";

std::string
lower(std::string text)
{
	for (char& c : text)
		c = (char)tolower((unsigned char)c);
	return text;
}

// Tabs separate fields and newlines end lines, so neither may appear raw in a value. The backslash
// is escaped as well, which lets split_fields undo the result exactly.
std::string
escape(const std::string& text)
{
	std::string out;
	out.reserve(text.size());
	for (char c : text) {
		if (c == '\\')
			out += "\\\\";
		else if (c == '\t')
			out += "\\t";
		else if (c == '\n')
			out += "\\n";
		else
			out += c;
	}
	return out;
}

std::vector<std::string>
split_fields(const std::string& line)
{
	// Starting with one empty field means f[0] exists even for an empty line, and a trailing tab
	// yields an empty last field.
	std::vector<std::string> fields(1);
	for (size_t i = 0; i < line.size(); i++) {
		char c = line[i];
		if (c == '\t') {
			fields.emplace_back();
		} else if (c == '\\' && i + 1 < line.size()) {
			char e = line[++i];
			// Any other escaped character stands for itself, which is how a doubled backslash
			// becomes one again.
			fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e;
		} else {
			fields.back() += c;
		}
	}
	return fields;
}

std::string
to_hex(const std::vector<uint8>& bytes)
{
	static const char kDigits[] = "0123456789abcdef";
	std::string out;
	out.reserve(bytes.size() * 2);
	for (uint8 b : bytes) {
		out += kDigits[b >> 4];
		out += kDigits[b & 15];
	}
	return out;
}

bool
from_hex(const std::string& text, std::vector<uint8>* out)
{
	if (text.size() % 2 != 0)
		return false;
	out->clear();
	out->reserve(text.size() / 2);
	for (size_t i = 0; i < text.size(); i += 2) {
		// Both characters are checked because strtoul alone would also accept a pair such as "+5"
		// or " 5".
		int high = isxdigit((unsigned char)text[i]) ? 0 : -1;
		int low = isxdigit((unsigned char)text[i + 1]) ? 0 : -1;
		if (high < 0 || low < 0)
			return false;
		out->push_back((uint8)strtoul(text.substr(i, 2).c_str(), nullptr, 16));
	}
	return true;
}

// The number must reach to the end of the text and fit 64 bits: "12x", an empty field and an
// overflowing value all fail.
bool
to_int(const std::string& text, int64* out)
{
	if (text.empty())
		return false;
	char* end = nullptr;
	errno = 0;
	long long value = strtoll(text.c_str(), &end, 10);
	if (errno != 0 || *end != '\0')
		return false;
	*out = value;
	return true;
}

// A type's file in the store; the type has been checked for syntax by BMimeType, but the
// store guards itself against names that would leave its folder.
bool
record_path(const std::string& type, std::string* path)
{
	// The lower-case key makes "Text/Plain" and "text/plain" share one file.
	std::string key = lower(type);
	if (key.empty() || key[0] == '.' || key.find("..") != std::string::npos ||
	    key.find('\0') != std::string::npos)
		return false;
	size_t slash = key.find('/');
	std::string super = slash == std::string::npos ? key : key.substr(0, slash);
	std::string sub = slash == std::string::npos ? "" : key.substr(slash + 1);
	// Refuses an empty half or a second slash: "text/", "/plain" and "a/b/c" get no path.
	if (super.empty() || sub.find('/') != std::string::npos ||
	    (slash != std::string::npos && sub.empty()))
		return false;
	// A supertype's own record sits beside its subtypes' folder.
	*path = Database::StoreFolder() + "/" + super + (sub.empty() ? "/.supertype" : "/" + sub);
	return true;
}

// Creates the folder ahead of each slash but not the last component, which may be a file name. A
// caller that wants the whole path as folders ends it with a slash, as LockStore does.
status_t
make_folders(const std::string& path)
{
	for (size_t i = 1; i < path.size(); i++) {
		if (path[i] != '/')
			continue;
		std::string part = path.substr(0, i);
		if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
			return status_from_errno(errno);
	}
	return B_OK;
}

} // namespace

std::string
format_record(const TypeRecord& record)
{
	std::ostringstream out;
	out << kMagic << "\n";
	out << "type\t" << escape(record.type) << "\n";
	// An unset field writes no line, while a set but empty attribute or extension list still
	// writes its key. parse_record needs the difference to tell "not given" from "given as empty".
	if (record.shortDescription)
		out << "short\t" << escape(*record.shortDescription) << "\n";
	if (record.longDescription)
		out << "long\t" << escape(*record.longDescription) << "\n";
	for (const auto& [verb, signature] : record.preferredApps)
		out << "app\t" << verb << "\t" << escape(signature) << "\n";
	if (record.attributes) {
		out << "attributes\n";
		for (const AttrDescription& a : *record.attributes) {
			out << "attr\t" << escape(a.name) << "\t" << escape(a.publicName) << "\t" << a.type
			    << "\t" << (a.viewable ? 1 : 0) << "\t" << (a.editable ? 1 : 0) << "\t" << a.width
			    << "\t" << a.alignment << "\n";
		}
	}
	if (record.extensions) {
		out << "extensions";
		for (const std::string& e : *record.extensions)
			out << "\t" << escape(e);
		out << "\n";
	}
	if (record.largeIcon)
		out << "icon32\t" << to_hex(*record.largeIcon) << "\n";
	if (record.miniIcon)
		out << "icon16\t" << to_hex(*record.miniIcon) << "\n";
	return out.str();
}

bool
parse_record(const std::string& text, TypeRecord* out)
{
	std::istringstream in(text);
	std::string line;
	if (!std::getline(in, line) || line != kMagic)
		return false;
	// Filled aside, so the caller's record stays untouched when a later line turns out malformed.
	TypeRecord record;
	while (std::getline(in, line)) {
		if (line.empty())
			continue;
		std::vector<std::string> f = split_fields(line);
		const std::string& key = f[0];
		// Where a field count is tested, a line with the wrong count is passed over like one with
		// an unknown key.
		if (key == "type" && f.size() == 2) {
			record.type = f[1];
		} else if (key == "short" && f.size() == 2) {
			record.shortDescription = f[1];
		} else if (key == "long" && f.size() == 2) {
			record.longDescription = f[1];
		} else if (key == "app" && f.size() == 3) {
			int64 verb = 0;
			if (!to_int(f[1], &verb))
				return false;
			record.preferredApps[(int32)verb] = f[2];
		} else if (key == "attributes") {
			record.attributes.emplace();
		} else if (key == "attr" && f.size() == 8) {
			// An attr line starts the list itself when no "attributes" line came before it.
			if (!record.attributes)
				record.attributes.emplace();
			AttrDescription a;
			int64 type, viewable, editable, width, alignment;
			if (!to_int(f[3], &type) || !to_int(f[4], &viewable) || !to_int(f[5], &editable) ||
			    !to_int(f[6], &width) || !to_int(f[7], &alignment))
				return false;
			a.name = f[1];
			a.publicName = f[2];
			a.type = (type_code)type;
			a.viewable = viewable != 0;
			a.editable = editable != 0;
			a.width = (int32)width;
			a.alignment = (int32)alignment;
			record.attributes->push_back(a);
		} else if (key == "extensions") {
			// f[0] is the key, so a bare "extensions" line gives a list that is set but empty.
			record.extensions.emplace(f.begin() + 1, f.end());
		} else if (key == "icon32" && f.size() == 2) {
			std::vector<uint8> bytes;
			if (!from_hex(f[1], &bytes))
				return false;
			record.largeIcon = bytes;
		} else if (key == "icon16" && f.size() == 2) {
			std::vector<uint8> bytes;
			if (!from_hex(f[1], &bytes))
				return false;
			record.miniIcon = bytes;
		}
		// Unknown keys are left for newer versions of the layer.
	}
	if (record.type.empty())
		return false;
	*out = std::move(record);
	return true;
}

Database&
Database::Default()
{
	// Created on first use, which C++ makes thread-safe, and never destroyed, so it outlives other
	// statics at exit.
	static Database* sDatabase = new Database;
	return *sDatabase;
}

std::string
Database::StoreFolder()
{
	const char* data = getenv("XDG_DATA_HOME");
	std::string base;
	// A relative XDG_DATA_HOME is ignored, and the folder below $HOME serves instead.
	if (data && *data == '/')
		base = data;
	else if (const char* home = getenv("HOME"))
		base = std::string(home) + "/.local/share";
	else
		base = "/tmp";
	return base + "/corvale/mime";
}

// A missing, unreadable or malformed file drops its cache entry and returns false. With fresh set
// the cached copy is not used, though the newly read record still goes into the cache.
bool
Database::ReadUserRecord(const std::string& type, TypeRecord* out, bool fresh)
{
	std::string path;
	if (!record_path(type, &path))
		return false;
	struct stat st;
	if (stat(path.c_str(), &st) != 0) {
		fCache.erase(path);
		return false;
	}
	CacheEntry& entry = fCache[path];
	int64 mtime = (int64)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
	// The inode is compared too, because a write renames a new file into place and that file may
	// match the old one in size and time.
	if (!fresh && entry.exists && entry.mtime == mtime && entry.inode == (int64)st.st_ino &&
	    entry.size == (int64)st.st_size) {
		*out = entry.record;
		return true;
	}
	FILE* file = fopen(path.c_str(), "re");
	if (file == nullptr) {
		fCache.erase(path);
		return false;
	}
	std::string text;
	char buffer[4096];
	size_t got;
	while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
		text.append(buffer, got);
	fclose(file);
	TypeRecord record;
	if (!parse_record(text, &record)) {
		fCache.erase(path);
		return false;
	}
	entry.exists = true;
	entry.mtime = mtime;
	entry.inode = (int64)st.st_ino;
	entry.size = (int64)st.st_size;
	entry.record = record;
	*out = std::move(record);
	return true;
}

// The acquire load pairs with the release in each increment, so a caller that sees a new count
// also sees what the writing thread did before it.
uint64
Database::Generation()
{
	return sGeneration.load(std::memory_order_acquire);
}

status_t
Database::WriteUserRecord(const TypeRecord& record)
{
	std::string path;
	if (!record_path(record.type, &path))
		return B_BAD_VALUE;
	status_t status = make_folders(path);
	if (status != B_OK)
		return status;
	// Written beside the target and renamed over it, so a reader finds the whole old record or the
	// whole new one.
	std::string temp = path + ".XXXXXX";
	int fd = mkstemp(temp.data());
	if (fd < 0)
		return status_from_errno(errno);
	std::string text = format_record(record);
	const char* data = text.data();
	size_t left = text.size();
	// write may accept only part of the text or be interrupted by a signal, so the loop goes on
	// from the first byte not yet taken.
	while (left > 0) {
		ssize_t written = write(fd, data, left);
		if (written < 0) {
			if (errno == EINTR)
				continue;
			status = status_from_errno(errno);
			break;
		}
		data += written;
		left -= (size_t)written;
	}
	// Each later step keeps the first error, and close runs in any case, so the descriptor is
	// released even after a failed write.
	if (status == B_OK && fsync(fd) != 0)
		status = status_from_errno(errno);
	if (close(fd) != 0 && status == B_OK)
		status = status_from_errno(errno);
	if (status == B_OK && rename(temp.c_str(), path.c_str()) != 0)
		status = status_from_errno(errno);
	if (status != B_OK)
		unlink(temp.c_str());
	// Dropped after a failure as well, so the next lookup goes by what the disk holds.
	fCache.erase(path);
	// After the change: a cache that read the old record under the old count drops it.
	sGeneration.fetch_add(1, std::memory_order_acq_rel);
	return status;
}

// Waits until no other process holds the lock. On B_OK the caller owns *fd and must hand it to
// UnlockStore; on an error nothing is left open.
status_t
Database::LockStore(int* fd)
{
	std::string folder = StoreFolder();
	status_t status = make_folders(folder + "/");
	if (status != B_OK)
		return status;
	*fd = open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	if (*fd < 0)
		return status_from_errno(errno);
	while (flock(*fd, LOCK_EX) != 0) {
		if (errno != EINTR) {
			status = status_from_errno(errno);
			close(*fd);
			return status;
		}
	}
	return B_OK;
}

void
Database::UnlockStore(int fd)
{
	flock(fd, LOCK_UN);
	close(fd);
}

namespace {

const TypeRecord*
find_shipped(const std::string& type)
{
	std::string key = lower(type);
	for (const TypeRecord& record : shipped_types()) {
		if (lower(record.type) == key)
			return &record;
	}
	return nullptr;
}

template <typename T>
void
fill(std::optional<T>& field, const std::optional<T>& fallback)
{
	// A field that is set but empty counts as the user's choice and is kept.
	if (!field && fallback)
		field = fallback;
}

} // namespace

bool
Database::Lookup(const std::string& type, TypeRecord* out)
{
	TypeRecord user;
	bool hasUser;
	{
		// The lock covers the cache and the file read; the merge below works on a local copy and
		// needs none.
		std::lock_guard<std::mutex> guard(fLock);
		hasUser = ReadUserRecord(type, &user);
	}
	const TypeRecord* shipped = find_shipped(type);
	if (!hasUser && shipped == nullptr)
		return false;
	if (!hasUser) {
		*out = *shipped;
		return true;
	}
	if (shipped != nullptr) {
		// The shipped spelling wins, whatever letter case the user's record was stored with.
		user.type = shipped->type;
		fill(user.shortDescription, shipped->shortDescription);
		fill(user.longDescription, shipped->longDescription);
		fill(user.attributes, shipped->attributes);
		fill(user.extensions, shipped->extensions);
		fill(user.largeIcon, shipped->largeIcon);
		fill(user.miniIcon, shipped->miniIcon);
		// emplace leaves an existing verb alone, so the user's application stays and shipped ones
		// only fill gaps.
		for (const auto& [verb, signature] : shipped->preferredApps)
			user.preferredApps.emplace(verb, signature);
	}
	*out = std::move(user);
	return true;
}

bool
Database::Has(const std::string& type)
{
	TypeRecord record;
	return Lookup(type, &record);
}

bool
Database::HasSupertype(const std::string& supertype)
{
	std::string key = lower(supertype);
	for (const TypeRecord& record : shipped_types()) {
		std::string t = lower(record.type);
		// For "text", "text/plain" matches by the slash at position 4, while "textile/x" does not.
		if (t.compare(0, key.size(), key) == 0 && (t.size() == key.size() || t[key.size()] == '/'))
			return true;
	}
	struct stat st;
	std::string folder = StoreFolder() + "/" + key;
	// The folder alone is enough, so a supertype still counts after the last record in it was
	// deleted.
	return !key.empty() && key.find('/') == std::string::npos && key[0] != '.' &&
	       stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

status_t
Database::Install(const std::string& type)
{
	std::lock_guard<std::mutex> guard(fLock);
	int lockFd = -1;
	status_t status = LockStore(&lockFd);
	if (status != B_OK)
		return status;
	TypeRecord record;
	// Read afresh under the lock file, since another process may have installed the type
	// meanwhile. Only the user's store is asked, so a type that is merely shipped can still be
	// installed.
	if (ReadUserRecord(type, &record, true)) {
		UnlockStore(lockFd);
		return B_FILE_EXISTS;
	}
	record.type = type;
	status = WriteUserRecord(record);
	UnlockStore(lockFd);
	return status;
}

status_t
Database::Delete(const std::string& type)
{
	std::lock_guard<std::mutex> guard(fLock);
	std::string path;
	if (!record_path(type, &path))
		return B_BAD_VALUE;
	int lockFd = -1;
	status_t status = LockStore(&lockFd);
	if (status != B_OK)
		return status;
	// Only the user's file goes: a shipped type remains known to Lookup with its shipped values,
	// and deleting one without a user record returns the unlink error.
	status = unlink(path.c_str()) == 0 ? B_OK : status_from_errno(errno);
	fCache.erase(path);
	sGeneration.fetch_add(1, std::memory_order_acq_rel);
	UnlockStore(lockFd);
	return status;
}

} // namespace kits::mime
