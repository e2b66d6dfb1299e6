# Interface kit, lists: list items, list views and outline lists.
target_sources(kits PRIVATE
	interface/ListItem.cpp
	interface/ListView.cpp
	interface/OutlineListView.cpp
)
list(APPEND interface_TEST_SOURCES
	interface/tests/ListItemTest.cpp
	interface/tests/ListViewTest.cpp
)
# Interface kit, text: text views and text controls.
target_sources(kits PRIVATE
	interface/TextView.cpp
	interface/TextControl.cpp
)
list(APPEND interface_TEST_SOURCES
	interface/tests/TextViewTest.cpp
)
