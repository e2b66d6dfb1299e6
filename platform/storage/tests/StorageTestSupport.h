// Small helpers shared by the storage tests.
#pragma once

#include <string>
#include <sys/stat.h>
#include <vector>

namespace storage_testing {

// Writes a file (creating or replacing it); aborts the test process on failure.
void write_file(const std::string& path, const std::string& contents = "");
std::string read_file(const std::string& path);
bool exists(const std::string& path);
// Runs a program with arguments (no shell) and returns its exit status (-1 when it could not
// be started).
int run(const std::vector<std::string>& arguments);
// A folder on another file system than the test home, when the machine has one we may write
// to (/dev/shm); "" otherwise.
std::string other_volume_folder();

} // namespace storage_testing
