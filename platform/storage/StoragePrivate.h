// Small path helpers shared by the storage kit's sources. Not part of the API.
#pragma once

#include <support/SupportDefs.h>

#include <string>
#include <sys/types.h>

namespace BPrivate {

// "name" of "/a/b/name"; "/" of "/".
std::string path_leaf(const std::string& path);
// "/a/b" of "/a/b/name", "/" of "/name"; "" of "/" and of a bare name.
std::string path_parent(const std::string& path);
// folder + "/" + name, without doubling the root's slash.
std::string path_join(const std::string& folder, const std::string& name);
// The path made absolute against the working folder (not otherwise cleaned).
std::string path_absolute(const char* path);
// Whether the path has ".", ".." or empty components, or a trailing slash.
bool path_needs_cleaning(const std::string& path);

// mkdir -p: makes the folder and its missing parents with `mode`.
status_t make_folders(const std::string& path, mode_t mode);

} // namespace BPrivate
