kits_add_bench(bench_sizes SOURCES sizes_bench.cpp LIBS corvale_lib)
