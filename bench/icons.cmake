# File icons: tracker icons of a large mixed folder, and the cached type-icon path.
kits_add_bench(bench_icons SOURCES icons_bench.cpp LIBS kits)
