// Node monitoring: B_NODE_MONITOR messages about changes of watched nodes.
//
// watch_node asks for notices about one node; they are posted as B_NODE_MONITOR messages to
// the handler in its looper (the handler's filters see them first, as with any message), or
// sent to the messenger. Calling it again for the same node and target replaces the flags;
// B_STOP_WATCHING stops that one watch, stop_watching every watch of the target.
//
// Fields ("opcode" int32 always; "device" int32; inodes int64):
//   B_ENTRY_CREATED   device, directory, node, name
//   B_ENTRY_REMOVED   device, directory, node (the removed entry's inode), name
//   B_ENTRY_MOVED     device, from directory, to directory, node, name (the new one)
//   B_STAT_CHANGED    device, node
//   B_ATTR_CHANGED    device, node, attr (the attribute's name, when known)
//   B_DEVICE_MOUNTED  new device, device, directory (the mount point's folder)
//   B_DEVICE_UNMOUNTED device
// A move out to a folder this process does not watch is a move whose "to directory" is -1
// (a view then drops the row); a move in from one has "from directory" -1 (a view adds it).
// B_WATCH_NAME on a node reports its own renames and removal. Its folder is followed too, so a
// rename in place is complete; a move to a folder nobody in the process watches has "to
// directory" -1 and "name" the old name. B_WATCH_NAME works on files, folders and links; a
// file can be watched when the path registry or a watched folder's entries know where it is.
// Attribute changes of other processes arrive too (their writes bump a marker attribute),
// with "attr" read from that marker; bursts of them on one node are sent once. After an
// overflow of the kernel's event queue every watched folder is listed again and the
// differences are reported as created and removed, so views converge.
//
// Thread-safe; the notices come from the process's single monitor thread.
#pragma once

#include <storage/EntryRef.h>

class BHandler;
class BLooper;
class BMessenger;

enum
{
	B_STOP_WATCHING = 0x0000,
	B_WATCH_NAME = 0x0001,
	B_WATCH_STAT = 0x0002,
	B_WATCH_ATTR = 0x0004,
	B_WATCH_DIRECTORY = 0x0008,
	B_WATCH_ALL = 0x000f,
	B_WATCH_MOUNT = 0x0010,
};

enum
{
	B_ENTRY_CREATED = 1,
	B_ENTRY_REMOVED = 2,
	B_ENTRY_MOVED = 3,
	B_STAT_CHANGED = 4,
	B_ATTR_CHANGED = 5,
	B_DEVICE_MOUNTED = 6,
	B_DEVICE_UNMOUNTED = 7,
};

// With B_WATCH_MOUNT in the flags the node may be null: mounts are watched too.
status_t watch_node(const node_ref* node, uint32 flags, BMessenger target);
status_t watch_node(
    const node_ref* node, uint32 flags, const BHandler* handler, const BLooper* looper = nullptr);
status_t watch_volume(dev_t device, uint32 flags, BMessenger target);

status_t stop_watching(BMessenger target);
status_t stop_watching(const BHandler* handler, const BLooper* looper = nullptr);
