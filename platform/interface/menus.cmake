# Interface kit, menus: BMenu, BMenuBar, BPopUpMenu, BMenuItem and the tracking of open menus.
target_sources(kits PRIVATE
	interface/Menu.cpp
	interface/MenuBar.cpp
	interface/MenuItem.cpp
	interface/PopUpMenu.cpp
	interface/menu/MenuSession.cpp
	interface/menu/MenuTracking.cpp
)
list(APPEND interface_TEST_SOURCES
	interface/tests/MenuTest.cpp
)
target_sources(kits_demo PRIVATE display/demo/demo_menus.cpp)
list(APPEND interface_X11_TEST_SOURCES
	interface/tests/MenuX11Test.cpp
)
