// The gate envelope's step: the formula as the reference loops take it, and beside it the form
// of the optimised loops, with the same bits.
#pragma once

#include <emmintrin.h>

#include <cmath>

#include "BlockControls.h"
#include "SharedInline.h"

namespace tolvanexa {

// The gate envelope rises toward 3 / overallScale while the detector exceeds the threshold,
// otherwise it falls by releaseRate squared per frame and stops at 0.
TOLVANEXA_SHARED_INLINE double nextGateEnvelope(double envelope, double detector,
                                                const BlockControls& c) {
    if (detector > envelope * c.releaseRate + c.gateThreshold)
        return ((envelope * c.overallScale) * 3.0 + 3.0) * (0.25 / c.overallScale);
    return std::fmax(0.0, envelope - c.releaseRate * c.releaseRate);
}

// The optimised loops' form: the per-block constants derived once, and the last rise
// remembered. The rise converges to a fixed point, so once it is there the long multiply chain
// stays out of the loop.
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
        if (__builtin_expect(detector > riseLevel(envelope), 1)) {
            if (__builtin_expect(!(envelope == lastRiseFrom), 0)) {
                lastRiseFrom = envelope;
                lastRiseTo = risen(envelope);
            }
            return lastRiseTo;
        }
        return fallen(envelope);
    }

    // The level the detector must exceed for the envelope to rise.
    TOLVANEXA_SHARED_INLINE double riseLevel(double envelope) const {
        return envelope * releaseRate + gateThreshold;
    }

    TOLVANEXA_SHARED_INLINE double risen(double envelope) const {
        // At 44100 Hz the multiplications by 1 drop out, and the final quarter moves inside:
        // scaling by a power of two commutes with rounding while nothing is subnormal, and a
        // positive envelope is at least an ulp of releaseRate squared.
        return unitScale ? envelope * 0.75 + 0.75
                         : ((envelope * overallScale) * 3.0 + 3.0) * riseScale;
    }

    // fmax(0, e - r*r): the difference is never -0 or NaN here.
    TOLVANEXA_SHARED_INLINE double fallen(double envelope) const {
        const double fall = envelope - releaseSquared;
        return fall > 0.0 ? fall : 0.0;
    }

    // The same three on the low lane, for loops that keep the envelope in a vector register:
    // moves between the two forms would lengthen the chain of steps.
    TOLVANEXA_SHARED_INLINE __m128d riseLevel(__m128d envelope) const {
        return _mm_add_sd(_mm_mul_sd(envelope, _mm_set_sd(releaseRate)), _mm_set_sd(gateThreshold));
    }

    TOLVANEXA_SHARED_INLINE __m128d risen(__m128d envelope) const {
        if (unitScale)
            return _mm_add_sd(_mm_mul_sd(envelope, _mm_set_sd(0.75)), _mm_set_sd(0.75));
        const __m128d scaled = _mm_mul_sd(envelope, _mm_set_sd(overallScale));
        return _mm_mul_sd(_mm_add_sd(_mm_mul_sd(scaled, _mm_set_sd(3.0)), _mm_set_sd(3.0)),
                          _mm_set_sd(riseScale));
    }

    // maxsd answers its second operand unless the first is greater, as the comparison does.
    TOLVANEXA_SHARED_INLINE __m128d fallen(__m128d envelope) const {
        return _mm_max_sd(_mm_sub_sd(envelope, _mm_set_sd(releaseSquared)), _mm_setzero_pd());
    }

    // Above the level that rises settle at, with room for their rounding.
    TOLVANEXA_SHARED_INLINE double riseCeiling() const { return 3.0000001 / overallScale; }

    // How far below its start the envelope of a run of frames can fall, with room to spare.
    TOLVANEXA_SHARED_INLINE double fallWithin(int frames) const {
        return 2.0 * frames * releaseSquared;
    }

private:
    double releaseRate, gateThreshold, overallScale, riseScale, releaseSquared;
    bool unitScale;
    double lastRiseFrom = NAN, lastRiseTo = NAN;
};

}  // namespace tolvanexa
