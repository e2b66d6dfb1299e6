// The Unix socket transport between processes (see Transport.h).
#include "app/roster/Transport.h"

#include <app/Looper.h>
#include <app/LooperRegistry.h>
#include <app/MessageDelivery.h>
#include <app/MessageQueue.h>
#include <support/ByteOrder.h>
#include <support/Errors.h>

#include <storage/StorageDefs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace BPrivate {
namespace roster {

namespace {

// #pragma mark - the folder

status_t
check_private_folder(const std::string& path)
{
	// An existing entry is no error here, because what it really is gets checked below.
	if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
		return status_from_errno(errno);
	// Uses lstat, not stat, so a symbolic link is judged as a link and refused, even when it
	// points to a folder of ours.
	struct stat st;
	if (lstat(path.c_str(), &st) != 0)
		return status_from_errno(errno);
	if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
		return B_NOT_ALLOWED;
	// Any bit for group or others makes the folder too open: 0755 & 077 gives 055, so the mode is
	// reset to 0700. A folder that is already 0700 is left alone.
	if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
		return B_NOT_ALLOWED;
	return B_OK;
}

std::string
socket_path(const std::string& folder, team_id team)
{
	return folder + "/" + std::to_string(team);
}

bool
make_address(const std::string& path, sockaddr_un* address)
{
	memset(address, 0, sizeof *address);
	address->sun_family = AF_UNIX;
	// The name must fit with its terminating zero, hence >= and not >. The array has 108 bytes on
	// Linux, so the longest path accepted has 107 characters.
	if (path.size() >= sizeof address->sun_path)
		return false;
	memcpy(address->sun_path, path.c_str(), path.size() + 1);
	return true;
}

// Turns a relative time-out into an absolute time. Zero and negative time-outs give a deadline
// that is due now, and very long ones count as infinite so that the sum cannot overflow.
bigtime_t
deadline_after(bigtime_t timeout)
{
	if (timeout == B_INFINITE_TIMEOUT || timeout >= INT64_MAX / 2)
		return B_INFINITE_TIMEOUT;
	return system_time() + (timeout > 0 ? timeout : 0);
}

// Waits for the descriptor; B_TIMED_OUT at the deadline.
status_t
wait_fd(int fd, short events, bigtime_t deadline)
{
	while (true) {
		int milliseconds = -1;
		if (deadline != B_INFINITE_TIMEOUT) {
			bigtime_t left = deadline - system_time();
			if (left <= 0)
				return B_TIMED_OUT;
			// Rounds up to whole milliseconds. With 400 microseconds left, rounding down would
			// give poll 0, and the loop would spin until the deadline; this way it sleeps 1 ms.
			milliseconds = static_cast<int>(std::min<bigtime_t>((left + 999) / 1000, INT32_MAX));
		}
		pollfd p = {fd, events, 0};
		int result = poll(&p, 1, milliseconds);
		// An error or hang-up on the descriptor also ends up here as B_OK. The send or recv that
		// the caller tries next then reports it.
		if (result > 0)
			return B_OK;
		// After a signal, or when poll ran out of time, the loop goes round and the deadline check
		// at the top decides.
		if (result < 0 && errno != EINTR)
			return status_from_errno(errno);
	}
}

// Sends everything or fails. It tries to send first and waits when the socket is full, so the
// deadline is looked at only then. A failure can leave part of the data sent, after which the
// connection is of no more use.
status_t
write_all(int fd, const void* data, size_t size, bigtime_t deadline)
{
	const char* bytes = static_cast<const char*>(data);
	while (size > 0) {
		// MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the
		// process. MSG_DONTWAIT keeps a blocking descriptor from sleeping past the deadline.
		ssize_t written = send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
		if (written > 0) {
			bytes += written;
			size -= written;
			continue;
		}
		if (written < 0 && errno == EINTR)
			continue;
		if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			status_t status = wait_fd(fd, POLLOUT, deadline);
			if (status != B_OK)
				return status;
			continue;
		}
		return B_BAD_PORT_ID;
	}
	return B_OK;
}

// Counterpart of write_all: fills the whole buffer or fails. The deadline is absolute, so a peer
// that sends one byte at a time does not gain time with each byte. A size of 0 succeeds without
// touching the socket.
status_t
read_all(int fd, void* data, size_t size, bigtime_t deadline)
{
	char* bytes = static_cast<char*>(data);
	while (size > 0) {
		ssize_t got = recv(fd, bytes, size, MSG_DONTWAIT);
		if (got > 0) {
			bytes += got;
			size -= got;
			continue;
		}
		if (got == 0)
			return B_BAD_PORT_ID; // the peer closed (or died)
		if (errno == EINTR)
			continue;
		if (errno == EAGAIN || errno == EWOULDBLOCK) {
			status_t status = wait_fd(fd, POLLIN, deadline);
			if (status != B_OK)
				return status;
			continue;
		}
		return B_BAD_PORT_ID;
	}
	return B_OK;
}

// Numbers travel in little-endian order and are appended, so the order of the put calls is the
// layout that the reading side must follow by offset.
void
put32(std::string& out, uint32 value)
{
	value = B_HOST_TO_LENDIAN_INT32(value);
	out.append(reinterpret_cast<const char*>(&value), 4);
}

void
put64(std::string& out, uint64 value)
{
	value = B_HOST_TO_LENDIAN_INT64(value);
	out.append(reinterpret_cast<const char*>(&value), 8);
}

// Copies the bytes instead of casting the pointer, since fields may lie at unaligned offsets. The
// caller must have checked that 4 bytes are there.
uint32
get32(const char* data)
{
	uint32 value;
	memcpy(&value, data, 4);
	return B_LENDIAN_TO_HOST_INT32(value);
}

uint64
get64(const char* data)
{
	uint64 value;
	memcpy(&value, data, 8);
	return B_LENDIAN_TO_HOST_INT64(value);
}

// A frame is a 12 byte header (magic, kind, payload size) followed by the payload. Both go out
// from one buffer, so a small frame normally takes a single send.
status_t
write_frame(int fd, uint32 kind, const std::string& payload, bigtime_t deadline)
{
	std::string frame;
	frame.reserve(12 + payload.size());
	put32(frame, kFrameMagic);
	put32(frame, kind);
	put32(frame, static_cast<uint32>(payload.size()));
	frame += payload;
	return write_all(fd, frame.data(), frame.size(), deadline);
}

// B_BAD_DATA for a frame that is not ours or too big.
status_t
read_frame(int fd, uint32* kind, std::string* payload, bigtime_t deadline)
{
	char header[12];
	status_t status = read_all(fd, header, sizeof header, deadline);
	if (status != B_OK)
		return status;
	// The size comes from the peer, so it is held against the limit before the payload is
	// allocated.
	uint32 size = get32(header + 8);
	if (get32(header) != kFrameMagic || size > kMaxFrameSize)
		return B_BAD_DATA;
	*kind = get32(header + 4);
	payload->resize(size);
	return read_all(fd, payload->data(), size, deadline);
}

// Appends the flattened message to what the string already holds. After a failure the string may
// have grown by unusable bytes, so callers must not send it.
bool
flatten(const BMessage& message, std::string* out)
{
	ssize_t size = message.FlattenedSize();
	// Leaves 64 bytes of the largest frame for the fields that callers put before the message.
	if (size <= 0 || static_cast<size_t>(size) > kMaxFrameSize - 64)
		return false;
	size_t start = out->size();
	out->resize(start + size);
	return message.Flatten(out->data() + start, size) == B_OK;
}

std::string
flat_messenger(const BMessenger& messenger)
{
	char buffer[BMessenger::kFlattenedSize];
	messenger.Flatten(buffer);
	return std::string(buffer, sizeof buffer);
}

// Asks the kernel who is at the other end, so the answer does not depend on anything the peer
// sends. A result of another length counts as failure.
bool
peer_credentials(int fd, ucred* credentials)
{
	socklen_t length = sizeof *credentials;
	return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, credentials, &length) == 0 &&
	       length == sizeof *credentials;
}

