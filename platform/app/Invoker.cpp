/*
 * Holds a message and a messenger and, on Invoke, sends a stamped copy of the message to that
 * messenger. Replies are directed to fReplyTo, and fTimeout is passed along with each send.
 * InvokeNotify brackets Invoke with a kind, which code running inside that call can read through
 * InvokeKind.
 */
#include <app/Invoker.h>

#include <app/Handler.h>
#include <app/Looper.h>
#include <app/Message.h>

BInvoker::BInvoker() :
    fMessage(nullptr), fReplyTo(nullptr), fTimeout(B_INFINITE_TIMEOUT), fNotifyKind(0),
    fNotifying(false)
{
}

BInvoker::BInvoker(BMessage* message, BMessenger target) : BInvoker()
{
	// The delegated constructor has already set fMessage to null, which SetMessage compares and
	// deletes.
	SetMessage(message);
	SetTarget(target);
}

BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper) : BInvoker()
{
	SetMessage(message);
	SetTarget(handler, looper);
}

BInvoker::~BInvoker()
{
	delete fMessage;
}

status_t
BInvoker::SetMessage(BMessage* message)
{
	// Setting the current message again must not delete it, or fMessage would point to freed
	// memory.
	if (message == fMessage)
		return B_OK;
	delete fMessage;
	fMessage = message;
	return B_OK;
}

uint32
BInvoker::Command() const
{
	return fMessage != nullptr ? fMessage->what : 0;
}

status_t
BInvoker::SetTarget(BMessenger messenger)
{
	fMessenger = messenger;
	return B_OK;
}

status_t
BInvoker::SetTarget(const BHandler* handler, const BLooper* looper)
{
	// Cleared first, so a handler that is refused leaves no target rather than the previous one.
	fMessenger = BMessenger();
	if (handler == nullptr && looper == nullptr)
		return B_OK;
	status_t status;
	BMessenger messenger(handler, looper, &status);
	if (status == B_OK)
		fMessenger = messenger;
	return status;
}

bool
BInvoker::IsTargetLocal() const
{
	return fMessenger.IsTargetLocal();
}

BHandler*
BInvoker::Target(BLooper** looper) const
{
	return fMessenger.Target(looper);
}

status_t
BInvoker::SetHandlerForReply(BHandler* handler)
{
	fReplyTo = handler;
	return B_OK;
}

status_t
BInvoker::Invoke(BMessage* message)
{
	if (message == nullptr)
		message = fMessage;
	if (message == nullptr)
		return B_BAD_VALUE;
	// The fields go into a copy, so the invoker's own message stays unstamped and each call gets a
	// fresh time.
	BMessage copy(*message);
	if (!copy.HasInt64("when"))
		copy.AddInt64("when", system_time());
	if (!copy.HasPointer("source"))
		copy.AddPointer("source", this);
	return fMessenger.SendMessage(&copy, fReplyTo, fTimeout);
}

status_t
BInvoker::InvokeNotify(BMessage* message, uint32 kind)
{
	// FIXME: observers (StartWatching) are not notified; only the target receives the message.
	BeginInvokeNotify(kind);
	status_t status = Invoke(message);
	EndInvokeNotify();
	return status;
}

status_t
BInvoker::SetTimeout(bigtime_t timeout)
{
	fTimeout = timeout;
	return B_OK;
}

uint32
BInvoker::InvokeKind(bool* notify)
{
	if (notify != nullptr)
		*notify = fNotifying;
	// After BeginInvokeNotify(k) this returns k; after EndInvokeNotify it returns
	// B_CONTROL_INVOKED again, although fNotifyKind still holds k.
	return fNotifying ? fNotifyKind : uint32(B_CONTROL_INVOKED);
}

void
BInvoker::BeginInvokeNotify(uint32 kind)
{
	fNotifyKind = kind;
	fNotifying = true;
}

void
BInvoker::EndInvokeNotify()
{
	fNotifying = false;
}
