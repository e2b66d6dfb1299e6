# Fuzz targets; each area adds its own with kits_add_fuzzer.
