#!/usr/bin/env bash
# Sanitizer build: builds the programs and the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (BRENVIK_SANITIZE: any finding aborts the program)
# and runs the whole CTest suite there, the tests over a 200 MB file and a 20 MB line included.
#
# The Qt window is left out: it only reads and writes its controls, and what it does with them
# (the settings to controls and back, the run, the report sink) is the library brenvik_window,
# which the GoogleTest binary built here drives through a fake window (window_logic_test). So
# the window's QtTest binary would sanitize Qt's code more than ours, at the cost of building Qt's
# generated code with the sanitizers. Without the window, the install test here is that of a
# console-only installation.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh

brenvik_require_packages "${BRENVIK_BUILD_PACKAGES[@]}" libgtest-dev libgmock-dev

brenvik_configure build-asan -DBRENVIK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRENVIK_BUILD_GUI=OFF
cmake --build build-asan -j "$(brenvik_jobs)"

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure -j "$(brenvik_jobs)"
