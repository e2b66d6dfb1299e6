// Posting from many threads, locking across threads, the current message.
#include "LooperTestSupport.h"

#include <app/MessageQueue.h>

#include <atomic>
#include <thread>

using namespace looper_testing;

namespace {

// Sender numbers run from 0 to kSenders - 1 and index next[], so the array, the range check and
// the sender loops all depend on this constant. With kPerSender it gives 8 * 12500 = 100000
// messages.
constexpr int32 kSenders = 8;
constexpr int32 kPerSender = 12500;

// Checks, in its own thread, that every sender's messages come once each and in order.
class OrderCheckingLooper : public BLooper
{
public:
	OrderCheckingLooper() : BLooper("order checker")
	{
		for (int32 i = 0; i < kSenders; i++)
			next[i] = 0;
	}

	void MessageReceived(BMessage* message) override
	{
		int32 sender = -1, sequence = -1;
		// The range test comes last because sender is only filled in by the look-up before it; it
		// keeps the index into next[] within bounds.
		if (message->what != 'data' || message->FindInt32("sender", &sender) != B_OK ||
		    message->FindInt32("seq", &sequence) != B_OK || sender < 0 || sender >= kSenders) {
			faults++;
			return;
		}
		if (sequence != next[sender])
			faults++;
		// Continues from what arrived, not from what was expected, so one gap counts as one fault.
		// Expecting 5 and getting 7 adds a fault, then 8 is expected.
		next[sender] = sequence + 1;
		received++;
	}

	// Plain integers suffice: the looper's thread writes them, and the test reads them under the
	// looper's lock once the queue is idle.
	int32 next[kSenders];
	int32 received = 0;
	int32 faults = 0;
};

} // namespace

TEST(LooperThreading, MessagesFromEightThreadsArriveOnceEachInSenderOrder)
{
	auto* looper = new OrderCheckingLooper;
	looper->Run();
	BMessenger messenger(looper);

	std::vector<std::thread> senders;
	for (int32 s = 0; s < kSenders; s++) {
		// Captured by value because s changes while earlier threads are still running.
		senders.emplace_back([=] {
			BMessage message('data');
			message.AddInt32("sender", s);
			// ReplaceInt32() needs an existing field, so one is added here and the same message is
			// reused for the whole run.
			message.AddInt32("seq", 0);
			for (int32 i = 0; i < kPerSender; i++) {
				message.ReplaceInt32("seq", i);
				// Half the senders post, half go through a messenger: the same queue.
				status_t status =
				    s % 2 == 0 ? looper->PostMessage(&message) : messenger.SendMessage(&message);
				ASSERT_EQ(status, B_OK);
			}
		});
	}
	// Idle means finished only when nobody can post any more, so the senders are joined first.
	for (auto& t : senders)
		t.join();
	ASSERT_EQ(BPrivate::wait_for_idle(messenger, kHangGuard), B_OK);

	ASSERT_TRUE(looper->Lock());
	EXPECT_EQ(looper->received, kSenders * kPerSender);
	EXPECT_EQ(looper->faults, 0);
	for (int32 s = 0; s < kSenders; s++)
		EXPECT_EQ(looper->next[s], kPerSender) << "sender " << s;
	looper->Quit();
}

