// CPU per frame of the frame loops on a signal where the compressor and gate act: the float and
// double stereo entries and the mono kernel, each loop beside a plain copy of the same samples.
//
// Rows are named BM_<Stereo|Mono>/<sample>/<loop>/<setting>/<rate>/<block>, so that
// --benchmark_filter picks a slice, e.g. 'BM_Stereo/float/.*/slow_attack0/48000/' or
// '/typical/44100/'. Loops: entry (what the products call, which honours TOLVANEXA_LOOP),
// each row of the build's loop table by its name (reference, sse2, avx2, called directly), and
// copy.
// - typical setting at 44100 Hz: entry, reference and copy at 64, 512 and 4096 frames;
// - the grid: every setting at 44100, 48000 and 96000 Hz, every row of the table and copy at
//   512 frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BlockControls.h"
#include "FrameLoops.h"
#include "MonoEngine.h"
#include "PerFrame.h"
#include "StereoEngine.h"
#include "reference/ReferenceLoops.h"

namespace {

using namespace tolvanexa;

// Noise bursts from -30 to 0 dBFS with -60 dBFS gaps, deterministic. The same frames at every
// rate, so a higher rate sees shorter bursts.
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

constexpr size_t kSignalFrames = 1 << 16;

struct Setting {
    const char* name;
    ParameterArray parameters;
};

// The typical setting, then the slow ones: the attack and release mappings that cost the most,
// with the compressor and the gate both working hard.
const Setting kSettings[] = {
    {"typical", {0.2f, 0.5f, 0.5f, 0.3f}},
    {"slow_attack0", {0.0f, 0.0f, 0.5f, 0.5f}},
    {"slow_release0", {0.0f, 0.5f, 0.0f, 0.5f}},
    {"slow_attack0_release0", {0.0f, 0.0f, 0.0f, 0.5f}},
    {"slow_attack0.1_release0.1", {0.0f, 0.1f, 0.1f, 0.5f}},
};
const Setting& kTypical = kSettings[0];

// The copy rows go through a call per block like the loops, so they differ from them only in
// the work per frame.
template <typename Sample>
void copyStereo(StereoEngineState&, const BlockControls&, const Sample* const* inputs,
                Sample* const* outputs, int32_t frames) {
    std::copy(inputs[0], inputs[0] + frames, outputs[0]);
    std::copy(inputs[1], inputs[1] + frames, outputs[1]);
}

void copyMono(MonoEngineState&, const BlockControls&, const float* source, float* destination,
              uint32_t frames, uint32_t) {
    std::copy(source, source + frames, destination);
}

const FrameLoops kEntry = {"entry", processStereo, processStereoDouble, processMono,
                           runsEverywhere};
const FrameLoops kCopy = {"copy", copyStereo<float>, copyStereo<double>, copyMono, runsEverywhere};

// False, with the row marked skipped, when this processor cannot run the loop.
bool runnable(benchmark::State& bench, const FrameLoops& loop) {
    if (loop.runsHere())
        return true;
    bench.SkipWithError("this processor lacks the loop's instructions");
    return false;
}

BlockControls controlsOf(const Setting& setting, int rate) {
    return deriveBlockControls(setting.parameters, double(rate));
}

template <typename Sample>
void stereo(benchmark::State& bench, const FrameLoops& loop, const Setting& setting, int rate,
            int block) {
    if (!runnable(bench, loop))
        return;
    const auto process = [&loop]() {
        if constexpr (sizeof(Sample) == sizeof(float))
            return loop.stereo;
        else
            return loop.stereoDouble;
    }();
    const BlockControls controls = controlsOf(setting, rate);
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
        process(state, controls, in, out, block);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
        at += size_t(block);
    }
    reportTimePerFrame(bench, block);
}

void mono(benchmark::State& bench, const FrameLoops& loop, const Setting& setting, int rate,
          int block) {
    if (!runnable(bench, loop))
        return;
    const BlockControls controls = controlsOf(setting, rate);
    const auto signal = burstSignal<float>(kSignalFrames, 3);
    std::vector<float> out(static_cast<size_t>(block));
    std::srand(1);
    MonoEngineState state;
    resetMonoEngine(state);
    size_t at = 0;
    for (auto _ : bench) {
        if (at + size_t(block) > kSignalFrames)
            at = 0;
        loop.mono(state, controls, signal.data() + at, out.data(), uint32_t(block), 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        at += size_t(block);
    }
    reportTimePerFrame(bench, block);
}

enum class Path { stereoFloat, stereoDouble, mono };

std::set<std::string> registered;

void addRow(Path path, const FrameLoops& loop, const Setting& setting, int rate, int block) {
    static const char* const kPathNames[] = {"BM_Stereo/float", "BM_Stereo/double",
                                             "BM_Mono/float"};
    const std::string name = std::string(kPathNames[int(path)]) + "/" + loop.name + "/" +
                             setting.name + "/" + std::to_string(rate) + "/" +
                             std::to_string(block);
    if (!registered.insert(name).second)
        return;  // the grid and the block-length rows share the typical 44100 Hz 512 ones
    benchmark::RegisterBenchmark(name.c_str(), [=, &loop](benchmark::State& bench) {
        switch (path) {
            case Path::stereoFloat:
                return stereo<float>(bench, loop, setting, rate, block);
            case Path::stereoDouble:
                return stereo<double>(bench, loop, setting, rate, block);
            case Path::mono:
                return mono(bench, loop, setting, rate, block);
        }
    });
}

void registerRows() {
    const Path paths[] = {Path::stereoFloat, Path::stereoDouble, Path::mono};
    for (Path path : paths)
        for (const FrameLoops* loop : {&kEntry, &reference::kFrameLoops, &kCopy})
            for (int block : {64, 512, 4096})
                addRow(path, *loop, kTypical, 44100, block);
    for (Path path : paths)
        for (const Setting& setting : kSettings)
            for (int rate : {44100, 48000, 96000}) {
                for (const FrameLoops* loop : allFrameLoops())
                    addRow(path, *loop, setting, rate, 512);
                addRow(path, kCopy, setting, rate, 512);
            }
}

}  // namespace

// About 200 rows: each runs 0.2 s rather than the library's 0.5 s, unless the command line gives
// its own --benchmark_min_time (the later flag wins).
int main(int argc, char** argv) {
    registerRows();
    std::vector<char*> arguments(argv, argv + argc);
    char shorterMinimum[] = "--benchmark_min_time=0.2";
    arguments.insert(arguments.begin() + 1, shorterMinimum);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
