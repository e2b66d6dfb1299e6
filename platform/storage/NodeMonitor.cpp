/*
 * Connects message targets to the monitor engine. A watch request gives its messenger a numeric
 * id, finds the node's system device and path, and passes them to the engine. Notices come back in
 * batches through the sink, where a notice becomes a B_NODE_MONITOR message for the messenger
 * behind its id. Callers and messages use stable device ids while the engine uses system ones, so
 * device ids are converted at this border. The tables that link ids, messengers and handlers share
 * one lock.
 */
#include <storage/NodeMonitor.h>

#include <app/Handler.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <app/Messenger.h>

#include "storage/AttributeStore.h"
#include "storage/PathRegistry.h"
#include "storage/monitor/InotifyEngine.h"

#include <map>
#include <mutex>
#include <set>

using kits::monitor::Delivery;
using kits::monitor::Engine;
using kits::monitor::Notice;

namespace {

// The targets that watch something, by the engine's subscriber ids.
class Targets : public kits::monitor::Sink
{
public:
	static Targets& Default()
	{
		// Never deleted, because the engine is given a pointer to it as its sink.
		static Targets* sTargets = new Targets;
		return *sTargets;
	}

	// The counter is raised before use, so the first target gets 1 and 0 can mean "no id". Both
	// maps are filled under one lock, which keeps them inverses of each other.
	uint64 IdFor(const BMessenger& target, bool create)
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto it = fIds.find(target);
		if (it != fIds.end())
			return it->second;
		if (!create)
			return 0;
		uint64 id = ++fNext;
		fIds[target] = id;
		fTargets[id] = target;
		return id;
	}

	// Callers stop the engine's watches for the id first. An id already forgotten is ignored, so
	// two threads may both end the same target.
	void Forget(uint64 id)
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto it = fTargets.find(id);
		if (it == fTargets.end())
			return;
		// The messenger is the key into fIds and is read through the iterator, so this erase has
		// to come before the next one.
		fIds.erase(it->second);
		fTargets.erase(it);
		for (auto h = fByHandler.begin(); h != fByHandler.end();) {
			h->second.erase(id);
			h = h->second.empty() ? fByHandler.erase(h) : std::next(h);
		}
	}

	// Handlers are remembered by address too, so that a handler that already left its looper
	// (a view being destroyed) can still stop its watches.
	void RememberHandler(const BHandler* handler, uint64 id)
	{
		std::lock_guard<std::mutex> guard(fLock);
		fByHandler[handler].insert(id);
	}

	// Returns a copy, so a caller can loop over the ids while Forget removes them from the stored
	// set.
	std::set<uint64> IdsOfHandler(const BHandler* handler)
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto it = fByHandler.find(handler);
		return it == fByHandler.end() ? std::set<uint64>() : it->second;
	}

	void Deliver(std::vector<Delivery>& batch) override
	{
		// Dead targets are collected and ended after the loop. As a set, it stops a subscriber
		// once even if several of its notices in the batch failed.
		std::set<uint64> gone;
		for (Delivery& delivery : batch) {
			BMessenger target;
			{
				// The lock covers only the copy of the messenger. Filling the message may read a
				// marker from disk, and neither that nor the send should hold up other threads.
				std::lock_guard<std::mutex> guard(fLock);
				auto it = fTargets.find(delivery.subscriber);
				// The target may have been forgotten after the engine queued this notice, which is
				// then dropped.
				if (it == fTargets.end())
					continue;
				target = it->second;
			}
			BMessage message(B_NODE_MONITOR);
			Fill(delivery.notice, &message);
			// A looper that is gone will never stop watching: its watches end here.
			if (target.SendMessage(&message) == B_BAD_PORT_ID)
				gone.insert(delivery.subscriber);
		}
		for (uint64 id : gone) {
			Engine::Default().StopAll(id);
			Forget(id);
		}
	}

	void FolderMoved(
	    dev_t device, ino_t node, const std::string& oldPath, const std::string& newPath) override
	{
		// This moves the cached paths at and below the old one: after /a/b becomes /a/c, a cached
		// /a/b/x reads /a/c/x. Learn then covers the folder itself in case it was not cached.
		BPrivate::PathRegistry::Default().FolderMoved(oldPath, newPath);
		BPrivate::PathRegistry::Default().Learn(node_ref(stable_device_id(device), node), newPath);
	}

	bool ResolveFolder(dev_t device, ino_t node, std::string* path) override
	{
		return path_for_node(node_ref(stable_device_id(device), node), path) == B_OK;
	}

