// Messengers as values: comparison, and travelling inside messages.
#include "LooperTestSupport.h"

#include <set>

using namespace looper_testing;

TEST(Messenger, MessengersInMessagesStillReachTheirTarget)
{
	Log log;
	auto* looper = new RecordingLooper(&log, "target");
	looper->Run();
	BMessenger messenger(looper);

	BMessage carrier('carr');
	ASSERT_EQ(carrier.AddMessenger("to", messenger), B_OK);
	// An invalid messenger is still stored as an item, so index 1 exists and the valid one stays
	// at index 0.
	ASSERT_EQ(carrier.AddMessenger("to", BMessenger()), B_OK);
	EXPECT_TRUE(carrier.HasMessenger("to", 1));
	// Through the flattened form too.
	BMallocIO stream;
	ASSERT_EQ(carrier.Flatten(&stream), B_OK);
	BMessage copy;
	ASSERT_EQ(
	    copy.Unflatten(static_cast<const char*>(stream.Buffer()), stream.BufferLength()), B_OK);

	BMessenger found, invalid;
	ASSERT_EQ(copy.FindMessenger("to", &found), B_OK);
	ASSERT_EQ(copy.FindMessenger("to", 1, &invalid), B_OK);
	EXPECT_EQ(found, messenger);
	EXPECT_FALSE(invalid.IsValid());
	EXPECT_EQ(found.SendMessage('came'), B_OK);
	// The looper handles the message in its own thread, so the log may still be empty when
	// SendMessage() returns.
	ASSERT_TRUE(log.WaitFor(1));
	EXPECT_EQ(log.Joined(), "target:came");

	ASSERT_EQ(copy.ReplaceMessenger("to", 1, messenger), B_OK);
	ASSERT_EQ(copy.FindMessenger("to", 1, &found), B_OK);
	EXPECT_EQ(found, messenger);
	// Items of the type but not of the size are refused, and the output stays.
	BMessage odd;
	odd.AddData("bad", B_MESSENGER_TYPE, "short", 5);
	EXPECT_EQ(odd.FindMessenger("bad", &found), B_BAD_VALUE);
	EXPECT_EQ(found, messenger);
	EXPECT_EQ(odd.FindMessenger("none", &found), B_NAME_NOT_FOUND);
	quit_looper(looper);
}

TEST(Messenger, ComparisonIsByAddress)
{
	Log log;
	auto* looper = new RecordingLooper(&log);
	BHandler handler("h");
	looper->AddHandler(&handler);
	// A null handler with a looper means the looper's preferred handler, which is a different
	// address from the looper acting as its own handler.
	BMessenger toLooper(looper), toHandler(&handler), toPreferred(nullptr, looper);
	EXPECT_EQ(toLooper, BMessenger(looper, looper));
	EXPECT_NE(toLooper, toHandler);
	EXPECT_NE(toLooper, toPreferred);
	std::set<BMessenger> all = {toLooper, toHandler, toPreferred, BMessenger(&handler)};
	// Four messengers go in, but the last has the same target as toHandler, so the ordering must
	// count the two as equal and leave 3.
	EXPECT_EQ(all.size(), 3u);
	EXPECT_TRUE(toHandler.IsTargetLocal());
	EXPECT_EQ(toHandler.Team(), current_team());
	EXPECT_FALSE(BMessenger().IsValid());
	// The handler is a local variable, so it must leave the looper before Quit().
	looper->RemoveHandler(&handler);
	looper->Quit();
}