// #pragma mark - the server

struct Server
{
	int listenFD = -1;
	// A pipe: stop_server writes to the second end to wake the accept thread, which polls the
	// first.
	int wakeFD[2] = {-1, -1};
	std::string path;
	std::thread acceptThread;
	// Counts accepted connections until they are closed, those waiting in the queue included. The
	// accept thread raises it and the workers lower it without a common lock, hence atomic.
	std::atomic<int32> connections{0};
	// Connections wait here for a worker; workers stay for the next one (a thread that
	// already exists wakes much sooner than a new one starts on a busy machine).
	std::mutex poolLock;
	std::condition_variable poolWake;
	// Accepted descriptors not yet taken by a worker. Whoever takes one out must see that it is
	// closed, which serve_connection does. The queue, the counts and the stop flag below are
	// guarded by poolLock.
	std::deque<int> pending;
	int32 workers = 0;
	int32 idle = 0;
	bool stopping = false;
	int32 looper = -1;
	std::string signature;
	uint32 flags = 0;
	std::string executable;
	pid_t owner = -1; // a forked child inherits the object, never the threads
};

// Guards the pointer below, not the fields of the server. Threads that serve connections hold
// their own reference, so the object outlives stop_server for as long as they need it.
std::mutex sServerLock;
std::shared_ptr<Server> sServer;

