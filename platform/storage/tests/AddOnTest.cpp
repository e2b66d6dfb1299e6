// Program images loaded as add-ons, as the browser's add-on menu and corvale-addon-host do:
// the two test programs are built exactly like the suite's (kits_add_program) and define the
// same global names, which this executable defines and exports too.
#include <app/Application.h>
#include <app/Message.h>
#include <kernel/image.h>
#include <storage/Entry.h>
#include <storage/Path.h>
#include <storage/Resources.h>
#include <support/Errors.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <testing/TestHome.h>

#include "StorageTestSupport.h"

// The programs' global names, here in the host, exported (the test executable exports its
// symbols): an add-on that bound to any of these would change them.
int32 my_app_calls = 100;
// Stays null in the host. The two-program test checks this after calling both add-ons, because an
// add-on that stored its own resources through this name would leave it set.
BResources* main_resources = nullptr;

// A decoy with the same signature as the programs' own function. If an add-on's call resolves
// here, the test records a failure, and the -1 differs from the 0 expected in the message's "init"
// field.
status_t
k_init_resources(const char* signature)
{
	ADD_FAILURE() << "the host's k_init_resources ran";
	return -1;
}

// C linkage keeps the name unmangled, so it matches the string that entry_of looks up and collides
// with the add-ons' entry point on purpose.
extern "C" void
process_refs(entry_ref directory, BMessage* message, void* reserved)
{
	ADD_FAILURE() << "the host's process_refs ran";
}

extern char** environ;

