#include <storage/VolumeRoster.h>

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
	const char* home = getenv("HOME");
	dev_t device = dev_for_path(home != nullptr && home[0] == '/' ? home : "/");
	if ((int64)device < 0)
		device = dev_for_path("/");
	return volume->SetTo(device);
}
