/*
 * Fills in the three numbers of an address, checks and resolves them, and routes sends by them.
 * SetTo looks up tokens for pointers or a signature; Target and IsValid go the other way through
 * the LooperRegistry, with its mutex held. When the team is another one, validity checks and sends
 * go to the MessengerTransport, while local sends go to deliver_message or deliver_and_wait.
 * Flatten and Unflatten turn the address into bytes and back, which the BMessage methods at the
 * end use to store messengers as items.
 */
#include <app/Messenger.h>

#include <app/Application.h>
#include <app/Handler.h>
#include <app/Looper.h>
#include <app/LooperRegistry.h>
#include <app/MessageDelivery.h>
#include <support/ByteOrder.h>

#include <cstring>
#include <strings.h>

using BPrivate::LooperRegistry;

// A negative looper token marks an unset messenger; IsValid, Target and the lock methods test for
// it.
BMessenger::BMessenger() : fTeam(-1), fLooperToken(-1), fHandlerToken(B_NULL_TOKEN) {}

BMessenger::BMessenger(const char* signature, team_id team, status_t* result) : BMessenger()
{
	// A failed SetTo leaves the messenger unset, so IsValid() tells of the failure even without
	// result.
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
	// Compares the same three fields as operator==, so two messengers are equivalent in a sorted
	// container exactly when they are equal.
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
	// Reached only when this process is not the wanted application, so addressing oneself needs no
	// transport.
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
	// Only the looper is looked up: a messenger stays valid after its handler has left or been
	// deleted.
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
	// Set before the handler is looked at, so a caller that gets null can still find the looper,
	// as for the preferred handler.
	if (_looper != nullptr)
		*_looper = looper;
	if (looper == nullptr || fHandlerToken == B_PREFERRED_TOKEN)
		return nullptr;
	BHandler* handler = registry.HandlerFor(fHandlerToken);
	// The handler may have moved to another looper since the messenger was made; then it is no
	// longer this target.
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
	// Passes the token rather than a pointer from Target, which could be gone by the time of the
	// lock.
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
	// A handler that is in no looper leaves replyMessenger unset, and the message is sent all the
	// same.
	if (replyTo != nullptr)
		replyMessenger.SetTo(replyTo);
	return SendMessage(message, replyMessenger, timeout);
}

status_t
BMessenger::SendMessage(BMessage* message, BMessenger replyTo, bigtime_t timeout) const
{
	// Only another process's queue can be full: its transport honours the time-out.
	if (message != nullptr && fLooperToken >= 0 && !IsTargetLocal()) {
		BPrivate::MessengerTransport* transport = BPrivate::messenger_transport();
		if (transport == nullptr)
			return B_BAD_PORT_ID;
		return transport->Send(*this, *message, replyTo, timeout, nullptr, 0);
	}
	return BPrivate::deliver_message(*this, message, replyTo, nullptr, nullptr);
}

status_t
BMessenger::SendMessage(uint32 command, BMessage* reply) const
{
	BMessage message(command);
	return SendMessage(&message, reply);
}

status_t
BMessenger::SendMessage(
    BMessage* message, BMessage* reply, bigtime_t deliveryTimeout, bigtime_t replyTimeout) const
{
	if (message != nullptr && reply != nullptr && fLooperToken >= 0 && !IsTargetLocal()) {
		BPrivate::MessengerTransport* transport = BPrivate::messenger_transport();
		if (transport == nullptr)
			return B_BAD_PORT_ID;
		return transport->Send(*this, *message, BMessenger(), deliveryTimeout, reply, replyTimeout);
	}
	return BPrivate::deliver_and_wait(*this, message, reply, replyTimeout, nullptr);
}

void
BMessenger::Flatten(void* buffer) const
{
	int32 parts[4] = {fTeam, fLooperToken, fHandlerToken, 0};
	uint8* bytes = static_cast<uint8*>(buffer);
	for (int i = 0; i < 4; i++) {
		// The unsigned cast keeps the bits of negative tokens: B_PREFERRED_TOKEN, -2, is stored as
		// FE FF FF FF.
		uint32 value = B_HOST_TO_LENDIAN_INT32(static_cast<uint32>(parts[i]));
		memcpy(bytes + 4 * i, &value, 4);
	}
}

status_t
BMessenger::Unflatten(const void* buffer, size_t size)
{
	if (buffer == nullptr || size != kFlattenedSize)
		return B_BAD_VALUE;
	int32 parts[4];
	const uint8* bytes = static_cast<const uint8*>(buffer);
	for (int i = 0; i < 4; i++) {
		uint32 value;
		memcpy(&value, bytes + 4 * i, 4);
		parts[i] = static_cast<int32>(B_LENDIAN_TO_HOST_INT32(value));
	}
	// The fourth number is read but not checked. Nor is the address: it may name a looper that is
	// gone, which IsValid() finds out later.
	SetTo(parts[0], parts[1], parts[2]);
	return B_OK;
}

// #pragma mark - messenger items of BMessage

status_t
BMessage::AddMessenger(const char* name, BMessenger messenger)
{
	uint8 buffer[BMessenger::kFlattenedSize];
	messenger.Flatten(buffer);
	// The last argument declares the items as fixed in size, since a flattened messenger takes
	// kFlattenedSize bytes whatever its target.
	return AddData(name, B_MESSENGER_TYPE, buffer, sizeof buffer, true);
}

status_t
BMessage::FindMessenger(const char* name, BMessenger* messenger) const
{
	return FindMessenger(name, 0, messenger);
}

status_t
BMessage::FindMessenger(const char* name, int32 index, BMessenger* messenger) const
{
	if (messenger == nullptr)
		return B_BAD_VALUE;
	const void* data = nullptr;
	ssize_t size = 0;
	status_t status = FindData(name, B_MESSENGER_TYPE, index, &data, &size);
	if (status != B_OK)
		return status;
	BMessenger found;
	// Unflatten works on a local messenger, so *messenger keeps its value when the item is missing
	// or has the wrong size.
	status = found.Unflatten(data, size);
	if (status == B_OK)
		*messenger = found;
	return status;
}

status_t
BMessage::ReplaceMessenger(const char* name, BMessenger messenger)
{
	return ReplaceMessenger(name, 0, messenger);
}

status_t
BMessage::ReplaceMessenger(const char* name, int32 index, BMessenger messenger)
{
	uint8 buffer[BMessenger::kFlattenedSize];
	messenger.Flatten(buffer);
	return ReplaceData(name, B_MESSENGER_TYPE, index, buffer, sizeof buffer);
}
