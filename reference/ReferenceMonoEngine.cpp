/*
 * Runs one channel through gate and gain reduction a frame at a time, leaving the arithmetic to
 * shared formula functions. Each frame feeds an attack and a release window, whose finished values
 * form the histories that the gain reduction reads. Everything that lasts between frames lives in
 * the caller's state, so blocks must be passed in playing order.
 */
#include "ReferenceEngines.h"

#include <cmath>

#include "GateEnvelopeStep.h"
#include "GuardFormula.h"
#include "NoiseSource.h"

namespace tolvanexa::reference {

void processMono(MonoEngineState& s, const BlockControls& c, const float* source,
                 float* destination, uint32_t frameCount, uint32_t stride) {
    for (uint32_t k = 0; k < frameCount; ++k) {
        // Widened before multiplying, so with a 64-bit size_t the product does not wrap at 2^32.
        const size_t at = size_t(k) * stride;
        // step: guard
        double x = guardDenormal(double(source[at]), s.noiseState);

        // step: gate envelope
        s.gateEnvelope = nextGateEnvelope(s.gateEnvelope, std::fabs(x), c);
        // step: pre-gain
        if (c.compAmount > 0.0)
            x = preGainOf(c) * x;
        // Taken after the pre-gain, while the gate envelope above followed the level before it.
        const double magnitude = std::fabs(x);

        // step: attack stage
        s.attackPhase = s.attackPhase + c.attackRate;
        s.attackSum += magnitude * c.attackRate;
        s.attackPeak = std::fmax(s.attackPeak, magnitude);
        // Taking off 1 rather than clearing keeps the remainder, so windows average the right
        // length. At a rate of 0.3 the phase reaches 1.2 on the fourth frame and 0.2 is kept; the
        // next window then closes after three frames, at 1.1.
        if (s.attackPhase > 1.0) {
            s.attackPhase = s.attackPhase - 1.0;
            pushWindowValue(s.attackHistory,
                            attackWindowValue(s.attackSum, s.attackPeak, c.gateThreshold));
            s.attackSum = 0.0;
            s.attackPeak = 0.0;
        }

        // step: release stage
        s.releasePhase = s.releasePhase + c.releaseRate;
        s.releaseSum += magnitude * c.releaseRate;
        if (s.releasePhase > 1.0) {
            s.releasePhase = s.releasePhase - 1.0;
            pushWindowValue(s.releaseHistory, releaseWindowValue(s.releaseSum, c.gateThreshold));
            s.releaseSum = 0.0;
        }

        // step: levels, gain reduction
        if (c.compAmount > 0.0)
            x = reduceGain(x, stageLevel(s.attackHistory, s.attackPhase),
                           stageLevel(s.releaseHistory, s.releasePhase), c.compAmount);
        // step: gate
        if (gateCloses(s.gateEnvelope, c.gateThreshold))
            x = s.gateEnvelope * x;

        // step: dither and store
        destination[at] = ditherToFloatExtended(x, s.noiseState);
    }
}

}  // namespace tolvanexa::reference
