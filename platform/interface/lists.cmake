# Interface kit, lists: list items (the list views build on them).
target_sources(kits PRIVATE
	interface/ListItem.cpp
)
list(APPEND interface_TEST_SOURCES
	interface/tests/ListItemTest.cpp
)
