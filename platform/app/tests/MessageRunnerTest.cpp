// Message runners: counts, changing interval and count, unowned runners.
#include "LooperTestSupport.h"

#include <app/MessageRunner.h>

using namespace looper_testing;

TEST(MessageRunner, SendsExactlyItsCount)
{
	Log log;
	auto* looper = new RecordingLooper(&log, "looper");
	looper->Run();
	BMessenger messenger(looper);
	BMessage tick('tick');
	BMessageRunner runner(messenger, &tick, 1000, 3);
	ASSERT_EQ(runner.InitCheck(), B_OK);
	ASSERT_TRUE(log.WaitFor(3));
	// Done once the last one went out; after that nothing more is queued.
	ASSERT_TRUE(wait_until([&] { return runner.GetInfo(nullptr, nullptr) == B_BAD_VALUE; }));
	ASSERT_EQ(BPrivate::wait_for_idle(messenger, kHangGuard), B_OK);
	EXPECT_EQ(log.Joined(), "looper:tick looper:tick looper:tick");
	quit_looper(looper);
}

TEST(MessageRunner, IntervalAndCountCanChange)
{
	Log log;
	auto* looper = new RecordingLooper(&log, "looper");
	looper->Run();
	BMessenger messenger(looper);
	BMessage tick('tick');
	// Long enough that nothing goes out before the changes below.
	BMessageRunner runner(messenger, &tick, 60000000);
	bigtime_t interval = 0;
	int32 count = 0;
	ASSERT_EQ(runner.GetInfo(&interval, &count), B_OK);
	EXPECT_EQ(interval, 60000000);
	EXPECT_EQ(count, -1);

	ASSERT_EQ(runner.SetCount(2), B_OK);
	ASSERT_EQ(runner.SetInterval(1000), B_OK);
	ASSERT_EQ(runner.GetInfo(&interval, &count), B_OK);
	EXPECT_EQ(interval, 1000);
	ASSERT_TRUE(log.WaitFor(2));
	ASSERT_TRUE(wait_until([&] { return runner.GetInfo(nullptr, nullptr) == B_BAD_VALUE; }));
	ASSERT_EQ(BPrivate::wait_for_idle(messenger, kHangGuard), B_OK);
	EXPECT_EQ(log.Entries().size(), 2u);
	EXPECT_EQ(runner.SetInterval(1000), B_BAD_VALUE);
	quit_looper(looper);
}

TEST(MessageRunner, AnIntervalBeyondTheClockNeverComesDue)
{
	Log log;
	auto* looper = new RecordingLooper(&log, "looper");
	looper->Run();
	BMessenger messenger(looper);
	BMessage never('nevr'), tick('tick');
	BMessageRunner far(messenger, &never, B_INFINITE_TIMEOUT - 1, 1);
	BMessageRunner near(messenger, &tick, 1000, 1);
	ASSERT_TRUE(log.WaitFor(1));
	ASSERT_TRUE(wait_until([&] { return near.GetInfo(nullptr, nullptr) == B_BAD_VALUE; }));
	ASSERT_EQ(BPrivate::wait_for_idle(messenger, kHangGuard), B_OK);
	EXPECT_EQ(log.Joined(), "looper:tick");
	int32 count = 0;
	EXPECT_EQ(far.GetInfo(nullptr, &count), B_OK);
	EXPECT_EQ(count, 1);
	quit_looper(looper);
}

TEST(MessageRunner, BadArgumentsAndUnownedRunners)
{
	BMessage tick('tick');
	BMessenger nowhere;
	struct
	{
		const BMessage* message;
		bigtime_t interval;
		int32 count;
	} bad[] = {{nullptr, 1000, 1}, {&tick, 0, 1}, {&tick, -5, 1}, {&tick, 1000, 0}};
	for (auto& c : bad) {
		BMessageRunner runner(nowhere, c.message, c.interval, c.count);
		EXPECT_EQ(runner.InitCheck(), B_BAD_VALUE);
		EXPECT_EQ(runner.SetCount(3), B_BAD_VALUE);
	}
	// An unowned runner must end by itself.
	EXPECT_EQ(BMessageRunner::StartSending(nowhere, &tick, 1000, -1), B_BAD_VALUE);

	Log log;
	auto* looper = new RecordingLooper(&log, "looper");
	looper->Run();
	ASSERT_EQ(BMessageRunner::StartSending(BMessenger(looper), &tick, 1000, 2), B_OK);
	ASSERT_TRUE(log.WaitFor(2));
	quit_looper(looper);
}
