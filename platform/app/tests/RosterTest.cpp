// The roster with real processes: the single-launch test program (tests/programs) is started
// through the roster and directly, and reached from this process over the user's sockets.
#include <app/AppDefs.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <app/Roster.h>
#include <storage/Entry.h>

#include "app/roster/Transport.h"
#include "testing/TestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Start() copies this list for its child, so the variables set in SetUp() reach programs started
// directly too.
extern char** environ;

namespace {

const char* const kSignature = "application/x-vnd.Corvale-RosterTest";
// In microseconds: 30 seconds.
const bigtime_t kPatience = 30000000;

// Polls every 2 ms. The condition is tested before the clock, so it runs at least once even with a
// time-out of 0.
bool
wait_until(const std::function<bool()>& condition, bigtime_t timeout = kPatience)
{
	bigtime_t deadline = system_time() + timeout;
	while (!condition()) {
		if (system_time() > deadline)
			return false;
		snooze(2000);
	}
	return true;
}

// Gives each test a report folder and the roster's socket folder. Programs write to the first
// under their process id, which is also their team id, and the tests read it back with Report()
// and Count().
class RosterTest : public testing::Test
{
protected:
	void SetUp() override
	{
		setenv("CORVALE_APP_PATH", KITS_ROSTER_PROGRAM_DIR, 1);
		fReports = kits_testing::make_temp_dir("report");
		// RosterProgram reads this in its own process, so it has to be in the environment before a
		// program starts.
		setenv("ROSTER_REPORT", fReports.c_str(), 1);
		ASSERT_EQ(BPrivate::roster::roster_folder(&fFolder), B_OK);
	}

	void TearDown() override
	{
		// Runs after a failed assertion as well. SIGKILL also ends a program that is stopped or
		// blocked in 'HANG', which the next test would otherwise find running under the same
		// signature.
		BList teams;
		be_roster->GetAppList(kSignature, &teams);
		for (int32 i = 0; i < teams.CountItems(); i++)
			kill(static_cast<pid_t>(reinterpret_cast<intptr_t>(teams.ItemAt(i))), SIGKILL);
	}

	std::vector<std::string> Report(team_id team)
	{
		// A report that does not exist yet gives no lines, so callers can poll before the program
		// has written anything.
		std::vector<std::string> lines;
		std::ifstream file(fReports + "/" + std::to_string(team));
		std::string line;
		while (std::getline(file, line))
			lines.push_back(line);
		return lines;
	}

	int Count(team_id team, const std::string& line)
	{
		int count = 0;
		for (const std::string& got : Report(team))
			count += got == line;
		return count;
	}

	// A reply to 'PING' comes after everything queued before it was dispatched.
	status_t Ping(const BMessenger& target, BMessage* reply, const char* text = "")
	{
		BMessage ping('PING');
		ping.AddString("text", text);
		// Delivery and reply each get 10 seconds, so a program that hangs fails the test instead
		// of blocking it.
		return target.SendMessage(&ping, reply, 10000000, 10000000);
	}

	std::string File(const char* name)
	{
		std::string path = fReports + "/../" + name;
		std::ofstream(path) << name;
		char resolved[PATH_MAX];
		// Resolves the ".." because tests compare this string with the path the program reports:
		// "/tmp/r/../a.txt" has to become "/tmp/a.txt".
		return realpath(path.c_str(), resolved);
	}

	// Starts the program directly (as from a shell); its launch pipe tells when it
	// registered ('R') or handed over ('A').
	pid_t Start(const std::string& argument, int* ready)
	{
		int pipeFDs[2];
		// No close-on-exec flag: the write end has to stay open in the child under the same
		// number, which the environment variable passes on.
		EXPECT_EQ(pipe2(pipeFDs, 0), 0);
		std::vector<std::string> environment;
		for (char** variable = environ; *variable != nullptr; variable++)
			environment.push_back(*variable);
		environment.push_back("CORVALE_LAUNCH_READY=" + std::to_string(pipeFDs[1]));
		std::vector<char*> envp;
		// Pointers are taken only once the vector is complete, since a later push_back() could
		// move the strings and leave them dangling.
		for (std::string& variable : environment)
			envp.push_back(variable.data());
		envp.push_back(nullptr);
		std::string program = KITS_ROSTER_PROGRAM;
		std::string arg = argument;
		char* argv[] = {program.data(), arg.data(), nullptr};
		pid_t pid = -1;
		EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
		// With the parent's write end closed, a read gets the end of the stream if the child dies
		// without answering. It also keeps the next child from inheriting this pipe and holding it
		// open.
		close(pipeFDs[1]);
		*ready = pipeFDs[0];
		// The caller owns both results: it closes the read end and waits for the process.
		return pid;
	}

