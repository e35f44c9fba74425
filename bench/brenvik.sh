#!/usr/bin/env bash
# Whole-process timing of brenvik against its three goals, side by side in one run (hyperfine),
# with the Release build in build/:
#   1. brenvik --check over a project of 760 small files (the corpus copied round-robin into a
#      tree of folders in a git repository with a .gitignore): as copied (most files would
#      change) and formatted (every file compared to its end);
#   2. a second in-place run over the formatted project, which must write nothing (the
#      modification times and the names in the tree are compared before and after);
#   3. standard input to standard output on a 50 MB file of real shape, against FormatText on
#      the same bytes in memory (brenvik_bench's Synthetic50MB_FormatText), and the peak memory.
#
#   bench/brenvik.sh [--runs N] [--megabytes M] [--instructions]
#
#   --instructions   also count the instructions of goal 3 with valgrind --tool=callgrind: the
#                    whole process against FormatText alone in brenvik_bench, a ratio that the
#                    load of a shared machine does not change (a minute more)
#
# Needs hyperfine, GNU time and git (Debian packages hyperfine, time, git), and Google Benchmark
# for brenvik_bench.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
runs=20
megabytes=50
instructions=no
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift ;;
    --megabytes) megabytes=$2; shift ;;
    --instructions) instructions=yes ;;
    *) echo "unknown argument $1"; exit 2 ;;
  esac
  shift
done
bench_need hyperfine /usr/bin/time git
cmake --build "$build" --target brenvik brenvik_bench brenvik_make_synthetic >/dev/null

bench_work_folder
brenvik=$work/bin/brenvik
mkdir "$work/bin"
cp "$build/brenvik" "$brenvik"  # brenvik's own defaults (it reads no Brenvik.ini)

# The project: 760 corpus files in 38 folders of 20, in a git repository whose .gitignore
# excludes a folder of its own (with more programs in it) and a pattern.
bench_corpus_sources
project=$work/project
for ((i = 0; i < 760; i++)); do
  source=${sources[i % ${#sources[@]}]}
  folder=$project/KRC/R1/Program/cell$((i / 20))
  mkdir -p "$folder"
  cp "$source" "$folder/$(printf 'f%04d' "$i").${source##*.}"
done
mkdir -p "$project/KRC/R1/Archive"
for ((i = 0; i < 10; i++)); do cp "${sources[i]}" "$project/KRC/R1/Archive/old$i.src"; done
printf 'Archive/\n*.tmp.src\n' >"$project/.gitignore"
git -C "$project" init -q
echo "project: $(find "$project/KRC/R1/Program" -type f | wc -l) files, $(du -sb "$project/KRC/R1/Program" | cut -f1) bytes, plus an ignored folder"

formatted=$work/formatted
cp -r "$project" "$formatted"
"$brenvik" "$formatted"
find "$formatted" -name '*~' -delete

echo
echo "== Goals 1 and 2: the project (at most 0.15 s each)"
find "$formatted" -printf '%p %T@\n' | sort >"$work/before"
hyperfine --warmup 2 --runs "$runs" -i \
  -n "brenvik --check, as copied" "$brenvik --check $project >/dev/null" \
  -n "brenvik --check, formatted" "$brenvik --check $formatted >/dev/null" \
  -n "brenvik, second run in place" "$brenvik $formatted"
find "$formatted" -printf '%p %T@\n' | sort >"$work/after"
if cmp -s "$work/before" "$work/after"; then
  echo "second runs in place: no file written (modification times and names unchanged)"
else
  echo "second runs in place WROTE FILES:"
  diff "$work/before" "$work/after" | head
fi

echo
echo "== Goal 3: standard input to standard output on ${megabytes} MB (within 1.5 times FormatText)"
big=$work/big.src
"$build/bench/brenvik_make_synthetic" "$big" "$megabytes" >/dev/null
hyperfine --warmup 2 --runs "$runs" \
  -n "brenvik < file > /dev/null" "$brenvik --stdin-filepath x.src < $big > /dev/null" \
  -n "brenvik < file > file" "$brenvik --stdin-filepath x.src < $big > $work/out.src" \
  -n "cat file | brenvik > /dev/null" "cat $big | $brenvik - > /dev/null"
echo "FormatText in memory on a ${megabytes} MB file of the same shape (brenvik_bench):"
"$build/bench/brenvik_bench" --benchmark_filter='Synthetic50MB_FormatText' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'FormatText.*_(mean|median|stddev) '
size=$(stat -c %s "$big")
for way in "< $big" "file"; do
  if [ "$way" = file ]; then
    kib=$( { cat "$big" | /usr/bin/time -f %M "$brenvik" - >/dev/null; } 2>&1)
    echo "peak memory, from a pipe: $kib KiB, $(awk -v k="$kib" -v s="$size" 'BEGIN { printf "%.2f", k * 1024 / s }') times the input"
  else
    kib=$( { /usr/bin/time -f %M "$brenvik" - <"$big" >/dev/null; } 2>&1)
    echo "peak memory, from a file: $kib KiB, $(awk -v k="$kib" -v s="$size" 'BEGIN { printf "%.2f", k * 1024 / s }') times the input"
  fi
done

if [ "$instructions" = yes ]; then
  echo
  echo "== Goal 3 in instructions (valgrind --tool=callgrind)"
  count() { grep -o 'Collected : [0-9]*' "$1" | grep -o '[0-9]*$'; }
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.process" \
    "$brenvik" --stdin-filepath x.src <"$big" >/dev/null 2>"$work/cg.process.txt"
  # One iteration under valgrind (it takes longer than the benchmark's minimum time).
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.bench" --toggle-collect='brenvik::FormatText*' \
    "$build/bench/brenvik_bench" --benchmark_filter='^BM_Synthetic50MB_FormatText/' \
    >"$work/bench.txt" 2>"$work/cg.bench.txt"
  process=$(count "$work/cg.process.txt")
  format=$(count "$work/cg.bench.txt")
  iterations=$(awk '/BM_Synthetic50MB_FormatText/ { print $(NF-1) }' "$work/bench.txt")
  echo "whole process: $process instructions; FormatText: $format in $iterations call(s);" \
    "ratio $(awk -v p="$process" -v f="$format" -v i="$iterations" 'BEGIN { printf "%.3f", p * i / f }')"
fi
