#include <app/Messenger.h>

#include <app/Application.h>
#include <app/Handler.h>
#include <app/Looper.h>
#include <app/LooperRegistry.h>
#include <app/MessageDelivery.h>

#include <strings.h>

using BPrivate::LooperRegistry;

BMessenger::BMessenger() : fTeam(-1), fLooperToken(-1), fHandlerToken(B_NULL_TOKEN) {}

BMessenger::BMessenger(const char* signature, team_id team, status_t* result) : BMessenger()
{
	status_t status = SetTo(signature, team);
	if (result != nullptr)
		*result = status;
}

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result) :
    BMessenger()
{
	status_t status = SetTo(handler, looper);
	if (result != nullptr)
		*result = status;
}

BMessenger::BMessenger(const BMessenger& other) = default;

BMessenger::~BMessenger() {}

BMessenger& BMessenger::operator=(const BMessenger& other) = default;

bool
BMessenger::operator==(const BMessenger& other) const
{
	return fTeam == other.fTeam && fLooperToken == other.fLooperToken &&
	       fHandlerToken == other.fHandlerToken;
}

bool
BMessenger::operator<(const BMessenger& other) const
{
	if (fTeam != other.fTeam)
		return fTeam < other.fTeam;
	if (fLooperToken != other.fLooperToken)
		return fLooperToken < other.fLooperToken;
	return fHandlerToken < other.fHandlerToken;
}

void
BMessenger::SetTo(team_id team, int32 looperToken, int32 handlerToken)
{
	fTeam = team;
	fLooperToken = looperToken;
	fHandlerToken = handlerToken;
}

status_t
BMessenger::SetTo(const BHandler* handler, const BLooper* looper)
{
	*this = BMessenger();
	LooperRegistry& registry = LooperRegistry::Default();
	if (handler != nullptr) {
		BLooper* own = handler->Looper();
		if (own == nullptr)
			return B_BAD_HANDLER;
		if (looper != nullptr && looper != own)
			return B_MISMATCHED_VALUES;
		std::lock_guard<std::mutex> guard(registry.Mutex());
		int32 token = registry.TokenOf(own);
		if (token < 0)
			return B_BAD_HANDLER;
		SetTo(current_team(), token, handler->Token());
		return B_OK;
	}
	if (looper == nullptr)
		return B_BAD_VALUE;
	std::lock_guard<std::mutex> guard(registry.Mutex());
	int32 token = registry.TokenOf(looper);
	if (token < 0)
		return B_BAD_VALUE;
	SetTo(current_team(), token, B_PREFERRED_TOKEN);
	return B_OK;
}

status_t
BMessenger::SetTo(const char* signature, team_id team)
{
	*this = BMessenger();
	if (signature == nullptr || *signature == '\0')
		return B_BAD_VALUE;
	// MIME types compare without case.
	if (be_app != nullptr && strcasecmp(be_app->Signature(), signature) == 0 &&
	    (team < 0 || team == current_team()))
		return SetTo(nullptr, be_app);
	if (BPrivate::MessengerTransport* transport = BPrivate::messenger_transport())
		return transport->FindApplication(signature, team, this);
	return B_BAD_VALUE;
}

bool
BMessenger::IsValid() const
{
	if (fLooperToken < 0)
		return false;
	if (!IsTargetLocal()) {
		BPrivate::MessengerTransport* transport = BPrivate::messenger_transport();
		return transport != nullptr && transport->IsValid(*this);
	}
	LooperRegistry& registry = LooperRegistry::Default();
	std::lock_guard<std::mutex> guard(registry.Mutex());
	return registry.LooperFor(fLooperToken) != nullptr;
}

bool
BMessenger::IsTargetLocal() const
{
	return fTeam == current_team();
}

BHandler*
BMessenger::Target(BLooper** _looper) const
{
	if (_looper != nullptr)
		*_looper = nullptr;
	if (!IsTargetLocal() || fLooperToken < 0)
		return nullptr;
	LooperRegistry& registry = LooperRegistry::Default();
	std::lock_guard<std::mutex> guard(registry.Mutex());
	BLooper* looper = registry.LooperFor(fLooperToken);
	if (_looper != nullptr)
		*_looper = looper;
	if (looper == nullptr || fHandlerToken == B_PREFERRED_TOKEN)
		return nullptr;
	BHandler* handler = registry.HandlerFor(fHandlerToken);
	return handler != nullptr && handler->Looper() == looper ? handler : nullptr;
}

bool
BMessenger::LockTarget() const
{
	return LockTargetWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

status_t
BMessenger::LockTargetWithTimeout(bigtime_t timeout) const
{
	if (!IsTargetLocal() || fLooperToken < 0)
		return B_BAD_VALUE;
	return BPrivate::LooperAccess::Lock(fLooperToken, timeout);
}

status_t
BMessenger::SendMessage(uint32 command, BHandler* replyTo) const
{
	BMessage message(command);
	return SendMessage(&message, replyTo);
}

status_t
BMessenger::SendMessage(BMessage* message, BHandler* replyTo, bigtime_t timeout) const
{
	BMessenger replyMessenger;
	if (replyTo != nullptr)
		replyMessenger.SetTo(replyTo);
	return SendMessage(message, replyMessenger, timeout);
}

status_t
BMessenger::SendMessage(BMessage* message, BMessenger replyTo, bigtime_t) const
{
	return BPrivate::deliver_message(*this, message, replyTo, nullptr, nullptr);
}

status_t
BMessenger::SendMessage(uint32 command, BMessage* reply) const
{
	BMessage message(command);
	return SendMessage(&message, reply);
}

status_t
BMessenger::SendMessage(BMessage* message, BMessage* reply, bigtime_t, bigtime_t replyTimeout) const
{
	return BPrivate::deliver_and_wait(*this, message, reply, replyTimeout, nullptr);
}
