// The stereo frame loop with both channels side by side in SSE2 lanes (left low, right high).
// Every operation keeps the operand order of the straightforward loop in reference/, which the
// tests hold it to bit for bit. Runs on every x86 target, the 32-bit Windows build included.
//
// A block is taken a chunk of frames at a time in two passes: a short sequential one over the
// state (guard, gate envelope, stage sums and windows), then one over the frames, which no
// longer depend on each other (levels, gain reduction, gate, dither), so that the processor
// overlaps their long chains of steps.
#include "Sse2Loops.h"

#include <cmath>
#include <cstddef>

#include "DitherFormula.h"
#include "GateEnvelopeStep.h"
#include "GuardFormula.h"
#include "LoopSwitches.h"
#include "NoiseSource.h"
#include "Sse2Lanes.h"

namespace tolvanexa::sse2 {

MonoLoop processMono;  // Sse2MonoLoop.cpp

namespace {

using namespace lanes;

constexpr int kChunk = 64;  // frames per pass

// The larger lane; neither is NaN.
inline double largerLane(__m128d v) {
    return low(_mm_max_sd(v, _mm_unpackhi_pd(v, v)));
}

inline __m128d pair(double left, double right) {
    return _mm_set_pd(right, left);
}

// One stage's window values of both channels in lanes, oldest first: h2, h1, h0 as the chunk
// began, then each value pushed in it. Where a frame's h2 is, its h1 and h0 follow.
struct StageValues {
    __m128d values[kChunk + 3];
    __m128d* current = values;  // the h2 of the latest frame

    void push(__m128d value) {
        current[3] = value;
        ++current;
    }
    // The latest three to the front, for the next chunk.
    void restart() {
        values[0] = current[0];
        values[1] = current[1];
        values[2] = current[2];
        current = values;
    }
};

template <StageHistory ChannelState::*kHistory>
void loadHistory(const ChannelState (&channel)[2], StageValues& stage) {
    const StageHistory &l = channel[0].*kHistory, &r = channel[1].*kHistory;
    stage.values[0] = pair(l.h2, r.h2);
    stage.values[1] = pair(l.h1, r.h1);
    stage.values[2] = pair(l.h0, r.h0);
    stage.current = stage.values;
}

template <StageHistory ChannelState::*kHistory>
void storeHistory(const StageValues& stage, ChannelState (&channel)[2]) {
    const __m128d* h = stage.current;
    channel[0].*kHistory = {low(h[2]), low(h[1]), low(h[0])};
    channel[1].*kHistory = {high(h[2]), high(h[1]), high(h[0])};
}

template <double ChannelState::*kSum>
void storeSum(__m128d sum, ChannelState (&channel)[2]) {
    channel[0].*kSum = low(sum);
    channel[1].*kSum = high(sum);
}

// Twice the level of a stage for both channels, from the window values a frame sees, its phase
// p in both lanes and 1 - p.
inline __m128d doubledLevel(const __m128d* h, __m128d p, __m128d rest) {
    return doubledStageLevel(h[2], h[1], h[0], p, rest);
}

struct FloatSamples {
    using Sample = float;
    static constexpr bool kDithers = true;
    static __m128d load(const float* l, const float* r) {
        return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(l), _mm_load_ss(r)));
    }
    // The output dither: an offset scaled to the exponent of the sample rounded to float.
    static void store(float* l, float* r, __m128d x, __m128d noiseOffset) {
        const __m128 out = _mm_cvtpd_ps(ditheredSumOfTwo(x, noiseOffset));
        _mm_store_ss(l, out);
        _mm_store_ss(r, _mm_shuffle_ps(out, out, 1));
    }
};

struct DoubleSamples {
    using Sample = double;
    static constexpr bool kDithers = false;  // the noise states advance all the same
    static __m128d load(const double* l, const double* r) {
        return _mm_loadh_pd(_mm_load_sd(l), r);
    }
    static void store(double* l, double* r, __m128d x, __m128d) {
        _mm_store_sd(l, x);
        _mm_storeh_pd(r, x);
    }
};

// What the sequential pass leaves for the pass over the frames.
struct Chunk {
    __m128d x[kChunk];       // guarded, pre-gained samples
    __m128d noise[kChunk];   // double(state) - midpoint of the advanced states, for the dither
    __m128d phases[kChunk];  // attack low, release high
    double gain[kChunk];     // the gate's: the envelope where it is below 1, else 1
    const __m128d *attackValues[kChunk], *releaseValues[kChunk];  // what each frame sees
    __m128d attackLevel[kChunk], releaseLevel[kChunk];            // doubled
    __m128d inverse[kChunk];  // half the inverse of the larger true level
    StageValues attack, release;
};