	std::string fReports;
	std::string fFolder;
};

TEST_F(RosterTest, FindsTheProgramBySignatureFromItsResources)
{
	entry_ref ref;
	ASSERT_EQ(be_roster->FindApp(kSignature, &ref), B_OK);
	EXPECT_STREQ(ref.name, "roster-test-program");
	EXPECT_EQ(be_roster->FindApp("application/x-vnd.Corvale-Nobody", &ref),
	    B_LAUNCH_FAILED_APP_NOT_FOUND);
	// Looking up the program must not have started it.
	EXPECT_FALSE(be_roster->IsRunning(kSignature));
	EXPECT_EQ(be_roster->Launch("application/x-vnd.Corvale-Nobody"), B_LAUNCH_FAILED_APP_NOT_FOUND);
}

TEST_F(RosterTest, SecondLaunchesHandTheirFilesToTheRunningInstanceOnce)
{
	std::string a = File("a.txt"), b = File("b.txt"), c = File("c.txt");
	BMessage first(B_REFS_RECEIVED);
	entry_ref ref;
	ASSERT_EQ(get_ref_for_path(a.c_str(), &ref), B_OK);
	first.AddRef("refs", &ref);
	team_id team = -1;
	ASSERT_EQ(be_roster->Launch(kSignature, &first, &team), B_OK);
	ASSERT_GT(team, 0);
	EXPECT_TRUE(be_roster->IsRunning(kSignature));
	EXPECT_EQ(be_roster->TeamFor(kSignature), team);

	// Holds only the argument, without a program name. RosterProgram reports from argv[1] on, so
	// the line "argv " + b also shows that a name was put in front.
	const char* args[] = {b.c_str()};
	team_id again = -1;
	EXPECT_EQ(be_roster->Launch(kSignature, 1, args, &again), B_ALREADY_RUNNING);
	EXPECT_EQ(again, team);
	BMessage refs(B_REFS_RECEIVED);
	ASSERT_EQ(get_ref_for_path(c.c_str(), &ref), B_OK);
	refs.AddRef("refs", &ref);
	BList list;
	list.AddItem(&refs);
	EXPECT_EQ(be_roster->Launch(kSignature, &list, &again), B_ALREADY_RUNNING);

	BMessenger messenger(kSignature);
	BMessage reply;
	ASSERT_EQ(Ping(messenger, &reply), B_OK);
	std::vector<std::string> report = Report(team);
	// The launch's own message came before ReadyToRun; the handed-over ones after it.
	ASSERT_EQ(report.size(), 4u);
	EXPECT_EQ(report[0], "ref " + a);
	EXPECT_EQ(report[1], "ready");
	EXPECT_EQ(report[2], "argv " + b);
	EXPECT_EQ(report[3], "ref " + c);

	BList teams;
	be_roster->GetAppList(kSignature, &teams);
	EXPECT_EQ(teams.CountItems(), 1);
	app_info info;
	ASSERT_EQ(be_roster->GetRunningAppInfo(team, &info), B_OK);
	EXPECT_STREQ(info.signature, kSignature);
	// The flags can carry other bits beside the launch mode, so only the masked part is compared.
	EXPECT_EQ(info.flags & B_LAUNCH_MASK, (uint32)B_SINGLE_LAUNCH);
	EXPECT_STREQ(info.ref.name, "roster-test-program");
	ASSERT_EQ(be_roster->GetAppInfo(kSignature, &info), B_OK);
	EXPECT_EQ(info.team, team);

	// Quitting unregisters it.
	EXPECT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
	// B_OK from the send means only that the request was delivered; the program quits in its own
	// time, so this polls.
	EXPECT_TRUE(wait_until([&] { return !messenger.IsValid(); }));
	EXPECT_FALSE(be_roster->IsRunning(kSignature));
}

// Starts two processes at nearly the same time and accepts either as the winner, as the system
// decides which registers first. The rounds repeat the race with new file names.
TEST_F(RosterTest, SimultaneousFirstLaunchesEndAsOneProcessWithBothFiles)
{
	for (int round = 0; round < 3; round++) {
		std::string x = File(("x" + std::to_string(round)).c_str());
		std::string y = File(("y" + std::to_string(round)).c_str());
		int readyX, readyY;
		pid_t px = Start(x, &readyX);
		pid_t py = Start(y, &readyY);
		char answerX = 0, answerY = 0;
		// Blocks until the child has written its byte. A result of 0 would mean that it ended
		// without registering or handing over.
		ASSERT_EQ(read(readyX, &answerX, 1), 1);
		ASSERT_EQ(read(readyY, &answerY, 1), 1);
		close(readyX);
		close(readyY);
		// One registered, the other handed over and ends.
		ASSERT_TRUE((answerX == 'R' && answerY == 'A') || (answerX == 'A' && answerY == 'R'))
		    << answerX << answerY;
		pid_t survivor = answerX == 'R' ? px : py;
		pid_t other = answerX == 'R' ? py : px;
		int status;
		ASSERT_EQ(waitpid(other, &status, 0), other);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

		BMessenger messenger(kSignature);
		ASSERT_EQ(messenger.Team(), survivor);
		BMessage reply;
		ASSERT_EQ(Ping(messenger, &reply), B_OK);
		// One file was the survivor's own argument and the other was handed over; a count of 2
		// would mean one was delivered twice.
		EXPECT_EQ(Count(survivor, "argv " + x), 1);
		EXPECT_EQ(Count(survivor, "argv " + y), 1);
		BList teams;
		be_roster->GetAppList(kSignature, &teams);
		EXPECT_EQ(teams.CountItems(), 1);
		// The next round needs a first launch again, so the survivor is killed and also reaped
		// here, being a direct child of this process.
		kill(survivor, SIGKILL);
		ASSERT_EQ(waitpid(survivor, &status, 0), survivor);
	}
}

TEST_F(RosterTest, MessengerRoundTripKeepsPathsOfRefs)
{
	team_id team;
	ASSERT_EQ(be_roster->Launch(kSignature, (BMessage*)nullptr, &team), B_OK);
	BMessenger messenger(kSignature);
	ASSERT_TRUE(messenger.IsValid());
	EXPECT_FALSE(messenger.IsTargetLocal());
	EXPECT_EQ(messenger.Team(), team);
	EXPECT_EQ(BMessenger(kSignature, team).Team(), team);

	std::string path = File("with a space.txt");
	entry_ref ref;
	ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
	BMessage ping('PING');
	ping.AddString("text", "hello");
	ping.AddRef("refs", &ref);
	BMessage reply;
	ASSERT_EQ(messenger.SendMessage(&ping, &reply, 10000000, 10000000), B_OK);
	EXPECT_EQ(reply.what, (uint32)'PONG');
	EXPECT_STREQ(reply.GetString("text", ""), "hello");
	// The program builds this path from the ref it received, so the name with its spaces has to
	// survive the trip there and back.
	EXPECT_STREQ(reply.GetString("path", ""), path.c_str());
	EXPECT_EQ(reply.GetInt32("team", 0), team);
	EXPECT_TRUE(reply.IsSourceRemote());

	// The messenger in a message is the program's be_app_messenger: usable from here.
	BMessenger carried;
	BMessage holder;
	// The message stays in this process; the ping then shows that a messenger taken out of it
	// still reaches the other one.
	holder.AddMessenger("m", messenger);
	ASSERT_EQ(holder.FindMessenger("m", &carried), B_OK);
	EXPECT_EQ(Ping(carried, &reply, "again"), B_OK);
	EXPECT_STREQ(reply.GetString("text", ""), "again");
}

TEST_F(RosterTest, DeadOrStuckReceiverGivesTheSenderAnErrorInTime)
{
	team_id team;
	ASSERT_EQ(be_roster->Launch(kSignature, (BMessage*)nullptr, &team), B_OK);
	BMessenger messenger(kSignature);

	// A receiver that stops (never reads again): the send gives up at its time-out.
	ASSERT_EQ(kill(team, SIGSTOP), 0);
	// The stop takes effect a little later, thread by thread.
	ASSERT_TRUE(wait_until([&] {
		// Linux lists each thread of the process as a folder here, with its state in "stat".
		std::string tasks = "/proc/" + std::to_string(team) + "/task";
		DIR* dir = opendir(tasks.c_str());
		if (dir == nullptr)
			return false;
		bool stopped = true;
		while (dirent* entry = readdir(dir)) {
			if (entry->d_name[0] == '.')
				continue;
			std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
			std::string line;
			std::getline(stat, line);
			// The state letter is two places after the last ')': in "12 (ab) T 1" that is index 6,
			// and 'T' is at 8. Searching from the end matters because the command name may itself
			// contain spaces or parentheses. A thread whose line cannot be read counts as not
			// stopped, and the poll goes on.
			size_t paren = line.rfind(')');
			if (paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] != 'T')
				stopped = false;
		}
		closedir(dir);
		return stopped;
	}));
	BMessage ping('PING');
	bigtime_t start = system_time();
	// Waits at most 0.2 seconds for delivery. The cast selects the overload with a reply handler,
	// not the one that waits for a reply message.
	EXPECT_EQ(messenger.SendMessage(&ping, (BHandler*)nullptr, 200000), B_TIMED_OUT);
	// The limit of 2.5 seconds leaves room for a slow machine and still tells a time-out from a
	// blocked send.
	EXPECT_LT(system_time() - start, 2500000);
	// The program has to run again, or it could not take the 'HANG' below.
	ASSERT_EQ(kill(team, SIGCONT), 0);

