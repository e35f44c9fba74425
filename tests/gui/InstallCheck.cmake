# Installs the build into a scratch prefix and checks what a user gets: both programs side by
# side with the default Brenvik.ini, the icon in four sizes, and a desktop entry that starts the
# installed window. A second installation must keep the user's Brenvik.ini.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DDEFAULT_INI=... -P InstallCheck.cmake
file(REMOVE_RECURSE "${PREFIX}")

function(install_build)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed:\n${output}")
  endif()
endfunction()

function(expect_file path)
  if(NOT EXISTS "${PREFIX}/${path}" OR IS_DIRECTORY "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endfunction()

install_build()
expect_file(bin/Brenvik_CMD)
expect_file(bin/Brenvik_GUI)
expect_file(bin/Brenvik.ini)
foreach(size 16 32 48 64)
  expect_file(share/icons/hicolor/${size}x${size}/apps/brenvik.png)
endforeach()
expect_file(share/applications/brenvik.desktop)

file(SHA256 "${PREFIX}/bin/Brenvik.ini" installed_hash)
file(SHA256 "${DEFAULT_INI}" default_hash)
file(READ "${PREFIX}/bin/Brenvik.ini" installed_ini)
if(NOT installed_hash STREQUAL default_hash)
  message(FATAL_ERROR "installed Brenvik.ini differs from the defaults:\n${installed_ini}")
endif()
string(FIND "${installed_ini}" "CAP_CorvaneFunctionStrings=None" found)
if(found EQUAL -1)
  message(FATAL_ERROR "installed Brenvik.ini lacks the defaults:\n${installed_ini}")
endif()

file(READ "${PREFIX}/share/applications/brenvik.desktop" entry)
foreach(line "Type=Application" "Name=Brenvik" "Icon=brenvik" "StartupWMClass=Brenvik_GUI"
             "Exec=\"${PREFIX}/bin/Brenvik_GUI\"")
  string(FIND "${entry}" "${line}\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks '${line}':\n${entry}")
  endif()
endforeach()

# The user's settings survive a second installation.
file(WRITE "${PREFIX}/bin/Brenvik.ini" "[Indent]\nIndentWidth=7\n")
install_build()
file(READ "${PREFIX}/bin/Brenvik.ini" kept)
if(NOT kept STREQUAL "[Indent]\nIndentWidth=7\n")
  message(FATAL_ERROR "a second installation replaced the user's Brenvik.ini:\n${kept}")
endif()

file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installation checked")
