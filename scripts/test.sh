#!/usr/bin/env bash
# Sets up a fresh machine if needed, builds everything and runs every test: the suite in
# build/, then the sanitizer builds, the threaded stress test and bounded fuzz runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVANEXA_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
"$root/scripts/check.sh"
