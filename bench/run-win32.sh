#!/usr/bin/env bash
# Times the Windows effects under Wine beside the Linux one, in one table: the same block bench
# (bench/win32), cross-built for 32 and 64 bits and native, on Tolvanexa32.dll, Tolvanexa64.dll
# and Tolvanexa.so, each with its default loop and then with each loop forced through
# TOLVANEXA_LOOP.
#
#   bench/run-win32.sh [--cpu N] [--repetitions N] [BUILD_DIR]
#
# BUILD_DIR is build/ by default, built by scripts/setup.sh. Every run is pinned to core N
# (default 2), so compare rows of one run only. Wine gets a fresh prefix of each width under
# BUILD_DIR.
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
windows32=$build/windows/bench/win32/vst_block_bench.exe
windows64=$build/windows64/bench/win32/vst_block_bench.exe
so=$build/vst/Tolvanexa.so
dll32=$build/windows/vst/Tolvanexa32.dll
dll64=$build/windows64/vst/Tolvanexa64.dll
for file in "$native" "$windows32" "$windows64" "$so" "$dll32" "$dll64"; do
  if [ ! -f "$file" ]; then
    echo "run-win32: $file is missing (build with scripts/setup.sh)" >&2
    exit 1
  fi
done
for program in cmake wine wineboot wineserver taskset; do
  command -v "$program" >/dev/null || { echo "run-win32: $program not found" >&2; exit 1; }
done
# Debian's wine runs 32-bit programs; 64-bit ones need its wine64 loader beside it.
wine64=$(PATH=$PATH:/usr/lib/wine command -v wine64) ||
  { echo "run-win32: wine64 not found" >&2; exit 1; }

export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=d
prefix32=$build/wine-bench-prefix
prefix64=$build/wine64-bench-prefix
# make_prefix ARCH DIR: a fresh Wine prefix of that width.
make_prefix() {
  rm -rf "$2"
  WINEARCH=$1 WINEPREFIX=$2 cmake -DWINEBOOT="$(command -v wineboot)" \
    -DWINESERVER="$(command -v wineserver)" -DPREFIX="$2" -P "$root/tests/vst/WinePrefix.cmake" \
    >/dev/null
}
make_prefix win32 "$prefix32"
make_prefix win64 "$prefix64"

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
  WINEPREFIX=$prefix32 "${forced[@]}" "${pinned[@]}" wine "$windows32" "Z:$dll32" \
    --label Tolvanexa32.dll --repetitions "$repetitions" "${header[@]}"
  WINEPREFIX=$prefix64 "${forced[@]}" "${pinned[@]}" "$wine64" "$windows64" "Z:$dll64" \
    --label Tolvanexa64.dll --repetitions "$repetitions" "${header[@]}"
done
WINEPREFIX=$prefix32 wineserver --wait
WINEPREFIX=$prefix64 wineserver --wait
