# Window redraws as frames per second, headless and on X11 under a private Xvfb.
kits_add_bench(bench_windows SOURCES windows_bench.cpp LIBS kits kits_testing)
