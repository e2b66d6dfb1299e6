# Text editing: arbitrary bytes typed, pasted and deleted in a text view stay valid UTF-8.
kits_add_fuzzer(fuzz_text_edit SOURCES fuzz_text_edit.cpp LIBS kits)
