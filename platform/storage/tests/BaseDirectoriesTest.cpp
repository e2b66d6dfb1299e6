/*
 * Checks which folders are chosen for a user's settings, data and cache from the XDG variables,
 * HOME and the account's home, and what happens when none of them is usable. The first test
 * changes the environment through a guard object that undoes its changes at the end of its scope,
 * so cases cannot affect one another. The second does its work in a child process, because it
 * strips the environment for good and ends by exiting.
 */
#include <gtest/gtest.h>

#include <storage/BaseDirectories.h>
#include <storage/FindDirectory.h>
#include <storage/MimeType.h>
#include <storage/Node.h>
#include <storage/Path.h>
#include <storage/fs_index.h>

#include "testing/TestHome.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace BPrivate;

namespace {

struct Environment
{
	// Name and old value. The value is stored behind a "=", so a variable that was set but empty
	// is kept as "=" and one that was unset as "".
	std::vector<std::pair<std::string, std::string>> saved;
	void Set(const char* name, const char* value)
	{
		const char* old = getenv(name);
		saved.emplace_back(name, old != nullptr ? std::string("=") + old : "");
		if (value != nullptr)
			setenv(name, value, 1);
		else
			unsetenv(name);
	}
	~Environment()
	{
		// Undone last to first, so a variable set twice ends with the value it had before the
		// first Set.
		for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
			if (it->second.empty())
				unsetenv(it->first.c_str());
			else
				setenv(it->first.c_str(), it->second.c_str() + 1, 1);
		}
		set_account_home_for_testing(nullptr);
	}
};

TEST(BaseDirectoriesTest, VariablesThenHomeThenTheAccount)
{
	struct Case
	{
		const char* home;
		const char* dataHome;
		const char* account;
		std::string expected;
	} cases[] = {
	    {"/h", "/d", "/a", "/d"},
	    {"/h", nullptr, "/a", "/h/.local/share"},
	    {"/h/", "relative", "/a", "/h/.local/share"}, // a relative variable is ignored
	    {nullptr, nullptr, "/a", "/a/.local/share"},
	    {"relative", nullptr, "/a", "/a/.local/share"},
	    {nullptr, "/d", "", "/d"},
	    {nullptr, nullptr, "", ""},
	};
	for (const Case& c : cases) {
		// Made inside the loop, so each case's variables are restored before the next case starts.
		Environment env;
		env.Set("HOME", c.home);
		env.Set("XDG_DATA_HOME", c.dataHome);
		set_account_home_for_testing(c.account);
		EXPECT_EQ(c.expected, xdg_base_folder(XDG_DATA_BASE)) << (c.home ? c.home : "(unset)");
	}
	Environment env;
	env.Set("HOME", "/h");
	env.Set("XDG_CONFIG_HOME", nullptr);
	env.Set("XDG_CACHE_HOME", nullptr);
	env.Set("XDG_DATA_HOME", nullptr);
	// The relative and the empty entry must both be dropped, and the user's own data folder comes
	// first in the result.
	env.Set("XDG_DATA_DIRS", "/x:relative::/y");
	EXPECT_EQ("/h/.config", xdg_base_folder(XDG_CONFIG_BASE));
	EXPECT_EQ("/h/.cache", xdg_base_folder(XDG_CACHE_BASE));
	EXPECT_EQ((std::vector<std::string>{"/h/.local/share", "/x", "/y"}), xdg_data_folders());
}

// With no usable home the user's folders are not found and nothing is written elsewhere: the
// program says why once.
void
use_without_home()
{
	unsetenv("HOME");
	for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
		unsetenv(name);
	set_account_home_for_testing("");
	bool ok = true;
	for (directory_which which : {B_USER_DIRECTORY, B_USER_SETTINGS_DIRECTORY,
	         B_USER_DATA_DIRECTORY, B_USER_CACHE_DIRECTORY, B_DESKTOP_DIRECTORY,
	         B_TRASH_DIRECTORY}) {
		BPath path;
		// The && stops calling find_directory after the first wrong answer, and that one failure
		// is enough for exit code 1.
		ok = ok && find_directory(which, &path, true) != B_OK;
	}
	BPath temp;
	ok = ok && find_directory(B_SYSTEM_TEMP_DIRECTORY, &temp) == B_OK;
	BMimeType type("application/x-vnd.test-no-home");
	ok = ok && type.Install() != B_OK;
	exit(ok ? 0 : 1);
}

TEST(BaseDirectoriesTest, NoUsableHomeIsSaidNotWorkedAround)
{
	// The child must both exit with 0 and print the message on its standard error.
	EXPECT_EXIT(use_without_home(), testing::ExitedWithCode(0), "No usable home folder");
}

} // namespace
