# Benchmarks of the core runtime and the loopers.
kits_add_bench(bench_core SOURCES core_bench.cpp LIBS kits)
