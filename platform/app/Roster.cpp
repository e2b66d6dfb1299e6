// BRoster: installed programs, running programs and launching (see Roster.h), the transport
// that carries messengers to other processes, and the application's registration.
#include <app/Roster.h>

#include "app/bridge/DesktopBridge.h"
#include "app/roster/Transport.h"

#include <app/AppDefs.h>
#include <app/Application.h>
#include <app/MessageDelivery.h>
#include <storage/AppFileInfo.h>
#include <storage/Entry.h>
#include <storage/File.h>
#include <storage/MimeType.h>
#include <storage/NodeInfo.h>
#include <storage/Path.h>
#include <support/ByteOrder.h>
#include <support/Errors.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace BPrivate;
using BPrivate::roster::RunningApp;

namespace {

// The environment that carries a launch into the new process: a sealed memory file with the
// launch messages, and the pipe on which it says it registered (or handed over).
const char* const kMessagesVariable = "CORVALE_LAUNCH_MESSAGES";
const char* const kReadyVariable = "CORVALE_LAUNCH_READY";
// In microseconds, so 10 seconds. After that spawn_program stops waiting and returns the new
// process as started.
const bigtime_t kRegistrationTimeout = 10000000;

// #pragma mark - the transport

class SocketTransport : public MessengerTransport
{
public:
	status_t FindApplication(const char* signature, team_id team, BMessenger* target) override
	{
		// Running applications come first; the bridge is asked only when no certain team is
		// wanted.
		for (const RunningApp& app : roster::running_apps()) {
			if (strcasecmp(app.signature.c_str(), signature) == 0 &&
			    (team < 0 || team == app.team)) {
				target->SetTo(app.team, app.looper, B_PREFERRED_TOKEN);
				return B_OK;
			}
		}
		if (team < 0 && bridge::bridge_messenger(signature, target))
			return B_OK;
		return B_BAD_VALUE;
	}

	bool IsValid(const BMessenger& target) override
	{
		if (bridge::is_bridge_target(target))
			return true;
		bool exists = false;
		return roster::query_app(target.Team(), target.LooperToken(), nullptr, &exists) == B_OK &&
		       exists;
	}

	status_t Send(const BMessenger& target, const BMessage& message, const BMessenger& replyTo,
	    bigtime_t deliveryTimeout, BMessage* reply, bigtime_t replyTimeout) override
	{
		if (bridge::is_bridge_target(target))
			return bridge::bridge_send(target, message, reply);
		return roster::send_remote(target, message, replyTo, deliveryTimeout, reply, replyTimeout);
	}
};

// Must stay above sTransportInstaller: objects in one source file are constructed in order, and
// the installer hands out this address.
SocketTransport sTransport;

struct TransportInstaller
{
	TransportInstaller() { set_messenger_transport(&sTransport); }
} sTransportInstaller;

// #pragma mark - installed programs

struct ProgramRecord
{
	// The file time at which the record was read; read_program reads the file again when it
	// differs.
	time_t mtime = 0;
	// Stays empty for an executable without a signature. Such records are kept as well, so an
	// unchanged file is not opened again by later searches.
	std::string signature;
	uint32 flags = B_MULTIPLE_LAUNCH;
};

std::mutex sProgramsLock;
std::map<std::string, ProgramRecord> sPrograms;

std::vector<std::string>
program_folders()
{
	std::vector<std::string> folders;
	if (const char* path = getenv("CORVALE_APP_PATH")) {
		std::string list = path;
		size_t start = 0;
		// With "/a::/b" the parts are "/a", an empty one, which is skipped, and "/b"; start then
		// becomes 7, past the size of 6, and the loop ends.
		while (start <= list.size()) {
			size_t end = list.find(':', start);
			if (end == std::string::npos)
				end = list.size();
			if (end > start)
				folders.push_back(list.substr(start, end - start));
			start = end + 1;
		}
		// Set, it is the whole list: a test sees only the programs it chose.
		return folders;
	}
	// The bin folder of the install (or build) tree the kits library lies in.
	Dl_info info;
	// Finds the library by the address of this function. A library at /opt/kits/lib/libkits.so
	// gives /opt/kits/lib/../bin.
	if (dladdr(reinterpret_cast<void*>(&program_folders), &info) != 0 &&
	    info.dli_fname != nullptr) {
		std::string library = info.dli_fname;
		size_t slash = library.rfind('/');
		if (slash != std::string::npos)
			folders.push_back(library.substr(0, slash) + "/../bin");
	}
	return folders;
}

// What the program file says of itself; false for a file that is no program of ours.
bool
read_program(const std::string& path, ProgramRecord* record)
{
	struct stat st;
	// Any of the three execute bits will do here; whether this user may run the file is checked by
	// launch with access().
	if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0)
		return false;
	{
		// The lock covers the lookup and, further down, the store, but not the reading of the file
		// between them. Two threads may then read the same file at once, and the later record
		// replaces the earlier.
		std::lock_guard<std::mutex> guard(sProgramsLock);
		auto found = sPrograms.find(path);
		if (found != sPrograms.end() && found->second.mtime == st.st_mtime) {
			*record = found->second;
			return !record->signature.empty();
		}
	}
	ProgramRecord fresh;
	fresh.mtime = st.st_mtime;
	BFile file(path.c_str(), B_READ_ONLY);
	BAppFileInfo info(&file);
	char signature[B_MIME_TYPE_LENGTH];
	if (file.InitCheck() == B_OK && info.InitCheck() == B_OK &&
	    info.GetSignature(signature) == B_OK) {
		fresh.signature = signature;
		uint32 flags;
		if (info.GetAppFlags(&flags) == B_OK)
			fresh.flags = flags;
	}
	std::lock_guard<std::mutex> guard(sProgramsLock);
	sPrograms[path] = fresh;
	*record = fresh;
	return !fresh.signature.empty();
}

