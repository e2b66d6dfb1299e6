// BEntryList: anything that hands out entries one by one (folders, queries).
//
// Each call gives the next entry or B_ENTRY_NOT_FOUND at the end; Rewind starts over.
// CountEntries walks the whole list and leaves it rewound. Used by one thread at a time.
#pragma once

#include <storage/EntryRef.h>

#include <dirent.h>

class BEntry;

class BEntryList
{
public:
	BEntryList();
	virtual ~BEntryList();

	virtual status_t GetNextEntry(BEntry* entry, bool traverse = false) = 0;
	virtual status_t GetNextRef(entry_ref* ref) = 0;
	// Fills `buffer` with up to `count` dirent records; returns how many, 0 at the end.
	virtual int32 GetNextDirents(struct dirent* buffer, size_t length, int32 count = INT32_MAX) = 0;
	virtual status_t Rewind() = 0;
	virtual int32 CountEntries() = 0;
};
