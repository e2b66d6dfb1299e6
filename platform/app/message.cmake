# BMessage and its flattened format.
target_sources(kits PRIVATE
	app/Message.cpp
	app/MessageField.cpp
	app/MessageFormat.cpp
)
list(APPEND app_TEST_SOURCES
	app/tests/MessageFieldsTest.cpp
	app/tests/MessageFlattenTest.cpp
	app/tests/MessageMemoryTest.cpp
)
