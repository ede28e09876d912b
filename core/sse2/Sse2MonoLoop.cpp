// The mono frame loop, held bit for bit to the straightforward loop in reference/. A block is
// taken a chunk of frames at a time in passes, as the stereo loop does: a sequential one over
// the state (guard, gate envelope, stage sums and windows), then loops over frames that no
// longer depend on each other: the levels with the attack and release stages side by side in
// SSE2 lanes (attack low, release high), then the gain reduction, gate and dither of two
// frames side by side.
#include <cmath>
#include <cstring>

#include "DitherFormula.h"
#include "FrameLoops.h"
#include "GateEnvelopeStep.h"
#include "GuardFormula.h"
#include "LoopSwitches.h"
#include "NoiseSource.h"
#include "Sse2Lanes.h"

namespace tolvanexa::sse2 {

namespace {

using namespace lanes;

constexpr int kChunk = 64;  // frames per pass; even

// One stage's window values, oldest first: h2, h1, h0 as the chunk began, then each value
// pushed in it. Where a frame's h2 is, its h1 and h0 follow.
struct StageValues {
    double values[kChunk + 3];
    double* current = values;  // the h2 of the latest frame

    void load(const StageHistory& h) {
        values[0] = h.h2;
        values[1] = h.h1;
        values[2] = h.h0;
        current = values;
    }
    StageHistory history() const { return {current[2], current[1], current[0]}; }
    // The latest three to the front, for the next chunk.
    void restart() {
        std::memmove(values, current, 3 * sizeof(double));
        current = values;
    }
};

// What the sequential pass leaves for the passes over the frames; one frame past the chunk
// for a pair that ends in it.
struct Chunk {
    alignas(16) double x[kChunk + 1];        // guarded, pre-gained, then reduced
    alignas(16) double gain[kChunk + 1];     // the gate's: the envelope where it is below 1, else 1
    alignas(16) uint32_t noise[kChunk + 1];  // the advanced states, for the dither
    __m128d phases[kChunk + 1];              // attack low, release high
    // Doubled, attack low and release high, then of two frames side by side: the attack
    // levels, then the release levels.
    __m128d levels[kChunk + 1];
    __m128d inverse[kChunk / 2];  // of two frames: half the inverse of the larger true level
    const double *attackValues[kChunk], *releaseValues[kChunk];
    StageValues attack, release;
};

inline __m128d windowValues(const double* attack, const double* release) {
    return _mm_loadh_pd(_mm_load_sd(attack), release);
}

// Gain reduction and gate of two frames, then their dither and output.
template <bool kCompress, bool kGate>
void shapePairs(Chunk& chunk, const __m128d quarterAmount, float* destination, size_t stride,
                int n) {
    if (n % 2 != 0) {  // a harmless frame to pair the last one with
        chunk.x[n] = 0.0;
        chunk.gain[n] = 1.0;
        chunk.noise[n] = 0;
        chunk.levels[n] = chunk.levels[n - 1];
    }
    // step: gain reduction, the levels of two frames side by side and the division in a loop
    // of its own
    if (kCompress) {
        for (int i = 0; i < n; i += 2) {
            const __m128d attack = _mm_unpacklo_pd(chunk.levels[i], chunk.levels[i + 1]);
            const __m128d release = _mm_unpackhi_pd(chunk.levels[i], chunk.levels[i + 1]);
            chunk.levels[i] = attack;
            chunk.levels[i + 1] = release;
            chunk.inverse[i / 2] = halfInverseOfLargerLevel(attack, release);
        }
    }
    if (kCompress || kGate) {
        for (int i = 0; i < n; i += 2) {
            __m128d x = _mm_load_pd(chunk.x + i);
            // step: gain reduction (two frames)
            if (kCompress)
                x = reducedByDoubledLevels(x, chunk.levels[i], chunk.levels[i + 1],
                                           chunk.inverse[i / 2], quarterAmount);
            // step: gate (two frames; multiplying by 1 keeps the bits)
            if (kGate)
                x = _mm_mul_pd(_mm_load_pd(chunk.gain + i), x);
            _mm_store_pd(chunk.x + i, x);
        }
    }
    // step: dither and store (two frames)
    for (int i = 0; i < n; i += 2) {
        const __m128d x = _mm_load_pd(chunk.x + i);
        const __m128i states = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chunk.noise + i));
        const __m128d sum = ditheredSumOfTwo(x, twoNoiseOffsets(states));
        const __m128 out = _mm_cvtpd_ps(sum);
        float* first = destination + size_t(i) * stride;
        _mm_store_ss(first, out);
        const bool second = i + 1 < n;
        if (second)
            _mm_store_ss(first + stride, _mm_shuffle_ps(out, out, 1));
        const int slow = extendedDitherSlowLanes(sum);
        if (__builtin_expect(slow != 0, 0)) {
            if (slow & 1)
                *first = ditherToFloatExtendedAdvanced(chunk.x[i], chunk.noise[i]);
            if ((slow & 2) && second)
                first[stride] = ditherToFloatExtendedAdvanced(chunk.x[i + 1], chunk.noise[i + 1]);
        }
    }
}

