// The per-channel formulas of one frame, shared by the stereo engine and the mono kernel so the
// two forms cannot drift apart. Operand orders and strict comparisons are part of the output.
#pragma once

#include <cmath>

#include "BlockControls.h"
#include "EngineConstants.h"
#include "LaneMath.h"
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

#ifdef __SSE2__
// The same two for two windows at a time, as the SSE2 stereo loop closes both channels'.
TOLVANEXA_SHARED_INLINE __m128d releaseWindowValues(__m128d sum, __m128d gateThreshold) {
    return _mm_andnot_pd(_mm_cmpgt_pd(gateThreshold, sum), sum);
}

TOLVANEXA_SHARED_INLINE __m128d attackWindowValues(__m128d sum, __m128d peak,
                                                   __m128d gateThreshold) {
    sum = lanes::select(_mm_cmpgt_pd(gateThreshold, peak), _mm_div_pd(peak, gateThreshold), sum);
    return releaseWindowValues(sum, gateThreshold);
}
#endif

#ifdef __AVX2__
// And for four windows at a time, as the AVX2 loop closes them.
TOLVANEXA_SHARED_INLINE __m256d releaseWindowValues(__m256d sum, __m256d gateThreshold) {
    return _mm256_andnot_pd(_mm256_cmp_pd(gateThreshold, sum, _CMP_GT_OQ), sum);
}

TOLVANEXA_SHARED_INLINE __m256d attackWindowValues(__m256d sum, __m256d peak,
                                                   __m256d gateThreshold) {
    sum = _mm256_blendv_pd(sum, _mm256_div_pd(peak, gateThreshold),
                           _mm256_cmp_pd(gateThreshold, peak, _CMP_GT_OQ));
    return releaseWindowValues(sum, gateThreshold);
}
#endif

// Twice the level of a stage: it glides from the mean of h1 and h2 (phase 0) to the mean of h0
// and h1 (phase 1). Lane is double, __m128d or __m256d (LaneMath.h): every loop takes this one
// form, and all but the AVX2 loop halve it at once.
template <class Lane>
TOLVANEXA_SHARED_INLINE Lane doubledStageLevel(Lane h0, Lane h1, Lane h2, Lane phase, Lane rest) {
    const Lane older = (h1 * phase + h2 * rest) * rest;
    const Lane newer = (h0 * phase + h1 * rest) * phase;
    return older + h1 + newer;
}

TOLVANEXA_SHARED_INLINE double stageLevel(const StageHistory& h, double phase) {
    return doubledStageLevel(h.h0, h.h1, h.h2, phase, 1.0 - phase) * 0.5;
}

// Gain reduction: mixes the two levels toward the larger one and reduces the value by the mix
// times compAmount, at most to silence. Only taken with compAmount > 0. In two parts, since the
// AVX2 loop takes the inverse in a pass of its own.

// 1 / fmax(release, attack) where that is above 0, else the larger level itself.
template <class Lane>
TOLVANEXA_SHARED_INLINE Lane inverseOfLargerLevel(Lane attackLevel, Lane releaseLevel) {
    return lanes::inverseIfPositive(lanes::fmaxLike(releaseLevel, attackLevel));
}

template <class Lane>
TOLVANEXA_SHARED_INLINE Lane reducedByLevels(Lane value, Lane attackLevel, Lane releaseLevel,
                                             Lane inverse, Lane compAmount) {
    const Lane levelBlend = (inverse * attackLevel - inverse * releaseLevel + 1.0) * 0.5;
    const Lane gainReduction =
        lanes::fminOne(((1.0 - levelBlend) * releaseLevel + levelBlend * attackLevel) * compAmount);
    return (1.0 - gainReduction) * value;
}

template <class Lane>
TOLVANEXA_SHARED_INLINE Lane reduceGain(Lane value, Lane attackLevel, Lane releaseLevel,
                                        Lane compAmount) {
    return reducedByLevels(value, attackLevel, releaseLevel,
                           inverseOfLargerLevel(attackLevel, releaseLevel), compAmount);
}

// The form of the loops that take the levels doubled (doubledStageLevel unhalved), with their
// inverse, which is then half the true one, and a quarter of compAmount: the halvings fold into
// that one constant, a multiplication fewer per level and frame. Same bits: scaling by a power
// of two commutes with rounding while results stay normal, and levels are 0 or far above the
// subnormal range, while levels near the top of the double range reduce the gain fully either
// way. Lane is __m128d or __m256d.
template <class Lane>
TOLVANEXA_SHARED_INLINE Lane reducedByDoubledLevels(Lane value, Lane doubledAttack,
                                                    Lane doubledRelease, Lane halfInverse,
                                                    Lane quarterAmount) {
    // Half the inverse times twice a level is the true product. Twice the blend, and then
    // four times the mixed level, which the quarter amount brings back.
    const Lane doubledBlend = halfInverse * doubledAttack - halfInverse * doubledRelease + 1.0;
    const Lane quadrupledMix = (2.0 - doubledBlend) * doubledRelease + doubledBlend * doubledAttack;
    return (1.0 - lanes::fminOne(quadrupledMix * quarterAmount)) * value;
}

// The vector loops' inverseOfLargerLevel, in three instructions. Where either level is NaN the mix
// above is NaN and fminOne answers 1, so the reduction is full whatever the inverse: maxpd may
// answer either level. Where the larger level is 0 both levels are (levels are never negative), and
// any finite inverse gives the products 0 that 0 gives, so the largest finite double may stand for
// the infinite quotient; the quotient of a level above 0 is finite, since levels are far above the
// subnormal range.
#ifdef __SSE2__
TOLVANEXA_SHARED_INLINE __m128d halfInverseOfLargerLevel(__m128d doubledAttack,
                                                         __m128d doubledRelease) {
    const __m128d quotient =
        _mm_div_pd(_mm_set1_pd(1.0), _mm_max_pd(doubledAttack, doubledRelease));
    return _mm_min_pd(_mm_set1_pd(kLargestFinite), quotient);
}

#ifdef __AVX2__
TOLVANEXA_SHARED_INLINE __m256d halfInverseOfLargerLevel(__m256d doubledAttack,
                                                         __m256d doubledRelease) {
    const __m256d quotient =
        _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_max_pd(doubledAttack, doubledRelease));
    return _mm256_min_pd(_mm256_set1_pd(kLargestFinite), quotient);
}
#endif

#ifdef __AVX512F__
TOLVANEXA_SHARED_INLINE __m512d halfInverseOfLargerLevel(__m512d doubledAttack,
                                                         __m512d doubledRelease) {
    const __m512d quotient =
        _mm512_div_pd(_mm512_set1_pd(1.0), _mm512_max_pd(doubledAttack, doubledRelease));
    return _mm512_min_pd(_mm512_set1_pd(kLargestFinite), quotient);
}
#endif
#endif

TOLVANEXA_SHARED_INLINE bool gateCloses(double envelope, double gateThreshold) {
    return envelope < 1.0 && gateThreshold > 0.0;
}

}  // namespace tolvanexa
