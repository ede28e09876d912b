#!/usr/bin/env bash
# Sets up a fresh machine if needed, builds everything and runs every test: the suite in
# build/, then the sanitizer builds, the threaded stress test and bounded fuzz runs.
# TOLVANEXA_PRESET picks the CMake preset of build/: dev (default) or ci.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export TOLVANEXA_PRESET=${TOLVANEXA_PRESET:-dev}
"$root/scripts/setup.sh" full
cd "$root"
ctest --preset "$TOLVANEXA_PRESET" -j "$(nproc)"
"$root/scripts/check.sh"
