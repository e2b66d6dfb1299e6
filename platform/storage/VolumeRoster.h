// BVolumeRoster: the mounted volumes users care about.
//
// GetNextVolume walks the mount table, one volume per file system (bind mounts of one are
// skipped), leaving out the kernel's pseudo file systems and the memory file systems of /dev,
// /proc, /sys and /run. The boot volume is the one holding $HOME (or "/" without a home).
// Used by one thread at a time.
#pragma once

#include <storage/Volume.h>

class BMessenger;

class BVolumeRoster
{
public:
	BVolumeRoster();
	virtual ~BVolumeRoster();

	status_t GetNextVolume(BVolume* volume);
	void Rewind();
	status_t GetBootVolume(BVolume* volume);

private:
	int32 fPosition;
};
