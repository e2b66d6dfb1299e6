/*
 * Carries a program from launch to exit: _Init publishes the object through be_app and the roster,
 * Run sends the launch messages through the normal dispatch and then enters the looper's loop, and
 * Quit ends it by setting fTerminating, which Run tests between its stages. Launch settings sit in
 * one process-wide LaunchState with its own mutex, filled by the BPrivate setters. Windows and
 * loopers are looked up under the registry's mutex. Neither mutex is held while hooks or windows
 * are called, since those may come back for the same lock.
 */
#include <app/Application.h>

#include <app/LooperRegistry.h>
#include <app/MessageRunner.h>
#include <app/Roster.h>
#include <storage/Entry.h>
#include <support/Debug.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

using BPrivate::LooperRegistry;

BApplication* be_app = nullptr;
BMessenger be_app_messenger;

namespace {

struct LaunchState
{
	std::mutex lock;
	bool argumentsSet = false;
	std::vector<std::string> arguments;
	std::vector<BMessage> messages;
	uint32 flags = B_MULTIPLE_LAUNCH;
	bool flagsSet = false;
	void (*cursorHook)(const void*) = nullptr;
};

LaunchState&
launch_state()
{
	// Made on first use and never freed, so the setters also work from static constructors and
	// destructors.
	static LaunchState* sState = new LaunchState;
	return *sState;
}

// Splits at the NUL bytes and keeps empty arguments: prog, NUL, NUL, x, NUL gives "prog", "" and
// "x". When the file can't be opened the list is empty, and no B_ARGV_RECEIVED follows.
std::vector<std::string>
read_command_line()
{
	std::vector<std::string> arguments;
	FILE* file = fopen("/proc/self/cmdline", "rb");
	if (file == nullptr)
		return arguments;
	std::string current;
	int c;
	while ((c = fgetc(file)) != EOF) {
		if (c == '\0') {
			arguments.push_back(current);
			current.clear();
		} else {
			current.push_back(static_cast<char>(c));
		}
	}
	if (!current.empty())
		arguments.push_back(current);
	fclose(file);
	return arguments;
}

// A signature is a MIME type of the application supertype.
bool
is_valid_signature(const char* signature)
{
	if (signature == nullptr || strncasecmp(signature, "application/", 12) != 0)
		return false;
	size_t length = strlen(signature);
	// Twelve characters are just "application/" with no subtype; the upper limit leaves room for
	// the NUL in app_info's signature array.
	if (length <= 12 || length >= B_MIME_TYPE_LENGTH)
		return false;
	for (const char* c = signature; *c != '\0'; c++) {
		// Bytes outside ASCII fail whether char is signed (they are negative) or unsigned (they
		// exceed 127). The slash is not in the set because the one after the supertype must pass;
		// the return below rejects a second.
		if (*c <= ' ' || *c >= 127 || strchr("()<>@,;:\\\"[]?=", *c) != nullptr)
			return false;
	}
	return strchr(signature + 12, '/') == nullptr;
}

} // namespace

BApplication::BApplication(const char* signature) : BLooper("application")
{
	_Init(signature, nullptr);
}

BApplication::BApplication(const char* signature, status_t* error) : BLooper("application")
{
	_Init(signature, error);
}

// A bad signature does not stop construction: be_app is set all the same, but the program is not
// registered with the roster, and the caller learns of it from error or, without one, from stderr.
void
BApplication::_Init(const char* signature, status_t* error)
{
	ASSERT_WITH_MESSAGE(be_app == nullptr, "there can be only one BApplication in a process");
	fSignature.SetTo(signature);
	fInitStatus = is_valid_signature(signature) ? B_OK : B_BAD_VALUE;
	fLaunching = true;
	fPulseRate = 0;
	fPulseRunner = nullptr;
	fCursorData = nullptr;
	// Must follow fSignature and precede GetAppInfo: the launch flags come from AppResources,
	// which finds the program's resources through be_app's signature.
	be_app = this;
	be_app_messenger = BMessenger(nullptr, this);
	if (error != nullptr)
		*error = fInitStatus;
	else if (fInitStatus != B_OK)
		fprintf(stderr, "BApplication: \"%s\" is not an application signature\n", Signature());
	// Other programs reach it from here on; a single-launch program that already runs gets
	// this launch instead, and this process ends there.
	if (fInitStatus == B_OK) {
		app_info info;
		GetAppInfo(&info);
		BPrivate::roster_register_application(
		    Signature(), be_app_messenger.LooperToken(), info.flags);
	}
}

