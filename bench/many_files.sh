#!/usr/bin/env bash
# Whole-process timing of Brenvik_CMD on a robot project of many small files in one call: the
# corpus files copied round-robin into one folder (760 by default, a few kilobytes each), as
# they come (mostly LF line ends). Uses the Release build in build/.
#
#   bench/many_files.sh [COUNT] [--runs N] [--baseline PROGRAM]
#
#   --baseline PROGRAM   also time another build of Brenvik_CMD on the same files (before/after)
#
# Needs hyperfine (Debian package hyperfine).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
count=760
runs=10
baseline=
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift ;;
    --baseline) baseline=$(realpath "$2"); shift ;;
    *) count=$1 ;;
  esac
  shift
done

bench_need hyperfine
cmake --build "$build" --target Brenvik_CMD >/dev/null

bench_work_folder
bench_corpus_sources
mkdir "$work/pristine"
for ((i = 0; i < count; i++)); do
  source=${sources[i % ${#sources[@]}]}
  cp "$source" "$work/pristine/$(printf 'f%04d' "$i").${source##*.}"
done
echo "$count files, $(du -sb "$work/pristine" | cut -f1) bytes"

settings() {
  printf '%s\r\n' '[Spacing]' 'SpacingOperators=1' '[Indent]' 'IndentWidth=2' '[Capitalization]' \
    CAP_{ProgramFlow,SetupCommand,MotionCommand,MathAndFunction,IOCommand,TypeDefinition,SystemVariable}Strings=Uppercase \
    CAP_CorvaneFunctionStrings=None >"$1/Brenvik.ini"
}
mkdir "$work/bin"
cp "$build/Brenvik_CMD" "$work/bin/"
settings "$work/bin"
prepare="rm -rf $work/project && cp -r $work/pristine $work/project && sync -f $work/project"
args=(-n "Brenvik_CMD, $count files" --prepare "$prepare"
  "cd $work/project && $work/bin/Brenvik_CMD * >/dev/null")
if [ -n "$baseline" ]; then
  mkdir "$work/baseline"
  cp "$baseline" "$work/baseline/Brenvik_CMD"
  settings "$work/baseline"
  args+=(-n "baseline Brenvik_CMD, $count files" --prepare "$prepare"
    "cd $work/project && $work/baseline/Brenvik_CMD * >/dev/null")
fi
hyperfine --warmup 1 --runs "$runs" "${args[@]}"
