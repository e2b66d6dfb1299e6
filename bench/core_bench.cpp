// Costs of the core runtime: locks, semaphores, posting and synchronous round trips.
#include <app/Looper.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <kernel/OS.h>
#include <support/Locker.h>
#include <support/String.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

// Answers every message that waits for a reply; counts the rest.
class EchoLooper : public BLooper
{
public:
	EchoLooper() : BLooper("echo") {}

	void MessageReceived(BMessage* message) override
	{
		if (message->IsSourceWaiting())
			message->SendReply(B_REPLY);
		else
			received.fetch_add(1, std::memory_order_relaxed);
	}

	// Written by the looper's thread and read by the benchmark's. Relaxed adds are enough, because
	// no other data is passed along with the count.
	std::atomic<int64> received{0};
};

void
BM_LockerUncontended(benchmark::State& state)
{
	BLocker locker;
	for (auto _ : state) {
		locker.Lock();
		locker.Unlock();
	}
}
BENCHMARK(BM_LockerUncontended);

void
BM_SemaphorePingPong(benchmark::State& state)
{
	sem_id ping = create_sem(0, "ping");
	sem_id pong = create_sem(0, "pong");
	// Loops until acquire_sem() fails, which happens once ping is deleted.
	std::thread partner([&] {
		while (acquire_sem(ping) == B_OK)
			release_sem(pong);
	});
	for (auto _ : state) {
		release_sem(ping);
		acquire_sem(pong);
	}
	// The order matters: deleting ping ends the partner's loop, and pong must exist until the
	// partner has been joined, since it may still release it.
	delete_sem(ping);
	partner.join();
	delete_sem(pong);
}
BENCHMARK(BM_SemaphorePingPong);

// Posting from several threads until the looper has dispatched everything.
void
BM_PostAndDispatch(benchmark::State& state)
{
	const int threads = static_cast<int>(state.range(0));
	constexpr int kPerThread = 10000;
	auto* looper = new EchoLooper;
	looper->Run();
	for (auto _ : state) {
		// The count is never reset, so the target is relative: with 8 threads, 80 000 for the
		// first pass and 160 000 for the second.
		int64 target = looper->received.load() + int64(threads) * kPerThread;
		std::vector<std::thread> senders;
		for (int t = 0; t < threads; t++) {
			senders.emplace_back([&] {
				BMessage message('data');
				message.AddInt32("value", 1);
				for (int i = 0; i < kPerThread; i++)
					looper->PostMessage(&message);
			});
		}
		for (auto& s : senders)
			s.join();
		// Joined senders have posted, but the looper may still be dispatching. The wait checks
		// every 100 microseconds, small beside a pass of 10 000 messages or more.
		while (looper->received.load() < target)
			snooze(100);
	}
	state.SetItemsProcessed(state.iterations() * threads * kPerThread);
	// Quit() must be called with the looper locked and deletes it, so neither Unlock() nor delete
	// follows.
	looper->Lock();
	looper->Quit();
}
BENCHMARK(BM_PostAndDispatch)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void
BM_SynchronousRoundTrip(benchmark::State& state)
{
	auto* looper = new EchoLooper;
	looper->Run();
	BMessenger messenger(looper);
	BMessage question('ask?');
	for (auto _ : state) {
		BMessage reply;
		// Passing a reply makes the call wait for EchoLooper's answer, so a pass covers both
		// directions.
		messenger.SendMessage(&question, &reply);
	}
	looper->Lock();
	looper->Quit();
}
BENCHMARK(BM_SynchronousRoundTrip);

void
BM_StringAppendNumbers(benchmark::State& state)
{
	for (auto _ : state) {
		BString text;
		for (int i = 0; i < 100; i++)
			text << "item " << i << ", ";
		benchmark::DoNotOptimize(text.String());
	}
}
BENCHMARK(BM_StringAppendNumbers);

} // namespace

BENCHMARK_MAIN();
