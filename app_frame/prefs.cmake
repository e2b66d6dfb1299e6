# The preferences store.
target_sources(app_frame PRIVATE
	StandardPrefs.cpp
)
list(APPEND app_frame_TEST_SOURCES
	tests/StandardPrefsTest.cpp
)
