// The per-channel formulas of one frame, shared by the stereo engine and the mono kernel so the
// two forms cannot drift apart. Operand orders and strict comparisons are part of the output.
#pragma once

#include <cmath>

#include "BlockControls.h"
#include "SharedInline.h"

namespace tolvanexa {

// The last three window values of one stage for one channel, newest first.
struct StageHistory {
    double h0;
    double h1;
    double h2;
};

TOLVANEXA_SHARED_INLINE void pushWindowValue(StageHistory& history, double value) {
    history.h2 = history.h1;
    history.h1 = history.h0;
    history.h0 = value;
}

// The gate envelope rises toward 3 / overallScale while the detector exceeds the threshold,
// otherwise it falls by releaseRate squared per frame and stops at 0.
TOLVANEXA_SHARED_INLINE double nextGateEnvelope(double envelope, double detector,
                                                const BlockControls& c) {
    if (detector > envelope * c.releaseRate + c.gateThreshold)
        return ((envelope * c.overallScale) * 3.0 + 3.0) * (0.25 / c.overallScale);
    return std::fmax(0.0, envelope - c.releaseRate * c.releaseRate);
}

TOLVANEXA_SHARED_INLINE double preGainOf(const BlockControls& c) {
    return c.compAmount * 0.5 + 1.0;
}

// A closing attack window: a window whose peak stayed below the threshold stores the peak
// ratio, and anything below the threshold is stored as 0.
TOLVANEXA_SHARED_INLINE double attackWindowValue(double sum, double peak, double gateThreshold) {
    if (gateThreshold > peak)
        sum = peak / gateThreshold;
    if (gateThreshold > sum)
        sum = 0.0;
    return sum;
}

TOLVANEXA_SHARED_INLINE double releaseWindowValue(double sum, double gateThreshold) {
    return gateThreshold > sum ? 0.0 : sum;
}

// Glides from the mean of h1 and h2 (phase 0) to the mean of h0 and h1 (phase 1).
TOLVANEXA_SHARED_INLINE double stageLevel(const StageHistory& h, double phase) {
    const double rest = 1.0 - phase;
    return ((h.h1 * phase + h.h2 * rest) * rest + h.h1 + (h.h0 * phase + h.h1 * rest) * phase) *
           0.5;
}

// Mixes the two levels toward the larger one and reduces the value by the mix times
// compAmount, at most to silence. Only called with compAmount > 0.
TOLVANEXA_SHARED_INLINE double reduceGain(double value, double attackLevel, double releaseLevel,
                                          double compAmount) {
    const double larger = std::fmax(releaseLevel, attackLevel);
    const double inverse = larger > 0.0 ? 1.0 / larger : larger;
    const double levelBlend = (inverse * attackLevel - inverse * releaseLevel + 1.0) * 0.5;
    const double gainReduction =
        std::fmin(((1.0 - levelBlend) * releaseLevel + levelBlend * attackLevel) * compAmount, 1.0);
    return (1.0 - gainReduction) * value;
}

TOLVANEXA_SHARED_INLINE bool gateCloses(double envelope, double gateThreshold) {
    return envelope < 1.0 && gateThreshold > 0.0;
}

}  // namespace tolvanexa
