# Fuzz targets of the core's other flattened forms: refs, messenger items, bitmap archives.
kits_add_fuzzer(fuzz_ref_unflatten SOURCES fuzz_ref_unflatten.cpp LIBS kits)
kits_add_fuzzer(fuzz_messenger_items SOURCES fuzz_messenger_items.cpp LIBS kits)
kits_add_fuzzer(fuzz_bitmap_archive SOURCES fuzz_bitmap_archive.cpp LIBS kits)
