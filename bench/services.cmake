# Benchmarks of one area: kits_add_bench(bench_<name> SOURCES ... LIBS kits).
# Queries against find(1), and the node monitor's delivery rate.
kits_add_bench(bench_services SOURCES services_bench.cpp LIBS kits)
