# Interface kit, windows side: windows, views, input, screen and cursors.
target_sources(kits PRIVATE
	interface/BitmapViews.cpp
	interface/Cursor.cpp
	interface/Screen.cpp
	interface/View.cpp
	interface/Window.cpp
	interface/input.cpp
	interface/view_drag.cpp
	interface/view_drawing.cpp
	interface/window_events.cpp
)
list(APPEND interface_TEST_SOURCES
	interface/tests/CursorTest.cpp
	interface/tests/DragTest.cpp
	interface/tests/ScreenTest.cpp
	interface/tests/ViewTest.cpp
	interface/tests/WindowTest.cpp
)
list(APPEND interface_X11_TEST_SOURCES
	interface/tests/X11WindowTest.cpp
)
list(APPEND interface_TEST_LIBS PkgConfig::KITS_X11 PkgConfig::KITS_XTST)
