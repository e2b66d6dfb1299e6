// A private virtual X server for the tests that need real X11.
//
// Starts Xvfb on a display number the server picks itself (-displayfd, so parallel tests never
// collide), points DISPLAY at it and stops it when destroyed. Used by one test (or fixture) at a
// time on the test's thread.
#pragma once

#include <string>
#include <sys/types.h>

namespace kits_testing {

class XvfbServer
{
public:
	explicit XvfbServer(int width = 1024, int height = 768);
	~XvfbServer();

	// False when Xvfb is not installed or did not come up; Why() says which.
	bool Running() const { return fPid > 0; }
	const std::string& Why() const { return fWhy; }
	// ":N"
	const std::string& Name() const { return fName; }

private:
	pid_t fPid = -1;
	std::string fName;
	std::string fWhy;
	std::string fOldDisplay;
	bool fHadDisplay = false;
};

// Whether an executable is on PATH.
bool have_program(const char* name);

} // namespace kits_testing
