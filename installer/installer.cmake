# The installer of this build's architecture, made by makensis into
# <build>/installer when makensis is there; without it the installer test
# says so and skips.
find_program(MAKENSIS_EXECUTABLE makensis)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TESSALY_INSTALLER_ARCH win64)
else()
    set(TESSALY_INSTALLER_ARCH win32)
endif()
set(TESSALY_INSTALLER_DIR ${CMAKE_BINARY_DIR}/installer)
set(TESSALY_INSTALLER_FILE
    ${TESSALY_INSTALLER_DIR}/tessaly-setup-${TESSALY_FILE_VERSION}-${TESSALY_INSTALLER_ARCH}.exe)

if(MAKENSIS_EXECUTABLE)
    set(installer_depends tessaly update utils
        ${CMAKE_CURRENT_LIST_DIR}/tessaly.nsi ${CMAKE_CURRENT_LIST_DIR}/make-installer.sh)
    if(TARGET default_music)
        list(APPEND installer_depends default_music ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/default.wma)
    endif()
    add_custom_command(OUTPUT ${TESSALY_INSTALLER_FILE}
        COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/make-installer.sh ${TESSALY_INSTALLER_ARCH}
                ${CMAKE_BINARY_DIR} ${TESSALY_INSTALLER_DIR} ${TESSALY_FILE_VERSION}
        DEPENDS ${installer_depends}
        COMMENT "Building the ${TESSALY_INSTALLER_ARCH} installer with makensis"
        VERBATIM)
    add_custom_target(installer DEPENDS ${TESSALY_INSTALLER_FILE})
else()
    message(STATUS "makensis not found: no installer is built (Debian package nsis)")
endif()
