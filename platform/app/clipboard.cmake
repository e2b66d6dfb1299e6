# The clipboard over the display's selections.
target_sources(kits PRIVATE
	app/Clipboard.cpp
)
list(APPEND app_TEST_SOURCES
	app/tests/ClipboardTest.cpp
)
list(APPEND display_X11_TEST_SOURCES
	display/tests/X11SelectionTest.cpp
)