namespace {

typedef void (*process_refs_func)(entry_ref, BMessage*, void*);

// Resolves symbolic links and relative parts, since the tests compare the result with the name an
// image reports. A path that cannot be resolved gives an empty string.
std::string
real_path(const char* path)
{
	char resolved[PATH_MAX];
	return realpath(path, resolved) != nullptr ? resolved : "";
}

// Walks the images of the calling process (team 0), with the cookie carrying the position between
// calls. The match is an exact string comparison, so callers pass a path that went through
// real_path.
bool
is_loaded(const std::string& path)
{
	int32 cookie = 0;
	image_info info;
	while (get_next_image_info(0, &cookie, &info) == B_OK) {
		if (path == info.name)
			return true;
	}
	return false;
}

// Finds the path of the library this process already has loaded. A substring match suffices, so
// the folder and any suffix don't matter; the result is empty if no image matches.
std::string
kits_library()
{
	int32 cookie = 0;
	image_info info;
	while (get_next_image_info(0, &cookie, &info) == B_OK) {
		if (strstr(info.name, "libcorvale-kits.so") != nullptr)
			return info.name;
	}
	return "";
}

// Gives null when the image has no text symbol of that name.
process_refs_func
entry_of(image_id image)
{
	void* symbol = nullptr;
	if (get_image_symbol(image, "process_refs", B_SYMBOL_TYPE_TEXT, &symbol) != B_OK)
		return nullptr;
	return reinterpret_cast<process_refs_func>(symbol);
}

// Runs a program with extra environment variables; gives its exit status and output.
int
run_program(const std::vector<std::string>& arguments, const std::vector<std::string>& variables,
    std::string* output)
{
	int pipes[2];
	if (pipe(pipes) != 0)
		return -1;
	// Just standard output is redirected into the pipe; the child's standard error still goes
	// where the test's own does.
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
	posix_spawn_file_actions_addclose(&actions, pipes[0]);
	std::vector<char*> argv;
	for (const std::string& argument : arguments)
		argv.push_back(const_cast<char*>(argument.c_str()));
	argv.push_back(nullptr);
	// The extra variables go before the inherited ones, so a lookup that takes the first match, as
	// glibc's getenv does, finds the test's KITS_DISPLAY even if the environment already has one.
	std::vector<std::string> environment(variables);
	for (char** variable = environ; *variable != nullptr; variable++)
		environment.push_back(*variable);
	std::vector<char*> envp;
	// Pointers are taken once the vector is complete: growing it afterwards could move the strings
	// and leave envp dangling.
	for (std::string& variable : environment)
		envp.push_back(variable.data());
	envp.push_back(nullptr);
	pid_t child;
	// posix_spawn does not search PATH, so the first argument must be a usable path. It returns an
	// error number, and child is meaningful just when that is 0.
	int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
	posix_spawn_file_actions_destroy(&actions);
	// The parent's copy of the write end has to go before the read loop, or read would wait
	// forever for an end of file.
	close(pipes[1]);
	if (spawned != 0) {
		close(pipes[0]);
		return -1;
	}
	output->clear();
	char buffer[4096];
	ssize_t got;
	// Drains the pipe before waiting: a child that fills the pipe would block in write and not
	// exit if waitpid came first.
	while ((got = read(pipes[0], buffer, sizeof buffer)) > 0)
		output->append(buffer, (size_t)got);
	close(pipes[0]);
	int status = 0;
	if (waitpid(child, &status, 0) != child)
		return -1;
	// A child ended by a signal gives -1, which no exit status (0 to 255) can equal.
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(AddOnTest, AHostLoadsAProgramWhichFindsItsOwnResourcesAndIsUnloaded)
{
	std::string path = real_path(KITS_TEST_PROGRAM_A);
	ASSERT_FALSE(path.empty());
	std::string folder = kits_testing::make_temp_dir("addon");
	storage_testing::write_file(folder + "/one");
	storage_testing::write_file(folder + "/two");

	image_id image = load_add_on(KITS_TEST_PROGRAM_A);
	ASSERT_GT(image, 0);
	image_info info;
	ASSERT_EQ(get_image_info(image, &info), B_OK);
	EXPECT_EQ(info.type, B_ADD_ON_IMAGE);
	EXPECT_EQ(path, info.name);
	process_refs_func entry = entry_of(image);
	ASSERT_NE(entry, nullptr);
	EXPECT_NE(entry, &process_refs);

	entry_ref directory, one, two;
	ASSERT_EQ(get_ref_for_path(folder.c_str(), &directory), B_OK);
	ASSERT_EQ(get_ref_for_path((folder + "/one").c_str(), &one), B_OK);
	ASSERT_EQ(get_ref_for_path((folder + "/two").c_str(), &two), B_OK);
	BMessage message(B_REFS_RECEIVED);
	message.AddRef("refs", &one);
	message.AddRef("refs", &two);
	// The program answers in the same message that brought the refs, so the checks below read its
	// fields from there.
	entry(directory, &message, nullptr);

	// The default is 1 because a missing field must not pass for the expected 0.
	EXPECT_EQ(message.GetInt32("init", 1), 0);
	EXPECT_STREQ(message.GetString("text", ""), "I am A");
	EXPECT_EQ(path, message.GetString("image", ""));
	EXPECT_STREQ(message.GetString("window", ""), "A");
	EXPECT_EQ(message.GetInt32("refs seen", 0), 2);
	EXPECT_EQ(folder, message.GetString("folder", ""));
	EXPECT_GT(message.GetInt32("images at load", 0), 2);

	// The image's resources, by its id or by an address in it.
	BResources byId, byAddress;
	ASSERT_EQ(byId.SetToImage(image), B_OK);
	ASSERT_EQ(byAddress.SetToImage(reinterpret_cast<const void*>(entry)), B_OK);
	for (BResources* resources : {&byId, &byAddress}) {
		size_t size;
		EXPECT_STREQ(static_cast<const char*>(resources->LoadResource('CSTR', "test:text", &size)),
		    "I am A");
	}

	EXPECT_EQ(unload_add_on(image), B_OK);
	EXPECT_FALSE(is_loaded(path));
	// After the last unload the id is dead: both a query and another unload must report a bad
	// image.
	EXPECT_EQ(get_image_info(image, &info), B_BAD_IMAGE_ID);
	EXPECT_EQ(unload_add_on(image), B_BAD_IMAGE_ID);
}

TEST(AddOnTest, TwoProgramsWithTheSameGlobalNamesKeepToThemselves)
{
	image_id a = load_add_on(KITS_TEST_PROGRAM_A);
	image_id b = load_add_on(KITS_TEST_PROGRAM_B);
	ASSERT_GT(a, 0);
	ASSERT_GT(b, 0);
	ASSERT_NE(a, b);
	process_refs_func entryA = entry_of(a), entryB = entry_of(b);
	ASSERT_NE(entryA, nullptr);
	ASSERT_NE(entryB, nullptr);
	EXPECT_NE(entryA, entryB);

	entry_ref directory;
	ASSERT_EQ(get_ref_for_path(kits_testing::test_home().c_str(), &directory), B_OK);
	BMessage first, second, third;
	entryA(directory, &first, nullptr);
	entryB(directory, &second, nullptr);
	entryA(directory, &third, nullptr);
	EXPECT_EQ(first.GetInt32("calls", 0), 1);
	EXPECT_EQ(second.GetInt32("calls", 0), 1);
	// Calls go A, B, A and must count 1, 1, 2. A counter shared by the two programs would give 1,
	// 2, 3, and one bound to the host's would move my_app_calls away from 100.
	EXPECT_EQ(third.GetInt32("calls", 0), 2);
	EXPECT_STREQ(first.GetString("text", ""), "I am A");
	EXPECT_STREQ(second.GetString("text", ""), "I am B");
	EXPECT_STREQ(third.GetString("text", ""), "I am A");
	EXPECT_STREQ(second.GetString("window", ""), "B");
	// No refs were added to this message; the default -1 tells a reported 0 from a missing field.
	EXPECT_EQ(second.GetInt32("refs seen", -1), 0);
	// Nothing bound to the host's globals either.
	EXPECT_EQ(my_app_calls, 100);
	EXPECT_EQ(main_resources, nullptr);

	// Only the entry points are exported.
	void* symbol;
	// The last name is the C++ mangled form of k_init_resources(const char*), the form in which
	// the symbol table would hold it.
	for (const char* name : {"my_app_calls", "main_resources", "_Z16k_init_resourcesPKc"})
		EXPECT_EQ(get_image_symbol(a, name, B_SYMBOL_TYPE_ANY, &symbol), B_ENTRY_NOT_FOUND) << name;
	EXPECT_EQ(get_image_symbol(a, "main", B_SYMBOL_TYPE_TEXT, &symbol), B_OK);

	// A second load counts; the image stays until the last unload.
	EXPECT_EQ(load_add_on(KITS_TEST_PROGRAM_A), a);
	// Two loads are outstanding here, so this unload leaves one and the image stays; the next one
	// removes it.
	EXPECT_EQ(unload_add_on(a), B_OK);
	EXPECT_TRUE(is_loaded(real_path(KITS_TEST_PROGRAM_A)));
	EXPECT_EQ(unload_add_on(a), B_OK);
	EXPECT_FALSE(is_loaded(real_path(KITS_TEST_PROGRAM_A)));
	EXPECT_EQ(unload_add_on(b), B_OK);
	EXPECT_FALSE(is_loaded(real_path(KITS_TEST_PROGRAM_B)));

	// Loaded again, the program starts afresh under a new id.
	image_id again = load_add_on(KITS_TEST_PROGRAM_A);
	ASSERT_GT(again, 0);
	EXPECT_NE(again, a);
	BMessage fresh;
	entry_of(again)(directory, &fresh, nullptr);
	// A count of 1 shows fresh data: state surviving from the earlier load would have given 3.
	EXPECT_EQ(fresh.GetInt32("calls", 0), 1);
	EXPECT_EQ(unload_add_on(again), B_OK);
}

TEST(AddOnTest, TheLauncherRunsTheProgramWithItsOwnResources)
{
	struct Case
	{
		const char* launcher;
		const char* expected;
	} cases[] = {
	    {KITS_TEST_LAUNCHER_A, "init 0\ntext I am A\nflags 0\nsame 1\n"}, // single launch
	    {KITS_TEST_LAUNCHER_B, "init 0\ntext I am B\nflags 1\nsame 1\n"}, // multiple launch
	};
	for (const Case& c : cases) {
		std::string output;
		EXPECT_EQ(run_program({c.launcher}, {}, &output), 0) << c.launcher;
		// The whole output is compared, so an extra line on standard output fails too.
		EXPECT_EQ(output, c.expected) << c.launcher;
	}
}

TEST(AddOnTest, TheAddOnHostRunsAProgramInItsProcess)
{
	std::string folder = kits_testing::make_temp_dir("host");
	storage_testing::write_file(folder + "/picked");
	std::string report = folder + "/report";
	std::string output;
	ASSERT_EQ(run_program({KITS_ADDON_HOST, KITS_TEST_PROGRAM_B, folder, folder + "/picked"},
	              {"TEST_PROGRAM_REPORT=" + report, "KITS_DISPLAY=headless"}, &output),
	    0);
	// The report arrives through the file named in TEST_PROGRAM_REPORT, not through the captured
	// output. One path follows the folder on the command line, hence "refs 1".
	EXPECT_EQ(storage_testing::read_file(report), "text I am B\nrefs 1\nfolder " + folder + "\n");

	// Each kind of failure has its own exit status: 1 when the program cannot be loaded, 2 without
	// an entry point, 3 for a folder that does not exist, 4 when the folder argument is left out.
	struct Case
	{
		std::vector<std::string> arguments;
		int status;
	} cases[] = {
	    {{KITS_ADDON_HOST, folder + "/missing", folder}, 1},
	    {{KITS_ADDON_HOST, folder + "/picked", folder}, 1}, // no shared object
	    {{KITS_ADDON_HOST, KITS_TEST_PROGRAM_A, folder + "/missing"}, 3},
	    {{KITS_ADDON_HOST, kits_library(), folder}, 2}, // a library without process_refs
	    {{KITS_ADDON_HOST, KITS_TEST_PROGRAM_A}, 4},
	};
	for (const Case& c : cases)
		EXPECT_EQ(run_program(c.arguments, {"KITS_DISPLAY=headless"}, &output), c.status)
		    << c.arguments[1];
}
