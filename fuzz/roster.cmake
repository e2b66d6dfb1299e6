# Fuzz targets of one area: kits_add_fuzzer(fuzz_<name> SOURCES ... LIBS kits).
kits_add_fuzzer(fuzz_roster_frames SOURCES fuzz_roster_frames.cpp LIBS kits)
