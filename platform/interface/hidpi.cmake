# Drawing on displays of a scale above 1 (HiDPI screens); the code lives in the painter, the
# windows and the display back ends.
list(APPEND interface_TEST_SOURCES
	interface/tests/HiDpiTest.cpp
	interface/tests/ScaledPainterTest.cpp
)
list(APPEND interface_X11_TEST_SOURCES
	interface/tests/X11HiDpiTest.cpp
)
