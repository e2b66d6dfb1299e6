/*
 * Adds up the sizes of what lies in and below a folder, on background threads that can be stopped.
 * RequestComputation ends any earlier walk, then starts a thread that sets up a SharedWalk, works
 * on it along with helper threads, joins them and sends the totals through Invoke. The workers
 * take folders from one locked queue and put the subfolders they find back into it. fKeepGoing is
 * the signal to stop: the workers poll it, and a stopped walk sends no result.
 */
#include "corvale_lib/DirectorySize.h"

#include <app/Message.h>
#include <storage/Path.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::atomic<KComputeDirectorySize::folder_hook> sFolderHook{nullptr};

// Where a folder is: its device and, when the kernel tells, the mount it is on.
struct folder_identity {
	dev_t device;
	ino_t node;
	uint64 mount;
	bool hasMount;
};

// Fails for anything but a folder, a link to one included, since links are not followed. Where the
// kernel gives no mount ID, hasMount is false and Admit() goes by the device alone.
bool
identify_folder(int parent, const char* name, folder_identity* identity)
{
	struct statx sx;
	if (statx(parent, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO
#ifdef STATX_MNT_ID
	        | STATX_MNT_ID
#endif
	        , &sx) != 0)
		return false;
	if (!S_ISDIR(sx.stx_mode))
		return false;
	identity->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
	identity->node = sx.stx_ino;
#ifdef STATX_MNT_ID
	identity->hasMount = (sx.stx_mask & STATX_MNT_ID) != 0;
	identity->mount = identity->hasMount ? sx.stx_mnt_id : 0;
#else
	identity->hasMount = false;
	identity->mount = 0;
#endif
	return true;
}

// One walk shared by several threads: folders still to read, folders already seen, the running
// totals. Each folder is read by one thread; its sub-folders go back to the queue.
class SharedWalk
{
public:
	SharedWalk(const std::atomic<bool>& keepGoing, const folder_identity& root)
	    : fKeepGoing(keepGoing), fRoot(root)
	{
	}

	// Must come before Work(), which returns at once when the queue is empty and nobody is busy.
	// The root is marked as seen, so meeting it again further down adds nothing.
	void Start(std::string path)
	{
		fSeen.insert({fRoot.device, fRoot.node});
		fQueue.push_back(std::move(path));
	}

	void Work()
	{
		int64 total = 0;
		int32 count = 0;
		std::vector<std::string> found;
		while (true) {
			std::string folder;
			{
				std::unique_lock<std::mutex> guard(fLock);
				// An empty queue is not the end while another worker is still reading, as it may
				// bring more folders. A stop sends no notification; waiters notice it when a
				// reading worker finishes its folder and notifies.
				fChanged.wait(guard, [&] { return !fQueue.empty() || fBusy == 0 || Stopped(); });
				if (fQueue.empty() || Stopped())
					break;
				folder = std::move(fQueue.back());
				fQueue.pop_back();
				fBusy++;
			}
			found.clear();
			ReadFolder(folder, &total, &count, &found);
			{
				// Queueing the subfolders and lowering fBusy happen under one lock: otherwise a
				// waiter could see an empty queue with nobody busy and leave too soon.
				std::lock_guard<std::mutex> guard(fLock);
				for (std::string& path : found)
					fQueue.push_back(std::move(path));
				fBusy--;
			}
			fChanged.notify_all();
		}
		std::lock_guard<std::mutex> guard(fLock);
		fTotal += total;
		fCount += count;
		fChanged.notify_all();
	}

	// Read without the lock, so only after the workers have been joined.
	int64 Total() const { return fTotal; }
	int32 Count() const { return fCount; }

private:
	bool Stopped() const { return !fKeepGoing.load(std::memory_order_relaxed); }

	void ReadFolder(
	    const std::string& path, int64* total, int32* count, std::vector<std::string>* found)
	{
		if (auto hook = sFolderHook.load(std::memory_order_relaxed))
			hook(path.c_str(), fKeepGoing);
		int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		if (fd < 0)
			return; // unreadable folders are skipped
		alignas(8) char buffer[32768];
		while (true) {
			long bytes = syscall(SYS_getdents64, fd, buffer, sizeof(buffer));
			if (bytes <= 0)
				break;
			for (long offset = 0; offset < bytes;) {
				auto* entry = reinterpret_cast<struct dirent64*>(buffer + offset);
				offset += entry->d_reclen;
				const char* name = entry->d_name;
				if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
					continue;
				if (Stopped()) {
					close(fd);
					return;
				}
				bool folder = entry->d_type == DT_DIR;
				// Some file systems do not report the type; a stat then decides.
				if (entry->d_type == DT_UNKNOWN) {
					struct stat st;
					if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
						continue; // removed meanwhile
					folder = S_ISDIR(st.st_mode);
					if (!folder) {
						*total += st.st_size;
						(*count)++;
						continue;
					}
				}
				if (folder) {
					folder_identity identity;
					if (identify_folder(fd, name, &identity) && Admit(identity))
						found->push_back(path + "/" + name);
					continue;
				}
				struct stat st;
				if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
					continue; // removed meanwhile
				*total += st.st_size;
				(*count)++;
			}
		}
		close(fd);
	}

