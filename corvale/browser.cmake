# The browser window, its commands and the application, then the program (and Tracker add-on).
target_sources(corvale_browser PRIVATE
	BrowserPanes.cpp
	MyWindow.cpp
	Dispatcher.cpp
	MyApplication.cpp
)
target_link_libraries(corvale_browser PUBLIC standard_app corvale_lib slide_show widgets_extra
	thumbnails)

kits_add_program(corvale
	IMAGE Corvale
	SOURCES main.cpp
	LIBS corvale_browser
	RESOURCES ${PROJECT_SOURCE_DIR}/artwork/corvale.rdesc
	DESKTOP_NAME "Corvale"
	DESKTOP_COMMENT "Browse folders and the entries in them"
	CATEGORIES "System;FileManager;"
	MIME_TYPES "inode/directory")

kits_add_test(corvale_window_tests SOURCES tests/BrowserWindowTest.cpp LIBS corvale_browser)
if(TARGET corvale_window_tests)
	# An add-on that reports what it was handed.
	kits_add_program(corvale_reporting_addon NO_INSTALL NO_LAUNCHER
		IMAGE ReportingAddOn
		SOURCES tests/programs/ReportingAddOn.cpp
		RESOURCES tests/programs/reporting_addon.rdesc)
	add_dependencies(corvale_window_tests corvale_reporting_addon_image roster_test_program)
	target_compile_definitions(corvale_window_tests PRIVATE
		REPORTING_ADDON="$<TARGET_FILE:corvale_reporting_addon_image>"
		ROSTER_PROGRAM_DIR="$<TARGET_FILE_DIR:roster_test_program>")
endif()
kits_add_test(corvale_addon_tests SOURCES tests/BrowserAddOnTest.cpp LIBS corvale_browser)
if(TARGET corvale_addon_tests)
	target_compile_definitions(corvale_addon_tests PRIVATE
		CORVALE_IMAGE="$<TARGET_FILE:corvale_image>")
	add_dependencies(corvale_addon_tests corvale_image)
endif()
# A folder on a stalled mount: a FUSE file system of the test's own.
pkg_check_modules(CORVALE_FUSE IMPORTED_TARGET fuse3)
if(CORVALE_FUSE_FOUND)
	kits_add_test(corvale_stall_tests
		SOURCES tests/BrowserStallTest.cpp tests/StalledMount.cpp
		LIBS corvale_browser PkgConfig::CORVALE_FUSE)
endif()
kits_add_test(corvale_x11_tests SOURCES tests/BrowserX11Test.cpp X11)
if(TARGET corvale_x11_tests)
	target_compile_definitions(corvale_x11_tests PRIVATE CORVALE_LAUNCHER="$<TARGET_FILE:corvale>")
	pkg_check_modules(CORVALE_X11 REQUIRED IMPORTED_TARGET x11)
	target_link_libraries(corvale_x11_tests PRIVATE PkgConfig::CORVALE_X11)
	add_dependencies(corvale_x11_tests corvale)
endif()
