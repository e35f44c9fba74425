#!/usr/bin/env bash
# Pictures of the Windows program's two windows under Wine, for doc/windows.md: the main window
# with the start-up defaults at 100, 125, 150 and 200 % (96, 120, 144 and 192 dpi) and the info
# dialog at 100 %, each its client area as Wine shows it on a display without a window manager,
# with the fonts a Windows machine has (Debian's fonts-wine, put into the prefix). Written into
# gui/screenshots/ (or the folder given first).
#   scripts/screenshots-wine.sh [OUTDIR [WIN_BUILD_DIR [WINE_LOADER]]]
# The build directory defaults to build-win64 run by /usr/lib/wine/wine64 (what the test stage
# builds on a machine whose kernel runs no 32-bit programs); pass build-win32 and wine otherwise.
# Needs Xvfb, xwininfo (x11-utils), import (imagemagick) and fonts-wine.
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
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'timeout 30 "$server" -k 2>/dev/null || true; kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(tr -d '\n' <"$work/display")"

winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

"$loader" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon "$WINEPREFIX/drive_c/windows/Fonts/"

# shoot DPI POSE WINDOW_NAME FILE
shoot() {
  "$loader" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
    >/dev/null 2>&1
  timeout 30 "$server" -k 2>/dev/null || true
  "$loader" "$win/tests/win32/brenvik_gui_driver.exe" pose "$(winpath "$win")" \
    "$(winpath "$work/$2")" "$2" >/dev/null
  sleep 1  # let the last paint reach the display
  local id
  id=$(xwininfo -root -tree | awk -v name="\"$3\":" '$2 == name { print $1; exit }')
  [ -n "$id" ] || { echo "no window \"$3\" on the display" >&2; exit 1; }
  import -window "$id" "$out/$4"
  timeout 30 "$server" -k 2>/dev/null || true
}
for dpi in 96 120 144 192; do
  shoot "$dpi" main Brenvik "wine-main-window-${dpi}dpi.png"
done
shoot 96 info Info wine-info-dialog.png
echo "Pictures written to $out/"
