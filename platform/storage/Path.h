// BPath: an absolute path name.
//
// A plain string holder, so a path may name something that does not exist. Setting a path
// that is relative or contains ".", "..", doubled or trailing slashes normalises it (as does
// `normalize`): the path is made absolute against the working folder and its folder part is
// resolved on disk (links followed), which must then exist. A clean absolute path is taken as
// it is, without touching the disk. Flattened, a path is its bytes with a terminating NUL,
// under B_STRING_TYPE (no ref is involved, so it means the same in every process). Leaf() of
// "/" is "/". Used by one thread at a time.
#pragma once

#include <storage/EntryRef.h>

#include <string>

class BDirectory;
class BEntry;

class BPath
{
public:
	BPath();
	BPath(const BPath& path);
	BPath(const entry_ref* ref);
	BPath(const BEntry* entry);
	BPath(const char* dir, const char* leaf = nullptr, bool normalize = false);
	BPath(const BDirectory* dir, const char* leaf, bool normalize = false);
	virtual ~BPath();

	status_t InitCheck() const;

	status_t SetTo(const entry_ref* ref);
	status_t SetTo(const BEntry* entry);
	status_t SetTo(const char* path, const char* leaf = nullptr, bool normalize = false);
	status_t SetTo(const BDirectory* dir, const char* leaf = nullptr, bool normalize = false);
	void Unset();

	// Appends a relative path ("" and null change nothing).
	status_t Append(const char* path, bool normalize = false);

	// Null when not initialised.
	const char* Path() const;
	const char* Leaf() const;
	status_t GetParent(BPath* path) const;
	bool IsAbsolute() const;

	bool operator==(const BPath& item) const;
	bool operator==(const char* path) const;
	bool operator!=(const BPath& item) const { return !(*this == item); }
	bool operator!=(const char* path) const { return !(*this == path); }
	BPath& operator=(const BPath& item);
	BPath& operator=(const char* path);

	// The flattenable protocol.
	bool IsFixedSize() const { return false; }
	type_code TypeCode() const;
	ssize_t FlattenedSize() const;
	status_t Flatten(void* buffer, ssize_t size) const;
	bool AllowsTypeCode(type_code code) const;
	status_t Unflatten(type_code code, const void* buffer, ssize_t size);

private:
	std::string fPath;
	status_t fStatus;
};
