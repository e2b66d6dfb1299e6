// The delivery members of BMessage, the reply slot, and the path every message takes from a
// messenger into a looper's queue.
#include <app/MessageDelivery.h>

#include <app/Application.h>
#include <app/Handler.h>
#include <app/LooperRegistry.h>

#include <chrono>

namespace BPrivate {

// #pragma mark - ReplySlot

ReplySlot::ReplySlot() : fReply(nullptr), fDelivered(false), fAbandoned(false) {}

ReplySlot::~ReplySlot()
{
	delete fReply;
}

bool
ReplySlot::Deliver(BMessage* reply)
{
	bool taken = false;
	bool abandoned;
	{
		std::lock_guard<std::mutex> guard(fLock);
		abandoned = fAbandoned;
		if (!fDelivered && !fAbandoned) {
			fReply = reply;
			fDelivered = true;
			taken = true;
		}
	}
	if (taken)
		fDone.notify_all();
	else
		delete reply;
	return !abandoned;
}

status_t
ReplySlot::Wait(bigtime_t timeout, BMessage** reply)
{
	// The steady clock counts nanoseconds in 64 bits: a deadline it cannot hold (beyond some
	// 292 years of uptime) is never reached, so such a timeout waits like an infinite one.
	constexpr bigtime_t kFarthestDeadline = INT64_MAX / 1000;
	std::unique_lock<std::mutex> guard(fLock);
	bigtime_t now = system_time();
	if (timeout >= kFarthestDeadline - now) {
		fDone.wait(guard, [this] { return fDelivered; });
	} else {
		bigtime_t deadline = now + (timeout > 0 ? timeout : 0);
		auto until = std::chrono::steady_clock::time_point(std::chrono::microseconds(deadline));
		if (!fDone.wait_until(guard, until, [this] { return fDelivered; })) {
			fAbandoned = true;
			return B_TIMED_OUT;
		}
	}
	*reply = fReply;
	fReply = nullptr;
	return B_OK;
}

// #pragma mark - DeliveryInfo

DeliveryInfo::~DeliveryInfo()
{
	delete previous;
}

DeliveryInfo*
DeliveryInfo::Get(const BMessage* message)
{
	return message != nullptr ? message->fDelivery : nullptr;
}

DeliveryInfo*
DeliveryInfo::Ensure(BMessage* message)
{
	if (message->fDelivery == nullptr)
		message->fDelivery = new DeliveryInfo;
	return message->fDelivery;
}

void
DeliveryInfo::Set(BMessage* message, DeliveryInfo* info)
{
	if (message->fDelivery != nullptr && message->fDelivery != info)
		free_delivery_info(message->fDelivery);
	message->fDelivery = info;
}

DeliveryInfo*
DeliveryInfo::Take(BMessage* message)
{
	DeliveryInfo* info = message->fDelivery;
	message->fDelivery = nullptr;
	return info;
}

void
free_delivery_info(DeliveryInfo* info)
{
	if (info == nullptr)
		return;
	// A sender still waits and nobody answered: it must not wait forever.
	if (info->replySlot && !info->replySent)
		info->replySlot->Deliver(new BMessage(B_NO_REPLY));
	delete info;
}

// #pragma mark - sending

namespace {

MessengerTransport* sTransport = nullptr;

} // namespace

MessengerTransport::~MessengerTransport() {}

void
set_messenger_transport(MessengerTransport* transport)
{
	__atomic_store_n(&sTransport, transport, __ATOMIC_RELEASE);
}

MessengerTransport*
messenger_transport()
{
	return __atomic_load_n(&sTransport, __ATOMIC_ACQUIRE);
}

status_t
deliver_message(const BMessenger& target, const BMessage* message, const BMessenger& replyTo,
    std::shared_ptr<ReplySlot> slot, const BMessage* previous)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	if (target.LooperToken() < 0)
		return B_BAD_PORT_ID;
	if (!target.IsTargetLocal()) {
		MessengerTransport* transport = messenger_transport();
		if (transport == nullptr || slot)
			return B_BAD_PORT_ID;
		return transport->Send(target, *message, replyTo, B_INFINITE_TIMEOUT, nullptr, 0);
	}

	BMessage* copy = new BMessage(*message);
	auto* info = new DeliveryInfo;
	info->targetToken = target.HandlerToken();
	info->replyTo = replyTo;
	info->replySlot = std::move(slot);
	if (previous != nullptr)
		info->previous = new BMessage(*previous);
	DeliveryInfo::Set(copy, info);
	return LooperAccess::Enqueue(target.LooperToken(), copy);
}

status_t
deliver_detached(const BMessenger& target, BMessage* message)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	if (target.LooperToken() < 0 || !target.IsTargetLocal()) {
		status_t status = deliver_message(target, message, BMessenger(), nullptr, nullptr);
		delete message;
		return status;
	}
	auto* info = new DeliveryInfo;
	info->targetToken = target.HandlerToken();
	DeliveryInfo::Set(message, info);
	return LooperAccess::Enqueue(target.LooperToken(), message);
}

