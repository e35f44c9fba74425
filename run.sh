#!/usr/bin/env bash
# Builds Brenvik (installing what is missing) and formats the files named on the command line
# with build/Brenvik_CMD, passing its exit status through. The settings come from
# build/Brenvik.ini, which the build creates with the start-up defaults when it is missing and
# never overwrites. Relative paths are taken from the directory run.sh was called in.
#
#   ./run.sh FILE...     format the files with build/Brenvik_CMD
#   ./run.sh --gui       start the window, build/Brenvik_GUI (needs a display)
set -euo pipefail
caller_dir=$PWD
repo_dir=$(cd "$(dirname "$0")" && pwd)
cd "$repo_dir"
source scripts/common.sh

# build/ is shared with test.sh and configured with the tests, so configuring it needs
# GoogleTest as well.
brenvik_require_packages "${BRENVIK_BUILD_PACKAGES[@]}" libgtest-dev >&2

if [ "${1-}" = "--gui" ]; then
  shift
  brenvik_require_packages "${BRENVIK_GUI_PACKAGES[@]}" >&2
  brenvik_configure build -DBRENVIK_BUILD_GUI=ON >&2
  cmake --build build --target Brenvik_GUI default_ini >&2
  if [ -z "${DISPLAY-}" ] && [ -z "${WAYLAND_DISPLAY-}" ] && [ -z "${QT_QPA_PLATFORM-}" ]; then
    echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset); try xvfb-run ./run.sh --gui" >&2
  fi
  exec build/Brenvik_GUI "$@"
fi

brenvik_configure build >&2
# Standard output belongs to Brenvik_CMD: the build speaks only when it fails.
if ! build_log=$(cmake --build build --target Brenvik_CMD default_ini 2>&1); then
  printf '%s\n' "$build_log" >&2
  echo "run.sh: the build failed" >&2
  exit 1
fi

cd "$caller_dir"
exec "$repo_dir/build/Brenvik_CMD" "$@"
