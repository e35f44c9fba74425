#!/usr/bin/env bash
# Installs what is missing, checks that the sources are formatted by .clang-format, builds
# everything and runs every test through CTest, then the extra test stages in scripts/test.d/
# (unprivileged run, sanitizer build, fuzzing smoke runs, Windows build) in name order. Exits
# non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

# ccache: builds of a source tree this machine has built before reuse its objects.
brenvik_require_packages "${BRENVIK_BUILD_PACKAGES[@]}" libgtest-dev libgmock-dev ccache \
  "${BRENVIK_GUI_PACKAGES[@]}" "${BRENVIK_INTEGRATION_PACKAGES[@]}"

echo "== Formatting (.clang-format, clang-format 14) =="
bash scripts/check-format.sh

echo "== Build and tests (build/) =="
brenvik_configure build -DBRENVIK_BUILD_GUI=ON
cmake --build build -j "$(brenvik_jobs)"
ctest --test-dir build --output-on-failure -j "$(brenvik_jobs)"

# Each stage is a bash script sourced-free and self-contained: it installs what it needs, or
# says in one line why it cannot run and exits 0.
for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $(basename "$stage" .sh) =="
  bash "$stage"
done
