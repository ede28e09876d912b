#!/usr/bin/env bash
# Times the 32-bit Windows effect under Wine beside the Linux one, in one table: the same block
# bench (bench/win32), cross-built and native, on Tolvanexa32.dll and Tolvanexa.so, each with its
# default loop and then with each loop forced through TOLVANEXA_LOOP.
#
#   bench/run-win32.sh [--cpu N] [--repetitions N] [BUILD_DIR]
#
# BUILD_DIR is build/ by default, built by scripts/setup.sh. Every run is pinned to core N
# (default 2), so compare rows of one run only. Wine gets a fresh prefix under BUILD_DIR.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cpu=2
repetitions=15
build=$root/build
while [ $# -gt 0 ]; do
  case "$1" in
    --cpu) cpu=$2; shift 2 ;;
    --repetitions) repetitions=$2; shift 2 ;;
    -*) echo "usage: bench/run-win32.sh [--cpu N] [--repetitions N] [BUILD_DIR]" >&2; exit 2 ;;
    *) build=$(cd "$1" && pwd); shift ;;
  esac
done

native=$build/bench/win32/vst_block_bench
windows=$build/windows/bench/win32/vst_block_bench.exe
so=$build/vst/Tolvanexa.so
dll=$build/windows/vst/Tolvanexa32.dll
for file in "$native" "$windows" "$so" "$dll"; do
  if [ ! -f "$file" ]; then
    echo "run-win32: $file is missing (build with scripts/setup.sh)" >&2
    exit 1
  fi
done
for program in cmake wine wineboot wineserver taskset; do
  command -v "$program" >/dev/null || { echo "run-win32: $program not found" >&2; exit 1; }
done

export WINEPREFIX=$build/wine-bench-prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=d
rm -rf "$WINEPREFIX"
cmake -DWINEBOOT="$(command -v wineboot)" -DWINESERVER="$(command -v wineserver)" \
  -DPREFIX="$WINEPREFIX" -P "$root/tests/vst/WinePrefix.cmake" >/dev/null

# The products hold these loops on x86; "default" leaves the choice to the processor.
loops=(default reference sse2 avx2)
pinned=(taskset -c "$cpu")
header=()
for loop in "${loops[@]}"; do
  if [ "$loop" = default ]; then
    forced=(env -u TOLVANEXA_LOOP)
  else
    forced=(env TOLVANEXA_LOOP="$loop")
  fi
  "${forced[@]}" "${pinned[@]}" "$native" "$so" --label Tolvanexa.so \
    --repetitions "$repetitions" "${header[@]}"
  header=(--no-header)
  "${forced[@]}" "${pinned[@]}" wine "$windows" "Z:$dll" --label Tolvanexa32.dll \
    --repetitions "$repetitions" "${header[@]}"
done
wineserver --wait
