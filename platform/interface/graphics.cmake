# Fragment of the kits build: target_sources(kits PRIVATE ...) and list(APPEND <kit>_TEST_SOURCES ...).
