# The browser's panes: the universal pane and the list pane, the multi-column and split panes.
target_sources(corvale_browser PRIVATE
	UniversalListView.cpp
	MultiListView.cpp
	SplitBrowserPane.cpp
)
target_link_libraries(corvale_browser PUBLIC thumbnails corvale_lib layout)
kits_add_test(corvale_panes_tests SOURCES
	tests/UniversalListViewTest.cpp
	tests/MultiListViewTest.cpp
	tests/SplitBrowserPaneTest.cpp
	LIBS corvale_browser)
