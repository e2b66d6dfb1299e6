// The node monitor's engine: one inotify instance per process and the thread that reads it.
//
// Subscribers (opaque 64-bit ids; the node-monitor calls map them to handlers) watch nodes
// with the platform's B_WATCH_* flags. One kernel watch serves every subscriber of a node; its
// mask is the union of their flags. The engine turns inotify's events into the platform's
// notices and hands them, in batches, to one Sink:
//   - a folder watched for its entries keeps a name → inode cache, seeded by a listing when the
//     watch starts, so that a removal reports the removed entry's inode;
//   - IN_MOVED_FROM/IN_MOVED_TO are paired by cookie; a move out to a folder nobody watches is
//     a move with "to directory" -1, a move in from one a move with "from directory" -1;
//   - IN_ATTRIB is split into stat and attribute changes by comparing the node's stat fields;
//     a node's stat and attribute notices wait a few milliseconds for more of the same and are
//     sent once;
//   - an event-queue overflow rescans every watched folder and reports what changed as
//     created/removed, so a view converges; running out of kernel watches (ENOSPC) is said once
//     on standard error and the node is polled instead (a rescan every poll interval) until a
//     kernel watch can be had again.
// Devices here are the system's st_dev values; the Sink maps them to the layer's ids.
//
// Thread: the engine's own monitor thread delivers; every public call is thread-safe. The Sink
// is called without the engine's lock held, so it may call back into the engine.
#pragma once

#include <support/SupportDefs.h>

#include <string>
#include <vector>

namespace kits::monitor {

// Flags and opcodes of the platform (also in storage/NodeMonitor.h).
enum : uint32
{
	kWatchName = 0x01,
	kWatchStat = 0x02,
	kWatchAttr = 0x04,
	kWatchDirectory = 0x08,
	kWatchMount = 0x10,
};

enum : int32
{
	kEntryCreated = 1,
	kEntryRemoved = 2,
	kEntryMoved = 3,
	kStatChanged = 4,
	kAttrChanged = 5,
	kDeviceMounted = 6,
	kDeviceUnmounted = 7,
};

const ino_t kUnknownNode = (ino_t)-1;

struct Notice
{
	int32 opcode = 0;
	dev_t device = 0;                   // st_dev of the node (of the mount for mount notices)
	ino_t node = kUnknownNode;          // the node concerned
	ino_t directory = kUnknownNode;     // created/removed: the folder; mounted: the mount
	                                    // point's parent folder
	ino_t fromDirectory = kUnknownNode; // moved
	ino_t toDirectory = kUnknownNode;   // moved
	dev_t parentDevice = 0;             // mounted: the device the mount point lives on
	std::string name;                   // created, moved (new name), removed (old name)
	std::string attribute;              // attribute changed, when known
	std::string path;                   // attribute changed: the node's path, for the Sink
	                                    // to learn the attribute's name from
};

struct Delivery
{
	uint64 subscriber;
	Notice notice;
};

class Sink
{
public:
	virtual ~Sink() = default;
	virtual void Deliver(std::vector<Delivery>& batch) = 0;
	// A watched folder's path changed (seen through a paired move).
	virtual void FolderMoved(
	    dev_t device, ino_t node, const std::string& oldPath, const std::string& newPath)
	{
	}
	// The current path of a folder whose cached path went stale; false when unknown. Called on
	// the monitor thread, without the engine's lock, so it may search for long: watch calls
	// go on meanwhile, and the events that need the path wait for it, in order.
	virtual bool ResolveFolder(dev_t device, ino_t node, std::string* path) { return false; }
};

class Engine
{
public:
	// The process's engine. Tests may make engines of their own (each has its own inotify
	// instance and thread, and lives as long as the process).
	static Engine& Default();
	Engine();

	void SetSink(Sink* sink);

	// Sets the subscriber's flags on the node at `path` (which must still be that node);
	// flags 0 stops that subscriber watching it. kWatchMount is not a node flag: use
	// WatchMounts.
	status_t Watch(
	    uint64 subscriber, dev_t device, ino_t node, const std::string& path, uint32 flags);
	// Stops every watch of the subscriber, its mount watch included.
	void StopAll(uint64 subscriber);
	status_t WatchMounts(uint64 subscriber, bool watch);

	// An attribute was written or removed by this process: watchers of its attributes hear it
	// with the attribute's name, merged with the kernel's echo of the same write.
	void AttributeChanged(dev_t device, ino_t node, const char* attribute);

	// The path of a node that is an entry of a folder watched for its entries (the name caches
	// know it); false otherwise.
	bool FindEntry(dev_t device, ino_t node, std::string* path);

	// How many kernel watches and polled nodes are in use (for tests and diagnostics).
	void CountWatches(int32* kernel, int32* polled);

	// Test hooks: refuse kernel watches beyond `limit` as the kernel does when the user's
	// watches run out (-1: no limit); poll every `milliseconds`; stop reading the kernel's
	// events for a while (so that its queue overflows for real).
	void SetWatchLimitForTesting(int32 limit);
	void SetPollIntervalForTesting(int32 milliseconds);
	void PauseForTesting(bool paused);

	struct Impl;

private:
	Impl* fImpl;
};

} // namespace kits::monitor