// Per-block constants, derived once.
struct FrameConstants {
    __m128d attackRate, releaseRate, gateThreshold, preGain, quarterAmount;
    __m128d rates;  // attack low, release high

    explicit FrameConstants(const BlockControls& c)
        : attackRate(broadcast(c.attackRate)),
          releaseRate(broadcast(c.releaseRate)),
          gateThreshold(broadcast(c.gateThreshold)),
          preGain(broadcast(preGainOf(c))),
          quarterAmount(broadcast(c.compAmount * 0.25)),
          rates(_mm_set_pd(c.releaseRate, c.attackRate)) {}
};

// Each frame of a chunk from what the sequential pass left, a step at a time: the frames no
// longer depend on each other, and short loops let the processor overlap more of them.
template <class Samples, bool kCompress, bool kGate>
void shapeFrames(Chunk& chunk, const FrameConstants& constants, typename Samples::Sample* outL,
                 typename Samples::Sample* outR, int n) {
    if (kCompress) {
        // step: levels (two lanes)
        for (int i = 0; i < n; ++i) {
            // Both stages' 1 - p in one subtraction.
            const __m128d p = chunk.phases[i], rest = _mm_sub_pd(broadcast(1.0), p);
            chunk.attackLevel[i] = doubledLevel(chunk.attackValues[i], _mm_unpacklo_pd(p, p),
                                                _mm_unpacklo_pd(rest, rest));
            chunk.releaseLevel[i] = doubledLevel(chunk.releaseValues[i], _mm_unpackhi_pd(p, p),
                                                 _mm_unpackhi_pd(rest, rest));
        }
    }
    // step: gain reduction, the division in a loop of its own (two lanes)
    if (kCompress)
        for (int i = 0; i < n; ++i)
            chunk.inverse[i] =
                halfInverseOfLargerLevel(chunk.attackLevel[i], chunk.releaseLevel[i]);
    // Without a dither the samples leave from the loop of the gain reduction.
    if (kCompress || kGate || !Samples::kDithers) {
        for (int i = 0; i < n; ++i) {
            __m128d x = chunk.x[i];
            // step: gain reduction (two lanes)
            if (kCompress)
                x = reducedByDoubledLevels(x, chunk.attackLevel[i], chunk.releaseLevel[i],
                                           chunk.inverse[i], constants.quarterAmount);
            // step: gate (two lanes)
            if (kGate)
                x = _mm_mul_pd(broadcast(chunk.gain[i]), x);
            if (Samples::kDithers)
                chunk.x[i] = x;
            else  // step: dither and store (two lanes; Samples::store)
                Samples::store(outL + i, outR + i, x, x);
        }
    }
    // step: dither and store (two lanes; Samples::store)
    if (Samples::kDithers)
        for (int i = 0; i < n; ++i)
            Samples::store(outL + i, outR + i, chunk.x[i], chunk.noise[i]);
}

