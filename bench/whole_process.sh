#!/usr/bin/env bash
# Whole-process timing of Brenvik_CMD on a large file against copying that file twice (the
# formatter reads the file once and writes it twice: the backup and the result), plus its peak
# memory. Uses the Release build in build/ (./run.sh or ./test.sh makes it).
#
#   bench/whole_process.sh [MEGABYTES] [--reference]      default 50
#
# With --reference, also times one run of brenvik_reference_cmd: the same work with the
# plain-reading reference pipeline (tests/reference), which takes minutes on 50 MB.
#
# Needs hyperfine and GNU time (Debian packages hyperfine and time).
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=50
reference=no
for arg in "$@"; do
  case $arg in
    --reference) reference=yes ;;
    *) megabytes=$arg ;;
  esac
done
build=${BRENVIK_BUILD_DIR:-build}

for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install hyperfine time)"; exit 1; }
done
cmake --build "$build" --target Brenvik_CMD brenvik_make_synthetic brenvik_reference_cmd >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/brenvik_make_synthetic" "$work/pristine.src" "$megabytes"
# A private copy of the program with the start-up settings beside it.
mkdir "$work/bin"
cp "$build/Brenvik_CMD" "$build/bench/brenvik_reference_cmd" "$work/bin/"
cmd="$work/bin/Brenvik_CMD"
printf '%s\r\n' '[Spacing]' 'SpacingOperators=1' '[Indent]' 'IndentWidth=2' '[Capitalization]' \
  CAP_{ProgramFlow,SetupCommand,MotionCommand,MathAndFunction,IOCommand,TypeDefinition,SystemVariable}Strings=Uppercase \
  CAP_CorvaneFunctionStrings=None >"$work/bin/Brenvik.ini"

# Each Brenvik run starts from the pristine file, on the disk as a file to be formatted usually
# is: the copy in --prepare is flushed (and not timed), so that the flushes Brenvik_CMD makes
# before it changes the file do not have to write the copy as well.
hyperfine --warmup 1 --runs 5 \
  --prepare "cp $work/pristine.src $work/prog.src && sync $work/prog.src" \
  -n "Brenvik_CMD ${megabytes} MB" "$cmd $work/prog.src >/dev/null" \
  -n "cp twice" "cp $work/pristine.src $work/copy1 && cp $work/pristine.src $work/copy2"

if [ "$reference" = yes ]; then
  hyperfine --runs 1 --prepare "cp $work/pristine.src $work/prog.src" \
    -n "reference pipeline ${megabytes} MB" "$work/bin/brenvik_reference_cmd $work/prog.src"
fi

cp "$work/pristine.src" "$work/prog.src"
size=$(stat -c %s "$work/pristine.src")
rss_kb=$(/usr/bin/time -f %M "$cmd" "$work/prog.src" 2>&1 >/dev/null | tail -1)
report_memory() {
  awk -v who="$1" -v rss="$2" -v size="$size" 'BEGIN {
    printf "Peak memory of %s: %.1f MB for a %.1f MB file (%.2f x file size)\n",
           who, rss / 1024, size / 1048576, rss * 1024 / size }'
}
report_memory Brenvik_CMD "$rss_kb"
if [ "$reference" = yes ]; then
  cp "$work/pristine.src" "$work/prog.src"
  rss_kb=$(/usr/bin/time -f %M "$work/bin/brenvik_reference_cmd" "$work/prog.src" 2>&1 >/dev/null | tail -1)
  report_memory "the reference" "$rss_kb"
fi
