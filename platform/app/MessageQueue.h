// BMessageQueue: the FIFO of messages waiting for a looper.
//
// The queue owns the messages in it and deletes the ones left at its end. Every member locks
// the queue itself, so any thread may add while the looper's thread takes; Lock() holds it
// across several calls (to look at messages without them changing).
#pragma once

#include <support/Locker.h>
#include <support/SupportDefs.h>

#include <deque>

class BMessage;

class BMessageQueue
{
public:
	BMessageQueue();
	virtual ~BMessageQueue();

	void AddMessage(BMessage* message);
	// Takes the message out without deleting it.
	void RemoveMessage(BMessage* message);
	int32 CountMessages() const;
	bool IsEmpty() const;
	BMessage* FindMessage(int32 index) const;
	BMessage* FindMessage(uint32 what, int32 index = 0) const;
	// Takes the oldest message out; null when empty. The caller owns it.
	BMessage* NextMessage();
	bool IsNextMessage(const BMessage* message) const;

	bool Lock();
	void Unlock();
	bool IsLocked() const;

private:
	BMessageQueue(const BMessageQueue&) = delete;
	BMessageQueue& operator=(const BMessageQueue&) = delete;

	std::deque<BMessage*> fMessages;
	mutable BLocker fLocker;
};
