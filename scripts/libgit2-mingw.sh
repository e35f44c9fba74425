#!/usr/bin/env bash
# Cross-builds libgit2 for Windows with MinGW-w64 from Debian's source packages, for brenvik.exe
# to read git's ignore rules and diffs through it:
#   scripts/libgit2-mingw.sh i686-w64-mingw32|x86_64-w64-mingw32
# Prints the folder it is installed in (bin/libgit2.dll, include/git2.h); progress and the
# builds' output go to standard error. Debian has no MinGW build of libgit2, and its source
# package leaves out the libraries upstream bundles: PCRE2 and http-parser are cross-built from
# their Debian source packages too, into the DLL, and zlib comes from libz-mingw-w64-dev. The
# features are those of Debian's own build less the network: no HTTPS, SSH or GSSAPI.
#
# Built once for each architecture and version of the source package, in a cache outside the
# source tree: $BRENVIK_CACHE_DIR, or else brenvik/ in $XDG_CACHE_HOME (~/.cache). A later run
# finds it there. The source packages come through apt-get source; where apt knows no source
# packages, a deb-src entry for the machine's Debian release is added under
# /etc/apt/sources.list.d/ (through sudo when not root).
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

target=${1:-}
case $target in
  i686-w64-mingw32 | x86_64-w64-mingw32) ;;
  *)
    echo "usage: $0 i686-w64-mingw32|x86_64-w64-mingw32" >&2
    exit 2
    ;;
esac
toolchain=$PWD/cmake/mingw-w64-${target%%-*}.cmake
cache=${BRENVIK_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/brenvik}/libgit2-mingw
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo -n)
say() { echo "libgit2-mingw: $*" >&2; }

# The versions of Debian's source package PKG that apt knows, newest first.
source_versions() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u -r -V
}

# apt knows source packages once a deb-src entry names the release.
ensure_source_entries() {
  [ -n "$(source_versions libgit2)" ] && return 0
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { say "no Debian release in /etc/os-release"; return 1; }
  say "adding deb-src entries for $codename (/etc/apt/sources.list.d/brenvik-deb-src.sources)"
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
    "Suites: $codename $codename-updates" "Components: main" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "" \
    "Types: deb-src" "URIs: http://deb.debian.org/debian-security" \
    "Suites: $codename-security" "Components: main" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
    "${sudo[@]}" tee /etc/apt/sources.list.d/brenvik-deb-src.sources >/dev/null &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
      update -qq >&2 && [ -n "$(source_versions libgit2)" ]
}

# fetch PKG VERSION: unpacks that version of the source package into $cache/src (kept there) and
# sets $unpacked to its folder.
fetch() {
  local upstream=${2#*:}
  upstream=${upstream%-*}
  unpacked=$cache/src/$1-$upstream
  [ -f "$unpacked/.fetched-$2" ] && return 0
  rm -rf "$unpacked"
  mkdir -p "$cache/src"
  (cd "$cache/src" && apt-get source -qq "$1=$2") >&2 2>&1 && [ -d "$unpacked" ] &&
    touch "$unpacked/.fetched-$2"
}

# fetch_newest PKG: the newest version of PKG that can be fetched (a mirror may lack one).
fetch_newest() {
  local version
  for version in $(source_versions "$1"); do
    fetch "$1" "$version" && return 0
    say "cannot fetch $1 $version; trying an older version"
  done
  say "cannot fetch the source package $1"
  return 1
}

# build VERSION: libgit2 VERSION with its dependencies into $prefix.
build() {
  local work=$cache/build-$1-$target
  rm -rf "$work" "$prefix"
  mkdir -p "$work" "$prefix/include" "$prefix/lib"

  # http-parser: one C file, as a static library.
  fetch_newest http-parser || return 1
  say "http-parser ($(basename "$unpacked"))"
  "$target-gcc" -O2 -c "$unpacked/http_parser.c" -o "$work/http_parser.o" &&
    "$target-ar" rcs "$prefix/lib/libhttp_parser.a" "$work/http_parser.o" &&
    cp "$unpacked/http_parser.h" "$prefix/include/" || return 1

  # PCRE2: the 8-bit library, static, without its JIT, programs or tests.
  fetch_newest pcre2 || return 1
  say "PCRE2 ($(basename "$unpacked"))"
  cmake -S "$unpacked" -B "$work/pcre2" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF \
    -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_JIT=OFF -DPCRE2_BUILD_PCRE2GREP=OFF \
    -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF \
    -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF >&2 &&
    cmake --build "$work/pcre2" -j "$(brenvik_jobs)" --target install >&2 || return 1
  local pcre2_library
  pcre2_library=$(ls "$prefix"/lib/libpcre2-8*.a | head -n 1)

  # libgit2 as a DLL, everything it uses linked in: only Windows' own DLLs beside it.
  fetch libgit2 "$1" || return 1
  say "libgit2 ($(basename "$unpacked"))"
  cmake -S "$unpacked" -B "$work/libgit2" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
    -DBUILD_TESTS=OFF -DBUILD_CLI=OFF -DBUILD_EXAMPLES=OFF -DUSE_HTTPS=OFF -DUSE_SSH=OFF \
    -DUSE_GSSAPI=OFF -DUSE_WINHTTP=OFF -DUSE_NTLMCLIENT=OFF -DUSE_BUNDLED_ZLIB=OFF \
    -DZLIB_INCLUDE_DIR="/usr/$target/include" -DZLIB_LIBRARY="/usr/$target/lib/libz.a" \
    -DREGEX_BACKEND=pcre2 -DPCRE2_INCLUDE_DIR="$prefix/include" -DPCRE2_LIBRARY="$pcre2_library" \
    -DUSE_HTTP_PARSER=system -DHTTP_PARSER_INCLUDE_DIR="$prefix/include" \
    -DHTTP_PARSER_LIBRARY="$prefix/lib/libhttp_parser.a" -DCMAKE_C_FLAGS=-DPCRE2_STATIC \
    -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc" >&2 &&
    cmake --build "$work/libgit2" -j "$(brenvik_jobs)" --target install >&2 || return 1
  rm -rf "$work"
}

# The compilers, the tools that unpack a source package, and zlib for MinGW.
compiler_package=g++-mingw-w64-${target%%-*}
brenvik_require_packages "${compiler_package//_/-}" cmake ninja-build dpkg-dev \
  libz-mingw-w64-dev >&2 || { say "cannot install the packages it is built with"; exit 1; }
ensure_source_entries || { say "apt knows no source package libgit2"; exit 1; }

# The newest version already built, or else the newest that can be fetched, built now.
for version in $(source_versions libgit2); do
  prefix=$cache/libgit2-$version/$target
  if [ -f "$prefix/.built" ]; then
    echo "$prefix"
    exit 0
  fi
  if fetch libgit2 "$version"; then
    say "building libgit2 $version for $target in $prefix"
    start=$SECONDS
    build "$version" || { say "the build failed"; exit 1; }
    touch "$prefix/.built"
    say "built in $((SECONDS - start)) s"
    echo "$prefix"
    exit 0
  fi
  say "cannot fetch libgit2 $version; trying an older version"
done
say "no version of libgit2 could be fetched"
exit 1
