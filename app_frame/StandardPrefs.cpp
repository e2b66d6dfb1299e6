#include "app_frame/StandardPrefs.h"

#include <storage/Entry.h>
#include <storage/File.h>
#include <storage/FindDirectory.h>
#include <storage/Path.h>
#include <support/Autolock.h>

#include <support/DataIO.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Larger settings files are not settings files.
constexpr off_t kMaxPrefsSize = 64 << 20;
// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

bool
read_all(int fd, std::vector<char>* bytes)
{
	char buffer[16384];
	for (;;) {
		ssize_t got = read(fd, buffer, sizeof buffer);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			return false;
		if (got == 0)
			return true;
		if (bytes->size() + (size_t)got > (size_t)kMaxPrefsSize)
			return false;
		bytes->insert(bytes->end(), buffer, buffer + got);
	}
}

// The path a write to `path` lands on: its final links followed one by one, so that a link
// pointing at a file not made yet gives that file's path. Links in the folders above need no
// resolving: the rename beside the target goes through them.
bool
resolve_links(std::string path, std::string* target)
{
	for (int links = 0; links <= kMaxLinks; links++) {
		struct stat st;
		if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
			*target = path;
			return true;
		}
		std::vector<char> buffer(PATH_MAX + 1);
		ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
		if (length <= 0 || (size_t)length >= buffer.size())
			return false;
		std::string next(buffer.data(), (size_t)length);
		if (next[0] != '/')
			next = path.substr(0, path.rfind('/') + 1) + next;
		path = next;
	}
	return false;
}

} // namespace

StandardPrefs::StandardPrefs(const char* fileName) :
    BMessage(), fFileName(fileName != nullptr ? fileName : ""), fLock("StandardPrefs")
{
}

StandardPrefs::~StandardPrefs() {}

void
StandardPrefs::DefaultPrefs()
{
}

status_t
StandardPrefs::AfterLoading()
{
	return B_OK;
}

status_t
StandardPrefs::BeforeSaving()
{
	return B_OK;
}

bool
StandardPrefs::Lock()
{
	return fLock.Lock();
}

void
StandardPrefs::Unlock()
{
	fLock.Unlock();
}

bool
StandardPrefs::IsLocked() const
{
	return fLock.IsLocked();
}

status_t
StandardPrefs::GetPrefsFile(BEntry* entry)
{
	if (entry == nullptr)
		return B_BAD_VALUE;
	BPath path;
	if (find_directory(B_USER_SETTINGS_DIRECTORY, &path, true) != B_OK)
		return B_ERROR;
	path.Append(fFileName.String());
	return entry->SetTo(path.Path(), false);
}

status_t
StandardPrefs::Load()
{
	BAutolock lock(fLock);
	DefaultPrefs();
	BEntry entry;
	if (GetPrefsFile(&entry) != B_OK)
		return B_ERROR;
	// Anything but a regular file (a FIFO would block the program at start for ever, a device
	// could be endless) is refused without waiting on it.
	int fd = open(entry.FullPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
	if (fd < 0)
		return B_ERROR;
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPrefsSize) {
		close(fd);
		return B_ERROR;
	}
	std::vector<char> bytes;
	bool read_ok = read_all(fd, &bytes);
	close(fd);
	if (!read_ok)
		return B_ERROR;
	BMemoryIO stream(static_cast<const void*>(bytes.data()), bytes.size());
	if (Unflatten(&stream) != B_OK)
		return B_ERROR;
	return AfterLoading();
}

status_t
StandardPrefs::Save()
{
	BAutolock lock(fLock);
	BEntry entry;
	if (GetPrefsFile(&entry) != B_OK)
		return B_ERROR;
	// A settings file that is a link (kept elsewhere by the user) is written where it points,
	// even when nothing is there yet; the link stays.
	std::string target;
	if (!resolve_links(entry.FullPath(), &target))
		return B_ERROR;
	struct stat old;
	bool hadFile = stat(target.c_str(), &old) == 0;
	if (hadFile && S_ISDIR(old.st_mode))
		return B_ERROR;

	// The new settings go to a temporary file beside the old one, which stays whole until
	// the new one is complete and on disk.
	std::string temporary = target.substr(0, target.rfind('/') + 1) + "." +
	                        target.substr(target.rfind('/') + 1) + ".XXXXXX";
	int fd = mkstemp(temporary.data());
	if (fd < 0)
		return B_ERROR;
	mode_t mode = hadFile ? (old.st_mode & 07777) : 0600;
	if (!hadFile) {
		mode_t mask = umask(0);
		umask(mask);
		mode = 0666 & ~mask;
	}
	fchmod(fd, mode);
	close(fd);
	BFile file(temporary.c_str(), B_WRITE_ONLY | B_ERASE_FILE);
	if (file.InitCheck() != B_OK) {
		unlink(temporary.c_str());
		return B_ERROR;
	}

	MakeEmpty();
	BeforeSaving();
	status_t status = Flatten(&file);
	if (status == B_OK)
		status = file.Sync();
	file.Unset();
	if (status == B_OK && rename(temporary.c_str(), target.c_str()) != 0)
		status = B_ERROR;
	if (status != B_OK) {
		unlink(temporary.c_str());
		return status;
	}
	// The rename itself lasts once the folder is on disk too.
	std::string folder = target.substr(0, target.rfind('/') + 1);
	int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (folderFd >= 0) {
		fsync(folderFd);
		close(folderFd);
	}
	return B_OK;
}
