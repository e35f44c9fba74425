#!/usr/bin/env bash
# Runs the tests of brenvik.exe and of the [Files] keys on a Windows build under Wine:
#   tests/win32/run-brenvik-tests.sh WIN_BUILD_DIR [WINE_LOADER]
# (the loader as in run-wine-tests.sh: `wine` for a 32-bit build, /usr/lib/wine/wine64 for a
# 64-bit one).
# 1. brenvik_files_keys.exe: LineEnd and Backup through the window logic and the system's own
#    profile and file functions, and kept by the window's saves;
# 2. brenvik.exe: standard input to standard output (a file and a pipe), --check and --diff on a
#    folder, a folder formatted in place and a second run that writes nothing, LineEnd=Keep
#    from a .brenvik.ini, the exit statuses, output with nowhere to go (a reader that leaves,
#    standard output closed or onto the input file, messages onto a full disk), the package's
#    brenvik.exe passing over the Brenvik.ini beside it;
# 3. both programs on files written in place (a second hard link): each holds the formatted text
#    of its bytes and its backup the bytes;
# 4. in a git repository made with git (a build with libgit2, BRENVIK_LIBGIT2_MINGW): a walk
#    skips what .gitignore files and .git/info/exclude exclude, --changed formats only the lines
#    that differ from a commit, and without libgit2.dll beside it a walk of a work tree is an
#    error that names it. A build without libgit2 says in --help that it reads no ignore rules.
# Uses the Wine prefix of run-wine-tests.sh (WIN_BUILD_DIR/wineprefix); console programs only, no
# display. Exit status: 0 passed, 1 failed, 77 Wine cannot run programs here.
set -uo pipefail

win=$(cd "$1" && pwd)
loader=${2:-wine}
case $loader in
  */wine64) server=$(dirname "$loader")/wineserver64 ;;
  *) server=wineserver ;;
esac
# Outside the source tree: a folder inside a git work tree gets no backups by brenvik's defaults.
work=$(mktemp -d "${TMPDIR:-/tmp}/brenvik-exe-tests.XXXXXX")
export WINEPREFIX=$win/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# A copy of its own, away from the Brenvik.ini the other tests leave beside the build's programs
# (brenvik reads none there): brenvik's defaults, unless a case brings a .brenvik.ini.
mkdir -p "$work/bin"
cp "$win/brenvik.exe" "$work/bin/"
exe=$work/bin/brenvik.exe

trap 'timeout 60 "$server" -k >/dev/null 2>&1 </dev/null || true' EXIT
"$server" -p >/dev/null 2>&1 </dev/null || true