template <class Samples, bool kCompress, bool kGate>
void runFrames(StereoEngineState& s, const BlockControls& c,
               const typename Samples::Sample* const* inputs,
               typename Samples::Sample* const* outputs, int32_t sampleFrames) {
    const FrameConstants constants(c);
    Chunk chunk;
    loadHistory<&ChannelState::attackHistory>(s.channel, chunk.attack);
    loadHistory<&ChannelState::releaseHistory>(s.channel, chunk.release);
    __m128d attackSum = pair(s.channel[0].attackSum, s.channel[1].attackSum);
    __m128d releaseSum = pair(s.channel[0].releaseSum, s.channel[1].releaseSum);
    // The phases side by side, attack low and release high: one addition a frame for both.
    __m128d phases = _mm_set_pd(s.releasePhase, s.attackPhase);
    // Each channel's own peak in its lane, for fmax over both is the larger of the two.
    __m128d attackPeak = broadcast(s.attackPeak);
    GateEnvelopeStep gateStep(c);
    double envelope = s.gateEnvelope;
    __m128i noise = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.noiseState));
    __m128d noiseOffset = twoNoiseOffsets(noise);  // state - midpoint, exact

    for (int32_t at = 0; at < sampleFrames; at += kChunk) {
        const int n = sampleFrames - at < kChunk ? int(sampleFrames - at) : kChunk;
        const auto* inL = inputs[0] + at;
        const auto* inR = inputs[1] + at;
        // In locals while the chunk's stores go on.
        __m128d* attackAt = chunk.attack.current;
        __m128d* releaseAt = chunk.release.current;
        // The sequential pass: every input of the chunk is read before any output is written,
        // so outputs may alias inputs.
        for (int i = 0; i < n; ++i) {
            // step: guard (both channels in two lanes)
            __m128d x = Samples::load(inL + i, inR + i);
            __m128d guardedMagnitude = absolute(x);
            const __m128d keep = guardKeeps(guardedMagnitude);
            // Substitutes are rare in sound worth processing: skip them unless needed.
            if (__builtin_expect(_mm_movemask_pd(keep) != 0x3, 0)) {
                x = select(keep, x, guardSubstitute(noiseOffset + kNoiseMidpoint));
                // The substitute is positive, so this is the magnitude of the guarded sample.
                guardedMagnitude = absolute(x);
            }

            // step: gate envelope (GateEnvelopeStep)
            envelope = gateStep.next(envelope, largerLane(guardedMagnitude));
            if (kGate)  // the gate's gain; multiplying by 1 keeps the bits
                chunk.gain[i] = envelope < 1.0 ? envelope : 1.0;

            __m128d m = guardedMagnitude;
            // step: pre-gain (two lanes)
            if (kCompress) {
                x = _mm_mul_pd(constants.preGain, x);
                m = absolute(x);
            }
            chunk.x[i] = x;

            // step: attack stage (sums in two lanes)
            phases = _mm_add_pd(phases, constants.rates);
            const int ended = _mm_movemask_pd(_mm_cmpgt_pd(phases, broadcast(1.0)));
            attackSum = _mm_add_pd(attackSum, _mm_mul_pd(m, constants.attackRate));
            // fmax(peak, fmax(|L|, |R|)); magnitudes are never NaN past the guard.
            attackPeak = _mm_max_pd(attackPeak, m);
            if (ended & 1) {
                phases = _mm_sub_sd(phases, broadcast(1.0));
                // Both channels' windows end with the one peak.
                attackAt[3] = kGate
                                  ? attackWindowValues(attackSum, broadcast(largerLane(attackPeak)),
                                                       constants.gateThreshold)
                                  : attackSum;
                ++attackAt;
                attackSum = _mm_setzero_pd();
                attackPeak = _mm_setzero_pd();
            }
            chunk.attackValues[i] = attackAt;

            // step: release stage (sums in two lanes)
            releaseSum = _mm_add_pd(releaseSum, _mm_mul_pd(m, constants.releaseRate));
            if (ended & 2) {
                // Less 0 leaves the attack phase as it is.
                phases = _mm_sub_pd(phases, _mm_set_pd(1.0, 0.0));
                releaseAt[3] =
                    kGate ? releaseWindowValues(releaseSum, constants.gateThreshold) : releaseSum;
                ++releaseAt;
                releaseSum = _mm_setzero_pd();
            }
            chunk.phases[i] = phases;
            chunk.releaseValues[i] = releaseAt;

            // step: dither and store, the noise (two lanes)
            noise = advanceNoiseStates(noise);
            noiseOffset = twoNoiseOffsets(noise);
            if (Samples::kDithers)
                chunk.noise[i] = noiseOffset;
        }
        chunk.attack.current = attackAt;
        chunk.release.current = releaseAt;
        shapeFrames<Samples, kCompress, kGate>(chunk, constants, outputs[0] + at, outputs[1] + at,
                                               n);
        chunk.attack.restart();
        chunk.release.restart();
    }

    storeHistory<&ChannelState::attackHistory>(chunk.attack, s.channel);
    storeHistory<&ChannelState::releaseHistory>(chunk.release, s.channel);
    storeSum<&ChannelState::attackSum>(attackSum, s.channel);
    storeSum<&ChannelState::releaseSum>(releaseSum, s.channel);
    s.attackPhase = low(phases);
    s.attackPeak = largerLane(attackPeak);
    s.releasePhase = high(phases);
    s.gateEnvelope = envelope;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s.noiseState), noise);
}

template <class Samples>
void run(StereoEngineState& s, const BlockControls& c,
         const typename Samples::Sample* const* inputs, typename Samples::Sample* const* outputs,
         int32_t sampleFrames) {
    if (sampleFrames <= 0)
        return;
    bySwitches(c, [&](auto compress, auto gate) {
        runFrames<Samples, decltype(compress)::value, decltype(gate)::value>(s, c, inputs, outputs,
                                                                             sampleFrames);
    });
}

void processStereo(StereoEngineState& state, const BlockControls& controls,
                   const float* const* inputs, float* const* outputs, int32_t sampleFrames) {
    run<FloatSamples>(state, controls, inputs, outputs, sampleFrames);
}

void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                         const double* const* inputs, double* const* outputs,
                         int32_t sampleFrames) {
    run<DoubleSamples>(state, controls, inputs, outputs, sampleFrames);
}

}  // namespace

// SSE2 is part of every x86 target the build makes (CompilerFlags.cmake).
const FrameLoops kFrameLoops = {"sse2", processStereo, processStereoDouble, processMono,
                                runsEverywhere};

}  // namespace tolvanexa::sse2
