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
#     [LAUNCHER_NAME <file name>] the launcher's file name (default <name>)
#     [DESKTOP_NAME <text>]      a desktop entry with this Name= (and the launcher as Exec)
#     [DESKTOP_COMMENT <text>] [CATEGORIES <list;>] [MIME_TYPES <list;>]
#     [ICONS <size>=<png>...]    icons for the hicolor theme, under the launcher's name
#     [NO_LAUNCHER] [NO_INSTALL]
#     [TEST_INSTALL])            install rules in a component of the program's name that a
#                                plain install leaves out (for the install tests)
#
# Targets: <name> (the launcher, in <build>/bin) and <name>_image (in
# <build>/add-ons/Tracker). Both files carry the resource container in their ".corvale.rsrc"
# section. The image is linked with a version script that keeps every other symbol local, so
# two programs loaded into one process never bind to each other's globals; with GCC, static
# locals are not made STB_GNU_UNIQUE (that would keep an image from ever unloading).
# Installed: the image into lib/corvale/add-ons/Tracker (the system add-on folder, which the
# add-on menu reads), the launcher into bin, the desktop entry into share/applications (made at
# install time, so that Exec names the launcher under the prefix actually installed to) and the
# icons into share/icons/hicolor/<size>x<size>/apps. `make install PREFIX=... DESTDIR=...`.

set(KITS_PROGRAM_ADDON_DIR "lib/corvale/add-ons/Tracker")
set(KITS_PROGRAM_TOOLS_DIR "${CMAKE_CURRENT_LIST_DIR}/../tools")

function(_kits_program_wire_artwork target)
	if(TARGET kits_artwork)
		add_dependencies(${target} kits_artwork)
	endif()
endfunction()

function(kits_add_program name)
	cmake_parse_arguments(P "NO_LAUNCHER;NO_INSTALL;TEST_INSTALL"
		"IMAGE;RESOURCES;LAUNCHER_NAME;DESKTOP_NAME;DESKTOP_COMMENT"
		"SOURCES;LIBS;RESOURCE_DIRS;CATEGORIES;MIME_TYPES;ICONS" ${ARGN})
	if(NOT P_LAUNCHER_NAME)
		set(P_LAUNCHER_NAME ${name})
	endif()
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
			OUTPUT_NAME "${P_LAUNCHER_NAME}"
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
		_kits_program_install(${name})
	endif()
endfunction()

# The install rules of a program (the variables of kits_add_program are visible here).
macro(_kits_program_install name)
	if(P_TEST_INSTALL)
		set(component COMPONENT ${name} EXCLUDE_FROM_ALL)
	else()
		set(component "")
	endif()
	install(TARGETS ${name}_image LIBRARY DESTINATION "${KITS_PROGRAM_ADDON_DIR}" ${component})
	if(NOT P_NO_LAUNCHER)
		install(TARGETS ${name} RUNTIME DESTINATION bin ${component})
		if(P_DESKTOP_NAME)
			if(NOT P_CATEGORIES)
				set(P_CATEGORIES "Utility")
			endif()
			list(JOIN P_CATEGORIES ";" categories)
			list(JOIN P_MIME_TYPES ";" types)
			set(entry "[Desktop Entry]\nType=Application\nName=${P_DESKTOP_NAME}\n")
			if(P_DESKTOP_COMMENT)
				string(APPEND entry "Comment=${P_DESKTOP_COMMENT}\n")
			endif()
			string(APPEND entry "Exec=@PREFIX@/bin/${P_LAUNCHER_NAME} %F\n")
			string(APPEND entry "Icon=${P_LAUNCHER_NAME}\nTerminal=false\n")
			string(APPEND entry "Categories=${categories};\n")
			if(types)
				string(APPEND entry "MimeType=${types};\n")
			endif()
			set(template "${CMAKE_CURRENT_BINARY_DIR}/${P_LAUNCHER_NAME}.desktop.in")
			file(WRITE "${template}" "${entry}")
			install(CODE "
				set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications\")
				message(STATUS \"Installing: \${folder}/${P_LAUNCHER_NAME}.desktop\")
				file(READ \"${template}\" entry)
				string(REPLACE \"@PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" entry \"\${entry}\")
				file(MAKE_DIRECTORY \"\${folder}\")
				file(WRITE \"\${folder}/${P_LAUNCHER_NAME}.desktop\" \"\${entry}\")"
				${component})
		endif()
		foreach(icon IN LISTS P_ICONS)
			string(REGEX MATCH "^([0-9]+)=(.+)$" matched "${icon}")
			if(NOT matched)
				message(FATAL_ERROR "kits_add_program(${name}): icon \"${icon}\" is not SIZE=FILE")
			endif()
			install(FILES "${CMAKE_MATCH_2}"
				DESTINATION "share/icons/hicolor/${CMAKE_MATCH_1}x${CMAKE_MATCH_1}/apps"
				RENAME "${P_LAUNCHER_NAME}.png" ${component})
		endforeach()
	endif()
endmacro()