	// Killed while the sender waits for its reply: an error long before the reply time-out.
	std::atomic<status_t> result{B_OK};
	std::atomic<bigtime_t> took{0};
	std::thread sender([&] {
		BMessage hang('HANG'), reply;
		bigtime_t began = system_time();
		result = messenger.SendMessage(&hang, &reply, 10000000, 60000000);
		took = system_time() - began;
	});
	// The line proves that the message has arrived, so the kill falls in the sender's wait for the
	// reply and not in the delivery.
	ASSERT_TRUE(wait_until([&] { return Count(team, "hanging") == 1; }));
	kill(team, SIGKILL);
	sender.join();
	EXPECT_NE(result.load(), B_OK);
	// Less than the 60 second reply time-out, so the error came from the receiver's death and not
	// from the clock.
	EXPECT_LT(took.load(), 60000000);
}

TEST_F(RosterTest, AFullQueueRefusesInsteadOfBlocking)
{
	team_id team;
	ASSERT_EQ(be_roster->Launch(kSignature, (BMessage*)nullptr, &team), B_OK);
	BMessenger messenger(kSignature);
	ASSERT_EQ(messenger.SendMessage('HANG'), B_OK);
	// From here on 'HANG' has left the queue and the loop takes nothing more out, which makes the
	// count below exact.
	ASSERT_TRUE(wait_until([&] { return Count(team, "hanging") == 1; }));
	BMessage ping('PING');
	int32 accepted = 0;
	status_t status = B_OK;
	// The "<=" allows one send more than the limit: with a limit of N, the sends at 0 to N - 1 are
	// accepted and the one at N must be refused. A queue without a limit would end the loop with
	// B_OK and N + 1.
	while (accepted <= BPrivate::roster::kMaxQueuedMessages) {
		status = messenger.SendMessage(&ping);
		if (status != B_OK)
			break;
		accepted++;
	}
	EXPECT_EQ(status, B_WOULD_BLOCK);
	EXPECT_EQ(accepted, BPrivate::roster::kMaxQueuedMessages);
}

