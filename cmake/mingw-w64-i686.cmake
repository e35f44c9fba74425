# Cross-builds the 32-bit Windows programs with Debian's MinGW-w64 compilers (g++-mingw-w64-i686):
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(BRENVIK_MINGW_PREFIX i686-w64-mingw32)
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