status_t
deliver_and_wait(const BMessenger& target, const BMessage* message, BMessage* reply,
    bigtime_t replyTimeout, const BMessage* previous)
{
	if (message == nullptr || reply == nullptr)
		return B_BAD_VALUE;
	if (target.LooperToken() < 0)
		return B_BAD_PORT_ID;
	if (!target.IsTargetLocal()) {
		MessengerTransport* transport = messenger_transport();
		if (transport == nullptr)
			return B_BAD_PORT_ID;
		return transport->Send(
		    target, *message, BMessenger(), B_INFINITE_TIMEOUT, reply, replyTimeout);
	}
	// The looper would have to answer while it waits for itself.
	if (LooperAccess::IsLooperThread(target.LooperToken()))
		return B_MESSAGE_TO_SELF;

	auto slot = std::make_shared<ReplySlot>();
	status_t status = deliver_message(target, message, BMessenger(), slot, previous);
	if (status != B_OK)
		return status;
	BMessage* answer = nullptr;
	status = slot->Wait(replyTimeout, &answer);
	if (status != B_OK)
		return status;
	*reply = *answer;
	DeliveryInfo::Set(reply, DeliveryInfo::Take(answer));
	delete answer;
	return B_OK;
}

} // namespace BPrivate

using BPrivate::DeliveryInfo;

// #pragma mark - BMessage delivery members

bool
BMessage::WasDelivered() const
{
	return fDelivery != nullptr && fDelivery->delivered;
}

bool
BMessage::IsSourceWaiting() const
{
	return fDelivery != nullptr && fDelivery->replySlot && !fDelivery->replySent;
}

bool
BMessage::IsSourceRemote() const
{
	return fDelivery != nullptr && fDelivery->sourceRemote;
}

BMessenger
BMessage::ReturnAddress() const
{
	return fDelivery != nullptr ? fDelivery->replyTo : BMessenger();
}

const BMessage*
BMessage::Previous() const
{
	return fDelivery != nullptr ? fDelivery->previous : nullptr;
}

bool
BMessage::WasDropped() const
{
	return fDelivery != nullptr && fDelivery->wasDropped;
}

BPoint
BMessage::DropPoint(BPoint* offset) const
{
	if (!WasDropped()) {
		if (offset != nullptr)
			*offset = BPoint(0, 0);
		return BPoint(0, 0);
	}
	if (offset != nullptr)
		*offset = BPoint(fDelivery->dropOffsetX, fDelivery->dropOffsetY);
	return BPoint(fDelivery->dropX, fDelivery->dropY);
}

status_t
BMessage::SendReply(uint32 command, BHandler* replyTo)
{
	BMessage reply(command);
	return SendReply(&reply, replyTo);
}

status_t
BMessage::SendReply(BMessage* reply, BHandler* replyTo, bigtime_t timeout)
{
	BMessenger messenger;
	if (replyTo != nullptr)
		messenger.SetTo(replyTo);
	return SendReply(reply, messenger, timeout);
}

namespace {

// The reply as the waiting sender receives it: answers this message, and its own replies go
// to replyTo.
BMessage*
make_answer(const BMessage* reply, const BMessage* original, const BMessenger& replyTo)
{
	BMessage* answer = new BMessage(*reply);
	auto* info = new DeliveryInfo;
	info->replyTo = replyTo;
	info->delivered = true;
	info->previous = new BMessage(*original);
	DeliveryInfo::Set(answer, info);
	return answer;
}

// Where an asynchronous reply goes: the return address, or else the application.
BMessenger
reply_target(const DeliveryInfo* info)
{
	if (info->replyTo.IsValid())
		return info->replyTo;
	return be_app_messenger;
}

} // namespace

status_t
BMessage::SendReply(BMessage* reply, BMessenger replyTo, bigtime_t)
{
	if (reply == nullptr)
		return B_BAD_VALUE;
	if (fDelivery == nullptr)
		return B_BAD_REPLY;
	if (fDelivery->replySlot) {
		if (fDelivery->replySent)
			return B_DUPLICATE_REPLY;
		fDelivery->replySent = true;
		// A sender that gave up waiting never sees it; that is no error of the replier's.
		fDelivery->replySlot->Deliver(make_answer(reply, this, replyTo));
		return B_OK;
	}
	BMessenger target = reply_target(fDelivery);
	if (!target.IsValid())
		return B_BAD_REPLY;
	status_t status = BPrivate::deliver_message(target, reply, replyTo, nullptr, this);
	if (status == B_OK)
		fDelivery->replySent = true;
	return status;
}

status_t
BMessage::SendReply(BMessage* reply, BMessage* replyToReply, bigtime_t, bigtime_t replyTimeout)
{
	if (reply == nullptr || replyToReply == nullptr)
		return B_BAD_VALUE;
	if (fDelivery == nullptr)
		return B_BAD_REPLY;
	if (fDelivery->replySlot) {
		if (fDelivery->replySent)
			return B_DUPLICATE_REPLY;
		fDelivery->replySent = true;
		// The answer carries a slot of its own, so the sender can answer it in turn.
		auto slot = std::make_shared<BPrivate::ReplySlot>();
		BMessage* answer = make_answer(reply, this, BMessenger());
		DeliveryInfo::Get(answer)->replySlot = slot;
		// Waiting for an answer from a sender that gave up would never end.
		if (!fDelivery->replySlot->Deliver(answer))
			return B_BAD_PORT_ID;
		BMessage* got = nullptr;
		status_t status = slot->Wait(replyTimeout, &got);
		if (status != B_OK)
			return status;
		*replyToReply = *got;
		DeliveryInfo::Set(replyToReply, DeliveryInfo::Take(got));
		delete got;
		return B_OK;
	}
	BMessenger target = reply_target(fDelivery);
	if (!target.IsValid())
		return B_BAD_REPLY;
	status_t status = BPrivate::deliver_and_wait(target, reply, replyToReply, replyTimeout, this);
	if (status == B_OK)
		fDelivery->replySent = true;
	return status;
}
