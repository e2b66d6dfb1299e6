# Tracker kit, icons: BNodeInfo's icons, the desktop's icon theme (PNG through libpng, SVG
# through librsvg) and the platform's generic icons.
pkg_check_modules(ICONS_DEPS REQUIRED IMPORTED_TARGET libpng librsvg-2.0 cairo gio-2.0)
target_link_libraries(kits PRIVATE PkgConfig::ICONS_DEPS)
target_sources(kits PRIVATE
	tracker/icons/GenericIcons.cpp
	tracker/icons/IconLookup.cpp
	tracker/icons/IconTheme.cpp
	tracker/icons/NodeInfoIcons.cpp
)
list(APPEND tracker_TEST_LIBS PkgConfig::ICONS_DEPS)
list(APPEND tracker_TEST_SOURCES
	tracker/tests/IconTest.cpp
)
