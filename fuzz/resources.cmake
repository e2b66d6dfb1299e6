# Fuzz targets of one area: kits_add_fuzzer(fuzz_<name> SOURCES ... LIBS kits).
kits_add_fuzzer(fuzz_resources SOURCES fuzz_resources.cpp LIBS kits)
