/*
 * Identifies a mounted volume by its device id and answers questions about it. SetTo accepts only
 * a device found in the mount table, after which the object holds just the id and a status. Sizes,
 * name and flags are looked up on each call, so they follow the current state and can fail even
 * after a successful SetTo. The yes/no queries turn such failures into false.
 */
#include <storage/Volume.h>

#include <storage/Directory.h>
#include <storage/MountTable.h>
#include <storage/fs_info.h>

#include <cstring>

BVolume::BVolume() : fDevice((dev_t)-1), fStatus(B_NO_INIT) {}

BVolume::BVolume(dev_t device) : fDevice((dev_t)-1), fStatus(B_NO_INIT)
{
	// A constructor cannot return the result, so it stays in fStatus for InitCheck.
	SetTo(device);
}

BVolume::BVolume(const BVolume& volume) : fDevice(volume.fDevice), fStatus(volume.fStatus) {}

BVolume::~BVolume() {}

BVolume&
BVolume::operator=(const BVolume& volume)
{
	fDevice = volume.fDevice;
	fStatus = volume.fStatus;
	return *this;
}

status_t
BVolume::InitCheck() const
{
	return fStatus;
}

status_t
BVolume::SetTo(dev_t device)
{
	BPrivate::MountEntry mount;
	if (!BPrivate::find_mount_for_device(device, &mount)) {
		// Unset must come first: it stores B_NO_INIT, which the next line replaces with
		// B_BAD_VALUE. A failed SetTo thus also drops the device held before.
		Unset();
		return fStatus = B_BAD_VALUE;
	}
	fDevice = device;
	return fStatus = B_OK;
}

void
BVolume::Unset()
{
	fDevice = (dev_t)-1;
	fStatus = B_NO_INIT;
}

dev_t
BVolume::Device() const
{
	return fDevice;
}

status_t
BVolume::GetRootDirectory(BDirectory* directory) const
{
	if (directory == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	// The mount point is not kept from SetTo, as the volume may have been unmounted or mounted
	// elsewhere since.
	BPrivate::MountEntry mount;
	if (!BPrivate::find_mount_for_device(fDevice, &mount))
		return B_ENTRY_NOT_FOUND;
	return directory->SetTo(mount.mountPoint.c_str());
}

off_t
BVolume::Capacity() const
{
	fs_info info;
	if (fStatus != B_OK)
		return fStatus;
	status_t status = fs_stat_dev(fDevice, &info);
	// Size and error share the return value, so callers must check for a status code before using
	// it as a byte count.
	return status == B_OK ? info.total_blocks * info.block_size : status;
}

off_t
BVolume::FreeBytes() const
{
	fs_info info;
	if (fStatus != B_OK)
		return fStatus;
	status_t status = fs_stat_dev(fDevice, &info);
	return status == B_OK ? info.free_blocks * info.block_size : status;
}

off_t
BVolume::BlockSize() const
{
	fs_info info;
	if (fStatus != B_OK)
		return fStatus;
	status_t status = fs_stat_dev(fDevice, &info);
	return status == B_OK ? info.block_size : status;
}

status_t
BVolume::GetName(char* name) const
{
	if (name == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	fs_info info;
	status_t status = fs_stat_dev(fDevice, &info);
	// No length is passed, so the caller's buffer must have room for the whole volume_name and its
	// NUL.
	if (status == B_OK)
		strcpy(name, info.volume_name);
	return status;
}

status_t
BVolume::SetName(const char*)
{
	// Relabelling needs the file system's own tools and privileges.
	return B_UNSUPPORTED;
}

static uint32
volume_flags(dev_t device)
{
	fs_info info;
	// A failed lookup gives no flags at all, so IsPersistent and IsReadOnly both answer false for
	// a volume that has gone.
	return fs_stat_dev(device, &info) == B_OK ? info.flags : 0;
}

bool
BVolume::IsRemovable() const
{
	return fStatus == B_OK && (volume_flags(fDevice) & B_FS_IS_REMOVABLE) != 0;
}

bool
BVolume::IsReadOnly() const
{
	return fStatus == B_OK && (volume_flags(fDevice) & B_FS_IS_READONLY) != 0;
}

bool
BVolume::IsPersistent() const
{
	return fStatus == B_OK && (volume_flags(fDevice) & B_FS_IS_PERSISTENT) != 0;
}

bool
BVolume::IsShared() const
{
	return fStatus == B_OK && (volume_flags(fDevice) & B_FS_IS_SHARED) != 0;
}

bool
BVolume::KnowsMime() const
{
	// This and the next two answers depend only on the status; the file system is not asked.
	return fStatus == B_OK;
}

bool
BVolume::KnowsAttr() const
{
	return fStatus == B_OK;
}

bool
BVolume::KnowsQuery() const
{
	return fStatus == B_OK;
}

bool
BVolume::operator==(const BVolume& volume) const
{
	// Two volumes without a valid device are equal even if their error codes differ, and one never
	// equals a valid volume.
	if (fStatus != B_OK || volume.fStatus != B_OK)
		return fStatus != B_OK && volume.fStatus != B_OK;
	return fDevice == volume.fDevice;
}
