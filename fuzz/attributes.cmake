# Fuzz targets of one area: kits_add_fuzzer(fuzz_<name> SOURCES ... LIBS kits).
kits_add_fuzzer(fuzz_attribute_values SOURCES fuzz_attribute_values.cpp LIBS kits)
