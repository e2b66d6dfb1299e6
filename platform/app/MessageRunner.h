// BMessageRunner: sends a message to a messenger at a fixed interval.
//
// The first copy goes out one interval after construction; count limits the number sent (a
// negative count: until the runner is deleted). All runners of the process share one timer
// thread; sending never blocks it (local queues are unbounded). Deleting the runner stops it.
// StartSending makes a runner nobody owns, which ends by itself after its count. Any thread.
#pragma once

#include <app/Message.h>
#include <app/Messenger.h>

class BMessageRunner
{
public:
	BMessageRunner(
	    BMessenger target, const BMessage* message, bigtime_t interval, int32 count = -1);
	BMessageRunner(
	    BMessenger target, const BMessage& message, bigtime_t interval, int32 count = -1);
	BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval, int32 count,
	    BMessenger replyTo);
	virtual ~BMessageRunner();

	// B_BAD_VALUE for a missing message, an interval that is not positive, or a count of 0.
	status_t InitCheck() const { return fToken < 0 ? fToken : B_OK; }

	// Restarts the interval from now.
	status_t SetInterval(bigtime_t interval);
	status_t SetCount(int32 count);
	// B_BAD_VALUE once the runner has sent its count.
	status_t GetInfo(bigtime_t* interval, int32* count) const;

	static status_t StartSending(
	    BMessenger target, const BMessage* message, bigtime_t interval, int32 count);
	static status_t StartSending(BMessenger target, const BMessage* message, bigtime_t interval,
	    int32 count, BMessenger replyTo);

private:
	BMessageRunner(const BMessageRunner&) = delete;
	BMessageRunner& operator=(const BMessageRunner&) = delete;

	int32 fToken;
};
