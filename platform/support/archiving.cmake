# BArchivable and the class registry.
target_sources(kits PRIVATE
	support/Archivable.cpp
)
list(APPEND support_TEST_SOURCES
	support/tests/ArchivableTest.cpp
)

if(KITS_TESTS)
	# A stand-in for an add-on image, loaded and unloaded by the registry's tests. Hidden
	# visibility, like the programs' images, so nothing in it binds to the test executable.
	add_library(archivable_test_addon MODULE support/tests/ArchivableTestAddOn.cpp)
	target_link_libraries(archivable_test_addon PRIVATE kits)
	set_target_properties(archivable_test_addon PROPERTIES
		CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

	# The test executable is made after every fragment has been read.
	function(kits_archiving_wire_tests)
		if(TARGET support_tests)
			add_dependencies(support_tests archivable_test_addon)
			target_compile_definitions(support_tests PRIVATE
				KITS_ARCHIVABLE_TEST_ADDON="$<TARGET_FILE:archivable_test_addon>")
		endif()
	endfunction()
	cmake_language(DEFER CALL kits_archiving_wire_tests)
endif()
