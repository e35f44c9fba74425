#!/usr/bin/env bash
# Fuzzing smoke runs: builds the libFuzzer targets of fuzz/ with clang, ASan and UBSan in
# build-fuzz/ and runs each for FUZZ_SECONDS (default 15) seconds, the pipeline comparison for
# FUZZ_PIPELINE_SECONDS (default 25), one after the other, seeded from fuzz/seeds/ and the real
# programs in ../shared/corpus (the pipeline comparison also with fuzz/pipeline.dict). Each keeps its working corpus in
# build-fuzz/corpus-<name>/, so later runs start where earlier ones stopped; a finding is saved
# as build-fuzz/crash-* (or timeout-*, oom-*) and fails the stage. Skipped without clang.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh

CLANG=${CLANG:-clang++-14}
if ! command -v "$CLANG" >/dev/null; then
  echo "skipped: $CLANG not found (Debian packages clang-14 and libclang-rt-14-dev)"
  exit 0
fi
brenvik_require_packages "${BRENVIK_BUILD_PACKAGES[@]}"

dir=build-fuzz
fuzzers=(fuzz_source_lines fuzz_settings fuzz_format_lines fuzz_pipeline fuzz_in_place)
brenvik_configure "$dir" -DCMAKE_CXX_COMPILER="$CLANG" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRENVIK_SANITIZE=ON -DBRENVIK_BUILD_FUZZERS=ON -DBRENVIK_BUILD_TESTS=OFF \
  -DBRENVIK_BUILD_BENCH=OFF -DBRENVIK_BUILD_GUI=OFF
cmake --build "$dir" -j "$(brenvik_jobs)" --target "${fuzzers[@]}"

corpus=../shared/corpus
seconds=${FUZZ_SECONDS:-15}
for name in "${fuzzers[@]}"; do
  seeds=()
  options=()
  case $name in
    fuzz_settings) seeds=(fuzz/seeds/settings) ;;
    fuzz_pipeline) seeds=(fuzz/seeds/pipeline); options=(-dict=fuzz/pipeline.dict) ;;
    *) [ -d "$corpus" ] && seeds=("$corpus") ;;
  esac
  # The pipeline indents by block level, which an input of openers alone drives up line by
  # line: a few kilobytes keep its output (and each run) small.
  max_len=16384
  [ "$name" = fuzz_format_lines ] && max_len=4096
  [ "$name" = fuzz_pipeline ] && max_len=1024
  run_seconds=$seconds
  [ "$name" = fuzz_pipeline ] && run_seconds=${FUZZ_PIPELINE_SECONDS:-25}
  mkdir -p "$dir/corpus-$name"
  echo "-- $name, $run_seconds s"
  if ! "$dir/$name" -max_total_time="$run_seconds" -max_len="$max_len" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/" "${options[@]}" \
      "$dir/corpus-$name" "${seeds[@]}" >"$dir/$name.log" 2>&1; then
    tail -n 40 "$dir/$name.log"
    echo "$name: finding saved in $dir/ (see $dir/$name.log)"
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
    "$dir/$name.log" | tr '\n' ' '
  echo
done
echo "fuzzers: nothing found"
