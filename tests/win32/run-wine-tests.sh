#!/usr/bin/env bash
# Runs the tests of a Windows build under Wine:
#   tests/win32/run-wine-tests.sh WIN_BUILD_DIR HOST_BUILD_DIR [WINE_LOADER]
# WIN_BUILD_DIR is a 32-bit build (build-win32) run by `wine`, the default loader, or a 64-bit
# build of the same sources (build-win64) run by /usr/lib/wine/wine64 where the kernel runs no
# 32-bit programs.
# 1. brenvik_win32_tests.exe (case mapping, command line, files, profile functions, the console
#    program end to end, version resource), and brenvik_file_faults.exe (every step of rewriting
#    a file failed in turn: the table of tests/FileFaultTable.cpp);
# 2. brenvik_gui_driver.exe works Brenvik_GUI.exe by window messages and real keyboard and mouse
#    input on a virtual display (Xvfb), with the fonts a Windows machine has, at 96 dpi and again
#    at 120, 144 and 192 dpi;
# 3. brenvik_write_default_ini.exe leaves the default Brenvik.ini beside the programs;
# 4. the Windows package (WIN_BUILD_DIR/Brenvik-*.zip, when built): unpacked, its Brenvik.ini
#    the bytes the Windows build's SaveConfig writes, both programs run from its folder;
# 5. differential run: the same inputs through the Linux build (HOST_BUILD_DIR) and the Windows
#    build must give the same bytes: case mapping of all 256 bytes, the profile reference cases,
#    and formatting the corpus and a few edge-case files with Brenvik_CMD.
# Wine runs on a virtual display of its own (Xvfb) with a private prefix under WIN_BUILD_DIR.
# Its processes write into files, never into pipes: wineserver outlives the programs and would
# hold a pipe open.
# Exit status: 0 passed, 1 failed, 77 Wine cannot run programs here.
set -uo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
win=$(cd "$1" && pwd)
host=$(cd "$2" && pwd)
loader=${3:-wine}
# The server that belongs to the loader: wineserver64 beside wine64, else the one on the PATH.
case $loader in
  */wine64) server=$(dirname "$loader")/wineserver64 ;;
  *) server=wineserver ;;
esac
work=$win/wine-tests
rm -rf "$work"
mkdir -p "$work"

export WINEPREFIX=$win/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer on first start
unset DISPLAY WAYLAND_DISPLAY

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Windows form of an absolute Linux path (Wine maps drive Z: to /).
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# wine PROGRAM ARGS...: standard output into $work/stdout, errors into $work/stderr.
run_wine() {
  timeout 300 "$loader" "$@" >"$work/stdout" 2>>"$work/wine.log" </dev/null
}

