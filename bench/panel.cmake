# The file panel on a folder of 100 000 entries: first rows, all rows, the window's answers meanwhile.
kits_add_bench(bench_panel SOURCES panel_bench.cpp LIBS kits)