TEST_F(RosterTest, StaleSocketOfAKilledProgramIsRecovered)
{
	team_id team;
	ASSERT_EQ(be_roster->Launch(kSignature, (BMessage*)nullptr, &team), B_OK);
	// A program's socket is named after its team id.
	std::string socket = fFolder + "/" + std::to_string(team);
	struct stat st;
	ASSERT_EQ(lstat(socket.c_str(), &st), 0);
	kill(team, SIGKILL);
	// Signal 0 only asks whether the process exists. A killed process still does until it is
	// reaped, so this waits for that too.
	ASSERT_TRUE(wait_until([&] { return kill(team, 0) != 0; }));
	EXPECT_EQ(lstat(socket.c_str(), &st), 0); // left behind

	EXPECT_FALSE(be_roster->IsRunning(kSignature));
	EXPECT_NE(lstat(socket.c_str(), &st), 0); // removed by whoever found it dead
	EXPECT_FALSE(BMessenger(kSignature).IsValid());
	team_id next;
	EXPECT_EQ(be_roster->Launch(kSignature, (BMessage*)nullptr, &next), B_OK);
	EXPECT_NE(next, team);
}

TEST_F(RosterTest, PlantedOrForeignSocketsAreNeverUsed)
{
	// A socket named for a team but listened on by another process.
	std::string planted = fFolder + "/1";
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	snprintf(address.sun_path, sizeof address.sun_path, "%s", planted.c_str());
	ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
	ASSERT_EQ(listen(fd, 4), 0);
	EXPECT_EQ(BPrivate::roster::probe(1), B_NOT_ALLOWED);
	EXPECT_TRUE(BPrivate::roster::running_apps().empty());
	// Closing the descriptor leaves the socket's file in the folder, so it is unlinked as well.
	close(fd);
	unlink(planted.c_str());

	team_id team;
	ASSERT_EQ(be_roster->Launch(kSignature, (BMessage*)nullptr, &team), B_OK);
	EXPECT_EQ(BPrivate::roster::probe(team), B_OK);
	// Changing a file's owner needs root; the checks above have already run for any user.
	if (geteuid() != 0) {
		GTEST_SKIP() << "a socket of another user can only be made as root";
	}
	std::string socketPath = fFolder + "/" + std::to_string(team);
	// Only the owner of the file changes while the same program keeps listening, so ownership
	// alone has to cause the refusal.
	ASSERT_EQ(lchown(socketPath.c_str(), 65534, 65534), 0);
	EXPECT_EQ(BPrivate::roster::probe(team), B_NOT_ALLOWED);
	EXPECT_FALSE(be_roster->IsRunning(kSignature));
	ASSERT_EQ(lchown(socketPath.c_str(), 0, 0), 0);
	// Works again, so the refusal did not delete the socket, unlike one whose program has died.
	EXPECT_EQ(BPrivate::roster::probe(team), B_OK);
}