private:
	static void Fill(const Notice& notice, BMessage* message)
	{
		message->AddInt32("opcode", notice.opcode);
		// Stable ids of large device numbers are hashed into the range up to INT32_MAX, so the
		// cast to int32 loses nothing.
		int32 device = (int32)stable_device_id(notice.device);
		switch (notice.opcode) {
		case B_ENTRY_CREATED:
		case B_ENTRY_REMOVED:
			message->AddInt32("device", device);
			message->AddInt64("directory", (int64)notice.directory);
			message->AddInt64("node", (int64)notice.node);
			message->AddString("name", notice.name.c_str());
			break;
		case B_ENTRY_MOVED:
			message->AddInt32("device", device);
			message->AddInt64("from directory", (int64)notice.fromDirectory);
			message->AddInt64("to directory", (int64)notice.toDirectory);
			message->AddInt64("node", (int64)notice.node);
			message->AddString("name", notice.name.c_str());
			break;
		case B_STAT_CHANGED:
			message->AddInt32("device", device);
			message->AddInt64("node", (int64)notice.node);
			break;
		case B_ATTR_CHANGED: {
			message->AddInt32("device", device);
			message->AddInt64("node", (int64)notice.node);
			std::string attribute = notice.attribute;
			if (attribute.empty() && !notice.path.empty()) {
				// Another process's write: its name is in the node's marker.
				BPrivate::AttrTarget target;
				int32 change = 0;
				if (target.SetTo(notice.path.c_str()) == B_OK)
					BPrivate::AttributeStore::Default().ReadMarker(target, &change, &attribute);
			}
			// Without a path or a readable marker the name stays unknown and the field is left
			// out, so receivers must cope with its absence.
			if (!attribute.empty())
				message->AddString("attr", attribute.c_str());
			break;
		}
		case B_DEVICE_MOUNTED:
			message->AddInt32("new device", device);
			message->AddInt32("device", (int32)stable_device_id(notice.parentDevice));
			message->AddInt64("directory", (int64)notice.directory);
			break;
		case B_DEVICE_UNMOUNTED:
			message->AddInt32("device", device);
			break;
		}
	}

	std::mutex fLock;
	std::map<BMessenger, uint64> fIds;
	std::map<uint64, BMessenger> fTargets;
	// The handler pointer is only a key and is not dereferenced here, so it may belong to a
	// handler that is being destroyed.
	std::map<const BHandler*, std::set<uint64>> fByHandler;
	uint64 fNext = 0;
};

// In-process attribute writes, straight from the attribute store.
void
attribute_changed(const node_ref& node, const char* name, int32 change, void* cookie)
{
	// The conversion yields -1 when no mounted volume has this id; the change is then dropped.
	dev_t device = system_device_of(node.device);
	if (device != (dev_t)-1)
		Engine::Default().AttributeChanged(device, node.node, name);
}

void
start()
{
	// Concurrent first callers wait here until the setup is complete. The sink is set before the
	// listener is added, so a reported attribute write finds somewhere to go.
	static std::once_flag sOnce;
	std::call_once(sOnce, [] {
		Engine::Default().SetSink(&Targets::Default());
		BPrivate::AttributeStore::Default().AddListener(attribute_changed, nullptr);
	});
}

