# The roster: installed and running programs, launching, messaging between processes, and the
# bridge from the platform's own applications to the desktop's.
pkg_check_modules(ROSTER_GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
target_sources(kits PRIVATE
	app/Roster.cpp
	app/roster/Transport.cpp
	app/bridge/DesktopBridge.cpp
)
target_link_libraries(kits PRIVATE PkgConfig::ROSTER_GIO)
list(APPEND app_TEST_SOURCES
	app/tests/RosterTest.cpp
	app/tests/BridgeTest.cpp
)

if(KITS_TESTS)
	# A single-launch program that writes down what it receives, for the roster's tests; its
	# install rules (under a component of its own, never part of a plain install) are what the
	# install test checks.
	kits_add_program(roster_test_program TEST_INSTALL
		IMAGE RosterTestProgram
		SOURCES app/tests/programs/RosterProgram.cpp
		RESOURCES app/tests/programs/roster_program.rdesc
		LAUNCHER_NAME roster-test-program
		DESKTOP_NAME "Roster Test Program"
		DESKTOP_COMMENT "Writes down what it receives"
		MIME_TYPES inode/directory image/png
		ICONS "48=${KITS_ARTWORK_DIR}/velmora-48.png;256=${KITS_ARTWORK_DIR}/velmora-256.png")

	function(kits_roster_wire_tests)
		if(TARGET app_tests)
			add_dependencies(app_tests roster_test_program)
			target_compile_definitions(app_tests PRIVATE
				KITS_ROSTER_PROGRAM="$<TARGET_FILE:roster_test_program>"
				KITS_ROSTER_PROGRAM_DIR="$<TARGET_FILE_DIR:roster_test_program>")
		endif()
	endfunction()
	cmake_language(DEFER CALL kits_roster_wire_tests)

	add_test(NAME roster_install
		COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
			-DCOMPONENT=roster_test_program -DLAUNCHER=roster-test-program
			-DIMAGE=RosterTestProgram
			-P ${CMAKE_CURRENT_SOURCE_DIR}/app/tests/InstallTest.cmake)
	set_tests_properties(roster_install PROPERTIES LABELS unit)
endif()
