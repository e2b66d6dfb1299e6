// BInvoker: a message and a target, sent on Invoke.
//
// The invoker owns its message. Its target is a messenger: SetTarget(handler) uses the
// handler's own looper, and a handler that is in no looper yet cannot be a target (B_BAD_HANDLER;
// callers retarget once it is attached). Invoke sends a copy with "when" (int64, system_time)
// and "source" (a pointer to the invoker) added; a subclass that puts its own "source" (its
// address as the derived object) or "when" in the copy first keeps it. Used in the thread of
// whatever owns the invoker (a control: its window's).
#pragma once

#include <app/AppDefs.h>
#include <app/Messenger.h>

class BHandler;
class BLooper;
class BMessage;

class BInvoker
{
public:
	BInvoker();
	BInvoker(BMessage* message, BMessenger target);
	BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = nullptr);
	virtual ~BInvoker();

	// Takes ownership (deleting the previous message); null clears it.
	virtual status_t SetMessage(BMessage* message);
	BMessage* Message() const { return fMessage; }
	uint32 Command() const;

	virtual status_t SetTarget(BMessenger messenger);
	virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
	bool IsTargetLocal() const;
	BHandler* Target(BLooper** looper = nullptr) const;
	BMessenger Messenger() const { return fMessenger; }

	// Replies to invoked messages go to this handler.
	virtual status_t SetHandlerForReply(BHandler* handler);
	BHandler* HandlerForReply() const { return fReplyTo; }

	// Sends a copy of message, or of the invoker's own when null (none: B_BAD_VALUE).
	virtual status_t Invoke(BMessage* message = nullptr);
	// Invoke with the kind of notification made known to InvokeKind.
	status_t InvokeNotify(BMessage* message, uint32 kind = B_CONTROL_INVOKED);

	status_t SetTimeout(bigtime_t timeout);
	bigtime_t Timeout() const { return fTimeout; }

protected:
	// During InvokeNotify, the kind it was given (notify true); otherwise B_CONTROL_INVOKED.
	uint32 InvokeKind(bool* notify = nullptr);
	void BeginInvokeNotify(uint32 kind = B_CONTROL_INVOKED);
	void EndInvokeNotify();

private:
	BInvoker(const BInvoker&) = delete;
	BInvoker& operator=(const BInvoker&) = delete;

	BMessage* fMessage;
	BMessenger fMessenger;
	BHandler* fReplyTo;
	bigtime_t fTimeout;
	uint32 fNotifyKind;
	bool fNotifying;
};
