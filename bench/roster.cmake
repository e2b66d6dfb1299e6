# The roster: a messenger round trip between two processes, and a second launch handing its
# files to the running instance (with the roster's test program, made when tests are).
if(TARGET roster_test_program)
	kits_add_bench(bench_roster SOURCES roster_bench.cpp LIBS kits)
	add_dependencies(bench_roster roster_test_program)
	target_compile_definitions(bench_roster PRIVATE
		KITS_ROSTER_PROGRAM="$<TARGET_FILE:roster_test_program>"
		KITS_ROSTER_PROGRAM_DIR="$<TARGET_FILE_DIR:roster_test_program>")
endif()
