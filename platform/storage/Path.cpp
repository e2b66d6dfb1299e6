/*
 * Holds a path string together with a status, and keeps the string only while the status is B_OK.
 * Constructors and most setters funnel into SetTo, whose string form joins folder and leaf,
 * normalises the result where needed and stores it last. Refs and entries supply a finished path
 * instead. Any failed SetTo leaves the object unset, with the error as its status, and the
 * accessors check that status first.
 */
#include <storage/Path.h>

#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/PathRegistry.h>
#include <storage/StoragePrivate.h>
#include <support/TypeConstants.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

using namespace BPrivate;

namespace {

// The path with its folder part resolved on disk; the leaf is kept as written unless it is a
// dot, which is resolved with the rest.
status_t
normalize_path(const char* path, std::string* result)
{
	std::string absolute = path_absolute(path);
	// Trailing slashes go first, or the leaf would be empty: "/tmp/a//" becomes "/tmp/a" with leaf
	// "a". The size test keeps "/" itself.
	while (absolute.size() > 1 && absolute[absolute.size() - 1] == '/')
		absolute.erase(absolute.size() - 1);
	std::string leaf = path_leaf(absolute);
	std::string resolveMe = absolute;
	// A kept leaf need not exist, and if it is a link it is not followed. With "/a/b/.." the whole
	// path is resolved, as keeping ".." would leave it unnormalised.
	bool keepLeaf = leaf != "." && leaf != ".." && absolute != "/";
	if (keepLeaf)
		resolveMe = path_parent(absolute);
	// With a null buffer realpath allocates the result, which is freed below once it has been
	// copied.
	char* real = realpath(resolveMe.c_str(), nullptr);
	// ENOTDIR means a plain file stands where a folder is needed, as in "/f/x/y" with /f a file;
	// callers see that as a missing entry.
	if (real == nullptr)
		return errno == ENOTDIR ? B_ENTRY_NOT_FOUND : status_from_errno(errno);
	*result = keepLeaf ? path_join(real, leaf) : std::string(real);
	free(real);
	return B_OK;
}

} // namespace

BPath::BPath() : fStatus(B_NO_INIT) {}

BPath::BPath(const BPath& path) : fPath(path.fPath), fStatus(path.fStatus) {}

BPath::BPath(const entry_ref* ref) : fStatus(B_NO_INIT)
{
	SetTo(ref);
}

BPath::BPath(const BEntry* entry) : fStatus(B_NO_INIT)
{
	SetTo(entry);
}

BPath::BPath(const char* dir, const char* leaf, bool normalize) : fStatus(B_NO_INIT)
{
	SetTo(dir, leaf, normalize);
}

BPath::BPath(const BDirectory* dir, const char* leaf, bool normalize) : fStatus(B_NO_INIT)
{
	SetTo(dir, leaf, normalize);
}

BPath::~BPath() {}

status_t
BPath::InitCheck() const
{
	return fStatus;
}

void
BPath::Unset()
{
	fPath.clear();
	fStatus = B_NO_INIT;
}

status_t
BPath::SetTo(const entry_ref* ref)
{
	Unset();
	if (ref == nullptr)
		return fStatus = B_BAD_VALUE;
	std::string path;
	status_t status = path_for_ref(*ref, &path);
	if (status != B_OK)
		return fStatus = status;
	fPath = std::move(path);
	return fStatus = B_OK;
}

status_t
BPath::SetTo(const BEntry* entry)
{
	Unset();
	if (entry == nullptr)
		return fStatus = B_BAD_VALUE;
	if (entry->InitCheck() != B_OK)
		return fStatus = entry->InitCheck();
	fPath = entry->FullPath();
	return fStatus = B_OK;
}

status_t
BPath::SetTo(const char* path, const char* leaf, bool normalize)
{
	if (path == nullptr) {
		Unset();
		return fStatus = B_BAD_VALUE;
	}
	// An absolute leaf is refused, because it cannot lie below the given folder.
	if (leaf != nullptr && leaf[0] == '/') {
		Unset();
		return fStatus = B_BAD_VALUE;
	}
	// Built first: `path` may point into this object's own string.
	std::string full = path;
	if (leaf != nullptr && leaf[0] != '\0')
		full = path_join(full, leaf);
	if (full.empty()) {
		Unset();
		return fStatus = B_BAD_VALUE;
	}
	if (normalize || path_needs_cleaning(full)) {
		std::string normalized;
		status_t status = normalize_path(full.c_str(), &normalized);
		if (status != B_OK) {
			Unset();
			return fStatus = status;
		}
		full = std::move(normalized);
	}
	fPath = std::move(full);
	return fStatus = B_OK;
}

