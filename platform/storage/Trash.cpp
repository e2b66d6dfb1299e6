#include <storage/Trash.h>

#include <storage/BaseDirectories.h>

#include <storage/StoragePrivate.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BPrivate {

namespace {

bool
is_folder(const std::string& path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Percent-encoding of a path for the Path= line: every byte but the unreserved ones and '/'.
std::string
encode_path(const std::string& path)
{
	static const char kHex[] = "0123456789ABCDEF";
	std::string out;
	for (unsigned char c : path) {
		if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
		    c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
			out += (char)c;
		else {
			out += '%';
			out += kHex[c >> 4];
			out += kHex[c & 15];
		}
	}
	return out;
}

const int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
const char kRecordSuffix[] = ".trashinfo";

// A folder in `parent` that is a real folder, never a link (made first with `create`); -1 and
// errno when there is none, ELOOP when a link (or anything but a folder) sits there.
int
open_folder_at(int parent, const char* name, bool create)
{
	if (create && mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
		return -1;
	int fd = openat(parent, name, kFolderFlags);
	if (fd < 0 && errno == ENOTDIR)
		errno = ELOOP;
	return fd;
}

status_t
refusal_of(int error)
{
	return error == ELOOP ? (status_t)B_NOT_ALLOWED : status_from_errno(error);
}

// Another volume's Trash folder `leaf` in the folder `parent`, opened without following a
// link and made (with files/ and info/) when `create` is set. On a shared volume anyone may
// have planted a link or a folder of theirs there: it must be a real folder owned by the user,
// and nothing is made before that is known.
status_t
open_volume_trash(int parent, const char* leaf, bool create, int* trashFd)
{
	int fd = open_folder_at(parent, leaf, create);
	if (fd < 0)
		return refusal_of(errno);
	struct stat st;
	if (fstat(fd, &st) != 0 || st.st_uid != getuid()) {
		close(fd);
		return B_NOT_ALLOWED;
	}
	// Both are made at once; only files/ need be there for the Trash to be found.
	for (const char* folder : {"files", "info"}) {
		if (!create && strcmp(folder, "info") == 0)
			continue;
		int inner = open_folder_at(fd, folder, create);
		if (inner < 0) {
			status_t status = refusal_of(errno);
			close(fd);
			return status;
		}
		close(inner);
	}
	*trashFd = fd;
	return B_OK;
}

// The Trash folder of a path `is_trash_files_folder` recognised, checked as above (the home
// Trash, in the user's own data folder, is taken as it is).
status_t
open_trash(const std::string& trash, const std::string& top, int* fd)
{
	if (top.empty()) {
		*fd = open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		return *fd >= 0 ? B_OK : status_from_errno(errno);
	}
	int parent = open(path_parent(trash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (parent < 0)
		return status_from_errno(errno);
	status_t status = open_volume_trash(parent, path_leaf(trash).c_str(), false, fd);
	close(parent);
	return status;
}

} // namespace

std::string
user_data_home()
{
	std::string folder = xdg_base_folder(XDG_DATA_BASE);
	if (folder.empty())
		return folder;
	char* resolved = realpath(folder.c_str(), nullptr);
	if (resolved != nullptr) {
		folder = resolved;
		free(resolved);
	}
	return folder;
}

status_t
trash_folder(const std::string& mountPoint, bool home, bool create, std::string* folder)
{
	if (home) {
		std::string data = user_data_home();
		if (data.empty())
			return B_ENTRY_NOT_FOUND;
		std::string trash = data + "/Trash";
		if (create) {
			status_t status = make_folders(trash + "/files", 0700);
			if (status == B_OK)
				status = make_folders(trash + "/info", 0700);
			if (status != B_OK)
				return status;
		} else if (!is_folder(trash + "/files"))
			return B_ENTRY_NOT_FOUND;
		*folder = trash;
		return B_OK;
	}

	int top = open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (top < 0)
		return status_from_errno(errno);
	std::string uid = std::to_string(getuid());
	// An administrator's shared .Trash counts only if it is a real, sticky folder.
	// Anyone may write into it, so the user's folder there may be missing or planted by
	// someone else: then the volume's own .Trash-$uid is used instead.
	int shared = openat(top, ".Trash", kFolderFlags);
	struct stat st;
	int trashFd = -1;
	if (shared >= 0) {
		bool usable = fstat(shared, &st) == 0 && (st.st_mode & S_ISVTX) != 0 &&
		              open_volume_trash(shared, uid.c_str(), create, &trashFd) == B_OK;
		close(shared);
		if (usable) {
			close(top);
			close(trashFd);
			*folder = path_join(mountPoint, ".Trash") + "/" + uid;
			return B_OK;
		}
	}
	std::string leaf = ".Trash-" + uid;
	status_t status = open_volume_trash(top, leaf.c_str(), create, &trashFd);
	close(top);
	if (status != B_OK)
		return status;
	close(trashFd);
	*folder = path_join(mountPoint, leaf);
	return B_OK;
}

std::string
trash_entry_name(const std::string& name)
{
	const size_t kLimit = NAME_MAX - (sizeof(kRecordSuffix) - 1);
	if (name.size() <= kLimit)
		return name;
	// Keep a short extension, so that the file still shows as what it is.
	std::string extension;
	size_t dot = name.rfind('.');
	if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16)
		extension = name.substr(dot);
	// A hash of the whole name keeps names that differ only past the cut apart.
	uint32 hash = 2166136261u;
	for (unsigned char c : name)
		hash = (hash ^ c) * 16777619u;
	char tag[16];
	snprintf(tag, sizeof(tag), "~%08x", hash);
	size_t keep = kLimit - extension.size() - strlen(tag);
	// Never cut a UTF-8 sequence in two.
	while (keep > 0 && ((unsigned char)name[keep] & 0xc0) == 0x80)
		keep--;
	return name.substr(0, keep) + tag + extension;
}

bool
is_trash_files_folder(const std::string& filesFolder, std::string* trash, std::string* top)
{
	if (path_leaf(filesFolder) != "files")
		return false;
	std::string folder = path_parent(filesFolder);
	std::string leaf = path_leaf(folder);
	std::string uid = std::to_string(getuid());
	if (folder == user_data_home() + "/Trash") {
		*top = "";
	} else if (leaf == ".Trash-" + uid) {
		*top = path_parent(folder);
	} else if (leaf == uid && path_leaf(path_parent(folder)) == ".Trash") {
		*top = path_parent(path_parent(folder));
	} else
		return false;
	*trash = folder;
	return true;
}

status_t
write_trash_info(const std::string& trash, const std::string& top, const std::string& name,
    const std::string& originalPath)
{
	std::string path = originalPath;
	if (!top.empty()) {
		std::string prefix = top == "/" ? "/" : top + "/";
		if (path.compare(0, prefix.size(), prefix) == 0)
			path = path.substr(prefix.size());
	}
	char date[32];
	time_t now = time(nullptr);
	struct tm local;
	localtime_r(&now, &local);
	strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", &local);
	std::string record =
	    "[Trash Info]\nPath=" + encode_path(path) + "\nDeletionDate=" + date + "\n";

	int trashFd;
	status_t status = open_trash(trash, top, &trashFd);
	if (status != B_OK)
		return status;
	int info = open_folder_at(trashFd, "info", true);
	close(trashFd);
	if (info < 0)
		return refusal_of(errno);
	std::string leaf = name + kRecordSuffix;
	int fd =
	    openat(info, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
	close(info);
	if (fd < 0)
		return status_from_errno(errno);
	ssize_t written = write(fd, record.data(), record.size());
	int error = written == (ssize_t)record.size() ? 0 : (written < 0 ? errno : EIO);
	close(fd);
	return status_from_errno(error);
}

void
remove_trash_info(const std::string& trash, const std::string& top, const std::string& name)
{
	int trashFd;
	if (open_trash(trash, top, &trashFd) != B_OK)
		return;
	int info = openat(trashFd, "info", kFolderFlags);
	close(trashFd);
	if (info < 0)
		return;
	unlinkat(info, (name + kRecordSuffix).c_str(), 0);
	close(info);
}

} // namespace BPrivate
