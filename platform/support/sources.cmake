# Support kit: result codes, streams, strings, lists, locks, byte order.
target_sources(kits PRIVATE
	support/ByteOrder.cpp
	support/DataIO.cpp
	support/Debug.cpp
	support/Errors.cpp
	support/List.cpp
	support/Locker.cpp
	support/String.cpp
)
list(APPEND support_TEST_SOURCES
	support/tests/AtomicTest.cpp
	support/tests/ByteOrderTest.cpp
	support/tests/DataIOTest.cpp
	support/tests/ListTest.cpp
	support/tests/LockerTest.cpp
	support/tests/StringTest.cpp
)