BApplication::~BApplication()
{
	BPrivate::roster_unregister_application();
	delete fPulseRunner;
	fPulseRunner = nullptr;
	be_app_messenger = BMessenger();
	be_app = nullptr;
}

thread_id
BApplication::Run()
{
	ASSERT_WITH_MESSAGE(!fRunCalled, "BApplication::Run called twice");
	fRunCalled = true;
	fThread = find_thread(nullptr);
	// Normally the constructing thread runs the loop and still holds the constructor's lock.
	if (!IsLocked() && !Lock())
		return fThread;
	// Quit before Run has already set the flag; then neither launch messages nor loop run and Run
	// returns at once.
	if (!fTerminating)
		_DispatchLaunchMessages();
	fLaunching = false;
	Unlock();
	// Tested again because a launch hook may have called Quit.
	if (!fTerminating && _Loop())
		Unlock();
	return fThread;
}

void
BApplication::_DispatchLaunchMessages()
{
	std::vector<std::string> arguments;
	std::vector<BMessage> messages;
	{
		// Takes everything out before dispatching: a hook that calls GetAppInfo or SetCursor locks
		// this same mutex and would deadlock. The swap also makes sure each message is delivered
		// once.
		LaunchState& state = launch_state();
		std::lock_guard<std::mutex> guard(state.lock);
		arguments = state.argumentsSet ? state.arguments : read_command_line();
		messages.swap(state.messages);
	}
	// Through the normal dispatch, so that filters see them too; each one can make the
	// application quit before the next.
	if (arguments.size() > 1) {
		// The first argument is the program's name, so one alone is no reason for ArgvReceived;
		// "prog a.txt" arrives with argc 2.
		auto* argv = new BMessage(B_ARGV_RECEIVED);
		argv->AddInt32("argc", static_cast<int32>(arguments.size()));
		for (const std::string& argument : arguments)
			argv->AddString("argv", argument.c_str());
		char cwd[B_PATH_NAME_LENGTH];
		if (getcwd(cwd, sizeof cwd) != nullptr)
			argv->AddString("cwd", cwd);
		_DispatchOne(argv);
	}
	for (const BMessage& message : messages) {
		if (fTerminating)
			return;
		_DispatchOne(new BMessage(message));
	}
	if (!fTerminating)
		_DispatchOne(new BMessage(B_READY_TO_RUN));
}

// Only requests the end and never deletes the object. A failed Lock means there is nothing left to
// stop.
void
BApplication::Quit()
{
	bool lockedHere = false;
	if (!IsLocked()) {
		if (!Lock())
			return;
		lockedHere = true;
	}
	fTerminating = true;
	if (!fRunCalled || find_thread(nullptr) == fThread) {
		// Before Run, or from inside the loop: Run returns once the current dispatch is over.
		if (lockedHere)
			Unlock();
		return;
	}
	// From another thread: wake the loop and let it see the request. The application object
	// stays; main deletes it when Run returns.
	_WakeUp();
	_UnlockFully();
}

bool
BApplication::QuitRequested()
{
	return _QuitAllWindows();
}

