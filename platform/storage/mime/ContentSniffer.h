// Types of files whose name says nothing, from their first bytes (the shared MIME-info magic).
//
// A sniff reads at most the first 4 KiB of a regular file (what GIO's own file information
// reads), once per version of the file: the answer is kept for the process, keyed by device and
// inode and checked against the size and change times, so a file that changes is read again.
// An empty file is "application/x-zerosize" (known from its size, nothing read); an ELF
// program or shared object with an execute bit is a program ("application/x-vnd.Be-
// elfexecutable"); everything else is GIO's guess from the bytes (an ELF without an execute
// bit stays the desktop's "application/x-executable"). Safe from any thread.
//
// Reading contents has its price on a folder of 100 000 entries: callers on a window thread
// use cached_sniff only (BNodeInfo::GetType does), the reading sniff_file belongs on worker
// threads (BNodeInfo::SniffType, the tracker icon of a feeder thread).
#pragma once

#include <string>
#include <sys/stat.h>

namespace kits::mime {

// The type of the regular file at `path` (stat data `st`, leaf `name` for GIO's guess); empty
// when it cannot be read.
std::string sniff_file(const char* path, const struct stat& st, const char* name);

// What an earlier sniff of this version of the file found, without reading; false when it was
// never sniffed.
bool cached_sniff(const struct stat& st, std::string* type);

// Forgets every answer (tests).
void forget_sniffs();

} // namespace kits::mime