status_t
find_program(const char* signature, std::string* path, ProgramRecord* record)
{
	for (const std::string& folder : program_folders()) {
		DIR* dir = opendir(folder.c_str());
		if (dir == nullptr)
			continue;
		std::vector<std::string> names;
		while (dirent* entry = readdir(dir)) {
			if (entry->d_name[0] != '.')
				names.push_back(entry->d_name);
		}
		closedir(dir);
		// readdir returns names in no fixed order; sorting makes the same program win each time
		// when several carry the signature. An earlier folder goes before a later one.
		std::sort(names.begin(), names.end());
		for (const std::string& name : names) {
			std::string candidate = folder + "/" + name;
			ProgramRecord found;
			if (read_program(candidate, &found) &&
			    strcasecmp(found.signature.c_str(), signature) == 0) {
				// realpath resolves links and the /../ of the default folder; if it fails, the
				// path as built is used.
				char resolved[PATH_MAX];
				*path = realpath(candidate.c_str(), resolved) != nullptr ? resolved : candidate;
				*record = found;
				return B_OK;
			}
		}
	}
	return B_LAUNCH_FAILED_APP_NOT_FOUND;
}

bool
is_single(uint32 flags)
{
	// The launch mode is a value within the flags word, so the other bits, such as B_ARGV_ONLY,
	// are masked off before comparing.
	uint32 launch = flags & B_LAUNCH_MASK;
	return launch == B_SINGLE_LAUNCH || launch == B_EXCLUSIVE_LAUNCH;
}

bool
find_running(const char* signature, RunningApp* app, team_id except = -1)
{
	for (const RunningApp& running : roster::running_apps()) {
		// except lets a starting process pass over its own entry; the default of -1 excludes
		// nobody.
		if (running.team != except && strcasecmp(running.signature.c_str(), signature) == 0) {
			*app = running;
			return true;
		}
	}
	return false;
}

void
fill_info(const RunningApp& app, app_info* info)
{
	*info = app_info();
	info->team = app.team;
	info->thread = app.thread;
	info->flags = app.flags;
	snprintf(info->signature, sizeof info->signature, "%s", app.signature.c_str());
	if (!app.executable.empty())
		get_ref_for_path(app.executable.c_str(), &info->ref);
}

BMessage
argv_message(const std::vector<std::string>& arguments, const char* cwd)
{
	BMessage message(B_ARGV_RECEIVED);
	// argc counts the program path too: a launch with one argument gives argc 2 and two argv
	// items.
	message.AddInt32("argc", static_cast<int32>(arguments.size()));
	for (const std::string& argument : arguments)
		message.AddString("argv", argument.c_str());
	if (cwd != nullptr)
		message.AddString("cwd", cwd);
	return message;
}

