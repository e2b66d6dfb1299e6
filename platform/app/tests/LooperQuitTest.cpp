// Ending loopers: from inside, from outside, before Run, the quit protocol, and what happens to
// messages, lockers and messengers of a looper that is gone.
#include "LooperTestSupport.h"

#include <app/MessageQueue.h>

#include <thread>

using namespace looper_testing;

namespace {

// Blocks in 'blck' until released; quits from inside on 'quit'; 'bkqt' does both in one
// dispatch.
class GateLooper : public RecordingLooper
{
public:
	GateLooper(Log* log) :
	    RecordingLooper(log, "gate"), entered(create_sem(0, "entered")), gate(create_sem(0, "gate"))
	{
	}

	~GateLooper() override
	{
		delete_sem(entered);
		delete_sem(gate);
	}

	void MessageReceived(BMessage* message) override
	{
		RecordingLooper::MessageReceived(message);
		if (message->what == 'blck' || message->what == 'bkqt') {
			release_sem(entered);
			acquire_sem_etc(gate, 1, B_RELATIVE_TIMEOUT, kHangGuard);
		}
		if (message->what == 'quit' || message->what == 'bkqt') {
			Quit();
		}
	}

	sem_id entered;
	sem_id gate;
};

BMessage
payload(uint32 what)
{
	BMessage message(what);
	message.AddString("text", std::string(200, 'x').c_str());
	message.AddMessage("nested", &message);
	return message;
}

// Calls through a pointer to a looper that may be gone. Lock() and IsLocked() read nothing
// of the object before the registry vouched for it; the call itself must not check the
// object's dynamic type.
__attribute__((no_sanitize("vptr"))) bool
lock_through(BLooper* looper)
{
	return looper->Lock();
}

} // namespace

TEST(LooperQuit, QuitFromInsideEndsAfterTheDispatchAndFreesTheQueue)
{
	Log log;
	auto* looper = new GateLooper(&log);
	thread_id thread = looper->Run();
	BMessenger messenger(looper);
	sem_id entered = looper->entered, gate = looper->gate;

	looper->PostMessage('blck');
	ASSERT_EQ(acquire_sem_etc(entered, 1, B_RELATIVE_TIMEOUT, kHangGuard), B_OK);
	looper->PostMessage('quit');
	for (int i = 0; i < 20; i++) {
		BMessage message = payload('left');
		looper->PostMessage(&message);
	}
	// A sender waiting on a message that will never be dispatched.
	status_t sendStatus = B_ERROR;
	uint32 replyWhat = 0;
	std::thread waiter([&] {
		BMessage reply;
		sendStatus = messenger.SendMessage('wait', &reply);
		replyWhat = reply.what;
	});
	ASSERT_TRUE(wait_until([&] { return looper->MessageQueue()->CountMessages() == 22; }));

	release_sem(gate);
	status_t exitValue = -1;
	EXPECT_EQ(wait_for_thread(thread, &exitValue), B_OK);
	waiter.join();
	EXPECT_EQ(sendStatus, B_OK);
	EXPECT_EQ(replyWhat, uint32(B_NO_REPLY));
	EXPECT_EQ(log.Joined(), "gate:blck gate:quit");
	EXPECT_FALSE(messenger.IsValid());
}

TEST(LooperQuit, QuitFromOutsideWaitsForTheThreadAndFreesTheQueue)
{
	Log log;
	auto* looper = new RecordingLooper(&log);
	thread_id thread = looper->Run();
	BMessenger messenger(looper);

	// While we hold the lock, the loop cannot take what we post.
	ASSERT_TRUE(looper->Lock());
	for (int i = 0; i < 20; i++) {
		BMessage message = payload('left');
		EXPECT_EQ(looper->PostMessage(&message), B_OK);
	}
	looper->Quit();

	EXPECT_TRUE(log.Entries().empty());
	EXPECT_FALSE(messenger.IsValid());
	thread_info info;
	EXPECT_EQ(get_thread_info(thread, &info), B_BAD_THREAD_ID);
}

TEST(LooperQuit, ALooperThatNeverRanIsDeletedByQuit)
{
	Log log;
	auto* looper = new RecordingLooper(&log);
	BMessage message = payload('left');
	looper->PostMessage(&message);
	BMessenger messenger(looper);
	EXPECT_TRUE(messenger.IsValid());
	looper->Quit(); // the creator still holds the lock
	EXPECT_FALSE(messenger.IsValid());
	EXPECT_TRUE(log.Entries().empty());
}

TEST(LooperQuit, QuitRequestedDecidesAndTheSenderLearnsTheResult)
{
	class Reluctant : public BLooper
	{
	public:
		bool QuitRequested() override { return ++asked > 1; }
		int asked = 0;
	};
	auto* looper = new Reluctant;
	thread_id thread = looper->Run();
	BMessenger messenger(looper);

	BMessage reply;
	ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED, &reply), B_OK);
	EXPECT_EQ(reply.what, uint32(B_REPLY));
	EXPECT_FALSE(reply.GetBool("result", true));
	EXPECT_TRUE(messenger.IsValid());

	ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED, &reply), B_OK);
	EXPECT_TRUE(reply.GetBool("result", false));
	EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);
	EXPECT_FALSE(messenger.IsValid());
}

TEST(LooperQuit, AGoneLooperCannotBeLockedOrReached)
{
	Log log;
	auto* looper = new RecordingLooper(&log);
	looper->Run();
	BMessenger messenger(looper);
	BMessenger toHandler(looper, looper);
	quit_looper(looper);

	EXPECT_FALSE(lock_through(looper));
	EXPECT_FALSE(messenger.LockTarget());
	EXPECT_EQ(messenger.LockTargetWithTimeout(0), B_BAD_VALUE);
	EXPECT_FALSE(messenger.IsValid());
	BLooper* target = looper;
	EXPECT_EQ(messenger.Target(&target), nullptr);
	EXPECT_EQ(target, nullptr);
	for (const BMessenger& m : {messenger, toHandler}) {
		BMessage message('late'), reply;
		EXPECT_EQ(m.SendMessage(&message), B_BAD_PORT_ID);
		EXPECT_EQ(m.SendMessage(&message, &reply), B_BAD_PORT_ID);
	}
}

TEST(LooperQuit, ThreadsWaitingForTheLockFailWhenTheLooperGoes)
{
	Log log;
	auto* looper = new GateLooper(&log);
	looper->Run();
	BMessenger messenger(looper);
	sem_id entered = looper->entered, gate = looper->gate;

	looper->PostMessage('bkqt');
	ASSERT_EQ(acquire_sem_etc(entered, 1, B_RELATIVE_TIMEOUT, kHangGuard), B_OK);
	bool locked[2] = {true, true};
	std::thread waiters[2];
	waiters[0] = std::thread([&] { locked[0] = messenger.LockTarget(); });
	waiters[1] = std::thread([&] { locked[1] = lock_through(looper); });
	// The looper is blocked in its handler, so it is alive while we look.
	ASSERT_TRUE(wait_until([&] { return looper->CountLockRequests() == 3; }));
	release_sem(gate); // the looper quits in that dispatch and deletes itself, locked
	for (auto& t : waiters)
		t.join();
	EXPECT_FALSE(locked[0]);
	EXPECT_FALSE(locked[1]);
}
