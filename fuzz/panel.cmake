# The file panel's shown names: any bytes in, valid printable UTF-8 out.
kits_add_fuzzer(fuzz_panel_names SOURCES fuzz_panel_names.cpp LIBS kits)
