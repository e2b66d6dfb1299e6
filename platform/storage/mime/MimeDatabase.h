// The layer's own file-type database: what the shared MIME-info database does not keep.
//
// Each type we know something about has one record: descriptions, the preferred application
// per verb (by signature), attribute descriptions, file extensions and the two CMAP8 icons.
// Records come from two places, merged field by field: the user's store, one small text file
// per type under $XDG_DATA_HOME/corvale/mime/<supertype>/<subtype> (lower-case names), and the
// definitions shipped with the layer (storage/mime/ShippedTypes.cpp). A field the user's record
// sets wins; a field it leaves unset falls back to the shipped one. Files are replaced by
// rename, so a reader never sees half a record, and writers of different processes take a
// lock file in the store and read the record afresh under it (never from this process's
// cache), so that read-modify-write cycles do not lose each other's fields.
//
// One process-wide instance (Database::Default), safe to use from any thread.
#pragma once

#include <support/SupportDefs.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kits::mime {

struct AttrDescription
{
	std::string name;
	std::string publicName;
	type_code type = 0;
	bool viewable = true;
	bool editable = false;
	int32 width = 60;
	int32 alignment = 0; // B_ALIGN_LEFT
};

struct TypeRecord
{
	std::string type; // as first written (keeps its case: "application/x-vnd.Be-query")
	std::optional<std::string> shortDescription;
	std::optional<std::string> longDescription;
	std::map<int32, std::string> preferredApps; // verb → signature
	std::optional<std::vector<AttrDescription>> attributes;
	std::optional<std::vector<std::string>> extensions;
	std::optional<std::vector<uint8>> largeIcon; // 32×32 CMAP8, 1024 bytes
	std::optional<std::vector<uint8>> miniIcon;  // 16×16 CMAP8, 256 bytes
};

// The definitions that come with the layer.
const std::vector<TypeRecord>& shipped_types();

class Database
{
public:
	static Database& Default();

	// The merged record of the user's store and the shipped definitions; false when neither
	// knows the type. `type` is compared without regard to case.
	bool Lookup(const std::string& type, TypeRecord* out);

	// Whether the user's store or the shipped definitions have the type.
	bool Has(const std::string& type);

	// Whether any type of ours has this supertype.
	bool HasSupertype(const std::string& supertype);

	// Creates an empty user record; B_FILE_EXISTS when the user's store already has one.
	status_t Install(const std::string& type);

	// Removes the user's record; B_ENTRY_NOT_FOUND when there is none. Shipped definitions
	// cannot be removed: they show again once the user's record is gone.
	status_t Delete(const std::string& type);

	// Changes the user's record (creating it when missing) under the store's lock: `change`
	// gets the user's record as stored, never the merged one.
	template <typename F> status_t Update(const std::string& type, F change)
	{
		std::lock_guard<std::mutex> guard(fLock);
		int lockFd = -1;
		status_t status = LockStore(&lockFd);
		if (status != B_OK)
			return status;
		TypeRecord record;
		if (!ReadUserRecord(type, &record, true))
			record.type = type;
		change(record);
		status = WriteUserRecord(record);
		UnlockStore(lockFd);
		return status;
	}

	// A count of this process's changes to the user's store (writes and removals), for caches
	// built on records (the tracker icons).
	static uint64 Generation();

	// The store's folder ($XDG_DATA_HOME/corvale/mime), read from the environment each call
	// so that tests with a private home see their own.
	static std::string StoreFolder();

private:
	Database() = default;

	// With `fresh`, the file is read whatever the cache holds: the cache's check (time, inode,
	// size) can miss another process's write, which a read-modify-write must never undo.
	bool ReadUserRecord(const std::string& type, TypeRecord* out, bool fresh = false);
	status_t WriteUserRecord(const TypeRecord& record);
	status_t LockStore(int* fd);
	void UnlockStore(int fd);

	struct CacheEntry
	{
		bool exists = false;
		int64 mtime = 0;
		int64 inode = 0;
		int64 size = 0;
		TypeRecord record;
	};

	std::mutex fLock;
	std::map<std::string, CacheEntry> fCache; // by store path
};

// The record file format, exposed for tests: lines of tab-separated fields with `\\`, `\t`
// and `\n` escaped.
std::string format_record(const TypeRecord& record);
bool parse_record(const std::string& text, TypeRecord* out);

} // namespace kits::mime
