// The stereo frame loop with both channels side by side in SSE2 lanes (left low, right high)
// and the hot state in locals. Every operation keeps the operand order of the straightforward
// loop in reference/, which the tests hold it to bit for bit. Runs on every x86 target, the
// 32-bit Windows build included.
#include "DitherFormula.h"
#include "EngineLoops.h"

#include <cmath>

#include "GateEnvelopeStep.h"
#include "GuardFormula.h"
#include "LoopSwitches.h"
#include "NoiseSource.h"
#include "Sse2Lanes.h"

namespace tolvanexa::sse2 {

namespace {

using namespace lanes;

inline __m128d pair(double left, double right) {
    return _mm_set_pd(right, left);
}

// The state of one stage with the two channels in lanes.
struct StageLanes {
    __m128d h0, h1, h2, sum;

    void push(__m128d value) {
        h2 = h1;
        h1 = h0;
        h0 = value;
        sum = _mm_setzero_pd();
    }

    __m128d level(__m128d p, __m128d rest) const {
        return doubledStageLevel(h0, h1, h2, p, rest) * 0.5;
    }
};

// One stage's fields of both channels, left low and right high.
template <StageHistory ChannelState::*kHistory, double ChannelState::*kSum>
StageLanes loadStage(const ChannelState (&channel)[2]) {
    const StageHistory &l = channel[0].*kHistory, &r = channel[1].*kHistory;
    return {pair(l.h0, r.h0), pair(l.h1, r.h1), pair(l.h2, r.h2),
            pair(channel[0].*kSum, channel[1].*kSum)};
}

template <StageHistory ChannelState::*kHistory, double ChannelState::*kSum>
void storeStage(const StageLanes& v, ChannelState (&channel)[2]) {
    channel[0].*kHistory = {low(v.h0), low(v.h1), low(v.h2)};
    channel[1].*kHistory = {high(v.h0), high(v.h1), high(v.h2)};
    channel[0].*kSum = low(v.sum);
    channel[1].*kSum = high(v.sum);
}

// Per-block constants, derived once.
struct FrameConstants {
    __m128d attackRate, releaseRate, gateThreshold, preGain, compAmount;
    double attackRateScalar, releaseRateScalar, gateThresholdScalar;

    explicit FrameConstants(const BlockControls& c)
        : attackRate(broadcast(c.attackRate)),
          releaseRate(broadcast(c.releaseRate)),
          gateThreshold(broadcast(c.gateThreshold)),
          preGain(broadcast(preGainOf(c))),
          compAmount(broadcast(c.compAmount)),
          attackRateScalar(c.attackRate),
          releaseRateScalar(c.releaseRate),
          gateThresholdScalar(c.gateThreshold) {}
};

struct FloatSamples {
    using Sample = float;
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
    static __m128d load(const double* l, const double* r) {
        return _mm_loadh_pd(_mm_load_sd(l), r);
    }
    // No dither: the noise states advance all the same.
    static void store(double* l, double* r, __m128d x, __m128d) {
        _mm_store_sd(l, x);
        _mm_storeh_pd(r, x);
    }
};

template <class Samples, bool kCompress, bool kGate>
void runFrames(StereoEngineState& s, const BlockControls& c,
               const typename Samples::Sample* const* inputs,
               typename Samples::Sample* const* outputs, int32_t sampleFrames) {
    const FrameConstants constants(c);
    const auto* inL = inputs[0];
    const auto* inR = inputs[1];
    auto* outL = outputs[0];
    auto* outR = outputs[1];

    StageLanes attack =
        loadStage<&ChannelState::attackHistory, &ChannelState::attackSum>(s.channel);
    StageLanes release =
        loadStage<&ChannelState::releaseHistory, &ChannelState::releaseSum>(s.channel);
    double attackPhase = s.attackPhase;
    double attackPeak = s.attackPeak;
    double releasePhase = s.releasePhase;
    GateEnvelopeStep gateStep(c);
    double envelope = s.gateEnvelope;
    __m128i noise = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.noiseState));
    __m128d noiseOffset = twoNoiseOffsets(noise);  // state - midpoint, exact