// Queues a message from another process and answers with a status, or, when a reply is wanted,
// keeps this worker waiting for it and sends it back. Returning without writing a frame makes the
// caller close the connection, which the sender sees as B_BAD_PORT_ID.
void
serve_send(const std::shared_ptr<Server>&, int fd, const std::string& payload)
{
	// Three 4 byte fields and the 8 byte time-out make 20 bytes, then comes the reply messenger.
	// The offsets 0, 4, 8, 12 and 20 below follow from this and must match what send_remote
	// writes.
	constexpr size_t kFixed = 4 + 4 + 4 + 8 + BMessenger::kFlattenedSize;
	if (payload.size() < kFixed)
		return;
	int32 looper = static_cast<int32>(get32(payload.data()));
	int32 handler = static_cast<int32>(get32(payload.data() + 4));
	bool wantsReply = get32(payload.data() + 8) != 0;
	bigtime_t replyTimeout = static_cast<bigtime_t>(get64(payload.data() + 12));
	BMessenger replyTo;
	replyTo.Unflatten(payload.data() + 20, BMessenger::kFlattenedSize);
	BMessage* message = new BMessage;
	if (message->Unflatten(payload.data() + kFixed, payload.size() - kFixed) != B_OK) {
		delete message; // malformed: the connection is closed unanswered
		return;
	}
	bigtime_t ackDeadline = system_time() + kRequestTimeout;
	bool full = false;
	{
		// The registry's mutex keeps the looper from being looked up while the registry changes,
		// and is given back before Enqueue is called. A token without a looper passes this check,
		// and the status of Enqueue goes back to the sender.
		LooperRegistry& registry = LooperRegistry::Default();
		std::lock_guard<std::mutex> guard(registry.Mutex());
		BLooper* target = registry.LooperFor(looper);
		if (target != nullptr && target->MessageQueue() != nullptr &&
		    target->MessageQueue()->CountMessages() >= kMaxQueuedMessages)
			full = true;
	}
	if (full) {
		delete message;
		std::string answer;
		put32(answer, static_cast<uint32>(B_WOULD_BLOCK));
		write_frame(fd, kStatusFrame, answer, ackDeadline);
		return;
	}
	auto* info = new DeliveryInfo;
	info->targetToken = handler;
	info->replyTo = replyTo;
	info->sourceRemote = true;
	// Shared between this thread and the delivery info of the message, so the slot stays valid if
	// the wait below gives up before the message has been handled.
	std::shared_ptr<ReplySlot> slot;
	if (wantsReply) {
		slot = std::make_shared<ReplySlot>();
		info->replySlot = slot;
	}
	// The delivery info must be attached before the message is queued, because the looper's thread
	// can handle it at once. From Enqueue on, this function leaves the message alone.
	DeliveryInfo::Set(message, info);
	status_t status = LooperAccess::Enqueue(looper, message);
	// A failure is reported at once even when a reply is wanted. A success is reported here only
	// when none is, since otherwise the reply itself is the answer.
	if (status != B_OK || !wantsReply) {
		std::string answer;
		put32(answer, static_cast<uint32>(status));
		write_frame(fd, kStatusFrame, answer, ackDeadline);
		return;
	}
	BMessage* reply = nullptr;
	status = slot->Wait(replyTimeout < 0 ? 0 : replyTimeout, &reply);
	if (status != B_OK) {
		std::string answer;
		put32(answer, static_cast<uint32>(status));
		// Takes a new deadline, as the wait for the reply may have lasted longer than the one set
		// before queueing.
		write_frame(fd, kStatusFrame, answer, system_time() + kRequestTimeout);
		return;
	}
	// The reply's return address goes in front of the reply, which lets the sender answer it in
	// turn.
	std::string answer = flat_messenger(reply->ReturnAddress());
	bool flat = flatten(*reply, &answer);
	delete reply;
	if (flat)
		write_frame(fd, kReplyFrame, answer, system_time() + kRequestTimeout);
}

