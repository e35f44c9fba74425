#!/usr/bin/env bash
# Fuzzing smoke run of the line pipeline: the engine against the plain-reading reference
# pipeline (fuzz/fuzz_pipeline.cpp), built with clang, libFuzzer, ASan and UBSan in
# build-fuzz-pipeline/, for FUZZ_PIPELINE_SECONDS (default 25) seconds. Skipped without clang.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh

CLANG=${CLANG:-clang++-14}
if ! command -v "$CLANG" >/dev/null; then
  echo "skipped: $CLANG not found (Debian packages clang-14 and libclang-rt-14-dev)"
  exit 0
fi
brenvik_require_packages "${BRENVIK_BUILD_PACKAGES[@]}"

dir=build-fuzz-pipeline
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
brenvik_configure "$dir" -DCMAKE_CXX_COMPILER="$CLANG" -DBRENVIK_BUILD_TESTS=OFF -DBRENVIK_BUILD_GUI=OFF \
  -DBRENVIK_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link $sanitizers"
cmake --build "$dir" --target brenvik_core
"$CLANG" -std=c++20 -O1 -g -Wall -Wextra -fsanitize=fuzzer $sanitizers -I. \
  fuzz/fuzz_pipeline.cpp tests/reference/ReferencePipeline.cpp "$dir/libbrenvik_core.a" \
  -o "$dir/fuzz_pipeline"

# The working corpus grows across runs; the seeds are a few lines of every kind.
mkdir -p "$dir/corpus"
"$dir/fuzz_pipeline" -max_total_time="${FUZZ_PIPELINE_SECONDS:-25}" -max_len=1024 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" fuzz/fuzz_pipeline_seeds 2>&1 | tail -n 12
echo "fuzz_pipeline: no difference found"