// Hands a launch to the running instance: the arguments (after the program path) as
// B_ARGV_RECEIVED, then each message.
status_t
hand_over(const RunningApp& app, const std::string& program, const std::vector<std::string>& args,
    const std::vector<BMessage>& messages)
{
	BMessenger target;
	target.SetTo(app.team, app.looper, B_PREFERRED_TOKEN);
	status_t result = B_OK;
	// Without arguments no B_ARGV_RECEIVED goes out, so a plain second launch with no messages
	// sends nothing.
	if (!args.empty()) {
		std::vector<std::string> arguments = {program};
		arguments.insert(arguments.end(), args.begin(), args.end());
		char cwd[B_PATH_NAME_LENGTH];
		BMessage argv = argv_message(arguments, getcwd(cwd, sizeof cwd));
		result = target.SendMessage(&argv);
	}
	for (const BMessage& message : messages) {
		BMessage copy(message);
		status_t status = target.SendMessage(&copy);
		// A failure does not stop the loop: the remaining messages are still tried, and the last
		// error is returned.
		if (status != B_OK)
			result = status;
	}
	return result;
}

// The messages travel in a sealed memory file: [uint32 size][flattened message]...
int
messages_file(const std::vector<BMessage>& messages)
{
	int fd = memfd_create("launch messages", MFD_ALLOW_SEALING);
	if (fd < 0)
		return -1;
	for (const BMessage& message : messages) {
		ssize_t size = message.FlattenedSize();
		// A message of 100 bytes takes 104 in the file: the length as little-endian, then the
		// flattened data. read_messages_file reads this form back.
		std::string buffer(4 + size, '\0');
		uint32 length = B_HOST_TO_LENDIAN_INT32(static_cast<uint32>(size));
		memcpy(buffer.data(), &length, 4);
		if (message.Flatten(buffer.data() + 4, size) != B_OK ||
		    write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) {
			close(fd);
			return -1;
		}
	}
	lseek(fd, 0, SEEK_SET);
	return fd;
}

std::vector<BMessage>
read_messages_file(int fd)
{
	std::vector<BMessage> messages;
	struct stat st;
	// Limits what is allocated for the file to 64 MiB; a larger one counts as holding no messages.
	if (fstat(fd, &st) != 0 || st.st_size > 64 * 1024 * 1024)
		return messages;
	std::string data(st.st_size, '\0');
	if (pread(fd, data.data(), data.size(), 0) != static_cast<ssize_t>(data.size()))
		return messages;
	size_t at = 0;
	while (at + 4 <= data.size()) {
		uint32 length;
		memcpy(&length, data.data() + at, 4);
		length = B_LENDIAN_TO_HOST_INT32(length);
		at += 4;
		// at is at most data.size() here, so the subtraction cannot wrap. With 110 bytes and at =
		// 4, a length of 200 exceeds the remaining 106; reading stops and the messages read so far
		// are returned.
		if (length > data.size() - at)
			break;
		BMessage message;
		if (message.Unflatten(data.data() + at, length) != B_OK)
			break;
		messages.push_back(message);
		at += length;
	}
	return messages;
}

// With B_ARGV_ONLY the program takes no messages: their refs become arguments.
void
to_arguments(std::vector<std::string>* args, std::vector<BMessage>* messages)
{
	// Only "refs" items are carried over, behind the arguments already given; whatever else the
	// messages hold is dropped with them.
	for (const BMessage& message : *messages) {
		entry_ref ref;
		for (int32 i = 0; message.FindRef("refs", i, &ref) == B_OK; i++) {
			BPath path(&ref);
			if (path.InitCheck() == B_OK)
				args->push_back(path.Path());
		}
	}
	messages->clear();
}

