# Benchmarks of one area: kits_add_bench(bench_<name> SOURCES ... LIBS kits).
kits_add_bench(bench_storage SOURCES storage_bench.cpp LIBS kits)
