// BMessenger: an address of a handler in a looper, in this process or another one.
//
// A messenger names its target by tokens, not pointers: the team, the looper's id and the
// handler's token (or "the looper's preferred handler"). It can therefore outlive its target;
// IsValid() tells whether the looper still exists, and sending to a looper that is gone fails
// with B_BAD_PORT_ID instead of touching freed memory. A message sent to a handler that left its
// looper is dropped when it comes up for dispatch.
//
// Sending copies the message. Local queues have no capacity limit, so a delivery timeout never
// expires for a local target. SendMessage with a reply blocks until the target answers through
// BMessage::SendReply, the reply timeout expires (B_TIMED_OUT), or the target deletes the message
// unanswered (the reply is then a B_NO_REPLY message). A looper cannot wait for a reply from
// itself: that gives B_MESSAGE_TO_SELF.
//
// Targets in other processes (by signature, or received in a message) go through the transport
// in app/MessageDelivery.h; without one they are invalid. Messengers are small values and may be
// used from any thread.
#pragma once

#include <kernel/OS.h>
#include <support/SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;

// Handler tokens with a meaning of their own.
#define B_NULL_TOKEN (-1)
#define B_PREFERRED_TOKEN (-2)

class BMessenger
{
public:
	BMessenger();
	// A messenger to the running application with this signature (team < 0: any instance).
	BMessenger(const char* signature, team_id team = -1, status_t* result = nullptr);
	// A local messenger: to the handler (in its looper, which must be looper when one is
	// given), or with a null handler to the looper's preferred handler. B_BAD_HANDLER for a
	// handler that is in no looper, B_MISMATCHED_VALUES for a handler in another looper.
	BMessenger(
	    const BHandler* handler, const BLooper* looper = nullptr, status_t* result = nullptr);
	BMessenger(const BMessenger& other);
	~BMessenger();

	BMessenger& operator=(const BMessenger& other);
	bool operator==(const BMessenger& other) const;
	bool operator!=(const BMessenger& other) const { return !(*this == other); }
	// Any consistent order, for sorted containers.
	bool operator<(const BMessenger& other) const;

	bool IsValid() const;
	bool IsTargetLocal() const;
	// The local target handler (null for the preferred handler or a remote target); the looper
	// goes to *looper. The pointers are only safe while the looper is locked.
	BHandler* Target(BLooper** looper) const;
	bool LockTarget() const;
	status_t LockTargetWithTimeout(bigtime_t timeout) const;
	team_id Team() const { return fTeam; }

	// Sending without waiting for a reply; replies go to replyTo (or to the application when
	// none is given).
	status_t SendMessage(uint32 command, BHandler* replyTo = nullptr) const;
	status_t SendMessage(BMessage* message, BHandler* replyTo = nullptr,
	    bigtime_t timeout = B_INFINITE_TIMEOUT) const;
	status_t SendMessage(
	    BMessage* message, BMessenger replyTo, bigtime_t timeout = B_INFINITE_TIMEOUT) const;
	// Sending and waiting for the reply.
	status_t SendMessage(uint32 command, BMessage* reply) const;
	status_t SendMessage(BMessage* message, BMessage* reply,
	    bigtime_t deliveryTimeout = B_INFINITE_TIMEOUT,
	    bigtime_t replyTimeout = B_INFINITE_TIMEOUT) const;

	status_t SetTo(const char* signature, team_id team = -1);
	status_t SetTo(const BHandler* handler, const BLooper* looper = nullptr);

	// The form of a messenger inside messages (B_MESSENGER_TYPE, kFlattenedSize bytes): the
	// team, the looper token and the handler token as little-endian int32, then 4 zero bytes.
	static constexpr size_t kFlattenedSize = 16;
	void Flatten(void* buffer) const;
	status_t Unflatten(const void* buffer, size_t size);

	// The parts of the address, for the message format and the cross-process transport.
	int32 LooperToken() const { return fLooperToken; }
	int32 HandlerToken() const { return fHandlerToken; }
	void SetTo(team_id team, int32 looperToken, int32 handlerToken);

private:
	team_id fTeam;
	int32 fLooperToken;
	int32 fHandlerToken;
};
