# Cross-builds the same programs for 64-bit Windows (g++-mingw-w64-x86-64). The programs are
# delivered as 32-bit ones; this build lets their tests run under the 64-bit Wine loader on
# machines whose kernel runs no 32-bit programs:
#   cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BRENVIK_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
