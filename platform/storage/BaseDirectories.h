// The freedesktop base directories, looked up in one place for the whole layer.
//
// A user folder is the XDG variable when it holds an absolute path, else its default under the
// home folder ($HOME when absolute, else the account's home from the password database when it
// is an existing folder other than "/"). With no usable home and no variable the lookup gives
// an empty string and says so once on standard error; callers then fail (B_ENTRY_NOT_FOUND)
// instead of writing somewhere shared such as /tmp. Read from the environment on each call, so
// tests may change it.
#pragma once

#include <string>
#include <vector>

namespace BPrivate {

enum xdg_base_kind
{
	XDG_CONFIG_BASE, // $XDG_CONFIG_HOME, ~/.config
	XDG_DATA_BASE,   // $XDG_DATA_HOME, ~/.local/share
	XDG_CACHE_BASE,  // $XDG_CACHE_HOME, ~/.cache
	XDG_STATE_BASE,  // $XDG_STATE_HOME, ~/.local/state
};

// The user's home folder, or "" when there is none usable.
std::string user_home_folder();
// The user's base folder of that kind, or "" (reported once) when it cannot be found.
std::string xdg_base_folder(xdg_base_kind kind);
// The user's data folder followed by $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
std::vector<std::string> xdg_data_folders();

// Tests: stands in for the password database's home folder ("" for none); nullptr restores it.
void set_account_home_for_testing(const char* home);

} // namespace BPrivate