// Starts the program file and waits until it registered or handed its launch over.
status_t
spawn_program(const std::string& path, const ProgramRecord& record, std::vector<std::string> args,
    std::vector<BMessage> messages, team_id* _team)
{
	// Comes before messages_file, so no file is made for messages that have become arguments.
	if ((record.flags & B_ARGV_ONLY) != 0)
		to_arguments(&args, &messages);
	int messagesFD = messages.empty() ? -1 : messages_file(messages);
	int ready[2];
	// O_CLOEXEC keeps both ends out of other programs started meanwhile; the child gets the write
	// end through the dup2 below.
	if (pipe2(ready, O_CLOEXEC) != 0) {
		if (messagesFD >= 0)
			close(messagesFD);
		return B_LAUNCH_FAILED;
	}
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	// dup2 onto itself clears FD_CLOEXEC in the child only.
	posix_spawn_file_actions_adddup2(&actions, ready[1], ready[1]);
	if (messagesFD >= 0)
		posix_spawn_file_actions_adddup2(&actions, messagesFD, messagesFD);

	std::vector<std::string> environment;
	for (char** variable = environ; *variable != nullptr; variable++) {
		// Left-over launch variables name descriptors of another launch, so the child gets only
		// the ones set below.
		if (strncmp(*variable, "CORVALE_LAUNCH_", 15) != 0)
			environment.push_back(*variable);
	}
	environment.push_back(std::string(kReadyVariable) + "=" + std::to_string(ready[1]));
	if (messagesFD >= 0)
		environment.push_back(std::string(kMessagesVariable) + "=" + std::to_string(messagesFD));
	// envp and argv point into the strings of environment and arguments, so neither vector may
	// change before posix_spawn has returned.
	std::vector<char*> envp;
	for (std::string& variable : environment)
		envp.push_back(variable.data());
	envp.push_back(nullptr);
	std::vector<std::string> arguments = {path};
	arguments.insert(arguments.end(), args.begin(), args.end());
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(argument.data());
	argv.push_back(nullptr);

	pid_t pid = -1;
	int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
	posix_spawn_file_actions_destroy(&actions);
	// The child must hold the only write end: with this one left open, read would not see the end
	// of the pipe when the child exits, and the wait would last to the deadline.
	close(ready[1]);
	if (messagesFD >= 0)
		close(messagesFD);
	if (error != 0) {
		close(ready[0]);
		return B_LAUNCH_FAILED_EXECUTABLE;
	}
	// Nobody else waits for our children by their id: reap it when it ends.
	std::thread([pid] {
		int status;
		// Retries when a signal interrupts the wait; the thread is detached, so the launch does
		// not wait for the program to end.
		while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
		}
	}).detach();

	// 'R' (registered), or 'A' and the running team it handed over to; EOF when it ended.
	char answer[5] = {};
	size_t got = 0;
	bigtime_t deadline = system_time() + kRegistrationTimeout;
	while (got < sizeof answer) {
		bigtime_t left = deadline - system_time();
		pollfd p = {ready[0], POLLIN, 0};
		// Converted to milliseconds and rounded up: 2500 microseconds give 3 ms, and 400 give 1 ms
		// instead of a poll that returns at once.
		if (left <= 0 || poll(&p, 1, static_cast<int>(left / 1000) + 1) == 0)
			break;
		ssize_t n = read(ready[0], answer + got, sizeof answer - got);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		got += n;
		// 'R' is the whole answer, while 'A' is followed by four bytes of team id, so reading goes
		// on until all five have arrived.
		if (answer[0] == 'R')
			break;
	}
	close(ready[0]);
	if (got >= 1 && answer[0] == 'A' && got == sizeof answer) {
		int32 team;
		// The bytes are in host order, as roster_register_application copied them from an int32.
		memcpy(&team, answer + 1, 4);
		if (_team != nullptr)
			*_team = team;
		return B_ALREADY_RUNNING;
	}
	// Reached after 'R', but also without an answer, after the time-out or when the pipe closes;
	// the team is the process id of the child.
	if (_team != nullptr)
		*_team = pid;
	return B_OK;
}

status_t
launch(const char* signature, const std::string& knownPath, std::vector<std::string> args,
    std::vector<BMessage> messages, team_id* team)
{
	if (team != nullptr)
		*team = -1;
	std::string path = knownPath;
	ProgramRecord record;
	// Launched by path, the program is known only by what its file says. If that cannot be read, a
	// fresh record stands in: no signature, so no search for a running instance, and
	// B_MULTIPLE_LAUNCH.
	if (signature == nullptr || *signature == '\0') {
		if (path.empty() || !read_program(path, &record))
			record = ProgramRecord();
	}
	// own may point into record.signature. That is only so when path is set, and find_program,
	// which overwrites record, runs only when path is empty, so own stays valid.
	const char* own = signature != nullptr && *signature != '\0'
	                      ? signature
	                      : (record.signature.empty() ? nullptr : record.signature.c_str());

	if (own != nullptr) {
		RunningApp running;
		bool isRunning = find_running(own, &running);
		if (!isRunning && path.empty() && bridge::is_bridged(own))
			return bridge::bridge_launch(own, args, messages);
		// The flags the running instance registered decide here, not those in the program file.
		// With B_MULTIPLE_LAUNCH the launch goes on and starts another process.
		if (isRunning && is_single(running.flags)) {
			if (team != nullptr)
				*team = running.team;
			status_t status = hand_over(running, running.executable, args, messages);
			return status == B_OK ? B_ALREADY_RUNNING : status;
		}
		if (path.empty()) {
			status_t status = find_program(own, &path, &record);
			if (status != B_OK) {
				// A document type: its preferred application, when it is not the type itself.
				char preferred[B_MIME_TYPE_LENGTH];
				// The search starts again with the preferred application's signature. The
				// comparison keeps a type that names itself from recursing without end.
				BMimeType mime(own);
				if (mime.InitCheck() != B_OK || mime.GetPreferredApp(preferred) != B_OK ||
				    strcasecmp(preferred, own) == 0)
					return status;
				return launch(preferred, "", std::move(args), std::move(messages), team);
			}
		}
	}
	if (path.empty())
		return B_LAUNCH_FAILED_APP_NOT_FOUND;
	if (access(path.c_str(), X_OK) != 0)
		return B_LAUNCH_FAILED_EXECUTABLE;
	return spawn_program(path, record, std::move(args), std::move(messages), team);
}

