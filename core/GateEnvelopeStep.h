// The gate envelope's per-frame step as the optimised loops take it: the per-block constants
// derived once, and the last rise remembered. The rise converges to a fixed point, so once it
// is there the long multiply chain stays out of the loop. Same bits as nextGateEnvelope.
#pragma once

#include <cmath>

#include "BlockControls.h"
#include "SharedInline.h"

namespace tolvanexa {

class GateEnvelopeStep {
public:
    TOLVANEXA_SHARED_INLINE explicit GateEnvelopeStep(const BlockControls& c)
        : releaseRate(c.releaseRate),
          gateThreshold(c.gateThreshold),
          overallScale(c.overallScale),
          riseScale(0.25 / c.overallScale),
          releaseSquared(c.releaseRate * c.releaseRate),
          unitScale(c.overallScale == 1.0) {}

    TOLVANEXA_SHARED_INLINE double next(double envelope, double detector) {
        // Laid out for sound that keeps the gate open: a rise from where the last one ended.
        if (__builtin_expect(detector > envelope * releaseRate + gateThreshold, 1)) {
            if (__builtin_expect(!(envelope == lastRiseFrom), 0)) {
                lastRiseFrom = envelope;
                // At 44100 Hz the multiplications by 1 drop out, and the final quarter moves
                // inside: scaling by a power of two commutes with rounding while nothing is
                // subnormal, and a positive envelope is at least an ulp of releaseRate squared.
                lastRiseTo = unitScale ? envelope * 0.75 + 0.75
                                       : ((envelope * overallScale) * 3.0 + 3.0) * riseScale;
            }
            return lastRiseTo;
        }
        // fmax(0, e - r*r): the difference is never -0 or NaN here.
        const double fallen = envelope - releaseSquared;
        return fallen > 0.0 ? fallen : 0.0;
    }

private:
    double releaseRate, gateThreshold, overallScale, riseScale, releaseSquared;
    bool unitScale;
    double lastRiseFrom = NAN, lastRiseTo = NAN;
};

}  // namespace tolvanexa
