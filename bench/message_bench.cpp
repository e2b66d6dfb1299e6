// Throughput of flattening and unflattening a large settings-like message, and of name
// look-up in it, with the limits they are held to, measured in the same run:
//   BM_Unflatten's vs_memcpy: the time to unflatten the 1 000-field mixed message over that of
//     a memcpy of its bytes (goal: within 20);
//   BM_SmallFieldMemory's memory_vs_flat: the heap a message of many one-item int32 fields
//     takes after unflattening, over its flattened size (goal: within 2).
#include <app/Message.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// 1 000 fields of mixed types, a few of them repeated and a few nested messages.
BMessage
mixed_message()
{
	BMessage message('sett');
	entry_ref ref(3, 4567, "a file with a longer name.jpeg");
	for (int i = 0; i < 1000; i++) {
		std::string name = "field::" + std::to_string(i);
		const char* n = name.c_str();
		switch (i % 10) {
		case 0:
			message.AddInt32(n, i);
			message.AddInt32(n, -i);
			break;
		case 1:
			message.AddInt64(n, (int64)i << 33);
			break;
		case 2:
			message.AddBool(n, i & 1);
			break;
		case 3:
			message.AddFloat(n, i * 0.5f);
			break;
		case 4:
			message.AddString(n, "a short string value");
			break;
		case 5:
			message.AddRect(n, BRect(i, i, i + 100, i + 50));
			break;
		case 6:
			message.AddPoint(n, BPoint(i, -i));
			break;
		case 7:
			message.AddRef(n, &ref);
			break;
		case 8: {
			BMessage nested('nest');
			nested.AddString("column::name", "Size");
			nested.AddFloat("column::width", 80);
			nested.AddInt32("column::flags", 3);
			message.AddMessage(n, &nested);
			break;
		}
		default:
			message.AddPointer(n, &message);
			break;
		}
	}
	return message;
}

std::vector<char>
flatten(const BMessage& message)
{
	std::vector<char> buffer((size_t)message.FlattenedSize());
	message.Flatten(buffer.data(), (ssize_t)buffer.size());
	return buffer;
}

// Seconds per call of `a` and of `b`, each the best of many short rounds taken in turn, so that
// a busy machine (other work, a lower clock) weighs on both sides alike and shows in neither.
template <typename A, typename B>
std::pair<double, double>
best_seconds(A a, int callsA, B b, int callsB)
{
	double bestA = 1e9, bestB = 1e9;
	for (int round = 0; round < 60; round++) {
		auto start = std::chrono::steady_clock::now();
		for (int i = 0; i < callsA; i++)
			a();
		auto middle = std::chrono::steady_clock::now();
		for (int i = 0; i < callsB; i++)
			b();
		auto end = std::chrono::steady_clock::now();
		bestA = std::min(bestA, std::chrono::duration<double>(middle - start).count() / callsA);
		bestB = std::min(bestB, std::chrono::duration<double>(end - middle).count() / callsB);
	}
	return {bestA, bestB};
}

size_t
heap_in_use()
{
	struct mallinfo2 info = mallinfo2();
	return info.uordblks + info.hblkhd;
}

void
BM_Flatten(benchmark::State& state)
{
	BMessage message = mixed_message();
	std::vector<char> buffer((size_t)message.FlattenedSize());
	for (auto _ : state) {
		ssize_t size = message.FlattenedSize();
		benchmark::DoNotOptimize(message.Flatten(buffer.data(), size));
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)buffer.size());
	state.SetItemsProcessed((int64_t)state.iterations());
	state.counters["bytes_per_message"] = (double)buffer.size();
}
BENCHMARK(BM_Flatten);

void
BM_Unflatten(benchmark::State& state)
{
	BMessage message = mixed_message();
	std::vector<char> buffer = flatten(message);
	for (auto _ : state) {
		BMessage back;
		benchmark::DoNotOptimize(back.Unflatten(buffer.data(), (ssize_t)buffer.size()));
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)buffer.size());
	state.SetItemsProcessed((int64_t)state.iterations());
	std::vector<char> target(buffer.size());
	auto [unflatten, copy] = best_seconds(
	    [&] {
		    BMessage back;
		    benchmark::DoNotOptimize(back.Unflatten(buffer.data(), (ssize_t)buffer.size()));
	    },
	    20,
	    [&] {
		    memcpy(target.data(), buffer.data(), buffer.size());
		    benchmark::ClobberMemory();
	    },
	    400);
	state.counters["memcpy_us"] = copy * 1e6;
	state.counters["unflatten_us"] = unflatten * 1e6;
	state.counters["vs_memcpy"] = unflatten / copy;
}
BENCHMARK(BM_Unflatten);

void
BM_Copy(benchmark::State& state)
{
	BMessage message = mixed_message();
	for (auto _ : state) {
		BMessage copy(message);
		benchmark::DoNotOptimize(copy.what);
	}
	state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_Copy);

void
BM_FindEveryField(benchmark::State& state)
{
	BMessage message = mixed_message();
	std::vector<std::string> names;
	for (int i = 0; i < 1000; i++)
		names.push_back("field::" + std::to_string(i));
	for (auto _ : state) {
		for (const std::string& name : names) {
			type_code type;
			benchmark::DoNotOptimize(message.GetInfo(name.c_str(), &type));
		}
	}
	state.SetItemsProcessed((int64_t)state.iterations() * 1000);
}
BENCHMARK(BM_FindEveryField);

// Many one-item int32 fields, named as in the mixed message: what they take in memory once
// unflattened, against their flattened size.
void
BM_SmallFieldMemory(benchmark::State& state)
{
	BMessage message('smal');
	for (int i = 0; i < 1000; i++)
		message.AddInt32(("field::" + std::to_string(i)).c_str(), i);
	std::vector<char> buffer = flatten(message);
	const int kCopies = 200;
	double ratio = 0;
	for (auto _ : state) {
		std::vector<std::unique_ptr<BMessage>> copies;
		copies.reserve(kCopies);
		size_t before = heap_in_use();
		for (int i = 0; i < kCopies; i++) {
			copies.push_back(std::make_unique<BMessage>());
			copies.back()->Unflatten(buffer.data(), (ssize_t)buffer.size());
		}
		size_t after = heap_in_use();
		ratio = (double)(after - before) / ((double)buffer.size() * kCopies);
	}
	state.counters["flat_bytes_per_field"] = (double)buffer.size() / 1000;
	state.counters["memory_vs_flat"] = ratio;
}
BENCHMARK(BM_SmallFieldMemory)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
