kits_add_bench(bench_quillet SOURCES quillet_bench.cpp LIBS app_frame kits_testing)
if(TARGET bench_quillet)
	target_compile_definitions(bench_quillet PRIVATE
		QUILLET_IMAGE="$<TARGET_FILE:quillet_image>"
		FRAME_EXAMPLE_IMAGE="$<TARGET_FILE:frame_example_image>")
	add_dependencies(bench_quillet quillet_image frame_example_image)
endif()
