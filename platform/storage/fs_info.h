// Facts about a mounted file system, by device id.
//
// fs_stat_dev fills an fs_info from the mount table and statvfs: device_name is the mount's
// source ("/dev/sda1", "tmpfs", "server:/export"), volume_name the volume's name (see BVolume),
// fsh_name the file system type. next_dev walks the volumes BVolumeRoster lists.
#pragma once

#include <storage/StorageDefs.h>

#define B_OS_NAME_LENGTH 32

// Flags of fs_info.
#define B_FS_IS_READONLY 0x00000001
#define B_FS_IS_REMOVABLE 0x00000002
#define B_FS_IS_PERSISTENT 0x00000004
#define B_FS_IS_SHARED 0x00000008
#define B_FS_HAS_MIME 0x00010000
#define B_FS_HAS_ATTR 0x00020000
#define B_FS_HAS_QUERY 0x00040000

struct fs_info
{
	dev_t dev;
	ino_t root;
	uint32 flags;
	off_t block_size;
	off_t io_size;
	off_t total_blocks;
	off_t free_blocks;
	off_t total_nodes;
	off_t free_nodes;
	char device_name[B_DEV_NAME_LENGTH];
	char volume_name[B_FILE_NAME_LENGTH];
	char fsh_name[B_OS_NAME_LENGTH];
};

status_t fs_stat_dev(dev_t device, fs_info* info);
// The device id of the volume a path is on (a negative status on failure).
dev_t dev_for_path(const char* path);
// The next listed volume's id, from *cookie (start at 0); a negative status at the end.
dev_t next_dev(int32* cookie);
