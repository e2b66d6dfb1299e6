// One look at the node an entry names, for listings that classify many entries of one folder.
//
// look_at_entry gives what one lstat and one listing of the node's extended attributes show:
// the stat of the entry itself (a final link is not followed) and whether the node is "bare",
// that is certainly holds no attribute of the layer (see AttributeStore.h): not a link (links
// keep theirs elsewhere) and the file system lists no "user." xattr on it. An unlistable node is
// never bare.
//
// While a BDirectory of the entry's folder is open anywhere in the process, the look is taken
// relative to that folder (fstatat and listxattrat on a descriptor of it the registry keeps):
// no path is built or checked, and a folder renamed meanwhile is still the right one. Otherwise
// the ref's path is resolved as usual. Thread-safe.
#pragma once

#include <storage/EntryRef.h>

#include <sys/stat.h>

namespace BPrivate {

status_t look_at_entry(const entry_ref& ref, struct stat* st, bool* bare);

// Whether `names` (a listxattr result of `length` bytes) holds a "user." name.
bool lists_user_xattr(const char* names, ssize_t length);

// Open folders, kept by BDirectory: each open folder is held once, by a descriptor of its own,
// while at least one BDirectory has it open. False when it could not be held (no descriptor
// left): that directory then releases nothing.
bool hold_open_folder(const node_ref& folder, int fd);
void release_open_folder(const node_ref& folder);
// How many folders are held (for tests).
size_t count_open_folders();

} // namespace BPrivate
