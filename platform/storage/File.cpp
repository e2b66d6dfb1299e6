/*
 * Keeps one open descriptor for a file and passes reads, writes and seeks straight to it, without
 * a buffer. Each SetTo() drops the old state and turns its argument into a path, then _Open()
 * opens it and hands the descriptor to BNode. The open mode is the one field kept here; descriptor
 * and status belong to the base. Reads, writes and seeks return InitCheck() when no file is open,
 * and failed system calls come back as status codes in place of the count or offset.
 */
#include <storage/File.h>

#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/PathRegistry.h>
#include <storage/StoragePrivate.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

BFile::BFile() : fMode(0) {}

// The bases start empty and the assignment operator does the copying, so both ways of copying
// share one path. A failed copy shows in InitCheck().
BFile::BFile(const BFile& file) : BNode(), BPositionIO(), fMode(0)
{
	*this = file;
}

BFile::BFile(const entry_ref* ref, uint32 openMode) : fMode(0)
{
	// A constructor cannot return the status, so callers must ask InitCheck() before using the
	// file.
	SetTo(ref, openMode);
}

BFile::BFile(const BEntry* entry, uint32 openMode) : fMode(0)
{
	SetTo(entry, openMode);
}

BFile::BFile(const char* path, uint32 openMode) : fMode(0)
{
	SetTo(path, openMode);
}

BFile::BFile(const BDirectory* dir, const char* path, uint32 openMode) : fMode(0)
{
	SetTo(dir, path, openMode);
}

BFile::~BFile() {}

BFile&
BFile::operator=(const BFile& file)
{
	if (this != &file) {
		BNode::operator=(file);
		// Copying the base can fail, so the mode is taken over only when a usable node came out of
		// it.
		fMode = InitCheck() == B_OK ? file.fMode : 0;
	}
	return *this;
}

void
BFile::Unset()
{
	BNode::Unset();
	fMode = 0;
}

status_t
BFile::SetTo(const entry_ref* ref, uint32 openMode)
{
	Unset();
	if (ref == nullptr)
		return _SetStatus(B_BAD_VALUE);
	std::string path;
	status_t status = path_for_ref(*ref, &path);
	if (status != B_OK)
		return _SetStatus(status);
	return _Open(path, openMode);
}

status_t
BFile::SetTo(const BEntry* entry, uint32 openMode)
{
	Unset();
	if (entry == nullptr)
		return _SetStatus(B_BAD_VALUE);
	if (entry->InitCheck() != B_OK)
		return _SetStatus(entry->InitCheck());
	return _Open(entry->FullPath(), openMode);
}

status_t
BFile::SetTo(const char* path, uint32 openMode)
{
	// Null is a bad argument, while an empty path is an entry that cannot be found. Both still
	// close the earlier file.
	if (path == nullptr || path[0] == '\0') {
		Unset();
		return _SetStatus(path == nullptr ? (status_t)B_BAD_VALUE : (status_t)B_ENTRY_NOT_FOUND);
	}
	std::string absolute = BPrivate::path_absolute(path);
	Unset();
	return _Open(absolute, openMode);
}

status_t
BFile::SetTo(const BDirectory* dir, const char* path, uint32 openMode)
{
	Unset();
	if (dir == nullptr || path == nullptr)
		return _SetStatus(B_BAD_VALUE);
	if (dir->InitCheck() != B_OK)
		return _SetStatus(B_NO_INIT);
	// An absolute path ignores the folder, as in "/etc/hosts", but the folder must be initialised
	// even then.
	if (path[0] == '/')
		return _Open(path, openMode);
	return _Open(BPrivate::path_join(dir->FullPath(), path), openMode);
}

