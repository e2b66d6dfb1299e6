# Display kit: the narrow display interface, its headless back end (tests) and X11 (users).
pkg_check_modules(KITS_X11 REQUIRED IMPORTED_TARGET x11 xext xrandr xcursor xfixes)
pkg_check_modules(KITS_PNG REQUIRED IMPORTED_TARGET libpng)
target_sources(kits PRIVATE
	display/Display.cpp
	display/Png.cpp
	display/headless/HeadlessDisplay.cpp
	display/x11/X11Display.cpp
	display/x11/ProgramIcon.cpp
)
target_link_libraries(kits PRIVATE PkgConfig::KITS_X11 PkgConfig::KITS_PNG)

list(APPEND display_TEST_SOURCES
	display/tests/HeadlessDisplayTest.cpp
)
list(APPEND display_X11_TEST_SOURCES
	display/tests/X11DisplayTest.cpp
	display/tests/X11IdentityTest.cpp
)
pkg_check_modules(KITS_XTST REQUIRED IMPORTED_TARGET xtst)
list(APPEND display_TEST_LIBS PkgConfig::KITS_X11 PkgConfig::KITS_XTST)

# A window with a few views to look at (not installed): kits_demo.
add_executable(kits_demo display/demo/demo.cpp)
target_link_libraries(kits_demo PRIVATE kits)

if(KITS_TESTS)
	# A program with resources and an icon, run by the X11 identity tests.
	kits_add_program(test_window_program NO_INSTALL
		IMAGE TestWindowProgram
		SOURCES display/tests/programs/WindowProgram.cpp
		RESOURCES display/tests/programs/window_program.rdesc)
	function(kits_display_wire_tests)
		if(TARGET display_x11_tests)
			add_dependencies(display_x11_tests test_window_program)
			target_compile_definitions(display_x11_tests PRIVATE
				KITS_TEST_WINDOW_PROGRAM="$<TARGET_FILE:test_window_program>")
		endif()
	endfunction()
	cmake_language(DEFER CALL kits_display_wire_tests)
endif()
