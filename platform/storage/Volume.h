// BVolume: one mounted file system.
//
// Identified by the layer's stable device id (storage/PathRegistry.h). The facts come from
// /proc/self/mountinfo and statvfs each time they are asked for, so a volume unmounted in the
// meantime reports errors rather than stale numbers. Capacity is f_blocks·f_frsize, free bytes
// f_bavail·f_frsize (what an ordinary user can still write). The name is the file system's
// label when /dev/disk/by-label knows it, else the mount point's last component ("/" for the
// root). Removable is the block device's (or its disk's) sysfs "removable" flag. Attributes,
// MIME types and queries are known on every volume: the layer provides them itself. Used by
// one thread at a time.
#pragma once

#include <storage/EntryRef.h>

class BDirectory;

class BVolume
{
public:
	BVolume();
	BVolume(dev_t device);
	BVolume(const BVolume& volume);
	virtual ~BVolume();

	status_t InitCheck() const;
	status_t SetTo(dev_t device);
	void Unset();

	dev_t Device() const;
	status_t GetRootDirectory(BDirectory* directory) const;

	off_t Capacity() const;
	off_t FreeBytes() const;
	off_t BlockSize() const;

	// Copies the name into a buffer of at least B_FILE_NAME_LENGTH bytes.
	status_t GetName(char* name) const;
	status_t SetName(const char* name);

	bool IsRemovable() const;
	bool IsReadOnly() const;
	bool IsPersistent() const;
	bool IsShared() const;
	bool KnowsMime() const;
	bool KnowsAttr() const;
	bool KnowsQuery() const;

	bool operator==(const BVolume& volume) const;
	bool operator!=(const BVolume& volume) const { return !(*this == volume); }
	BVolume& operator=(const BVolume& volume);

private:
	dev_t fDevice;
	status_t fStatus;
};
