# Names in the thumbnail index page and the proposed snapshot name.
kits_add_fuzzer(fuzz_thumbnail_index_names SOURCES fuzz_thumbnail_index_names.cpp LIBS thumbnails)
