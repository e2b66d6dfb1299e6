/*
 * Keeps message pointers in a deque with the oldest at the front: AddMessage appends, while
 * NextMessage takes from the front and hands ownership to the caller. The Find methods return
 * pointers that stay in the queue, so a caller must hold Lock() for as long as it uses one.
 */
#include <app/MessageQueue.h>

#include <app/Message.h>
#include <support/Autolock.h>

#include <algorithm>

BMessageQueue::BMessageQueue() : fLocker("message queue") {}

BMessageQueue::~BMessageQueue()
{
	// Deleting a message that a sender waits on answers it with B_NO_REPLY.
	std::deque<BMessage*> left;
	{
		BAutolock lock(fLocker);
		left.swap(fMessages);
	}
	// Runs after the lock is released, so whatever the deletes set off does not happen with the
	// queue locked.
	for (BMessage* message : left)
		delete message;
}

void
BMessageQueue::AddMessage(BMessage* message)
{
	if (message == nullptr)
		return;
	BAutolock lock(fLocker);
	fMessages.push_back(message);
}

void
BMessageQueue::RemoveMessage(BMessage* message)
{
	BAutolock lock(fLocker);
	auto found = std::find(fMessages.begin(), fMessages.end(), message);
	if (found != fMessages.end())
		fMessages.erase(found);
}

int32
BMessageQueue::CountMessages() const
{
	BAutolock lock(fLocker);
	return static_cast<int32>(fMessages.size());
}

bool
BMessageQueue::IsEmpty() const
{
	BAutolock lock(fLocker);
	return fMessages.empty();
}

BMessage*
BMessageQueue::FindMessage(int32 index) const
{
	BAutolock lock(fLocker);
	if (index < 0 || static_cast<size_t>(index) >= fMessages.size())
		return nullptr;
	return fMessages[index];
}

BMessage*
BMessageQueue::FindMessage(uint32 what, int32 index) const
{
	BAutolock lock(fLocker);
	if (index < 0)
		return nullptr;
	for (BMessage* message : fMessages) {
		// index counts down on matches only. With the what codes 5, 7, 5 and index 1, the first 5
		// lowers it to 0, 7 is passed over, and the last 5 is returned.
		if (message->what == what && index-- == 0)
			return message;
	}
	return nullptr;
}

BMessage*
BMessageQueue::NextMessage()
{
	BAutolock lock(fLocker);
	if (fMessages.empty())
		return nullptr;
	BMessage* message = fMessages.front();
	fMessages.pop_front();
	return message;
}

bool
BMessageQueue::IsNextMessage(const BMessage* message) const
{
	BAutolock lock(fLocker);
	return !fMessages.empty() && fMessages.front() == message;
}

bool
BMessageQueue::Lock()
{
	return fLocker.Lock();
}

void
BMessageQueue::Unlock()
{
	fLocker.Unlock();
}

bool
BMessageQueue::IsLocked() const
{
	return fLocker.IsLocked();
}
