# Decoding through the Translation Kit against the codec libraries used directly, and JPEG
# encoding against cjpeg.
pkg_check_modules(BENCH_CODECS REQUIRED IMPORTED_TARGET libjpeg libpng)
kits_add_bench(bench_translation SOURCES translation_bench.cpp LIBS kits PkgConfig::BENCH_CODECS)
