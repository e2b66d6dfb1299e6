// BMessageFilter: a test that messages pass before they reach their handler.
//
// A filter belongs to one handler (AddFilter: only messages for that handler) or to one looper
// (AddCommonFilter: every message of the looper, before the handler's filters). It applies to
// messages with its command (or to all when made without one) that match its delivery and source
// conditions; then its hook, or the virtual Filter when it has no hook, decides: dispatch, or
// skip (the message goes no further). Either may point *target at another handler of the same
// looper. Its owner deletes it. Filters run in the looper's thread with the looper locked.
#pragma once

#include <app/AppDefs.h>
#include <support/SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;
class BMessageFilter;

enum filter_result
{
	B_SKIP_MESSAGE,
	B_DISPATCH_MESSAGE
};

typedef filter_result (*filter_hook)(BMessage* message, BHandler** target, BMessageFilter* filter);

enum message_delivery
{
	B_ANY_DELIVERY,
	B_DROPPED_DELIVERY,
	B_PROGRAMMED_DELIVERY
};

enum message_source
{
	B_ANY_SOURCE,
	B_REMOTE_SOURCE,
	B_LOCAL_SOURCE
};

class BMessageFilter
{
public:
	BMessageFilter(uint32 command, filter_hook filter = nullptr);
	BMessageFilter(message_delivery delivery, message_source source, filter_hook filter = nullptr);
	BMessageFilter(message_delivery delivery, message_source source, uint32 command,
	    filter_hook filter = nullptr);
	BMessageFilter(const BMessageFilter& filter);
	BMessageFilter(const BMessageFilter* filter);
	virtual ~BMessageFilter();

	BMessageFilter& operator=(const BMessageFilter& from);

	// Called for matching messages when the filter has no hook; the default dispatches.
	virtual filter_result Filter(BMessage* message, BHandler** target);

	message_delivery MessageDelivery() const { return fDelivery; }
	message_source MessageSource() const { return fSource; }
	uint32 Command() const { return fCommand; }
	bool FiltersAnyCommand() const { return fFiltersAny; }
	// The looper whose thread runs the filter (null while it is not installed in one).
	BLooper* Looper() const;

private:
	friend class BHandler;
	friend class BLooper;

	// Whether the message meets the command, delivery and source conditions.
	bool _Matches(BMessage* message) const;
	filter_result _Run(BMessage* message, BHandler** target);

	bool fFiltersAny;
	uint32 fCommand;
	message_delivery fDelivery;
	message_source fSource;
	filter_hook fHook;
	// Where it is installed: a handler's filter or a looper's common filter (never both).
	BHandler* fHandler;
	BLooper* fCommonLooper;
};
