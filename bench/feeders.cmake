kits_add_bench(bench_feeders SOURCES feeders_bench.cpp LIBS corvale_lib)
