kits_add_bench(bench_entries SOURCES entries_bench.cpp LIBS corvale_lib)
