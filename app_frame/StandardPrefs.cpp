#include "app_frame/StandardPrefs.h"

#include <storage/Entry.h>
#include <storage/File.h>
#include <storage/FindDirectory.h>
#include <storage/Path.h>
#include <support/Autolock.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
	BFile file(&entry, B_READ_ONLY);
	if (file.InitCheck() != B_OK || Unflatten(&file) != B_OK)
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
	// A settings file that is a link (kept elsewhere by the user) is written where it points.
	std::string target = entry.FullPath();
	if (char* resolved = realpath(target.c_str(), nullptr)) {
		target = resolved;
		free(resolved);
	}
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
