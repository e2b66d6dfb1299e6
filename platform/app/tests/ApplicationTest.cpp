// The application: launch order, quitting through the windows, pulses, the globals.
#include "LooperTestSupport.h"

#include <app/Application.h>
#include <app/MessageFilter.h>
#include <app/MessageQueue.h>
#include <storage/Path.h>

#include <thread>
#include <unistd.h>

using namespace looper_testing;

namespace {

const char kSignature[] = "application/x-vnd.Test-LooperApp";

// Logs its hooks. ReadyToRun posts the quit requests the test asks for.
class LoggingApp : public BApplication
{
public:
	LoggingApp(Log* log, int quitRequests = 1) :
	    BApplication(kSignature), fLog(log), fQuitRequests(quitRequests)
	{
	}

	void ArgvReceived(int32 argc, char** argv) override
	{
		std::string entry = "argv";
		for (int32 i = 0; i < argc; i++)
			entry += std::string(",") + argv[i];
		fLog->Add(entry + (IsLaunching() ? " launching" : ""));
	}

	void RefsReceived(BMessage* message) override
	{
		fLog->Add(std::string("refs,") + message->GetString("name", "?"));
	}

	void ReadyToRun() override
	{
		fLog->Add("ready");
		for (int i = 0; i < fQuitRequests; i++)
			PostMessage(B_QUIT_REQUESTED);
	}

	bool QuitRequested() override
	{
		bool quit = BApplication::QuitRequested();
		fLog->Add(quit ? "quit:yes" : "quit:no");
		return quit;
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'ping') {
			message->SendReply('pong');
			return;
		}
		fLog->Add("msg:" + command_name(message->what));
	}

protected:
	Log* fLog;
	int fQuitRequests;
};

// Stands in for a window: a looper that registers as one and counts the quit requests that
// reach it through a handler filter, as the programs' windows do.
class FakeWindow : public BLooper
{
public:
	FakeWindow(Log* log, const char* name, int refusals) :
	    BLooper(name), fLog(log), fRefusals(refusals)
	{
		BPrivate::register_window(AsWindow(), this);
		AddFilter(new BMessageFilter(B_QUIT_REQUESTED, &Count));
	}

	~FakeWindow() override { BPrivate::unregister_window(AsWindow()); }

	bool QuitRequested() override { return fRefusals-- <= 0; }

	BWindow* AsWindow() { return reinterpret_cast<BWindow*>(this); }

private:
	static filter_result Count(BMessage*, BHandler** target, BMessageFilter*)
	{
		auto* window = static_cast<FakeWindow*>(*target);
		window->fLog->Add(std::string(window->Name()) + ":asked");
		return B_DISPATCH_MESSAGE;
	}

	Log* fLog;
	int fRefusals;
};

void
set_arguments(std::initializer_list<const char*> arguments)
{
	std::vector<const char*> argv(arguments);
	BPrivate::set_app_arguments(static_cast<int>(argv.size()), argv.data());
}

} // namespace

TEST(Application, RunDeliversArgvRefsAndReadyToRunBeforeItsQueue)
{
	Log log;
	set_arguments({"/usr/bin/prog", "one", "two words"});
	BMessage refs(B_REFS_RECEIVED);
	refs.AddString("name", "document");
	BPrivate::add_launch_message(refs);
	{
		LoggingApp app(&log);
		EXPECT_EQ(be_app, &app);
		EXPECT_TRUE(app.IsLaunching());
		app.PostMessage('erly'); // queued before Run: after the launch messages
		EXPECT_EQ(app.Run(), find_thread(nullptr));
		EXPECT_FALSE(app.IsLaunching());
	}
	EXPECT_EQ(be_app, nullptr);
	EXPECT_FALSE(be_app_messenger.IsValid());
	EXPECT_EQ(log.Joined(),
	    "argv,/usr/bin/prog,one,two words launching refs,document ready msg:erly quit:yes");
}

TEST(Application, NoArgumentsNoArgvReceived)
{
	Log log;
	set_arguments({"/usr/bin/prog"});
	LoggingApp app(&log);
	app.Run();
	EXPECT_EQ(log.Joined(), "ready quit:yes");
}