void
serve_info(const std::shared_ptr<Server>& server, int fd, const std::string& payload)
{
	if (payload.size() != 4)
		return;
	int32 looper = static_cast<int32>(get32(payload.data()));
	status_t status = B_OK;
	// A negative token asks for the application's info without asking about a looper, and the
	// status stays B_OK.
	if (looper >= 0) {
		LooperRegistry& registry = LooperRegistry::Default();
		std::lock_guard<std::mutex> guard(registry.Mutex());
		if (registry.LooperFor(looper) == nullptr)
			status = B_BAD_PORT_ID;
	}
	// Four 4 byte numbers fill offsets 0 to 15, and two zero-terminated strings follow. query_app
	// reads the same layout.
	std::string answer;
	put32(answer, static_cast<uint32>(status));
	put32(answer, server->flags);
	put32(answer, static_cast<uint32>(current_team()));
	put32(answer, static_cast<uint32>(server->looper));
	answer += server->signature;
	answer.push_back('\0');
	answer += server->executable;
	answer.push_back('\0');
	write_frame(fd, kInfoAnswer, answer, system_time() + kRequestTimeout);
}

void serve_connection(std::shared_ptr<Server> server, int fd);

void
pool_worker(std::shared_ptr<Server> server)
{
	std::unique_lock<std::mutex> guard(server->poolLock);
	while (true) {
		// Idle is raised and lowered under the lock, which the wait releases while it sleeps.
		// dispatch_connection therefore sees a count that fits the queue.
		server->idle++;
		server->poolWake.wait(guard, [&] { return server->stopping || !server->pending.empty(); });
		server->idle--;
		// The wait ends with an empty queue only when the server is stopping. Connections still
		// queued at that time are served first.
		if (server->pending.empty()) {
			server->workers--;
			return;
		}
		int fd = server->pending.front();
		server->pending.pop_front();
		// The lock is not held while serving, which can take as long as a reply does. Otherwise no
		// other connection could be queued or taken.
		guard.unlock();
		serve_connection(server, fd);
		guard.lock();
	}
}

// Hands the connection to an idle worker, or to a new one.
void
dispatch_connection(const std::shared_ptr<Server>& server, int fd)
{
	bool spawn = false;
	{
		std::lock_guard<std::mutex> guard(server->poolLock);
		server->pending.push_back(fd);
		// Compares with the whole queue, not just with zero, because a notified worker counts as
		// idle until it has really woken. With one idle worker and one connection still queued for
		// it, the next makes 2 pending against 1 idle, so a new thread starts.
		if (server->idle < static_cast<int32>(server->pending.size())) {
			server->workers++;
			spawn = true;
		}
	}
	if (spawn)
		std::thread(pool_worker, server).detach();
	else
		server->poolWake.notify_one();
}

