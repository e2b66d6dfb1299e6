/*
 * Runs feeders, which work in threads of their own, through a pooler and checks which ones are
 * stopped, deleted or still held. The test feeders count themselves while alive and signal when
 * their thread has begun, and recorders collect what they post. The tests delete no feeder
 * themselves: the pooler does it when stopping them, when reclaiming finished ones or in its
 * destructor. A feeder pointer is therefore good only until the call that may delete it.
 */
#include "FeederTestSupport.h"

#include "corvale_lib/Feeder.h"
#include "corvale_lib/Pooler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace feeder_testing;

namespace {

// Counts feeders alive, so tests see which ones were deleted.
std::atomic<int> gAlive{0};

// Works in small steps until stopped, or until released when `finite`; posts 'tick' per step.
class StepFeeder : public KFeeder
{
public:
	// Both semaphores start at 0, so WaitStarted() blocks until Main() has begun, and a finite
	// Main() keeps waiting until Release().
	StepFeeder(BHandler* owner, bool finite = false)
	    : KFeeder(owner, B_NORMAL_PRIORITY), fFinite(finite), fStarted(create_sem(0, "started")),
	      fRelease(create_sem(0, "release"))
	{
		gAlive++;
	}
	~StepFeeder() override
	{
		delete_sem(fStarted);
		delete_sem(fRelease);
		gAlive--;
	}

	int32 Main() override
	{
		release_sem(fStarted);
		if (fFinite) {
			// Wakes each millisecond to look at the state, so that a finite feeder which is never
			// released still ends when it is stopped.
			while (acquire_sem_etc(fRelease, 1, B_RELATIVE_TIMEOUT, 1000) != B_OK
			    && State() == kFeederRunning) {
			}
			return 7;
		}
		while (State() == kFeederRunning) {
			BMessage tick('tick');
			PostToOwner(&tick);
			snooze(200);
		}
		return 0;
	}

	bool WaitStarted() { return acquire_sem_etc(fStarted, 1, B_RELATIVE_TIMEOUT, kHangGuard) == B_OK; }
	void Release() { release_sem(fRelease); }

private:
	bool fFinite;
	sem_id fStarted;
	sem_id fRelease;
};

// Waits until a feeder has finished (its thread set the state).
bool
wait_finished(KFeeder* feeder)
{
	for (bigtime_t waited = 0; waited < kHangGuard; waited += 1000) {
		if (feeder->State() == kFeederFinished)
			return true;
		snooze(1000);
	}
	return false;
}

} // namespace

TEST(FeederTest, StopAllStopsOnlyTheHandlersFeeders)
{
	RecordingLooper a;
	RecordingLooper b;
	{
		KPooler pooler;
		auto* ofA = new StepFeeder(&a.recorder);
		auto* ofB = new StepFeeder(&b.recorder);
		auto* ofNobody = new StepFeeder(nullptr);
		pooler.AddFeeder(ofA);
		pooler.AddFeeder(ofB);
		pooler.AddFeeder(ofNobody);
		ASSERT_TRUE(ofA->WaitStarted() && ofB->WaitStarted() && ofNobody->WaitStarted());
		EXPECT_EQ(pooler.CountItems(), 3);

		// Owns no feeder, so nothing is stopped for it; the feeder without an owner does not match
		// it either.
		Recorder stranger;
		pooler.StopAll(&stranger);
		EXPECT_EQ(pooler.CountItems(), 3);

		pooler.StopAll(&a.recorder);
		EXPECT_EQ(pooler.CountItems(), 2);
		EXPECT_EQ(gAlive.load(), 2);
		EXPECT_EQ(pooler.ItemAt(0), ofB);
		EXPECT_EQ(pooler.ItemAt(1), ofNobody);

		// Once StopAll returned, nothing more comes from the stopped feeder.
		a.Idle();
		size_t seen = a.recorder.Messages().size();
		ASSERT_TRUE(b.recorder.WaitFor('tick'));
		a.Idle();
		EXPECT_EQ(a.recorder.Messages().size(), seen);
	}
	// The pooler's destruction stops the rest, the owner-less one included.
	EXPECT_EQ(gAlive.load(), 0);
}

TEST(FeederTest, FinishedFeedersAreReclaimedAtTheNextAdd)
{
	RecordingLooper a;
	RecordingLooper b;
	KPooler pooler;
	auto* done = new StepFeeder(&a.recorder, true);
	pooler.AddFeeder(done);
	ASSERT_TRUE(done->WaitStarted());
	done->Release();
	ASSERT_TRUE(wait_finished(done));
	// Finishing alone does not take a feeder off the list. The next AddFeeder() does, so the count
	// stays at 1 with `next` in its place.
	EXPECT_EQ(pooler.CountItems(), 1);

	auto* next = new StepFeeder(&b.recorder);
	pooler.AddFeeder(next);
	EXPECT_EQ(pooler.CountItems(), 1);
	EXPECT_EQ(pooler.ItemAt(0), next);
	ASSERT_TRUE(next->WaitStarted());
	// A null handler matches feeders of any owner; this one belongs to b.
	pooler.StopAll(nullptr);
	EXPECT_EQ(pooler.CountItems(), 0);
	EXPECT_EQ(gAlive.load(), 0);
}

TEST(FeederTest, ASuspendedFeederThatIsStoppedEnds)
{
	RecordingLooper a;
	KPooler pooler;
	auto* feeder = new StepFeeder(&a.recorder);
	pooler.AddFeeder(feeder);
	ASSERT_TRUE(feeder->WaitStarted());
	pooler.SuspendAll(&a.recorder);
	// Suspension leaves the state at running. StopAll() must still bring the feeder to its end,
	// although its thread is not moving.
	EXPECT_EQ(feeder->State(), kFeederRunning);
	pooler.StopAll(&a.recorder);
	EXPECT_EQ(gAlive.load(), 0);

	// Resuming, and quitting one directly.
	feeder = new StepFeeder(&a.recorder);
	pooler.AddFeeder(feeder);
	ASSERT_TRUE(feeder->WaitStarted());
	pooler.SuspendAll(nullptr);
	pooler.ResumeAll(nullptr);
	ASSERT_TRUE(a.recorder.WaitFor('tick'));
	Recorder stranger;
	// Asked on behalf of a handler that is not its owner, the feeder returns 0 and stays alive.
	EXPECT_EQ(feeder->StopAndQuit(&stranger), 0);
	EXPECT_EQ(gAlive.load(), 1);
	pooler.StopAll(nullptr);
	EXPECT_EQ(gAlive.load(), 0);
}

TEST(FeederTest, WindowsAddAndStopFromManyThreadsAtOnce)
{
	constexpr int kThreads = 8;
	// Sized once and never grown, because the loopers refer to their recorders by address.
	// Declared before the pooler, so the owners outlive it.
	std::vector<RecordingLooper> owners(kThreads);
	KPooler pooler;
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++) {
		threads.emplace_back([&, t] {
			for (int round = 0; round < 20; round++) {
				// In even rounds this one is finite but never released, so it ends only by being
				// stopped.
				pooler.AddFeeder(new StepFeeder(&owners[t].recorder, round % 2 == 0));
				pooler.AddFeeder(new StepFeeder(&owners[t].recorder));
				pooler.StopAll(&owners[t].recorder);
			}
		});
	}
	for (auto& thread : threads)
		thread.join();
	EXPECT_EQ(pooler.CountItems(), 0);
	EXPECT_EQ(gAlive.load(), 0);
}
