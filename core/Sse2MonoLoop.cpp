// The mono frame loop: one channel, hot state in locals, the attack and release levels side
// by side in SSE2 lanes (attack low, release high), and the dither's offset and sum in x87
// extended precision. Held bit for bit to the straightforward loop in reference/.
#include <cmath>
#include <cstring>

#include "DitherFormula.h"
#include "EngineLoops.h"
#include "GateEnvelopeStep.h"
#include "GuardFormula.h"
#include "LoopSwitches.h"
#include "NoiseSource.h"
#include "Sse2Lanes.h"

namespace tolvanexa::sse2 {

namespace {

using namespace lanes;

template <bool kCompress, bool kGate>
void runFrames(MonoEngineState& s, const BlockControls& c, const float* source, float* destination,
               uint32_t frameCount, size_t stride) {
    const double attackRate = c.attackRate;
    const double releaseRate = c.releaseRate;
    const double gateThreshold = c.gateThreshold;
    const double preGain = preGainOf(c);
    const double compAmount = c.compAmount;
    const __m128d one = broadcast(1.0);

    ChannelState& channel = s.channel[0];
    // Lanes: attack stage low, release stage high.
    __m128d h0 = _mm_set_pd(channel.releaseHistory.h0, channel.attackHistory.h0);
    __m128d h1 = _mm_set_pd(channel.releaseHistory.h1, channel.attackHistory.h1);
    __m128d h2 = _mm_set_pd(channel.releaseHistory.h2, channel.attackHistory.h2);
    double attackSum = channel.attackSum;
    double releaseSum = channel.releaseSum;
    double attackPhase = s.attackPhase;
    double attackPeak = s.attackPeak;
    double releasePhase = s.releasePhase;
    double envelope = s.gateEnvelope;
    GateEnvelopeStep gateStep(c);
    uint32_t noise = s.noiseState[0];

    for (uint32_t k = 0; k < frameCount; ++k) {
        const size_t at = k * stride;
        // step: guard (one frame at a time)
        double x = guardDenormal(double(source[at]), noise);
        const double detector = std::fabs(x);

        // step: gate envelope (GateEnvelopeStep)
        envelope = gateStep.next(envelope, detector);

        // step: pre-gain
        if (kCompress)
            x = preGain * x;
        const double magnitude = std::fabs(x);

        // step: attack stage
        attackPhase = attackPhase + attackRate;
        attackSum += magnitude * attackRate;
        attackPeak = attackPeak > magnitude ? attackPeak : magnitude;  // fmax, no NaN here
        if (attackPhase > 1.0) {
            attackPhase = attackPhase - 1.0;
            const double value =
                kGate ? attackWindowValue(attackSum, attackPeak, gateThreshold) : attackSum;
            h2 = _mm_move_sd(h2, h1);
            h1 = _mm_move_sd(h1, h0);
            h0 = _mm_move_sd(h0, _mm_set_sd(value));
            attackSum = 0.0;
            attackPeak = 0.0;
        }

        // step: release stage
        releasePhase = releasePhase + releaseRate;
        releaseSum += magnitude * releaseRate;
        if (releasePhase > 1.0) {
            releasePhase = releasePhase - 1.0;
            const double value = kGate ? releaseWindowValue(releaseSum, gateThreshold) : releaseSum;
            h2 = _mm_move_sd(h1, h2);
            h1 = _mm_move_sd(h0, h1);
            h0 = _mm_move_sd(_mm_set1_pd(value), h0);
            releaseSum = 0.0;
        }

        // step: levels (attack and release in two lanes), gain reduction
        if (kCompress) {
            const __m128d p = _mm_set_pd(releasePhase, attackPhase);
            const __m128d rest = _mm_sub_pd(one, p);
            const __m128d levels = doubledStageLevel(h0, h1, h2, p, rest) * 0.5;
            x = reduceGain(x, low(levels), high(levels), compAmount);
        }

        // step: gate
        if (kGate && envelope < 1.0)
            x = envelope * x;

        // step: dither and store
        noise = advanceNoiseState(noise);
        destination[at] = float(extendedDitheredSum(x, ditherScaleOfFloat(float(x)), noise));
    }

    channel.attackHistory = {low(h0), low(h1), low(h2)};
    channel.releaseHistory = {high(h0), high(h1), high(h2)};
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
