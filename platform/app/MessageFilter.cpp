/*
 * Keeps a filter's conditions and applies them in two steps. _Matches tests command, delivery and
 * source; _Run then lets the hook or the virtual Filter decide. _Run repeats none of the tests, so
 * _Matches has to come first.
 */
#include <app/MessageFilter.h>

#include <app/Handler.h>
#include <app/Message.h>

BMessageFilter::BMessageFilter(uint32 command, filter_hook filter) :
    fFiltersAny(false), fCommand(command), fDelivery(B_ANY_DELIVERY), fSource(B_ANY_SOURCE),
    fHook(filter), fHandler(nullptr), fCommonLooper(nullptr)
{
}

// The zero command is a filler: fFiltersAny makes _Matches skip it, and FiltersAnyCommand() tells
// this filter from one made for command 0.
BMessageFilter::BMessageFilter(
    message_delivery delivery, message_source source, filter_hook filter) :
    fFiltersAny(true),
    fCommand(0), fDelivery(delivery), fSource(source), fHook(filter), fHandler(nullptr),
    fCommonLooper(nullptr)
{
}

BMessageFilter::BMessageFilter(
    message_delivery delivery, message_source source, uint32 command, filter_hook filter) :
    fFiltersAny(false),
    fCommand(command), fDelivery(delivery), fSource(source), fHook(filter), fHandler(nullptr),
    fCommonLooper(nullptr)
{
}

// operator= leaves both pointers alone, so without the nulls here they would be indeterminate.
BMessageFilter::BMessageFilter(const BMessageFilter& filter) :
    fHandler(nullptr), fCommonLooper(nullptr)
{
	*this = filter;
}

// The pointer is dereferenced unchecked, so it must not be null.
BMessageFilter::BMessageFilter(const BMessageFilter* filter) : BMessageFilter(*filter) {}

BMessageFilter::~BMessageFilter() {}

BMessageFilter&
BMessageFilter::operator=(const BMessageFilter& from)
{
	// The conditions and the hook are copied; where a filter is installed is not.
	fFiltersAny = from.fFiltersAny;
	fCommand = from.fCommand;
	fDelivery = from.fDelivery;
	fSource = from.fSource;
	fHook = from.fHook;
	return *this;
}

filter_result
BMessageFilter::Filter(BMessage*, BHandler**)
{
	return B_DISPATCH_MESSAGE;
}

BLooper*
BMessageFilter::Looper() const
{
	if (fHandler != nullptr)
		return fHandler->Looper();
	return fCommonLooper;
}

bool
BMessageFilter::_Matches(BMessage* message) const
{
	// Every condition must hold: with B_DROPPED_DELIVERY and B_ANY_SOURCE, a dropped message with
	// the right command passes, whether local or remote.
	if (!fFiltersAny && message->what != fCommand)
		return false;
	if (fDelivery == B_DROPPED_DELIVERY && !message->WasDropped())
		return false;
	if (fDelivery == B_PROGRAMMED_DELIVERY && message->WasDropped())
		return false;
	if (fSource == B_REMOTE_SOURCE && !message->IsSourceRemote())
		return false;
	if (fSource == B_LOCAL_SOURCE && message->IsSourceRemote())
		return false;
	return true;
}

filter_result
BMessageFilter::_Run(BMessage* message, BHandler** target)
{
	if (fHook != nullptr)
		return fHook(message, target, this);
	return Filter(message, target);
}
