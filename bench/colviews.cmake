# Column list views with 1 000 and 100 000 rows of four columns: sort and reverse (against
# std::sort of the keys), scroll by a page, redraw the rows in view, resize a column.
kits_add_bench(bench_colviews SOURCES colviews_bench.cpp LIBS column_list)
