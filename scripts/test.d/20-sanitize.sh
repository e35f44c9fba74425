#!/usr/bin/env bash
# Sanitizer build: builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (BRENVIK_SANITIZE: any finding aborts the program) and runs the whole CTest suite
# there. The tests over files of hundreds of megabytes (RobustLargeFile.*) are left out: under
# the sanitizers they need several times the memory and minutes instead of seconds, and the
# code they run is the same the other tests cover here.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh

brenvik_require_packages "${BRENVIK_BUILD_PACKAGES[@]}" libgtest-dev libgmock-dev

# The windowed program is left out when the build can leave it out: its toolkit brings its own
# leaks and instrumented code of its own is not what this stage checks.
extra=()
if grep -q 'BRENVIK_BUILD_GUI' CMakeLists.txt; then extra+=(-DBRENVIK_BUILD_GUI=OFF); fi

brenvik_configure build-asan -DBRENVIK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}"
cmake --build build-asan -j2

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure -j 2 -E '^RobustLargeFile\.'