TEST_F(RosterTest, PeersOfAnotherUserAreRefused)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "a peer of another user can only be made as root";
	team_id team;
	ASSERT_EQ(be_roster->Launch(kSignature, (BMessage*)nullptr, &team), B_OK);
	std::string path = fFolder + "/" + std::to_string(team);
	// Only the folder keeps others out; open the socket to them to see the listener's check.
	ASSERT_EQ(chmod(path.c_str(), 0666), 0);
	// Opened while still root. The other user cannot walk through the private folder, but can
	// reach the socket by this descriptor under /proc/self/fd.
	int pathFD = open(path.c_str(), O_PATH | O_CLOEXEC);
	ASSERT_GE(pathFD, 0);
	// The child reports by exit code: 0 for no answer, 1 for an answer, 2 to 4 for the step that
	// failed. It uses _exit() so that the test framework's exit handlers and buffers are not run
	// twice.
	pid_t child = fork();
	if (child == 0) {
		// The group goes first, since a process that has given up root may no longer change it.
		if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
			_exit(2);
		int fd = socket(AF_UNIX, SOCK_STREAM, 0);
		sockaddr_un address = {};
		address.sun_family = AF_UNIX;
		snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d", pathFD);
		if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
			_exit(3);
		// The words are the magic, the request kind, the payload's length of 4 bytes and the
		// payload itself.
		uint32 frame[4] = {'KRS1', 2, 4, 0xffffffff}; // an information request
		if (send(fd, frame, sizeof frame, MSG_NOSIGNAL) != sizeof frame)
			_exit(4);
		char byte;
		// The end of the stream (0) and a reset (-1) both count as unanswered.
		_exit(recv(fd, &byte, 1, 0) > 0 ? 1 : 0);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	close(pathFD);
	chmod(path.c_str(), 0600);
	ASSERT_TRUE(WIFEXITED(status));
	if (WEXITSTATUS(status) == 3)
		GTEST_SKIP() << "cannot connect through the descriptor as another user here";
	EXPECT_EQ(WEXITSTATUS(status), 0) << "the listener answered a peer of another user";
	// Refusing the stranger must leave the listener working for its own user.
	EXPECT_EQ(BPrivate::roster::probe(team), B_OK);
}