    const __m128d one = broadcast(1.0);

    for (int32_t i = 0; i < sampleFrames; ++i) {
        // step: guard (both channels in two lanes)
        __m128d x = Samples::load(inL + i, inR + i);

        const __m128d magnitude = absolute(x);
        const __m128d keep = guardKeeps(magnitude);
        const __m128d substitute = guardSubstitute(noiseOffset + kNoiseMidpoint);
        x = select(keep, x, substitute);
        const __m128d guardedMagnitude = select(keep, magnitude, substitute);

        // step: gate envelope (GateEnvelopeStep)
        envelope = gateStep.next(
            envelope,
            low(_mm_max_sd(guardedMagnitude, _mm_unpackhi_pd(guardedMagnitude, guardedMagnitude))));

        __m128d m = guardedMagnitude;
        // step: pre-gain (two lanes)
        if (kCompress) {
            x = _mm_mul_pd(constants.preGain, x);
            m = absolute(x);
        }

        // step: attack stage (sums in two lanes)
        attackPhase = attackPhase + constants.attackRateScalar;
        attack.sum = _mm_add_pd(attack.sum, _mm_mul_pd(m, constants.attackRate));
        // fmax(peak, fmax(|L|, |R|)); magnitudes are never NaN past the guard.
        attackPeak = low(_mm_max_sd(_mm_set_sd(attackPeak), _mm_max_sd(m, _mm_unpackhi_pd(m, m))));
        if (attackPhase > 1.0) {
            attackPhase = attackPhase - 1.0;
            __m128d value = attack.sum;
            if (kGate) {
                const __m128d peak = broadcast(attackPeak);
                value = select(_mm_cmpgt_pd(constants.gateThreshold, peak),
                               broadcast(attackPeak / constants.gateThresholdScalar), value);
                value = _mm_andnot_pd(_mm_cmpgt_pd(constants.gateThreshold, value), value);
            }
            attack.push(value);
            attackPeak = 0.0;
        }

        // step: release stage (sums in two lanes)
        releasePhase = releasePhase + constants.releaseRateScalar;
        release.sum = _mm_add_pd(release.sum, _mm_mul_pd(m, constants.releaseRate));
        if (releasePhase > 1.0) {
            releasePhase = releasePhase - 1.0;
            __m128d value = release.sum;
            if (kGate)
                value = _mm_andnot_pd(_mm_cmpgt_pd(constants.gateThreshold, value), value);
            release.push(value);
        }

        // step: levels, gain reduction (two lanes)
        if (kCompress) {
            const __m128d p = broadcast(attackPhase);
            const __m128d q = broadcast(releasePhase);
            const __m128d attackLevel = attack.level(p, _mm_sub_pd(one, p));
            const __m128d releaseLevel = release.level(q, _mm_sub_pd(one, q));
            x = reduceGain(x, attackLevel, releaseLevel, constants.compAmount);
        }

        // step: gate (two lanes)
        if (kGate && envelope < 1.0)
            x = _mm_mul_pd(broadcast(envelope), x);

        // step: dither and store (two lanes; Samples::store)
        noise = advanceNoiseStates(noise);
        noiseOffset = twoNoiseOffsets(noise);
        Samples::store(outL + i, outR + i, x, noiseOffset);
    }

    storeStage<&ChannelState::attackHistory, &ChannelState::attackSum>(attack, s.channel);
    storeStage<&ChannelState::releaseHistory, &ChannelState::releaseSum>(release, s.channel);
    s.attackPhase = attackPhase;
    s.attackPeak = attackPeak;
    s.releasePhase = releasePhase;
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

}  // namespace

void processStereo(StereoEngineState& state, const BlockControls& controls,
                   const float* const* inputs, float* const* outputs, int32_t sampleFrames) {
    run<FloatSamples>(state, controls, inputs, outputs, sampleFrames);
}

void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                         const double* const* inputs, double* const* outputs,
                         int32_t sampleFrames) {
    run<DoubleSamples>(state, controls, inputs, outputs, sampleFrames);
}

}  // namespace tolvanexa::sse2
