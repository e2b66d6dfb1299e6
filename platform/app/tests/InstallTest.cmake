# Installs one program's component with a prefix under DESTDIR, as a packager would, and
# checks what arrived: the launcher, the image, a desktop entry that desktop-file-validate
# accepts and names the launcher under the prefix, and the icons in the hicolor theme.
# cmake -DBUILD=<build> -DCOMPONENT=<name> -DLAUNCHER=<file> -DIMAGE=<file> -P InstallTest.cmake
set(root "${BUILD}/install-test-${COMPONENT}")
file(REMOVE_RECURSE "${root}")
set(prefix "/opt/corvale-test")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${root}"
		${CMAKE_COMMAND} --install "${BUILD}" --component "${COMPONENT}" --prefix "${prefix}"
	RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
	message(FATAL_ERROR "install failed: ${output}")
endif()
set(top "${root}${prefix}")
foreach(file bin/${LAUNCHER} lib/corvale/add-ons/Tracker/${IMAGE}
		share/applications/${LAUNCHER}.desktop
		share/icons/hicolor/48x48/apps/${LAUNCHER}.png
		share/icons/hicolor/256x256/apps/${LAUNCHER}.png)
	if(NOT EXISTS "${top}/${file}")
		message(FATAL_ERROR "not installed: ${file}\n${output}")
	endif()
endforeach()
set(entry "${top}/share/applications/${LAUNCHER}.desktop")
find_program(VALIDATE desktop-file-validate REQUIRED)
execute_process(COMMAND ${VALIDATE} "${entry}" RESULT_VARIABLE result
	OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR output MATCHES "error")
	message(FATAL_ERROR "desktop-file-validate refused the entry: ${output}")
endif()
file(READ "${entry}" text)
foreach(line "Exec=${prefix}/bin/${LAUNCHER} %F" "Icon=${LAUNCHER}"
		"MimeType=inode/directory;image/png;")
	string(FIND "${text}" "${line}" at)
	if(at LESS 0)
		message(FATAL_ERROR "the entry lacks \"${line}\":\n${text}")
	endif()
endforeach()
# A plain install leaves the test program out.
file(REMOVE_RECURSE "${root}")
message(STATUS "installed and validated ${COMPONENT}")
