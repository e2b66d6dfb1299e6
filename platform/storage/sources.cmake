# Storage kit, files side: refs, entries, nodes and attributes, folders, volumes.
target_sources(kits PRIVATE
	storage/AttributeCollection.cpp
	storage/AttributeStore.cpp
	storage/BaseDirectories.cpp
	storage/Directory.cpp
	storage/Entry.cpp
	storage/EntryList.cpp
	storage/EntryLook.cpp
	storage/EntryRef.cpp
	storage/File.cpp
	storage/FindDirectory.cpp
	storage/MountTable.cpp
	storage/Node.cpp
	storage/NodeInfo.cpp
	storage/Path.cpp
	storage/PathRegistry.cpp
	storage/Statable.cpp
	storage/StoragePrivate.cpp
	storage/SymLink.cpp
	storage/Trash.cpp
	storage/Volume.cpp
	storage/VolumeRoster.cpp
	storage/fs_info.cpp
)
set_source_files_properties(storage/FindDirectory.cpp PROPERTIES
	COMPILE_DEFINITIONS "KITS_INSTALL_PREFIX=\"${CMAKE_INSTALL_PREFIX}\"")

find_package(SQLite3 REQUIRED)
pkg_check_modules(STORAGE_GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(STORAGE_ZLIB REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(kits PRIVATE SQLite::SQLite3 PkgConfig::STORAGE_GIO PkgConfig::STORAGE_ZLIB)

list(APPEND storage_TEST_SOURCES
	storage/tests/AttributeProcessTest.cpp
	storage/tests/AttributeTest.cpp
	storage/tests/DirectoryTest.cpp
	storage/tests/EntryLookTest.cpp
	storage/tests/EntryTest.cpp
	storage/tests/PathTest.cpp
	storage/tests/StorageTestSupport.cpp
	storage/tests/VolumeTest.cpp
	storage/tests/BaseDirectoriesTest.cpp
	storage/tests/AttributeManifestTest.cpp
)
# The attribute tests look into the overflow database and hold it as another process would.
list(APPEND storage_TEST_LIBS SQLite::SQLite3)

# The separate writer process of the crash and concurrency tests; the tests find it next to
# their own executable.
if(KITS_TESTS)
	add_executable(storage_attr_worker storage/tests/AttributeWorker.cpp)
	target_link_libraries(storage_attr_worker PRIVATE kits)
endif()

# The manifest tests run corvale-attr as another account would.
function(kits_storage_wire_attr_tool)
	if(TARGET storage_tests AND TARGET corvale_attr)
		add_dependencies(storage_tests corvale_attr)
		target_compile_definitions(storage_tests PRIVATE
			KITS_ATTR_TOOL="$<TARGET_FILE:corvale_attr>")
	endif()
endfunction()
if(KITS_TESTS)
	cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL kits_storage_wire_attr_tool)
endif()
