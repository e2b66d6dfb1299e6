// The roster tests' program: single launch; writes each thing it receives as a line of
// $ROSTER_REPORT/<team> ("argv <argument>", "ref <path>", "ready"), answers 'PING' with 'PONG'
// (echoing "text" and the paths of "refs"), and on 'HANG' writes "hanging" and blocks its loop
// for good (for the tests of a receiver that never answers).
#include <app/Application.h>
#include <app/Message.h>
#include <storage/Entry.h>
#include <storage/Path.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void
report(const std::string& line)
{
	const char* folder = getenv("ROSTER_REPORT");
	if (folder == nullptr)
		return;
	std::string path = std::string(folder) + "/" + std::to_string(getpid());
	if (FILE* file = fopen(path.c_str(), "a")) {
		fprintf(file, "%s\n", line.c_str());
		fclose(file);
	}
}

class RosterProgram : public BApplication
{
public:
	RosterProgram() : BApplication("application/x-vnd.Corvale-RosterTest") {}

	void ArgvReceived(int32 argc, char** argv) override
	{
		for (int32 i = 1; i < argc; i++)
			report(std::string("argv ") + argv[i]);
	}

	void RefsReceived(BMessage* message) override
	{
		entry_ref ref;
		for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++) {
			BPath path(&ref);
			report(std::string("ref ") + (path.InitCheck() == B_OK ? path.Path() : "?"));
		}
	}

	void ReadyToRun() override { report("ready"); }

	void MessageReceived(BMessage* message) override
	{
		switch (message->what) {
		case 'PING': {
			BMessage pong('PONG');
			pong.AddString("text", message->GetString("text", ""));
			entry_ref ref;
			for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++) {
				BPath path(&ref);
				pong.AddString("path", path.InitCheck() == B_OK ? path.Path() : "");
			}
			pong.AddInt32("team", getpid());
			message->SendReply(&pong);
			break;
		}
		case 'HANG':
			report("hanging");
			while (true)
				pause();
		default:
			BApplication::MessageReceived(message);
		}
	}
};

} // namespace

int
main()
{
	RosterProgram program;
	program.Run();
	return 0;
}
