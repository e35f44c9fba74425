#!/usr/bin/env bash
# The cost of formatting with every durability rule kept, side by side in one hyperfine run, with
# the Release build in build/:
#   1. one large file of real shape (50 MB), LF and CR LF: Brenvik_CMD and brenvik in place,
#      against `cp` twice followed by `sync` of both copies (the same bytes read once and written
#      twice, flushed) -- the goal is at most 2 times that;
#   2. a project of 760 corpus files in 38 folders, every file changed by the run, in one call of
#      Brenvik_CMD (the 760 paths) and of brenvik (the folder) -- the goal is at most 0.35 s; and
#      the same project formatted again after an edit, with the backups of the run before;
#   3. the peak memory of each program on each large file and on the project (at most 1.5 times
#      the largest file).
# Every timed run starts with the file system flushed beforehand (not timed: `sync -f`), so that
# a run's own flushes write neither the copy it works on nor what the command before it left.
#
#   bench/safe_floor.sh [--runs N | --rounds N] [--megabytes M] [--baseline DIR]
#
#   --runs N         N runs of each command, one command after the other (hyperfine's way)
#   --rounds N       N rounds, each timing every command once, in an order of its own; medians of
#                    the rounds.
#                    A change of the machine's load while the script runs (another build, say)
#                    then falls on every command alike instead of on the ones timed at that time.
#   --baseline DIR   also time the Brenvik_CMD and brenvik of another build found in DIR
#
# Needs hyperfine and GNU time (Debian packages hyperfine and time); --rounds needs python3.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
runs=10
rounds=0
megabytes=50
baseline=
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --megabytes) megabytes=$2; shift ;;
    --baseline) baseline=$(realpath "$2"); shift ;;
    *) echo "unknown argument $1"; exit 2 ;;
  esac
  shift
done
bench_need hyperfine /usr/bin/time
cmake --build "$build" --target Brenvik_CMD brenvik brenvik_make_synthetic >/dev/null

bench_work_folder
# Private copies of the programs, with the start-up settings beside them for Brenvik_CMD, and in
# a .brenvik.ini above the files for brenvik, every key, so that both write CR LF and backups.
settings() {
  printf '%s\r\n' '[Spacing]' 'SpacingOperators=1' '[Indent]' 'IndentWidth=2' '[Capitalization]' \
    CAP_{ProgramFlow,SetupCommand,MotionCommand,MathAndFunction,IOCommand,TypeDefinition,SystemVariable}Strings=Uppercase \
    CAP_CorvaneFunctionStrings=None >"$1/Brenvik.ini"
}
printf '%s\r\n' '[Spacing]' 'SpacingOperators=1' '[Indent]' 'IndentWidth=2' 'EmptyLines=Indent' \
  'TrailingBlanks=Keep' '[Capitalization]' \
  CAP_{ProgramFlow,SetupCommand,MotionCommand,MathAndFunction,IOCommand,TypeDefinition,SystemVariable}Strings=Uppercase \
  CAP_CorvaneFunctionStrings=None '[Files]' 'LineEnd=CRLF' 'Backup=1' 'ControllerLines=Format' \
  >"$work/.brenvik.ini"
builds=(new)
mkdir "$work/new"
cp "$build/Brenvik_CMD" "$build/brenvik" "$work/new/"
settings "$work/new"
if [ -n "$baseline" ]; then
  builds+=(baseline)
  mkdir "$work/baseline"
  cp "$baseline/Brenvik_CMD" "$baseline/brenvik" "$work/baseline/"
  settings "$work/baseline"
fi
label() { [ "$1" = new ] && echo "" || echo "$1 "; }

"$build/bench/brenvik_make_synthetic" "$work/pristine-crlf.src" "$megabytes" >/dev/null
"$build/bench/brenvik_make_synthetic" "$work/pristine-lf.src" "$megabytes" --lf >/dev/null

