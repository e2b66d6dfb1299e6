# Thumbnail entry items from the corpus's JPEGs: one core against gdk-pixbuf-thumbnailer, all
# cores against a 1/8-scale decode on all cores.
kits_add_bench(bench_thumbpane SOURCES thumbpane_bench.cpp LIBS thumbnails kits_testing)
