// A private home for one test process.
//
// Every test executable starts by pointing HOME and the XDG base folders at a fresh temporary
// folder, so tests never read or write the developer's own settings and can run in parallel.
// The folder is removed when the process exits normally.
#pragma once

#include <string>

namespace kits_testing {

// The private home folder made for this process ("" before the test main ran).
const std::string& test_home();

// A new, empty folder under the private home (for one test's fixture files).
std::string make_temp_dir(const char* prefix = "t");

// Removes a folder tree; quiet when it does not exist.
void remove_tree(const std::string& path);

// Sets up the private home; called once by the test main.
void setup_test_home();

} // namespace kits_testing