std::vector<std::string>
argument_list(int argc, const char* const* args)
{
	std::vector<std::string> list;
	for (int i = 0; i < argc && args != nullptr; i++)
		list.emplace_back(args[i] != nullptr ? args[i] : "");
	return list;
}

std::vector<BMessage>
message_list(const BList* messages)
{
	std::vector<BMessage> list;
	if (messages == nullptr)
		return list;
	for (int32 i = 0; i < messages->CountItems(); i++) {
		// Copies the messages; the list and its items stay with the caller, and null items are
		// skipped.
		if (auto* message = static_cast<BMessage*>(messages->ItemAt(i)))
			list.push_back(*message);
	}
	return list;
}

// The program for a file: itself when it is a program (an executable), else the preferred
// application of its type. *document tells which.
status_t
program_for_ref(const entry_ref* ref, std::string* program, std::string* signature, bool* document)
{
	BPath path(ref);
	if (path.InitCheck() != B_OK)
		return B_ENTRY_NOT_FOUND;
	struct stat st;
	if (stat(path.Path(), &st) != 0)
		return B_ENTRY_NOT_FOUND;
	// Folders often carry execute bits, so the S_ISREG test is what sends them to the type lookup.
	if (S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) {
		*program = path.Path();
		*document = false;
		return B_OK;
	}
	*document = true;
	BNode node(path.Path());
	BNodeInfo info(&node);
	char type[B_MIME_TYPE_LENGTH];
	if (info.InitCheck() != B_OK || info.GetType(type) != B_OK)
		return B_LAUNCH_FAILED_NO_PREFERRED_APP;
	char preferred[B_MIME_TYPE_LENGTH];
	BMimeType mime(type);
	if (mime.GetPreferredApp(preferred) != B_OK) {
		BMimeType super;
		if (mime.GetSupertype(&super) != B_OK || super.GetPreferredApp(preferred) != B_OK)
			return B_LAUNCH_FAILED_NO_PREFERRED_APP;
	}
	*signature = preferred;
	return B_OK;
}

status_t
launch_ref(const entry_ref* ref, std::vector<std::string> args, std::vector<BMessage> messages,
    team_id* team)
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	std::string program, signature;
	bool document = false;
	status_t status = program_for_ref(ref, &program, &signature, &document);
	if (status != B_OK)
		return status;
	if (!document)
		return launch(nullptr, program, std::move(args), std::move(messages), team);
	BMessage refs(B_REFS_RECEIVED);
	refs.AddRef("refs", ref);
	// The document goes in front of the caller's messages, so B_REFS_RECEIVED is the first of them
	// to be passed on.
	messages.insert(messages.begin(), refs);
	return launch(signature.c_str(), "", std::move(args), std::move(messages), team);
}

// #pragma mark - registration

