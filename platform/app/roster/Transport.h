// Messaging between processes: every registered application listens on a Unix socket named by
// its team (process id) in the user's roster folder, $XDG_RUNTIME_DIR/corvale (owner-only;
// without XDG_RUNTIME_DIR, /tmp/corvale-<uid>). Private to the app kit.
//
// One request per connection: the client connects, checks the socket file (a socket of its own
// user) and the listener's credentials (its user, and the team the file is named for), writes
// one frame and reads one answer. The server checks the credentials of every connecting peer,
// reads one frame within a bounded time, refuses malformed or oversized frames by closing the
// connection, and queues what it received into the target looper (refused once that queue is
// full). Every wait of a sender is bounded: a send with an infinite delivery time-out waits at
// most kDefaultDeliveryTimeout for the receiver to take the message. A socket whose listener is
// gone (a program that was killed) is removed under the folder's lock by whoever finds it.
#pragma once

#include <app/Message.h>
#include <app/Messenger.h>
#include <support/SupportDefs.h>

#include <string>
#include <vector>

namespace BPrivate {
namespace roster {

constexpr uint32 kFrameMagic = 'KRS1';
// Frames larger than this are refused (the connection is closed unanswered).
constexpr uint32 kMaxFrameSize = 64 * 1024 * 1024;
// How many messages from other processes may wait in a looper's queue.
constexpr int32 kMaxQueuedMessages = 4096;
// At most this many connections are served at a time; more are closed at once.
constexpr int32 kMaxConnections = 64;
constexpr bigtime_t kDefaultDeliveryTimeout = 3000000;
// How long a server waits for a connected peer to send its request.
constexpr bigtime_t kRequestTimeout = 3000000;

enum FrameKind : uint32
{
	kSendFrame = 1,   // looper, handler, wants reply, reply timeout, reply-to, the message
	kInfoFrame = 2,   // looper token (-1: none): the application's info in answer
	kStatusFrame = 3, // int32 status
	kReplyFrame = 4,  // reply-to messenger, the flattened reply
	kInfoAnswer = 5,  // status, flags, thread, application looper, signature, executable
};

// What a running application tells about itself.
struct RunningApp
{
	team_id team = -1;
	thread_id thread = -1;
	int32 looper = -1; // the application's looper token
	uint32 flags = 0;
	std::string signature;
	std::string executable;
};

// The roster folder, made (0700) when missing; B_NOT_ALLOWED when it is not a folder of ours
// with no access for others.
status_t roster_folder(std::string* folder);

// The folder's lock (flock), held across the check for a running instance and the start of
// the new one's listener, and while stale sockets are removed.
class FolderLock
{
public:
	FolderLock();
	~FolderLock();
	status_t InitCheck() const { return fStatus; }

private:
	int fFD;
	status_t fStatus;
};

// The listener of this process. Start binds $folder/<team> and listens; Stop closes it and
// removes the file. The folder lock is taken by the caller.
status_t start_server(int32 applicationLooper, const std::string& signature, uint32 flags);
void stop_server();
bool server_running();

// Client side. Every call connects anew; deadline is absolute (system_time), B_INFINITE_TIMEOUT
// for none.
status_t query_app(team_id team, int32 looper, RunningApp* app, bool* looperExists = nullptr);
status_t send_remote(const BMessenger& target, const BMessage& message, const BMessenger& replyTo,
    bigtime_t deliveryTimeout, BMessage* reply, bigtime_t replyTimeout);
// The running applications (teams named in the folder that answer), stale sockets removed.
std::vector<RunningApp> running_apps();

// For tests: connects to the team's socket with all checks, B_OK when a listener answered.
status_t probe(team_id team);
// For the fuzz target: serves one request read from fd (a connected socket) in this thread,
// as the listener serves a connection, and closes fd.
void serve_connection_for_testing(int fd);

} // namespace roster
} // namespace BPrivate
