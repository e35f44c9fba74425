#!/usr/bin/env bash
# Whole-process timing of Brenvik_CMD on large files of real shape, one with CR LF and one with LF
# line ends, side by side in one hyperfine run with copying the file twice (the formatter reads
# the file once and writes it twice: the backup and the result), once as plain `cp` and once
# with both copies flushed to disk like Brenvik_CMD flushes its two files. Then the peak memory
# of Brenvik_CMD on each file and on a file that is one single line. Uses the Release build in
# build/ (./run.sh or ./test.sh makes it).
#
#   bench/whole_process.sh [MEGABYTES] [--runs N] [--baseline PROGRAM] [--no-flush] [--reference]
#
#   MEGABYTES            size of each file, default 50
#   --runs N             timed runs of each command, default 10
#   --baseline PROGRAM   also time another build of Brenvik_CMD on the same files (before/after)
#   --no-flush           also time Brenvik_CMD with fsync made a no-op (LD_PRELOAD of an empty
#                        fsync, for measuring what flushing costs; never for real use)
#   --reference          also one run of brenvik_reference_cmd (the reference pipeline, minutes)
#
# Needs hyperfine and GNU time (Debian packages hyperfine and time); --no-flush needs cc.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
megabytes=50
runs=10
baseline=
no_flush=no
reference=no
while [ $# -gt 0 ]; do
  case $1 in
    --reference) reference=yes ;;
    --no-flush) no_flush=yes ;;
    --runs) runs=$2; shift ;;
    --baseline) baseline=$(realpath "$2"); shift ;;
    *) megabytes=$1 ;;
  esac
  shift
done

bench_need hyperfine /usr/bin/time
cmake --build "$build" --target Brenvik_CMD brenvik_make_synthetic brenvik_reference_cmd >/dev/null

bench_work_folder
make_synthetic="$build/bench/brenvik_make_synthetic"
"$make_synthetic" "$work/pristine-crlf.src" "$megabytes"
"$make_synthetic" "$work/pristine-lf.src" "$megabytes" --lf
"$make_synthetic" "$work/pristine-line.src" "$megabytes" --one-line

# Private copies of the programs with the start-up settings beside them.
settings() {
  printf '%s\r\n' '[Spacing]' 'SpacingOperators=1' '[Indent]' 'IndentWidth=2' '[Capitalization]' \
    CAP_{ProgramFlow,SetupCommand,MotionCommand,MathAndFunction,IOCommand,TypeDefinition,SystemVariable}Strings=Uppercase \
    CAP_CorvaneFunctionStrings=None >"$1/Brenvik.ini"
}
mkdir "$work/bin"
cp "$build/Brenvik_CMD" "$build/bench/brenvik_reference_cmd" "$work/bin/"
settings "$work/bin"
cmd="$work/bin/Brenvik_CMD"
if [ -n "$baseline" ]; then
  mkdir "$work/baseline"
  cp "$baseline" "$work/baseline/Brenvik_CMD"
  settings "$work/baseline"
fi

# Each Brenvik run starts from the pristine file, on the disk as a file to be formatted usually
# is: the copy in --prepare is flushed (and not timed), so that the flushes Brenvik_CMD makes
# before it changes the file do not have to write the copy as well. The copies of `cp` are new
# files each time, as Brenvik_CMD's backup and result are.
args=()
add() {  # NAME PREPARE COMMAND
  args+=(-n "$1" --prepare "$2" "$3")
}
for ends in crlf lf; do
  label=$([ $ends = crlf ] && echo "CR LF" || echo "LF")
  pristine="$work/pristine-$ends.src"
  prepare="cp $pristine $work/prog.src && sync $work/prog.src"
  add "Brenvik_CMD, $label" "$prepare" "$cmd $work/prog.src >/dev/null"
  if [ -n "$baseline" ]; then
    add "baseline Brenvik_CMD, $label" "$prepare" "$work/baseline/Brenvik_CMD $work/prog.src >/dev/null"
  fi
  if [ "$no_flush" = yes ]; then
    add "Brenvik_CMD without flushes, $label" "$prepare" \
      "LD_PRELOAD=$work/nofsync.so $cmd $work/prog.src >/dev/null"
  fi
  add "cp twice, $label" "rm -f $work/copy1 $work/copy2" \
    "cp $pristine $work/copy1 && cp $pristine $work/copy2"
  add "cp twice and flushed, $label" "rm -f $work/copy1 $work/copy2" \
    "cp $pristine $work/copy1 && cp $pristine $work/copy2 && sync $work/copy1 $work/copy2"
done
if [ "$no_flush" = yes ]; then
  printf 'int fsync(int fd) { (void)fd; return 0; }\nint fdatasync(int fd) { (void)fd; return 0; }\n' >"$work/nofsync.c"
  cc -shared -fPIC -O2 -o "$work/nofsync.so" "$work/nofsync.c"
fi
hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/times.md" "${args[@]}"
echo
cat "$work/times.md"
echo

if [ "$reference" = yes ]; then
  hyperfine --runs 1 --prepare "cp $work/pristine-crlf.src $work/prog.src" \
    -n "reference pipeline ${megabytes} MB" "$work/bin/brenvik_reference_cmd $work/prog.src"
fi

report_memory() {  # PROGRAM FILE LABEL
  cp "$2" "$work/prog.src"
  local size rss_kb formatted
  size=$(stat -c %s "$2")
  rss_kb=$(/usr/bin/time -f %M "$1" "$work/prog.src" 2>&1 >/dev/null | tail -1)
  formatted=$(stat -c %s "$work/prog.src")
  awk -v who="$3" -v rss="$rss_kb" -v size="$size" -v out="$formatted" 'BEGIN {
    printf "%s: %.1f MB file, formatted %.1f MB (%.2f x); peak memory %.1f MB (%.2f x the file)\n",
           who, size / 1048576, out / 1048576, out / size, rss / 1024, rss * 1024 / size }'
}
for ends in crlf lf line; do
  report_memory "$cmd" "$work/pristine-$ends.src" "Brenvik_CMD, $ends"
  if [ -n "$baseline" ]; then
    report_memory "$work/baseline/Brenvik_CMD" "$work/pristine-$ends.src" "baseline Brenvik_CMD, $ends"
  fi
done
if [ "$reference" = yes ]; then
  report_memory "$work/bin/brenvik_reference_cmd" "$work/pristine-crlf.src" "the reference, crlf"
fi
