# Benchmarks of one area: kits_add_bench(bench_<name> SOURCES ... LIBS kits).
