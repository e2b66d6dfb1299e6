// Declared attribute indices of a volume.
//
// Linux file systems keep no attribute indices, so the layer keeps a small per-volume registry
// of the ones declared, under $XDG_DATA_HOME/corvale/indices/<device id>: creating an index that
// exists changes nothing, and queries may use the registry later. Every volume also lists the
// built-in indices "name", "size" and "last_modified", which cannot be removed. A device that
// is not mounted is refused (B_BAD_VALUE; no listing). The calls
// return a status and also set errno, as the platform's do. Thread-safe; writes are atomic
// (a new file renamed over the old one) and serialised between processes with a lock file.
#pragma once

#include <support/SupportDefs.h>

#include <dirent.h>
#include <time.h>

struct index_info
{
	uint32 type;
	off_t size;
	time_t modification_time;
	time_t creation_time;
	uid_t uid;
	gid_t gid;
};

status_t fs_create_index(dev_t device, const char* name, uint32 type, uint32 flags);
status_t fs_remove_index(dev_t device, const char* name);
status_t fs_stat_index(dev_t device, const char* name, struct index_info* info);

// The index listing. The DIR* handed out is the layer's own: use it only with
// fs_read_index_dir and fs_close_index_dir, never with readdir or closedir.
DIR* fs_open_index_dir(dev_t device);
struct dirent* fs_read_index_dir(DIR* dir);
status_t fs_close_index_dir(DIR* dir);
void fs_rewind_index_dir(DIR* dir);
