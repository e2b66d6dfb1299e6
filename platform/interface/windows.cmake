# Interface kit, windows side: windows, views, input, screen and cursors.
target_sources(kits PRIVATE
	interface/Cursor.cpp
	interface/Screen.cpp
	interface/input.cpp
)
list(APPEND interface_TEST_SOURCES
	interface/tests/CursorTest.cpp
	interface/tests/ScreenTest.cpp
)