// Serves one request and owns the descriptor, which is closed whatever happens. Frames of an
// unknown kind get no answer. The caller must have counted the connection, as the count is lowered
// at the end.
void
serve_connection(std::shared_ptr<Server> server, int fd)
{
	uint32 kind = 0;
	std::string payload;
	if (read_frame(fd, &kind, &payload, system_time() + kRequestTimeout) == B_OK) {
		if (kind == kSendFrame)
			serve_send(server, fd, payload);
		else if (kind == kInfoFrame)
			serve_info(server, fd, payload);
	}
	close(fd);
	server->connections--;
}

void
accept_loop(std::shared_ptr<Server> server)
{
	while (true) {
		pollfd fds[2] = {{server->listenFD, POLLIN, 0}, {server->wakeFD[0], POLLIN, 0}};
		if (poll(fds, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			return;
		}
		// The wake pipe is looked at before the listener, so a stop takes effect even while
		// clients keep connecting.
		if (fds[1].revents != 0)
			return;
		if ((fds[0].revents & POLLIN) == 0)
			continue;
		int fd = accept4(server->listenFD, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
		if (fd < 0)
			continue;
		ucred credentials;
		// Peers of another user and those above the connection limit are closed before a byte is
		// read from them.
		if (!peer_credentials(fd, &credentials) || credentials.uid != geteuid() ||
		    server->connections.load() >= kMaxConnections) {
			close(fd);
			continue;
		}
		// Counted before it is handed over, since a worker could otherwise finish and lower the
		// count first.
		server->connections++;
		dispatch_connection(server, fd);
	}
}

// #pragma mark - the client

// Connects to the team's socket: B_BAD_PORT_ID when nobody listens there (a stale socket is
// removed), B_NOT_ALLOWED for a file or listener that is not the team's of our user.
status_t
connect_team(team_id team, bigtime_t deadline, int* _fd)
{
	if (team <= 0)
		return B_BAD_TEAM_ID;
	std::string folder;
	status_t status = roster_folder(&folder);
	if (status != B_OK)
		return status;
	std::string path = socket_path(folder, team);
	sockaddr_un address;
	if (!make_address(path, &address))
		return B_NAME_TOO_LONG;
	struct stat st;
	if (lstat(path.c_str(), &st) != 0)
		return B_BAD_PORT_ID;
	if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
		return B_NOT_ALLOWED;
	while (true) {
		int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
		if (fd < 0)
			return status_from_errno(errno);
		if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
			ucred credentials;
			// The process id must match as well as the user: the file is named for a team, and a
			// different process listening there is not the one the caller wants to reach.
			if (!peer_credentials(fd, &credentials) || credentials.uid != geteuid() ||
			    credentials.pid != team) {
				close(fd);
				return B_NOT_ALLOWED;
			}
			*_fd = fd;
			return B_OK;
		}
		// Saved because close may change errno.
		int error = errno;
		close(fd);
		if (error == EAGAIN || error == EINTR) {
			// The listener's backlog is full: it is busy, not gone.
			if (deadline != B_INFINITE_TIMEOUT && system_time() >= deadline)
				return B_TIMED_OUT;
			// Waits a millisecond, then tries again with a new socket until the deadline.
			snooze(1000);
			continue;
		}
		if (error == ECONNREFUSED) {
			// Nobody listens: the program died without removing its socket. Whoever sees
			// that first removes it, under the lock, when it is still the same dead file.
			FolderLock lock;
			// Before the lock was taken, another thread or process may have removed the file and a
			// new program with the same id bound its own. Device and inode tell whether it is
			// still the file seen above.
			struct stat again;
			if (lock.InitCheck() == B_OK && lstat(path.c_str(), &again) == 0 &&
			    again.st_ino == st.st_ino && again.st_dev == st.st_dev) {
				// A second connect under the lock confirms that nobody listens. The file is
				// removed after another refusal and left alone after any other outcome.
				int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
				if (probe >= 0) {
					if (connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
					        0 &&
					    errno == ECONNREFUSED)
						unlink(path.c_str());
					close(probe);
				}
			}
		}
		return B_BAD_PORT_ID;
	}
}

} // namespace

