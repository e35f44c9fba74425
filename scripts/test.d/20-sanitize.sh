#!/usr/bin/env bash
# Sanitizer build: builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (BRENVIK_SANITIZE: any finding aborts the program) and runs the whole CTest suite
# there, the tests over a 200 MB file and a 20 MB line included (seconds).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh

brenvik_require_packages "${BRENVIK_BUILD_PACKAGES[@]}" libgtest-dev libgmock-dev

# The windowed program and its tests are included when Qt 6 is installed (the build's default;
# -U drops a choice an earlier configure left in the cache).
brenvik_configure build-asan -DBRENVIK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -UBRENVIK_BUILD_GUI
cmake --build build-asan -j2

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure -j 2
