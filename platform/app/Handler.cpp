/*
 * Gives each handler a token and a place in a chain that passes on messages nobody has handled
 * yet. The constructor registers the object, and the destructor undoes things in order: it leaves
 * the looper, frees the filters, then gives up the token. fLooper, written through _SetLooper,
 * decides which looper the locking calls use and which next handlers are accepted. A filter's
 * fHandler mirrors its place in fFilters, which is how a second installation is caught.
 */
#include <app/Handler.h>

#include <app/Looper.h>
#include <app/LooperRegistry.h>
#include <app/Message.h>
#include <app/MessageFilter.h>
#include <support/Debug.h>

using BPrivate::LooperRegistry;

B_REGISTER_ARCHIVABLE(BHandler);

BHandler::BHandler(const char* name) :
    fName(name), fLooper(nullptr), fNextHandler(nullptr), fFilters(nullptr)
{
	LooperRegistry& registry = LooperRegistry::Default();
	// Handlers are created in any thread, so the shared registry is changed only with its mutex
	// held.
	std::lock_guard<std::mutex> guard(registry.Mutex());
	fToken = registry.AddHandler(this);
}

BHandler::BHandler(BMessage* archive) :
    BHandler(archive != nullptr ? archive->GetString("_name", nullptr) : nullptr)
{
}

status_t
BHandler::Archive(BMessage* into, bool deep) const
{
	status_t status = BArchivable::Archive(into, deep);
	// An unnamed handler writes no field; the archive constructor then falls back to nullptr, so
	// it comes back unnamed.
	if (status == B_OK && fName.Length() > 0)
		status = into->AddString("_name", fName.String());
	return status;
}

BArchivable*
BHandler::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BHandler"))
		return nullptr;
	return new BHandler(archive);
}

BHandler::~BHandler()
{
	// A handler deleted while still in a looper leaves it first, so the looper never
	// dispatches to freed memory. (A looper's own handler part was detached by ~BLooper.)
	if (fLooper != nullptr)
		fLooper->RemoveHandler(this);
	_DeleteFilters();
	LooperRegistry& registry = LooperRegistry::Default();
	std::lock_guard<std::mutex> guard(registry.Mutex());
	registry.RemoveHandler(fToken);
}

void
BHandler::MessageReceived(BMessage* message)
{
	if (fNextHandler != nullptr) {
		fNextHandler->MessageReceived(message);
		return;
	}
	// The end of the chain: tell a waiting sender rather than leave it with no answer.
	if (message != nullptr && message->IsSourceWaiting()) {
		BMessage reply(B_MESSAGE_NOT_UNDERSTOOD);
		message->SendReply(&reply);
	}
}

void
BHandler::SetName(const char* name)
{
	fName.SetTo(name);
}

const char*
BHandler::Name() const
{
	// An empty name counts as no name, so callers have only nullptr to test for.
	return fName.Length() > 0 ? fName.String() : nullptr;
}

void
BHandler::SetNextHandler(BHandler* handler)
{
	// A handler linked to itself would make MessageReceived recurse without end.
	if (handler == this)
		return;
	// Loopers are compared only when both are set, so a chain can be built before its handlers are
	// attached. A refused handler leaves the old link in place.
	if (handler != nullptr && fLooper != nullptr && handler->fLooper != nullptr &&
	    handler->fLooper != fLooper)
		return;
	fNextHandler = handler;
}

void
BHandler::AddFilter(BMessageFilter* filter)
{
	if (filter == nullptr)
		return;
	ASSERT_WITH_MESSAGE(filter->fHandler == nullptr && filter->fCommonLooper == nullptr,
	    "BHandler::AddFilter: a message filter can be installed in one place only");
	if (fFilters == nullptr)
		fFilters = new BList;
	fFilters->AddItem(filter);
	filter->fHandler = this;
}

bool
BHandler::RemoveFilter(BMessageFilter* filter)
{
	if (fFilters == nullptr || filter == nullptr || !fFilters->RemoveItem(filter))
		return false;
	// The filter is not deleted: it belongs to the caller again and, with this cleared, can be
	// installed elsewhere.
	filter->fHandler = nullptr;
	return true;
}

void
BHandler::SetFilterList(BList* filters)
{
	_DeleteFilters();
	fFilters = filters;
	if (fFilters == nullptr)
		return;
	for (int32 i = 0; i < fFilters->CountItems(); i++) {
		auto* filter = static_cast<BMessageFilter*>(fFilters->ItemAt(i));
		ASSERT_WITH_MESSAGE(filter->fHandler == nullptr && filter->fCommonLooper == nullptr,
		    "BHandler::SetFilterList: a message filter can be installed in one place only");
		filter->fHandler = this;
	}
}

void
BHandler::_DeleteFilters()
{
	if (fFilters == nullptr)
		return;
	for (int32 i = 0; i < fFilters->CountItems(); i++)
		delete static_cast<BMessageFilter*>(fFilters->ItemAt(i));
	delete fFilters;
	fFilters = nullptr;
}

bool
BHandler::LockLooper()
{
	return LockLooperWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

status_t
BHandler::LockLooperWithTimeout(bigtime_t timeout)
{
	// Kept in a local because fLooper can change during the wait; the unlock below must release
	// the looper that was really locked.
	BLooper* looper = fLooper;
	if (looper == nullptr)
		return B_BAD_VALUE;
	status_t status = looper->LockWithTimeout(timeout);
	if (status != B_OK)
		return status;
	// The handler may have moved while we waited.
	if (fLooper != looper) {
		looper->Unlock();
		return B_MISMATCHED_VALUES;
	}
	return B_OK;
}

void
BHandler::UnlockLooper()
{
	if (fLooper != nullptr)
		fLooper->Unlock();
}

void
BHandler::_SetLooper(BLooper* looper)
{
	fLooper = looper;
}
