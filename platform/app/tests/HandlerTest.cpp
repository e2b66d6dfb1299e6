// Handlers: the next-handler chain, targets and their loopers, preferred handlers.
#include "LooperTestSupport.h"

#include <memory>

using namespace looper_testing;

namespace {

// The handlers take just a name, so they reach the running test's log through this pointer.
// SetUp() must set it before a ChainHandler gets a message.
Log* gLog;

// Logs what it handles; passes 'pass' on to the next handler.
class ChainHandler : public BHandler
{
public:
	ChainHandler(const char* name) : BHandler(name) {}

	void MessageReceived(BMessage* message) override
	{
		// Logging comes before passing on, so the log's order is the order of the chain.
		gLog->Add(std::string(Name()) + ":" + command_name(message->what));
		if (message->what == 'pass')
			BHandler::MessageReceived(message);
	}
};

// The looper is created but not run, so a test can arrange handlers under the creator's lock and
// call Run() when it needs messages dispatched. fLog belongs to the fixture and outlives the
// looper, which TearDown() ends.
class HandlerTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		gLog = &fLog;
		fLooper = new RecordingLooper(&fLog, "looper");
		fFirst = new ChainHandler("first");
		fSecond = new ChainHandler("second");
		fLooper->AddHandler(fFirst);
		fLooper->AddHandler(fSecond);
	}

	void TearDown() override
	{
		// A running looper has to be locked before its handlers are deleted and Quit() is called.
		// One that never ran is still locked by the thread that created it, so Lock() is skipped.
		if (fLooper->Thread() >= 0) {
			ASSERT_TRUE(fLooper->Lock());
		}
		delete fFirst; // leaves the looper by itself
		delete fSecond;
		fLooper->Quit();
	}

	// Call this before reading fLog, since dispatch happens in the looper's thread. A failed
	// ASSERT records the failure but returns from Idle() alone, not from the test.
	void Idle() { ASSERT_EQ(BPrivate::wait_for_idle(BMessenger(fLooper), kHangGuard), B_OK); }

	Log fLog;
	RecordingLooper* fLooper;
	ChainHandler* fFirst;
	ChainHandler* fSecond;
};

} // namespace

TEST_F(HandlerTest, UnhandledMessagesTravelTheNextHandlerChain)
{
	EXPECT_EQ(fFirst->Looper(), fLooper);
	EXPECT_EQ(fFirst->NextHandler(), fLooper); // the looper by default
	// Puts second between first and the looper. second keeps its default next handler, so 'pass'
	// visits all three, while 'stop' ends at first because ChainHandler does not hand it on.
	fFirst->SetNextHandler(fSecond);
	fLooper->Run();
	fLooper->PostMessage('pass', fFirst);
	fLooper->PostMessage('stop', fFirst);
	Idle();
	EXPECT_EQ(fLog.Joined(), "first:pass second:pass looper:pass first:stop");
}

TEST_F(HandlerTest, TargetsMustBeInTheirLooper)
{
	Log otherLog;
	auto* other = new RecordingLooper(&otherLog, "other");
	ChainHandler loose("loose");

	// Each constructor call overwrites status, so it is checked right after the call it belongs
	// to.
	status_t status = B_OK;
	EXPECT_FALSE(BMessenger(&loose, nullptr, &status).IsValid());
	EXPECT_EQ(status, B_BAD_HANDLER);
	EXPECT_FALSE(BMessenger(fFirst, other, &status).IsValid());
	EXPECT_EQ(status, B_MISMATCHED_VALUES);
	EXPECT_FALSE(BMessenger(nullptr, nullptr, &status).IsValid());
	EXPECT_EQ(status, B_BAD_VALUE);
	EXPECT_TRUE(BMessenger(fFirst, fLooper, &status).IsValid());
	EXPECT_EQ(status, B_OK);

	EXPECT_EQ(other->PostMessage('nope', fFirst), B_MISMATCHED_VALUES);
	EXPECT_EQ(fLooper->PostMessage('nope', &loose), B_MISMATCHED_VALUES);

	BLooper* looper = nullptr;
	EXPECT_EQ(BMessenger(fSecond).Target(&looper), fSecond);
	EXPECT_EQ(looper, fLooper);
	EXPECT_EQ(fLooper->IndexOf(fSecond), 2); // after the looper itself and the first
	EXPECT_EQ(fLooper->CountHandlers(), 3);
	other->Quit();
}

