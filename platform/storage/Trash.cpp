#include <storage/Trash.h>

#include <storage/StoragePrivate.h>

#include <cerrno>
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

} // namespace

std::string
user_data_home()
{
	const char* data = getenv("XDG_DATA_HOME");
	std::string folder;
	if (data != nullptr && data[0] == '/')
		folder = data;
	else {
		const char* home = getenv("HOME");
		folder = std::string(home != nullptr && home[0] == '/' ? home : "/") + "/.local/share";
	}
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
	std::string trash;
	if (home)
		trash = user_data_home() + "/Trash";
	else {
		std::string uid = std::to_string(getuid());
		// An administrator's shared .Trash counts only if it is a real, sticky folder.
		std::string shared = path_join(mountPoint, ".Trash");
		struct stat st;
		if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))
			trash = shared + "/" + uid;
		else
			trash = path_join(mountPoint, ".Trash-" + uid);
	}
	if (create) {
		status_t status = make_folders(trash + "/files", 0700);
		if (status == B_OK)
			status = make_folders(trash + "/info", 0700);
		if (status != B_OK)
			return status;
	} else if (!is_folder(trash + "/files"))
		return B_ENTRY_NOT_FOUND;
	if (!home) {
		// On a shared volume another user could have planted a link or a folder of theirs.
		struct stat st;
		if (lstat(trash.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
			return B_NOT_ALLOWED;
	}
	*folder = trash;
	return B_OK;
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

	if (make_folders(trash + "/info", 0700) != B_OK)
		return B_ERROR;
	std::string infoPath = trash + "/info/" + name + ".trashinfo";
	int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (fd < 0)
		return status_from_errno(errno);
	ssize_t written = write(fd, record.data(), record.size());
	int error = written == (ssize_t)record.size() ? 0 : (written < 0 ? errno : EIO);
	close(fd);
	return status_from_errno(error);
}

void
remove_trash_info(const std::string& trash, const std::string& name)
{
	std::string infoPath = trash + "/info/" + name + ".trashinfo";
	unlink(infoPath.c_str());
}

} // namespace BPrivate
