#!/usr/bin/env bash
# Pictures of the Windows program's two windows under Wine, for the README: the main window with
# the start-up defaults and the info dialog, each its client area as Wine shows it on a display
# without a window manager. Written into gui/screenshots/ (or the folder given first).
#   scripts/screenshots-wine.sh [OUTDIR [WIN_BUILD_DIR [WINE_LOADER]]]
# The build directory defaults to build-win64 run by /usr/lib/wine/wine64 (what the test stage
# builds on a machine whose kernel runs no 32-bit programs); pass build-win32 and wine otherwise.
# Needs Xvfb, xwininfo (x11-utils) and import (imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-gui/screenshots}")
win=$(cd "${2:-build-win64}" && pwd)
loader=${3:-/usr/lib/wine/wine64}
case $loader in
  */wine64) server=$(dirname "$loader")/wineserver64 ;;
  *) server=wineserver ;;
esac
mkdir -p "$out"

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'timeout 30 "$server" -k 2>/dev/null || true; kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(tr -d '\n' <"$work/display")"

winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# shoot POSE WINDOW_NAME FILE
shoot() {
  "$loader" "$win/tests/win32/brenvik_gui_driver.exe" pose "$(winpath "$win")" \
    "$(winpath "$work/$1")" "$1" >/dev/null
  sleep 1  # let the last paint reach the display
  local id
  id=$(xwininfo -root -tree | awk -v name="\"$2\":" '$2 == name { print $1; exit }')
  [ -n "$id" ] || { echo "no window \"$2\" on the display" >&2; exit 1; }
  import -window "$id" "$out/$3"
  timeout 30 "$server" -k 2>/dev/null || true
}
shoot main Brenvik wine-main-window.png
shoot info Info wine-info-dialog.png
echo "Pictures written to $out/"
