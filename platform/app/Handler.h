// BHandler: an object that receives messages in a looper's thread.
//
// A handler belongs to at most one looper (AddHandler), which dispatches its messages to
// MessageReceived. What a handler does not handle goes to its next handler: by default the
// looper it was added to; a view's is its parent view, then its window. At the end of the chain
// a message whose sender waits for a reply is answered with B_MESSAGE_NOT_UNDERSTOOD. The
// handler owns its filters. Messengers name a handler by its token, so a handler that is
// deleted or leaves its looper simply stops receiving. Used in its looper's thread with the
// looper locked. Archived, a handler keeps its name ("_name").
#pragma once

#include <support/Archivable.h>
#include <support/List.h>
#include <support/String.h>
#include <support/SupportDefs.h>

class BLooper;
class BMessage;
class BMessageFilter;

class BHandler : public BArchivable
{
public:
	BHandler(const char* name = nullptr);
	explicit BHandler(BMessage* archive);
	~BHandler() override;

	status_t Archive(BMessage* into, bool deep = true) const override;
	static BArchivable* Instantiate(BMessage* archive);

	virtual void MessageReceived(BMessage* message);

	BLooper* Looper() const { return fLooper; }

	void SetName(const char* name);
	const char* Name() const;

	// The next handler must be in the same looper when both are in one.
	virtual void SetNextHandler(BHandler* handler);
	BHandler* NextHandler() const { return fNextHandler; }

	// Handler filters; the handler owns them. A filter already installed elsewhere is refused.
	virtual void AddFilter(BMessageFilter* filter);
	virtual bool RemoveFilter(BMessageFilter* filter);
	// Replaces (and deletes) the current filters; the handler takes the list and its filters.
	virtual void SetFilterList(BList* filters);
	BList* FilterList() { return fFilters; }

	// Locks the handler's looper, if it has one and the handler is still in it.
	bool LockLooper();
	status_t LockLooperWithTimeout(bigtime_t timeout);
	void UnlockLooper();

	// The token messengers use for this handler; unique in the process.
	int32 Token() const { return fToken; }

private:
	friend class BLooper;

	BHandler(const BHandler&) = delete;
	BHandler& operator=(const BHandler&) = delete;

	void _SetLooper(BLooper* looper);
	void _DeleteFilters();

	int32 fToken;
	BString fName;
	BLooper* fLooper;
	BHandler* fNextHandler;
	BList* fFilters;
};
