# The browser window on $CORPUS/big/flat: launch to first rows, answers while loading, and
# answers while the folder opened is on a stalled FUSE mount.
pkg_check_modules(BENCH_FUSE IMPORTED_TARGET fuse3)
if(BENCH_FUSE_FOUND)
	kits_add_bench(bench_browser
		SOURCES browser_bench.cpp ${PROJECT_SOURCE_DIR}/corvale/tests/StalledMount.cpp
		LIBS corvale_browser kits_testing PkgConfig::BENCH_FUSE)
endif()
