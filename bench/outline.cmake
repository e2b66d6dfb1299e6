# The outline entry list view on $CORPUS/big/flat: first batch, all rows, the window's answers.
kits_add_bench(bench_outline SOURCES outline_bench.cpp LIBS corvale_lib kits_testing)
