# Redrawing a window full of controls, headless and on X11 under a private Xvfb.
kits_add_bench(bench_controls SOURCES controls_bench.cpp LIBS kits kits_testing)
