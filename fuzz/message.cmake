# Fuzz targets of one area: kits_add_fuzzer(fuzz_<name> SOURCES ... LIBS kits).
kits_add_fuzzer(fuzz_message_unflatten SOURCES fuzz_message_unflatten.cpp LIBS kits)