// #pragma mark - public

status_t
roster_folder(std::string* folder)
{
	const char* runtime = getenv("XDG_RUNTIME_DIR");
	std::string base;
	// An unset, empty or relative value falls back to a folder in /tmp, which carries the user id
	// in its name and is checked like the roster folder inside it.
	if (runtime != nullptr && runtime[0] == '/') {
		base = runtime;
	} else {
		base = "/tmp/corvale-" + std::to_string(geteuid());
		status_t status = check_private_folder(base);
		if (status != B_OK)
			return status;
	}
	std::string path = base + "/corvale";
	status_t status = check_private_folder(path);
	if (status != B_OK)
		return status;
	*folder = path;
	return B_OK;
}

namespace {

// flock does not nest across descriptors: a thread that holds the lock (registering) and
// meets a stale socket must not take it again.
thread_local int32 sLockDepth = 0;

} // namespace

// The depth is raised even when locking fails, because the destructor lowers it in every case. An
// inner lock of the same thread opens nothing and relies on the outer one.
FolderLock::FolderLock() : fFD(-1), fStatus(B_OK)
{
	if (sLockDepth++ > 0)
		return;
	std::string folder;
	fStatus = roster_folder(&folder);
	if (fStatus != B_OK)
		return;
	// O_CLOEXEC keeps programs started meanwhile from inheriting the descriptor and with it the
	// lock. O_NOFOLLOW refuses a symbolic link in place of the lock file.
	fFD = open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (fFD < 0) {
		fStatus = status_from_errno(errno);
		return;
	}
	while (flock(fFD, LOCK_EX) != 0) {
		if (errno != EINTR) {
			fStatus = status_from_errno(errno);
			return;
		}
	}
}

FolderLock::~FolderLock()
{
	sLockDepth--;
	if (fFD >= 0)
		close(fFD); // releases the lock
}

// Does nothing when a server already exists: the looper, signature and flags of the first call
// stay. The server is published at the end, so a failed start leaves none behind.
status_t
start_server(int32 applicationLooper, const std::string& signature, uint32 flags)
{
	std::lock_guard<std::mutex> guard(sServerLock);
	if (sServer)
		return B_OK;
	std::string folder;
	status_t status = roster_folder(&folder);
	if (status != B_OK)
		return status;
	auto server = std::make_shared<Server>();
	server->path = socket_path(folder, current_team());
	server->looper = applicationLooper;
	server->owner = getpid();
	server->signature = signature;
	server->flags = flags;
	char executable[B_PATH_NAME_LENGTH];
	// readlink does not terminate the string, so the length it returns is used. When it fails, the
	// executable stays empty and the server starts all the same.
	ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
	if (length > 0)
		server->executable.assign(executable, length);
	sockaddr_un address;
	if (!make_address(server->path, &address))
		return B_NAME_TOO_LONG;
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	if (fd < 0)
		return status_from_errno(errno);
	// A file of our team's name is a dead process's (process ids are reused): ours now.
	unlink(server->path.c_str());
	// The socket file takes its permissions from the mask at bind. The mask belongs to the whole
	// process, so it is put back right after.
	mode_t mask = umask(077);
	int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
	umask(mask);
	// The pipe comes last in the chain, so when any of the three steps fails there is no pipe to
	// close.
	if (bound != 0 || listen(fd, 128) != 0 || pipe2(server->wakeFD, O_CLOEXEC) != 0) {
		status = status_from_errno(errno);
		close(fd);
		unlink(server->path.c_str());
		return status;
	}
	server->listenFD = fd;
	// The thread starts after both descriptors are set, as it polls them at once.
	server->acceptThread = std::thread(accept_loop, server);
	sServer = server;
	return B_OK;
}

