/*
 * Splits, joins and checks paths as plain text, and makes chains of folders. Only path_absolute
 * and make_folders ask the system anything; the other helpers give the same answer whether or not
 * the path exists.
 */
#include <storage/StoragePrivate.h>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace BPrivate {

std::string
path_leaf(const std::string& path)
{
	if (path == "/")
		return path;
	size_t slash = path.rfind('/');
	// A trailing slash gives an empty leaf: "/a/b/" yields "".
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string
path_parent(const std::string& path)
{
	size_t slash = path.rfind('/');
	if (slash == std::string::npos || path == "/")
		return std::string();
	return slash == 0 ? "/" : path.substr(0, slash);
}

std::string
path_join(const std::string& folder, const std::string& name)
{
	if (folder.empty())
		return name;
	return folder[folder.size() - 1] == '/' ? folder + name : folder + "/" + name;
}

std::string
path_absolute(const char* path)
{
	if (path[0] == '/')
		return path;
	char buffer[PATH_MAX];
	if (getcwd(buffer, sizeof(buffer)) == nullptr)
		return std::string("/") + path;
	return path_join(buffer, path);
}

bool
path_needs_cleaning(const std::string& path)
{
	if (path.empty() || path[0] != '/')
		return true;
	if (path.size() > 1 && path[path.size() - 1] == '/')
		return true;
	size_t start = 1;
	while (start <= path.size()) {
		size_t end = path.find('/', start);
		if (end == std::string::npos)
			end = path.size();
		size_t length = end - start;
		// An empty component means a doubled slash: in "/a//b" the second round has start and end
		// both at 3. The end test spares "/" itself, where start and end both equal the size.
		if (length == 0 && end != path.size())
			return true;
		if ((length == 1 && path[start] == '.') ||
		    (length == 2 && path[start] == '.' && path[start + 1] == '.'))
			return true;
		start = end + 1;
	}
	return false;
}

status_t
make_folders(const std::string& path, mode_t mode)
{
	struct stat st;
	if (stat(path.c_str(), &st) == 0)
		return S_ISDIR(st.st_mode) ? B_OK : (status_t)B_NOT_A_DIRECTORY;
	std::string parent = path_parent(path);
	// The recursion climbs until a folder exists or path_parent returns "", so parents are made
	// before their children.
	if (!parent.empty() && parent != path) {
		status_t status = make_folders(parent, mode);
		if (status != B_OK)
			return status;
	}
	// EEXIST is accepted because another process may make the folder between the stat and this
	// call.
	if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
		return status_from_errno(errno);
	return B_OK;
}

} // namespace BPrivate
