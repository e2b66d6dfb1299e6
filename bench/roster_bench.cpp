// Messaging between processes and single launch, with the roster's test program (a
// single-launch application) as the other process:
//   BM_RemoteRoundTrip: a message to the program by signature and its reply (goal: within
//     500 us on a busy machine; each send is one connection over the user's Unix socket,
//     handed from the sender to the listener, a waiting worker, the receiver's loop and
//     back);
//   BM_SecondLaunchHandOver: starting the program's launcher again with a file, until that
//     process handed the file to the running instance and ended (goal: within 50 ms, most of
//     it the start of a process that loads the kits);
//   BM_LaunchAlreadyRunning: BRoster::Launch with a refs message to the running instance,
//     which delivers it there and answers B_ALREADY_RUNNING (goal: within 1 ms).
// The benchmark runs in a private XDG_RUNTIME_DIR of its own.
#include <app/AppDefs.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <app/Roster.h>
#include <storage/Entry.h>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const char* const kSignature = "application/x-vnd.Corvale-RosterTest";

struct Program
{
	Program()
	{
		char folder[] = "/tmp/roster-bench-XXXXXX";
		runtime = mkdtemp(folder);
		setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
		setenv("CORVALE_APP_PATH", KITS_ROSTER_PROGRAM_DIR, 1);
		unsetenv("ROSTER_REPORT");
		status = be_roster->Launch(kSignature, (BMessage*)nullptr, &team);
	}

	~Program()
	{
		if (team > 0)
			kill(team, SIGKILL);
		std::string command = runtime + "/corvale";
		unlink((command + "/" + std::to_string(team)).c_str());
		unlink((command + "/.lock").c_str());
		rmdir(command.c_str());
		rmdir(runtime.c_str());
	}

	std::string runtime;
	team_id team = -1;
	status_t status = B_ERROR;
};

Program&
program()
{
	static Program sProgram;
	return sProgram;
}

void
BM_RemoteRoundTrip(benchmark::State& state)
{
	if (program().status != B_OK) {
		state.SkipWithError("the test program did not start");
		return;
	}
	BMessenger messenger(kSignature);
	BMessage ping('PING');
	ping.AddString("text", "round trip");
	for (auto _ : state) {
		BMessage reply;
		if (messenger.SendMessage(&ping, &reply) != B_OK || reply.what != 'PONG') {
			state.SkipWithError("no reply");
			return;
		}
	}
}
BENCHMARK(BM_RemoteRoundTrip)->Unit(benchmark::kMicrosecond);

void
BM_SecondLaunchHandOver(benchmark::State& state)
{
	if (program().status != B_OK) {
		state.SkipWithError("the test program did not start");
		return;
	}
	std::string path = KITS_ROSTER_PROGRAM;
	std::string file = "/tmp/a-file-to-open";
	char* argv[] = {path.data(), file.data(), nullptr};
	for (auto _ : state) {
		pid_t pid;
		if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
			state.SkipWithError("cannot start the launcher");
			return;
		}
		int status;
		waitpid(pid, &status, 0);
	}
	// Everything handed over has arrived once the instance answers.
	BMessage reply;
	BMessenger(kSignature).SendMessage('PING', &reply);
}
BENCHMARK(BM_SecondLaunchHandOver)->Unit(benchmark::kMillisecond)->Iterations(20);

void
BM_LaunchAlreadyRunning(benchmark::State& state)
{
	if (program().status != B_OK) {
		state.SkipWithError("the test program did not start");
		return;
	}
	BMessage refs(B_REFS_RECEIVED);
	entry_ref ref;
	get_ref_for_path("/tmp", &ref);
	refs.AddRef("refs", &ref);
	for (auto _ : state) {
		if (be_roster->Launch(kSignature, &refs) != B_ALREADY_RUNNING) {
			state.SkipWithError("not handed over");
			return;
		}
	}
	BMessage reply;
	BMessenger(kSignature).SendMessage('PING', &reply);
}
BENCHMARK(BM_LaunchAlreadyRunning)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