void
stop_server()
{
	std::shared_ptr<Server> server;
	{
		// Takes the server out under the lock and does the rest without it, so that other callers
		// need not wait for the join.
		std::lock_guard<std::mutex> guard(sServerLock);
		server.swap(sServer);
	}
	if (!server)
		return;
	if (server->owner != getpid()) {
		// A forked child: the socket and the accept thread are the parent's. The object is
		// kept (its thread member cannot be joined here).
		new std::shared_ptr<Server>(std::move(server));
		return;
	}
	// The file goes first, so that new clients no longer find the server while it winds down.
	unlink(server->path.c_str());
	char byte = 0;
	if (write(server->wakeFD[1], &byte, 1) < 0) {
	}
	if (server->acceptThread.joinable())
		server->acceptThread.join();
	{
		// Set after the accept thread has ended, so nothing can be queued behind the last worker's
		// back. Workers are not waited for: those busy with a connection finish it and then leave.
		std::lock_guard<std::mutex> guard(server->poolLock);
		server->stopping = true;
	}
	server->poolWake.notify_all();
	// Closed after the join, because the accept thread polls these descriptors until it returns.
	close(server->listenFD);
	close(server->wakeFD[0]);
	close(server->wakeFD[1]);
}

bool
server_running()
{
	std::lock_guard<std::mutex> guard(sServerLock);
	return sServer != nullptr;
}

// B_OK means that the application answered, not that the looper exists; looperExists tells that.
// One deadline covers connecting, asking and reading.
status_t
query_app(team_id team, int32 looper, RunningApp* app, bool* looperExists)
{
	bigtime_t deadline = system_time() + kDefaultDeliveryTimeout;
	int fd;
	status_t status = connect_team(team, deadline, &fd);
	if (status != B_OK)
		return status;
	std::string request;
	put32(request, static_cast<uint32>(looper));
	status = write_frame(fd, kInfoFrame, request, deadline);
	uint32 kind = 0;
	std::string answer;
	if (status == B_OK)
		status = read_frame(fd, &kind, &answer, deadline);
	close(fd);
	if (status != B_OK)
		return status == B_BAD_DATA ? B_BAD_PORT_ID : status;
	// The smallest answer is 18 bytes: 16 for the four numbers and one terminating zero for each
	// of two empty strings.
	if (kind != kInfoAnswer || answer.size() < 18)
		return B_BAD_PORT_ID;
	if (looperExists != nullptr)
		*looperExists = static_cast<status_t>(get32(answer.data())) == B_OK;
	if (app != nullptr) {
		app->team = team;
		app->flags = get32(answer.data() + 4);
		app->thread = static_cast<thread_id>(get32(answer.data() + 8));
		app->looper = static_cast<int32>(get32(answer.data() + 12));
		const char* text = answer.data() + 16;
		size_t left = answer.size() - 16;
		size_t first = strnlen(text, left);
		// The zero after the signature must lie inside the answer, or there would be no start for
		// the second string. The second is cut at the end of the answer if it has no zero of its
		// own.
		if (first >= left)
			return B_BAD_PORT_ID;
		app->signature.assign(text, first);
		app->executable.assign(text + first + 1, strnlen(text + first + 1, left - first - 1));
	}
	return B_OK;
}

