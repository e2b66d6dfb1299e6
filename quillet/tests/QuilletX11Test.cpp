// Quillet as a user starts it, on a private Xvfb: three files open three windows titled with
// the files' names, each 20 pixels right of and below the one before, and a second launch hands
// its file to the running program, which opens one more window.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testing/XvfbServer.h"

#ifndef QUILLET_LAUNCHER
#error "QUILLET_LAUNCHER names the program"
#endif

extern char** environ;
namespace fs = std::filesystem;

namespace {

std::string
shell(const std::string& command)
{
	std::string out;
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return out;
	char buffer[256];
	while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
		out += buffer;
	pclose(pipe);
	return out;
}

pid_t
launch(const std::vector<std::string>& files)
{
	std::vector<std::string> words = {QUILLET_LAUNCHER};
	words.insert(words.end(), files.begin(), files.end());
	std::vector<char*> argv;
	for (std::string& word : words)
		argv.push_back(word.data());
	argv.push_back(nullptr);
	pid_t pid = -1;
	if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
		return -1;
	return pid;
}

// The position of the window titled title, once it is mapped (a bounded wait on it).
bool
window_position(const std::string& title, int* x, int* y)
{
	for (int round = 0; round < 300; round++) {
		std::string id = shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
		if (!id.empty()) {
			id = id.substr(0, id.find('\n'));
			std::string geometry = shell("xdotool getwindowgeometry --shell " + id);
			if (sscanf(geometry.c_str(), "WINDOW=%*d\nX=%d\nY=%d", x, y) == 2)
				return true;
		}
		usleep(50000);
	}
	return false;
}

} // namespace

TEST(QuilletX11Test, ThreeFilesThreeWindowsAndASecondLaunchAddsOne)
{
	if (!kits_testing::have_program("Xvfb") || !kits_testing::have_program("xdotool"))
		GTEST_SKIP() << "Xvfb or xdotool is missing";
	kits_testing::XvfbServer server(1024, 768);
	ASSERT_TRUE(server.Running()) << server.Why();
	char pattern[] = "/tmp/quilletx11XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	fs::path root = pattern;
	for (const char* name : {"one.txt", "two.txt", "three.txt", "four.txt"})
		std::ofstream(root / name) << name;

	pid_t first = launch(
	    {(root / "one.txt").string(), (root / "two.txt").string(), (root / "three.txt").string()});
	ASSERT_GT(first, 0);
	std::vector<std::pair<int, int>> places;
	for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
		int x, y;
		ASSERT_TRUE(window_position(std::string(name) + " info", &x, &y)) << name;
		places.push_back({x, y});
	}
	for (size_t i = 1; i < places.size(); i++) {
		EXPECT_EQ(places[i].first - places[i - 1].first, 20);
		EXPECT_EQ(places[i].second - places[i - 1].second, 20);
	}

	pid_t second = launch({(root / "four.txt").string()});
	ASSERT_GT(second, 0);
	int status = -1;
	ASSERT_EQ(waitpid(second, &status, 0), second);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	int x, y;
	EXPECT_TRUE(window_position("four.txt info", &x, &y));
	// The first program is still the only one running: it owns the new window too.
	EXPECT_EQ(waitpid(first, &status, WNOHANG), 0);

	kill(first, SIGTERM);
	waitpid(first, &status, 0);
	fs::remove_all(root);
}