bool
BApplication::_QuitAllWindows()
{
	// A copy, because windows unregister themselves under the same mutex while they are being
	// asked.
	std::vector<std::pair<BWindow*, BLooper*>> windows;
	{
		LooperRegistry& registry = LooperRegistry::Default();
		std::lock_guard<std::mutex> guard(registry.Mutex());
		windows = registry.Windows();
	}
	for (const auto& [window, looper] : windows) {
		BMessenger messenger;
		bool running;
		{
			LooperRegistry& registry = LooperRegistry::Default();
			std::lock_guard<std::mutex> guard(registry.Mutex());
			// The copied pointer may be stale by now, so it is only looked up, and not
			// dereferenced until the registry has confirmed it. The messenger then carries the
			// token instead of the pointer.
			int32 token = registry.TokenOf(looper);
			if (token < 0)
				continue; // gone already
			messenger.SetTo(current_team(), token, B_NULL_TOKEN);
			running = looper->fRunCalled;
		}
		if (!running) {
			// No thread would ever answer a message: ask it directly, when nobody else is
			// still setting it up.
			if (looper->LockWithTimeout(0) != B_OK)
				continue;
			// A refusal has to give the lock back; after Quit the looper is not touched again.
			if (!looper->QuitRequested()) {
				looper->Unlock();
				return false;
			}
			looper->Quit();
			continue;
		}
		// Sent without the registry mutex, which the window needs in order to unregister. A reply
		// without "result" counts as a refusal, and the first refusal ends the round, so later
		// windows are not asked.
		BMessage reply;
		if (messenger.SendMessage(B_QUIT_REQUESTED, &reply) != B_OK)
			continue; // it went away meanwhile
		// A window that quit while the request waited in its queue (the last window asks the
		// application to quit before it goes) freed the request unanswered: it agreed.
		if (reply.what == B_NO_REPLY && !messenger.IsValid())
			continue;
		// A window that refused, or whose filters stopped the request, stays open.
		if (reply.what != B_REPLY || !reply.GetBool("result", false))
			return false;
	}
	return true;
}

void
BApplication::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (handler != this) {
		BLooper::DispatchMessage(message, handler);
		return;
	}
	switch (message->what) {
	case B_ARGV_RECEIVED: {
		int32 count = 0;
		type_code type;
		if (message->GetInfo("argv", &type, &count) != B_OK || type != B_STRING_TYPE)
			break;
		// The strings present limit the count: with three strings, an argc of 5 or 0 becomes 3,
		// while 2 stays 2.
		int32 argc = message->GetInt32("argc", count);
		if (argc > count || argc <= 0)
			argc = count;
		// Writable copies that live only for the call, closed by a null pointer as in main.
		// ArgvReceived must neither keep nor replace them, since whatever the array holds is freed
		// afterwards.
		std::vector<char*> argv;
		for (int32 i = 0; i < argc; i++) {
			const char* argument = "";
			message->FindString("argv", i, &argument);
			argv.push_back(strdup(argument));
		}
		argv.push_back(nullptr);
		ArgvReceived(argc, argv.data());
		for (char* argument : argv)
			free(argument);
		break;
	}
	case B_REFS_RECEIVED:
		RefsReceived(message);
		break;
	case B_READY_TO_RUN:
		ReadyToRun();
		break;
	case B_ABOUT_REQUESTED:
		AboutRequested();
		break;
	case B_PULSE:
		Pulse();
		break;
	case B_APP_ACTIVATED:
		AppActivated(message->GetBool("active", true));
		break;
	default:
		BLooper::DispatchMessage(message, handler);
		break;
	}
}

void
BApplication::MessageReceived(BMessage* message)
{
	BLooper::MessageReceived(message);
}

void
BApplication::ReadyToRun()
{
}

void
BApplication::ArgvReceived(int32, char**)
{
}

void
BApplication::RefsReceived(BMessage*)
{
}

void
BApplication::AboutRequested()
{
}

void
BApplication::AppActivated(bool)
{
}

void
BApplication::Pulse()
{
}

// Replaces the old runner, so a new rate starts a fresh interval; zero or a negative rate just
// stops the pulses. They arrive as messages to the application, and so reach Pulse through
// DispatchMessage.
void
BApplication::SetPulseRate(bigtime_t rate)
{
	delete fPulseRunner;
	fPulseRunner = nullptr;
	fPulseRate = rate > 0 ? rate : 0;
	if (fPulseRate > 0) {
		BMessage pulse(B_PULSE);
		fPulseRunner = new BMessageRunner(BMessenger(this), &pulse, fPulseRate);
	}
}

int32
BApplication::CountWindows() const
{
	LooperRegistry& registry = LooperRegistry::Default();
	std::lock_guard<std::mutex> guard(registry.Mutex());
	return static_cast<int32>(registry.Windows().size());
}

// Indexes run from 0 to CountWindows() - 1, others give null. The mutex covers only the lookup, so
// the caller must know by other means that the window stays alive.
BWindow*
BApplication::WindowAt(int32 index) const
{
	LooperRegistry& registry = LooperRegistry::Default();
	std::lock_guard<std::mutex> guard(registry.Mutex());
	const auto& windows = registry.Windows();
	if (index < 0 || static_cast<size_t>(index) >= windows.size())
		return nullptr;
	return windows[index].first;
}

