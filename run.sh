#!/usr/bin/env bash
# Builds Brenvik (installing what is missing) and formats the files named on the command line
# with build/Brenvik_CMD, passing its exit status through. The settings come from
# build/Brenvik.ini, which the build creates with the start-up defaults when it is missing.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh
brenvik_require_packages "${BRENVIK_BUILD_PACKAGES[@]}" >&2
brenvik_configure build >&2
cmake --build build --target Brenvik_CMD default_ini >/dev/null
exec build/Brenvik_CMD "$@"
