# The browser's universal pane switching its kind on a 10 000-entry folder: the new kind's first
# rows.
kits_add_bench(bench_panes SOURCES panes_bench.cpp LIBS corvale_browser kits_testing)
