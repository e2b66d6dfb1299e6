# Support kit: basic types, result codes, streams, strings, lists, locks, archiving.
target_sources(kits PRIVATE
	support/DataIO.cpp
	support/Debug.cpp
	support/Errors.cpp
)

kits_add_test(support_tests SOURCES
	support/tests/DataIOTest.cpp
)
