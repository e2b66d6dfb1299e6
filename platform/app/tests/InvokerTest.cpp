// Invokers: targets, ownership of the message, and what Invoke adds.
#include "LooperTestSupport.h"

#include <app/Invoker.h>

using namespace looper_testing;

namespace {

// Keeps a copy of every message it receives.
class Keeper : public BLooper
{
public:
	// Runs in the looper's thread and stores copies, as the message does not outlive its dispatch.
	// Lock the looper before reading the vector from another thread.
	void MessageReceived(BMessage* message) override { received.push_back(*message); }
	std::vector<BMessage> received;
};

} // namespace

TEST(Invoker, SetTargetNeedsAHandlerInALooper)
{
	auto* looper = new Keeper;
	Keeper otherLooper;
	BHandler inLooper("in looper"), loose("loose");
	looper->AddHandler(&inLooper);

	// Status and validity are separate columns because they can differ: clearing the target with
	// two nulls succeeds with B_OK, yet leaves an invalid messenger.
	struct
	{
		const char* what;
		const BHandler* handler;
		const BLooper* looper;
		status_t status;
		bool valid;
	} cases[] = {
	    {"handler, own looper implied", &inLooper, nullptr, B_OK, true},
	    {"handler and its looper", &inLooper, looper, B_OK, true},
	    {"handler in no looper", &loose, nullptr, B_BAD_HANDLER, false},
	    {"handler and another looper", &inLooper, &otherLooper, B_MISMATCHED_VALUES, false},
	    {"looper only: its preferred handler", nullptr, looper, B_OK, true},
	    {"nothing: no target", nullptr, nullptr, B_OK, false},
	};
	for (auto& c : cases) {
		SCOPED_TRACE(c.what);
		BInvoker invoker;
		EXPECT_EQ(invoker.SetTarget(c.handler, c.looper), c.status);
		EXPECT_EQ(invoker.Messenger().IsValid(), c.valid);
	}
	// Just the handler is given; Target() must still report the looper it was found in.
	BInvoker invoker(nullptr, &inLooper);
	BLooper* targetLooper = nullptr;
	EXPECT_EQ(invoker.Target(&targetLooper), &inLooper);
	EXPECT_EQ(targetLooper, looper);
	EXPECT_TRUE(invoker.IsTargetLocal());
	// The handler lives on the stack and the looper is deleted by Quit(), so the two are parted
	// first.
	looper->RemoveHandler(&inLooper);
	looper->Quit();
}

TEST(Invoker, InvokeSendsACopyWithWhenAndSource)
{
	auto* looper = new Keeper;
	looper->Run();
	// The invoker takes ownership of this message. Those passed to Invoke() below stay with the
	// caller and can live on the stack.
	BInvoker invoker(new BMessage('invk'), BMessenger(looper));
	EXPECT_EQ(invoker.Command(), uint32('invk'));

	// Taken before the first Invoke(), so it is a lower bound for each "when". A message lacking
	// the field yields 0 and fails the comparison.
	bigtime_t before = system_time();
	ASSERT_EQ(invoker.Invoke(), B_OK);
	BMessage other('othr');
	ASSERT_EQ(invoker.Invoke(&other), B_OK);
	// A subclass's own "source" stays.
	BMessage ownSource('ownS');
	// Just its address matters, as a value that differs from the invoker's; it is not read.
	int marker;
	ownSource.AddPointer("source", &marker);
	ASSERT_EQ(invoker.Invoke(&ownSource), B_OK);
	// All three messages must have been dispatched before their number and order are checked.
	ASSERT_EQ(BPrivate::wait_for_idle(BMessenger(looper), kHangGuard), B_OK);

	EXPECT_FALSE(other.HasInt64("when")); // the caller's message is untouched
	ASSERT_TRUE(looper->Lock());
	ASSERT_EQ(looper->received.size(), 3u);
	const uint32 expected[] = {'invk', 'othr', 'ownS'};
	for (size_t i = 0; i < 3; i++) {
		BMessage& message = looper->received[i];
		EXPECT_EQ(message.what, expected[i]);
		EXPECT_GE(message.GetInt64("when", 0), before);
		void* source = nullptr;
		ASSERT_EQ(message.FindPointer("source", &source), B_OK);
		// Messages 0 and 1 carry the invoker that sent them; message 2 keeps the marker it already
		// had.
		EXPECT_EQ(source, i < 2 ? static_cast<void*>(&invoker) : static_cast<void*>(&marker));
	}
	looper->Quit();
}

TEST(Invoker, NoMessageMeansBadValueAndMessagesAreOwned)
{
	BInvoker invoker;
	EXPECT_EQ(invoker.Invoke(), B_BAD_VALUE);
	EXPECT_EQ(invoker.Command(), 0u);
	// From here the invoker owns the message, so the caller must not delete it.
	invoker.SetMessage(new BMessage('frst'));
	invoker.SetMessage(new BMessage('scnd')); // the first is deleted
	EXPECT_EQ(invoker.Command(), uint32('scnd'));
	// A message but no target: the send fails, nothing crashes.
	EXPECT_EQ(invoker.Invoke(), B_BAD_PORT_ID);

	BInvoker notifying(new BMessage('note'), BMessenger());
	// Overrides Invoke() to note what InvokeKind() reports while InvokeNotify() is calling it.
	// Nothing is sent, so the null message and the missing target do not matter.
	class Peek : public BInvoker
	{
	public:
		status_t Invoke(BMessage* message) override
		{
			bool notify = false;
			// The kind has to be read inside the call, since it describes the invocation in
			// progress; the members keep it for the checks afterwards.
			kind = InvokeKind(&notify);
			notified = notify;
			return B_OK;
		}
		uint32 kind = 0;
		bool notified = false;
	} peek;
	EXPECT_EQ(peek.InvokeNotify(nullptr, B_CONTROL_MODIFIED), B_OK);
	EXPECT_EQ(peek.kind, uint32(B_CONTROL_MODIFIED));
	EXPECT_TRUE(peek.notified);
}
