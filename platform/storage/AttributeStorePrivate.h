// Pieces of the attribute store shared by its sources (AttributeStore.cpp: the values;
// AttributeCollection.cpp: moves, removals and the collection of rows of deleted nodes).
#pragma once

#include <storage/AttributeStore.h>

#include <sqlite3.h>
#include <string>
#include <vector>

namespace BPrivate {

namespace attr_store {

// The xattr that holds a node's overflow id, and the one that holds the version of the
// id's rows the node last saw (what a copy made of it holds).
extern const char kIdName[];
extern const char kStampName[];

// Whether a stored id is one of ours (other tools may leave anything there).
bool is_valid_id(const std::string& id);
// The version in a node's stamp xattr (0 when it has none).
int64 stamp_of(XattrBackend& backend, const AttrTarget& target);

// The check against inode reuse for keys made of device and inode: of the node at `path`, or
// of the target's node (through its descriptor when it has one: its path may be stale).
int64 generation_of(const std::string& path);
int64 generation_of(const AttrTarget& target);

// Whether rows recorded with `recorded` belong to a node whose check is `current`. Records
// made before these checks existed have 0, as have nodes the file system gives no check for.
inline bool
same_generation(int64 recorded, int64 current)
{
	return recorded == current || recorded == 0;
}

// A whole xattr value; 0 or -errno.
int get_whole(
    XattrBackend& backend, const AttrTarget& target, const char* name, std::string* value);

// The node's manifest of its overflowed values ("user.!c.o"): names, types and sizes.
struct manifest_entry
{
	std::string name;
	type_code type = 0;
	uint64 size = 0;
};
extern const char kManifestName[];
std::vector<manifest_entry> read_manifest(XattrBackend& backend, const AttrTarget& target);
void update_manifest(XattrBackend& backend, const AttrTarget& target, const std::string& name,
    bool present, type_code type, uint64 size);
bool manifest_lookup(
    XattrBackend& backend, const AttrTarget& target, const char* name, manifest_entry* out);

// Small helpers around prepared statements.
class Statement
{
public:
	Statement(sqlite3* db, const char* sql) : fStatement(nullptr)
	{
		fResult = sqlite3_prepare_v2(db, sql, -1, &fStatement, nullptr);
	}
	~Statement() { sqlite3_finalize(fStatement); }

	bool IsValid() const { return fResult == SQLITE_OK; }
	void Bind(int index, const std::string& text)
	{
		sqlite3_bind_text(fStatement, index, text.data(), (int)text.size(), SQLITE_TRANSIENT);
	}
	void BindBlob(int index, const std::string& bytes)
	{
		sqlite3_bind_blob(fStatement, index, bytes.data(), (int)bytes.size(), SQLITE_TRANSIENT);
	}
	void Bind(int index, int64 value) { sqlite3_bind_int64(fStatement, index, value); }
	// SQLITE_ROW, SQLITE_DONE or an error.
	int Step() { return IsValid() ? sqlite3_step(fStatement) : fResult; }
	int64 Int(int column) { return sqlite3_column_int64(fStatement, column); }
	std::string Blob(int column)
	{
		const void* data = sqlite3_column_blob(fStatement, column);
		int size = sqlite3_column_bytes(fStatement, column);
		return data ? std::string(static_cast<const char*>(data), size) : std::string();
	}

private:
	sqlite3_stmt* fStatement;
	int fResult;
};

inline status_t
status_from_sqlite(int result)
{
	switch (result & 0xff) {
	case SQLITE_OK:
	case SQLITE_DONE:
	case SQLITE_ROW:
		return B_OK;
	case SQLITE_BUSY:
	case SQLITE_LOCKED:
		return B_BUSY;
	case SQLITE_NOMEM:
		return B_NO_MEMORY;
	case SQLITE_FULL:
		return B_DEVICE_FULL;
	case SQLITE_READONLY:
		return B_READ_ONLY_DEVICE;
	case SQLITE_PERM:
	case SQLITE_AUTH:
		return B_PERMISSION_DENIED;
	case SQLITE_CORRUPT:
	case SQLITE_NOTADB:
		return B_BAD_DATA;
	default:
		return B_IO_ERROR;
	}
}

} // namespace attr_store

struct AttributeStore::Key
{
	std::string value; // the random id, or "n:<device>:<inode>"
	bool byId = false;
	bool invalidId = false; // the node carries an id xattr that is not one of ours
	int64 generation = 0;
	// A fresh id forked from a copy's shared rows, to be set on the node once they are
	// committed (the node keeps the old id, and its values, until then).
	bool forked = false;
	// An id made just now: no copy can carry it yet.
	bool fresh = false;
	// For an id the node owns: the version of its rows (each change keeps the values it
	// replaces under the version they had, for copies made before it).
	int64 version = 0;
};

// A database connection for one thread, back to the store's pool when done.
class AttributeStore::Connection
{
public:
	Connection(AttributeStore& store, bool create) : fStore(store), fDatabase(nullptr), fEpoch(0)
	{
		fStatus = store._AcquireDatabase(create, &fDatabase, &fEpoch);
	}
	~Connection()
	{
		if (fDatabase != nullptr)
			fStore._ReleaseDatabase(fDatabase, fEpoch);
	}
	status_t InitCheck() const { return fStatus; }
	sqlite3* Database() const { return fDatabase; }

private:
	AttributeStore& fStore;
	sqlite3* fDatabase;
	uint64 fEpoch;
	status_t fStatus;
};

// A lock on one node, shared (readers) or exclusive (writers), across threads and processes:
// an OFD lock on a byte of the lock file beside the database, chosen by the node. Waits a
// few seconds at most, then gives B_BUSY.
class AttributeStore::NodeLock
{
public:
	NodeLock(AttributeStore& store) : fStore(store), fFd(-1), fOffset(0) {}
	~NodeLock() { Release(); }
	status_t Acquire(const AttrTarget& target, bool exclusive);
	void Release();

private:
	AttributeStore& fStore;
	int fFd;
	off_t fOffset;
};

class AttributeStore::Transaction
{
public:
	Transaction(sqlite3* db) : fDatabase(db), fOpen(false)
	{
		fResult = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
		fOpen = fResult == SQLITE_OK;
	}
	~Transaction()
	{
		if (fOpen)
			sqlite3_exec(fDatabase, "ROLLBACK", nullptr, nullptr, nullptr);
	}
	status_t InitCheck() const { return fOpen ? B_OK : attr_store::status_from_sqlite(fResult); }
	status_t Commit()
	{
		int result = sqlite3_exec(fDatabase, "COMMIT", nullptr, nullptr, nullptr);
		if (result == SQLITE_OK)
			fOpen = false;
		return attr_store::status_from_sqlite(result);
	}

private:
	sqlite3* fDatabase;
	bool fOpen;
	int fResult;
};

} // namespace BPrivate
