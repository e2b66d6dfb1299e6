/*
 * Makes a temporary home for the process, points HOME and the XDG variables at it and removes it
 * at exit. setup_test_home has to run before code that reads those variables. It leaves the path
 * in sHome, which make_temp_dir builds on, and the process id in sOwner, which the exit handler
 * checks.
 */
#include "testing/TestHome.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kits_testing {

namespace {

std::string sHome;
pid_t sOwner = 0;

int
remove_one(const char* path, const struct stat*, int, struct FTW*)
{
	::remove(path);
	// Zero keeps nftw walking even if this entry could not be removed.
	return 0;
}

void
cleanup()
{
	// A forked child must not remove its parent's folders.
	if (!sHome.empty() && getpid() == sOwner)
		remove_tree(sHome);
}

} // namespace

const std::string&
test_home()
{
	return sHome;
}

void
remove_tree(const std::string& path)
{
	// FTW_DEPTH visits a folder after its contents, when it can be removed; FTW_PHYS does not
	// follow symbolic links, so their targets stay.
	nftw(path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

std::string
make_temp_dir(const char* prefix)
{
	std::string base = sHome.empty() ? std::string("/tmp") : sHome + "/tmp";
	// The result is ignored because the folder usually exists after the first call.
	mkdir(base.c_str(), 0700);
	std::string templ = base + "/" + prefix + "-XXXXXX";
	// mkdtemp replaces the X characters in place, so templ holds the real path afterwards.
	char* made = mkdtemp(templ.data());
	if (made == nullptr) {
		perror("mkdtemp");
		abort();
	}
	return templ;
}

void
setup_test_home()
{
	const char* tmp = getenv("TMPDIR");
	std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kits-test-XXXXXX";
	if (mkdtemp(templ.data()) == nullptr) {
		perror("mkdtemp");
		abort();
	}
	sHome = templ;
	sOwner = getpid();
	const char* sub[][2] = {
		{"XDG_CONFIG_HOME", "/config"},
		{"XDG_DATA_HOME", "/data"},
		{"XDG_CACHE_HOME", "/cache"},
		{"XDG_RUNTIME_DIR", "/run"},
		{"XDG_STATE_HOME", "/state"},
	};
	setenv("HOME", sHome.c_str(), 1);
	for (auto& s : sub) {
		std::string dir = sHome + s[1];
		mkdir(dir.c_str(), 0700);
		setenv(s[0], dir.c_str(), 1);
	}
	// Tests must never reach the user's session bus or desktop.
	unsetenv("DBUS_SESSION_BUS_ADDRESS");
	atexit(cleanup);
}

} // namespace kits_testing
