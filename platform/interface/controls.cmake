# Interface kit, widgets: controls, scrolling, alerts and the modal wait they share.
target_sources(kits PRIVATE
	interface/Alert.cpp
	interface/Box.cpp
	interface/Button.cpp
	interface/CheckBox.cpp
	interface/Control.cpp
	interface/ControlLook.cpp
	interface/ModalLoop.cpp
	interface/ScrollBar.cpp
	interface/ScrollView.cpp
	interface/Slider.cpp
	interface/StatusBar.cpp
	interface/StringView.cpp
)
list(APPEND interface_TEST_SOURCES
	interface/tests/ControlTest.cpp
	interface/tests/ScrollTest.cpp
	interface/tests/AlertTest.cpp
)