TEST_F(HandlerTest, HandlersThatLeftOrDiedGetNothing)
{
	// Made while both handlers are still in the looper, so that the messengers outlast what they
	// point to.
	BMessenger toFirst(fFirst), toSecond(fSecond);
	fLooper->Run();
	ASSERT_TRUE(fLooper->Lock());
	EXPECT_TRUE(fLooper->RemoveHandler(fFirst));
	EXPECT_FALSE(fLooper->RemoveHandler(fFirst));
	EXPECT_FALSE(fLooper->RemoveHandler(fLooper));
	EXPECT_EQ(fFirst->Looper(), nullptr);
	delete fSecond;
	// TearDown() deletes fSecond again; null makes that a no-op. fFirst was merely removed, so it
	// still has to be deleted there.
	fSecond = nullptr;
	fLooper->Unlock();

	// The looper still exists, but nobody is there to answer.
	for (const BMessenger& messenger : {toFirst, toSecond}) {
		BMessage message('lost'), reply;
		ASSERT_EQ(messenger.SendMessage(&message, &reply), B_OK);
		EXPECT_EQ(reply.what, uint32(B_NO_REPLY));
		EXPECT_EQ(messenger.Target(nullptr), nullptr);
	}
	Idle();
	// The looper does not stand in for a missing target, or 'lost' would appear in its log.
	EXPECT_TRUE(fLog.Entries().empty());
}

TEST_F(HandlerTest, ThePreferredHandlerStandsInForNullTargets)
{
	fLooper->Run();
	// Made before a preferred handler is set, yet 'msgr' later reaches second: the target is
	// looked up at delivery, not at construction.
	BMessenger preferred(nullptr, fLooper);
	EXPECT_TRUE(preferred.IsValid());
	fLooper->PostMessage('none', nullptr); // no preferred handler yet: the looper itself
	// 'none' must be dispatched before the preferred handler changes, or it could go to second
	// instead of the looper.
	Idle();
	ASSERT_TRUE(fLooper->Lock());
	fLooper->SetPreferredHandler(fSecond);
	EXPECT_EQ(fLooper->PreferredHandler(), fSecond);
	fLooper->Unlock();
	fLooper->PostMessage('pref', nullptr);
	preferred.SendMessage('msgr');
	fLooper->PostMessage('self'); // the one-argument form always means the looper
	Idle();
	EXPECT_EQ(fLog.Joined(), "looper:none second:pref second:msgr looper:self");

	ASSERT_TRUE(fLooper->Lock());
	// Removing a handler from the looper also clears its role as the preferred one.
	fLooper->RemoveHandler(fSecond);
	EXPECT_EQ(fLooper->PreferredHandler(), nullptr);
	fLooper->Unlock();
}

TEST_F(HandlerTest, LockLooperFollowsTheHandler)
{
	ChainHandler loose("loose");
	EXPECT_FALSE(loose.LockLooper());
	EXPECT_TRUE(fFirst->LockLooper()); // recursive for the creator before Run
	// Gives back just the extra level taken here; the creator's own lock stays, and TearDown()
	// relies on it because the looper never ran.
	fFirst->UnlockLooper();
	EXPECT_STREQ(fFirst->Name(), "first");
	fFirst->SetName("renamed");
	EXPECT_STREQ(fFirst->Name(), "renamed");
	EXPECT_NE(fFirst->Token(), fSecond->Token());
}

TEST(HandlerArchive, KeepsItsNameAndIsRebuiltByClassName)
{
	BHandler named("keeper");
	BMessage archive;
	ASSERT_EQ(named.Archive(&archive), B_OK);
	EXPECT_STREQ(archive.GetString("class", ""), "BHandler");
	// instantiate_object() returns an object the caller owns. The unique_ptr keeps it, and the
	// cast pointer below merely borrows it.
	std::unique_ptr<BArchivable> rebuilt(instantiate_object(&archive));
	auto* handler = dynamic_cast<BHandler*>(rebuilt.get());
	ASSERT_NE(handler, nullptr);
	EXPECT_STREQ(handler->Name(), "keeper");
	EXPECT_NE(handler->Token(), named.Token());
	EXPECT_EQ(handler->Looper(), nullptr);
}
