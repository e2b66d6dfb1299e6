// Serves a tiny read-only tree through libfuse from a thread of the test process, so that the test
// can freeze its file system calls. The constructor mounts the tree and starts the loop thread;
// the callbacks find their StalledMount through the FUSE context. getattr and readdir park in
// WaitWhile until the matching hold flag is cleared. The flags, the count of held calls and their
// wake-ups share one lock and one condition variable.
#define FUSE_USE_VERSION 31
#include "StalledMount.h"

#include "testing/TestHome.h"

#include <fuse.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

StalledMount*
mount_of()
{
	return static_cast<StalledMount*>(fuse_get_context()->private_data);
}

// The ninth character must end the name or start a child, so "/stalled/file-0" matches but
// "/stalled2" does not.
bool
under_stalled(const char* path)
{
	return strncmp(path, "/stalled", 8) == 0 && (path[8] == '\0' || path[8] == '/');
}

void*
init(struct fuse_conn_info*, struct fuse_config* config)
{
	// Every stat reaches the file system: nothing is answered from the kernel's caches.
	config->attr_timeout = 0;
	config->entry_timeout = 0;
	config->negative_timeout = 0;
	// Inode numbers of the file system's own, the same at every lookup (as a real one's are).
	config->use_ino = 1;
	// libfuse takes this result as the new private data, so returning anything else would break
	// mount_of().
	return fuse_get_context()->private_data;
}

int
getattr(const char* path, struct stat* st, struct fuse_file_info*)
{
	StalledMount* mount = mount_of();
	memset(st, 0, sizeof(*st));
	if (strcmp(path, "/") == 0) {
		st->st_ino = 1;
		st->st_mode = S_IFDIR | 0755;
		st->st_nlink = 2;
		return 0;
	}
	if (!under_stalled(path))
		return -ENOENT;
	// The root and unknown names are answered above, so the mount point itself still responds
	// while stats are held.
	mount->WaitWhile(mount->fHoldStats);
	if (strcmp(path, "/stalled") == 0) {
		st->st_ino = 2;
		st->st_mode = S_IFDIR | 0755;
		st->st_nlink = 2;
		return 0;
	}
	int index;
	if (sscanf(path, "/stalled/file-%d", &index) == 1 && index >= 0 && index < mount->Files()) {
		st->st_ino = 10 + index;
		st->st_mode = S_IFREG | 0644;
		st->st_nlink = 1;
		// Must equal the length of the text that read_file serves.
		st->st_size = 5;
		return 0;
	}
	return -ENOENT;
}

int
readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
    enum fuse_readdir_flags)
{
	StalledMount* mount = mount_of();
	fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
	fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
	if (strcmp(path, "/") == 0) {
		fill(buffer, "stalled", nullptr, 0, fuse_fill_dir_flags(0));
		return 0;
	}
	if (strcmp(path, "/stalled") != 0)
		return -ENOENT;
	mount->WaitWhile(mount->fHoldListings);
	for (int i = 0; i < mount->Files(); i++)
		fill(buffer, ("file-" + std::to_string(i)).c_str(), nullptr, 0, fuse_fill_dir_flags(0));
	return 0;
}

int
open_file(const char*, struct fuse_file_info*)
{
	return 0;
}

int
read_file(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info*)
{
	static const char text[] = "data\n";
	if (offset >= 5)
		return 0;
	// The offset is below 5 here, so the subtraction cannot wrap: offset 2 with a large size gives
	// 3 bytes.
	size_t count = std::min(size, size_t(5 - offset));
	memcpy(buffer, text + offset, count);
	return int(count);
}

} // namespace

StalledMount::StalledMount(int files) : fFiles(files)
{
	fRoot = kits_testing::make_temp_dir("fuse");
	static struct fuse_operations operations = {};
	operations.init = init;
	operations.getattr = getattr;
	operations.readdir = readdir;
	operations.open = open_file;
	operations.read = read_file;
	std::vector<char*> argv = {const_cast<char*>("stalled-mount")};
	struct fuse_args args = FUSE_ARGS_INIT(int(argv.size()), argv.data());
	fFuse = fuse_new(&args, &operations, sizeof(operations), this);
	fuse_opt_free_args(&args);
	if (fFuse == nullptr) {
		fWhy = "fuse_new failed";
		return;
	}
	if (fuse_mount(fFuse, fRoot.c_str()) != 0) {
		// Clearing the handle makes Mounted() false and lets the destructor return early.
		fuse_destroy(fFuse);
		fFuse = nullptr;
		fWhy = "FUSE cannot mount here (no /dev/fuse or no permission)";
		return;
	}
	struct fuse* handle = fFuse;
	fLoop = std::thread([handle] {
		fuse_loop_mt(handle, 0);
	});
}

StalledMount::~StalledMount()
{
	if (fFuse == nullptr)
		return;
	// Held callbacks must be let go first, or the loop could not finish and the join would hang.
	HoldStats(false);
	HoldListings(false);
	fuse_exit(fFuse);
	fuse_unmount(fFuse);
	if (fLoop.joinable())
		fLoop.join();
	fuse_destroy(fFuse);
}

void
StalledMount::HoldStats(bool hold)
{
	std::lock_guard<std::mutex> guard(fLock);
	fHoldStats = hold;
	fChanged.notify_all();
}

void
StalledMount::HoldListings(bool hold)
{
	std::lock_guard<std::mutex> guard(fLock);
	fHoldListings = hold;
	fChanged.notify_all();
}

void
StalledMount::WaitWhile(const std::atomic<bool>& hold)
{
	std::unique_lock<std::mutex> guard(fLock);
	if (!hold.load())
		return;
	// Counted only when really held; the notification wakes WaitForWaiting, which sleeps on the
	// same condition.
	fWaiting++;
	fChanged.notify_all();
	// A caller that is interrupted (a signal) gets its answer at once, as from a real file
	// system, so that held callers can still be stopped and looked at.
	while (!fChanged.wait_for(guard, std::chrono::milliseconds(50), [&] { return !hold.load(); }))
		if (fuse_interrupted())
			break;
	fWaiting--;
}

bool
StalledMount::WaitForWaiting(int count)
{
	// Returns false if fewer than count calls are held when the time runs out.
	std::unique_lock<std::mutex> guard(fLock);
	return fChanged.wait_for(
	    guard, std::chrono::seconds(30), [&] { return fWaiting.load() >= count; });
}
