# Fragment of the app_frame build: target_sources(app_frame PRIVATE ...) and list(APPEND app_frame_TEST_SOURCES ...).
