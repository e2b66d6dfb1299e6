/*
 * Starts Xvfb as a child process, learns its display number through a pipe and points DISPLAY at
 * it. A failure on the way puts the reason in fWhy, leaves fPid at -1 and does not touch DISPLAY.
 * fPid is set once the number has arrived, and the destructor goes by it when it stops the child
 * and restores the earlier DISPLAY.
 */
#include "testing/XvfbServer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kits_testing {

bool
have_program(const char* name)
{
	const char* path = getenv("PATH");
	std::string all = path != nullptr ? path : "/usr/bin:/bin";
	size_t start = 0;
	// For "/a:/b" start takes the values 0, 3 and 6; 6 is past the size of 5 and ends the loop.
	while (start <= all.size()) {
		size_t end = all.find(':', start);
		if (end == std::string::npos)
			end = all.size();
		std::string candidate = all.substr(start, end - start) + "/" + name;
		if (access(candidate.c_str(), X_OK) == 0)
			return true;
		start = end + 1;
	}
	return false;
}

XvfbServer::XvfbServer(int width, int height)
{
	if (!have_program("Xvfb")) {
		fWhy = "Xvfb is not installed (Debian package xvfb)";
		return;
	}
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0) {
		fWhy = strerror(errno);
		return;
	}
	std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
	std::string fd = std::to_string(fds[1]);
	std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
	    screen.c_str(), "-nolisten", "tcp", "-noreset", nullptr};
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	// The write end must survive exec in the child; the read end stays ours.
	int childFd = fcntl(fds[1], F_DUPFD, 100);
	// F_DUPFD returns a free descriptor from 100 up without the close-on-exec flag, so the child
	// inherits it under this number. argv[2] is set again because the assignment may move the
	// characters it pointed to.
	fd = std::to_string(childFd);
	argv[2] = fd.c_str();
	posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	pid_t pid;
	int result =
	    posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv.data()), environ);
	posix_spawn_file_actions_destroy(&actions);
	// With both of our copies of the write end closed, read returns 0 if Xvfb exits without
	// writing, instead of the loop running to its limit.
	close(childFd);
	close(fds[1]);
	if (result != 0) {
		close(fds[0]);
		fWhy = std::string("cannot start Xvfb: ") + strerror(result);
		return;
	}
	// Xvfb writes its display number once it accepts connections.
	std::string number;
	pollfd p = {fds[0], POLLIN, 0};
	// Up to 100 waits of 100 ms give the server about ten seconds. The number may arrive in
	// pieces, so reading goes on until the newline.
	for (int waited = 0; waited < 100; waited++) {
		if (poll(&p, 1, 100) > 0) {
			char buffer[16];
			ssize_t n = read(fds[0], buffer, sizeof(buffer));
			if (n <= 0)
				break;
			number.append(buffer, n);
			if (number.find('\n') != std::string::npos)
				break;
		}
	}
	close(fds[0]);
	while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
		number.pop_back();
	if (number.empty()) {
		kill(pid, SIGKILL);
		// Collects the killed child so that it does not remain as a zombie.
		waitpid(pid, nullptr, 0);
		fWhy = "Xvfb did not come up";
		return;
	}
	fPid = pid;
	fName = ":" + number;
	const char* old = getenv("DISPLAY");
	// Kept apart from the value, because an unset DISPLAY must be unset again and not restored as
	// an empty string.
	fHadDisplay = old != nullptr;
	if (old != nullptr)
		fOldDisplay = old;
	setenv("DISPLAY", fName.c_str(), 1);
}

XvfbServer::~XvfbServer()
{
	if (fPid <= 0)
		return;
	kill(fPid, SIGTERM);
	// Waits for the server to exit before DISPLAY changes back.
	waitpid(fPid, nullptr, 0);
	if (fHadDisplay)
		setenv("DISPLAY", fOldDisplay.c_str(), 1);
	else
		unsetenv("DISPLAY");
}

} // namespace kits_testing