# The project: the corpus round-robin in 38 folders of 20 files.
bench_corpus_sources
pristine=$work/pristine-project
for ((i = 0; i < 760; i++)); do
  source=${sources[i % ${#sources[@]}]}
  folder=$pristine/cell$((i / 20))
  mkdir -p "$folder"
  cp "$source" "$folder/$(printf 'f%04d' "$i").${source##*.}"
done
project=$work/project
(cd "$pristine" && find . -type f | sort) >"$work/names"
sync
# Every file must change (the corpus has LF line ends, the runs write CR LF).
cp -r "$pristine" "$project"
"$work/new/brenvik" "$project"
changed=$(find "$project" -name '*~' | wc -l)
echo "project: 760 files in 38 folders, $(du -sb "$pristine" | cut -f1) bytes, $changed changed by a run"
# The project as a run finds it after an edit: every file changed again, each with the backup of
# the run before beside it, which the new backup replaces.
again=$work/again-project
cp -r "$project" "$again"
cp -r "$pristine/." "$again/"
largest=$(find "$pristine" -type f -printf '%s\n' | sort -n | tail -1)

args=()
add() { args+=(-n "$1" --prepare "$2" "$3"); }
for ends in lf crlf; do
  name=$([ $ends = crlf ] && echo "CR LF" || echo "LF")
  prepare="cp $work/pristine-$ends.src $work/prog.src && rm -f $work/prog.src~ && sync -f $work"
  for b in "${builds[@]}"; do
    add "$(label "$b")Brenvik_CMD, $name" "$prepare" "$work/$b/Brenvik_CMD $work/prog.src >/dev/null"
    add "$(label "$b")brenvik, $name" "$prepare" "$work/$b/brenvik $work/prog.src"
  done
  add "cp twice and sync, $name" "rm -f $work/copy1 $work/copy2 && sync -f $work" \
    "cp $work/pristine-$ends.src $work/copy1 && cp $work/pristine-$ends.src $work/copy2 && sync $work/copy1 $work/copy2"
done
for what in "project:$pristine" "project again:$again"; do
  prepare="rm -rf $project && cp -r ${what#*:} $project && sync -f $project"
  for b in "${builds[@]}"; do
    add "$(label "$b")Brenvik_CMD, ${what%%:*}" "$prepare" \
      "cd $project && xargs -d '\n' -a $work/names $work/$b/Brenvik_CMD >/dev/null"
    add "$(label "$b")brenvik, ${what%%:*}" "$prepare" "$work/$b/brenvik $project"
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$rounds" -gt 0 ]; then
  bench_need python3
  # Each round takes the commands (5 arguments each) in an order of its own: what a command
  # leaves behind (a project's 1,520 files freed, say) then falls on a different one each time.
  commands=$((${#args[@]} / 5))
  for ((c = 0; c < commands; c++)); do echo "${args[c * 5 + 1]}"; done >"$work/order"
  for ((round = 1; round <= rounds; round++)); do
    shuffled=()
    for c in $(shuf -i 0-$((commands - 1))); do shuffled+=("${args[@]:c * 5:5}"); done
    hyperfine --runs 1 --style none --export-csv "$work/round$round.csv" "${shuffled[@]}" >/dev/null
  done
  echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  # Per command the median of the rounds, its smallest and largest; a 50 MB line also as a
  # multiple of the median of `cp` twice and sync of the same file, and as the median of each
  # round's multiple of that round's `cp` (which pairs runs taken seconds apart, so that a slow
  # spell of the machine touches both sides of a ratio alike).
  python3 - "$work/order" "$work"/round*.csv <<'PY'
import csv, statistics, sys
with open(sys.argv[1]) as f:
    times = {line.rstrip("\n"): [] for line in f}  # in the order the commands were added
for name in sys.argv[2:]:
    with open(name, newline="") as f:
        for row in csv.DictReader(f):
            times.setdefault(row["command"], []).append(float(row["mean"]) * 1000)
print(f"{len(sys.argv) - 2} rounds\n")
print("| Command | Median [ms] | Min [ms] | Max [ms] | Median / cp twice and sync "
      "| Median of the rounds' ratios (smallest, largest) |")
print("|:---|---:|---:|---:|---:|---:|")
for command, ms in times.items():
    ends = command.rsplit(", ", 1)[-1]
    cp = times.get(f"cp twice and sync, {ends}")
    ratio = f"{statistics.median(ms) / statistics.median(cp):.2f}" if cp else ""
    paired = ""
    if cp and len(cp) == len(ms):  # the rounds in the same order for both
        ratios = [m / c for m, c in zip(ms, cp)]
        paired = f"{statistics.median(ratios):.2f} ({min(ratios):.2f}, {max(ratios):.2f})"
    print(f"| `{command}` | {statistics.median(ms):.1f} | {min(ms):.1f} | {max(ms):.1f} | {ratio} "
          f"| {paired} |")
PY
else
  hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/times.md" "${args[@]}"
  echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  cat "$work/times.md"
fi
echo

peak() {  # PROGRAM... : the peak memory in KiB of a run
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}
for b in "${builds[@]}"; do
  for ends in lf crlf; do
    size=$(stat -c %s "$work/pristine-$ends.src")
    for program in Brenvik_CMD brenvik; do
      cp "$work/pristine-$ends.src" "$work/prog.src"
      kib=$(peak "$work/$b/$program" "$work/prog.src")
      awk -v who="$(label "$b")$program, $ends" -v k="$kib" -v s="$size" \
        'BEGIN { printf "%s: peak memory %.1f MB, %.2f times the file\n", who, k / 1024, k * 1024 / s }'
    done
  done
  for program in Brenvik_CMD brenvik; do
    rm -rf "$project" && cp -r "$pristine" "$project"
    if [ $program = brenvik ]; then
      kib=$(peak "$work/$b/brenvik" "$project")
    else
      kib=$(cd "$project" && peak xargs -d '\n' -a "$work/names" "$work/$b/Brenvik_CMD")
    fi
    awk -v who="$(label "$b")$program, project" -v k="$kib" -v s="$largest" \
      'BEGIN { printf "%s: peak memory %.1f MB (largest file %.0f KB)\n", who, k / 1024, s / 1024 }'
  done
done
