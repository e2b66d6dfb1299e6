# Message and type naming.
target_sources(app_frame PRIVATE
	MessageNames.cpp
)
list(APPEND app_frame_TEST_SOURCES
	tests/MessageNamesTest.cpp
)