TEST(Application, QuitRequestedAsksEveryWindowFirst)
{
	Log log;
	set_arguments({"prog"});
	// Two requests: the first finds one window refusing, the second finds all willing.
	LoggingApp app(&log, 2);
	auto* willing = new FakeWindow(&log, "willing", 0);
	auto* reluctant = new FakeWindow(&log, "reluctant", 1);
	// A window that was never shown has no thread: it is asked directly (and deleted).
	new FakeWindow(&log, "hidden", 0);
	thread_id willingThread = willing->Run();
	thread_id reluctantThread = reluctant->Run();
	EXPECT_EQ(app.CountWindows(), 3);
	EXPECT_EQ(app.WindowAt(0), willing->AsWindow());
	EXPECT_EQ(app.WindowAt(3), nullptr);

	app.Run();
	// Both quit in their own threads after agreeing.
	wait_for_thread(willingThread, nullptr);
	wait_for_thread(reluctantThread, nullptr);
	EXPECT_EQ(log.Joined(), "ready willing:asked reluctant:asked quit:no reluctant:asked quit:yes");
	EXPECT_EQ(app.CountWindows(), 0);
}

TEST(Application, AWindowThatQuitsWhileAskedHasAgreed)
{
	// The last window closing asks the application to quit before it quits itself, so the
	// application's own request can still be waiting in the window's queue when it goes.
	class Closing : public FakeWindow
	{
	public:
		Closing(Log* log) : FakeWindow(log, "closing", 0) {}

		bool QuitRequested() override
		{
			wait_until([this] { return MessageQueue()->FindMessage(B_QUIT_REQUESTED, 0); });
			return true;
		}
	};
	Log log;
	set_arguments({"prog"});
	LoggingApp app(&log, 0);
	auto* window = new Closing(&log);
	thread_id thread = window->Run();
	ASSERT_EQ(window->PostMessage(B_QUIT_REQUESTED), B_OK);
	EXPECT_TRUE(app.QuitRequested());
	wait_for_thread(thread, nullptr);
	EXPECT_EQ(app.CountWindows(), 0);
}

TEST(Application, OtherThreadsReachItThroughBeAppMessenger)
{
	Log log;
	set_arguments({"prog"});
	class Serving : public LoggingApp
	{
	public:
		Serving(Log* log) : LoggingApp(log, 0) {}

		void ReadyToRun() override
		{
			LoggingApp::ReadyToRun();
			// Another thread asks and then ends the application.
			fHelper = std::thread([this] {
				BMessage reply;
				status_t status = be_app_messenger.SendMessage('ping', &reply);
				fLog->Add(status == B_OK ? "helper:" + command_name(reply.what) : "helper:fail");
				BMessenger bySignature(kSignature);
				fLog->Add(bySignature.IsValid() ? "signature:valid" : "signature:invalid");
				be_app_messenger.SendMessage(B_QUIT_REQUESTED);
			});
		}

		std::thread fHelper;
	} app(&log);
	app.Run();
	app.fHelper.join();
	EXPECT_EQ(log.Joined(), "ready helper:pong signature:valid quit:yes");
	EXPECT_FALSE(BMessenger("application/x-vnd.Test-Other").IsValid());
}

TEST(Application, PulsesArriveAtTheRate)
{
	set_arguments({"prog"});
	class Pulsing : public BApplication
	{
	public:
		Pulsing() : BApplication(kSignature) {}
		void ReadyToRun() override { SetPulseRate(1000); }
		void Pulse() override
		{
			if (++pulses == 3) {
				SetPulseRate(0);
				Quit();
			}
		}
		int pulses = 0;
	} app;
	app.Run();
	EXPECT_EQ(app.pulses, 3);
	EXPECT_EQ(app.PulseRate(), 0);
}

TEST(Application, InfoAndSignatures)
{
	status_t status = B_OK;
	{
		BApplication bad("not a signature", &status);
		EXPECT_EQ(status, B_BAD_VALUE);
		EXPECT_EQ(bad.InitCheck(), B_BAD_VALUE);
	}
	BApplication app(kSignature, &status);
	EXPECT_EQ(status, B_OK);
	app_info info;
	ASSERT_EQ(app.GetAppInfo(&info), B_OK);
	EXPECT_STREQ(info.signature, kSignature);
	EXPECT_EQ(info.team, current_team());
	EXPECT_EQ(info.flags & B_LAUNCH_MASK, uint32(B_MULTIPLE_LAUNCH));
	// The ref names this very executable.
	BPath path(&info.ref);
	char executable[B_PATH_NAME_LENGTH] = {};
	ASSERT_GT(readlink("/proc/self/exe", executable, sizeof executable - 1), 0);
	EXPECT_STREQ(path.Path(), executable);
	EXPECT_EQ(app.GetAppInfo(nullptr), B_BAD_VALUE);
	// Before Run the creator holds the lock, and Quit only marks the application as done.
	app.Quit();
	EXPECT_EQ(app.Run(), find_thread(nullptr));
}

TEST(ApplicationDeathTest, ASecondApplicationIsAProgrammingError)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	BApplication app(kSignature);
	EXPECT_DEATH(BApplication second("application/x-vnd.Test-Second"), "only one BApplication");
}
