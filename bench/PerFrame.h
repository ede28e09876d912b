// The time per frame as a benchmark counter: the run's time over the frames it processed, so
// the table shows seconds with an SI prefix (2.1n is 2.1 ns per frame).
#pragma once

#include <benchmark/benchmark.h>

inline void reportTimePerFrame(benchmark::State& bench, int framesPerIteration) {
    bench.counters["ns/frame"] =
        benchmark::Counter(double(bench.iterations()) * framesPerIteration,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
