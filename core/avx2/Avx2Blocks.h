// The entries of the loops vectorised across frames, for a set of lanes (Avx2Lanes.h): each
// block cut into chunks for Avx2ChunkPipeline.h, the compressor and gate switches chosen once
// per block. The AVX2 and AVX-512 loops each instantiate them in a file of their own.
#pragma once

#include "Avx2Only.h"

#include <cstring>

#include "Avx2ChunkPipeline.h"
#include "Avx2Dither.h"
#include "LoopSwitches.h"

namespace tolvanexa::avx2 {
namespace {

// Turns a host block of any length into runs of at most kChunk frames over one ChunkPipeline. The
// entries drop empty blocks and pass through bySwitches, whose result reaches the run functions as
// template arguments, so no frame tests a switch. Chunks must go in time order, because each
// starts from the phases, sums, envelope and noise states that the one before left in the engine
// state. Stereo and mono differ in how samples are addressed and in the Io type.
template <class L>
struct VectorisedBlocks {
    template <class Io, bool kCompress, bool kGate>
    static void runStereo(StereoEngineState& s, const BlockControls& c,
                          const typename Io::Sample* const* inputs,
                          typename Io::Sample* const* outputs, int32_t frames) {
        using Sample = typename Io::Sample;
        // Built once per block: it derives its constants from the controls here and holds the
        // state by reference, so nothing needs copying back at the end.
        ChunkPipeline<2, Io, kCompress, kGate> loop(s, c);
        for (int32_t done = 0; done < frames; done += kChunk) {
            // 150 frames give chunks of 64, 64 and 22.
            const int n = frames - done < kChunk ? int(frames - done) : kChunk;
            const Sample* in[2] = {inputs[0] + done, inputs[1] + done};
            Sample* out[2] = {outputs[0] + done, outputs[1] + done};
            // chunk() rounds n up to whole vectors for loads and stores alike: 22 frames at four a
            // vector would touch 24, two past the buffers' ends.
            if (n % L::kFrames == 0) {
                // The chunk's input is all read into scratch before any output is stored, so in
                // and out may be the same buffers.
                loop.chunk(in, out, n);
            } else {
                // A short tail goes through whole groups, never past the host's ends.
                loop.copiedChunk(
                    n,
                    [&](int ch, Sample* to) {
                        // Fills n samples only; the rest of the zeroed array pads the last vector.
                        std::memcpy(to, in[ch], sizeof(Sample) * size_t(n));
                    },
                    [&](int ch, const Sample* from) {
                        std::memcpy(out[ch], from, sizeof(Sample) * size_t(n));
                    });
            }
        }
    }

    template <bool kCompress, bool kGate>
    static void runMono(MonoEngineState& s, const BlockControls& c, const float* source,
                        float* destination, uint32_t frameCount, size_t stride) {
        ChunkPipeline<1, ExtendedDither<L>, kCompress, kGate> loop(s, c);
        for (uint32_t done = 0; done < frameCount; done += kChunk) {
            const int n = frameCount - done < kChunk ? int(frameCount - done) : kChunk;
            // Widened before multiplying, so a 64-bit build cannot wrap at 32 bits.
            const size_t first = size_t(done) * stride;
            // Vectors load adjacent samples, so any other stride is gathered first, even for a
            // full chunk.
            if (stride == 1 && n % L::kFrames == 0) {
                const float* in[1] = {source + first};
                float* out[1] = {destination + first};
                loop.chunk(in, out, n);
                continue;
            }
            loop.copiedChunk(
                n,
                [&](int, float* to) {
                    // With stride 2 and done 64, first is 128 and frame 3 comes from index 134.
                    for (int i = 0; i < n; ++i)
                        to[i] = source[first + size_t(i) * stride];
                },
                [&](int, const float* from) {
                    // Writes every stride-th sample and leaves those between untouched.
                    for (int i = 0; i < n; ++i)
                        destination[first + size_t(i) * stride] = from[i];
                });
        }
    }

    template <class Io>
    static void stereo(StereoEngineState& state, const BlockControls& c,
                       const typename Io::Sample* const* inputs,
                       typename Io::Sample* const* outputs, int32_t frames) {
        // The count is signed, so a negative one also leaves state and output as they were.
        if (frames <= 0)
            return;
        bySwitches(c, [&](auto compress, auto gate) {
            runStereo<Io, decltype(compress)::value, decltype(gate)::value>(state, c, inputs,
                                                                            outputs, frames);
        });
    }

    static void processStereo(StereoEngineState& state, const BlockControls& controls,
                              const float* const* inputs, float* const* outputs,
                              int32_t sampleFrames) {
        stereo<FloatDither<L>>(state, controls, inputs, outputs, sampleFrames);
    }

    static void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                                    const double* const* inputs, double* const* outputs,
                                    int32_t sampleFrames) {
        stereo<NoDither<L>>(state, controls, inputs, outputs, sampleFrames);
    }

    static void processMono(MonoEngineState& state, const BlockControls& controls,
                            const float* source, float* destination, uint32_t frameCount,
                            uint32_t stride) {
        if (frameCount == 0)
            return;
        bySwitches(controls, [&](auto compress, auto gate) {
            runMono<decltype(compress)::value, decltype(gate)::value>(
                state, controls, source, destination, frameCount, stride);
        });
    }
};

}  // namespace
}  // namespace tolvanexa::avx2
