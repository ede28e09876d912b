#!/usr/bin/env bash
# Reliability checks, each in a build folder of its own beside build/:
#   build-asan/  every test under AddressSanitizer and UndefinedBehaviorSanitizer (gcc);
#   build-tsan/  the threaded stress test and the renderer (threads of its own) under
#                ThreadSanitizer (gcc);
#   build-fuzz/  every libFuzzer target (clang), each for TOLVANEXA_FUZZ_SECONDS (default 60).
# Runs on its own and again: a second run only rebuilds what changed. Prints a summary and
# exits non-zero when any step fails.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
fuzz_seconds=${TOLVANEXA_FUZZ_SECONDS:-60}
jobs=$(nproc)
summary=()
failures=0

pass() { summary+=("PASS  $1"); }
fail() { summary+=("FAIL  $1"); failures=$((failures + 1)); }
note() { summary+=("NOTE  $1"); }
section() { printf '\n=== %s ===\n' "$1"; }

# configure <folder> <cmake arguments...>: every run, so new files and options are picked up.
# The cross-built Windows DLLs, macOS bundle and aarch64 programs are left to build/.
configure() {
  local folder=$1
  shift
  cmake -S "$root" -B "$root/$folder" -G Ninja -DTOLVANEXA_WINDOWS=OFF -DTOLVANEXA_MACOS=OFF \
    -DTOLVANEXA_AARCH64=OFF -DTOLVANEXA_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "$@" >/dev/null
}

sanitizer_build() {
  local folder=$1 flags=$2
  shift 2
  configure "$folder" "-DCMAKE_C_COMPILER=$(command -v gcc)" "-DCMAKE_CXX_COMPILER=$(command -v g++)" \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" \
    "-DCMAKE_MODULE_LINKER_FLAGS=$flags" "$@"
}

# --- AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite -------------------------
# gcc links its sanitizer runtimes as shared libraries, so the plug-in modules (linked with
# --no-undefined) build unchanged and load into the instrumented test programs.
section "AddressSanitizer and UndefinedBehaviorSanitizer (build-asan)"
# gcc leaves out-of-range conversions of reals to integers out of "undefined": named here.
asan_flags="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
if sanitizer_build build-asan "$asan_flags" && cmake --build "$root/build-asan" -j "$jobs"; then
  # Ardour's scanner is not instrumented and cannot load an ASan module unless the runtime is
  # preloaded, and with it preloaded it hangs in a system library's exit handler. The same holds
  # for the real LV2 hosts, ecasound and Ardour's Lua session tool; the lilv host tests run the
  # ASan bundle in an instrumented host instead.
  uninstrumented_hosts='^(vst_ardour_scan|lv2_ecasound_real_host|lv2_ardour_load)$'
  if ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1 \
    UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -E "$uninstrumented_hosts"; then
    pass "ASan/UBSan: every test (build-asan)"
  else
    fail "ASan/UBSan: some tests failed (build-asan, see above)"
  fi
  note "ASan/UBSan: vst_ardour_scan, lv2_ecasound_real_host and lv2_ardour_load skipped (an uninstrumented host cannot load an ASan module)"
else
  fail "ASan/UBSan: configure or build failed (build-asan)"
fi

# --- ThreadSanitizer: the stress test and the renderer ----------------------------------------
section "ThreadSanitizer (build-tsan)"
tsan_flags="-fsanitize=thread -fno-omit-frame-pointer"
tsan_options="halt_on_error=1 second_deadlock_stack=1"
if sanitizer_build build-tsan "$tsan_flags" &&
  cmake --build "$root/build-tsan" -j "$jobs" --target reliability_stress tolvanexa_render_tests; then
  if TSAN_OPTIONS="$tsan_options" \
    "$root/build-tsan/tests/reliability/reliability_stress" --gtest_repeat=3 --gtest_brief=1; then
    pass "TSan: stress test, three rounds (build-tsan)"
  else
    fail "TSan: stress test reported a race or failed (build-tsan, see above)"
  fi
  # The renderer under test is the instrumented program: a race ends it with an error status,
  # which fails the test that ran it.
  if TSAN_OPTIONS="$tsan_options" \
    ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" -R '^render\.'; then
    pass "TSan: renderer end-to-end tests (build-tsan)"
  else
    fail "TSan: renderer end-to-end tests reported a race or failed (build-tsan, see above)"
  fi
else
  fail "TSan: configure or build failed (build-tsan)"
fi

# --- libFuzzer: bounded runs ---------------------------------------------------------------
section "libFuzzer, ${fuzz_seconds} s per target (build-fuzz)"
# The Component Manager calls every component's entry through one generic function type, as
# the interface has it (the entry names its own class as the storage type): clang's function
# type check would stop at the first request, so it alone is left out.
fuzz_flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize=function"
fuzz_flags+=" -fno-sanitize-recover=all -fno-omit-frame-pointer"
# clang does not link its sanitizer runtimes into shared libraries: the modules leave those
# symbols to the fuzzer program that loads them, so the final -z undefs lifts --no-undefined.
if configure build-fuzz "-DCMAKE_C_COMPILER=$(command -v clang-14)" \
  "-DCMAKE_CXX_COMPILER=$(command -v clang++-14)" \
  -DTOLVANEXA_TESTS=OFF -DTOLVANEXA_TOOLS=OFF -DTOLVANEXA_FUZZERS=ON \
  "-DCMAKE_C_FLAGS=$fuzz_flags" "-DCMAKE_CXX_FLAGS=$fuzz_flags" \
  "-DCMAKE_CXX_STANDARD_LIBRARIES=-Wl,-z,undefs" &&
  cmake --build "$root/build-fuzz" -j "$jobs" --target fuzzers; then
  work="$root/build-fuzz/fuzz-runs"
  mkdir -p "$work"
  names=()
  for fuzzer in "$root"/build-fuzz/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    names+=("$name")
    seeds="$root/fuzz/corpus/${name#fuzz_}"
    # New inputs go to the build folder; the committed seeds stay as they are.
    mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
    "$fuzzer" "$work/$name/corpus" "$seeds" -max_total_time="$fuzz_seconds" -timeout=20 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/$name/artifacts/" \
      >"$work/$name/log" 2>&1 &
    echo $! >"$work/$name/pid"
  done
  for name in "${names[@]}"; do
    if wait "$(cat "$work/$name/pid")"; then status=0; else status=$?; fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name/log" | tail -1)
    if [ "$status" -eq 0 ]; then
      pass "fuzz: $name, ${runs:-?} executions"
    else
      tail -40 "$work/$name/log"
      fail "fuzz: $name stopped with status $status after ${runs:-?} executions (log and input in $work/$name)"
    fi
  done
  [ ${#names[@]} -gt 0 ] || fail "fuzz: no fuzz targets were built"
else
  fail "fuzz: configure or build failed (build-fuzz)"
fi

section "Summary"
printf '%s\n' "${summary[@]}"
if [ "$failures" -gt 0 ]; then
  echo "check.sh: $failures step(s) failed"
  exit 1
fi
echo "check.sh: all checks passed"