int
take_fd(const char* variable)
{
	const char* value = getenv(variable);
	if (value == nullptr)
		return -1;
	// Read before unsetenv, which may invalidate value. atoi gives 0 for text that is no number,
	// and that is refused below with the other standard streams.
	int fd = atoi(value);
	// Removed so that programs started from here do not take the descriptors for theirs.
	unsetenv(variable);
	// fcntl fails for a number that is not an open descriptor. FD_CLOEXEC keeps the descriptor
	// from staying open in programs this one starts.
	if (fd <= 2 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
		return -1;
	return fd;
}

std::vector<std::string>
own_arguments()
{
	std::vector<std::string> arguments;
	FILE* file = fopen("/proc/self/cmdline", "rb");
	if (file == nullptr)
		return arguments;
	std::string current;
	int c;
	while ((c = fgetc(file)) != EOF) {
		// Each argument ends with a zero byte: "prog\0-v\0" gives "prog" and "-v", and an empty
		// argument is kept as an empty string.
		if (c == '\0') {
			arguments.push_back(current);
			current.clear();
		} else {
			current.push_back(static_cast<char>(c));
		}
	}
	fclose(file);
	return arguments;
}

} // namespace

const BRoster* be_roster = new BRoster;

namespace BPrivate {

void
roster_register_application(const char* signature, int32 looperToken, uint32 flags)
{
	int readyFD = take_fd(kReadyVariable);
	int messagesFD = take_fd(kMessagesVariable);
	std::vector<BMessage> messages;
	if (messagesFD >= 0) {
		messages = read_messages_file(messagesFD);
		close(messagesFD);
	}
	// Held from the search for a running instance to start_server: two instances starting together
	// would otherwise both find none and both register.
	roster::FolderLock lock;
	RunningApp running;
	if (lock.InitCheck() == B_OK && is_single(flags) &&
	    find_running(signature, &running, current_team())) {
		// Another instance runs (or won the race to start): it gets our launch, we end.
		std::vector<std::string> arguments = own_arguments();
		std::vector<std::string> args(
		    arguments.size() > 1 ? arguments.begin() + 1 : arguments.end(), arguments.end());
		status_t status = hand_over(running, arguments.empty() ? "" : arguments[0], args, messages);
		if (status != B_OK)
			fprintf(stderr, "%s runs already (team %d) but did not take this launch: %s\n",
			    signature, (int)running.team, strerror(status_to_errno(status)));
		if (readyFD >= 0) {
			// Five bytes, as spawn_program expects: 'A' and the team that took the launch.
			char answer[5] = {'A'};
			int32 team = running.team;
			memcpy(answer + 1, &team, 4);
			if (write(readyFD, answer, sizeof answer) < 0) {
			}
			close(readyFD);
		}
		// _exit does not write out stdio buffers, so this has to.
		fflush(nullptr);
		_exit(0);
	}
	// Without the lock no server is started; the application runs on all the same, and only a line
	// on stderr tells of it.
	status_t status = lock.InitCheck() == B_OK ? roster::start_server(looperToken, signature, flags)
	                                           : lock.InitCheck();
	if (status != B_OK)
		fprintf(stderr, "roster: %s cannot be reached by other programs: %s\n", signature,
		    strerror(status_to_errno(status)));
	for (const BMessage& message : messages)
		add_launch_message(message);
	// Comes after start_server, so a launcher waiting in spawn_program does not go on before the
	// registration was tried.
	if (readyFD >= 0) {
		char answer = 'R';
		if (write(readyFD, &answer, 1) < 0) {
		}
		close(readyFD);
	}
}

void
roster_unregister_application()
{
	roster::stop_server();
}

} // namespace BPrivate

// #pragma mark - BRoster

BRoster::BRoster() {}

BRoster::~BRoster() {}

bool
BRoster::IsRunning(const char* signature) const
{
	return TeamFor(signature) >= 0;
}

bool
BRoster::IsRunning(entry_ref* ref) const
{
	return TeamFor(ref) >= 0;
}

team_id
BRoster::TeamFor(const char* signature) const
{
	RunningApp app;
	if (signature == nullptr || !find_running(signature, &app))
		return B_BAD_VALUE;
	return app.team;
}

team_id
BRoster::TeamFor(entry_ref* ref) const
{
	BPath path(ref);
	if (ref == nullptr || path.InitCheck() != B_OK)
		return B_BAD_VALUE;
	for (const RunningApp& app : roster::running_apps()) {
		BPath executable(app.executable.c_str());
		if (executable.InitCheck() == B_OK && strcmp(executable.Path(), path.Path()) == 0)
			return app.team;
	}
	return B_BAD_VALUE;
}

void
BRoster::GetAppList(BList* teams) const
{
	if (teams == nullptr)
		return;
	// The items are team ids cast to pointers: they must not be followed or freed. Entries already
	// in the list stay.
	for (const RunningApp& app : roster::running_apps())
		teams->AddItem(reinterpret_cast<void*>(static_cast<intptr_t>(app.team)));
}

