// The delivery side of BMessage: who sent a message, where its reply goes, whether the sender
// waits, and how it was dropped.
//
// Only a message that a looper received carries a DeliveryInfo (BMessage::fDelivery); copies
// never do. The messenger attaches one to the copy it queues, the looper marks it delivered, and
// SendReply reads it. A sender that waits for a reply shares a ReplySlot with the message: the
// first reply fills it, and a message deleted unanswered fills it with B_NO_REPLY, so a waiting
// sender always wakes. The drop fields are filled by the window that delivers a drag-and-drop
// message.
//
// MessengerTransport is the seam for messengers whose target lives in another process: the
// roster installs one; without it such messengers are invalid.
#pragma once

#include <app/Message.h>
#include <app/Messenger.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace BPrivate {

// Where a waiting sender receives its reply. Shared by the sender and the message it sent.
class ReplySlot
{
public:
	ReplySlot();
	~ReplySlot();

	// Takes the reply; only the first one counts (later ones are deleted). False when the
	// sender stopped waiting: nobody will ever read the reply, so it is deleted at once.
	bool Deliver(BMessage* reply);
	// Waits for the reply; B_TIMED_OUT when none came in time, after which the slot takes no
	// reply any more. On B_OK the caller owns *reply.
	status_t Wait(bigtime_t timeout, BMessage** reply);

private:
	std::mutex fLock;
	std::condition_variable fDone;
	BMessage* fReply;
	bool fDelivered;
	bool fAbandoned;
};

struct DeliveryInfo
{
	// The handler the message is for (B_PREFERRED_TOKEN: the looper's preferred handler).
	int32 targetToken = B_NULL_TOKEN;
	// Where asynchronous replies go (invalid: to the application).
	BMessenger replyTo;
	// Set while a sender waits for the reply.
	std::shared_ptr<ReplySlot> replySlot;
	bool replySent = false;
	bool delivered = false;
	bool sourceRemote = false;
	// For a reply: a copy of the message it answers (owned).
	BMessage* previous = nullptr;

	bool wasDropped = false;
	float dropX = 0, dropY = 0;
	float dropOffsetX = 0, dropOffsetY = 0;

	~DeliveryInfo();

	// The delivery state of a message: null for none; Ensure creates it.
	static DeliveryInfo* Get(const BMessage* message);
	static DeliveryInfo* Ensure(BMessage* message);
	// Replaces the message's delivery state (the old one is freed), taking ownership.
	static void Set(BMessage* message, DeliveryInfo* info);
	// Removes and returns the state without freeing it.
	static DeliveryInfo* Take(BMessage* message);
};

// Sends a copy of message to target, with replies to replyTo, and when slot is given the
// sender waits there. Used by BMessenger and by SendReply. previous, when given, is copied into
// the delivered message as the message it answers.
status_t deliver_message(const BMessenger& target, const BMessage* message,
    const BMessenger& replyTo, std::shared_ptr<ReplySlot> slot, const BMessage* previous);

// Queues message itself (no copy) for target, with no reply expected: the target's looper owns
// it from here on, also when the delivery fails (the message is then deleted). For senders that
// make a message only to post it, such as the batches of background listings.
status_t deliver_detached(const BMessenger& target, BMessage* message);

// Delivers and waits: the reply (with its own delivery state) is moved into *reply.
status_t deliver_and_wait(const BMessenger& target, const BMessage* message, BMessage* reply,
    bigtime_t replyTimeout, const BMessage* previous);

class MessengerTransport
{
public:
	virtual ~MessengerTransport();

	// Finds the running application with this signature (team < 0: any instance).
	virtual status_t FindApplication(const char* signature, team_id team, BMessenger* target) = 0;
	virtual bool IsValid(const BMessenger& target) = 0;
	// Sends a flattened copy; the reply, when awaited, is unflattened into *reply.
	virtual status_t Send(const BMessenger& target, const BMessage& message,
	    const BMessenger& replyTo, bigtime_t deliveryTimeout, BMessage* reply,
	    bigtime_t replyTimeout) = 0;
};

// Installs the process's transport (null removes it); not owned.
void set_messenger_transport(MessengerTransport* transport);
MessengerTransport* messenger_transport();

} // namespace BPrivate
