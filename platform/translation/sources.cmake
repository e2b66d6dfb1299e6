# Translation kit: decoding and encoding images through the codec table in codecs/ (libjpeg-turbo,
# libpng, giflib, libwebp, libtiff; BMP and PNM our own), the roster, bitmap streams.
pkg_check_modules(KITS_JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(KITS_WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(KITS_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
find_library(KITS_GIF_LIBRARY gif REQUIRED)
target_sources(kits PRIVATE
	translation/BitmapStream.cpp
	translation/TranslationUtils.cpp
	translation/TranslatorRoster.cpp
	translation/codecs/Codec.cpp
	translation/codecs/BmpCodec.cpp
	translation/codecs/GifCodec.cpp
	translation/codecs/JpegCodec.cpp
	translation/codecs/PngCodec.cpp
	translation/codecs/PnmCodec.cpp
	translation/codecs/TiffCodec.cpp
	translation/codecs/WebpCodec.cpp
)
target_link_libraries(kits PRIVATE PkgConfig::KITS_JPEG PkgConfig::KITS_WEBP PkgConfig::KITS_TIFF
	PkgConfig::KITS_PNG ${KITS_GIF_LIBRARY})

list(APPEND translation_TEST_SOURCES
	translation/tests/TranslationTest.cpp
)
list(APPEND translation_TEST_LIBS z)
