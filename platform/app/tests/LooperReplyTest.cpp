// Replies: synchronous and asynchronous, timeouts, messages deleted unanswered, replies to
// replies.
#include "LooperTestSupport.h"

#include <thread>

using namespace looper_testing;

namespace {

// Answers 'ping' with 'pong', keeps 'keep' unanswered, ignores 'drop', asks 'ask2' for a reply
// to its reply, and forwards anything else to the default chain.
class Responder : public BLooper
{
public:
	Responder() : BLooper("responder") {}

	~Responder() override { delete kept; }

	void MessageReceived(BMessage* message) override
	{
		switch (message->what) {
		case 'ping': {
			waitingBefore = message->IsSourceWaiting();
			BMessage pong('pong');
			pong.AddInt32("echo", message->GetInt32("value", -1));
			firstReply = message->SendReply(&pong);
			waitingAfter = message->IsSourceWaiting();
			secondReply = message->SendReply('twic');
			break;
		}
		case 'keep':
			delete kept;
			kept = DetachCurrentMessage();
			break;
		case 'drop':
			break;
		case 'ask2': {
			BMessage question('qstn'), answer;
			status_t status = message->SendReply(&question, &answer);
			answerWhat = status == B_OK ? answer.what : 0;
			break;
		}
		default:
			BLooper::MessageReceived(message);
		}
	}

	bool waitingBefore = false, waitingAfter = true;
	status_t firstReply = B_ERROR, secondReply = B_OK;
	BMessage* kept = nullptr;
	uint32 answerWhat = 0;
};

} // namespace

TEST(LooperReply, SynchronousReplyRoundTrip)
{
	auto* looper = new Responder;
	looper->Run();
	BMessenger messenger(looper);
	BMessage ping('ping'), reply;
	ping.AddInt32("value", 42);
	ASSERT_EQ(messenger.SendMessage(&ping, &reply), B_OK);
	EXPECT_EQ(reply.what, uint32('pong'));
	EXPECT_EQ(reply.GetInt32("echo", 0), 42);
	ASSERT_NE(reply.Previous(), nullptr);
	EXPECT_EQ(reply.Previous()->what, uint32('ping'));
	EXPECT_FALSE(reply.IsSourceWaiting());

	ASSERT_TRUE(looper->Lock());
	EXPECT_TRUE(looper->waitingBefore);
	EXPECT_FALSE(looper->waitingAfter);
	EXPECT_EQ(looper->firstReply, B_OK);
	EXPECT_EQ(looper->secondReply, B_DUPLICATE_REPLY);
	looper->Quit();
}

TEST(LooperReply, WaitingSendersAlwaysWake)
{
	auto* looper = new Responder;
	looper->Run();
	BMessenger messenger(looper);
	struct
	{
		uint32 what;
		bigtime_t replyTimeout;
		status_t status;
		uint32 replyWhat;
	} cases[] = {
	    // Kept unanswered: only the timeout ends the wait.
	    {'keep', 2000, B_TIMED_OUT, 0},
	    // Deleted unanswered after its dispatch.
	    {'drop', B_INFINITE_TIMEOUT, B_OK, B_NO_REPLY},
	    // Nobody in the chain understood it.
	    {'what', B_INFINITE_TIMEOUT, B_OK, B_MESSAGE_NOT_UNDERSTOOD},
	    // A timeout beyond what the clock can count (some 440 years) waits like none.
	    {'ping', bigtime_t(14000000) * 1000000000, B_OK, 'pong'},
	};
	for (auto& c : cases) {
		SCOPED_TRACE(command_name(c.what));
		BMessage message(c.what), reply;
		EXPECT_EQ(
		    messenger.SendMessage(&message, &reply, B_INFINITE_TIMEOUT, c.replyTimeout), c.status);
		if (c.status == B_OK) {
			EXPECT_EQ(reply.what, c.replyWhat);
		}
	}
	// Answering the kept message after its sender gave up goes nowhere, harmlessly.
	ASSERT_TRUE(looper->Lock());
	ASSERT_NE(looper->kept, nullptr);
	EXPECT_TRUE(looper->kept->IsSourceWaiting());
	EXPECT_EQ(looper->kept->SendReply('late'), B_OK);
	looper->Quit();
}

