# Resources of program files, what a program file says about itself, the application's set.
target_sources(kits PRIVATE
	app/AppResources.cpp
	storage/AppFileInfo.cpp
	storage/Resources.cpp
	storage/resources/ResourceFormat.cpp
)
list(APPEND storage_TEST_SOURCES
	storage/tests/AddOnTest.cpp
	storage/tests/ResourcesTest.cpp
)

if(KITS_TESTS)
	# Two programs built exactly like the suite's, with the same global names: the add-on
	# tests load them into the test executable, which defines those names too and exports
	# its own symbols (so a wrong binding would show).
	foreach(which A B)
		string(TOLOWER ${which} lower)
		kits_add_program(test_program_${lower} NO_INSTALL
			IMAGE TestProgram${which}
			SOURCES storage/tests/programs/TestProgram.cpp
			RESOURCES storage/tests/programs/test_${lower}.rdesc)
		target_compile_definitions(test_program_${lower}_image PRIVATE
			TEST_PROGRAM_NAME="${which}"
			TEST_PROGRAM_SIGNATURE="application/x-vnd.Corvale-TestProgram${which}")
	endforeach()

	function(kits_resources_wire_tests)
		if(TARGET storage_tests)
			add_dependencies(storage_tests test_program_a test_program_b corvale_addon_host
				corvale_rc)
			set_target_properties(storage_tests PROPERTIES ENABLE_EXPORTS ON)
			target_compile_definitions(storage_tests PRIVATE
				KITS_TEST_PROGRAM_A="$<TARGET_FILE:test_program_a_image>"
				KITS_TEST_PROGRAM_B="$<TARGET_FILE:test_program_b_image>"
				KITS_TEST_LAUNCHER_A="$<TARGET_FILE:test_program_a>"
				KITS_TEST_LAUNCHER_B="$<TARGET_FILE:test_program_b>"
				KITS_ADDON_HOST="$<TARGET_FILE:corvale_addon_host>"
				KITS_ARTWORK_FOLDER="${KITS_ARTWORK_DIR}"
				KITS_RESOURCE_COMPILER="$<TARGET_FILE:corvale_rc>")
		endif()
	endfunction()
	cmake_language(DEFER CALL kits_resources_wire_tests)
endif()
