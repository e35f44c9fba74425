#!/usr/bin/env bash
# CI runs as root, for whom permission bits stop nothing, so the tests about unreadable and
# read-only files skip there. This stage runs the test binary again as an unprivileged user,
# where those tests do run.
set -euo pipefail
cd "$(dirname "$0")/../.."

tests=build/tests/brenvik_tests
if [ "$(id -u)" -ne 0 ]; then
  echo "Not root: the permission tests ran in the main test run."
  exit 0
fi
if ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
  echo "Skipped: setpriv or the user nobody is missing, permission tests not run unprivileged."
  exit 0
fi
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
if ! "${as_nobody[@]}" test -x "$tests"; then
  echo "Skipped: the user nobody cannot reach $tests, permission tests not run unprivileged."
  exit 0
fi
# The scratch directories of the tests go to the system's temporary directory.
TMPDIR=/tmp "${as_nobody[@]}" "$tests" --gtest_brief=1