template <bool kCompress, bool kGate>
void runFrames(MonoEngineState& s, const BlockControls& c, const float* source, float* destination,
               uint32_t frameCount, size_t stride) {
    const double attackRate = c.attackRate;
    const double releaseRate = c.releaseRate;
    const double gateThreshold = c.gateThreshold;
    const double preGain = preGainOf(c);
    const __m128d quarterAmount = broadcast(c.compAmount * 0.25);
    const __m128d one = broadcast(1.0);

    ChannelState& channel = s.channel[0];
    Chunk chunk;
    chunk.attack.load(channel.attackHistory);
    chunk.release.load(channel.releaseHistory);
    double attackSum = channel.attackSum;
    double releaseSum = channel.releaseSum;
    double attackPhase = s.attackPhase;
    double attackPeak = s.attackPeak;
    double releasePhase = s.releasePhase;
    double envelope = s.gateEnvelope;
    GateEnvelopeStep gateStep(c);
    uint32_t noise = s.noiseState[0];

    for (uint32_t at = 0; at < frameCount; at += kChunk) {
        const int n = frameCount - at < uint32_t(kChunk) ? int(frameCount - at) : kChunk;
        const float* in = source + size_t(at) * stride;
        // In locals while the chunk's stores go on.
        double* attackAt = chunk.attack.current;
        double* releaseAt = chunk.release.current;
        // The sequential pass: every input of the chunk is read before any output is written,
        // so the output may alias the input.
        for (int i = 0; i < n; ++i) {
            // step: guard (one frame at a time)
            double x = guardDenormal(double(in[size_t(i) * stride]), noise);
            const double detector = std::fabs(x);

            // step: gate envelope (GateEnvelopeStep)
            envelope = gateStep.next(envelope, detector);
            if (kGate)  // the gate's gain
                chunk.gain[i] = envelope < 1.0 ? envelope : 1.0;

            // step: pre-gain
            if (kCompress)
                x = preGain * x;
            const double magnitude = std::fabs(x);
            chunk.x[i] = x;

            // step: attack stage
            attackPhase = attackPhase + attackRate;
            attackSum += magnitude * attackRate;
            attackPeak = attackPeak > magnitude ? attackPeak : magnitude;  // fmax, no NaN here
            if (attackPhase > 1.0) {
                attackPhase = attackPhase - 1.0;
                attackAt[3] =
                    kGate ? attackWindowValue(attackSum, attackPeak, gateThreshold) : attackSum;
                ++attackAt;
                attackSum = 0.0;
                attackPeak = 0.0;
            }
            chunk.attackValues[i] = attackAt;

            // step: release stage
            releasePhase = releasePhase + releaseRate;
            releaseSum += magnitude * releaseRate;
            if (releasePhase > 1.0) {
                releasePhase = releasePhase - 1.0;
                releaseAt[3] = kGate ? releaseWindowValue(releaseSum, gateThreshold) : releaseSum;
                ++releaseAt;
                releaseSum = 0.0;
            }
            chunk.releaseValues[i] = releaseAt;
            chunk.phases[i] = _mm_set_pd(releasePhase, attackPhase);

            // step: dither and store, the noise
            noise = advanceNoiseState(noise);
            chunk.noise[i] = noise;
        }
        chunk.attack.current = attackAt;
        chunk.release.current = releaseAt;

        // step: levels (attack and release in two lanes)
        if (kCompress) {
            for (int i = 0; i < n; ++i) {
                const double *a = chunk.attackValues[i], *r = chunk.releaseValues[i];
                const __m128d p = chunk.phases[i];
                chunk.levels[i] =
                    doubledStageLevel(windowValues(a + 2, r + 2), windowValues(a + 1, r + 1),
                                      windowValues(a, r), p, _mm_sub_pd(one, p));
            }
        }
        shapePairs<kCompress, kGate>(chunk, quarterAmount, destination + size_t(at) * stride,
                                     stride, n);
        chunk.attack.restart();
        chunk.release.restart();
    }

    channel.attackHistory = chunk.attack.history();
    channel.releaseHistory = chunk.release.history();
    channel.attackSum = attackSum;
    channel.releaseSum = releaseSum;
    s.attackPhase = attackPhase;
    s.attackPeak = attackPeak;
    s.releasePhase = releasePhase;
    s.gateEnvelope = envelope;
    s.noiseState[0] = noise;
}

}  // namespace

void processMono(MonoEngineState& s, const BlockControls& c, const float* source,
                 float* destination, uint32_t frameCount, uint32_t stride) {
    bySwitches(c, [&](auto compress, auto gate) {
        runFrames<decltype(compress)::value, decltype(gate)::value>(s, c, source, destination,
                                                                    frameCount, stride);
    });
}

}  // namespace tolvanexa::sse2
