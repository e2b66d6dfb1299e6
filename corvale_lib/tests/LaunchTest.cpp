#include "corvale_lib/TrackerLaunch.h"

#include <app/Roster.h>
#include <kernel/OS.h>
#include <storage/MimeType.h>
#include <support/List.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kRecorder = "application/x-vnd.Corvale-RosterTest";

// The lines the roster's test program wrote (one file per process it ran as), once it has
// said it is ready.
std::vector<std::string>
recorded(const std::string& folder)
{
	bigtime_t deadline = system_time() + 20000000;
	while (system_time() < deadline) {
		for (const auto& file : fs::directory_iterator(folder)) {
			std::vector<std::string> lines;
			std::ifstream in(file.path());
			std::string line;
			bool ready = false;
			while (std::getline(in, line)) {
				lines.push_back(line);
				ready = ready || line == "ready";
			}
			if (ready)
				return lines;
		}
		snooze(5000);
	}
	return {};
}

} // namespace

// The address goes to the mail program as one argument, as it is: nothing in it is ever read by
// a shell.
TEST(LaunchTest, TheMailProgramGetsTheAddressAsOneArgument)
{
	std::string reports = std::string(getenv("HOME")) + "/reports";
	fs::create_directories(reports);
	setenv("CORVALE_APP_PATH", ROSTER_PROGRAM_DIR, 1);
	setenv("ROSTER_REPORT", reports.c_str(), 1);
	ASSERT_EQ(BMimeType("text/x-email").SetPreferredApp(kRecorder), B_OK);

	std::string planted = reports + "/planted";
	std::string address = "someone@example.com; touch " + planted + " `touch " + planted + "`";
	ASSERT_EQ(launch_mailer(address.c_str()), B_OK);
	std::vector<std::string> lines = recorded(reports);
	std::vector<std::string> arguments;
	for (const std::string& line : lines) {
		if (line.compare(0, 5, "argv ") == 0)
			arguments.push_back(line.substr(5));
	}
	// The empty first argument is the one the mail program has always been given.
	EXPECT_EQ(arguments, (std::vector<std::string>{"", "mailto:" + address}));
	EXPECT_FALSE(fs::exists(planted));

	BList teams;
	be_roster->GetAppList(kRecorder, &teams);
	for (int32 i = 0; i < teams.CountItems(); i++)
		kill(static_cast<pid_t>(reinterpret_cast<intptr_t>(teams.ItemAt(i))), SIGKILL);
}
