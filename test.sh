#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest. Exits
# non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

brenvik_require_packages "${BRENVIK_BUILD_PACKAGES[@]}" libgtest-dev libgmock-dev

echo "== Build and unit/end-to-end tests (build/) =="
brenvik_configure build
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