int32
BApplication::CountLoopers() const
{
	LooperRegistry& registry = LooperRegistry::Default();
	std::lock_guard<std::mutex> guard(registry.Mutex());
	return static_cast<int32>(registry.Loopers().size());
}

BLooper*
BApplication::LooperAt(int32 index) const
{
	LooperRegistry& registry = LooperRegistry::Default();
	std::lock_guard<std::mutex> guard(registry.Mutex());
	std::vector<BLooper*> loopers = registry.Loopers();
	if (index < 0 || static_cast<size_t>(index) >= loopers.size())
		return nullptr;
	return loopers[index];
}

// Flags given to set_app_flags win over those in the resources, and these over the default
// B_MULTIPLE_LAUNCH. Still returns B_OK when the executable's path can't be read; ref then stays
// unset.
status_t
BApplication::GetAppInfo(app_info* info) const
{
	if (info == nullptr)
		return B_BAD_VALUE;
	*info = app_info();
	// Before Run there may be no loop thread yet; the calling thread stands in for it.
	info->thread = fThread >= 0 ? fThread : find_thread(nullptr);
	info->team = current_team();
	bool flagsSet;
	{
		LaunchState& state = launch_state();
		std::lock_guard<std::mutex> guard(state.lock);
		info->flags = state.flags;
		flagsSet = state.flagsSet;
	}
	uint32 resourceFlags;
	if (!flagsSet && BPrivate::app_resource_flags(&resourceFlags))
		info->flags = resourceFlags;
	snprintf(info->signature, sizeof info->signature, "%s", Signature());
	char executable[B_PATH_NAME_LENGTH];
	// readlink writes no NUL, hence the byte held back and the terminator added below.
	ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
	if (length > 0) {
		executable[length] = '\0';
		get_ref_for_path(executable, &info->ref);
	}
	return B_OK;
}

// Keeps the pointer, not a copy of the data, so the data must outlive its use. Without a hook it
// is only remembered.
void
BApplication::SetCursor(const void* cursorData)
{
	fCursorData = cursorData;
	void (*hook)(const void*);
	{
		LaunchState& state = launch_state();
		std::lock_guard<std::mutex> guard(state.lock);
		hook = state.cursorHook;
	}
	if (hook != nullptr)
		hook(cursorData);
}

namespace BPrivate {

void
register_window(BWindow* window, BLooper* looper)
{
	LooperRegistry& registry = LooperRegistry::Default();
	std::lock_guard<std::mutex> guard(registry.Mutex());
	registry.AddWindow(window, looper);
}

void
unregister_window(BWindow* window)
{
	LooperRegistry& registry = LooperRegistry::Default();
	std::lock_guard<std::mutex> guard(registry.Mutex());
	registry.RemoveWindow(window);
}

// Even a null argv counts as set and keeps the command line from being read. The list must start
// with the program's name: a lone "a.txt" would be taken for it and not delivered. Null entries
// become "" so that later ones keep their positions.
void
set_app_arguments(int argc, const char* const* argv)
{
	LaunchState& state = launch_state();
	std::lock_guard<std::mutex> guard(state.lock);
	state.argumentsSet = true;
	state.arguments.clear();
	for (int i = 0; i < argc && argv != nullptr; i++)
		state.arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
}

void
add_launch_message(const BMessage& message)
{
	LaunchState& state = launch_state();
	std::lock_guard<std::mutex> guard(state.lock);
	state.messages.push_back(message);
}

// Call before the BApplication is constructed if the roster is to see the flags, because _Init
// passes them on just once.
void
set_app_flags(uint32 flags)
{
	LaunchState& state = launch_state();
	std::lock_guard<std::mutex> guard(state.lock);
	state.flags = flags;
	state.flagsSet = true;
}

void
set_cursor_hook(void (*hook)(const void* cursorData))
{
	LaunchState& state = launch_state();
	std::lock_guard<std::mutex> guard(state.lock);
	state.cursorHook = hook;
}

} // namespace BPrivate
