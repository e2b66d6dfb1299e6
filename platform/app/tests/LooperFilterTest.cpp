// Filters: both forms, their order, skipping, retargeting, and which messages they see.
#include "LooperTestSupport.h"

#include <app/MessageFilter.h>

using namespace looper_testing;

namespace {

// Hook functions are plain functions and cannot carry a log of their own, so filters and handlers
// here share the running test's log through this pointer.
Log* gLog;

// A filter of the virtual form that logs its name and returns a fixed result.
class NamedFilter : public BMessageFilter
{
public:
	NamedFilter(const char* name, filter_result result = B_DISPATCH_MESSAGE,
	    message_delivery delivery = B_ANY_DELIVERY, message_source source = B_ANY_SOURCE) :
	    BMessageFilter(delivery, source),
	    fName(name), fResult(result)
	{
	}

	filter_result Filter(BMessage* message, BHandler** target) override
	{
		// Logged before the result is returned, so a filter that skips a message still shows up in
		// the log.
		gLog->Add(fName + ":" + command_name(message->what));
		return fResult;
	}

private:
	std::string fName;
	filter_result fResult;
};

filter_result
hook_filter(BMessage* message, BHandler** target, BMessageFilter* filter)
{
	gLog->Add("hook:" + command_name(message->what));
	// The presence of "skip" decides, not its value: a field set to false would skip the message
	// too.
	return message->HasBool("skip") ? B_SKIP_MESSAGE : B_DISPATCH_MESSAGE;
}

class RecordingHandler : public BHandler
{
public:
	RecordingHandler(const char* name) : BHandler(name) {}

	void MessageReceived(BMessage* message) override
	{
		gLog->Add(std::string(Name()) + ":" + command_name(message->what));
	}
};

// The looper starts out not running, and tests add their filters while the creating thread still
// holds its lock. Deliver() then starts it and waits, after which fLog can be compared. The
// handler is the fixture's to delete, so TearDown() takes it out of the looper first.
class FilterTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		gLog = &fLog;
		fLooper = new RecordingLooper(&fLog, "looper");
		fHandler = new RecordingHandler("handler");
		fLooper->AddHandler(fHandler);
	}

	void TearDown() override
	{
		// A looper that never ran is still locked by its creator, so it can be taken apart at
		// once. A running one has to be locked first, as below.
		if (fLooper->Thread() < 0) {
			fLooper->RemoveHandler(fHandler);
			delete fHandler;
			fLooper->Quit();
			return;
		}
		ASSERT_TRUE(fLooper->Lock());
		fLooper->RemoveHandler(fHandler);
		delete fHandler;
		fLooper->Quit();
	}

	// Runs the looper, posts the messages to the handler and waits until all are dispatched.
	void Deliver(std::initializer_list<BMessage> messages, BHandler* target = nullptr)
	{
		// A test may call Deliver() more than once; the looper is started just the first time.
		if (fLooper->Thread() < 0)
			fLooper->Run();
		for (const BMessage& message : messages) {
			// Elements of an initializer_list are const, while PostMessage() gets a pointer to a
			// message it may change, hence the copy.
			BMessage copy(message);
			ASSERT_EQ(fLooper->PostMessage(&copy, target != nullptr ? target : fHandler), B_OK);
		}
		// Without this wait the log could be read before the looper's thread had filled it. A
		// failed ASSERT leaves Deliver() but not the calling test.
		ASSERT_EQ(BPrivate::wait_for_idle(BMessenger(fLooper), kHangGuard), B_OK);
	}

	Log fLog;
	RecordingLooper* fLooper;
	RecordingHandler* fHandler;
};

} // namespace

TEST_F(FilterTest, CommonFiltersRunBeforeHandlerFiltersInOrder)
{
	fLooper->AddCommonFilter(new NamedFilter("common1"));
	fLooper->AddCommonFilter(new NamedFilter("common2"));
	fHandler->AddFilter(new NamedFilter("own1"));
	fHandler->AddFilter(new NamedFilter("own2"));
	Deliver({BMessage('one!')});
	EXPECT_EQ(fLog.Joined(), "common1:one! common2:one! own1:one! own2:one! handler:one!");
}

TEST_F(FilterTest, HookFormSeesOnlyItsCommandAndCanSkip)
{
	fHandler->AddFilter(new BMessageFilter('hook', hook_filter));
	BMessage skipped('hook');
	skipped.AddBool("skip", true);
	// 'othr' does not match the filter's command and goes straight to the handler. The two 'hook'
	// messages both reach the hook, but the one with "skip" gets no further, so the log ends with
	// "hook:hook".
	Deliver({BMessage('othr'), BMessage('hook'), skipped});
	EXPECT_EQ(fLog.Joined(), "handler:othr hook:hook handler:hook hook:hook");
}

TEST_F(FilterTest, ASkipStopsTheRestOfTheChain)
{
	fLooper->AddCommonFilter(new NamedFilter("common", B_SKIP_MESSAGE));
	fHandler->AddFilter(new NamedFilter("own"));
	Deliver({BMessage('gone')});
	EXPECT_EQ(fLog.Joined(), "common:gone");
}

