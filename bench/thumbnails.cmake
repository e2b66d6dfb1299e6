pkg_check_modules(BENCH_JPEG IMPORTED_TARGET libjpeg)
if(BENCH_JPEG_FOUND)
	kits_add_bench(bench_thumbnails SOURCES thumbnails_bench.cpp LIBS thumbnail_lib PkgConfig::BENCH_JPEG)
endif()