TEST(LooperReply, AsynchronousRepliesGoToTheReplyHandler)
{
	Log log;
	auto* responder = new Responder;
	responder->Run();
	auto* collector = new RecordingLooper(&log, "collector");
	BHandler* handler = new BHandler("reply handler");
	collector->AddHandler(handler);
	collector->Run();

	BMessage ping('ping');
	ASSERT_EQ(BMessenger(responder).SendMessage(&ping, handler), B_OK);
	// Unhandled by the handler, the replies travel on to its next handler, the looper. Only a
	// waiting sender is limited to one reply.
	ASSERT_TRUE(log.WaitFor(2));
	EXPECT_EQ(log.Joined(), "collector:pong collector:twic");

	// Without a reply address and without an application, there is nowhere to answer.
	ASSERT_TRUE(responder->Lock());
	EXPECT_FALSE(responder->waitingBefore);
	responder->Unlock();
	ASSERT_EQ(responder->PostMessage('ping'), B_OK);
	ASSERT_EQ(BPrivate::wait_for_idle(BMessenger(responder), kHangGuard), B_OK);
	ASSERT_TRUE(responder->Lock());
	EXPECT_EQ(responder->firstReply, B_BAD_REPLY);
	responder->Quit();

	ASSERT_TRUE(collector->Lock());
	collector->RemoveHandler(handler);
	delete handler;
	collector->Quit();
}

TEST(LooperReply, ARepliedMessageCanBeAnsweredInTurn)
{
	auto* looper = new Responder;
	looper->Run();
	BMessage ask('ask2'), question;
	ASSERT_EQ(BMessenger(looper).SendMessage(&ask, &question), B_OK);
	EXPECT_EQ(question.what, uint32('qstn'));
	EXPECT_TRUE(question.IsSourceWaiting());
	BMessage answer('ansr');
	EXPECT_EQ(question.SendReply(&answer), B_OK);
	ASSERT_EQ(BPrivate::wait_for_idle(BMessenger(looper), kHangGuard), B_OK);
	ASSERT_TRUE(looper->Lock());
	EXPECT_EQ(looper->answerWhat, uint32('ansr'));
	looper->Quit();
}

TEST(LooperReply, AReplyThatWantsAnAnswerFailsWhenItsSenderGaveUp)
{
	// The handler answers only once the sender has stopped waiting, and then waits for an
	// answer to its reply; that wait must end at once instead of blocking the looper.
	static sem_id sSenderGone;
	static status_t sStatus;
	sSenderGone = create_sem(0, "sender gone");
	sStatus = B_OK;
	class Late : public BLooper
	{
	public:
		void MessageReceived(BMessage* message) override
		{
			if (message->what != 'late')
				return BLooper::MessageReceived(message);
			acquire_sem(sSenderGone);
			BMessage question('qstn'), answer;
			sStatus = message->SendReply(&question, &answer, B_INFINITE_TIMEOUT, kHangGuard);
		}
	};
	auto* looper = new Late;
	looper->Run();
	BMessage late('late'), reply;
	EXPECT_EQ(BMessenger(looper).SendMessage(&late, &reply, B_INFINITE_TIMEOUT, 1000), B_TIMED_OUT);
	release_sem(sSenderGone);
	ASSERT_EQ(BPrivate::wait_for_idle(BMessenger(looper), kHangGuard), B_OK);
	EXPECT_EQ(sStatus, B_BAD_PORT_ID);
	quit_looper(looper);
	delete_sem(sSenderGone);
}

TEST(LooperReply, ALooperCannotWaitForItself)
{
	static status_t sStatus;
	sStatus = B_OK;
	class Self : public BLooper
	{
	public:
		void MessageReceived(BMessage* message) override
		{
			if (message->what == 'self') {
				BMessage again('agin'), reply;
				sStatus = BMessenger(this).SendMessage(&again, &reply);
			}
		}
	};
	auto* looper = new Self;
	looper->Run();
	looper->PostMessage('self');
	ASSERT_EQ(BPrivate::wait_for_idle(BMessenger(looper), kHangGuard), B_OK);
	EXPECT_EQ(sStatus, B_MESSAGE_TO_SELF);
	quit_looper(looper);
}

TEST(LooperReply, MessagesNotDeliveredHaveNoReturnPath)
{
	BMessage message('none');
	EXPECT_FALSE(message.WasDelivered());
	EXPECT_FALSE(message.IsSourceWaiting());
	EXPECT_FALSE(message.IsSourceRemote());
	EXPECT_FALSE(message.WasDropped());
	EXPECT_EQ(message.Previous(), nullptr);
	EXPECT_FALSE(message.ReturnAddress().IsValid());
	EXPECT_EQ(message.SendReply('rply'), B_BAD_REPLY);
	BPoint offset(5, 5);
	EXPECT_EQ(message.DropPoint(&offset), BPoint(0, 0));
	EXPECT_EQ(offset, BPoint(0, 0));
}
