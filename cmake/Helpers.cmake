# Build helpers shared by every folder.

macro(kits_setup_toolchain)
	add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-multichar
		-fno-strict-aliasing)
	if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
		add_compile_options(-Wno-four-char-constants -Wno-unknown-warning-option)
	endif()
	if(KITS_SANITIZE)
		add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
			-fno-sanitize-recover=undefined)
		add_link_options(-fsanitize=address,undefined)
	endif()
	if(KITS_FUZZ)
		if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
			message(FATAL_ERROR "KITS_FUZZ needs clang (configure with CXX=clang++ CC=clang)")
		endif()
		add_compile_options(-fsanitize=fuzzer-no-link)
	endif()
endmacro()

# kits_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [X11])
# One test executable per library. Every test runs headless unless it carries the X11 flag;
# those start their own virtual X server and carry the "x11" label.
function(kits_add_test name)
	if(NOT KITS_TESTS)
		return()
	endif()
	cmake_parse_arguments(T "X11" "" "SOURCES;LIBS;LABELS" ${ARGN})
	add_executable(${name} ${T_SOURCES})
	target_link_libraries(${name} PRIVATE kits_testing ${T_LIBS} GTest::gtest GTest::gmock)
	# One label per test: "x11" for those needing an X server, "unit" (or the given one) otherwise.
	# (A list would be split into separate properties by gtest_discover_tests.)
	if(T_X11)
		set(labels x11)
		set(display "KITS_DISPLAY=x11")
	else()
		set(labels unit)
		if(T_LABELS)
			list(GET T_LABELS 0 labels)
		endif()
		set(display "KITS_DISPLAY=headless")
	endif()
	# The environment goes through env(1) as the tests' executor: CMake 3.25's
	# gtest_discover_tests splits an ENVIRONMENT list given in PROPERTIES into separate
	# arguments, so that only its first variable reached the tests.
	# A desktop's HiDPI scale (GDK_SCALE, KITS_SCALE) never reaches the tests: those that want
	# one set it themselves.
	set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR env "${display}" "DISPLAY="
		"KITS_SCALE=" "GDK_SCALE="
		"ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
		"UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
		"LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
	gtest_discover_tests(${name}
		DISCOVERY_MODE PRE_TEST
		DISCOVERY_TIMEOUT 60
		PROPERTIES
			LABELS "${labels}"
			TIMEOUT 300)
endfunction()

# kits_add_bench(<name> SOURCES <files...> [LIBS <targets...>])
function(kits_add_bench name)
	cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
	add_executable(${name} ${B_SOURCES})
	target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
	set_property(GLOBAL APPEND PROPERTY KITS_BENCHES ${name})
endfunction()

# kits_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>] [DICT <file>])
function(kits_add_fuzzer name)
	if(NOT KITS_FUZZ)
		return()
	endif()
	cmake_parse_arguments(F "" "DICT" "SOURCES;LIBS" ${ARGN})
	add_executable(${name} ${F_SOURCES})
	target_link_libraries(${name} PRIVATE ${F_LIBS})
	target_link_options(${name} PRIVATE -fsanitize=fuzzer)
	target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
	set_property(GLOBAL APPEND PROPERTY KITS_FUZZERS ${name})
endfunction()
