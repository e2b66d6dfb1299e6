# Interface kit, drawing side: geometry, colour, bitmaps, the rasteriser, fonts.
pkg_check_modules(KITS_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(KITS_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(KITS_ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(KITS_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
target_link_libraries(kits PRIVATE PkgConfig::KITS_FREETYPE PkgConfig::KITS_FONTCONFIG
	PkgConfig::KITS_ZLIB PkgConfig::KITS_PIXMAN)
target_sources(kits PRIVATE
	interface/Geometry.cpp
	interface/GraphicsDefs.cpp
	interface/InterfaceDefs.cpp
	interface/Region.cpp
	interface/Bitmap.cpp
	interface/BitmapArchive.cpp
	interface/FontTruncation.cpp
	interface/Font.cpp
	interface/font/FontEngine.cpp
	interface/painter/Painter.cpp
	interface/painter/PainterBitmaps.cpp
	interface/painter/PainterText.cpp
)
list(APPEND interface_TEST_SOURCES
	interface/tests/DesktopFontsTest.cpp
	interface/tests/RegionTest.cpp
	interface/tests/ColorTest.cpp
	interface/tests/PainterTest.cpp
	interface/tests/BitmapTest.cpp
	interface/tests/BitmapArchiveTest.cpp
	interface/tests/FontTest.cpp
)
