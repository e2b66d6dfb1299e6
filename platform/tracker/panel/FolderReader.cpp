/*
 * Lists one folder on a background thread and passes its rows to a window without blocking it.
 * _Run gathers rows in a local vector, _Flush moves them into the shared fRows and posts a notice,
 * and the window answers with Take, which empties fRows. The lock covers fRows, fDone, fStatus and
 * fNoticePending.
 */
#include "tracker/panel/FolderReader.h"

#include <app/Message.h>
#include <storage/NodeMonitor.h>
#include <support/Errors.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace BPrivate {

namespace {
const size_t kFirstBatch = 64;
const size_t kLargestBatch = 4096;
} // namespace

FolderReader::FolderReader(const std::string& path, const node_ref& watch, BMessenger target,
    uint32 what, uint32 generation) :
    fPath(path),
    fWatch(watch), fTarget(target), fWhat(what), fGeneration(generation)
{
	fThread = std::thread([this] { _Run(); });
	if (fWatch.device != (dev_t)-1)
		fWatchThread = std::thread([this] {
			watch_node(&fWatch, B_WATCH_DIRECTORY, fTarget);
			BMessage notice(fWhat);
			notice.AddInt32("generation", (int32)fGeneration);
			notice.AddBool("watching", true);
			fTarget.SendMessage(&notice);
		});
}

// The flag is set before the join, or the reading would go on to the last entry. A joinable
// std::thread must not be destroyed, hence both joins; the second waits for watch_node to return,
// as the flag does not reach it.
FolderReader::~FolderReader()
{
	fCancel = true;
	if (fThread.joinable())
		fThread.join();
	if (fWatchThread.joinable())
		fWatchThread.join();
}

std::vector<FolderRow>
FolderReader::Take(bool* done, status_t* status)
{
	std::lock_guard<std::mutex> lock(fLock);
	// Cleared together with the swap, so that the next _Flush posts a notice again.
	fNoticePending = false;
	*done = fDone;
	*status = fStatus;
	std::vector<FolderRow> rows;
	rows.swap(fRows);
	return rows;
}

void
FolderReader::_Flush(std::vector<FolderRow>& rows, bool done, status_t status)
{
	bool notify = false;
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fRows.empty())
			fRows.swap(rows);
		else {
			for (FolderRow& row : rows)
				fRows.push_back(std::move(row));
		}
		rows.clear();
		if (done) {
			fDone = true;
			fStatus = status;
		}
		if (!fNoticePending) {
			fNoticePending = true;
			notify = true;
		}
	}
	// Sent after the lock is released, so a send that blocks does not hold up Take.
	if (notify) {
		BMessage notice(fWhat);
		notice.AddInt32("generation", (int32)fGeneration);
		fTarget.SendMessage(&notice);
	}
}

void
FolderReader::_Run()
{
	std::vector<FolderRow> rows;
	int fd = open(fPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0) {
		_Flush(rows, true, status_from_errno(errno));
		return;
	}
	DIR* dir = fdopendir(fd);
	if (dir == nullptr) {
		int error = errno;
		close(fd);
		_Flush(rows, true, status_from_errno(error));
		return;
	}
	size_t batch = kFirstBatch;
	status_t status = B_OK;
	while (!fCancel) {
		// readdir returns null both at the end and on failure; errno tells them apart, so it is
		// cleared first.
		errno = 0;
		struct dirent* record = readdir(dir);
		if (record == nullptr) {
			if (errno != 0)
				status = status_from_errno(errno);
			break;
		}
		const char* name = record->d_name;
		if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
			continue;
		FolderRow row;
		row.name = name;
		if (fstatat(fd, name, &row.st, AT_SYMLINK_NOFOLLOW) != 0)
			continue; // gone since it was listed
		row.isDir = S_ISDIR(row.st.st_mode);
		if (S_ISLNK(row.st.st_mode)) {
			struct stat target;
			row.isDir = fstatat(fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
		}
		rows.push_back(std::move(row));
		if (rows.size() >= batch) {
			_Flush(rows, false, B_OK);
			// Batches run 64, 128, 256 and so on up to 4096 rows.
			batch = std::min(batch * 2, kLargestBatch);
		}
	}
	// This closes fd too, which fdopendir took over.
	closedir(dir);
	if (!fCancel)
		_Flush(rows, true, status);
}

} // namespace BPrivate