void
BRoster::GetAppList(const char* signature, BList* teams) const
{
	if (teams == nullptr || signature == nullptr)
		return;
	for (const RunningApp& app : roster::running_apps()) {
		if (strcasecmp(app.signature.c_str(), signature) == 0)
			teams->AddItem(reinterpret_cast<void*>(static_cast<intptr_t>(app.team)));
	}
}

status_t
BRoster::GetAppInfo(const char* signature, app_info* info) const
{
	if (signature == nullptr || info == nullptr)
		return B_BAD_VALUE;
	RunningApp app;
	if (!find_running(signature, &app))
		return B_ERROR;
	fill_info(app, info);
	return B_OK;
}

status_t
BRoster::GetAppInfo(entry_ref* ref, app_info* info) const
{
	if (info == nullptr)
		return B_BAD_VALUE;
	team_id team = TeamFor(ref);
	// The running list is read twice, so an application that ends in between gives B_BAD_TEAM_ID
	// instead of B_ERROR.
	return team < 0 ? B_ERROR : GetRunningAppInfo(team, info);
}

status_t
BRoster::GetRunningAppInfo(team_id team, app_info* info) const
{
	if (info == nullptr)
		return B_BAD_VALUE;
	for (const RunningApp& app : roster::running_apps()) {
		if (app.team == team) {
			fill_info(app, info);
			return B_OK;
		}
	}
	return B_BAD_TEAM_ID;
}

status_t
BRoster::FindApp(const char* type, entry_ref* app) const
{
	if (type == nullptr || app == nullptr)
		return B_BAD_VALUE;
	std::string path;
	ProgramRecord record;
	if (find_program(type, &path, &record) != B_OK) {
		// A document type: its preferred application.
		char preferred[B_MIME_TYPE_LENGTH];
		BMimeType mime(type);
		if (mime.InitCheck() != B_OK || mime.GetPreferredApp(preferred) != B_OK)
			return B_LAUNCH_FAILED_APP_NOT_FOUND;
		// Only one step is taken: the preferred application must itself be an installed program.
		if (find_program(preferred, &path, &record) != B_OK)
			return B_LAUNCH_FAILED_APP_NOT_FOUND;
	}
	return get_ref_for_path(path.c_str(), app);
}

status_t
BRoster::FindApp(entry_ref* ref, entry_ref* app) const
{
	if (ref == nullptr || app == nullptr)
		return B_BAD_VALUE;
	std::string program, signature;
	bool document = false;
	status_t status = program_for_ref(ref, &program, &signature, &document);
	if (status != B_OK)
		return status;
	if (!document)
		return get_ref_for_path(program.c_str(), app);
	return FindApp(signature.c_str(), app);
}

status_t
BRoster::Launch(const char* type, BMessage* initialMessage, team_id* team) const
{
	std::vector<BMessage> messages;
	if (initialMessage != nullptr)
		messages.push_back(*initialMessage);
	if (type == nullptr)
		return B_BAD_VALUE;
	// The empty path makes launch search by signature: running instances, the bridge, then the
	// installed programs.
	return launch(type, "", {}, std::move(messages), team);
}

status_t
BRoster::Launch(const char* type, BList* messages, team_id* team) const
{
	if (type == nullptr)
		return B_BAD_VALUE;
	return launch(type, "", {}, message_list(messages), team);
}

status_t
BRoster::Launch(const char* type, int argc, const char* const* args, team_id* team) const
{
	if (type == nullptr)
		return B_BAD_VALUE;
	return launch(type, "", argument_list(argc, args), {}, team);
}

status_t
BRoster::Launch(const entry_ref* ref, const BMessage* initialMessage, team_id* team) const
{
	std::vector<BMessage> messages;
	if (initialMessage != nullptr)
		messages.push_back(*initialMessage);
	return launch_ref(ref, {}, std::move(messages), team);
}

status_t
BRoster::Launch(const entry_ref* ref, const BList* messages, team_id* team) const
{
	return launch_ref(ref, {}, message_list(messages), team);
}

status_t
BRoster::Launch(const entry_ref* ref, int argc, const char* const* args, team_id* team) const
{
	// For a document, launch_ref adds the B_REFS_RECEIVED message itself, so the arguments go
	// along with it.
	return launch_ref(ref, argument_list(argc, args), {}, team);
}
