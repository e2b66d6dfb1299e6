# Fuzz targets of the file icons: icon-theme pictures (PNG through libpng, SVG through librsvg)
# read, scaled and converted to CMAP8 as the tracker icons do.
kits_add_fuzzer(fuzz_icon_file SOURCES fuzz_icon_file.cpp LIBS kits)
