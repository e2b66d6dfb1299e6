# Programs: each is a program image (a shared object holding all of its code and its
# resources, exporting only main and process_refs) and a launcher executable linked with it.
# The image is what the add-on folders hold, so the same file runs as an application (through
# the launcher) and inside another program as a Tracker add-on (load_add_on + process_refs).
#
# kits_add_program(<name>
#     IMAGE <file name>          the image's file name, as the add-on menu lists it ("Corvale")
#     SOURCES <files...>
#     RESOURCES <description>    the resource description (see tools/ResourceCompiler.cpp)
#     [LIBS <targets...>]        linked into the image (static libraries: hidden, copied in)
#     [RESOURCE_DIRS <dirs...>]  more folders for the files the description names
#     [NO_LAUNCHER] [NO_INSTALL])
#
# Targets: <name> (the launcher, in <build>/bin) and <name>_image (in
# <build>/add-ons/Tracker). Both files carry the resource container in their ".corvale.rsrc"
# section. The image is linked with a version script that keeps every other symbol local, so
# two programs loaded into one process never bind to each other's globals; with GCC, static
# locals are not made STB_GNU_UNIQUE (that would keep an image from ever unloading).
# Installed: the image into lib/corvale/add-ons/Tracker (the system add-on folder, which the
# add-on menu reads), the launcher into bin.

set(KITS_PROGRAM_ADDON_DIR "lib/corvale/add-ons/Tracker")
set(KITS_PROGRAM_TOOLS_DIR "${CMAKE_CURRENT_LIST_DIR}/../tools")

function(_kits_program_wire_artwork target)
	if(TARGET kits_artwork)
		add_dependencies(${target} kits_artwork)
	endif()
endfunction()

function(kits_add_program name)
	cmake_parse_arguments(P "NO_LAUNCHER;NO_INSTALL" "IMAGE;RESOURCES"
		"SOURCES;LIBS;RESOURCE_DIRS" ${ARGN})
	if(NOT P_IMAGE OR NOT P_SOURCES OR NOT P_RESOURCES)
		message(FATAL_ERROR "kits_add_program(${name}): IMAGE, SOURCES and RESOURCES are needed")
	endif()
	get_filename_component(description "${P_RESOURCES}" ABSOLUTE)
	set(container "${CMAKE_CURRENT_BINARY_DIR}/${name}.rsrc")
	set(folders "")
	foreach(folder IN LISTS P_RESOURCE_DIRS KITS_ARTWORK_DIR)
		list(APPEND folders -I "${folder}")
	endforeach()
	add_custom_command(OUTPUT "${container}"
		COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
			$<TARGET_FILE:corvale_rc> ${folders} -d "${container}.d" -o "${container}"
			"${description}"
		DEPENDS corvale_rc "${description}"
		DEPFILE "${container}.d"
		COMMENT "Resources of ${name}"
		VERBATIM)
	add_custom_target(${name}_resources DEPENDS "${container}")
	# The artwork is made in a folder read after some programs (the test programs).
	cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\"
		CALL _kits_program_wire_artwork ${name}_resources)")

	set(exports "${CMAKE_CURRENT_BINARY_DIR}/${name}.exports")
	file(WRITE "${exports}" "{\n\tglobal:\n\t\tmain;\n\t\tprocess_refs;\n\tlocal:\n\t\t*;\n};\n")

	set(image ${name}_image)
	add_library(${image} SHARED ${P_SOURCES})
	target_link_libraries(${image} PRIVATE kits ${P_LIBS})
	target_link_options(${image} PRIVATE "-Wl,--version-script=${exports}" "-Wl,-Bsymbolic")
	target_compile_options(${image} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
	set_target_properties(${image} PROPERTIES
		OUTPUT_NAME "${P_IMAGE}" PREFIX "" SUFFIX ""
		LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/add-ons/Tracker"
		LINK_DEPENDS "${exports};${container}"
		INSTALL_RPATH "$ORIGIN/../../..;${CMAKE_INSTALL_PREFIX}/lib")
	add_dependencies(${image} ${name}_resources)
	add_custom_command(TARGET ${image} POST_BUILD
		COMMAND ${CMAKE_OBJCOPY} --remove-section .corvale.rsrc
			--add-section ".corvale.rsrc=${container}" $<TARGET_FILE:${image}>
		VERBATIM)

	if(NOT P_NO_LAUNCHER)
		add_executable(${name} "${KITS_PROGRAM_TOOLS_DIR}/Launcher.cpp")
		target_link_libraries(${name} PRIVATE ${image})
		set_target_properties(${name} PROPERTIES
			RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin"
			LINK_DEPENDS "${container}"
			INSTALL_RPATH "$ORIGIN/../${KITS_PROGRAM_ADDON_DIR};$ORIGIN/../lib")
		add_dependencies(${name} ${name}_resources)
		add_custom_command(TARGET ${name} POST_BUILD
			COMMAND ${CMAKE_OBJCOPY} --remove-section .corvale.rsrc
				--add-section ".corvale.rsrc=${container}" $<TARGET_FILE:${name}>
			VERBATIM)
	endif()

	if(NOT P_NO_INSTALL)
		install(TARGETS ${image} LIBRARY DESTINATION "${KITS_PROGRAM_ADDON_DIR}")
		if(NOT P_NO_LAUNCHER)
			install(TARGETS ${name} RUNTIME DESTINATION bin)
		endif()
	endif()
endfunction()