TEST(LooperThreading, TheCreatorHoldsTheLockUntilRun)
{
	Log log;
	auto* looper = new RecordingLooper(&log);
	EXPECT_TRUE(looper->IsLocked());
	EXPECT_EQ(looper->LockingThread(), find_thread(nullptr));
	ASSERT_TRUE(looper->Lock()); // recursive for the creator, before Run
	// One level from the constructor and one from Lock() above.
	EXPECT_EQ(looper->CountLocks(), 2);
	looper->PostMessage('frst');

	status_t fromOther = B_OK;
	// A second thread is needed because the lock is recursive: the creator would get it at once.
	std::thread([&] { fromOther = looper->LockWithTimeout(1000); }).join();
	EXPECT_EQ(fromOther, B_TIMED_OUT);

	looper->Run(); // gives up the constructor's level only
	EXPECT_TRUE(looper->IsLocked());
	std::thread([&] { fromOther = looper->LockWithTimeout(1000); }).join();
	EXPECT_EQ(fromOther, B_TIMED_OUT);
	EXPECT_TRUE(log.Entries().empty()); // the loop waits for the lock too

	// Releases the last level, which lets the loop dispatch the message queued before Run().
	looper->Unlock();
	ASSERT_TRUE(log.WaitFor(1));
	EXPECT_EQ(log.Joined(), "recorder:frst");
	bool otherLocked = false;
	std::thread([&] {
		otherLocked = looper->Lock();
		if (otherLocked)
			looper->Unlock();
	}).join();
	EXPECT_TRUE(otherLocked);
	quit_looper(looper);
}

TEST(LooperThreading, ALooperMadeOnOneThreadRunsWhenStartedFromAnother)
{
	// A window made on one thread and shown from another: the creator's construction lock
	// must not outlive Run().
	Log log;
	// The creating thread has already ended when Run() is called, so it could never release the
	// lock itself.
	RecordingLooper* looper = nullptr;
	std::thread([&] { looper = new RecordingLooper(&log, "elsewhere"); }).join();
	EXPECT_FALSE(looper->IsLocked());
	looper->Run();
	ASSERT_EQ(looper->PostMessage('ping'), B_OK);
	ASSERT_TRUE(log.WaitFor(1));
	EXPECT_EQ(log.Joined(), "elsewhere:ping");
	quit_looper(looper);
}

TEST(LooperThreading, CurrentMessageAndDetaching)
{
	// Static because a local class cannot use the function's automatic variables; reset below so
	// that a repeated run starts afresh.
	static BMessage* sKept;
	static bool sWasCurrent;
	sKept = nullptr;
	sWasCurrent = false;
	class Keeper : public BLooper
	{
	public:
		void MessageReceived(BMessage* message) override
		{
			sWasCurrent = CurrentMessage() == message && message->WasDelivered();
			if (message->what == 'keep')
				sKept = DetachCurrentMessage();
			// Detaching is what clears the current message, so this holds because the test posts
			// nothing but 'keep'.
			EXPECT_EQ(CurrentMessage(), nullptr);
		}
	};
	auto* looper = new Keeper;
	looper->Run();
	BMessage keep('keep');
	keep.AddString("payload", "still here");
	looper->PostMessage(&keep);
	ASSERT_EQ(BPrivate::wait_for_idle(BMessenger(looper), kHangGuard), B_OK);
	quit_looper(looper);

	EXPECT_TRUE(sWasCurrent);
	ASSERT_NE(sKept, nullptr);
	EXPECT_STREQ(sKept->GetString("payload", ""), "still here");
	EXPECT_FALSE(keep.WasDelivered()); // posting copies; the original stays the caller's
	delete sKept;
}

TEST(LooperThreading, LockersFromOtherThreadsAreRecursiveAndExclusive)
{
	Log log;
	auto* looper = new RecordingLooper(&log);
	looper->Run();
	int32 counter = 0;
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&] {
			for (int i = 0; i < 500; i++) {
				ASSERT_TRUE(looper->Lock());
				ASSERT_TRUE(looper->Lock());
				int32 seen = counter;
				// Yielding between read and write invites another thread in. If the lock let it
				// through, both would store the same seen + 1 and the total would fall short of 4
				// * 500 = 2000.
				thread_yield();
				counter = seen + 1;
				looper->Unlock();
				looper->Unlock();
			}
		});
	}
	for (auto& t : threads)
		t.join();
	EXPECT_EQ(counter, 2000);
	// Must come before quitting, while the looper and its thread still exist.
	EXPECT_EQ(BLooper::LooperForThread(looper->Thread()), looper);
	quit_looper(looper);
}
