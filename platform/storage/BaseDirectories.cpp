/*
 * Turns environment variables and the password database into the user's home, base and data
 * folders. A base lookup tries its own variable first and otherwise appends a fixed suffix to the
 * home folder. An empty string passed up through the calls means that nothing usable was found.
 * Between calls only the report flag and the home folder set by tests are kept.
 */
#include <storage/BaseDirectories.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace BPrivate {

namespace {

struct base_info
{
	const char* variable;
	const char* fallback;
};

// Indexed directly by xdg_base_kind, so the rows must keep the order of that enum: XDG_DATA_BASE
// is 1 and picks the second row.
const base_info kBases[] = {
	{"XDG_CONFIG_HOME", "/.config"},
	{"XDG_DATA_HOME", "/.local/share"},
	{"XDG_CACHE_HOME", "/.cache"},
	{"XDG_STATE_HOME", "/.local/state"},
};

std::atomic<bool> sReported{false};
bool sAccountHomeSet = false;
std::string sAccountHome;

void
report_no_home(const char* variable)
{
	if (sReported.exchange(true))
		return;
	fprintf(stderr,
	    "No usable home folder: HOME is not set to an absolute path and the account has none; "
	    "set HOME (or %s) to keep settings and data.\n",
	    variable);
}

} // namespace

std::string
user_home_folder()
{
	const char* home = getenv("HOME");
	if (home != nullptr && home[0] == '/')
		return home;
	if (sAccountHomeSet) {
		if (!sAccountHome.empty())
			return sAccountHome;
		return std::string();
	}
	struct passwd entry;
	struct passwd* found = nullptr;
	char buffer[4096];
	// getpwuid_r also returns 0 when the account has no entry, so found has to be checked as well
	// as the result.
	if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) != 0 || found == nullptr
	    || found->pw_dir == nullptr || found->pw_dir[0] != '/' || std::string(found->pw_dir) == "/")
		return std::string();
	struct stat st;
	if (stat(found->pw_dir, &st) != 0 || !S_ISDIR(st.st_mode))
		return std::string();
	return found->pw_dir;
}

std::string
xdg_base_folder(xdg_base_kind kind)
{
	const base_info& base = kBases[kind];
	const char* value = getenv(base.variable);
	if (value != nullptr && value[0] == '/')
		return value;
	std::string home = user_home_folder();
	if (home.empty()) {
		report_no_home(base.variable);
		return std::string();
	}
	// Each fallback begins with a slash, so /home/u/ loses its own here and gives /home/u/.cache.
	if (home.size() > 1 && home.back() == '/')
		home.pop_back();
	return home + base.fallback;
}

void
set_account_home_for_testing(const char* home)
{
	sAccountHomeSet = home != nullptr;
	sAccountHome = home != nullptr ? home : "";
}

std::vector<std::string>
xdg_data_folders()
{
	std::vector<std::string> folders;
	std::string user = xdg_base_folder(XDG_DATA_BASE);
	if (!user.empty())
		folders.push_back(user);
	const char* system = getenv("XDG_DATA_DIRS");
	std::stringstream stream(system != nullptr && *system ? system : "/usr/local/share:/usr/share");
	std::string folder;
	while (std::getline(stream, folder, ':')) {
		// Empty and relative items are dropped: "/a::b:/c" adds /a and /c.
		if (!folder.empty() && folder[0] == '/')
			folders.push_back(folder);
	}
	return folders;
}

} // namespace BPrivate
