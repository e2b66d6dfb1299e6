/*
 * Turns folder listings into query answers with an explicit stack of frames in place of recursion,
 * so Next can return in the middle of a folder and pick up there on the following call. The
 * constructor records the root's device and the mounts below it, then pushes the root frame. Next
 * reads the top frame, wraps the entry in EntryFacts for the predicate, and pushes another frame
 * through Enter when the entry is a folder. These methods share fPath, which must name the top
 * frame's folder whenever an entry is tested, so pushes and pops have to adjust it too.
 */
#include "storage/query/VolumeWalk.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kits::query {

namespace {

// Folders kept open at once, innermost first; outer ones wait listed in memory.
const size_t kOpenFrames = 32;

std::string
unescape_mount(const char* text)
{
	std::string out;
	for (const char* p = text; *p; p++) {
		// mountinfo writes blanks and backslashes in paths as three octal digits: "\040" becomes
		// (0 << 6) | (4 << 3) | 0 = 32, a space. The tests on p[2] and p[3] keep the lookahead
		// from passing the terminator.
		if (p[0] == '\\' && p[1] >= '0' && p[1] <= '7' && p[2] && p[3]) {
			out += (char)(((p[1] - '0') << 6) | ((p[2] - '0') << 3) | (p[3] - '0'));
			p += 3;
		} else {
			out += *p;
		}
	}
	return out;
}

std::set<std::string>
mount_points_below(const std::string& root)
{
	std::set<std::string> points;
	FILE* file = fopen("/proc/self/mountinfo", "re");
	if (file == nullptr)
		return points;
	char line[8192];
	while (fgets(line, sizeof line, file)) {
		char mountRoot[4096], point[4096];
		// Skips the mount id, parent id and device numbers, then takes the mount's root and its
		// mount point. The width 4095 leaves one byte of each buffer for the terminator.
		if (sscanf(line, "%*d %*d %*u:%*u %4095s %4095s", mountRoot, point) != 2)
			continue;
		std::string path = unescape_mount(point);
		// A bare prefix test is not enough: for the root "/data", "/data2" shares the prefix but
		// has '2' where "/data/x" has the slash. The root itself is not listed, or the walk could
		// be barred from its own start.
		bool below = root == "/"
		                 ? path != "/"
		                 : path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
		                       path[root.size()] == '/';
		if (below)
			points.insert(path);
	}
	fclose(file);
	return points;
}

std::string
join(const std::string& folder, const char* name)
{
	return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

// The facts of one entry, read only when a term asks.
class EntryFacts : public FileFacts
{
public:
	// Keeps references to the folder path and a bare pointer to the name, so an object must not
	// outlive the loop step in Next that made it.
	EntryFacts(int dirFd, const std::string& folder, const char* name, unsigned char type,
	    const AttributeReader& attributes, const TypeReader& types) :
	    fDirFd(dirFd),
	    fFolder(folder), fName(name), fType(type), fAttributes(attributes), fTypes(types)
	{
	}

	bool Get(Field field, const std::string& attribute, Value* out) override
	{
		switch (field) {
		case Field::kName:
			out->kind = Value::kString;
			out->text = fName;
			return true;
		case Field::kSize:
			if (!Stat())
				return false;
			out->kind = Value::kInteger;
			out->integer = fStat.stx_size;
			return true;
		case Field::kModified:
			if (!Stat())
				return false;
			out->kind = Value::kInteger;
			out->integer = fStat.stx_mtime.tv_sec;
			return true;
		case Field::kCreated:
			// statx clears STATX_BTIME in the mask when the file system supplies no birth time;
			// stx_btime holds nothing usable then.
			if (!Stat() || !(fStat.stx_mask & STATX_BTIME))
				return false;
			out->kind = Value::kInteger;
			out->integer = fStat.stx_btime.tv_sec;
			return true;
		case Field::kType: {
			if (!fTypes)
				return false;
			out->kind = Value::kString;
			return fTypes(Path(), fName, IsDirectory(), IsLink(), &out->text);
		}
		case Field::kAttribute:
			return fAttributes && fAttributes(Path(), attribute, out);
		}
		return false;
	}

	bool IsDirectory()
	{
		// Some file systems leave d_type as DT_UNKNOWN; only then does this question cost a statx.
		if (fType != DT_UNKNOWN)
			return fType == DT_DIR;
		return Stat() && S_ISDIR(fStat.stx_mode);
	}

	bool IsLink()
	{
		if (fType != DT_UNKNOWN)
			return fType == DT_LNK;
		return Stat() && S_ISLNK(fStat.stx_mode);
	}

	const std::string& Path()
	{
		if (fPath.empty())
			fPath = join(fFolder, fName);
		return fPath;
	}

private:
	bool Stat()
	{
		// A failure is remembered as well as a success, so several terms on one entry make at most
		// one statx call.
		if (fStatDone)
			return fStatOk;
		fStatDone = true;
		fStatOk =
		    statx(fDirFd, fName, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
		        STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &fStat) == 0;
		return fStatOk;
	}

	int fDirFd;
	const std::string& fFolder;
	const char* fName;
	unsigned char fType;
	const AttributeReader& fAttributes;
	const TypeReader& fTypes;
	std::string fPath;
	bool fStatDone = false;
	bool fStatOk = false;
	struct statx fStat;
};

} // namespace

VolumeWalk::VolumeWalk(std::shared_ptr<const Predicate> predicate, const std::string& root,
    AttributeReader attributes, TypeReader types) :
    fPredicate(std::move(predicate)),
    fRoot(root), fAttributes(std::move(attributes)), fTypes(std::move(types))
{
	// "/data//" becomes "/data" while "/" stays. The prefix test for mounts and join both count on
	// there being no trailing slash.
	while (fRoot.size() > 1 && fRoot.back() == '/')
		fRoot.pop_back();
	struct stat st;
	if (fPredicate == nullptr || fRoot.empty() || fRoot[0] != '/') {
		fStatus = B_BAD_VALUE;
		return;
	}
	if (stat(fRoot.c_str(), &st) != 0) {
		fStatus = status_from_errno(errno);
		return;
	}
	if (!S_ISDIR(st.st_mode)) {
		fStatus = B_NOT_A_DIRECTORY;
		return;
	}
	// The device and fPath must be set before Enter, which compares the one and stores the length
	// of the other in the new frame.
	fDevice = st.st_dev;
	fMountPoints = mount_points_below(fRoot);
	fPath = fRoot;
	fStatus = Enter(-1, fRoot.c_str()) ? B_OK : status_from_errno(errno);
}

VolumeWalk::~VolumeWalk()
{
	Close();
}

void
VolumeWalk::Close()
{
	for (Frame& frame : fStack) {
		// A DIR owns its descriptor, so closedir releases both; a bare fd is closed only when the
		// frame has no DIR.
		if (frame.dir != nullptr)
			closedir(frame.dir);
		else if (frame.fd >= 0)
			close(frame.fd);
	}
	fStack.clear();
	fFirstOpen = 0;
	fPath.clear();
}

// Pushes a frame for the folder. The caller must already have set fPath to that folder's path, and
// has to restore it when this returns false.
bool
VolumeWalk::Enter(int parentFd, const char* name)
{
	int fd = parentFd < 0 ? open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
	                      : openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
		return false;
	struct stat st;
	// The device is checked on the opened descriptor, not on the name, so the answer holds for the
	// very folder that will be listed.
	if (fstat(fd, &st) != 0 || st.st_dev != fDevice) {
		close(fd);
		return false;
	}
	DIR* dir = fdopendir(fd);
	if (dir == nullptr) {
		close(fd);
		return false;
	}
	Frame frame;
	frame.dir = dir;
	frame.fd = fd;
	frame.inode = st.st_ino;
	frame.pathLength = fPath.size();
	fStack.push_back(std::move(frame));
	// Too many open: the outermost open folder gives up its descriptor.
	if (fStack.size() - fFirstOpen > kOpenFrames)
		ListAndClose(fStack[fFirstOpen++]);
	return true;
}

void
VolumeWalk::ListAndClose(Frame& frame)
{
	while (struct dirent* entry = readdir(frame.dir)) {
		const char* name = entry->d_name;
		if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
			continue;
		frame.rest.push_back(Listed{name, (ino_t)entry->d_ino, entry->d_type});
	}
	closedir(frame.dir);
	frame.dir = nullptr;
	frame.fd = -1;
	frame.listed = true;
	frame.next = 0;
}

// Opens the listed frame at `index` again through the ".." of its child, checking that it is
// still the same folder.
bool
VolumeWalk::Reopen(size_t index, int childFd)
{
	Frame& frame = fStack[index];
	// If the child was moved, its ".." leads to another folder, which the device and inode
	// comparison below rejects. The path is tried only when ".." cannot be opened; Next has
	// already cut fPath back to this frame's folder.
	int fd = childFd < 0 ? -1 : openat(childFd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0 && frame.pathLength > 0 && fPath.size() < PATH_MAX)
		fd = open(fPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	struct stat st;
	if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_dev != fDevice || st.st_ino != frame.inode)) {
		close(fd);
		fd = -1;
	}
	frame.fd = fd;
	return fd >= 0;
}

