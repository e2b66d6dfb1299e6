# Fuzz targets of one area: kits_add_fuzzer(fuzz_<name> SOURCES ... LIBS kits).