TEST_F(RosterTest, TheRosterFolderIsPrivate)
{
	std::string folder;
	// Opens the folder to others; the next roster_folder() call has to bring it back to 0700.
	ASSERT_EQ(chmod(fFolder.c_str(), 0755), 0);
	ASSERT_EQ(BPrivate::roster::roster_folder(&folder), B_OK);
	struct stat st;
	ASSERT_EQ(lstat(folder.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0700u);

	std::string runtime = kits_testing::make_temp_dir("runtime");
	std::string elsewhere = kits_testing::make_temp_dir("elsewhere");
	// A link stands where the folder belongs, and it must be refused, not followed.
	ASSERT_EQ(symlink(elsewhere.c_str(), (runtime + "/corvale").c_str()), 0);
	// Copied into a string because setenv() may invalidate the pointer that getenv() returned.
	std::string saved = getenv("XDG_RUNTIME_DIR");
	setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
	EXPECT_EQ(BPrivate::roster::roster_folder(&folder), B_NOT_ALLOWED);
	// The check above is an EXPECT, so this line is reached even when it fails and later tests get
	// their folder back.
	setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

TEST_F(RosterTest, MalformedOrOversizedFramesCloseTheConnection)
{
	team_id team;
	ASSERT_EQ(be_roster->Launch(kSignature, (BMessage*)nullptr, &team), B_OK);
	std::string path = fFolder + "/" + std::to_string(team);
	// Takes the four bytes as this machine stores them, which suits a socket between two processes
	// on it.
	auto le = [](uint32 v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
	std::string magic = le('KRS1');
	std::string garbage(40, 'x');
	// 36 zero bytes precede the 29 of text, so the frame's length of 65 is right and only the
	// content is wrong. The zeros are made by count because a literal would end at its first NUL.
	std::string badMessage = le(0) + le(0) + le(0) + std::string(8, '\0') + std::string(16, '\0') +
	                         "KMSG but not really a message";
	const std::string frames[] = {
	    "not a frame at all, just bytes",
	    magic + le(1) + le(0x7fffffff),                     // oversized
	    magic + le(1) + le(garbage.size()) + garbage,       // too short to be a send
	    magic + le(1) + le(badMessage.size()) + badMessage, // a message that is not one
	    magic + le(2) + le(3) + "abc",                      // a bad info request
	};
	for (const std::string& frame : frames) {
		int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_un address = {};
		address.sun_family = AF_UNIX;
		snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
		ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
		ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), (ssize_t)frame.size());
		// Marks the end of the input, so a listener still waiting for the rest of a frame does not
		// leave the recv() below blocked.
		shutdown(fd, SHUT_WR);
		// Closed unanswered: the end of the stream, or a reset when unread bytes were left.
		char byte;
		ssize_t got = recv(fd, &byte, 1, 0);
		EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << "answered a bad frame";
		close(fd);
	}
	// After all the bad frames the same process still has to answer a proper message.
	BMessage reply;
	EXPECT_EQ(Ping(BMessenger(kSignature), &reply), B_OK);
	EXPECT_EQ(kill(team, 0), 0);
}

} // namespace