// The path of the watched node: entries of the folders this process watches through their
// name caches, other nodes and folders through the path registry.
status_t
path_of(const node_ref& node, dev_t systemDevice, std::string* path)
{
	// The name caches first: they are in memory, while the registry searches the disk for a
	// folder it does not know.
	if (Engine::Default().FindEntry(systemDevice, node.node, path))
		return B_OK;
	// Files through the registry's recently seen nodes (every GetNodeRef records one).
	return path_for_any_node(node, path);
}

} // namespace

status_t
watch_node(const node_ref* node, uint32 flags, BMessenger target)
{
	if (!target.IsValid())
		return B_BAD_VALUE;
	start();
	Targets& targets = Targets::Default();
	uint32 nodeFlags = flags & B_WATCH_ALL;
	// The whole flags value is compared, not nodeFlags: B_WATCH_MOUNT alone (0x10) also leaves
	// nodeFlags at 0, but it starts a watch.
	if (flags == B_STOP_WATCHING) {
		// Stops the watch of that node, or without a node the mount watch.
		uint64 id = targets.IdFor(target, false);
		if (id == 0)
			return B_BAD_VALUE;
		if (node == nullptr)
			return Engine::Default().WatchMounts(id, false);
		dev_t device = system_device_of(node->device);
		return Engine::Default().Watch(id, device, node->node, std::string(), 0);
	}
	if (nodeFlags == 0) {
		if (!(flags & B_WATCH_MOUNT))
			return B_BAD_VALUE;
		return Engine::Default().WatchMounts(targets.IdFor(target, true), true);
	}
	if (node == nullptr)
		return B_BAD_VALUE;
	dev_t device = system_device_of(node->device);
	if (device == (dev_t)-1)
		return B_BAD_VALUE;
	std::string path;
	// The path is resolved before an id is created, so a node that cannot be found does not
	// register its target.
	status_t status = path_of(*node, device, &path);
	if (status != B_OK)
		return status;
	uint64 id = targets.IdFor(target, true);
	status = Engine::Default().Watch(id, device, node->node, path, nodeFlags);
	if (status == B_OK && (flags & B_WATCH_MOUNT))
		status = Engine::Default().WatchMounts(id, true);
	return status;
}

status_t
watch_node(const node_ref* node, uint32 flags, const BHandler* handler, const BLooper* looper)
{
	status_t status = B_OK;
	BMessenger target(handler, looper, &status);
	if (status != B_OK)
		return status;
	status = watch_node(node, flags, target);
	if (status == B_OK && flags != B_STOP_WATCHING) {
		// The call above has registered the target, so the id is only looked up. It is 0 if
		// another thread stopped the target in between.
		uint64 id = Targets::Default().IdFor(target, false);
		if (id != 0)
			Targets::Default().RememberHandler(handler, id);
	}
	return status;
}

status_t
watch_volume(dev_t device, uint32 flags, BMessenger target)
{
	// Mounts are watched for every volume at once.
	if (!(flags & B_WATCH_MOUNT))
		return B_BAD_VALUE;
	// Only the mount bit is passed on, since any node flag would make watch_node refuse the null
	// node.
	return watch_node(nullptr, B_WATCH_MOUNT, target);
}

status_t
stop_watching(BMessenger target)
{
	uint64 id = Targets::Default().IdFor(target, false);
	if (id == 0)
		return B_BAD_VALUE;
	// The engine goes first: once the id is forgotten, the target can no longer be mapped back to
	// these watches.
	Engine::Default().StopAll(id);
	Targets::Default().Forget(id);
	return B_OK;
}

status_t
stop_watching(const BHandler* handler, const BLooper* looper)
{
	status_t status = B_OK;
	BMessenger target(handler, looper, &status);
	if (status == B_OK && stop_watching(target) == B_OK)
		return B_OK;
	// The messenger could not be built or has no id, as when the handler has left its looper. The
	// ids remembered under its address are used instead.
	std::set<uint64> ids = Targets::Default().IdsOfHandler(handler);
	if (ids.empty())
		return status != B_OK ? status : B_BAD_VALUE;
	for (uint64 id : ids) {
		Engine::Default().StopAll(id);
		Targets::Default().Forget(id);
	}
	return B_OK;
}