TEST_F(FilterTest, HandlerFiltersSeeOnlyTheirHandlersMessages)
{
	fHandler->AddFilter(new NamedFilter("own"));
	// Sent to the looper itself, so the handler's filter must stay silent; the second call shows
	// that the same filter does work for the handler.
	Deliver({BMessage('tolp')}, fLooper);
	Deliver({BMessage('tohd')});
	EXPECT_EQ(fLog.Joined(), "looper:tolp own:tohd handler:tohd");
}

TEST_F(FilterTest, DeliveryConditionsSelectMessages)
{
	// Posted messages are programmed deliveries from this process.
	fHandler->AddFilter(new NamedFilter("dropped", B_DISPATCH_MESSAGE, B_DROPPED_DELIVERY));
	fHandler->AddFilter(
	    new NamedFilter("remote", B_DISPATCH_MESSAGE, B_ANY_DELIVERY, B_REMOTE_SOURCE));
	fHandler->AddFilter(
	    new NamedFilter("programmed", B_DISPATCH_MESSAGE, B_PROGRAMMED_DELIVERY, B_LOCAL_SOURCE));
	// The posted message fails the first filter on delivery and the second on source, and matches
	// both conditions of the third, so a single filter logs it.
	Deliver({BMessage('post')});
	EXPECT_EQ(fLog.Joined(), "programmed:post handler:post");
}

TEST_F(FilterTest, AFilterCanRetargetOrDropAMessage)
{
	// A lambda used as a hook function cannot capture, so the new target is passed through a
	// static.
	static BHandler* sOther;
	auto* other = new RecordingHandler("other");
	sOther = other;
	fLooper->AddHandler(other);
	fLooper->AddCommonFilter(
	    new BMessageFilter('move', [](BMessage*, BHandler** target, BMessageFilter* filter) {
		    EXPECT_NE(filter->Looper(), nullptr);
		    *target = sOther;
		    return B_DISPATCH_MESSAGE;
	    }));
	// Clearing the target drops the message even though the hook returns B_DISPATCH_MESSAGE:
	// 'null' appears nowhere in the log.
	fLooper->AddCommonFilter(
	    new BMessageFilter('null', [](BMessage*, BHandler** target, BMessageFilter*) {
		    *target = nullptr;
		    return B_DISPATCH_MESSAGE;
	    }));
	Deliver({BMessage('move'), BMessage('null'), BMessage('stay')});
	EXPECT_EQ(fLog.Joined(), "other:move handler:stay");
	// The looper is running by now, so it must be locked to remove the handler, and the handler
	// must be out of it before being deleted.
	ASSERT_TRUE(fLooper->Lock());
	fLooper->RemoveHandler(other);
	fLooper->Unlock();
	delete other;
}

TEST_F(FilterTest, QuitRequestsReachTheLoopersOwnFilters)
{
	// As a window counts the quit requests that reach it, whoever sends them.
	fLooper->AddFilter(
	    new BMessageFilter(B_QUIT_REQUESTED, [](BMessage* message, BHandler**, BMessageFilter*) {
		    gLog->Add("counted");
		    return B_DISPATCH_MESSAGE;
	    }));
	class Refusing : public BMessageFilter
	{
	public:
		Refusing() : BMessageFilter(B_QUIT_REQUESTED) {}
		filter_result Filter(BMessage*, BHandler**) override { return B_SKIP_MESSAGE; }
	};
	// Added second, so the counting filter sees the request before this one stops it. The looper
	// does not quit and is still there for TearDown().
	fLooper->AddFilter(new Refusing);
	fLooper->Run();
	BMessage reply;
	ASSERT_EQ(BMessenger(fLooper).SendMessage(B_QUIT_REQUESTED, &reply), B_OK);
	// The second filter kept it from the looper, which therefore never answered.
	EXPECT_EQ(reply.what, uint32(B_NO_REPLY));
	// Reading the log is fine without waiting for idle: the send returned once the request was
	// finished with. An entry from the looper would mean the request had got through.
	EXPECT_EQ(fLog.Joined(), "counted");
}

TEST_F(FilterTest, RemovedFiltersBelongToTheCallerAgain)
{
	auto* filter = new NamedFilter("removed");
	fHandler->AddFilter(filter);
	EXPECT_EQ(filter->Looper(), fLooper);
	// Removing a filter hands ownership back to the caller and clears its looper. A second removal
	// finds nothing and returns false, and the same object can then be added elsewhere.
	EXPECT_TRUE(fHandler->RemoveFilter(filter));
	EXPECT_FALSE(fHandler->RemoveFilter(filter));
	EXPECT_EQ(filter->Looper(), nullptr);
	fLooper->AddCommonFilter(filter);
	EXPECT_TRUE(fLooper->RemoveCommonFilter(filter));
	Deliver({BMessage('none')});
	EXPECT_EQ(fLog.Joined(), "handler:none");
	// After the last removal nobody else owns the filter, so the test deletes it.
	delete filter;
}
