#!/usr/bin/env bash
# Sanitizer build: builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (BRENVIK_SANITIZE: any finding aborts the program) and runs the whole CTest suite
# there, the tests over a 200 MB file and a 20 MB line included (seconds).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh

brenvik_require_packages "${BRENVIK_BUILD_PACKAGES[@]}" libgtest-dev libgmock-dev

# The windowed program is left out: this stage checks the engine, the settings, the platform
# layer and the console program; the window's tests run in the main build.
extra=()
if grep -q 'BRENVIK_BUILD_GUI' CMakeLists.txt; then extra+=(-DBRENVIK_BUILD_GUI=OFF); fi

brenvik_configure build-asan -DBRENVIK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}"
cmake --build build-asan -j2

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure -j 2
