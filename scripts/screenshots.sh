#!/usr/bin/env bash
# Renders the main window and the info dialog of Brenvik_GUI to PNG files on Qt's offscreen
# platform, with the start-up defaults shown, into gui/screenshots/ (the pictures of
# doc/Brenvik_GUI.md), or into the folder given as the first argument.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
brenvik_require_packages "${BRENVIK_BUILD_PACKAGES[@]}" "${BRENVIK_GUI_PACKAGES[@]}" >&2
brenvik_configure build >&2
cmake --build build --target brenvik_gui_screenshots >/dev/null
out=${1:-gui/screenshots}
runtime=$(mktemp -d)  # private runtime folder, mode 0700
trap 'rm -rf "$runtime"' EXIT
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$runtime \
  build/tests/gui/screenshots/brenvik_gui_screenshots "$out"
echo "Pictures written to $out/"
