# A console-only installation formats out of the box: cmake --install of the build in BUILD_DIR
# into a scratch PREFIX must put Brenvik_CMD and the default Brenvik.ini side by side in
# PREFIX/BINDIR, with brenvik, and the installed programs must then format out of the box
# (Brenvik_CMD with the start-up settings, brenvik with its own defaults). The man pages of both console programs go to PREFIX/MANDIR/man1.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DBINDIR=bin -DMANDIR=share/man -P InstallConsole.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(bin "${PREFIX}/${BINDIR}")
foreach(file Brenvik_CMD Brenvik.ini brenvik)
  if(NOT EXISTS "${bin}/${file}")
    message(FATAL_ERROR "not installed: ${bin}/${file}")
  endif()
endforeach()
foreach(page brenvik.1 Brenvik_CMD.1)
  if(NOT EXISTS "${PREFIX}/${MANDIR}/man1/${page}")
    message(FATAL_ERROR "not installed: ${PREFIX}/${MANDIR}/man1/${page}")
  endif()
endforeach()

file(WRITE "${PREFIX}/prog.src" "def p()\nx=1\nend\n")
execute_process(COMMAND "${bin}/Brenvik_CMD" "${PREFIX}/prog.src"
                RESULT_VARIABLE status OUTPUT_VARIABLE output)
# "DEF p()", "  X = 1", "END", each followed by CR LF (compared as hex: CMake strings are no
# place for a CR).
file(READ "${PREFIX}/prog.src" formatted HEX)
set(expected "444546207028290d0a202058203d20310d0a454e440d0a")
if(NOT status EQUAL 0 OR NOT formatted STREQUAL expected)
  message(FATAL_ERROR "the installed Brenvik_CMD did not format (status ${status}):\n${output}")
endif()
# brenvik installed beside it formats out of the box with its own defaults, which read no
# Brenvik.ini and keep the line ends (standard input here): the same lines, each after LF.
file(WRITE "${PREFIX}/in.src" "def p()\nx=1\nend\n")
execute_process(COMMAND "${bin}/brenvik" - INPUT_FILE "${PREFIX}/in.src"
                OUTPUT_FILE "${PREFIX}/out.src" RESULT_VARIABLE status)
file(READ "${PREFIX}/out.src" formatted HEX)
string(REPLACE "0d0a" "0a" expected "${expected}")
if(NOT status EQUAL 0 OR NOT formatted STREQUAL expected)
  message(FATAL_ERROR "the installed brenvik did not format (status ${status})")
endif()
file(REMOVE_RECURSE "${PREFIX}")
