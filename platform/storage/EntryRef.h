// entry_ref and node_ref: the platform's names of a directory entry and of a node.
//
// An entry_ref is (device, parent folder inode, leaf name); equality compares exactly these
// three. Linux cannot open a file by inode, so the layer keeps a process-wide registry from
// folder node_refs to paths (see storage/PathRegistry.h) and a flattened ref also carries its
// path, so refs survive between processes. Device numbers are the layer's stable 32-bit ids.
#pragma once

#include <support/SupportDefs.h>

struct entry_ref {
	entry_ref();
	entry_ref(dev_t device, ino_t dir, const char* name);
	entry_ref(const entry_ref& ref);
	entry_ref(entry_ref&& ref) noexcept;
	~entry_ref();

	status_t set_name(const char* name);

	bool operator==(const entry_ref& ref) const;
	bool operator!=(const entry_ref& ref) const { return !(*this == ref); }
	entry_ref& operator=(const entry_ref& ref);
	entry_ref& operator=(entry_ref&& ref) noexcept;

	dev_t device;
	ino_t directory;
	char* name;
};

struct node_ref {
	node_ref() : device((dev_t)-1), node((ino_t)-1) {}
	node_ref(dev_t device, ino_t node) : device(device), node(node) {}

	bool operator==(const node_ref& ref) const
	{
		return device == ref.device && node == ref.node;
	}
	bool operator!=(const node_ref& ref) const { return !(*this == ref); }
	bool operator<(const node_ref& ref) const
	{
		return device < ref.device || (device == ref.device && node < ref.node);
	}

	dev_t device;
	ino_t node;
};

// The flattened form of a ref inside messages and attributes:
//   int32 device, int64 directory (little endian), the NUL-terminated name, then the
//   NUL-terminated absolute path of the entry ("" when the layer does not know it).
// Unflattening registers the path, so the ref resolves in the receiving process.
ssize_t entry_ref_flattened_size(const entry_ref& ref);
ssize_t entry_ref_flatten(const entry_ref& ref, void* buffer, size_t size);
status_t entry_ref_unflatten(entry_ref* ref, const void* buffer, size_t size);
