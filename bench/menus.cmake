# Opening a long pop-up menu.
kits_add_bench(bench_menus SOURCES menus_bench.cpp LIBS kits kits_testing)
