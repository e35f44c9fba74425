#!/usr/bin/env bash
# Checks that every C++ source and header of the tree is formatted by .clang-format, with
# clang-format 14: other versions lay out some constructs differently, so the check pins the one
# the tree was formatted with. Exits non-zero, naming the files and lines, on any difference.
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    format every file in place
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
command -v "$CLANG_FORMAT" >/dev/null || brenvik_require_packages clang-format-14
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1-}" = "--fix" ]; then
  "$CLANG_FORMAT" -i "${files[@]}"
  exit 0
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! "$CLANG_FORMAT" --dry-run --Werror "${files[@]}" 2>"$report"; then
  echo "Differences (count per file):"
  grep -E '^[^ ].*: (error|warning):' "$report" | cut -d: -f1 | sort | uniq -c | sed 's/^ */  /'
  echo "Not formatted by .clang-format (clang-format 14): run scripts/check-format.sh --fix"
  exit 1
fi
echo "Sources formatted by .clang-format (${#files[@]} files)"
