# The thumbnail grid with 10 000 items: layout after a wrap-width change, hit tests, redraw of
# one screenful, selecting many items.
kits_add_bench(bench_thumbgrid SOURCES thumbgrid_bench.cpp LIBS thumbnails)
