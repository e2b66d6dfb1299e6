# Support kit: result codes, streams, strings, lists, locks.
target_sources(kits PRIVATE
	support/DataIO.cpp
	support/Debug.cpp
	support/Errors.cpp
)
list(APPEND support_TEST_SOURCES
	support/tests/DataIOTest.cpp
)