void
VolumeWalk::Rewind()
{
	if (fStatus != B_OK)
		return;
	// Close also clears fPath, so the root path has to be set after it and before Enter.
	Close();
	fVisited = 0;
	fComplete = true;
	fPath = fRoot;
	Enter(-1, fRoot.c_str());
}

status_t
VolumeWalk::Next(WalkMatch* match)
{
	if (fStatus != B_OK)
		return fStatus;
	while (!fStack.empty()) {
		Frame& frame = fStack.back();
		const char* name;
		ino_t node;
		unsigned char type;
		if (!frame.listed) {
			struct dirent* entry = readdir(frame.dir);
			if (entry != nullptr) {
				name = entry->d_name;
				node = (ino_t)entry->d_ino;
				type = entry->d_type;
			} else {
				name = nullptr;
			}
		} else if (frame.next < frame.rest.size()) {
			const Listed& listed = frame.rest[frame.next++];
			name = listed.name.c_str();
			node = listed.node;
			type = listed.type;
		} else {
			name = nullptr;
		}
		if (name == nullptr) {
			// Done with this folder: back to its parent, opened again when it was closed.
			int fd = frame.fd;
			// Both handles are copied out because pop_back destroys the frame that `frame` refers
			// to.
			DIR* dir = frame.dir;
			fStack.pop_back();
			if (!fStack.empty()) {
				// Cuts off the finished child's name: with a parent length of 2, "/a/bc" becomes
				// "/a".
				fPath.resize(fStack.back().pathLength);
				if (fStack.size() == fFirstOpen) {
					fFirstOpen--;
					if (!Reopen(fStack.size() - 1, fd)) {
						// Gone or moved meanwhile: the rest of it is left out.
						fComplete = false;
						fStack.back().rest.clear();
					}
				}
			}
			// The child is closed only now, since Reopen needs its descriptor to reach "..".
			if (dir != nullptr)
				closedir(dir);
			else if (fd >= 0)
				close(fd);
			continue;
		}
		if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
			continue;
		fVisited++;
		EntryFacts facts(frame.fd, fPath, name, type, fAttributes, fTypes);
		bool matched = fPredicate->Matches(facts);
		if (matched) {
			// Filled in before the descent, because Enter may reallocate the stack and leave
			// `frame` dangling.
			match->device = fDevice;
			match->directory = frame.inode;
			match->folder = fPath;
			match->name = name;
			match->node = node;
		}
		// Descend after testing the folder itself; `frame` may move when the stack grows.
		if (facts.IsDirectory()) {
			// A copy is taken because facts refers to fPath, which changes next. On success the
			// longer path stays for the new frame; on failure the old length is restored and the
			// walk goes on with the next entry.
			std::string path = facts.Path();
			if (fMountPoints.count(path) == 0) {
				size_t length = fPath.size();
				fPath = path;
				if (!Enter(frame.fd, name))
					fPath.resize(length);
			}
		}
		if (matched)
			return B_OK;
	}
	return B_ENTRY_NOT_FOUND;
}

} // namespace kits::query
