// CPU per frame of the processing entries, on a signal where the compressor and gate act.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "BlockControls.h"
#include "MonoEngine.h"
#include "PerFrame.h"
#include "ReferenceEngines.h"
#include "StereoEngine.h"

namespace {

using namespace tolvanexa;

// Noise bursts from -30 to 0 dBFS with -60 dBFS gaps, deterministic.
template <typename Sample>
std::vector<Sample> burstSignal(size_t frames, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<Sample> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        const size_t burst = i / 2205;
        const float level = burst % 2 ? 0.001f : 0.0316f + 0.9684f * float(burst % 7) / 6.0f;
        out[i] = Sample(noise(random) * level);
    }
    return out;
}

const BlockControls& actingControls() {
    static const BlockControls c = deriveBlockControls(0.2f, 0.5f, 0.5f, 0.3f, 44100);
    return c;
}

constexpr size_t kSignalFrames = 1 << 16;

enum class Loop { optimised, reference, copy };

template <typename Sample, Loop kLoop>
void stereoEntry(benchmark::State& bench) {
    const int block = int(bench.range(0));
    const auto left = burstSignal<Sample>(kSignalFrames, 1);
    const auto right = burstSignal<Sample>(kSignalFrames, 2);
    std::vector<Sample> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    std::srand(1);
    StereoEngineState state = makeStereoEngineState();
    size_t at = 0;
    for (auto _ : bench) {
        if (at + size_t(block) > kSignalFrames)
            at = 0;
        const Sample* in[2] = {left.data() + at, right.data() + at};
        Sample* out[2] = {outL.data(), outR.data()};
        if constexpr (kLoop == Loop::copy) {
            std::copy(in[0], in[0] + block, out[0]);
            std::copy(in[1], in[1] + block, out[1]);
        } else if constexpr (sizeof(Sample) == 4) {
            if constexpr (kLoop == Loop::optimised)
                processStereo(state, actingControls(), in, out, block);
            else
                reference::processStereo(state, actingControls(), in, out, block);
        } else {
            if constexpr (kLoop == Loop::optimised)
                processStereoDouble(state, actingControls(), in, out, block);
            else
                reference::processStereoDouble(state, actingControls(), in, out, block);
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        at += size_t(block);
    }
    reportTimePerFrame(bench, block);
}

template <Loop kLoop>
void monoKernel(benchmark::State& bench) {
    const int block = int(bench.range(0));
    const auto signal = burstSignal<float>(kSignalFrames, 3);
    std::vector<float> out(static_cast<size_t>(block));
    std::srand(1);
    MonoEngineState state;
    resetMonoEngine(state);
    size_t at = 0;
    for (auto _ : bench) {
        if (at + size_t(block) > kSignalFrames)
            at = 0;
        if constexpr (kLoop == Loop::optimised)
            processMono(state, actingControls(), signal.data() + at, out.data(), uint32_t(block),
                        1);
        else
            reference::processMono(state, actingControls(), signal.data() + at, out.data(),
                                   uint32_t(block), 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        at += size_t(block);
    }
    reportTimePerFrame(bench, block);
}

#define BLOCK_SIZES ->Arg(64)->Arg(512)->Arg(4096)
BENCHMARK_TEMPLATE(stereoEntry, float, Loop::optimised) BLOCK_SIZES;
BENCHMARK_TEMPLATE(stereoEntry, float, Loop::reference) BLOCK_SIZES;
BENCHMARK_TEMPLATE(stereoEntry, float, Loop::copy) BLOCK_SIZES;
BENCHMARK_TEMPLATE(stereoEntry, double, Loop::optimised) BLOCK_SIZES;
BENCHMARK_TEMPLATE(stereoEntry, double, Loop::reference) BLOCK_SIZES;
BENCHMARK_TEMPLATE(monoKernel, Loop::optimised) BLOCK_SIZES;
BENCHMARK_TEMPLATE(monoKernel, Loop::reference) BLOCK_SIZES;

}  // namespace

BENCHMARK_MAIN();
