// KComputeDirectorySize: the total size of everything in a folder and below it, and how many
// items that is, computed on a low-priority thread ("comp_dir_size") and sent through the
// invoker as a copy of its message with "total" (int64), "count" (int32) and "folder"
// (entry_ref, the folder the result is for) added.
//
// One object serves one view: each request cancels the walk under way, and the destructor ends
// the last. The walk counts every non-folder entry (files, links, other nodes) at its own size,
// never follows links, never leaves the folder's mount, and walks a folder reached twice (the
// same device and inode, through bind mounts) once. Inside, several threads share the walk.
#pragma once

#include <app/Invoker.h>
#include <kernel/OS.h>
#include <storage/EntryRef.h>

#include <atomic>

class KComputeDirectorySize : public BInvoker
{
public:
	KComputeDirectorySize();
	KComputeDirectorySize(BMessage* message, BMessenger target);
	KComputeDirectorySize(BMessage* message, const BHandler* handler, const BLooper* looper);
	~KComputeDirectorySize() override;

	void RequestComputation(entry_ref* folder);
	// Cancels the walk under way and waits for its thread.
	void KillThread();
	// The walk itself, on the walking thread.
	void ComputeDirectorySize();

	status_t Invoke(BMessage* message = nullptr) override;

	static status_t ExtractResult(BMessage* message, int64* total, int32* count);

	// How many threads share one walk (0: one per core). For benchmarks and tests.
	void SetWorkerCount(int32 workers) { fWorkers = workers; }

private:
	static int32 thread_entry(void* data);

public:
	// Called before each folder is read, with the walk's go-on flag (tests hold a walk there).
	typedef void (*folder_hook)(const char* path, const std::atomic<bool>& keepGoing);
	static void SetFolderHook(folder_hook hook);

private:

	thread_id fThread = -1;
	std::atomic<bool> fKeepGoing{false};
	entry_ref fFolder;
	int64 fTotal = 0;
	int32 fCount = 0;
	int32 fWorkers = 0;
};
