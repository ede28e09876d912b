// The gate envelope's law, each step written once for every lane type the loops take it in
// (double, and __m128d where a loop keeps the envelope in a vector register), and beside it
// the facts about the law that the fast loops rely on, each derived from it.
#pragma once

#include "BlockControls.h"
#include "LaneMath.h"
#include "SharedInline.h"

namespace tolvanexa {

// While the detector exceeds the rise level, the envelope rises: e -> ((e s) 3 + 3) (1/4 / s)
// for the rate scale s, toward its fixed point 3 / s. Otherwise it falls by releaseRate
// squared per frame and stops at 0.
inline constexpr double kGateRiseGain = 3.0;
inline constexpr double kGateRiseOffset = 3.0;
inline constexpr double kGateRiseQuarter = 0.25;

// The law's per-block constants, derived once.
struct GateLaw {
    TOLVANEXA_SHARED_INLINE explicit GateLaw(const BlockControls& c)
        : releaseRate(c.releaseRate),
          gateThreshold(c.gateThreshold),
          overallScale(c.overallScale),
          riseScale(kGateRiseQuarter / c.overallScale),
          releaseSquared(c.releaseRate * c.releaseRate),
          unitScale(c.overallScale == 1.0) {}

    double releaseRate, gateThreshold, overallScale, riseScale, releaseSquared;
    bool unitScale;  // at 44100 Hz
};

// The level the detector must exceed for the envelope to rise.
template <class Lane>
TOLVANEXA_SHARED_INLINE Lane gateRiseLevel(Lane envelope, const GateLaw& law) {
    return envelope * law.releaseRate + law.gateThreshold;
}

template <class Lane>
TOLVANEXA_SHARED_INLINE Lane gateRise(Lane envelope, const GateLaw& law) {
    // At 44100 Hz the multiplications by 1 drop out, and the final quarter moves inside:
    // scaling by a power of two commutes with rounding while nothing is subnormal, and a
    // positive envelope is at least an ulp of releaseRate squared.
    if (law.unitScale)
        return envelope * (kGateRiseGain * kGateRiseQuarter) + kGateRiseOffset * kGateRiseQuarter;
    return ((envelope * law.overallScale) * kGateRiseGain + kGateRiseOffset) * law.riseScale;
}

// fmax(0, e - r*r): the difference is never -0 or NaN here.
template <class Lane>
TOLVANEXA_SHARED_INLINE Lane gateFall(Lane envelope, const GateLaw& law) {
    return lanes::positivePart(envelope - law.releaseSquared);
}

TOLVANEXA_SHARED_INLINE double nextGateEnvelope(double envelope, double detector,
                                                const GateLaw& law) {
    if (detector > gateRiseLevel(envelope, law))
        return gateRise(envelope, law);
    return gateFall(envelope, law);
}

// ---- What follows from the law ---------------------------------------------------------------

// Where rises settle: the rise's fixed point, 3 / s, with room for the rounding of the steps.
// Rounding is monotone, so a rise from below the ceiling stays below it; from above, a rise
// falls by a quarter of its distance to the fixed point, far more than the rounding adds.
inline constexpr double kGateRiseCeilingRoom = 1.0 + 1.0 / (1 << 24);
TOLVANEXA_SHARED_INLINE double gateRiseCeiling(const GateLaw& law) {
    const double fixedPoint = kGateRiseOffset * kGateRiseQuarter /
                              ((1.0 - kGateRiseGain * kGateRiseQuarter) * law.overallScale);
    return fixedPoint * kGateRiseCeilingRoom;
}

// How far below its start the envelope can fall in a run of frames: releaseRate squared per
// frame, plus the rounding of each difference, which is at most half an ulp of the envelope
// and moves it only while that is at most releaseRate squared.
TOLVANEXA_SHARED_INLINE double gateFallWithin(const GateLaw& law, int frames) {
    return 2.0 * frames * law.releaseSquared;
}

// The loops' form of the step: the law with the last rise remembered. The rise converges to a
// fixed point, so once it is there the long multiply chain stays out of the loop.
class GateEnvelopeStep {
public:
    TOLVANEXA_SHARED_INLINE explicit GateEnvelopeStep(const BlockControls& c) : law(c) {}

    TOLVANEXA_SHARED_INLINE double next(double envelope, double detector) {
        // Laid out for sound that keeps the gate open: a rise from where the last one ended.
        if (__builtin_expect(detector > gateRiseLevel(envelope, law), 1)) {
            if (__builtin_expect(!(envelope == lastRiseFrom), 0)) {
                lastRiseFrom = envelope;
                lastRiseTo = gateRise(envelope, law);
            }
            return lastRiseTo;
        }
        return gateFall(envelope, law);
    }

    GateLaw law;

private:
    double lastRiseFrom = __builtin_nan(""), lastRiseTo = __builtin_nan("");
};

}  // namespace tolvanexa
