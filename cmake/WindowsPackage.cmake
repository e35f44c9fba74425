# The Windows package (CPack ZIP): Brenvik_GUI.exe, Brenvik_CMD.exe, a Brenvik.ini with the
# start-up defaults and a short text on how to use them, in one folder:
#   cmake --build build-win32 --target package    ->  build-win32/Brenvik-VERSION-win32.zip
# (a 64-bit build gives Brenvik-VERSION-win64.zip), VERSION that of project().
include(${CMAKE_CURRENT_LIST_DIR}/HostTool.cmake)

# The settings file is written by SaveConfig itself, through a tool for the build machine built
# from the same sources with the POSIX platform layer: the settings file Brenvik writes has the
# same bytes on both systems (the Windows tests compare it with what the Windows build writes).
brenvik_host_tool(brenvik_write_ini_file write_ini
  ${PROJECT_SOURCE_DIR}/cmd/WriteIniFile.cpp
  ${PROJECT_SOURCE_DIR}/config/Report.cpp
  ${PROJECT_SOURCE_DIR}/config/U_Config.cpp
  ${PROJECT_SOURCE_DIR}/platform/casemap.cpp
  ${PROJECT_SOURCE_DIR}/platform/text.cpp
  ${PROJECT_SOURCE_DIR}/platform/interrupt.cpp
  ${PROJECT_SOURCE_DIR}/platform/interrupt-posix.cpp
  ${PROJECT_SOURCE_DIR}/platform/CommandLine.cpp
  ${PROJECT_SOURCE_DIR}/platform/platform-posix.cpp
  ${PROJECT_SOURCE_DIR}/platform/rewrite.cpp
  ${PROJECT_SOURCE_DIR}/platform/FileSystem.cpp
  ${PROJECT_SOURCE_DIR}/platform/fileops-posix.cpp
  ${PROJECT_SOURCE_DIR}/platform/walk.cpp
  ${PROJECT_SOURCE_DIR}/platform/profile-posix.cpp)
set(BRENVIK_PACKAGE_INI ${CMAKE_BINARY_DIR}/package/Brenvik.ini)
add_custom_command(
  OUTPUT ${BRENVIK_PACKAGE_INI}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
  COMMAND ${CMAKE_COMMAND} -E rm -f ${BRENVIK_PACKAGE_INI}
  COMMAND ${write_ini} ${BRENVIK_PACKAGE_INI}
  DEPENDS ${write_ini}
  COMMENT "Default Brenvik.ini for the Windows package")
add_custom_target(brenvik_package_ini ALL DEPENDS ${BRENVIK_PACKAGE_INI})

install(FILES ${BRENVIK_PACKAGE_INI} DESTINATION .)
# The text names the version and goes with CR LF line ends, as Notepad expects them.
configure_file(${PROJECT_SOURCE_DIR}/gui/dist/README-Windows.txt.in
               ${CMAKE_BINARY_DIR}/package/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/package/README.txt DESTINATION .)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(BRENVIK_PACKAGE_SYSTEM win64)
else()
  set(BRENVIK_PACKAGE_SYSTEM win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Brenvik)
set(CPACK_PACKAGE_VENDOR Brenvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Brenvik-${PROJECT_VERSION}-${BRENVIK_PACKAGE_SYSTEM})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)  # everything in one folder of the package's name
set(CPACK_STRIP_FILES ON)
include(CPack)
