// FolderReader: reads one folder on a thread of its own and hands its rows over in batches.
//
// The rows (name, lstat, whether a link leads to a folder) collect under a lock; a notice
// (the given message) is posted to the window whenever rows are waiting and no notice is, so a
// busy window gets one notice per batch it takes, never a queue full of them. Batches start
// small, for the first rows to show at once, and grow. Take() gives what has arrived and
// whether the reading is over (with its status: an unreadable folder is an error, never an
// empty success). Deleting the reader stops and waits for its thread.
#pragma once

#include <app/Messenger.h>
#include <storage/EntryRef.h>
#include <support/SupportDefs.h>

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace BPrivate {

struct FolderRow
{
	std::string name;
	struct stat st;
	bool isDir;
};

class FolderReader
{
public:
	// When watch is a valid node, the node monitor is asked for the folder's changes (sent to
	// target) on a second thread, alongside the reading: starting a watch lists the folder too.
	// Once it is on, a notice with "watching" (bool) true is posted.
	FolderReader(const std::string& path, const node_ref& watch, BMessenger target, uint32 what,
	    uint32 generation);
	~FolderReader();

	// The rows read since the last call; *done when the reading is over, with *status.
	std::vector<FolderRow> Take(bool* done, status_t* status);

private:
	void _Run();
	void _Flush(std::vector<FolderRow>& rows, bool done, status_t status);

	std::string fPath;
	node_ref fWatch;
	BMessenger fTarget;
	uint32 fWhat;
	uint32 fGeneration;
	std::atomic<bool> fCancel{false};
	std::mutex fLock;
	std::vector<FolderRow> fRows;
	bool fDone = false;
	status_t fStatus = B_OK;
	bool fNoticePending = false;
	std::thread fThread;
	std::thread fWatchThread;
};

} // namespace BPrivate
