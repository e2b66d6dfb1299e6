# Storage kit, services side: node monitoring, queries and indices, the file-type database.
pkg_check_modules(SERVICES_GIO REQUIRED IMPORTED_TARGET gio-2.0)
target_link_libraries(kits PRIVATE PkgConfig::SERVICES_GIO)
target_sources(kits PRIVATE
	storage/MimeType.cpp
	storage/fs_index.cpp
	storage/MimeTypeIcons.cpp
	storage/MimeTypeMessages.cpp
	storage/NodeMonitor.cpp
	storage/Query.cpp
	storage/mime/ContentSniffer.cpp
	storage/mime/MimeDatabase.cpp
	storage/mime/SharedMimeInfo.cpp
	storage/mime/ShippedTypes.cpp
	storage/monitor/InotifyEngine.cpp
	storage/query/Pattern.cpp
	storage/query/Predicate.cpp
	storage/query/VolumeWalk.cpp
)
list(APPEND storage_TEST_SOURCES
	storage/tests/DesktopTypesTest.cpp
	storage/tests/FsIndexTest.cpp
	storage/tests/InotifyEngineTest.cpp
	storage/tests/MimeTypeMessagesTest.cpp
	storage/tests/MimeTypeTest.cpp
	storage/tests/NodeMonitorTest.cpp
	storage/tests/QueryPredicateTest.cpp
	storage/tests/QueryTest.cpp
	storage/tests/VolumeWalkTest.cpp
)
