# Shared part of the Windows cross builds with Debian's MinGW-w64 compilers. Included by
# mingw-w64-i686.cmake (32-bit) and mingw-w64-x86_64.cmake (64-bit), which set
# CMAKE_SYSTEM_PROCESSOR and BRENVIK_MINGW_PREFIX first.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${BRENVIK_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${BRENVIK_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${BRENVIK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BRENVIK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained programs: the compiler's runtime libraries are linked in, so nothing but the
# system's own DLLs is needed beside the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