	// A folder is walked when it is on the walk's own mount and has not been seen yet.
	bool Admit(const folder_identity& identity)
	{
		// A bind mount can show the same device, so the mount IDs are compared too when both are
		// known. The insert succeeds for just one of the threads that reach the same folder, and
		// that one queues it.
		if (identity.device != fRoot.device)
			return false;
		if (identity.hasMount && fRoot.hasMount && identity.mount != fRoot.mount)
			return false;
		std::lock_guard<std::mutex> guard(fLock);
		return fSeen.insert({identity.device, identity.node}).second;
	}

	const std::atomic<bool>& fKeepGoing;
	folder_identity fRoot;
	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<std::string> fQueue;
	std::set<std::pair<dev_t, ino_t>> fSeen;
	int32 fBusy = 0;
	int64 fTotal = 0;
	int32 fCount = 0;
};

} // namespace

KComputeDirectorySize::KComputeDirectorySize() = default;

KComputeDirectorySize::KComputeDirectorySize(BMessage* message, BMessenger target)
    : BInvoker(message, target)
{
}

KComputeDirectorySize::KComputeDirectorySize(
    BMessage* message, const BHandler* handler, const BLooper* looper)
    : BInvoker(message, handler, looper)
{
}

KComputeDirectorySize::~KComputeDirectorySize()
{
	KillThread();
}

void
KComputeDirectorySize::RequestComputation(entry_ref* folder)
{
	KillThread();
	if (folder == nullptr)
		return;
	// The old thread has ended by now, so fFolder can be changed without a lock.
	fFolder = *folder;
	fKeepGoing.store(true);
	fThread = spawn_thread(thread_entry, "comp_dir_size", B_LOW_PRIORITY, this);
	if (fThread >= 0)
		resume_thread(fThread);
}

void
KComputeDirectorySize::KillThread()
{
	// Cleared before the wait, which would otherwise last until the whole walk was done.
	fKeepGoing.store(false);
	if (fThread < 0)
		return;
	status_t ignored;
	wait_for_thread(fThread, &ignored);
	fThread = -1;
}

void
KComputeDirectorySize::SetFolderHook(folder_hook hook)
{
	sFolderHook.store(hook);
}

int32
KComputeDirectorySize::thread_entry(void* data)
{
	static_cast<KComputeDirectorySize*>(data)->ComputeDirectorySize();
	return 0;
}

void
KComputeDirectorySize::ComputeDirectorySize()
{
	fTotal = 0;
	fCount = 0;
	if (!fKeepGoing.load())
		return;
	BPath path(&fFolder);
	folder_identity root;
	if (path.InitCheck() == B_OK && identify_folder(AT_FDCWD, path.Path(), &root)) {
		SharedWalk walk(fKeepGoing, root);
		walk.Start(path.Path());
		// This thread is a worker too: on 8 cores it starts 7 helpers. A core count of 0 (unknown)
		// becomes 1, and 64 becomes 16.
		int32 workers = fWorkers > 0 ? fWorkers
		                             : int32(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
		std::vector<std::thread> helpers;
		for (int32 i = 1; i < workers; i++) {
			helpers.emplace_back([&walk] {
				pthread_setname_np(pthread_self(), "comp_dir_size");
				walk.Work();
			});
		}
		walk.Work();
		for (std::thread& helper : helpers)
			helper.join();
		fTotal = walk.Total();
		fCount = walk.Count();
	}
	// A folder that cannot be read reports nothing found; a cancelled walk reports nothing.
	if (fKeepGoing.load())
		Invoke(nullptr);
}

status_t
KComputeDirectorySize::Invoke(BMessage* message)
{
	if (message == nullptr)
		message = Message();
	if (message == nullptr)
		return B_BAD_VALUE;
	// Adding to a copy keeps the stored message free of earlier results.
	BMessage copy(*message);
	copy.AddInt64("total", fTotal);
	copy.AddInt32("count", fCount);
	copy.AddRef("folder", &fFolder);
	return BInvoker::Invoke(&copy);
}

status_t
KComputeDirectorySize::ExtractResult(BMessage* message, int64* total, int32* count)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	status_t status = message->FindInt64("total", total);
	if (status == B_OK)
		status = message->FindInt32("count", count);
	return status;
}