# brenvik [ARGS...] in the current folder, standard input from $stdin (default: empty), standard
# output and error into files (never pipes: wineserver outlives the program); sets $status.
stdin=/dev/null
brenvik() {
  timeout 300 "$loader" "$exe" "$@" <"$stdin" >"$work/out" 2>"$work/err"
  status=$?
  stdin=/dev/null
}
# expect NAME STATUS OUTPUT [ERRORS]: the last run's status, standard output and standard error
# (printf formats, where @WORK@ stands for this folder's Windows path; lines end in CR LF on
# Windows).
expect() {
  local name=$1 want_status=$2 want_out want_err
  want_out=$(printf -- "$3"; echo x)
  want_err=$(printf -- "${4-}"; echo x)
  want_out=${want_out//@WORK@/$(winpath "$work")}
  want_err=${want_err//@WORK@/$(winpath "$work")}
  [ "$status" = "$want_status" ] || fail "$name: exit status $status, expected $want_status"
  [ "$(cat "$work/out"; echo x)" = "$want_out" ] ||
    fail "$name: standard output $(od -c "$work/out" | head -5)"
  [ "$(cat "$work/err"; echo x)" = "$want_err" ] || fail "$name: standard error $(cat "$work/err")"
}
same() {  # NAME FILE PRINTF-TEXT
  [ "$(cat "$2"; echo x)" = "$(printf -- "$3"; echo x)" ] || fail "$1: $(od -c "$2" | head -5)"
}

if ! timeout 300 "$loader" "$exe" --version </dev/null >"$work/out" 2>"$work/wine.log"; then
  echo "Wine cannot start Windows programs (see $work/wine.log)"
  exit 77
fi

echo "-- brenvik_files_keys.exe"
if timeout 300 "$loader" "$win/tests/win32/brenvik_files_keys.exe" "$(winpath "$work/keys")" \
    </dev/null >"$work/out" 2>>"$work/wine.log"; then
  tail -n 1 "$work/out"
else
  cat "$work/out"
  fail "brenvik_files_keys.exe"
fi

echo "-- brenvik.exe"
typed='def demo()\nif $in[1] then\nhalt\nendif\nend\n'
# brenvik's defaults keep each file's line ends.
formatted='DEF demo()\n  IF $IN[1] THEN\n    HALT\n  ENDIF\nEND\n'
cd "$work"

# The version of the build, as CMake wrote it from project(VERSION).
version=$(sed -n 's/^#define BRENVIK_VERSION "\(.*\)"$/\1/p' "$win/generated/config/Version.h")
[ -n "$version" ] || fail "no version in $win/generated/config/Version.h"
brenvik --version
expect "--version" 0 "brenvik $version\r\n"
# Whether the build has libgit2 (scripts/libgit2-mingw.sh, named to CMake).
libgit2=$(sed -n 's/^BRENVIK_LIBGIT2_MINGW:PATH=//p' "$win/CMakeCache.txt")
brenvik --help
if [ -n "$libgit2" ]; then
  grep -q "reads no git ignore rules" "$work/out" && fail "--help: no git ignore rules, with libgit2"
  [ -f "$win/libgit2.dll" ] || fail "no libgit2.dll beside the programs in $win"
  cp "$win/libgit2.dll" "$work/bin/"
else
  grep -q "This build reads no git ignore rules" "$work/out" ||
    fail "--help says nothing of git's rules"
fi

printf "$typed" >typed.src
stdin=typed.src brenvik --stdin-filepath 'R1\prog.src'
expect "standard input from a file" 0 "$formatted"
printf "$typed" | timeout 300 "$loader" "$exe" - >"$work/out" 2>"$work/err"
status=$?
expect "standard input from a pipe" 0 "$formatted"

mkdir -p project/R1/Program project/.hidden project/keep
printf "$typed" >project/R1/Program/a.src
printf "$formatted" >project/R1/Program/b.DAT
printf "$typed" >project/R1/notes.txt
printf "$typed" >project/.hidden/c.src
printf '[Files]\r\nLineEnd=Keep\r\n' >project/keep/.brenvik.ini
printf 'if a\nb\nendif\n' >project/keep/lf.src
printf 'if a\rb\rendif\r' >project/keep/cr.src
cp -r project pristine

stdin=project/keep/lf.src brenvik --stdin-filepath 'project\keep\x.src'
# A .brenvik.ini without the capitalization keys: brenvik's default, Uppercase, for each.
expect "standard input with a .brenvik.ini: LineEnd=Keep" 0 'IF A\n  B\nENDIF\n'

brenvik --check project
expect "--check on a folder" 1 'project\\R1\\Program\\a.src\r\nproject\\keep\\cr.src\r\nproject\\keep\\lf.src\r\n' 'brenvik: 3 of 4 files would change\r\n'
diff -r pristine project >/dev/null || fail "--check wrote to the folder"

brenvik --diff 'project\R1\Program\a.src'
expect "--diff" 1 '--- a/project\\R1\\Program\\a.src\n+++ b/project\\R1\\Program\\a.src\n@@ -1,5 +1,5 @@\n-def demo()\n-if $in[1] then\n-halt\n-endif\n-end\n+DEF demo()\n+  IF $IN[1] THEN\n+    HALT\n+  ENDIF\n+END\n' 'brenvik: 1 of 1 file would change\r\n'

brenvik project missing.src
# The reason is the system's text (Wine's differs from Windows').
sed -i 's/cannot read: .*/cannot read: REASON\r/' "$work/err"
expect "a folder in place, and a missing file" 2 '' 'brenvik: missing.src: cannot read: REASON\r\n'
same "formatted in place" project/R1/Program/a.src "$formatted"
same "its backup" project/R1/Program/a.src~ "$typed"
same "LineEnd=Keep: LF" project/keep/lf.src 'IF A\n  B\nENDIF\n'
same "LineEnd=Keep: CR" project/keep/cr.src 'IF A\r  B\rENDIF\r'
same "a hidden folder is passed over" project/.hidden/c.src "$typed"
same "a file of another kind is passed over" project/R1/notes.txt "$typed"
[ -e project/R1/Program/b.DAT~ ] && fail "a formatted file got a backup"

find project -type f -printf '%p %T@\n' | sort >times.before
sleep 1
brenvik -v project
expect "a second run" 0 '' 'brenvik: project\\R1\\Program\\a.src: unchanged (settings: brenvik'\''s defaults)\r\nbrenvik: project\\R1\\Program\\b.DAT: unchanged (settings: brenvik'\''s defaults)\r\nbrenvik: project\\keep\\cr.src: unchanged (settings: @WORK@\\project\\keep\\.brenvik.ini)\r\nbrenvik: project\\keep\\lf.src: unchanged (settings: @WORK@\\project\\keep\\.brenvik.ini)\r\n'
find project -type f -printf '%p %T@\n' | sort >times.after
cmp -s times.before times.after || fail "the second run wrote files: $(diff times.before times.after)"
brenvik --check project
expect "--check after formatting" 0 ''

echo "-- files written in place hold the formatted text of their bytes"
# A second hard link keeps a file's identity: it is written in place, where the text is formatted
# once more to count it before the space is reserved. Both programs, small and large programs.
cp "$win/Brenvik_CMD.exe" "$work/bin/"
# Brenvik_CMD formats nothing without its settings file: the start-up defaults beside it.
{
  printf '[Spacing]\r\nSpacingOperators=1\r\n[Indent]\r\nIndentWidth=2\r\n[Capitalization]\r\n'
  for key in ProgramFlow SetupCommand MotionCommand MathAndFunction IOCommand TypeDefinition \
    SystemVariable; do
    printf 'CAP_%sStrings=Uppercase\r\n' "$key"
  done
  printf 'CAP_CorvaneFunctionStrings=None\r\n'
} >"$work/bin/Brenvik.ini"
mkdir inplace
generated() {
  # In CR LF, which both programs write for it by default (Brenvik_CMD always, brenvik as read).
  printf 'DEF gen()\r\n'
  for i in $(seq 1 "$1"); do printf 'if a%d==b then\r\nx%d=x%d+1\r\nendif\r\n' "$i" "$i" "$i"; done
  printf 'END\r\n'
}
for n in 40 3000; do
  generated "$n" >"inplace/gen$n.src"
  stdin=inplace/gen$n.src brenvik --stdin-filepath x.src
  cp "$work/out" "inplace/gen$n.expected"
  for program in brenvik Brenvik_CMD; do
    cp "inplace/gen$n.src" "inplace/$program$n.src"
    ln "inplace/$program$n.src" "inplace/$program$n.link"
  done
done
brenvik 'inplace\brenvik40.src' 'inplace\brenvik3000.src'
expect "brenvik.exe in place" 0 ''
timeout 300 "$loader" "$work/bin/Brenvik_CMD.exe" 'inplace\Brenvik_CMD40.src' \
  'inplace\Brenvik_CMD3000.src' </dev/null >"$work/out" 2>"$work/err"
status=$?
[ "$status" = 0 ] || fail "Brenvik_CMD.exe in place: exit status $status"
for program in brenvik Brenvik_CMD; do
  for n in 40 3000; do
    cmp -s "inplace/$program$n.src" "inplace/gen$n.expected" ||
      fail "$program in place, $n blocks: $(cmp "inplace/$program$n.src" "inplace/gen$n.expected")"
    cmp -s "inplace/$program$n.src~" "inplace/gen$n.src" || fail "$program in place, $n blocks: backup"
  done
done

echo "-- brenvik.exe with nowhere to write"
# A reader that leaves after one line: said once, status 2. The diff of large.src, some 300 KB,
# cannot all be in the pipe before the reader leaves.
yes 'x=1' | head -n 20000 >large.src
timeout 300 "$loader" "$exe" --diff large.src typed.src 2>"$work/err" | head -n 1 >"$work/out"
status=${PIPESTATUS[0]}
expect "--diff | head -1" 2 '--- a/large.src\n' \
  'brenvik: large.src: cannot write to standard output: Broken pipe\r\n'

# Standard output closed: the result would be lost.
timeout 300 "$loader" "$exe" - <typed.src >&- 2>"$work/err"
status=$?
: >"$work/out"
sed -i 's/standard output: .*/standard output: REASON\r/' "$work/err"  # the system's text
expect "standard output closed" 2 '' 'brenvik: <stdin>: cannot write to standard output: REASON\r\n'

# Standard output onto the file being read: refused, the file untouched.
printf "$typed" >same.src
timeout 300 "$loader" "$exe" - <same.src >>same.src 2>"$work/err"
status=$?
: >"$work/out"
expect "standard output onto the input file" 2 '' 'brenvik: <stdin>: input file is output file\r\n'
same "the input file is untouched" same.src "$typed"

# Messages that cannot be written stop formatting in place; each file is whole. A second link
# makes each file one written in place, finished and told of before the next begins.
mkdir linked
for name in a b c; do
  printf "$typed" >linked/$name.src
  ln linked/$name.src linked/$name.link
done
timeout 300 "$loader" "$exe" -v 'linked\a.src' 'linked\b.src' 'linked\c.src' \
  >"$work/out" 2>/dev/full
status=$?
[ "$status" = 2 ] || fail "messages onto a full disk: exit status $status, expected 2"
same "messages onto a full disk: the first file formatted" linked/a.src "$formatted"
same "messages onto a full disk: its backup" linked/a.src~ "$typed"
same "messages onto a full disk: the run stopped" linked/b.src "$typed"
same "messages onto a full disk: the run stopped" linked/c.src "$typed"

echo "-- brenvik.exe from the package"
packages=("$win"/Brenvik-*.zip)
if [ -f "${packages[0]}" ]; then
  mkdir package
  (cd package && cmake -E tar xf "${packages[0]}") || fail "cannot unpack ${packages[0]}"
  pkg=$(find "$work/package" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [ -f "$pkg/brenvik.exe" ] || fail "no brenvik.exe in the package"
  printf '[Indent]\r\nIndentWidth=5\r\n' >"$pkg/Brenvik.ini"
  printf 'if a\r\nb\r\nendif\r\n' >in.src
  timeout 300 "$loader" "$pkg/brenvik.exe" - <in.src >"$work/out" 2>"$work/err"
  status=$?
  expect "the package's brenvik.exe passes over the Brenvik.ini beside it" 0 'IF A\r\n  B\r\nENDIF\r\n'
else
  fail "no package in $win (cmake --build $win --target package)"
fi

echo "-- brenvik.exe --lsp"
# A conversation of the Language Server Protocol through standard input and output, which must
# stay binary (CR LF inside the document, the framing's own CR LF): each message framed by its
# byte count, the answers checked piece by piece.
frame() { local LC_ALL=C; printf 'Content-Length: %d\r\n\r\n%s' "${#1}" "$1"; }
uri='file:///C:/R1/a.src'
{
  frame '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}'
  frame '{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"'$uri'","languageId":"krl","version":1,"text":"DEF t()\r\nHALT\r\nENDIF\r\nEND\r\n"}}}'
  frame '{"jsonrpc":"2.0","id":2,"method":"textDocument/formatting","params":{"textDocument":{"uri":"'$uri'"}}}'
  printf 'Content-Length: zz\r\n\r\n{}'
  frame '{"jsonrpc":"2.0","id":3,"method":"no/such"}'
  frame '{"jsonrpc":"2.0","id":4,"method":"shutdown"}'
  frame '{"jsonrpc":"2.0","id":5,"method":"shutdown"}'
  frame '{"jsonrpc":"2.0","method":"exit"}'
} >lsp.in
stdin=lsp.in brenvik --lsp
[ "$status" = 0 ] || fail "--lsp: exit status $status after shutdown and exit"
[ -s "$work/err" ] && fail "--lsp: standard error $(cat "$work/err")"
for answer in \
    '"documentFormattingProvider":true' \
    '"code":"block-mismatch","message":"ENDIF closes the DEF of line 1"' \
    '{"id":2,"jsonrpc":"2.0","result":[{"newText":"  ","range":{"end":{"character":0,"line":1},"start":{"character":0,"line":1}}}]}' \
    '{"error":{"code":-32700,' '{"error":{"code":-32601,' '{"id":4,"jsonrpc":"2.0","result":null}' \
    '{"error":{"code":-32600,"message":"the server is shut down: only exit is left"},"id":5,'; do
  grep -qF "$answer" "$work/out" || fail "--lsp: no $answer in $(head -c 600 "$work/out")"
done
[ "$(grep -o 'Content-Length: ' "$work/out" | wc -l)" = 7 ] || fail "--lsp: not seven messages"

if [ -n "$libgit2" ]; then
  echo "-- brenvik.exe in a git work tree"
  # Made with the Linux git; brenvik.exe reads it through libgit2.dll.
  git_() { git -c user.name=t -c user.email=t@t -c init.defaultBranch=main "$@" >>"$work/git.log" 2>&1; }
  cd "$work" && mkdir repo && cd repo && git_ init -q .
  mkdir -p R1/Program R1/System build
  printf 'build/\n*.tmp.src\n!keep.tmp.src\n' >.gitignore
  printf 'local*.src\n' >R1/System/.gitignore
  printf 'R1/Program/private.src\n' >>.git/info/exclude
  for name in R1/Program/a.src R1/Program/b.dat R1/Program/scratch.tmp.src \
    R1/Program/keep.tmp.src R1/Program/private.src R1/System/local1.src R1/System/sys.src \
    build/out.src; do
    printf "$typed" >"$name"
  done
  git_ add -A && git_ commit -q -m archive || fail "git commit (see $work/git.log)"
  brenvik --check .
  expect "--check in a work tree" 1 'R1\\Program\\a.src\r\nR1\\Program\\b.dat\r\nR1\\Program\\keep.tmp.src\r\nR1\\System\\sys.src\r\n' 'brenvik: 4 of 4 files would change\r\n'
  # From a folder below the top, the top's rules still apply.
  cd R1/System
  brenvik --check .
  cd ../..
  expect "--check below the top" 1 'sys.src\r\n' 'brenvik: 1 of 1 file would change\r\n'
  brenvik .
  expect "a work tree formatted in place" 0 ''
  for name in R1/Program/a.src R1/Program/b.dat R1/Program/keep.tmp.src R1/System/sys.src; do
    same "formatted: $name" "$name" "$formatted"
  done
  for name in R1/Program/scratch.tmp.src R1/Program/private.src R1/System/local1.src \
    build/out.src; do
    same "ignored, untouched: $name" "$name" "$typed"
  done
  # Inside a work tree, brenvik's defaults keep no backups (git has the old text).
  [ -z "$(find . -name '*~')" ] || fail "backups in a work tree: $(find . -name '*~')"
  # Named, an ignored file is formatted all the same.
  brenvik --check 'build\out.src'
  expect "an ignored file named" 1 'build\\out.src\r\n' 'brenvik: 1 of 1 file would change\r\n'

  # --changed: only the lines that differ from the commit; a file the commit lacks whole.
  printf 'def main()\nloop\nif ok then\ncnt=1\nendif\nendloop\nend\n' >R1/p.src
  git_ add -A && git_ commit -q -m formatted || fail "git commit (see $work/git.log)"
  printf 'def main()\nloop\nif ok then\ncnt=2\nendif\nendloop\nend\n' >R1/p.src
  printf 'def n()\nhalt\nend\n' >R1/new.src
  brenvik --changed --check R1
  expect "--changed --check" 1 'R1\\new.src\r\nR1\\p.src\r\n' 'brenvik: 2 of 2 files would change\r\n'
  brenvik --changed R1
  expect "--changed" 0 ''
  same "--changed: the changed line only" R1/p.src 'def main()\nloop\nif ok then\n      cnt = 2\nendif\nendloop\nend\n'
  same "--changed: a new file whole" R1/new.src 'DEF n()\n  HALT\nEND\n'
  brenvik --changed=no-such-branch 'R1\p.src'
  grep -q "no-such-branch names no commit" "$work/err" ||
    fail "--changed=no-such-branch: $status $(cat "$work/err")"
  [ "$status" = 2 ] || fail "--changed=no-such-branch: exit status $status"

  # Without libgit2.dll beside it: a walk of a work tree is an error that names the DLL;
  # standard input is formatted all the same.
  mkdir "$work/bare-bin" && cp "$exe" "$work/bare-bin/"
  timeout 300 "$loader" "$work/bare-bin/brenvik.exe" --check . </dev/null >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" = 2 ] || fail "no libgit2.dll: exit status $status"
  grep -q "cannot read the git repository: .*libgit2.dll" "$work/err" ||
    fail "no libgit2.dll: $(cat "$work/err")"
  timeout 300 "$loader" "$work/bare-bin/brenvik.exe" - <"$work/typed.src" >"$work/out" 2>"$work/err"
  status=$?
  expect "no libgit2.dll: standard input" 0 "$formatted"
  cd "$work"
fi

if [ "$failures" -ne 0 ]; then
  echo "brenvik.exe tests: $failures failure(s); files in $work"
  exit 1
fi
rm -rf "$work"
echo "brenvik.exe tests passed"
