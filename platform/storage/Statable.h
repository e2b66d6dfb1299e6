// BStatable: the stat data of an entry or a node.
//
// The common base of BEntry and BNode. Everything here is about the object itself, never
// following a final symbolic link: a link's size, times and permissions are the link's own.
// Creation times come from statx's birth time; where the file system keeps none, asking for
// one fails with B_UNSUPPORTED (it cannot be set on Linux at all). Used by one thread at a time,
// like the object that derives from it.
#pragma once

#include <storage/EntryRef.h>

#include <sys/stat.h>
#include <time.h>

class BVolume;

class BStatable
{
public:
	virtual ~BStatable();

	virtual status_t GetStat(struct stat* st) const;

	bool IsFile() const;
	bool IsDirectory() const;
	bool IsSymLink() const;

	status_t GetNodeRef(node_ref* ref) const;

	status_t GetOwner(uid_t* owner) const;
	status_t SetOwner(uid_t owner);
	status_t GetGroup(gid_t* group) const;
	status_t SetGroup(gid_t group);
	// The nine permission bits and the set-id and sticky bits (mode & 07777).
	status_t GetPermissions(mode_t* permissions) const;
	status_t SetPermissions(mode_t permissions);

	status_t GetSize(off_t* size) const;

	status_t GetModificationTime(time_t* mtime) const;
	status_t SetModificationTime(time_t mtime);
	status_t GetCreationTime(time_t* ctime) const;
	status_t SetCreationTime(time_t ctime);
	status_t GetAccessTime(time_t* atime) const;
	status_t SetAccessTime(time_t atime);

	status_t GetVolume(BVolume* volume) const;

protected:
	// Where the object is: an open descriptor of it (>= 0; may be an O_PATH one) and/or its
	// path. Stat reads prefer the descriptor; changes use it only when `changeThroughFd`
	// (a real open), else the path without following a final link. B_NO_INIT when unset.
	struct Location
	{
		int fd = -1;
		bool changeThroughFd = false;
		const char* path = nullptr;
	};
	virtual status_t _GetLocation(Location* location) const = 0;

private:
	status_t _SetTimes(const struct timespec times[2]);
	status_t _Chown(uid_t owner, gid_t group);
};
