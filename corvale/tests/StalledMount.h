// A small FUSE file system, mounted by the test process itself, whose calls under one folder
// can be held until the test lets them go: a stand-in for a stalled network mount.
//
// The tree: <mount>/stalled/ holding entries file-0 ... file-<n-1>. Held stats (getattr of
// anything under "stalled") and held listings (readdir of "stalled") wait until released.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct fuse;

class StalledMount
{
public:
	explicit StalledMount(int files = 3);
	// Lets everything go, then unmounts.
	~StalledMount();

	// False (with the reason) when FUSE cannot be mounted here.
	bool Mounted() const { return fFuse != nullptr; }
	const std::string& Why() const { return fWhy; }
	const std::string& Root() const { return fRoot; }
	std::string Stalled() const { return fRoot + "/stalled"; }

	void HoldStats(bool hold);
	void HoldListings(bool hold);
	// How many calls are being held now.
	int Waiting() const { return fWaiting.load(); }
	// Waits (boundedly) until at least count calls are held.
	bool WaitForWaiting(int count);

	// For the file system's callbacks.
	int Files() const { return fFiles; }
	void WaitWhile(const std::atomic<bool>& hold);
	std::atomic<bool> fHoldStats{false};
	std::atomic<bool> fHoldListings{false};

private:
	int fFiles;
	std::string fRoot;
	std::string fWhy;
	struct fuse* fFuse = nullptr;
	std::thread fLoop;
	std::mutex fLock;
	std::condition_variable fChanged;
	std::atomic<int> fWaiting{0};
};
