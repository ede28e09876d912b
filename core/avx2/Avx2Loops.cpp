// The frame loops vectorised across frames (AVX2) for the stereo engine and the mono kernel:
// each block cut into chunks for Avx2ChunkPipeline.h, the compressor and gate switches chosen
// once per block, and the entries.
#include "Avx2Loops.h"

#include <cstring>

#include "Avx2ChunkPipeline.h"
#include "Avx2Dither.h"
#include "CpuFeatures.h"
#include "LoopSwitches.h"

namespace tolvanexa::avx2 {

namespace {

template <class Io, bool kCompress, bool kGate>
void runStereo(StereoEngineState& s, const BlockControls& c,
               const typename Io::Sample* const* inputs, typename Io::Sample* const* outputs,
               int32_t frames) {
    using Sample = typename Io::Sample;
    ChunkPipeline<2, Io, kCompress, kGate> loop(s, c);
    for (int32_t done = 0; done < frames; done += kChunk) {
        const int n = frames - done < kChunk ? int(frames - done) : kChunk;
        const Sample* in[2] = {inputs[0] + done, inputs[1] + done};
        Sample* out[2] = {outputs[0] + done, outputs[1] + done};
        if (n % 4 == 0) {
            loop.chunk(in, out, n);
        } else {
            // A short tail goes through whole groups, never past the host's ends.
            loop.copiedChunk(
                n, [&](int ch, Sample* to) { std::memcpy(to, in[ch], sizeof(Sample) * size_t(n)); },
                [&](int ch, const Sample* from) {
                    std::memcpy(out[ch], from, sizeof(Sample) * size_t(n));
                });
        }
    }
}

template <bool kCompress, bool kGate>
void runMono(MonoEngineState& s, const BlockControls& c, const float* source, float* destination,
             uint32_t frameCount, size_t stride) {
    ChunkPipeline<1, ExtendedDither, kCompress, kGate> loop(s, c);
    for (uint32_t done = 0; done < frameCount; done += kChunk) {
        const int n = frameCount - done < kChunk ? int(frameCount - done) : kChunk;
        const size_t first = size_t(done) * stride;
        if (stride == 1 && n % 4 == 0) {
            const float* in[1] = {source + first};
            float* out[1] = {destination + first};
            loop.chunk(in, out, n);
            continue;
        }
        loop.copiedChunk(
            n,
            [&](int, float* to) {
                for (int i = 0; i < n; ++i)
                    to[i] = source[first + size_t(i) * stride];
            },
            [&](int, const float* from) {
                for (int i = 0; i < n; ++i)
                    destination[first + size_t(i) * stride] = from[i];
            });
    }
}

template <class Io>
void stereo(StereoEngineState& state, const BlockControls& c,
            const typename Io::Sample* const* inputs, typename Io::Sample* const* outputs,
            int32_t frames) {
    if (frames <= 0)
        return;
    bySwitches(c, [&](auto compress, auto gate) {
        runStereo<Io, decltype(compress)::value, decltype(gate)::value>(state, c, inputs, outputs,
                                                                        frames);
    });
}

}  // namespace

void ditherToFloat4(const double* x, const uint32_t* advancedStates, float* out) {
    FloatDither::store(out, _mm256_loadu_pd(x),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(advancedStates)));
}

void ditherToFloatExtended4(const double* x, const uint32_t* advancedStates, float* out) {
    storeExtendedDither(out, _mm256_loadu_pd(x),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(advancedStates)));
}

namespace {

void processStereo(StereoEngineState& state, const BlockControls& controls,
                   const float* const* inputs, float* const* outputs, int32_t sampleFrames) {
    stereo<FloatDither>(state, controls, inputs, outputs, sampleFrames);
}

void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                         const double* const* inputs, double* const* outputs,
                         int32_t sampleFrames) {
    stereo<NoDither>(state, controls, inputs, outputs, sampleFrames);
}

void processMono(MonoEngineState& state, const BlockControls& controls, const float* source,
                 float* destination, uint32_t frameCount, uint32_t stride) {
    if (frameCount == 0)
        return;
    bySwitches(controls, [&](auto compress, auto gate) {
        runMono<decltype(compress)::value, decltype(gate)::value>(state, controls, source,
                                                                  destination, frameCount, stride);
    });
}

}  // namespace

const FrameLoops kFrameLoops = {"avx2", processStereo, processStereoDouble, processMono,
                                cpuHasAvx2};

}  // namespace tolvanexa::avx2