status_t
send_remote(const BMessenger& target, const BMessage& message, const BMessenger& replyTo,
    bigtime_t deliveryTimeout, BMessage* reply, bigtime_t replyTimeout)
{
	// An endless delivery time-out is shortened here, while an endless reply time-out is kept
	// further down.
	if (deliveryTimeout == B_INFINITE_TIMEOUT)
		deliveryTimeout = kDefaultDeliveryTimeout;
	bigtime_t deadline = deadline_after(deliveryTimeout);
	std::string payload;
	put32(payload, static_cast<uint32>(target.LooperToken()));
	put32(payload, static_cast<uint32>(target.HandlerToken()));
	put32(payload, reply != nullptr ? 1 : 0);
	put64(payload, static_cast<uint64>(reply != nullptr ? replyTimeout : 0));
	payload += flat_messenger(replyTo);
	if (!flatten(message, &payload))
		return B_BAD_VALUE;
	int fd;
	status_t status = connect_team(target.Team(), deadline, &fd);
	if (status != B_OK)
		return status;
	status = write_frame(fd, kSendFrame, payload, deadline);
	if (status != B_OK) {
		close(fd);
		return status;
	}
	// Without a reply the receiver answers as soon as the message is queued; with one, the
	// answer is the reply, within the reply time-out (and a little for the way back).
	bigtime_t answerDeadline = deadline;
	// With a reply time-out of 1 second, the answer may take 1 + 3 = 4 seconds. The receiver's own
	// time-out status then normally arrives before this side gives up.
	if (reply != nullptr) {
		answerDeadline = deadline_after(replyTimeout);
		if (answerDeadline != B_INFINITE_TIMEOUT)
			answerDeadline += kDefaultDeliveryTimeout;
	}
	uint32 kind = 0;
	std::string answer;
	status = read_frame(fd, &kind, &answer, answerDeadline);
	close(fd);
	if (status == B_BAD_DATA)
		return B_BAD_PORT_ID;
	if (status != B_OK)
		return status;
	// A status is a full answer even when a reply was wanted: it carries a failed delivery or a
	// reply that did not come in time.
	if (kind == kStatusFrame && answer.size() == 4)
		return static_cast<status_t>(get32(answer.data()));
	if (kind != kReplyFrame || reply == nullptr || answer.size() < BMessenger::kFlattenedSize)
		return B_BAD_PORT_ID;
	BMessenger answerTo;
	answerTo.Unflatten(answer.data(), BMessenger::kFlattenedSize);
	// Unflattened into a local message first, so the caller's reply stays untouched when the data
	// is malformed.
	BMessage got;
	if (got.Unflatten(answer.data() + BMessenger::kFlattenedSize,
	        answer.size() - BMessenger::kFlattenedSize) != B_OK)
		return B_BAD_PORT_ID;
	*reply = got;
	// Gives the reply what a received message has: an address to answer to, the mark of a remote
	// source and a copy of the message it answers.
	auto* info = new DeliveryInfo;
	info->replyTo = answerTo;
	info->delivered = true;
	info->sourceRemote = true;
	info->previous = new BMessage(message);
	DeliveryInfo::Set(reply, info);
	return B_OK;
}

std::vector<RunningApp>
running_apps()
{
	std::vector<RunningApp> apps;
	std::string folder;
	if (roster_folder(&folder) != B_OK)
		return apps;
	std::vector<team_id> teams;
	if (DIR* dir = opendir(folder.c_str())) {
		while (dirent* entry = readdir(dir)) {
			char* end = nullptr;
			long team = strtol(entry->d_name, &end, 10);
			// Accepts names that are a positive number and nothing else: "412" passes, while
			// ".lock" and "412x" do not.
			if (end != entry->d_name && *end == '\0' && team > 0 && team < INT32_MAX)
				teams.push_back(static_cast<team_id>(team));
		}
		closedir(dir);
	}
	// readdir gives no fixed order, so sorting makes the result ascend by team.
	std::sort(teams.begin(), teams.end());
	for (team_id team : teams) {
		RunningApp app;
		// This process is described from its own server, without a connection to itself. The lock
		// keeps stop_server from taking the server away while it is read.
		if (team == current_team()) {
			std::lock_guard<std::mutex> guard(sServerLock);
			if (!sServer || sServer->owner != getpid())
				continue;
			app.team = team;
			app.thread = team;
			app.looper = sServer->looper;
			app.flags = sServer->flags;
			app.signature = sServer->signature;
			app.executable = sServer->executable;
			apps.push_back(app);
			continue;
		}
		// Teams that do not answer are left out. The query also removes sockets found dead on the
		// way.
		if (query_app(team, -1, &app) == B_OK)
			apps.push_back(app);
	}
	return apps;
}

status_t
probe(team_id team)
{
	return query_app(team, -1, nullptr);
}

void
serve_connection_for_testing(int fd)
{
	auto server = std::make_shared<Server>();
	server->signature = "application/x-vnd.Corvale-Fuzz";
	// Balances the decrement at the end of serve_connection.
	server->connections++;
	serve_connection(server, fd);
}

} // namespace roster
} // namespace BPrivate