status_t
BFile::_Open(const std::string& path, uint32 openMode)
{
	// Bits outside this mask do not reach open(), though fMode later keeps the whole value.
	// O_CLOEXEC stops the descriptor leaking into programs started by exec, and O_NOCTTY stops a
	// terminal from becoming the controlling one.
	int flags = (int)(openMode & (O_ACCMODE | O_CREAT | O_TRUNC | O_EXCL | O_APPEND));
	int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
	if (fd < 0)
		return _SetStatus(status_from_errno(errno));
	struct stat st;
	// Linux lets a folder be opened read-only, so open() alone does not refuse it. The error is
	// saved before close(), which may change errno.
	if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
		int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
		close(fd);
		return _SetStatus(status_from_errno(error));
	}
	// Opened through a link: the node (and the owner its attributes record) is the target.
	std::string nodePath = path;
	struct stat entry;
	if (lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
		// realpath() allocates its result, hence the free(). If it fails, the path as given is
		// kept.
		if (char* real = realpath(path.c_str(), nullptr)) {
			nodePath = real;
			free(real);
		}
	}
	// From here the base owns the descriptor, so nothing below may close it.
	_Adopt(fd, nodePath, false);
	fMode = openMode;
	return B_OK;
}

bool
BFile::IsReadable() const
{
	// The access mode is a number, not a set of flags: O_RDONLY is 0, so it must be masked and
	// compared. Mode 0 is also what Unset() leaves, which is why InitCheck() is needed too.
	int access = fMode & O_ACCMODE;
	return InitCheck() == B_OK && (access == O_RDONLY || access == O_RDWR);
}

bool
BFile::IsWritable() const
{
	int access = fMode & O_ACCMODE;
	return InitCheck() == B_OK && (access == O_WRONLY || access == O_RDWR);
}

ssize_t
BFile::Read(void* buffer, size_t size)
{
	if (InitCheck() != B_OK)
		return InitCheck();
	ssize_t result;
	// A signal that arrives before any data moves gives EINTR, and the call is simply repeated. A
	// short count is returned as it is, and 0 means end of file.
	do
		result = read(FD(), buffer, size);
	while (result < 0 && errno == EINTR);
	return result < 0 ? status_from_errno(errno) : result;
}

ssize_t
BFile::Write(const void* buffer, size_t size)
{
	if (InitCheck() != B_OK)
		return InitCheck();
	// Fewer bytes than asked may be written, so callers that need all of them must loop.
	ssize_t result;
	do
		result = write(FD(), buffer, size);
	while (result < 0 && errno == EINTR);
	return result < 0 ? status_from_errno(errno) : result;
}

ssize_t
BFile::ReadAt(off_t location, void* buffer, size_t size)
{
	if (InitCheck() != B_OK)
		return InitCheck();
	if (location < 0)
		return B_BAD_VALUE;
	ssize_t result;
	// pread() takes its own offset and leaves the position used by Read() and Write() alone.
	do
		result = pread(FD(), buffer, size, location);
	while (result < 0 && errno == EINTR);
	return result < 0 ? status_from_errno(errno) : result;
}

ssize_t
BFile::WriteAt(off_t location, const void* buffer, size_t size)
{
	if (InitCheck() != B_OK)
		return InitCheck();
	if (location < 0)
		return B_BAD_VALUE;
	ssize_t result;
	do
		result = pwrite(FD(), buffer, size, location);
	while (result < 0 && errno == EINTR);
	return result < 0 ? status_from_errno(errno) : result;
}

off_t
BFile::Seek(off_t offset, uint32 seekMode)
{
	if (InitCheck() != B_OK)
		return InitCheck();
	off_t result = lseek(FD(), offset, (int)seekMode);
	return result < 0 ? status_from_errno(errno) : result;
}

off_t
BFile::Position() const
{
	if (InitCheck() != B_OK)
		return InitCheck();
	// Moving by zero from the current position reports the offset without changing it.
	off_t result = lseek(FD(), 0, SEEK_CUR);
	return result < 0 ? status_from_errno(errno) : result;
}

status_t
BFile::SetSize(off_t size)
{
	if (InitCheck() != B_OK)
		return InitCheck();
	if (size < 0)
		return B_BAD_VALUE;
	// Growing the file fills the new part with zeros, shrinking drops the tail, and the position
	// stays where it was.
	return ftruncate(FD(), size) == 0 ? B_OK : status_from_errno(errno);
}

status_t
BFile::GetSize(off_t* size) const
{
	// Without the qualifier this call would find BFile::GetSize() again and recurse.
	return BStatable::GetSize(size);
}