status_t
BPath::SetTo(const BDirectory* dir, const char* leaf, bool normalize)
{
	if (dir == nullptr || dir->InitCheck() != B_OK) {
		Unset();
		return fStatus = B_BAD_VALUE;
	}
	std::string folder = dir->FullPath();
	return SetTo(folder.c_str(), leaf, normalize);
}

status_t
BPath::Append(const char* path, bool normalize)
{
	// Appending to an unset path fails and leaves the stored status as it was.
	if (fStatus != B_OK)
		return B_BAD_VALUE;
	// An empty path with normalize set goes on, so that the path already held is normalised.
	if (path == nullptr || (path[0] == '\0' && !normalize))
		return B_OK;
	std::string folder = fPath;
	// A failure here loses the old path too: Append("/x") returns B_BAD_VALUE and leaves the
	// object unset.
	return SetTo(folder.c_str(), path, normalize);
}

const char*
BPath::Path() const
{
	return fStatus == B_OK ? fPath.c_str() : nullptr;
}

const char*
BPath::Leaf() const
{
	if (fStatus != B_OK)
		return nullptr;
	if (fPath == "/")
		return fPath.c_str();
	// For "/a/b" the last slash is at 2, so the result points at "b". It points into fPath and is
	// valid only until the path changes.
	return fPath.c_str() + fPath.rfind('/') + 1;
}

status_t
BPath::GetParent(BPath* path) const
{
	if (path == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	if (fPath == "/")
		return B_ENTRY_NOT_FOUND;
	// The argument may be this same object, so the parent is built before the old string is
	// replaced.
	std::string parent = path_parent(fPath);
	path->fPath = std::move(parent);
	path->fStatus = B_OK;
	return B_OK;
}

bool
BPath::IsAbsolute() const
{
	return fStatus == B_OK && fPath[0] == '/';
}

bool
BPath::operator==(const BPath& item) const
{
	// Two unset paths are equal even if their error codes differ; a set and an unset one never
	// are.
	if (fStatus != B_OK || item.fStatus != B_OK)
		return fStatus != B_OK && item.fStatus != B_OK;
	return fPath == item.fPath;
}

bool
BPath::operator==(const char* path) const
{
	if (fStatus != B_OK || path == nullptr)
		return fStatus != B_OK && path == nullptr;
	return fPath == path;
}

BPath&
BPath::operator=(const BPath& item)
{
	if (this != &item) {
		fPath = item.fPath;
		fStatus = item.fStatus;
	}
	return *this;
}

BPath&
BPath::operator=(const char* path)
{
	if (path == nullptr)
		Unset();
	else
		SetTo(path);
	return *this;
}

type_code
BPath::TypeCode() const
{
	return B_STRING_TYPE;
}

bool
BPath::AllowsTypeCode(type_code code) const
{
	return code == B_STRING_TYPE;
}

ssize_t
BPath::FlattenedSize() const
{
	// The size includes the NUL: "/a/b" takes 5 bytes, and an unset path takes 1.
	return fStatus == B_OK ? (ssize_t)fPath.size() + 1 : 1;
}

status_t
BPath::Flatten(void* buffer, ssize_t size) const
{
	if (buffer == nullptr || size < FlattenedSize())
		return B_BAD_VALUE;
	// An unset path is written as an empty string, which Unflatten turns back into an unset path.
	const char* text = fStatus == B_OK ? fPath.c_str() : "";
	memcpy(buffer, text, strlen(text) + 1);
	return B_OK;
}

status_t
BPath::Unflatten(type_code code, const void* buffer, ssize_t size)
{
	if (!AllowsTypeCode(code) || buffer == nullptr || size < 1)
		return B_BAD_VALUE;
	const char* text = static_cast<const char*>(buffer);
	// The NUL must lie within the given size, or SetTo would read past the buffer.
	if (memchr(text, '\0', size) == nullptr)
		return B_BAD_DATA;
	if (text[0] == '\0') {
		Unset();
		return B_OK;
	}
	return SetTo(text);
}
