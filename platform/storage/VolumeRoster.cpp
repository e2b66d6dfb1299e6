/*
 * Steps through the mounted volumes with a cursor that next_dev advances, and resolves the volume
 * holding the home folder.
 */
#include <storage/VolumeRoster.h>

#include <storage/BaseDirectories.h>
#include <storage/fs_info.h>

#include <cstdlib>

BVolumeRoster::BVolumeRoster() : fPosition(0) {}

BVolumeRoster::~BVolumeRoster() {}

status_t
BVolumeRoster::GetNextVolume(BVolume* volume)
{
	if (volume == nullptr)
		return B_BAD_VALUE;
	for (;;) {
		dev_t device = next_dev(&fPosition);
		if ((int64)device < 0)
			return (status_t)(int64)device;
		// A device that SetTo refuses is skipped; the cursor has already moved past it, so the
		// loop cannot stick on it.
		if (volume->SetTo(device) == B_OK)
			return B_OK;
	}
}

void
BVolumeRoster::Rewind()
{
	fPosition = 0;
}

status_t
BVolumeRoster::GetBootVolume(BVolume* volume)
{
	if (volume == nullptr)
		return B_BAD_VALUE;
	std::string home = BPrivate::user_home_folder();
	dev_t device = dev_for_path(home.empty() ? "/" : home.c_str());
	if ((int64)device < 0)
		device = dev_for_path("/");
	return volume->SetTo(device);
}
