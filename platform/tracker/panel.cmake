# Tracker kit, file panel: BFilePanel and its window (folder reader, entry list, header).
target_sources(kits PRIVATE
	tracker/FilePanel.cpp
	tracker/panel/FolderReader.cpp
	tracker/panel/PanelList.cpp
	tracker/panel/PanelWindow.cpp
)
list(APPEND tracker_TEST_SOURCES
	tracker/tests/FilePanelTest.cpp
)
