#!/usr/bin/env bash
# Compares two builds of engine_bench row by row, the way a speed change is judged here: the
# two binaries run in turn, round after round, pinned to one core, and each row keeps its
# best time. The machines are shared virtual ones whose speed drifts by tens of percent from
# minute to minute; alternating rounds see the same drift, and the best of several rounds
# filters out the slow phases.
#
#   bench/compare-builds.sh [--cpu N] [--rounds N] FILTER BEFORE AFTER
#
# FILTER is a --benchmark_filter regex; BEFORE and AFTER are engine_bench binaries, e.g. a
# copy of build/bench/engine_bench kept from before the change, and the rebuilt one.
set -euo pipefail

cpu=2
rounds=6
while [ $# -gt 0 ]; do
  case "$1" in
    --cpu) cpu=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "compare-builds: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 3 ]; then
  echo "usage: bench/compare-builds.sh [--cpu N] [--rounds N] FILTER BEFORE AFTER" >&2
  exit 2
fi
filter=$1
before=$2
after=$3
for binary in "$before" "$after"; do
  [ -x "$binary" ] || { echo "compare-builds: $binary is not an executable" >&2; exit 1; }
done
command -v taskset >/dev/null || { echo "compare-builds: taskset not found" >&2; exit 1; }

# One row per line: which build, the row's name, its ns per frame.
run() {
  taskset -c "$cpu" "$2" --benchmark_filter="$filter" --benchmark_min_time=0.1 2>/dev/null |
    awk -v build="$1" '/^BM_/ { v = $NF; sub("ns/frame=", "", v); sub("ns$", "", v); print build, $1, v }'
}

results=$(for _ in $(seq "$rounds"); do run before "$before"; run after "$after"; done)
if [ -z "$results" ]; then
  echo "compare-builds: no row matches '$filter'" >&2
  exit 1
fi
printf '# best of %s alternating rounds on core %s, ns per frame\n' "$rounds" "$cpu"
printf '%-60s %9s %9s %8s\n' row before after change
echo "$results" | awk '
  { key = $2; if (!(key in seen)) { seen[key] = 1; order[++n] = key }
    cell = $1 SUBSEP key; if (!(cell in best) || $3 < best[cell]) best[cell] = $3 }
  END { for (i = 1; i <= n; ++i) { k = order[i]; b = best["before" SUBSEP k]; a = best["after" SUBSEP k]
          printf "%-60s %9.2f %9.2f %+7.1f%%\n", k, b, a, (a / b - 1) * 100 } }'
