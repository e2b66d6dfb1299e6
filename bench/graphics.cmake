# Benchmarks of one area: kits_add_bench(bench_<name> SOURCES ... LIBS kits).
# The rasteriser side by side with pixman, cairo and memset/memcpy (the peers of the ratios).
pkg_check_modules(BENCH_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
pkg_check_modules(BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft)
pkg_check_modules(BENCH_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
kits_add_bench(bench_graphics SOURCES graphics_bench.cpp LIBS kits PkgConfig::BENCH_PIXMAN
	PkgConfig::BENCH_CAIRO PkgConfig::BENCH_FREETYPE)