xvfb_pid=
cleanup() {
  timeout 60 "$server" -k >/dev/null 2>&1 </dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

# One virtual display for the whole run, started before Wine: Wine's desktop process binds to
# the display it finds when the prefix's server starts, and the window's tests need one. Xvfb
# picks a free display number itself and writes it to the file.
if command -v Xvfb >/dev/null; then
  # Room for the window at 192 dpi (838 x 1034 pixels).
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" \
    >>"$work/xvfb.log" 2>&1 </dev/null &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -s "$work/display" ]; then
    export DISPLAY=":$(tr -d '\n' <"$work/display")"
  else
    echo "Xvfb did not start (see $work/xvfb.log)"
  fi
fi

# A persistent server for the whole run (and a prefix, created on first use).
"$server" -p >/dev/null 2>&1 </dev/null || true
if ! run_wine cmd /c exit 0; then
  # Some Wine builds have no cmd.exe in a fresh prefix; a program of ours will do.
  run_wine "$win/tests/win32/brenvik_echo_args.exe" ||
    { echo "Wine cannot start Windows programs (see $work/wine.log)"; exit 77; }
fi

# The fonts a Windows machine has (MS Sans Serif, Tahoma, Marlett, ...; Debian's fonts-wine) in the
# prefix's Fonts folder, so the window is laid out and tested with them, not with Wine's
# substitutes.
fonts_dir=$WINEPREFIX/drive_c/windows/Fonts
if compgen -G "/usr/share/wine/fonts/*.ttf" >/dev/null; then
  mkdir -p "$fonts_dir"
  cp -u /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon "$fonts_dir/"
else
  fail "no Windows fonts in /usr/share/wine/fonts (Debian: fonts-wine)"
fi

echo "-- brenvik_win32_tests.exe"
if run_wine "$win/tests/win32/brenvik_win32_tests.exe" "$(winpath "$src/tests/data/oracles")" \
    "$(winpath "$win")" "$(winpath "$work/selftest")"; then
  tail -n 1 "$work/stdout"
else
  cat "$work/stdout"
  fail "brenvik_win32_tests.exe"
fi

echo "-- brenvik_file_faults.exe"
if run_wine "$win/tests/win32/brenvik_file_faults.exe" "$(winpath "$work/file-faults")"; then
  tail -n 1 "$work/stdout"
else
  cat "$work/stdout"
  fail "brenvik_file_faults.exe"
fi

# gui_driver MODE SCRATCH DPI FACES: one run of the window's driver, which must have used one of
# the Windows fonts FACES (an extended regular expression).
gui_driver() {
  if run_wine "$win/tests/win32/brenvik_gui_driver.exe" "$1" "$(winpath "$win")" \
      "$(winpath "$work/$2")" && grep -Eq "\($3 dpi, ($4)\)" "$work/stdout"; then
    grep '^main window' "$work/stdout"
    tail -n 1 "$work/stdout"
  else
    cat "$work/stdout"
    fail "brenvik_gui_driver.exe $1 at $3 dpi"
  fi
}
set_dpi() {
  run_wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f &&
    timeout 60 "$server" -k </dev/null >/dev/null 2>&1
  "$server" -p >/dev/null 2>&1 </dev/null || true
}

echo "-- Brenvik_GUI.exe, worked by window messages, keyboard and mouse on the virtual display"
if [ -n "${DISPLAY-}" ]; then
  # A prefix kept from an earlier run may be at another scale.
  set_dpi 96 || fail "cannot set the display to 96 dpi"
  gui_driver test gui 96 "MS Sans Serif"
  # The desktop's text at 125, 150 and 200 %: the layout, the captions and the keyboard again,
  # in MS Sans Serif, or in Tahoma where MS Sans Serif has no size near the one the DPI asks for.
  for dpi in 120 144 192; do
    echo "-- Brenvik_GUI.exe at $dpi dpi"
    if set_dpi "$dpi"; then
      gui_driver scale "gui-${dpi}dpi" "$dpi" "MS Sans Serif|Tahoma"
    else
      fail "cannot set the display to $dpi dpi"
    fi
  done
  set_dpi 96 || fail "cannot set the display back to 96 dpi"
else
  fail "no virtual display for the window's tests (Debian: xvfb)"
fi

echo "-- default settings file"
ini=$win/Brenvik.ini
rm -f "$ini"
if run_wine "$win/brenvik_write_default_ini.exe" && [ -f "$ini" ]; then
  echo "Brenvik.ini written beside Brenvik_CMD.exe ($(wc -c <"$ini") bytes)"
else
  fail "brenvik_write_default_ini.exe wrote no Brenvik.ini"
fi

echo "-- Windows package"
packages=("$win"/Brenvik-*.zip)
if [ -f "${packages[0]}" ]; then
  unpacked=$work/package
  mkdir -p "$unpacked"
  (cd "$unpacked" && cmake -E tar xf "${packages[0]}") || fail "cannot unpack ${packages[0]}"
  pkg=$(find "$unpacked" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  listing=$(cd "$pkg" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
  # libgit2.dll where the build has it (BRENVIK_LIBGIT2_MINGW).
  expected="./Brenvik.ini ./Brenvik_CMD.exe ./Brenvik_GUI.exe ./README.txt ./brenvik.exe "
  [ -f "$win/libgit2.dll" ] && expected+="./libgit2.dll "
  [ "$listing" = "$expected" ] || fail "package contents: $listing"
  cmp -s "$pkg/Brenvik.ini" "$ini" ||
    fail "the packaged Brenvik.ini differs from what SaveConfig writes on Windows"
  printf 'def demo()\r\nhalt\r\nend\r\n' >"$pkg/demo.src"
  run_wine "$pkg/Brenvik_CMD.exe" "$(winpath "$pkg/demo.src")" &&
    [ "$(cat "$pkg/demo.src")" = "$(printf 'DEF demo()\r\n  HALT\r\nEND\r\n')" ] ||
    fail "Brenvik_CMD.exe from the package did not format with the packaged settings"
  rm -f "$pkg/demo.src" "$pkg/demo.src~"
  if run_wine "$win/tests/win32/brenvik_gui_driver.exe" package "$(winpath "$pkg")"; then
    echo "$(basename "${packages[0]}"): $(echo "$listing" | wc -w) files; Brenvik.ini as SaveConfig" \
      "writes it; both programs run from the unpacked folder ($(tail -n 1 "$work/stdout"))"
  else
    cat "$work/stdout"
    fail "Brenvik_GUI.exe from the package"
  fi
else
  fail "no package in $win (cmake --build $win --target package)"
fi

echo "-- differential run: Linux build against Windows build"
probe_host=$host/tests/win32/brenvik_platform_probe
probe_win=$win/tests/win32/brenvik_platform_probe.exe
diff_dir=$work/diff
mkdir -p "$diff_dir/host" "$diff_dir/win"

# Known differences: "<table> <case> <reason>" lines; a listed difference is reported, not failed.
known=$src/tests/win32/known-differences.txt
compare_probe() {  # name
  local name=$1 h=$diff_dir/$1.host w=$diff_dir/$1.win
  if cmp -s "$h" "$w"; then
    echo "$name: same bytes ($(wc -l <"$h") lines)"
    return
  fi
  local id
  # Lines present in one output only, by case id (first field).
  while read -r id; do
    local reason
    reason=$(awk -v t="$name" -v c="$id" '$1 == t && $2 == c { $1 = ""; $2 = ""; sub(/^ +/, ""); print; exit }' "$known")
    if [ -n "$reason" ]; then
      echo "$name $id: differs (known: $reason)"
    else
      fail "$name $id: Linux and Windows builds differ"
      grep -P "^\Q$id\E\t" "$h" | sed 's/^/  linux:   /' | cut -c1-300
      grep -P "^\Q$id\E\t" "$w" | sed 's/^/  windows: /' | cut -c1-300
    fi
  done < <(diff <(sort "$h") <(sort "$w") | sed -n 's/^[<>] //p' | cut -f1 | sort -u)
  echo "$name: $(wc -l <"$h") cases compared"
}

"$probe_host" case "$diff_dir/case.host" && run_wine "$probe_win" case "$(winpath "$diff_dir/case.win")" ||
  fail "probe case"
compare_probe case
"$probe_host" profile-read "$src/tests/data/oracles/profile_read.tsv" "$diff_dir/host" \
    "$diff_dir/profile-read.host" &&
  run_wine "$probe_win" profile-read "$(winpath "$src/tests/data/oracles/profile_read.tsv")" \
    "$(winpath "$diff_dir/win")" "$(winpath "$diff_dir/profile-read.win")" ||
  fail "probe profile-read"
compare_probe profile-read
"$probe_host" profile-write "$src/tests/data/oracles/profile_write.tsv" "$diff_dir/host" \
    "$diff_dir/profile-write.host" &&
  run_wine "$probe_win" profile-write "$(winpath "$src/tests/data/oracles/profile_write.tsv")" \
    "$(winpath "$diff_dir/win")" "$(winpath "$diff_dir/profile-write.win")" ||
  fail "probe profile-write"
compare_probe profile-write

# Formatting: the corpus (when present) and edge-case files, the same relative paths on both.
files=$diff_dir/files
mkdir -p "$files"
corpus=$src/../shared/corpus
if [ -d "$corpus" ]; then
  mkdir -p "$files/corpus"
  (cd "$corpus" && find . -type f \( -iname '*.src' -o -iname '*.dat' -o -iname '*.sub' \) \
    -exec cp --parents {} "$files/corpus" \;)
  # The copies are writable, as files to be formatted are (the corpus itself is read-only, and
  # Windows writes no file with its read-only attribute).
  chmod -R u+w "$files/corpus"
else
  echo "(no corpus at $corpus: edge-case files only)"
fi
mkdir -p "$files/edge"
printf 'def a()\nif x==1 then\ny=2\nendif\nend' >"$files/edge/lf.src"
printf 'DEF b()\rLOOP\rwait sec 1\rENDLOOP\rEND\r' >"$files/edge/cr.src"
printf '' >"$files/edge/empty.src"
printf '\xEF\xBB\xBFDEF c()\r\n\t  x = 1 ; \xE4\xF6\xFC \xC4\xD6\xDC \xFF\x9F\x9A\x8A\r\nEND\r\n' >"$files/edge/bytes.src"
# Every byte value except NUL, CR and LF, in keyword and comment positions, both letter cases.
LC_ALL=C awk 'BEGIN { for (i = 1; i < 256; i++) if (i != 10 && i != 13) {
  printf "if %c then x%cy=%c ; %c\r\nendif\r\nSWITCH %c\r\ncase %c\r\nendswitch\r\n", i, i, i, i, i, i } }' \
  >"$files/edge/allbytes.src"
find "$files" -type f -printf '%P\n' | LC_ALL=C sort >"$diff_dir/filelist"

mkdir -p "$diff_dir/bin-host" "$diff_dir/bin-win"
cp "$host/Brenvik_CMD" "$diff_dir/bin-host/"
cp "$win/Brenvik_CMD.exe" "$diff_dir/bin-win/"
cp "$ini" "$diff_dir/bin-host/Brenvik.ini"
cp "$ini" "$diff_dir/bin-win/Brenvik.ini"
cp -r "$files" "$diff_dir/run-host"
cp -r "$files" "$diff_dir/run-win"

mapfile -t rel <"$diff_dir/filelist"
(cd "$diff_dir/run-host" && "$diff_dir/bin-host/Brenvik_CMD" "${rel[@]}" >"$diff_dir/cmd.host" 2>&1)
echo "host exit status $?" >>"$diff_dir/cmd.host"
{ printf '"%s"' "$(winpath "$diff_dir/bin-win/Brenvik_CMD.exe")"; printf ' %s' "${rel[@]}"; } \
  >"$diff_dir/cmdline.txt"
(cd "$diff_dir/run-win" && run_wine "$win/tests/win32/brenvik_launch.exe" "$(winpath "$diff_dir/cmdline.txt")")
status=$?
cp "$work/stdout" "$diff_dir/cmd.win.raw"
tr -d '\r' <"$diff_dir/cmd.win.raw" >"$diff_dir/cmd.win"
echo "host exit status $status" >>"$diff_dir/cmd.win"
lines=$(grep -c '' "$diff_dir/cmd.win.raw")
crlf=$(grep -c $'\r$' "$diff_dir/cmd.win.raw")
[ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || fail "Windows output lines do not all end in CR LF"
if cmp -s "$diff_dir/cmd.host" "$diff_dir/cmd.win"; then
  echo "Brenvik_CMD output: same lines ($lines, CR LF on Windows)"
else
  fail "Brenvik_CMD output differs beyond line ends"
  diff "$diff_dir/cmd.host" "$diff_dir/cmd.win" | head -20
fi
same=0
for f in "${rel[@]}"; do
  for g in "$f" "$f~"; do
    if cmp -s "$diff_dir/run-host/$g" "$diff_dir/run-win/$g"; then
      same=$((same + 1))
    else
      fail "formatted file differs: $g"
    fi
  done
done
echo "formatted files and backups: $same of $((2 * ${#rel[@]})) byte-identical"

if [ "$failures" -ne 0 ]; then
  echo "Windows tests: $failures failure(s); files in $work"
  exit 1
fi
echo "Windows tests passed"
