# List views with 1 000 and 100 000 rows: add, sort, select, scroll, redraw, remove.
kits_add_bench(bench_lists SOURCES lists_bench.cpp LIBS kits kits_testing)
