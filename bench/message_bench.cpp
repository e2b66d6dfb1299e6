// Throughput of flattening and unflattening a large settings-like message, and of name
// look-up in it.
#include <app/Message.h>

#include <benchmark/benchmark.h>

#include <string>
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
	std::vector<char> buffer((size_t)message.FlattenedSize());
	message.Flatten(buffer.data(), (ssize_t)buffer.size());
	for (auto _ : state) {
		BMessage back;
		benchmark::DoNotOptimize(back.Unflatten(buffer.data(), (ssize_t)buffer.size()));
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)buffer.size());
	state.SetItemsProcessed((int64_t)state.iterations());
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

} // namespace

BENCHMARK_MAIN();
