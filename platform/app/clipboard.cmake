# The clipboard over the display's selections.
target_sources(kits PRIVATE
	app/Clipboard.cpp
)
list(APPEND app_TEST_SOURCES
	app/tests/ClipboardTest.cpp
)
