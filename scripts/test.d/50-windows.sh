#!/usr/bin/env bash
# Windows build: cross-compiles the programs as 32-bit Windows executables with MinGW-w64 into
# build-win32/ and runs the Windows tests under Wine (tests/win32/run-wine-tests.sh), including
# the differential run against the Linux build in build/. Installs g++-mingw-w64-i686 and wine32
# (i386 architecture, about 1 GB) when missing; when that or Wine itself is not possible here it
# says so in one line and exits 0.
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh

log=$(mktemp /tmp/brenvik-windows-stage.XXXXXX)
skip() {
  echo "Windows tests skipped: $* (details: $log)"
  exit 0
}

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo -n)
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

brenvik_require_packages g++-mingw-w64-i686 >>"$log" 2>&1 ||
  skip "cannot install the cross compiler g++-mingw-w64-i686"
if ! installed wine32:i386 || ! installed wine; then
  echo "Installing Wine (wine32, i386 architecture); this takes a while"
  { dpkg --print-foreign-architectures | grep -qx i386 ||
      "${sudo[@]}" dpkg --add-architecture i386; } >>"$log" 2>&1 ||
    skip "cannot add the i386 architecture for wine32"
  # The new architecture needs fresh package lists even when nothing else is missing.
  { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
      "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends wine32:i386 wine; } >>"$log" 2>&1 </dev/null ||
    skip "cannot install wine32"
fi
command -v wine >/dev/null || skip "no wine command after installing wine"

echo "Cross build (build-win32/)"
if [ ! -f build-win32/CMakeCache.txt ]; then
  cmake -S . -B build-win32 -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake >/dev/null || exit 1
fi
cmake --build build-win32 || exit 1

# The Linux side of the differential run.
brenvik_configure build || exit 1
cmake --build build --target Brenvik_CMD brenvik_platform_probe >/dev/null || exit 1

tests/win32/run-wine-tests.sh build-win32 build
status=$?
[ $status -eq 77 ] && skip "Wine cannot run Windows programs on this machine"
rm -f "$log"
exit $status
