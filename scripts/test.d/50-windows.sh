#!/usr/bin/env bash
# Windows build: cross-compiles the programs as 32-bit Windows executables with MinGW-w64 into
# build-win32/ and runs the Windows tests under Wine (tests/win32/run-wine-tests.sh), including
# the differential run against the Linux build in build/, then brenvik.exe's own tests
# (tests/win32/run-brenvik-tests.sh). brenvik.exe reads git's rules through a libgit2.dll that
# scripts/libgit2-mingw.sh cross-builds from Debian's source packages once for each architecture
# and keeps in ~/.cache/brenvik (some 7 minutes each on two busy cores the first time, a second
# later on).
#
# Which Wine runs them depends on the kernel. Where it runs 32-bit programs, the 32-bit build
# runs under wine32 (i386 architecture, about 1 GB of packages). Where it does not (a kernel with
# its 32-bit emulation disabled: wine32 then cannot start at all), the same sources are also
# built for 64-bit Windows into build-win64/ and every test runs on that build under the 64-bit
# loader of the wine64 package; the 32-bit build is still compiled. The stage skips, saying so in
# one line, only when the packages cannot be installed or Wine cannot start programs.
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

# Whether the kernel starts 32-bit x86 programs: a five-instruction 32-bit program that only
# exits, put together with the binutils every build has. Asking the kernel this way costs
# milliseconds, where installing wine32 to find out costs a gigabyte.
runs_32bit_programs() {
  local dir status
  dir=$(mktemp -d)
  printf '.globl _start\n_start:\n movl $1, %%eax\n xorl %%ebx, %%ebx\n int $0x80\n' >"$dir/exit.s"
  as --32 -o "$dir/exit.o" "$dir/exit.s" >>"$log" 2>&1 &&
    ld -m elf_i386 -o "$dir/exit" "$dir/exit.o" >>"$log" 2>&1 &&
    "$dir/exit" >>"$log" 2>&1
  status=$?
  rm -rf "$dir"
  return $status
}

install_wine32() {
  installed wine32:i386 && installed wine && return 0
  echo "Installing Wine (wine32, i386 architecture); this takes a while"
  { dpkg --print-foreign-architectures | grep -qx i386 ||
      "${sudo[@]}" dpkg --add-architecture i386; } >>"$log" 2>&1 || return 1
  # The new architecture needs fresh package lists even when nothing else is missing.
  { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq &&
      "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends wine32:i386 wine; } >>"$log" 2>&1 </dev/null
}

# cross_build DIR TOOLCHAIN MINGW_PREFIX: libgit2 for it, then the programs.
cross_build() {
  local libgit2 start=$SECONDS
  libgit2=$(scripts/libgit2-mingw.sh "$3" 2>>"$log") || {
    tail -n 30 "$log"
    echo "cannot cross-build libgit2 for $3 (scripts/libgit2-mingw.sh; details: $log)"
    return 1
  }
  echo "libgit2 for $3: $libgit2 ($((SECONDS - start)) s)"
  if [ ! -f "$1/CMakeCache.txt" ]; then
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release $(brenvik_compiler_launcher) \
      -DCMAKE_TOOLCHAIN_FILE="cmake/$2.cmake" -DBRENVIK_LIBGIT2_MINGW="$libgit2" >/dev/null ||
      return 1
  else
    cmake -S . -B "$1" -DBRENVIK_LIBGIT2_MINGW="$libgit2" >/dev/null || return 1
  fi
  cmake --build "$1" -j "$(brenvik_jobs)"
}

brenvik_require_packages g++-mingw-w64-i686 >>"$log" 2>&1 ||
  skip "cannot install the cross compiler g++-mingw-w64-i686"
# The window's tests run on a virtual display, with the fonts a Windows machine has.
brenvik_require_packages xvfb fonts-wine >>"$log" 2>&1 || skip "cannot install xvfb and fonts-wine"
# brenvik.exe's tests make their git repositories with git.
brenvik_require_packages git >>"$log" 2>&1 || skip "cannot install git"

if runs_32bit_programs && install_wine32 && command -v wine >/dev/null; then
  echo "The kernel runs 32-bit programs: the tests run on build-win32/ under wine32"
  test_dir=build-win32
  loader=wine
else
  echo "The kernel runs no 32-bit programs (or wine32 is not to be had): the tests run on a" \
    "64-bit build of the same sources, build-win64/, under wine64"
  brenvik_require_packages g++-mingw-w64-x86-64 >>"$log" 2>&1 ||
    skip "cannot install the cross compiler g++-mingw-w64-x86-64"
  brenvik_require_packages wine64 wine >>"$log" 2>&1 || skip "cannot install wine64"
  test_dir=build-win64
  loader=/usr/lib/wine/wine64
  [ -x "$loader" ] || skip "no $loader after installing wine64"
fi

echo "Cross build, 32-bit (build-win32/)"
cross_build build-win32 mingw-w64-i686 i686-w64-mingw32 || exit 1
if [ "$test_dir" = build-win64 ]; then
  echo "Cross build, 64-bit (build-win64/)"
  cross_build build-win64 mingw-w64-x86_64 x86_64-w64-mingw32 || exit 1
fi

# The packages: the 32-bit one is what users get; the one of the tested build is tested.
package_dirs=(build-win32)
[ "$test_dir" != build-win32 ] && package_dirs+=("$test_dir")
for dir in "${package_dirs[@]}"; do
  cmake --build "$dir" --target package >>"$log" 2>&1 || { cat "$log"; exit 1; }
  echo "Windows package: $(ls "$dir"/Brenvik-*.zip)"
done

# The Linux side of the differential run.
brenvik_configure build || exit 1
cmake --build build --target Brenvik_CMD brenvik_platform_probe >/dev/null || exit 1

tests/win32/run-wine-tests.sh "$test_dir" build "$loader"
status=$?
[ $status -eq 77 ] && skip "Wine cannot run Windows programs on this machine"

# brenvik.exe and the [Files] keys, on the same build and Wine prefix.
tests/win32/run-brenvik-tests.sh "$test_dir" "$loader"
brenvik_status=$?
[ $brenvik_status -ne 0 ] && status=1
rm -f "$log"
exit $status
